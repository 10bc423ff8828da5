// The settings dialog and the first-run form in the real window: Ctrl+","
// from any page and Escape, the module switches (the last one cannot go off),
// the study path turning "j" on, the form saving all modules on a click
// outside, and the language reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';

const TOUS = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const CONTROL = '\uE009';
const ECHAP = '\uE00C';

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

/** Opens `chemin` in French; `modules` null leaves no module choice stored (first run). */
async function ouvrir({ modules = TOUS, chemin = '/' } = {}) {
  const d = program.driver;
  await d.execute(
    `const [racine, modules] = arguments;
     localStorage.clear();
     localStorage.setItem('corvith.vaultRoot', racine);
     if (modules) {
       localStorage.setItem('velunara.usage', JSON.stringify(modules));
       localStorage.setItem('velunara.usage.j', '1');
     }
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    modules,
  );
  await d.navigate(`velunara://app${chemin}`);
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
}

async function touches(...suite) {
  const actions = [];
  for (const [type, value] of suite) actions.push({ type, value });
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}
const ctrlVirgule = () => touches(['keyDown', CONTROL], ['keyDown', ','], ['keyUp', ','], ['keyUp', CONTROL]);
const dialogue = () => program.driver.execute('return document.querySelector(".prm[role=dialog]")?.getAttribute("aria-label") ?? null');
const interrupteur = (nom) =>
  program.driver.execute(
    `const i = document.querySelector('.prm input[role=switch][aria-label="' + arguments[0] + '"]'); return i ? { on: i.checked, off: i.disabled } : null;`,
    nom,
  );
const modulesStockes = () => program.driver.execute('return JSON.parse(localStorage.getItem("velunara.usage"))');

test('Ctrl+"," opens the settings from any page of the shell and Escape closes them', async () => {
  const d = program.driver;
  for (const chemin of ['/', '/flashcards', '/planning']) {
    await ouvrir({ chemin });
    await ctrlVirgule();
    await d.waitFor('return !!document.querySelector(".prm[role=dialog]")');
    assert.equal(await dialogue(), 'Réglages : Général');
    await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
    await d.waitFor('return !document.querySelector(".prm[role=dialog]")');
    assert.equal(await d.execute('return location.pathname'), chemin);
  }
  // The five tabs with flashcards on; "Étude" holds the study settings of every deck.
  await ctrlVirgule();
  await d.waitFor('return !!document.querySelector(".prm [role=tab]")');
  assert.deepEqual(
    await d.execute('return [...document.querySelectorAll(".prm [role=tab]")].map((b) => b.textContent.trim())'),
    ['Général', 'Étude', 'Dossier', 'Raccourcis', 'Communauté'],
  );
  await d.execute(`[...document.querySelectorAll('.prm [role=tab]')].find((b) => b.textContent.trim() === 'Étude').click()`);
  await d.waitFor('return document.querySelector(".prm[role=dialog]").getAttribute("aria-label") === "Réglages : Étude" && document.querySelector(".prm [role=tabpanel]").childElementCount > 0');
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor('return !document.querySelector(".prm[role=dialog]")');
  // The button at the foot of the navigation, with its tooltip.
  assert.equal(await d.execute('return document.querySelector(".appnav-foot .prm-bouton").title'), 'Réglages (Ctrl+,)');
});

test('with only "qcm" on its switch is disabled; turning "cours" on enables it again', async () => {
  const d = program.driver;
  await ouvrir({ modules: ['qcm'], chemin: '/qcm' });
  await ctrlVirgule();
  await d.waitFor('return !!document.querySelector(".prm input[role=switch]")');
  assert.deepEqual(await interrupteur('QCM'), { on: true, off: true });
  await d.execute(`document.querySelector('.prm input[aria-label="Cours"]').click()`);
  await d.waitFor(`return !document.querySelector('.prm input[aria-label="QCM"]').disabled`);
  assert.deepEqual(await modulesStockes(), ['cours', 'qcm']);
});

test('"Droit" in the study chooser turns "j" on', async () => {
  const d = program.driver;
  await ouvrir({ modules: ['cours', 'flashcards'] });
  await ctrlVirgule();
  await d.waitFor('return !!document.querySelector(".prm select[aria-label=Filière]")');
  await d.execute(`const s = document.querySelector('.prm select[aria-label="Filière"]');
    s.value = 'droit'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await d.waitFor(`return document.querySelector('.prm input[aria-label="Méthode des J"]').checked`);
  assert.deepEqual(await modulesStockes(), ['cours', 'flashcards', 'j']);
  assert.equal(await d.execute('return !!document.querySelector(".prm select[aria-label=Année]")'), true);
});

test('a click outside "Mon usage" with nothing ticked stores all five modules', async () => {
  const d = program.driver;
  await ouvrir({ modules: null });
  await d.waitFor('return !!document.querySelector(".usage[role=dialog]")');
  assert.equal(await d.execute('return document.querySelector("#usage-titre").textContent'), "Qu'est-ce que tu viens faire ici ?");
  await d.execute(`for (const c of document.querySelectorAll('.usage input[type=checkbox]')) if (c.checked) c.click();`);
  await d.waitFor(`return [...document.querySelectorAll('.usage button')].find((b) => b.textContent === 'Terminé').disabled`);
  // A click on the backdrop, away from the form.
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'p', parameters: { pointerType: 'mouse' }, actions: [
      { type: 'pointerMove', x: 5, y: 5, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 },
    ] }],
  });
  await d.cmd('DELETE', '/actions');
  await d.waitFor('return !document.querySelector(".usage[role=dialog]")');
  assert.deepEqual(await modulesStockes(), TOUS);
  // Stored: it stays closed after a reload.
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  assert.equal(await d.execute('return !!document.querySelector(".usage[role=dialog]")'), false);
});

test('"English" reloads the window in English', async () => {
  const d = program.driver;
  await ouvrir();
  // In French, the web view's date and time fields say 17/12/2026 and 14:30 whatever the system's locale.
  await d.waitFor('return navigator.language === "fr-FR"');
  await ctrlVirgule();
  await d.waitFor('return !!document.querySelector(".prm select[aria-label=Langue]")');
  await d.execute(`const s = document.querySelector('.prm select[aria-label="Langue"]');
    s.value = 'en'; s.dispatchEvent(new Event('change', { bubbles: true }));`);
  await d.waitFor('return document.querySelector(".appnav-foot .prm-bouton")?.textContent === "Settings"', { timeout: 20000 });
  assert.equal(await d.execute('return localStorage.getItem("velunara.langue")'), 'en');
  // The web view's own fields (dates, times) follow the page's language, not the system's.
  await d.waitFor('return navigator.language.startsWith("en")');
});
