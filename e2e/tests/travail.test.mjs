// Work files written beside a course document, in the real window: the
// annotated copy the main window's projection writes after a highlight and
// removes with it, the workshop's export button and its message, and the
// work bundle a workshop writes as it closes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/T/T.pdf';
const COPIE = 'Cours/Sans matière/T/Annoté — T.pdf';
const PAQUET = 'Cours/Sans matière/T/T — notes et erreurs.zip';
let program;
let principale;

before(async () => {
  const home = tempFolder();
  program = await startProgram({ home });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  mkdirSync(join(program.vault, 'Cours/Sans matière/T'), { recursive: true });
  writeFileSync(join(program.vault, REL), await pdfDeCours({ pages: 3 }));
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, original_filename, size_bytes, position, imported_at, updated_at) VALUES ('dT', 'T', 'pdf', 'T.pdf', 1000, 0, ${T}, ${T})`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dT: REL })]],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    assert.ok(!r.err, r.err);
  }
  // The main window rereads the vault and stays on the library: it runs the projections.
  await d.navigate('velunara://app/library');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  principale = await d.cmd('GET', '/window');
});
after(async () => {
  await program?.stop();
});

const dansLeCoffre = (rel) => join(program.vault, ...rel.split('/'));
async function attendre(condition, message, delai = 30000) {
  const fin = Date.now() + delai;
  while (Date.now() < fin) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.fail(message);
}

/** Opens the workshop of document dT in a window of its own and switches to it once page 1 is painted. */
async function ouvrirAtelier() {
  const d = program.driver;
  await d.cmd('POST', '/window', { handle: principale });
  const avant = await d.cmd('GET', '/window/handles');
  const label = `fenetre-${Date.now().toString(36)}-0-e2e`;
  const r = await program.invoke('plugin:webview|create_webview_window', { label, url: '/?fenetre=atelier&doc=dT', title: 'T' });
  assert.ok(!r.err, r.err);
  let atelier;
  await attendre(async () => {
    atelier = (await d.cmd('GET', '/window/handles')).find((h) => !avant.includes(h));
    return !!atelier;
  }, 'the workshop window');
  await d.cmd('POST', '/window', { handle: atelier });
  await d.waitFor(
    `const b = document.querySelector('[data-page="1"]');
     return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas')?.width > 0;`,
    { timeout: 30000 },
  );
  return atelier;
}

// A pen stroke on page 1 through synthesised pointer events, as from a mouse.
const TRAIT = `
  const boite = document.querySelector('[data-page="1"]');
  const r = boite.getBoundingClientRect();
  const base = { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true };
  const points = [[20, 30], [30, 32], [40, 35]].map((p) => ({ clientX: r.left + (p[0] / 100) * r.width, clientY: r.top + (p[1] / 100) * r.height }));
  const cible = document.elementFromPoint(points[0].clientX, points[0].clientY);
  points.forEach((c, i) => {
    const type = i === 0 ? 'pointerdown' : i === points.length - 1 ? 'pointerup' : 'pointermove';
    const el = i > 0 && cible.hasPointerCapture && cible.hasPointerCapture(1) ? cible : document.elementFromPoint(c.clientX, c.clientY);
    el.dispatchEvent(new PointerEvent(type, { ...base, ...c, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1 }));
  });`;

test('a stroke gives the annotated copy beside the document, the export button says so and reveals it, undoing removes it', async () => {
  const d = program.driver;
  await ouvrirAtelier();
  await d.execute('document.querySelector(\'.atelier-barre [data-outil="crayon"]\').click()');
  await d.execute(TRAIT);
  await attendre(() => existsSync(dansLeCoffre(COPIE)), 'the copy written by the projection');
  const info = spawnSync('pdfinfo', [dansLeCoffre(COPIE)], { encoding: 'utf8' });
  assert.equal(info.status, 0, info.stderr);
  assert.match(info.stdout, /^Pages:\s+3$/m);
  assert.match(info.stdout, /^Encrypted:\s+no$/m);

  await d.execute('document.querySelector(".atelier-export").click()');
  await d.waitFor(`return document.querySelector('.atelier-export-message')?.textContent === '« Annoté — T.pdf » écrit à côté du poly (1 annotation).'`, { timeout: 30000 });
  await attendre(() => program.openerCalls().some((l) => l.includes(dansLeCoffre(COPIE))), 'the copy revealed', 5000);

  await d.execute('document.querySelector(".atelier-annuler").click()');
  await attendre(() => !existsSync(dansLeCoffre(COPIE)), 'the copy removed with the last annotation');
  assert.ok(existsSync(dansLeCoffre(REL)));
});

test('a mistake added, the workshop closed at once: the bundle is there and whole', async () => {
  const d = program.driver;
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO mistakes (id, document_id, page, title, status, has_image, created_at, updated_at) VALUES ('e1', 'dT', 2, 'Signe oublié', 'a_voir', 0, ${T}, ${T})`,
    params: [],
  });
  assert.ok(!r.err, r.err);
  await ouvrirAtelier();
  await d.execute('document.querySelector(".atelier-fermer").click()');
  await attendre(() => existsSync(dansLeCoffre(PAQUET)), 'the bundle written on close', 10000);
  const t = spawnSync('unzip', ['-tq', dansLeCoffre(PAQUET)], { encoding: 'utf8' });
  assert.equal(t.status, 0, t.stdout + t.stderr);
  const json = spawnSync('unzip', ['-p', dansLeCoffre(PAQUET), 'donnees.json'], { encoding: 'utf8' });
  assert.equal(JSON.parse(json.stdout).erreurs[0].titre, 'Signe oublié');
});
