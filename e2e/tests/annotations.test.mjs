// Annotations over a document's pages in the real window, rows seeded before
// the window opens: a highlight's tint on screen, post-its edited in place
// (an empty one cancelled is deleted, an edited one cancelled gets its text
// back), a post-it and a remark card dragged and still there after a
// restart, and two close remarks whose cards do not overlap.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';
import { decoderPng } from '../lib/png.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const NOM = 'Cours/Sans matière/Cardio/Cardio.pdf';
const TEINTE = [0xfd, 0xe6, 0x8a];

let program;
let home;

const ANNOTATIONS = [
  ['bande', 'surlignage', { rects: [{ x: 10, y: 60, l: 30, h: 4 }] }, '#FDE68A', null],
  ['vide', 'postit', { boite: { x: 60, y: 70, l: 20, h: 10 } }, '#FEF3C7', null],
  ['ecrit', 'postit', { boite: { x: 20, y: 80, l: 20, h: 10 } }, '#FEF3C7', 'avant'],
  ['r1', 'remarque', { rects: [{ x: 10, y: 40, l: 30, h: 2 }] }, '#EDE9FE', 'première'],
  ['r2', 'remarque', { rects: [{ x: 10, y: 42, l: 30, h: 2 }] }, '#EDE9FE', 'seconde'],
];

async function ouvrir() {
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/?fenetre=atelier&doc=dcardio');
  await d.waitFor(
    `const b = document.querySelector('[data-page="1"]');
     return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas').width > 0 && document.querySelectorAll('.carte-remarque').length === 2;`,
    { timeout: 30000 },
  );
}

const ligne = async (id) => {
  const r = await program.invoke('db_query', { sql: 'SELECT * FROM doc_annotations WHERE id = ?', params: [id] });
  assert.ok(!r.err, r.err);
  return r.ok[0] ?? null;
};

async function attendreLigne(id, condition, quoi) {
  const fin = Date.now() + 10000;
  for (;;) {
    const l = await ligne(id);
    if (condition(l)) return l;
    if (Date.now() > fin) throw new Error(`toujours pas : ${quoi} (${JSON.stringify(l)})`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Drags an element by (dx, dy) pixels from its centre with pointer events, as a mouse does.
const GLISSER = `const [css, dx, dy] = arguments;
  const el = document.querySelector(css), r = el.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const ev = (type, cx, cy) => el.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, clientX: cx, clientY: cy, pointerId: 1, pointerType: 'mouse', button: 0, buttons: type === 'pointerup' ? 0 : 1 }));
  ev('pointerdown', x, y);
  for (let i = 1; i <= 5; i++) ev('pointermove', x + (dx * i) / 5, y + (dy * i) / 5);
  ev('pointerup', x + dx, y + dy);`;

const TAPER = `const [css, texte] = arguments;
  const champ = document.querySelector(css);
  Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(champ, texte);
  champ.dispatchEvent(new Event('input', { bubbles: true }));`;

const TOUCHE = `const [css, key] = arguments;
  document.querySelector(css).dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true }));`;

before(async () => {
  program = await startProgram();
  home = program.home;
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  mkdirSync(dirname(join(program.vault, NOM)), { recursive: true });
  writeFileSync(join(program.vault, NOM), await pdfDeCours({ pages: 2 }));
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const executer = async (sql, params) => {
    const r = await program.invoke('db_exec', { sql, params });
    assert.ok(!r.err, r.err);
  };
  await executer(
    `INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dcardio', 'Cardio', 'pdf', 'Cardio.pdf', 0, ${T}, ${T})`,
    [],
  );
  await executer(`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dcardio: NOM })]);
  for (const [id, kind, geometrie, couleur, texte] of ANNOTATIONS) {
    await executer(
      `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, body, created_at, updated_at) VALUES (?, 'dcardio', 1, ?, ?, ?, ?, ${T}, ${T})`,
      [id, kind, JSON.stringify(geometrie), couleur, texte],
    );
  }
  await ouvrir();
});
after(async () => {
  await program?.stop();
});

test("a highlight shows its opaque tint at its centre", async () => {
  const d = program.driver;
  // Brought into view, then measured once two frames are painted.
  const { x, y, ratio } = await d.executeAsync(
    `const fini = arguments[0];
     const bande = document.querySelector('.calque-bande[data-annotation="bande"]');
     bande.scrollIntoView({ block: 'center' });
     requestAnimationFrame(() => requestAnimationFrame(() => {
       const r = bande.getBoundingClientRect();
       fini({ x: r.left + r.width / 2, y: r.top + r.height / 2, ratio: devicePixelRatio });
     }));`,
  );
  await d.waitFor(`const c = document.querySelector('[data-page="1"] canvas'); return c.width > 0 && !document.querySelector('[data-page="1"] .page-etiquette');`);
  const { largeur, hauteur, pixels } = decoderPng(Buffer.from(await d.screenshot(), 'base64'));
  const i = (Math.round(y * ratio) * largeur + Math.round(x * ratio)) * 4;
  const vu = [pixels[i], pixels[i + 1], pixels[i + 2]];
  assert.ok(vu.every((c, k) => Math.abs(c - TEINTE[k]) <= 3), `pixel ${vu} instead of ${TEINTE} at ${x}, ${y} × ${ratio} in ${largeur} × ${hauteur}`);
});

test('an empty post-it opens for editing and Escape deletes it', async () => {
  const d = program.driver;
  await d.waitFor(`return document.querySelector('.postit[data-annotation="vide"] textarea') !== null`);
  await d.execute(TOUCHE, '.postit[data-annotation="vide"] textarea', 'Escape');
  await d.waitFor(`return document.querySelector('.postit[data-annotation="vide"]') === null`);
  await attendreLigne('vide', (l) => l === null, 'the empty post-it deleted');
});

test('an edited post-it that is cancelled gets its text back', async () => {
  const d = program.driver;
  const css = '.postit[data-annotation="ecrit"] .postit-texte';
  await d.execute(`document.querySelector(arguments[0]).dispatchEvent(new PointerEvent('pointerdown', { bubbles: true, cancelable: true }))`, css);
  await d.waitFor(`return document.querySelector(arguments[0])?.tagName === 'TEXTAREA'`, {}, css);
  await d.execute(TAPER, css, 'après');
  await d.execute(TOUCHE, css, 'Escape');
  await d.waitFor(`return document.querySelector(arguments[0])?.tagName === 'DIV'`, {}, css);
  assert.equal(await d.execute(`return document.querySelector(arguments[0]).textContent`, css), 'avant');
  assert.equal((await ligne('ecrit')).body, 'avant');
});

test('two remarks 2 % apart get cards that do not overlap', async () => {
  const [a, b] = await program.driver.execute(
    `return ['r1', 'r2'].map((id) => { const r = document.querySelector('.carte-remarque[data-annotation="' + id + '"]').getBoundingClientRect(); return { haut: r.top, bas: r.bottom }; });`,
  );
  assert.ok(b.haut >= a.bas + 8 - 0.5, `${JSON.stringify(a)} ${JSON.stringify(b)}`);
});

test('a dragged post-it and a dragged remark card keep their place after a restart', async () => {
  const d = program.driver;
  const page = await d.execute(`const r = document.querySelector('[data-page="1"]').getBoundingClientRect(); return { largeur: r.width, hauteur: r.height };`);
  await d.execute(GLISSER, '.postit[data-annotation="ecrit"] .postit-entete', 100, -50);
  const x = Math.round((20 + (100 / page.largeur) * 100) * 100) / 100;
  const y = Math.round((80 - (50 / page.hauteur) * 100) * 100) / 100;
  const postit = await attendreLigne('ecrit', (l) => JSON.parse(l.geometry).boite.x !== 20, 'the post-it moved');
  const boite = JSON.parse(postit.geometry).boite;
  assert.ok(Math.abs(boite.x - x) <= 0.02 && Math.abs(boite.y - y) <= 0.02, `${JSON.stringify(boite)} instead of ${x}, ${y}`);

  // The second card moves down 60 px.
  await d.execute(GLISSER, '.carte-remarque[data-annotation="r2"] .carte-entete', 0, 60);
  const remarque = await attendreLigne('r2', (l) => JSON.parse(l.geometry).decalage !== undefined, 'the card moved');
  const decalage = JSON.parse(remarque.geometry).decalage;
  assert.ok(Math.abs(decalage - (60 / page.hauteur) * 100) <= 0.02, `decalage ${decalage}`);

  await program.stopAndWait();
  program = await startProgram({ home });
  await ouvrir();
  const vu = await program.driver.execute(
    `const p = document.querySelector('.postit[data-annotation="ecrit"]');
     const carte = document.querySelector('.carte-remarque[data-annotation="r2"]');
     return { left: p.style.left, top: p.style.top, remettre: [...carte.querySelectorAll('button')].some((b) => b.textContent === 'Remettre en face du passage') };`,
  );
  assert.deepEqual(vu, { left: `${boite.x}%`, top: `${boite.y}%`, remettre: true });
});
