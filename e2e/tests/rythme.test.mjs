// The re-reading rhythm in the real window: EDN items searched and followed
// from the "Mes J" page, the bubble of a course (a feeling moves the next
// step, it stays inside the window, a custom sequence is applied), a J card
// dragged to another day, two documents already read followed from their
// first reading pass, and the exam deadline the event editor sets and removes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

const deux = (n) => String(n).padStart(2, '0');
const jourDe = (d) => `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
const plus = (n) => {
  const d = new Date();
  d.setHours(12, 0, 0, 0);
  d.setDate(d.getDate() + n);
  return jourDe(d);
};
const AUJOURDHUI = plus(0);

async function ouvrir({ modules, parcours, page = 'j' }) {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.planning.page', arguments[3]);
     if (arguments[2]) localStorage.setItem('velunara.parcours', JSON.stringify(arguments[2]));
     else localStorage.removeItem('velunara.parcours');`,
    program.vault,
    modules,
    parcours,
    page,
  );
  await d.navigate('velunara://app/planning');
  await d.waitFor(`return document.querySelector(".pl-page")?.dataset.page === ${JSON.stringify(page)}`, { timeout: 20000 });
}

/** Sets a field or a select as a user would, through the value React listens to. */
const remplir = (css, valeur) =>
  program.driver.execute(
    `const e = document.querySelector(arguments[0]);
     Object.getOwnPropertyDescriptor(Object.getPrototypeOf(e), 'value').set.call(e, arguments[1]);
     e.dispatchEvent(new Event(e.tagName === 'SELECT' ? 'change' : 'input', { bubbles: true }));`,
    css,
    valeur,
  );
const cliquerTexte = (css, texte) =>
  program.driver.execute(
    `const b = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1]);
     if (!b) throw new Error('introuvable : ' + arguments[1]);
     b.click();`,
    css,
    texte,
  );
/** A pointer gesture as a mouse makes it: press on an element, move, release at a point. */
const glisser = (cssSource, x, y) =>
  program.driver.execute(
    `const src = document.querySelector(arguments[0]);
     const r = src.getBoundingClientRect();
     const x0 = r.left + r.width / 2, y0 = r.top + r.height / 2;
     const ev = (type, cx, cy, cible) => cible.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerType: 'mouse', button: 0, clientX: cx, clientY: cy }));
     ev('pointerdown', x0, y0, src);
     if (arguments[1] !== null) {
       ev('pointermove', x0 + 10, y0, window);
       ev('pointermove', arguments[1], arguments[2], window);
       ev('pointerup', arguments[1], arguments[2], window);
     } else ev('pointerup', x0, y0, window);`,
    cssSource,
    x,
    y,
  );
async function lignes(sql, attendre = (l) => l.length > 0) {
  const fin = Date.now() + 10000;
  for (;;) {
    const r = await program.invoke('db_query', { sql, params: [] });
    if (r.err) throw new Error(r.err);
    if (attendre(r.ok) || Date.now() > fin) return r.ok;
    await new Promise((ok) => setTimeout(ok, 100));
  }
}
const itemsEdn = () => program.driver.execute('return [...document.querySelectorAll("[data-liste=edn] [data-item]")].map((e) => Number(e.dataset.item))');

test('EDN items followed, a step recorded with a feeling, the bubble, a custom sequence and a moved card', async () => {
  const d = program.driver;
  await ouvrir({ modules: ['cours', 'flashcards', 'planning', 'j'], parcours: { filiere: 'medecine', etape: 'externat' } });
  await d.waitFor('return document.querySelector(".mj-tableau-vide")?.textContent.includes("Aucun cours suivi en méthode des J pour l\'instant.")');

  await d.click('.pl-plus');
  await d.waitFor('return document.querySelector(".mj-panneau .pl-panneau-titre")?.textContent === "Ajouter des items"');
  await remplir('.mj-recherche-champ', '22');
  await d.waitFor('return document.querySelectorAll("[data-liste=edn] [data-item]").length === 11');
  assert.deepEqual(await itemsEdn(), [22, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229]);
  await remplir('.mj-recherche-champ', 'HYPERTENSION');
  await d.waitFor('return !!document.querySelector("[data-item=\\"224\\"]")');
  assert.ok((await itemsEdn()).length < 367);
  await d.click('[data-item="224"] input');
  await d.waitFor('return document.querySelector(".mj-suivre")?.textContent === "Suivre 1 item"');
  await cliquerTexte('.mj-appris button', 'Hier');
  await d.click('.mj-suivre');
  await d.waitFor('return !document.querySelector(".mj-panneau")');

  const [suivi] = await lignes('SELECT id, label FROM j_suivis');
  assert.equal(suivi.label, "Item 224 · Hypertension artérielle de l'adulte et de l'enfant");
  await d.click('.pl-plus');
  await remplir('.mj-recherche-champ', '224');
  await d.waitFor('return document.querySelector("[data-item=\\"224\\"]")?.textContent.endsWith(" · déjà suivi")');
  assert.equal(await d.execute('return document.querySelector("[data-item=\\"224\\"] input").disabled'), true);
  await d.click('.mj-panneau .pl-panneau-tete button');
  await d.waitFor('return !document.querySelector(".mj-panneau")');

  // J0 yesterday: J1 is due today, on today's column of the board.
  const j1 = `[data-seance="j:${suivi.id}:2"]`;
  await d.waitFor(`return document.querySelector('[data-colonne="${AUJOURDHUI}"] ${j1}')?.textContent.startsWith("J1")`);
  await glisser(j1, null, null);
  await d.waitFor('return !!document.querySelector(".mj-bulle .mj-ressentis")');
  await d.click('.mj-bulle [data-ressenti="facile"]');
  await d.waitFor('return !document.querySelector(".mj-bulle")');
  // "Facile" after J1: J3 comes (3 − 1) × 1.5 = 3 days later instead of 2. In the day view of that day:
  await d.keys('j');
  for (let i = 0; i < 3; i++) await d.click('button[aria-label="Suivant"]');
  await d.waitFor(`return !!document.querySelector('[data-colonne="${plus(3)}"] [data-seance="j:${suivi.id}:3"]')`);

  // Back to the week of that day: the J3 card dragged to another day stays there, pinned.
  await d.keys('s');
  await d.waitFor('return document.querySelectorAll(".mj-colonne").length === 7');
  const colonnes = await d.execute('return [...document.querySelectorAll(".mj-colonne")].map((c) => c.dataset.colonne)');
  const cible = colonnes.find((j) => j >= AUJOURDHUI && j !== plus(3));
  const rect = await d.execute(`const r = document.querySelector('[data-colonne="${cible}"]').getBoundingClientRect(); return [r.left + r.width / 2, r.top + 60];`);
  await glisser(`[data-seance="j:${suivi.id}:3"]`, rect[0], rect[1]);
  await d.waitFor(`return !!document.querySelector('[data-colonne="${cible}"] [data-seance="j:${suivi.id}:3"]')`);
  const [deplace] = await lignes(`SELECT day, pinned FROM study_plan_items WHERE id = 'j:${suivi.id}:3'`, (l) => l[0]?.pinned === 1);
  assert.deepEqual(deplace, { day: cible, pinned: 1 });
  // The projection that follows keeps it there.
  await d.keys('t');
  await d.execute('window.dispatchEvent(new Event("velunara:change"))');
  await new Promise((ok) => setTimeout(ok, 300));
  assert.deepEqual((await lignes(`SELECT day, pinned FROM study_plan_items WHERE id = 'j:${suivi.id}:3'`))[0], { day: cible, pinned: 1 });

  // A bubble opened at the right edge stays 8 px inside the window.
  await d.waitFor(`return !!document.querySelector('.mj-rail-cours[data-suivi="${suivi.id}"]')`);
  await d.execute(`document.querySelector('.mj-rail-cours[data-suivi="${suivi.id}"]').dispatchEvent(new MouseEvent('click', { bubbles: true, clientX: window.innerWidth - 2, clientY: 120 }))`);
  await d.waitFor('return !!document.querySelector(".mj-bulle")');
  assert.equal(await d.execute('return window.innerWidth - document.querySelector(".mj-bulle").getBoundingClientRect().right'), 8);

  // "Personnalisée…" changes nothing until "Appliquer".
  await cliquerTexte('.mj-bulle button', 'Réglages');
  await d.waitFor('return !!document.querySelector(".mj-bulle .mj-seq-select")');
  await remplir('.mj-bulle .mj-seq-select', '__perso');
  await d.waitFor('return !!document.querySelector(".mj-bulle .mj-seq-texte")');
  await remplir('.mj-bulle .mj-seq-texte', 'J2 J5 J5 J400');
  assert.equal((await lignes(`SELECT sequence FROM j_suivis`))[0].sequence, null);
  await cliquerTexte('.mj-bulle button', 'Appliquer');
  const [seq] = await lignes('SELECT sequence FROM j_suivis', (l) => l[0]?.sequence !== null);
  assert.deepEqual(JSON.parse(seq.sequence), [0, 2, 5]);
});

test('two documents already read: no learning day, and their first pass is their J0', async () => {
  const d = program.driver;
  const instant = new Date(Date.now() - 3 * 86_400_000).toISOString();
  const maintenant = new Date().toISOString();
  for (const sql of [
    `INSERT INTO documents (id, title, updated_at) VALUES ('doc-a', 'Poly A', '${maintenant}'), ('doc-b', 'Poly B', '${maintenant}')`,
    `INSERT INTO doc_passes (id, document_id, rank, done_at, updated_at) VALUES ('pa', 'doc-a', 1, '${instant}', '${maintenant}'), ('pb', 'doc-b', 1, '${instant}', '${maintenant}')`,
  ]) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.equal(r.err, undefined, r.err);
  }
  await ouvrir({ modules: ['cours', 'flashcards', 'planning', 'j'], parcours: null });
  await d.click('.pl-plus');
  await d.waitFor('return document.querySelector(".mj-panneau .pl-panneau-titre")?.textContent === "Suivre un cours"');
  await d.waitFor('return !!document.querySelector("[data-cible=doc-b] input")');
  await d.click('[data-cible="doc-a"] input');
  await d.click('[data-cible="doc-b"] input');
  await d.waitFor('return document.querySelector(".mj-formulaire .mj-apercu")?.textContent === "Déjà lus : leur J0 est leur premier rond."');
  assert.equal(await d.execute('return document.querySelector(".mj-appris")'), null);
  await d.click('.mj-suivre');
  await d.waitFor('return !document.querySelector(".mj-panneau")');
  const suivis = await lignes("SELECT cible_id FROM j_suivis WHERE cible_kind = 'poly' ORDER BY cible_id", (l) => l.length === 2);
  assert.deepEqual(suivis.map((s) => s.cible_id), ['doc-a', 'doc-b']);
  // Nothing was added to their passes: their J0 is the pass of three days ago.
  assert.equal((await lignes('SELECT COUNT(*) AS n FROM doc_passes'))[0].n, 2);
});

test('in the event editor, the exam box creates the exam deadline and unticking it removes it', async () => {
  const d = program.driver;
  const T = "'2025-01-01T00:00:00.000Z'";
  for (const sql of [
    `INSERT INTO academic_years (id, label, updated_at) VALUES ('an', '2026', ${T})`,
    `INSERT INTO semesters (id, year_id, label, updated_at) VALUES ('se', 'an', 'S1', ${T})`,
    `INSERT INTO subjects (id, semester_id, name, updated_at) VALUES ('cardio', 'se', 'Cardiologie', ${T})`,
  ]) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.equal(r.err, undefined, r.err);
  }
  await ouvrir({ modules: ['cours', 'flashcards', 'planning', 'j'], parcours: null, page: 'planning' });
  await d.click('.pl-plus');
  await d.waitFor('return !!document.querySelector(".pl-editeur")');
  await d.type('.pl-editeur-titre', 'Partiel de cardiologie');
  await d.waitFor('return document.querySelector(".pl-choix-nom")?.textContent === "Examen"');
  await remplir('.pl-editeur select.pl-champ', 'cardio');
  await d.waitFor('return document.querySelector(".pl-editeur-revisions input")?.checked === true');
  await cliquerTexte('.pl-editeur button', 'Enregistrer');
  await d.waitFor('return !document.querySelector(".pl-editeur")');
  const [ev] = await lignes("SELECT id, starts_at FROM calendar_events WHERE title = 'Partiel de cardiologie'");
  const [echeance] = await lignes(`SELECT cible_kind, cible_id, due_on FROM deck_deadlines`);
  assert.deepEqual(echeance, { cible_kind: 'examen', cible_id: ev.id, due_on: jourDe(new Date(ev.starts_at)) });

  // Opened again, the box is ticked; unticked and saved, the deadline goes.
  await d.waitFor(`return !!document.querySelector('.pl-evt[data-evenement="${ev.id}"]')`);
  const [x, y] = await d.execute(`const r = document.querySelector('.pl-evt[data-evenement="${ev.id}"]').getBoundingClientRect(); return [Math.round(r.left + r.width / 2), Math.round(r.top + Math.min(10, r.height / 2))];`);
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, x, y, origin: 'viewport' }, { type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }] }],
  });
  await d.cmd('DELETE', '/actions');
  await d.waitFor('return document.querySelector(".pl-editeur-revisions input")?.checked === true');
  await d.click('.pl-editeur-revisions input');
  await cliquerTexte('.pl-editeur button', 'Enregistrer');
  await d.waitFor('return !document.querySelector(".pl-editeur")');
  assert.deepEqual(await lignes('SELECT id FROM deck_deadlines', (l) => l.length === 0), []);
});
