// The workshop overlay in the real window, over a group of five generated
// PDFs: opened from the library, the strip's third tab dragged first (its
// rangement and order kept after a restart), the course picker putting a
// course alongside, Escape answered by the active pane only, a tab dragged
// out into a window named after its document, a window on a document
// deleted meanwhile, and an image document's canvas left readable. Drags are
// synthetic pointer events, as from a mouse.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { pdfDeCours, png } from '../lib/pdfs.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const MODULES = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const T = "'2025-01-01T00:00:00.000Z'";
const ECHAP = '\uE00C';
const DOCS = [
  ['d1', 'Poly 1', 'r1'],
  ['d2', 'Poly 2', 'r1'],
  ['d3', 'Poly 3', 'r2'],
  ['d4', 'Poly 4', 'r2'],
  ['d5', 'Poly 5', null],
];

let program;
const { sql, attendreSql } = requetesSur(() => program);

async function preparer(d) {
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    MODULES,
  );
}

before(async () => {
  program = await startProgram();
  const d = program.driver;
  await preparer(d);
  await d.navigate('velunara://app/library');
  await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 20000 });
  const rel = (id) => `Cours/DFGSM2/S1/Cardiologie/Insuffisance/${id}/${id}.pdf`;
  for (const [id, titre] of DOCS) {
    mkdirSync(dirname(join(program.vault, rel(id))), { recursive: true });
    writeFileSync(join(program.vault, rel(id)), await pdfDeCours({ pages: 2, titre }));
  }
  mkdirSync(join(program.vault, 'Cours/DFGSM2/S1/Anatomie/Thorax/d6'), { recursive: true });
  writeFileSync(join(program.vault, 'Cours/DFGSM2/S1/Anatomie/Thorax/d6/d6.pdf'), await pdfDeCours({ pages: 2, titre: 'Médiastin' }));
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'DFGSM2', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardiologie', 0, ${T}), ('m2', 's1', 'Anatomie', 1, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Insuffisance', 0, ${T}), ('c2', 'm2', 'Thorax', 0, ${T})`,
    `INSERT INTO doc_groups (id, chapter_id, name, position, updated_at) VALUES ('r1', 'c1', 'Cours magistral', 0, ${T}), ('r2', 'c1', 'Annales', 1, ${T})`,
    ...DOCS.map(
      ([id, titre, r], i) =>
        `INSERT INTO documents (id, chapter_id, subject_id, group_id, title, kind, original_filename, position, updated_at) VALUES ('${id}', 'c1', 'm1', ${r ? `'${r}'` : 'NULL'}, '${titre}', 'pdf', '${id}.pdf', ${i}, ${T})`,
    ),
    `INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, updated_at) VALUES ('d6', 'c2', 'm2', 'Médiastin', 'pdf', 'd6.pdf', 0, ${T})`,
  );
  const fichiers = Object.fromEntries([...DOCS.map(([id]) => [id, rel(id)]), ['d6', 'Cours/DFGSM2/S1/Anatomie/Thorax/d6/d6.pdf']]);
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
    params: [JSON.stringify(fichiers)],
  });
  assert.ok(!r.err, r.err);
});
after(async () => {
  await program?.stop();
});

/** Loads the page again at `chemin` and waits for `pret`. */
async function chargerA(chemin, pret) {
  const d = program.driver;
  await d.execute(`history.replaceState(null, '', arguments[0]); window.__pageQuittee = true; setTimeout(() => location.reload());`, chemin);
  await d.waitFor(`return !window.__pageQuittee && (${pret})`, { timeout: 20000 });
}

const onglets = (volet = 'gauche') =>
  program.driver.execute(`return [...document.querySelectorAll('.at-ecran[data-volet="${volet}"] .at-onglet')].map((o) => o.dataset.doc)`);

/** Opens the strip of a pane (pinned) and waits for its tabs. */
async function deplier(volet = 'gauche') {
  const d = program.driver;
  await d.execute(`const b = document.querySelector('.at-ecran[data-volet="${volet}"] .at-onglets-fleche'); if (b.getAttribute('aria-expanded') !== 'true') b.click();`);
  await d.waitFor(`return document.querySelectorAll('.at-ecran[data-volet="${volet}"] .at-onglet').length > 0`);
}

// One step of a mouse drag: the page's listeners are set after each step's redraw, so each step waits two frames.
const POINTEUR = `
  const [type, x, y, selecteur, fait] = arguments;
  const cible = selecteur ? document.querySelector(selecteur) : document;
  cible.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,
    clientX: x, clientY: y, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1 }));
  requestAnimationFrame(() => requestAnimationFrame(() => fait(true)));`;

/** Drags the tab of `doc` to (x, y) (or by its offset from the tab's centre), checking the label on the way. */
async function glisserOnglet(volet, doc, vers, etiquette) {
  const d = program.driver;
  const sel = `.at-ecran[data-volet="${volet}"] .at-onglet[data-doc="${doc}"]`;
  const [x0, y0] = await d.execute(`const r = document.querySelector(arguments[0]).getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`, sel);
  const [x, y] = typeof vers === 'function' ? await vers() : vers;
  await d.executeAsync(POINTEUR, 'pointerdown', x0, y0, sel);
  await d.executeAsync(POINTEUR, 'pointermove', x0 + 10, y0 + 10, null);
  await d.waitFor(`return !!document.querySelector('.at-glisser-etiquette')`);
  await d.executeAsync(POINTEUR, 'pointermove', x, y, null);
  await d.waitFor(`return document.querySelector('.at-glisser-etiquette')?.textContent === arguments[0]`, {}, etiquette);
  await d.executeAsync(POINTEUR, 'pointerup', x, y, null);
}

test('library to overlay; the third tab dragged before the first takes its neighbour\'s rangement, and its place survives a restart', async () => {
  const d = program.driver;
  await chargerA('/library/groupe/c1?doc=d1', `[...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Consulter')`);
  await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Consulter').click()`);
  await d.waitFor(`return document.querySelector('.at-overlay .atelier h1')?.textContent === 'Poly 1'`);
  // The strip is collapsed at first.
  assert.equal(await d.execute(`return document.querySelectorAll('.at-onglet').length`), 0);
  await deplier();
  assert.deepEqual(await onglets(), ['d1', 'd2', 'd3', 'd4', 'd5']);
  assert.equal(await d.execute(`return document.querySelector('.at-onglet[aria-selected="true"]').dataset.doc`), 'd1');

  await glisserOnglet('gauche', 'd3', () => d.execute(`const r = document.querySelector('.at-onglet[data-doc="d1"]').getBoundingClientRect(); return [r.left + 2, r.top + r.height / 2];`), 'Changer de rang');
  await d.waitFor(`return document.querySelector('.at-onglet')?.dataset.doc === 'd3'`);
  const ordre = await attendreSql("SELECT id, group_id FROM documents WHERE chapter_id = 'c1' AND deleted_at IS NULL ORDER BY position", (r) => r[0]?.id === 'd3' && r[0]?.group_id === 'r1');
  assert.deepEqual(ordre.map((r) => r.id), ['d3', 'd1', 'd2', 'd4', 'd5']);
  // Now first, it takes the rangement of the document now second.
  assert.equal(ordre[0].group_id, 'r1');
  assert.deepEqual(await onglets(), ['d3', 'd1', 'd2', 'd4', 'd5']);

  // A press moved less than 7 px is a click: the document opens here.
  const [x, y] = await d.execute(`const r = document.querySelector('.at-onglet[data-doc="d2"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];`);
  await d.executeAsync(POINTEUR, 'pointerdown', x, y, '.at-onglet[data-doc="d2"]');
  await d.executeAsync(POINTEUR, 'pointermove', x + 4, y + 4, null);
  await d.executeAsync(POINTEUR, 'pointerup', x + 4, y + 4, null);
  await d.waitFor(`return document.querySelector('.at-overlay .atelier h1')?.textContent === 'Poly 2'`);
  assert.deepEqual(await onglets(), ['d3', 'd1', 'd2', 'd4', 'd5']);

  const home = program.home;
  await program.stopAndWait();
  program = await startProgram({ home });
  await preparer(program.driver);
  await program.driver.navigate('velunara://app/?fenetre=atelier&doc=d1');
  await program.driver.waitFor(`return document.querySelector('.at-overlay .atelier h1')?.textContent === 'Poly 1'`, { timeout: 20000 });
  await deplier();
  assert.deepEqual(await onglets(), ['d3', 'd1', 'd2', 'd4', 'd5']);
});

test('the picker puts a course of another group alongside; Escape acts in the active pane only', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/?fenetre=atelier&doc=d1');
  await d.waitFor(`return document.querySelector('.at-overlay .atelier h1')?.textContent === 'Poly 1'`, { timeout: 20000 });
  await d.click('.at-onglets-comparer');
  await d.waitFor(`return document.activeElement === document.querySelector('.at-choix-champ')`);
  await d.keys('thorax');
  await d.waitFor(`return [...document.querySelectorAll('.at-choix-doc')].map((b) => b.textContent).join('|') === 'Médiastin'`);
  await d.keys('\uE007');
  await d.waitFor(`return document.querySelector('.at-ecran[data-volet="droite"] .atelier h1')?.textContent === 'Médiastin'`);
  assert.equal(await d.execute(`return document.querySelector('.at-ecran[data-volet="gauche"] .atelier-fermer').textContent`), 'Fermer les deux cours (Échap)');
  assert.equal(await d.execute(`return document.querySelector('.at-ecran[data-volet="droite"] .atelier-fermer').textContent`), 'Refermer ce volet');

  // Both panes get the highlighter; the right one is pressed last.
  for (const v of ['gauche', 'droite']) {
    await d.waitFor(`return !!document.querySelector('.at-ecran[data-volet="${v}"] .atelier-barre [data-outil="surligneur"]')`, { timeout: 20000 });
    await d.execute(`const e = document.querySelector('.at-ecran[data-volet="${v}"]');
      e.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, pointerType: 'mouse' }));
      e.querySelector('.atelier-barre [data-outil="surligneur"]').click();`);
  }
  await d.waitFor(`return document.querySelector('.at-ecran[data-volet="droite"]').dataset.actif === '1'`);
  const outils = () => d.execute(`return ['gauche', 'droite'].map((v) => document.querySelector('.at-ecran[data-volet="' + v + '"] .atelier').dataset.outil)`);
  assert.deepEqual(await outils(), ['surligneur', 'surligneur']);
  await d.execute(`document.activeElement?.blur()`);
  await d.keys(ECHAP);
  await d.waitFor(`return document.querySelector('.at-ecran[data-volet="droite"] .atelier').dataset.outil === 'lecture'`);
  assert.deepEqual(await outils(), ['surligneur', 'lecture']);
});

test('a tab dragged out of the window opens a window named after its document; the right pane moves left', async () => {
  const d = program.driver;
  const principale = await d.cmd('GET', '/window');
  // From the previous test: Poly 1 left, Médiastin right.
  await d.waitFor(`return !!document.querySelector('.at-ecran[data-volet="droite"]')`);
  await deplier('gauche');
  await glisserOnglet('gauche', 'd1', [-20, 200], 'Ouvrir dans une fenêtre');
  await d.waitFor(`return !document.querySelector('.at-ecran[data-volet="droite"]') && document.querySelector('.at-ecran[data-volet="gauche"] .atelier h1')?.textContent === 'Médiastin'`);
  let poignees = [];
  for (const fin = Date.now() + 15000; poignees.length < 2 && Date.now() < fin; ) {
    poignees = await d.cmd('GET', '/window/handles');
    if (poignees.length < 2) await new Promise((r) => setTimeout(r, 100));
  }
  const autre = poignees.find((h) => h !== principale);
  assert.ok(autre, `fenêtres : ${poignees}`);
  await d.cmd('POST', '/window', { handle: autre });
  await d.waitFor(`return document.querySelector('.at-overlay .atelier h1')?.textContent === 'Poly 1'`, { timeout: 20000 });
  await d.waitFor(`return document.title === 'Poly 1'`);
  assert.equal(await d.title(), 'Poly 1');
  await program.closeWindow();
  for (const fin = Date.now() + 15000; poignees.length > 1 && Date.now() < fin; ) {
    await new Promise((r) => setTimeout(r, 100));
    poignees = await d.cmd('GET', '/window/handles');
  }
  assert.deepEqual(poignees, [principale]);
  await d.cmd('POST', '/window', { handle: principale });
});

test('a workshop window on a document deleted meanwhile says so', async () => {
  const d = program.driver;
  await sql(`UPDATE documents SET deleted_at = ${T} WHERE id = 'd5'`);
  await d.navigate('velunara://app/?fenetre=atelier&doc=d5');
  await d.waitFor(`return document.querySelector('.at-rien')?.textContent.includes("Ce cours n'est plus dans la bibliothèque.")`, { timeout: 20000 });
  assert.equal(await d.execute(`return !!document.querySelector('.at-overlay')`), false);
});

test('an image document is drawn on a canvas that can still be cut (loaded with CORS)', async () => {
  const d = program.driver;
  const rel = 'Cours/DFGSM2/S1/Anatomie/Thorax/schema/schema.png';
  mkdirSync(dirname(join(program.vault, rel)), { recursive: true });
  writeFileSync(join(program.vault, rel), png(64, 48));
  await sql(`INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, updated_at) VALUES ('img', 'c2', 'm2', 'Schéma', 'image', 'schema.png', 1, ${T})`);
  const r = await program.invoke('db_exec', {
    sql: `UPDATE _meta SET v = json_set(v, '$.img', ?) WHERE k = 'docFiles'`,
    params: [rel],
  });
  assert.ok(!r.err, r.err);
  await d.navigate('velunara://app/?fenetre=atelier&doc=img');
  await d.waitFor(`const c = document.querySelector('.page-image'); return !!c && c.width === 64`, { timeout: 20000 });
  const coupe = await d.execute(`try { return document.querySelector('.page-image').toDataURL('image/png').slice(0, 22); } catch (e) { return String(e); }`);
  assert.equal(coupe, 'data:image/png;base64,');
});
