// The workshop screen of one document in the real window, on generated
// accented PDFs: highlighting across two pages and a band on a page without
// text, remarks (their card, and the palette's "Piège" making one at once),
// ink, post-its, the eraser with undo and redo, the capture for the
// notebook, the keyboard (up to the Escape that closes a workshop window),
// the page field, selection bands snapped to words, the double and triple
// click, and the failure view of a damaged file.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfAbime, pdfDeCours } from '../lib/pdfs.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const DOSSIER = 'Cours/Sans matière';
let program;

const relatif = (nom) => `${DOSSIER}/${nom.replace(/\.\w+$/, '')}/${nom}`;
const DOCUMENTS = [
  ['dcours', 'Cardiologie', 'Cardiologie.pdf'],
  ['dabime', 'Abime', 'Abime.pdf'],
];

before(async () => {
  const home = tempFolder();
  program = await startProgram({ home });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  for (const [, , nom] of DOCUMENTS) mkdirSync(dirname(join(program.vault, relatif(nom))), { recursive: true });
  writeFileSync(join(program.vault, relatif('Cardiologie.pdf')), await pdfDeCours({ pages: 13, sansTexte: [13] }));
  writeFileSync(join(program.vault, relatif('Abime.pdf')), pdfAbime());
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  for (const [id, titre, nom] of DOCUMENTS) {
    const r = await program.invoke('db_exec', {
      sql: `INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES (?, ?, 'pdf', ?, 0, ${T}, ${T})`,
      params: [id, titre, nom],
    });
    assert.ok(!r.err, r.err);
  }
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
    params: [JSON.stringify(Object.fromEntries(DOCUMENTS.map(([id, , nom]) => [id, relatif(nom)])))],
  });
  assert.ok(!r.err, r.err);
});
after(async () => {
  await program?.stop();
});

async function lignes(sql) {
  const r = await program.invoke('db_query', { sql, params: [] });
  assert.ok(!r.err, r.err);
  return r.ok;
}
async function annotations() {
  return (await lignes("SELECT id, page, kind, geometry, color, body, intent FROM doc_annotations WHERE document_id = 'dcours' ORDER BY page, created_at, id")).map(
    (l) => ({ ...l, geometry: typeof l.geometry === 'string' ? JSON.parse(l.geometry) : l.geometry }),
  );
}
async function attendreAnnotations(ok, message) {
  const fin = Date.now() + 15000;
  let dernieres;
  while (Date.now() < fin) {
    dernieres = await annotations();
    if (ok(dernieres)) return dernieres;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${message}: ${JSON.stringify(dernieres)}`);
}
async function effacerTout() {
  await program.invoke('db_exec', { sql: "DELETE FROM doc_annotations WHERE document_id = 'dcours'", params: [] });
}

/** Opens the workshop of a document and waits until page 1 is painted and its text is there. */
async function ouvrir(id = 'dcours') {
  const d = program.driver;
  await d.navigate(`velunara://app/?fenetre=atelier&doc=${id}`);
  if (id !== 'dcours') return;
  await d.waitFor(
    `const b = document.querySelector('[data-page="1"]');
     return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas').width > 0;`,
    { timeout: 30000 },
  );
}
const outil = (nom) => program.driver.execute(`document.querySelector('.atelier-barre [data-outil="${nom}"]').click();`);
const outilActif = () => program.driver.execute('return document.querySelector(".atelier").dataset.outil');

// Synthesised pointer events at a point in page percent: the screen's own handlers receive them as from a mouse.
const POINTEUR = `
  const [page, etapes, type, genre] = arguments;
  const boite = document.querySelector('[data-page="' + page + '"]');
  const z = document.querySelector('.atelier-pages');
  // The first point is brought to the middle of the view, at once.
  let r = boite.getBoundingClientRect();
  const rz = z.getBoundingClientRect();
  z.scrollTo({ top: z.scrollTop + r.top + (etapes[0][1] / 100) * r.height - rz.top - rz.height / 2, behavior: 'instant' });
  r = boite.getBoundingClientRect();
  const a = (p) => ({ clientX: r.left + (p[0] / 100) * r.width, clientY: r.top + (p[1] / 100) * r.height });
  const base = { bubbles: true, cancelable: true, composed: true, pointerId: genre === 'mouse' ? 1 : 7, pointerType: genre || 'mouse', isPrimary: true };
  let cible = null;
  etapes.forEach((p, i) => {
    const c = a(p);
    const ici = document.elementFromPoint(c.clientX, c.clientY);
    const evt = i === 0 ? 'pointerdown' : i === etapes.length - 1 && type !== 'survol' ? 'pointerup' : 'pointermove';
    const el = i === 0 ? ici : cible && cible.hasPointerCapture && cible.hasPointerCapture(base.pointerId) ? cible : ici;
    if (i === 0) cible = ici;
    el.dispatchEvent(new PointerEvent(evt, { ...base, ...c, button: evt === 'pointermove' ? -1 : 0, buttons: evt === 'pointerup' ? 0 : 1 }));
    if (i === 0 || evt === 'pointerup') el.dispatchEvent(new MouseEvent(evt === 'pointerup' ? 'click' : 'mousedown', { bubbles: true, cancelable: true, ...c }));
  });`;

test('a document opens at its top, its first page and title in view after the zoom fits the width', async () => {
  const d = program.driver;
  await ouvrir();
  await d.executeAsync('const f = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => f()));');
  const vue = await d.execute(`const z = document.querySelector('.atelier-pages'), p = z.querySelector('[data-page="1"]').getBoundingClientRect();
    return { haut: z.scrollTop, gauche: z.scrollLeft, ecart: Math.round(p.top - z.getBoundingClientRect().top) };`);
  assert.equal(vue.haut, 0);
  assert.equal(vue.gauche, 0);
  assert.ok(vue.ecart >= 0, `page 1 starts ${vue.ecart} px from the view's top`);
});

test('the highlighter over pages 2 and 3 stores one highlight per page, the text on the first, one rectangle per line', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await outil('surligneur');
  await d.execute(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="3"]').getBoundingClientRect();
    z.scrollTo({ top: z.scrollTop + b.top - z.getBoundingClientRect().top - z.clientHeight / 2, behavior: 'instant' });`);
  await d.waitFor(`return ['2', '3'].every((p) => document.querySelector('[data-page="' + p + '"] .page-texte span'));`, { timeout: 20000 });
  // From the middle of "Paragraphe" on page 2's last line to the middle of "Cardiologie" in page 3's title: whole words are stored.
  await d.execute(`
    const texte = (page, mot) => [...document.querySelectorAll('[data-page="' + page + '"] .page-texte span')]
      .map((s) => s.firstChild).find((n) => n && n.nodeType === 3 && n.data.includes(mot));
    const debut = texte(2, 'Paragraphe 2'), fin = texte(3, 'Cardiologie');
    const r = document.createRange();
    r.setStart(debut, debut.data.indexOf('Paragraphe') + 4);
    r.setEnd(fin, fin.data.indexOf('Cardiologie') + 5);
    document.getSelection().removeAllRanges();
    document.getSelection().addRange(r);
    document.querySelector('[data-page="3"]').dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));`);
  const rangees = await attendreAnnotations((l) => l.length === 2, 'two highlights');
  assert.deepEqual(rangees.map((l) => [l.page, l.kind, l.color, l.intent]), [
    [2, 'surlignage', '#FDE68A', 'important'],
    [3, 'surlignage', '#FDE68A', 'important'],
  ]);
  assert.match(rangees[0].body, /^Paragraphe 2 : à relire avant l'épreuve.*Cardiologie$/);
  assert.equal(rangees[1].body, null);
  assert.equal(rangees[0].geometry.rects.length, 1);
  assert.equal(rangees[1].geometry.rects.length, 1);
  assert.equal(await d.execute('return document.getSelection().isCollapsed'), true);
  await d.waitFor('return document.querySelectorAll(".calque-bande[data-annotation]").length === 2');
});

test('ink, post-it at (95, 97), the eraser over several, undo and redo', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await outil('crayon');
  await d.execute(POINTEUR, 1, [[20, 50], [25, 52], [30, 55], [40, 60]]);
  await outil('postit');
  await d.execute(POINTEUR, 1, [[95, 97], [95, 97]]);
  const deux = await attendreAnnotations((l) => l.length === 2, 'ink and post-it');
  const trace = deux.find((l) => l.kind === 'trace');
  const postit = deux.find((l) => l.kind === 'postit');
  assert.equal(trace.color, '#185452');
  assert.equal(trace.geometry.epaisseur, 2);
  // The press and the two moves; the release adds no point.
  assert.equal(trace.geometry.traits[0].length, 3);
  assert.deepEqual(postit.geometry.boite, { x: 78, y: 92, l: 22, h: 8 });

  // The eraser dragged along the stroke deletes it; undo brings the same id back, redo erases it again.
  await d.execute('document.activeElement?.blur()');
  await outil('gomme');
  await d.execute(POINTEUR, 1, [[20, 50], [25, 52], [30, 55]]);
  await attendreAnnotations((l) => l.length === 1 && l[0].kind === 'postit', 'the stroke erased');
  await d.execute('document.querySelector(".atelier-annuler").click()');
  const revenues = await attendreAnnotations((l) => l.length === 2, 'undo');
  assert.ok(revenues.some((l) => l.id === trace.id));
  await d.execute('document.querySelector(".atelier-refaire").click()');
  await attendreAnnotations((l) => l.length === 1 && !l.some((x) => x.id === trace.id), 'redo');
});

// Through the driver's real mouse and keyboard, not events made by a script:
// the press's own default action is what used to take the focus away.
test('a post-it placed with the real mouse is typed into at once, Space included, and kept by Ctrl + Enter', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await d.execute('document.activeElement?.blur()');
  await outil('postit');
  const [x, y] = await d.execute(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="1"]').getBoundingClientRect();
    return [b.left + b.width * 0.4, b.top + Math.min(b.height * 0.3, z.clientHeight / 2)];`);
  const defilement = await d.execute('return document.querySelector(".atelier-pages").scrollTop');
  await d.pressAt(x, y);
  await d.waitFor('return document.activeElement?.matches(".postit textarea")');
  await d.keys('Voir le prof');
  await d.waitFor('return document.querySelector(".postit textarea")?.value === "Voir le prof"');
  assert.equal(await d.execute('return document.querySelector(".atelier-pages").scrollTop'), defilement, 'Space went to the field, not the page');
  await d.chord('\uE009', '\uE007');
  const [postit] = await attendreAnnotations((l) => l.length === 1 && l[0].body === 'Voir le prof', 'the typed post-it saved');
  assert.equal(postit.kind, 'postit');
  assert.equal(await d.execute('return document.querySelectorAll(".postit").length'), 1);
});

test('a 10 × 10 px capture fills the notebook draft with a PNG and its page, opens the tab and goes back to reading', async () => {
  const d = program.driver;
  await ouvrir();
  await d.execute('document.querySelector(".atelier-barre [data-outil=erreur]").click()');
  assert.equal(await outilActif(), 'erreur');
  // 4 percent of the page box is well over 10 px at the fitted zoom.
  await d.execute(POINTEUR, 1, [[10, 10], [14, 14], [14, 14]]);
  await d.waitFor('return document.querySelector(".atelier-panneau[data-onglet=carnet]")?.dataset.brouillonImage === "png"');
  assert.equal(await d.execute('return document.querySelector(".atelier-panneau").dataset.brouillonPage'), '1');
  assert.equal(await outilActif(), 'lecture');
});

test('Escape: tool, then search, then panel, then close; Ctrl + F; the page field', async () => {
  const d = program.driver;
  await ouvrir();
  await d.execute('document.querySelector(".atelier-champ-page").focus()');
  await d.execute(`const c = document.querySelector(".atelier-champ-page");
    const fixer = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
    fixer.call(c, '7'); c.dispatchEvent(new Event('input', { bubbles: true }));`);
  await d.keys('\uE007');
  await d.waitFor(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="7"]').getBoundingClientRect();
    return Math.abs(b.top - z.getBoundingClientRect().top) < 4;`);
  await d.waitFor('return document.querySelector(".atelier-champ-page").value === "7"');

  await d.execute('document.body.focus()');
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: 'f' }, { type: 'keyUp', value: 'f' }, { type: 'keyUp', value: '\uE009' }] }],
  });
  await d.waitFor('return document.activeElement?.type === "search"');
  await d.execute('document.activeElement.blur(); document.querySelector(".atelier-barre [data-onglet=notes]").click()');
  await outil('crayon');
  const etats = [];
  for (let i = 0; i < 3; i++) {
    await d.keys('\uE00C');
    etats.push(
      await d.execute(`return [document.querySelector('.atelier').dataset.outil, !!document.querySelector('.atelier-recherche'), !!document.querySelector('.atelier-panneau')]`),
    );
  }
  assert.deepEqual(etats, [
    ['lecture', true, true],
    ['lecture', false, true],
    ['lecture', false, false],
  ]);
});

test('the search finds "Éléments" for "elements" with its rank and count; Enter and Shift + Enter move through the hits', async () => {
  const d = program.driver;
  await ouvrir();
  await d.execute('document.querySelector(".atelier-chercher").click()');
  await d.waitFor('return document.activeElement?.type === "search"');
  await d.keys('elements');
  const rang = () => d.execute('return document.querySelector(".atelier-rang")?.textContent ?? null');
  await d.waitFor('return document.querySelector(".atelier-rang")?.textContent === "1 / 12"', { timeout: 20000 });
  // The hit bands of the visible page, the active one among them.
  await d.waitFor('return document.querySelectorAll("[data-page=\'1\'] .page-touche-active").length === 1');
  await d.keys('\uE007');
  assert.equal(await rang(), '2 / 12');
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: '\uE008' }, { type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }, { type: 'keyDown', value: '\uE007' }, { type: 'keyUp', value: '\uE007' }, { type: 'keyUp', value: '\uE008' }] }],
  });
  await d.waitFor('return document.querySelector(".atelier-rang")?.textContent === "12 / 12"');
  await d.waitFor('return document.querySelectorAll("[data-page=\'12\'] .page-touche-active").length === 1', { timeout: 20000 });
});

test('the finger scrolls here: a touch stroke with ink is refused and signalled, a pen stroke draws and marks the stylus', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await d.execute('window.__refus = 0; window.addEventListener("velunara:doigt-refuse", () => window.__refus++);');
  await outil('crayon');
  await d.execute(POINTEUR, 1, [[20, 30], [30, 35], [40, 40]], 'trace', 'touch');
  assert.equal(await d.execute('return window.__refus'), 1);
  assert.equal(await d.execute('return localStorage.getItem("corvith.stylet.vu")'), null);
  await d.execute(POINTEUR, 1, [[20, 30], [30, 35], [40, 40]], 'trace', 'pen');
  const rangees = await attendreAnnotations((l) => l.length === 1, 'the pen stroke');
  assert.equal(rangees[0].kind, 'trace');
  assert.equal(await d.execute('return localStorage.getItem("corvith.stylet.vu")'), '1');
  assert.equal(await d.execute('return window.__refus'), 1);
});

test('a damaged PDF shows the failure view, and "Ouvrir hors de l\'app" reaches the opener', async () => {
  const d = program.driver;
  await ouvrir('dabime');
  await d.waitFor('return document.querySelector(".atelier-panne")?.textContent.includes("Ce document ne s\'affiche pas dans l\'atelier.")', { timeout: 20000 });
  assert.equal(await d.execute('return !!document.querySelector(".atelier-barre")'), false);
  await d.execute('[...document.querySelectorAll(".atelier-panne button")].find((b) => b.textContent === "Ouvrir hors de l\'app").click()');
  const fin = Date.now() + 10000;
  while (Date.now() < fin && !program.openerCalls().some((l) => l.includes('Abime.pdf'))) await new Promise((r) => setTimeout(r, 100));
  assert.ok(program.openerCalls().some((l) => l.includes('Abime.pdf')), JSON.stringify(program.openerCalls()));
});

/** Selects, in a page's text layer, from inside one word to inside another (offsets into the pieces found by their text). */
const CHOISIR = `
  const [page, motDebut, decalDebut, motFin, decalFin] = arguments;
  const texte = (mot) => [...document.querySelectorAll('[data-page="' + page + '"] .page-texte span')]
    .map((s) => s.firstChild).find((n) => n && n.nodeType === 3 && n.data.includes(mot));
  const a = texte(motDebut), b = texte(motFin);
  const r = document.createRange();
  r.setStart(a, a.data.indexOf(motDebut) + decalDebut);
  r.setEnd(b, b.data.indexOf(motFin) + decalFin);
  document.getSelection().removeAllRanges();
  document.getSelection().addRange(r);`;
const texteDePage = (page) =>
  program.driver.waitFor(`return !!document.querySelector('[data-page="${page}"] .page-texte span')`, { timeout: 20000 });

test('a remark: its card opens for the text, which is saved, and the tool goes back to reading; "Piège" with a selection makes one at once', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await outil('remarque');
  await texteDePage(1);
  await d.execute(CHOISIR + `document.querySelector('[data-page="1"]').dispatchEvent(new PointerEvent('pointerup', { bubbles: true }));`, 1, 'insuffisance', 3, 'cardiaque', 4);
  const [remarque] = await attendreAnnotations((l) => l.length === 1, 'the remark');
  assert.deepEqual([remarque.kind, remarque.intent, remarque.geometry.extrait], ['remarque', 'question', "L'insuffisance cardiaque"]);
  await d.waitFor(`return document.querySelector('.atelier').dataset.outil === 'lecture'`);
  await d.waitFor('return document.querySelector("textarea.carte-texte") !== null');
  await d.execute(`const c = document.querySelector("textarea.carte-texte"); c.focus();
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(c, 'À revoir avec le cours'); c.dispatchEvent(new Event('input', { bubbles: true })); c.blur();`);
  await attendreAnnotations((l) => l.length === 1 && l[0].body === 'À revoir avec le cours', 'the remark text');

  await outil('remarque');
  await d.execute(CHOISIR, 1, 'dyspnée', 2, 'dyspnée', 4);
  await d.execute(`document.querySelector('.atelier-types [data-type="piege-r"]').click()`);
  const deux = await attendreAnnotations((l) => l.length === 2, 'the trap remark');
  const piege = deux.find((l) => l.id !== remarque.id);
  assert.deepEqual([piege.kind, piege.intent, piege.geometry.extrait], ['remarque', 'piege-r', 'dyspnée']);
  await d.waitFor(`return document.querySelector('.atelier').dataset.outil === 'lecture'`);
});

test('the eraser dragged over three bands and a stroke deletes four; undo brings the same ids back, redo erases them again', async () => {
  const d = program.driver;
  await effacerTout();
  const bande = (id, y) => [id, 'surlignage', JSON.stringify({ rects: [{ x: 10, y, l: 80, h: 2 }] }), '#FDE68A'];
  const lignesAjoutees = [bande('b1', 40), bande('b2', 44), bande('b3', 48), ['t1', 'trace', JSON.stringify({ traits: [[{ x: 20, y: 52 }, { x: 80, y: 52 }]], epaisseur: 2 }), '#185452']];
  for (const [id, kind, geometry, color] of lignesAjoutees) {
    const r = await program.invoke('db_exec', {
      sql: `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, created_at, updated_at) VALUES (?, 'dcours', 1, ?, ?, ?, ${T}, ${T})`,
      params: [id, kind, geometry, color],
    });
    assert.ok(!r.err, r.err);
  }
  await ouvrir();
  await d.waitFor('return document.querySelectorAll("[data-page=\'1\'] [data-annotation]").length >= 4');
  await outil('gomme');
  await d.execute(POINTEUR, 1, [[50, 38], [50, 39], [50, 41], [50, 43], [50, 45], [50, 47], [50, 49], [50, 51], [50, 52], [50, 53], [50, 55]]);
  await attendreAnnotations((l) => l.length === 0, 'all four erased');
  for (let i = 0; i < 4; i++) await d.execute('document.querySelector(".atelier-annuler").click()');
  const revenues = await attendreAnnotations((l) => l.length === 4, 'four undos');
  assert.deepEqual(revenues.map((l) => l.id).sort(), ['b1', 'b2', 'b3', 't1']);
  for (let i = 0; i < 4; i++) await d.execute('document.querySelector(".atelier-refaire").click()');
  await attendreAnnotations((l) => l.length === 0, 'four redos');
});

test('on a page without text the highlighter draws a band, kept only when wider than 1.5 percent', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await d.execute(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="13"]').getBoundingClientRect();
    z.scrollTo({ top: z.scrollTop + b.top - z.getBoundingClientRect().top, behavior: 'instant' });`);
  await outil('surligneur');
  await d.waitFor(`return document.querySelector('.atelier-indice')?.textContent === 'En attendant, tire une bande pour surligner'`, { timeout: 20000 });
  await d.waitFor('return !!document.querySelector("[data-page=\'13\'] .calque-outil-surligneur")');
  await d.execute(POINTEUR, 13, [[20, 40], [21, 40], [21, 40]]);
  await d.execute(POINTEUR, 13, [[20, 40], [40, 41], [60, 41]]);
  const [bande] = await attendreAnnotations((l) => l.length === 1, 'the band');
  assert.equal(bande.page, 13);
  assert.equal(bande.kind, 'surlignage');
  assert.equal(bande.geometry.rects.length, 1);
  const r = bande.geometry.rects[0];
  assert.ok(Math.abs(r.x - 20) < 0.5 && Math.abs(r.l - 40) < 0.5 && Math.abs(r.y - 40) < 0.5, JSON.stringify(r));
  // A one-percent drag on height gives the smallest band.
  assert.equal(r.h, 2.2);
});

test('selection bands are snapped to whole words; a double click selects a word and a triple click nothing more', async () => {
  const d = program.driver;
  await effacerTout();
  await ouvrir();
  await texteDePage(1);
  await d.execute(CHOISIR, 1, 'insuffisance', 3, 'cardiaque', 4);
  await d.waitFor(`return document.querySelectorAll('[data-page="1"] .page-selection > div').length === 1`);
  const [bande, mots] = await d.execute(`
    const bande = document.querySelector('[data-page="1"] .page-selection > div').getBoundingClientRect();
    const texte = [...document.querySelectorAll('[data-page="1"] .page-texte span')].map((s) => s.firstChild).find((n) => n && n.data.includes('insuffisance'));
    const r = document.createRange();
    r.setStart(texte, 0);
    r.setEnd(texte, texte.data.indexOf('cardiaque') + 'cardiaque'.length);
    const m = r.getBoundingClientRect();
    return [[bande.left, bande.right], [m.left, m.right]];`);
  assert.ok(Math.abs(bande[0] - mots[0]) < 2 && Math.abs(bande[1] - mots[1]) < 2, JSON.stringify({ bande, mots }));
  // The window's own selection is still the one made: the bands only paint it whole.
  assert.equal(await d.execute('return document.getSelection().toString()'), 'uffisance card');

  const point = await d.execute(`
    const texte = [...document.querySelectorAll('[data-page="1"] .page-texte span')].map((s) => s.firstChild).find((n) => n && n.data.includes('dyspnée'));
    const r = document.createRange();
    texte.parentElement.scrollIntoView({ block: 'center', behavior: 'instant' });
    const i = texte.data.indexOf('dyspnée') + 3;
    r.setStart(texte, i); r.setEnd(texte, i + 1);
    const b = r.getBoundingClientRect();
    return [b.left + b.width / 2, b.top + b.height / 2];`);
  const [double, triple, cibleVue] = await d.execute(`
    const [x, y] = arguments[0];
    const cible = document.elementFromPoint(x, y);
    const souris = (type, detail) => { const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, detail, button: 0 }); cible.dispatchEvent(e); return e.defaultPrevented; };
    souris('mousedown', 2);
    souris('dblclick', 2);
    const mot = document.getSelection().toString();
    return [mot, souris('mousedown', 3), cible.className || cible.nodeName];`, point);
  assert.equal(double, 'dyspnée', `double click on ${cibleVue}`);
  assert.equal(triple, true);
  await d.execute('document.getSelection().removeAllRanges()');
});

test('in a workshop window, the fourth Escape after ink, search and panel closes the window', async () => {
  const d = program.driver;
  const principale = await d.cmd('GET', '/window');
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const label = `fenetre-${Date.now().toString(36)}-0-e2e`;
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', { label, url: '/?fenetre=atelier&doc=dcours', title: 'Cardiologie', width: 1100, height: 900 }),
    { ok: null },
  );
  let fenetres = [];
  for (let i = 0; i < 100 && fenetres.length < 2; i++) {
    fenetres = await d.cmd('GET', '/window/handles');
    if (fenetres.length < 2) await new Promise((r) => setTimeout(r, 100));
  }
  const atelier = fenetres.find((h) => h !== principale);
  assert.ok(atelier, `fenêtres : ${fenetres}`);
  await d.cmd('POST', '/window', { handle: atelier });
  await d.waitFor('return !!document.querySelector(".atelier-barre")', { timeout: 30000 });
  await d.execute('document.querySelector(".atelier-chercher").click()');
  await d.waitFor('return document.activeElement?.type === "search"');
  await d.execute('document.activeElement.blur(); document.querySelector(".atelier-barre [data-onglet=notes]").click(); document.querySelector(".atelier-barre [data-outil=crayon]").click()');
  // Keys sent to this window through the page: the driver's key actions do not reach a window the program opened.
  const echap = () => d.execute(`document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }))`);
  for (let i = 0; i < 3; i++) await echap();
  assert.deepEqual(
    await d.execute(`return [document.querySelector('.atelier').dataset.outil, !!document.querySelector('.atelier-recherche'), !!document.querySelector('.atelier-panneau')]`),
    ['lecture', false, false],
  );
  await echap().catch(() => undefined);
  for (let i = 0; i < 100 && fenetres.length > 1; i++) {
    fenetres = await d.cmd('GET', '/window/handles');
    if (fenetres.length > 1) await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(fenetres, [principale]);
  await d.cmd('POST', '/window', { handle: principale });
});
