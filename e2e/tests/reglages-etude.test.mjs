// Study settings in the real window, opened from a deck of the deck list:
// the own-settings switch deletes and recreates the deck's row, a cap's
// "sans plafond" box, the backlog message with nothing due, the retention
// slider dragged from 90 to 85 asking once (and "no" storing 0.90 again);
// then a review session showing a picture that only the device's cache holds,
// written back into the vault.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const ECHAP = '\uE00C';
// A 2 × 2 PNG.
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBNAMDA8N/BgAd6QX7tVq0NgAAAABJRU5ErkJggg==';

let program;
const { sql, lignes, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function pointeur(...etapes) {
  await program.driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }],
  });
  await program.driver.cmd('DELETE', '/actions');
}
async function touche(k) {
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: k }, { type: 'keyUp', value: k }] }] });
  await program.driver.cmd('DELETE', '/actions');
}
/** Clicks the element of `css` whose text is `texte`. */
const cliquerTexte = (css, texte) =>
  program.driver.execute(
    `const el = [...document.querySelectorAll(arguments[0])].find((e) => e.textContent.trim() === arguments[1]); if (!el) return false; el.click(); return true;`,
    css,
    texte,
  );

async function ouvrir() {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
}

test('study settings of a deck: own switch, caps, backlog; global retention slider asks once', async () => {
  const d = program.driver;
  await ouvrir();
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`);
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(\'[data-deck="d1"] .mvi-bouton\')', { timeout: 20000 });
  await d.click('[data-deck="d1"] .mvi-bouton');
  assert.ok(await cliquerTexte('[data-deck="d1"] .mvi-item', "Réglages d'étude"));
  await d.waitFor('return document.querySelector(".re-tete h2")?.textContent === "Réglages d\'étude — Anatomie"');
  assert.equal(await d.execute('return document.querySelector(".re-groupe").disabled'), true, 'sans ligne propre, les champs sont grisés');

  const propres = `SELECT count(*) AS n FROM study_config WHERE deck_id = 'd1' AND deleted_at IS NULL`;
  await d.click('.re-propres input');
  await attendreSql(propres, ([l]) => l.n === 1);
  await d.waitFor('return document.querySelector(".re-groupe").disabled === false');
  // Untick "sans plafond" after ticking it: 20 reviews a day.
  const caseRevisions = '.re-ligne input[aria-label="Révisions par jour — sans plafond"]';
  await d.click(caseRevisions);
  await attendreSql(`SELECT reviews_per_day FROM study_config WHERE deck_id = 'd1' AND deleted_at IS NULL`, ([l]) => l.reviews_per_day === null);
  await d.click(caseRevisions);
  await d.waitFor('return document.querySelector(\'input[aria-label="Révisions par jour"]\').value === "20"');
  await attendreSql(`SELECT reviews_per_day FROM study_config WHERE deck_id = 'd1' AND deleted_at IS NULL`, ([l]) => l.reviews_per_day === 20);

  // Off deletes the row and greys the fields; on again starts from the global values.
  await d.click('.re-propres input');
  await attendreSql(propres, ([l]) => l.n === 0);
  await d.waitFor('return document.querySelector(".re-groupe").disabled === true');
  await d.click('.re-propres input');
  await attendreSql(`SELECT reviews_per_day FROM study_config WHERE deck_id = 'd1' AND deleted_at IS NULL`, (r) => r.length === 1 && r[0].reviews_per_day === 200);

  // Nothing due: nothing to postpone.
  assert.ok(await cliquerTexte('.re-retard button', 'Tout reporter'));
  await d.waitFor('return document.querySelector(".re-message")?.textContent === "Rien à reporter ici."');
  await touche(ECHAP);
  await d.waitFor('return !document.querySelector(".re-dialogue")');

  // The global settings from the page's menu: drag 90 → 85, one question, "no" stores 0.90.
  await d.click('.decks-actions .mvi-bouton');
  assert.ok(await cliquerTexte('.decks-actions .mvi-item', "Réglages d'étude"));
  await d.waitFor('return document.querySelector(".re-tete h2")?.textContent === "Réglages d\'étude — général"');
  const r = await d.execute('const c = document.querySelector(".re-curseur"); c.scrollIntoView({ block: "center" }); const r = c.getBoundingClientRect(); return { l: r.left, w: r.width, y: r.top + r.height / 2 };');
  const pouce = 16;
  const x = (v) => Math.round(r.l + pouce / 2 + ((v - 70) / 27) * (r.w - pouce));
  await pointeur(
    { type: 'pointerMove', x: x(90), y: Math.round(r.y), duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: x(88), y: Math.round(r.y), duration: 100 },
    { type: 'pointerMove', x: x(85), y: Math.round(r.y), duration: 100 },
    { type: 'pointerUp', button: 0 },
  );
  await d.waitFor('return document.querySelector(".prompt-titre")?.textContent === "Changer aussi le rythme de tes cours ?"');
  assert.equal(await d.execute('return document.querySelectorAll(".prompt-box").length'), 1);
  await attendreSql(`SELECT target_retention FROM study_config WHERE deck_id IS NULL AND deleted_at IS NULL`, ([l]) => l?.target_retention === 0.85);
  await d.click('.prompt-actions .link');
  await attendreSql(`SELECT target_retention FROM study_config WHERE deck_id IS NULL AND deleted_at IS NULL`, ([l]) => l?.target_retention === 0.9);
  await d.waitFor('return document.querySelector(".re-valeur")?.textContent === "90 %" && !document.querySelector(".prompt-box")');
  await d.click('.re-pied .btn');
  await d.waitFor('return !document.querySelector(".re-dialogue")');
});

test('a review session shows a picture that only the device cache holds, and writes it back', async () => {
  const d = program.driver;
  await ouvrir();
  // The picture's bytes in the page's blob cache, as another session of this device left them.
  await d.executeAsync(
    `const fini = arguments[arguments.length - 1];
     const octets = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const r = indexedDB.open('corvith-blobs', 1);
     r.onupgradeneeded = () => r.result.createObjectStore('blobs');
     r.onsuccess = () => { const tx = r.result.transaction('blobs', 'readwrite'); tx.objectStore('blobs').put({ b: octets, t: 'image/png' }, 'img:cache-seul.png'); tx.oncomplete = () => fini(true); tx.onerror = () => fini(false); };
     r.onerror = () => fini(false);`,
    PNG,
  );
  const champs = JSON.stringify({ front: 'Schéma <img data-mkey="img:cache-seul.png">', back: 'Verso' }).replaceAll("'", "''");
  await sql(
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d2', 'Images', 1, ${T}, ${T})`,
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ('ni', 'd2', 'basic', '${champs}', 0, ${T}, ${T})`,
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at)
     VALUES ('ci', 'ni', 0, 'new', ${T}, 0, 0, 0, 0, 0, 0, ${T}, ${T})`,
  );
  const fichier = join(program.vault, '_Images', 'cache-seul.png');
  assert.equal(existsSync(fichier), false);
  await d.navigate('velunara://app/flashcards/d2/review');
  await d.waitFor(
    'const img = document.querySelector(".review-recto img"); return !!img && img.getAttribute("src")?.startsWith("blob:") && img.complete && img.naturalWidth === 2;',
    { timeout: 20000 },
  );
  const fin = Date.now() + 10000;
  while (!existsSync(fichier) && Date.now() < fin) await new Promise((f) => setTimeout(f, 100));
  assert.deepEqual(readFileSync(fichier), Buffer.from(PNG, 'base64'));
});
