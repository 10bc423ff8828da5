// The application frame in the real window: it renders in both themes (a
// screenshot that is not a blank or single-colour window), its navigation
// follows the modules, Ctrl+K finds a document and opens its page, the
// countdown counts calendar days, and switching the theme repaints without
// a reload.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { setTimeout as sleep } from 'node:timers/promises';
import { decoderPng } from '../lib/png.mjs';
import { startProgram } from '../lib/program.mjs';

const TOUS = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const CONTROL = '\uE009';
const ENTREE = '\uE007';
const BAS = '\uE015';

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

/** Opens the vault and the frame in French with the given modules, on `chemin`. */
async function ouvrir({ modules = TOUS, theme = 'light', chemin = '/' } = {}) {
  const d = program.driver;
  await d.execute(
    `const [racine, modules, theme] = arguments;
     localStorage.setItem('corvith.vaultRoot', racine);
     localStorage.setItem('velunara.usage', JSON.stringify(modules));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('corvith.theme', theme);`,
    program.vault,
    modules,
    theme,
  );
  await d.navigate(`velunara://app${chemin}`);
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
}

async function executerSql(...instructions) {
  for (const sql of instructions) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.ok(!r.err, `${sql}: ${r.err}`);
  }
}

async function touches(...suite) {
  const actions = [];
  for (const [type, value] of suite) actions.push({ type, value });
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}

/** Figures of a screenshot: its mean luminance, and the share of pixels away from its most common colour. */
function mesurer(png) {
  const { largeur, hauteur, pixels } = decoderPng(png);
  const comptes = new Map();
  let somme = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const cle = (pixels[i] << 16) | (pixels[i + 1] << 8) | pixels[i + 2];
    comptes.set(cle, (comptes.get(cle) ?? 0) + 1);
    somme += 0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2];
  }
  const total = largeur * hauteur;
  const dominante = Math.max(...comptes.values());
  return { largeur, luminance: somme / total, horsDominante: 1 - dominante / total, couleurs: comptes.size };
}

for (const [theme, clair] of [
  ['light', true],
  ['dark', false],
]) {
  test(`the frame renders in the ${theme} theme at 1280 × 860`, async () => {
    const d = program.driver;
    await ouvrir({ theme });
    await d.setWindowRect(1280, 860);
    await sleep(400);
    assert.equal(await d.execute('return document.documentElement.dataset.theme'), theme);
    const cadre = await d.execute(
      `return { nav: document.querySelectorAll('nav.appnav .appnav-item').length,
                titre: !!document.querySelector('.appcol > .titlebar'),
                page: !!document.querySelector('.appcol > .appmain') }`,
    );
    assert.deepEqual(cadre, { nav: 5, titre: true, page: true });
    const m = mesurer(await d.screenshot());
    assert.ok(m.largeur >= 1000, `capture de ${m.largeur} pixels de large`);
    // A frame draws a column, lines, icons and text: far from a single flat colour.
    assert.ok(m.horsDominante > 0.008, `capture presque uniforme (${(m.horsDominante * 100).toFixed(1)} % hors de la couleur dominante)`);
    assert.ok(m.couleurs > 50, `seulement ${m.couleurs} couleurs`);
    if (clair) assert.ok(m.luminance > 180, `thème clair trop sombre : ${m.luminance.toFixed(0)}`);
    else assert.ok(m.luminance < 80, `thème sombre trop clair : ${m.luminance.toFixed(0)}`);
  });
}

test('the five navigation entries follow the modules', async () => {
  const d = program.driver;
  const cibles = () => d.execute('return [...document.querySelectorAll(".appnav-item")].map((a) => new URL(a.href).pathname)');
  await ouvrir();
  assert.deepEqual(await cibles(), ['/', '/planning', '/library', '/flashcards', '/qcm']);
  assert.deepEqual(
    await d.execute('return [...document.querySelectorAll(".appnav-item")].map((a) => a.textContent)'),
    ['Tableau de bord', 'Planning', 'Cours', 'Flashcards', 'QCM'],
  );
  await ouvrir({ modules: ['qcm', 'j'], chemin: '/qcm' });
  assert.deepEqual(await cibles(), ['/planning', '/qcm']);
  await ouvrir({ modules: ['cours', 'flashcards'], chemin: '/library' });
  assert.deepEqual(await cibles(), ['/', '/library', '/flashcards']);
  assert.deepEqual(await d.execute('return [...document.querySelectorAll(".appnav-item.active")].map((a) => a.textContent)'), ['Cours']);
});

test('Ctrl+K opens the palette and a result opens its page; the countdown shows J-0 for an exam today', async () => {
  const d = program.driver;
  await ouvrir();
  const examen = await d.execute('const n = new Date(); return new Date(n.getFullYear(), n.getMonth(), n.getDate(), 9).toISOString()');
  const t = "'2025-01-01T00:00:00.000Z'";
  await executerSql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', '2024-2025', 0, ${t})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'Semestre 5', 0, ${t})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardiologie', 0, ${t})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Insuffisance cardiaque', 0, ${t})`,
    `INSERT INTO documents (id, chapter_id, subject_id, title, position, updated_at) VALUES ('d1', 'c1', 'm1', 'Électrocardiogramme', 0, ${t})`,
    `INSERT INTO documents (id, chapter_id, subject_id, title, position, updated_at) VALUES ('d2', 'c1', 'm1', 'Cardiopathies', 0, ${t})`,
    `INSERT INTO documents (id, chapter_id, subject_id, title, position, updated_at, deleted_at) VALUES ('d3', 'c1', 'm1', 'Cardio effacé', 0, ${t}, ${t})`,
    `INSERT INTO calendar_events (id, title, starts_at, is_exam, updated_at) VALUES ('e1', 'Partiel', '${examen}', 1, ${t})`,
  );
  await ouvrir();

  await d.waitFor('return document.querySelector(".countdown")?.textContent');
  assert.equal(await d.execute('return document.querySelector(".countdown").textContent'), 'Partiel · J-0');
  assert.equal(await d.execute('return document.querySelector(".countdown").classList.contains("urgent")'), true);

  await touches(['keyDown', CONTROL], ['keyDown', 'k'], ['keyUp', 'k'], ['keyUp', CONTROL]);
  await d.waitFor('return document.activeElement?.classList.contains("cmdk-input")');
  await d.keys('cardio');
  await d.waitFor('return document.querySelectorAll(".cmdk-item").length === 2');
  assert.deepEqual(
    await d.execute('return [...document.querySelectorAll(".cmdk-titre")].map((e) => e.textContent)'),
    ['Cardiopathies', 'Électrocardiogramme'],
  );
  await touches(['keyDown', BAS], ['keyUp', BAS], ['keyDown', ENTREE], ['keyUp', ENTREE]);
  await d.waitFor('return !document.querySelector(".cmdk-overlay")');
  // The route and then the navigation's active entry follow the closing palette.
  await d.waitFor('return location.pathname === "/library/groupe/c1"');
  await d.waitFor('return document.querySelector(".appnav-item.active")?.textContent === "Cours"').catch(() => {});
  assert.equal(await d.execute('return location.pathname + location.search'), '/library/groupe/c1?doc=d1');
  assert.equal(await d.execute('return document.querySelector(".appnav-item.active")?.textContent'), 'Cours');

  // With "cours" off the shortcut does nothing.
  await ouvrir({ modules: ['flashcards', 'qcm'] });
  await touches(['keyDown', CONTROL], ['keyDown', 'k'], ['keyUp', 'k'], ['keyUp', CONTROL]);
  await sleep(300);
  assert.equal(await d.execute('return !!document.querySelector(".cmdk-overlay")'), false);
});

test('the theme switch changes the page colours without a reload', async () => {
  const d = program.driver;
  await ouvrir({ theme: 'light' });
  await d.execute('window.__sansRechargement = true');
  const fond = () => d.execute('return getComputedStyle(document.querySelector(".appcol")).backgroundColor');
  assert.equal(await fond(), 'rgb(255, 255, 255)');
  // The switch lives in the settings dialog ("Clair ou sombre"), opened with Ctrl+",".
  await touches(['keyDown', CONTROL], ['keyDown', ','], ['keyUp', ','], ['keyUp', CONTROL]);
  await d.waitFor(`return [...document.querySelectorAll('[role=dialog] button')].some((b) => b.textContent.trim() === 'Sombre')`);
  await d.execute(`[...document.querySelectorAll('[role=dialog] button')].find((b) => b.textContent.trim() === 'Sombre').click()`);
  await d.waitFor('return document.documentElement.dataset.theme === "dark"');
  assert.equal(await fond(), 'rgb(30, 30, 30)');
  assert.equal(await d.execute('return window.__sansRechargement === true'), true);
  assert.equal(await d.execute('return localStorage.getItem("corvith.theme")'), 'dark');
});
