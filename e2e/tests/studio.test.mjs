// The card workshop in the real window, opened from a course: the back link
// to the course, a crop over a highlighted line (synthetic mouse events) that
// lands in "Verso" where the focus last was, with the highlight darkened by
// multiplication, and the note saved with that picture.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const MODULES = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/Cardiologie/Cardiologie.pdf';

let program;
const { sql, attendreSql } = requetesSur(() => program);

before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    MODULES,
  );
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  mkdirSync(dirname(join(program.vault, REL)), { recursive: true });
  writeFileSync(join(program.vault, REL), await pdfDeCours({ pages: 3 }));
  await sql(
    `INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dcours', 'Cardiologie', 'pdf', 'Cardiologie.pdf', 0, ${T}, ${T})`,
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('k1', 'Cardio', 0, ${T}, ${T})`,
  );
  for (const [sqlTexte, params] of [
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dcours: REL })]],
    // A yellow highlight over the first line of page 1.
    [
      `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, intent, created_at, updated_at) VALUES ('a1', 'dcours', 1, 'surlignage', ?, '#FDE68A', 'important', ${T}, ${T})`,
      [JSON.stringify({ rects: [{ x: 8, y: 10.5, l: 80, h: 3 }] })],
    ],
  ]) {
    const r = await program.invoke('db_exec', { sql: sqlTexte, params });
    assert.ok(!r.err, r.err);
  }
});
after(async () => {
  await program?.stop();
});

// One step of a mouse drag in page percent of page 1's capture area.
const POINTEUR = `
  const [type, px, py, fait] = arguments;
  const boite = document.querySelector('.sv-page[data-page="1"] .sv-capture');
  const r = boite.getBoundingClientRect();
  const x = r.left + (px / 100) * r.width, y = r.top + (py / 100) * r.height;
  boite.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true,
    clientX: x, clientY: y, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1 }));
  requestAnimationFrame(() => requestAnimationFrame(() => fait(true)));`;

test('from a course: back link, a crop over a highlight lands in Verso darkened, the note saves', async () => {
  const d = program.driver;
  await d.execute(`history.replaceState(null, '', '/flashcards/studio?doc=dcours&deck=k1&retour=' + encodeURIComponent('/library/groupe/c1')); window.__quittee = true; setTimeout(() => location.reload());`);
  await d.waitFor(`return !window.__quittee && !!document.querySelector('.studio-retour')`, { timeout: 20000 });
  assert.equal(await d.execute(`return document.querySelector('.studio-retour').textContent`), 'Retour au cours');
  assert.equal(await d.execute(`return document.querySelector('.studio-retour').getAttribute('href')`), '/library/groupe/c1');

  await d.execute(`document.querySelector('.studio-types [data-type="basic"]').click()`);
  // After a type change the text editor takes the focus (its first field); then the student moves to "Verso".
  await d.waitFor(`return !!document.activeElement?.closest('.editeur-champ[data-champ="front"]')`);
  await d.execute(`document.querySelector('.editeur-champ[data-champ="back"] [contenteditable]').focus()`);
  await d.waitFor(`return !!document.activeElement?.closest('.editeur-champ[data-champ="back"]')`);
  // Page 1 painted, with its highlight shown read-only.
  await d.waitFor(`const c = document.querySelector('.sv-page[data-page="1"] canvas'); return c && c.width === 1600 && !document.querySelector('.sv-page[data-page="1"] .sv-rendu')`, { timeout: 30000 });
  await d.waitFor(`return !!document.querySelector('.sv-page[data-page="1"] .calque-annotations')`);

  // 7 px wide: nothing happens.
  for (const [t, x, y] of [['pointerdown', 20, 8], ['pointermove', 20.5, 14], ['pointerup', 20.5, 14]]) await d.executeAsync(POINTEUR, t, x, y);
  await d.executeAsync(POINTEUR, 'pointerdown', 5, 8);
  await d.executeAsync(POINTEUR, 'pointermove', 30, 12);
  await d.waitFor(`return !!document.querySelector('.sv-rect')`);
  await d.executeAsync(POINTEUR, 'pointermove', 60, 16);
  await d.executeAsync(POINTEUR, 'pointerup', 60, 16);
  await d.waitFor(`return document.querySelectorAll('.editeur-champ[data-champ="back"] img').length === 1`, { timeout: 10000 });
  assert.equal(await d.execute(`return document.querySelectorAll('.editeur-champ[data-champ="front"] img').length`), 0);

  // The picture: the highlight's yellow over the white page, the text still dark beneath it.
  const couleurs = await d.executeAsync(`const fait = arguments[0];
    const img = new Image();
    img.crossOrigin = 'anonymous';
    img.src = document.querySelector('.editeur-champ[data-champ="back"] img').src;
    const lire = () => {
      const c = document.createElement('canvas'); c.width = img.naturalWidth; c.height = img.naturalHeight;
      const ctx = c.getContext('2d'); ctx.drawImage(img, 0, 0);
      const p = ctx.getImageData(0, 0, c.width, c.height).data;
      let jaunes = 0, sombres = 0, blancs = 0;
      for (let i = 0; i < p.length; i += 4) {
        if (p[i] > 230 && p[i + 1] > 200 && p[i + 2] < 170) jaunes++;
        if (p[i] + p[i + 1] + p[i + 2] < 150) sombres++;
        if (p[i] > 245 && p[i + 1] > 245 && p[i + 2] > 245) blancs++;
      }
      fait({ l: c.width, h: c.height, jaunes, sombres, blancs });
    };
    img.onload = lire;
    img.onerror = () => fait({ erreur: img.src });`);
  assert.ok(couleurs.l > 600 && couleurs.h > 100, JSON.stringify(couleurs));
  assert.ok(couleurs.jaunes > 1000, `jaune : ${JSON.stringify(couleurs)}`);
  assert.ok(couleurs.sombres > 100, `texte : ${JSON.stringify(couleurs)}`);
  assert.ok(couleurs.blancs > 1000, `page : ${JSON.stringify(couleurs)}`);

  await d.execute(`document.querySelector('.editeur-champ[data-champ="front"] [contenteditable]').focus()`);
  await d.waitFor(`return !!document.activeElement?.closest('.editeur-champ[data-champ="front"]')`);
  await d.keys('Définition de l’insuffisance cardiaque ?');
  await d.waitFor(`return document.querySelector('.editeur-champ[data-champ="front"] [contenteditable]').textContent.endsWith('cardiaque ?')`);
  assert.equal(await d.execute(`return document.querySelector('select.studio-deck').value`), 'k1');
  await d.waitFor(`return !document.querySelector('.editeur-enregistrer').disabled`);
  await d.execute(`document.querySelector('.editeur-enregistrer').click()`);
  const notes = await attendreSql(`SELECT type, fields, deck_id, source_document_id FROM notes WHERE deleted_at IS NULL`, (r) => r.length === 1);
  const champs = JSON.parse(notes[0].fields);
  assert.equal(notes[0].type, 'basic');
  assert.equal(notes[0].deck_id, 'k1');
  assert.equal(notes[0].source_document_id, 'dcours');
  assert.match(champs.front, /insuffisance cardiaque/);
  assert.match(champs.back, /<img[^>]+img:[0-9a-f-]+\.png/);
});
