// The card editors and the deck list page in the real window, on a vault the
// test writes: lists typed with a marker and Space, cloze markers made and
// stepped with the keys, the empty-front refusal, a pinned field kept after
// adding, an occlusion note edited without losing its tags, masks drawn with
// pointer actions on a pasted picture; then decks created, renamed, moved to
// another subject (surviving a reload), reordered and deleted, and a leech
// set aside from its dialog.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const CONTROL = '\uE009';
const SHIFT = '\uE008';
const ENTREE = '\uE007';
const ESPACE = '\uE00D';
const ECHAP = '\uE00C';
const T = "'2025-01-01T00:00:00.000Z'";
// A 2 × 2 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBNAMDA8N/BgAd6QX7tVq0NgAAAABJRU5ErkJggg==',
  'base64',
);

let program;
const { sql, lignes, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function touches(...suite) {
  const actions = [];
  for (const [type, value] of suite) actions.push({ type, value });
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}
const taper = (texte) => touches(...[...texte].flatMap((c) => [['keyDown', c], ['keyUp', c]]));
const avecControle = (...lettres) =>
  touches(['keyDown', CONTROL], ...lettres.flatMap((l) => [['keyDown', l], ['keyUp', l]]), ['keyUp', CONTROL]);
const avecControleMaj = (...lettres) =>
  touches(['keyDown', CONTROL], ['keyDown', SHIFT], ...lettres.flatMap((l) => [['keyDown', l], ['keyUp', l]]), ['keyUp', SHIFT], ['keyUp', CONTROL]);

/** Pointer actions over the window's coordinates. */
async function pointeur(...etapes) {
  await program.driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }],
  });
  await program.driver.cmd('DELETE', '/actions');
}
const centre = (css) =>
  program.driver.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), w: r.width, h: r.height, l: r.left, t: r.top };`,
    css,
  );
async function glisser(de, vers) {
  await pointeur(
    { type: 'pointerMove', x: de.x, y: de.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: de.x + 10, y: de.y + 10, duration: 100 },
    { type: 'pointerMove', x: vers.x, y: vers.y, duration: 300 },
    { type: 'pointerMove', x: vers.x + 1, y: vers.y + 1, duration: 100 },
    { type: 'pointerUp', button: 0 },
  );
}

/** Puts the caret in a field, at the end of its text. */
const focaliser = (css) =>
  program.driver.execute(
    `const el = document.querySelector(arguments[0]); el.focus();
     const r = document.createRange(); r.selectNodeContents(el); r.collapse(false);
     const s = getSelection(); s.removeAllRanges(); s.addRange(r);`,
    css,
  );
/** Selects a word of a field's text. */
const selectionner = (css, mot) =>
  program.driver.execute(
    `const el = document.querySelector(arguments[0]); el.focus();
     const w = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
     for (let n = w.nextNode(); n; n = w.nextNode()) {
       const i = n.data.lastIndexOf(arguments[1]);
       if (i >= 0) { const r = document.createRange(); r.setStart(n, i); r.setEnd(n, i + arguments[1].length); const s = getSelection(); s.removeAllRanges(); s.addRange(r); return true; }
     }
     return false;`,
    css,
    mot,
  );

async function ouvrir(chemin, attente) {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate(`velunara://app${chemin}`);
  await d.waitFor(attente, { timeout: 20000 });
}

const notesDuDeck = async (deck) =>
  (await lignes(`SELECT fields FROM notes WHERE deck_id = '${deck}' AND deleted_at IS NULL ORDER BY created_at`)).map((l) => JSON.parse(l.fields));

test('card editors: lists, clozes, refusal, pins, occlusion masks and an edit that keeps the tags', async () => {
  const d = program.driver;
  await ouvrir('/', 'return document.querySelectorAll(".appnav .appnav-item").length > 0');
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`);
  await d.navigate('velunara://app/flashcards/studio?deck=d1');
  await d.waitFor('return document.querySelectorAll(".card-editor .rich").length === 2');

  // Cloze number 2, then the double shortcut on a fresh text gives number 3.
  await focaliser('[data-champ="text"] .rich');
  await taper('Le nerf mot');
  await avecControleMaj('b');
  await d.waitFor('return document.querySelector(".editeur-cloze-n")?.textContent === "c2"');
  await selectionner('[data-champ="text"] .rich', 'mot');
  await avecControleMaj('c');
  await d.waitFor(`return document.querySelector('[data-champ="text"] .rich').textContent === "Le nerf {{c2::mot}}"`);
  await avecControle(ENTREE);
  await d.waitFor('return document.querySelector(".editeur-ok")?.textContent === "Carte ajoutée ✓"');
  await focaliser('[data-champ="text"] .rich');
  await taper('Autre mot');
  await avecControleMaj('b');
  await selectionner('[data-champ="text"] .rich', 'mot');
  await avecControleMaj('c', 'c');
  await d.waitFor(`return document.querySelector('[data-champ="text"] .rich').textContent === "Autre {{c3::mot}}"`);
  assert.equal(await d.execute('return document.querySelector(".editeur-cloze-n").textContent'), 'c3');
  await avecControle(ENTREE);
  await d.waitFor(`return document.querySelector('[data-champ="text"] .rich').textContent === ""`);
  await attendreSql(`SELECT count(*) AS n FROM notes WHERE deck_id = 'd1'`, ([l]) => l.n === 2);
  assert.deepEqual((await notesDuDeck('d1')).map((f) => f.text), ['Le nerf {{c2::mot}}', 'Autre {{c3::mot}}']);

  // Basic: an empty front is refused; "1)" and Space start a numbered list; a pinned Extra stays.
  await d.execute(`document.querySelector('.studio-types [data-type="basic"]').click()`);
  await d.waitFor('return !!document.querySelector(\'[data-champ="front"] .rich\')');
  await d.click('.editeur-enregistrer');
  await d.waitFor('return document.querySelector(".editeur-erreur")?.textContent === "Écris le recto avant d\'ajouter la carte."');
  await focaliser('[data-champ="front"] .rich');
  await taper('1)');
  await touches(['keyDown', ESPACE], ['keyUp', ESPACE]);
  await d.waitFor(`return !!document.querySelector('[data-champ="front"] .rich ol li')`);
  await taper('Foie');
  assert.equal(await d.execute(`return document.querySelector('[data-champ="front"] .rich').textContent`), 'Foie');
  await d.click('[data-champ="extra"] .editeur-pin');
  await focaliser('[data-champ="extra"] .rich');
  await taper('Source : cours 3');
  await focaliser('[data-champ="back"] .rich');
  await taper('Organe');
  await avecControle(ENTREE);
  await d.waitFor(`return document.querySelector('[data-champ="front"] .rich').textContent === ""`);
  assert.equal(await d.execute(`return document.querySelector('[data-champ="extra"] .rich').textContent`), 'Source : cours 3');
  assert.equal(await d.execute(`return document.querySelector('[data-champ="back"] .rich').textContent`), '');
  await attendreSql(`SELECT count(*) AS n FROM notes WHERE deck_id = 'd1'`, ([l]) => l.n === 3);
  const basique = (await notesDuDeck('d1'))[2];
  assert.match(basique.front, /<ol[^>]*><li>Foie<\/li><\/ol>/);
  assert.equal(basique.extra, 'Source : cours 3');

  // Occlusion: a pasted picture, two masks drawn, a click that adds none, undo and redo, then save.
  await d.execute(`document.querySelector('.studio-types [data-type="image_occlusion"]').click()`);
  await d.waitFor('return !!document.querySelector(".occ-vide")');
  await d.execute(
    `const octets = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const dt = new DataTransfer();
     dt.items.add(new File([octets], 'photo de vacances.png', { type: 'image/png' }));
     document.body.dispatchEvent(new ClipboardEvent('paste', { clipboardData: dt, bubbles: true, cancelable: true }));`,
    PNG.toString('base64'),
  );
  await d.waitFor('const s = document.querySelector(".occ-surface"); return !!s && s.getBoundingClientRect().width > 50');
  const s = await centre('.occ-surface');
  const a = (fx, fy) => ({ x: Math.round(s.l + s.w * fx), y: Math.round(s.t + s.h * fy) });
  for (const [de, vers] of [[a(0.1, 0.1), a(0.4, 0.3)], [a(0.5, 0.5), a(0.9, 0.8)]]) {
    await pointeur(
      { type: 'pointerMove', ...de, duration: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerMove', ...vers, duration: 150 },
      { type: 'pointerUp', button: 0 },
    );
  }
  await pointeur({ type: 'pointerMove', ...a(0.2, 0.7), duration: 0 }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 });
  await d.waitFor('return document.querySelectorAll(".occ-masque:not(.trace)").length === 2');
  assert.equal(await d.execute('return document.querySelector(".occ-compte").textContent'), '2 masques · 2 cartes');
  await d.execute('document.activeElement?.blur()');
  await avecControle('z');
  await d.waitFor('return document.querySelectorAll(".occ-masque").length === 1');
  await avecControle('y');
  await d.waitFor('return document.querySelectorAll(".occ-masque").length === 2');
  await d.click('.occ-enregistrer');
  await d.waitFor('return document.querySelector(".editeur-ok")?.textContent === "2 cartes ajoutées ✓"');
  await attendreSql(`SELECT count(*) AS n FROM notes WHERE deck_id = 'd1'`, ([l]) => l.n === 4);
  const occ = (await notesDuDeck('d1'))[3];
  assert.equal(occ.occlusions.length, 2);
  assert.match(occ.imageKey, /^img:[0-9a-f-]{36}\.png$/);
  const fichiers = await program.invoke('vault_list', { rel: '_Images' });
  assert.deepEqual(fichiers.ok.map((f) => f.name), [occ.imageKey.slice(4)]);
  const cartes = await lignes(`SELECT count(*) AS n FROM cards c JOIN notes n ON n.id = c.note_id WHERE n.deck_id = 'd1'`);
  assert.equal(cartes[0].n, 1 + 1 + 1 + 2);

  // Editing an occlusion note keeps its tags.
  const champs = JSON.stringify({ ...occ, tags: ['cardio'] }).replaceAll("'", "''");
  await sql(`INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ('occ', 'd1', 'image_occlusion', '${champs}', 0, ${T}, ${T})`);
  await d.navigate('velunara://app/flashcards/studio?edit=occ');
  await d.waitFor('return document.querySelectorAll(".occ-masque").length === 2');
  await d.click('.occ-masque');
  await d.waitFor('return !!document.querySelector(".occ-reponse")');
  await d.type('.occ-reponse', 'Foie');
  await d.click('.occ-enregistrer');
  await d.waitFor('return location.pathname === "/flashcards"');
  const [edite] = await attendreSql(`SELECT fields FROM notes WHERE id = 'occ'`, ([l]) => JSON.parse(l.fields).occlusions[0].answer === 'Foie');
  const f = JSON.parse(edite.fields);
  assert.deepEqual(f.tags, ['cardio']);
  assert.equal(f.occlusions[0].answer, 'Foie');
});

test('deck list: create, rename, move to another subject, reorder, delete, and a leech set aside', async () => {
  const d = program.driver;
  await ouvrir('/', 'return document.querySelectorAll(".appnav .appnav-item").length > 0');
  await sql(
    'DELETE FROM notes',
    'DELETE FROM cards',
    'DELETE FROM decks',
    `INSERT INTO academic_years (id, label, position, created_at, updated_at) VALUES ('y', '2025', 0, ${T}, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('A', 's', 'Anatomie', 0, ${T}), ('B', 's', 'Biologie', 1, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, created_at, updated_at) VALUES ('cA', 'A', 'Foie', 0, ${T}, ${T})`,
    `INSERT INTO decks (id, name, subject_id, chapter_id, position, created_at, updated_at) VALUES
       ('a1', 'Foie', NULL, 'cA', 0, ${T}, ${T}), ('b1', 'Cellule', 'B', NULL, 1, ${T}, ${T}), ('a2', 'Rein', 'A', NULL, 2, ${T}, ${T})`,
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES
       ('n1', 'a2', 'basic', '{"front":"Néphron","back":"Unité"}', 0, ${T}, ${T}), ('n2', 'a2', 'basic', '{"front":"Anse","back":"Henle"}', 0, ${T}, ${T})`,
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at) VALUES
       ('c1', 'n1', 0, 'review', '2030-01-01T00:00:00.000Z', 0, 10, 12, 9, 1, 0, ${T}, ${T}),
       ('c2', 'n2', 0, 'new', ${T}, 0, 0, 0, 0, 0, 0, ${T}, ${T})`,
    `INSERT INTO review_logs (id, card_id, rating, state_before, stability, difficulty, elapsed_days, scheduled_days, duration_ms, reviewed_at, updated_at) VALUES
       ('l1', 'c1', 1, 'review', 1, 5, 0, 1, 1000, '2025-01-02T10:00:00.000Z', ${T}),
       ('l2', 'c1', 3, 'review', 1, 5, 0, 1, 1000, '2025-01-05T10:00:00.000Z', ${T})`,
  );
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return document.querySelectorAll(".deck-carte").length === 3', { timeout: 20000 });
  const sectionDe = (id) => d.execute(`return document.querySelector('[data-deck="${id}"]')?.closest('[data-section]')?.dataset.section ?? null`);
  assert.equal(await sectionDe('a1'), 'A', 'le deck suit la matière de son chapitre');

  // Create.
  await d.click('.decks-actions .mvi-bouton');
  await d.click('.decks-actions .mvi-item');
  await d.waitFor('return document.activeElement?.classList.contains("decks-nouveau-champ")');
  await taper('Pharmaco');
  await touches(['keyDown', ENTREE], ['keyUp', ENTREE]);
  await d.waitFor('return [...document.querySelectorAll(".deck-nom")].some((e) => e.textContent === "Pharmaco")');
  const [nouveau] = await lignes(`SELECT id FROM decks WHERE name = 'Pharmaco'`);

  // Rename: Escape restores, Enter saves.
  const renommer = async (id) => {
    await d.click(`[data-deck="${id}"] .mvi-bouton`);
    await d.click(`[data-deck="${id}"] .mvi-item`);
    await d.waitFor('return document.activeElement?.classList.contains("deck-nom-champ")');
  };
  await renommer(nouveau.id);
  await taper('Oups');
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor(`return document.querySelector('[data-deck="${nouveau.id}"] .deck-nom')?.textContent === "Pharmaco"`);
  await renommer(nouveau.id);
  await touches(['keyDown', CONTROL], ['keyDown', 'a'], ['keyUp', 'a'], ['keyUp', CONTROL]);
  await taper('Pharmacologie');
  await touches(['keyDown', ENTREE], ['keyUp', ENTREE]);
  await d.waitFor(`return document.querySelector('[data-deck="${nouveau.id}"] .deck-nom')?.textContent === "Pharmacologie"`);
  await attendreSql(`SELECT name FROM decks WHERE id = '${nouveau.id}'`, ([l]) => l.name === 'Pharmacologie');

  // Drop the chapter's deck on Biologie's section: it survives a reload, without its chapter.
  await glisser(await centre('[data-deck="a1"] .deck-poignee'), await centre('[data-section="B"] .rng-section'));
  await d.waitFor(`return document.querySelector('[data-deck="a1"]')?.closest('[data-section]')?.dataset.section === "B"`);
  await attendreSql(`SELECT subject_id, chapter_id FROM decks WHERE id = 'a1'`, ([l]) => l.subject_id === 'B' && l.chapter_id === null);
  await d.refresh();
  await d.waitFor('return document.querySelectorAll(".deck-carte").length === 4', { timeout: 20000 });
  assert.equal(await sectionDe('a1'), 'B');

  // Reorder inside Biologie: b1 dropped on a1 takes its place; in the whole list the
  // two swap the slots they hold and the other decks stay where they were.
  const parPosition = `SELECT id FROM decks WHERE deleted_at IS NULL ORDER BY position, rowid`;
  const avant = (await lignes(parPosition)).map((l) => l.id);
  assert.deepEqual(await d.execute(`return [...document.querySelectorAll('[data-section="B"] .deck-carte')].map((e) => e.dataset.deck)`), ['a1', 'b1']);
  await glisser(await centre('[data-deck="b1"] .deck-poignee'), await centre('[data-deck="a1"] .deck-nom'));
  await d.waitFor(`return document.querySelector('[data-section="B"] .deck-carte')?.dataset.deck === "b1"`);
  const attendu = avant.map((id) => (id === 'a1' ? 'b1' : id === 'b1' ? 'a1' : id));
  await attendreSql(parPosition, (l) => l.map((x) => x.id).join(' ') === attendu.join(' '));

  // Leech dialog: "De côté" sets the card aside.
  // Right after the reorder the list may still be drawn again, and a click
  // then can open nothing: clicked again until the dialog is there.
  for (let essai = 0; ; essai += 1) {
    await d.click('.decks-compteur[title="Voir et traiter les cartes difficiles"]');
    try {
      await d.waitFor('return document.querySelectorAll(".sangsue").length === 1', { timeout: 4000 });
      break;
    } catch (e) {
      if (essai === 2) throw e;
    }
  }
  assert.equal(await d.execute('return document.querySelectorAll(".sangsue .chn-perle").length'), 3);
  await d.click('.sangsue-actions button[title="Mettre de côté"]');
  await d.waitFor('return !!document.querySelector(".sangsue-pause")');
  await attendreSql(`SELECT suspended FROM cards WHERE id = 'c1'`, ([l]) => l.suspended === 1);
  await d.click('.sangsues-pied .btn');
  await d.waitFor('return !document.querySelector(".sangsues")');

  // Delete, the confirmation naming the card count.
  await d.click('[data-deck="a2"] .mvi-bouton');
  await d.execute(`[...document.querySelectorAll('[data-deck="a2"] .mvi-item')].find((e) => e.textContent.includes("Supprimer le deck")).click()`);
  await d.waitFor('return [...document.querySelectorAll("[role=dialog], .modal-back, .prompt-overlay")].some((e) => e.textContent.includes("Ce deck et ses 2 cartes seront supprimés définitivement."))');
  await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Supprimer définitivement').click()`);
  await d.waitFor('return !document.querySelector(\'[data-deck="a2"]\')');
  await attendreSql(`SELECT count(*) AS n FROM decks WHERE id = 'a2' AND deleted_at IS NULL`, ([l]) => l.n === 0);
});
