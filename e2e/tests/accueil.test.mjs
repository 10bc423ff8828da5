// The home page in the real window, on small vaults written by the test: the
// review panel's texts and deck list, the stock bar, the gauge of a chapter's
// multiple-choice answers, the effort chart read with the arrow keys, and the
// mistakes to redo beside the review panel.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const TOUS = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const T = "'2025-01-01T00:00:00.000Z'";
const FUTUR = "'2099-01-01T00:00:00.000Z'";
const PASSE = "'2020-01-01T00:00:00.000Z'";

let program;
const { sql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await ouvrir(); // opens the vault, which the test then writes into
});
after(async () => {
  await program?.stop();
});

/** Empties the tables the home page reads, then writes `instructions`. */
async function coffre(...instructions) {
  await sql(
    ...['mistakes', 'review_logs', 'cards', 'notes', 'decks', 'qcm_attempts', 'chapters', 'subjects', 'semesters', 'academic_years'].map((t) => `DELETE FROM ${t}`),
    ...instructions,
  );
}

/** n notes of deck `deck`, one card each in `state`, due at `due`, with `jours` days of interval. */
function cartes(deck, n, state, due, jours = 0, prefixe = deck + state) {
  const notes = [];
  const lignes = [];
  for (let i = 0; i < n; i++) {
    notes.push(`('${prefixe}n${i}', '${deck}', 'basic', '{"front":"q","back":"r"}', 0, ${T}, ${T})`);
    lignes.push(`('${prefixe}c${i}', '${prefixe}n${i}', 0, '${state}', ${due}, 0, ${jours}, 0, 0, 0, 0, ${T}, ${T})`);
  }
  return [
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ${notes.join(', ')}`,
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at) VALUES ${lignes.join(', ')}`,
  ];
}

async function ouvrir(modules = TOUS) {
  const d = program.driver;
  await d.execute(
    `const [racine, modules] = arguments;
     localStorage.setItem('corvith.vaultRoot', racine);
     localStorage.setItem('velunara.usage', JSON.stringify(modules));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    modules,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return !!document.querySelector(".dash-revision")', { timeout: 20000 });
}

const texte = (css) => program.driver.execute('return document.querySelector(arguments[0])?.textContent ?? null', css);

test('no card due and 12 new: nothing to review, 12 new, and "Commencer"; the stock in three parts', async () => {
  await coffre(
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`,
    ...cartes('d1', 12, 'new', FUTUR),
    ...cartes('d1', 5, 'review', FUTUR, 5, 'jeune'),
    ...cartes('d1', 1, 'review', FUTUR, 30, 'mure'),
  );
  await ouvrir();
  const d = program.driver;
  await d.waitFor('return document.querySelector(".dash-revision h2")?.textContent === "Rien à réviser"');
  assert.equal(await texte('.dash-estimation'), '12 nouvelles');
  assert.equal(await texte('.dash-pied .btn-primaire'), 'Commencer');
  // 12 new (10 is the stock of the example, with 2 more here), 0 learning, 5 young, 1 mature: 1 of 18 is 6 %.
  await d.waitFor('return document.querySelectorAll(".ana-barre-part").length === 3');
  assert.match(await texte('.ana-stock .ana-tete'), /6\s%\s*mûres/);
  // The title is today's date, in the title bar.
  const titre = await texte('.titlebar-page .dash-titre');
  assert.equal(titre, await d.execute(`const t = new Intl.DateTimeFormat('fr-FR', { weekday: 'long', day: 'numeric', month: 'long', year: 'numeric' }).format(new Date()); return t[0].toUpperCase() + t.slice(1);`));
});

test('five decks to review: three listed and "Et 2 autres paquets" to the deck list', async () => {
  const decks = [1, 2, 3, 4, 5].map((i) => `('k${i}', 'Paquet ${i}', ${i}, ${T}, ${T})`).join(', ');
  await coffre(
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ${decks}`,
    ...[1, 2, 3, 4, 5].flatMap((i) => cartes(`k${i}`, i, 'review', PASSE, 3)),
  );
  await ouvrir();
  const d = program.driver;
  await d.waitFor('return document.querySelectorAll(".dash-deck").length === 3');
  assert.deepEqual(
    await d.execute('return [...document.querySelectorAll(".dash-deck-nom")].map((e) => e.textContent)'),
    ['Paquet 5', 'Paquet 4', 'Paquet 3'],
  );
  assert.equal(await texte('.dash-revision h2'), 'À réviser : 15 cartes');
  assert.equal(await texte('.dash-pied .btn-primaire'), 'Réviser les 15');
  assert.equal(await texte('.dash-autres'), 'Et 2 autres paquets');
  assert.equal(await d.execute('return document.querySelector(".dash-autres").getAttribute("href")'), '/flashcards');
  await d.execute('document.querySelector(".dash-autres").click()');
  await d.waitFor('return location.pathname === "/flashcards"');
});

test('a chapter at 3 right answers of 5 shows a 60 % gauge; the effort chart is read with the arrow keys', async () => {
  const maintenant = Date.now();
  const logs = [0, 1, 2].map((i) => `('l${i}', 'c', 3, 'review', 4000, '${new Date(maintenant - i * 60000).toISOString()}', ${T})`);
  logs.push(`('l9', 'c', 1, 'review', 4000, '${new Date(maintenant - 3 * 86400000).toISOString()}', ${T})`);
  await coffre(
    `INSERT INTO academic_years (id, label, position, created_at, updated_at) VALUES ('y', '2025', 0, ${T}, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m', 's', 'Cardiologie', 0, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, created_at, updated_at) VALUES ('ch', 'm', 'Souffles', 0, ${T}, ${T})`,
    `INSERT INTO qcm_attempts (id, subject_id, chapter_id, mode, title, started_at, question_count, correct_count, created_at, updated_at)
       VALUES ('t1', 'm', 'ch', 'serie', 'Souffles', ${T}, 5, 3, ${T}, ${T})`,
    `INSERT INTO review_logs (id, card_id, rating, state_before, duration_ms, reviewed_at, updated_at) VALUES ${logs.join(', ')}`,
  );
  await ouvrir();
  const d = program.driver;
  await d.waitFor('return !!document.querySelector(".ana-chutes .ana-jauge-plein")');
  assert.equal(await texte('.ana-chute-nom'), 'Souffles');
  assert.equal(await d.execute('return document.querySelector(".ana-jauge-plein").style.width'), '60%');
  assert.equal(await d.execute('return document.querySelector(".ana-jauge-plein").classList.contains("ton-moyen")'), true);
  assert.equal(await texte('.ana-chute-pct'), '60 %');

  // Without an active day the legend sums the window; Left makes the last day (today) active.
  await d.waitFor('return /4 cartes/.test(document.querySelector(".ana-effort .ana-legende").textContent)');
  // Each chart and its date axis stay inside their own card.
  const debords = await d.execute(`return [...document.querySelectorAll('.ana-graphe')].flatMap((g) => {
    const carte = g.closest('.ana-panneau').getBoundingClientRect();
    return [...g.querySelectorAll('.ana-svg, .ana-jours')].map((e) => e.getBoundingClientRect())
      .filter((r) => r.bottom > carte.bottom + 0.5 || r.height > g.getBoundingClientRect().height)
      .map((r) => Math.round(r.height));
  });`);
  assert.deepEqual(debords, []);
  await d.execute('document.querySelector(".ana-effort .ana-zone").focus()');
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'k', actions: [{ type: 'keyDown', value: '\uE012' }, { type: 'keyUp', value: '\uE012' }] }] });
  await d.cmd('DELETE', '/actions');
  await d.waitFor('return /3 cartes/.test(document.querySelector(".ana-effort .ana-legende").textContent)');
  assert.match(await texte('.ana-effort .ana-legende'), /100 % retrouvées/);
  assert.equal(await d.execute('return !!document.querySelector(".ana-effort .ana-curseur")'), true);
  // Three days back: one card, nothing recalled.
  for (let i = 0; i < 3; i++) {
    await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'k', actions: [{ type: 'keyDown', value: '\uE012' }, { type: 'keyUp', value: '\uE012' }] }] });
    await d.cmd('DELETE', '/actions');
  }
  await d.waitFor('return [...document.querySelectorAll(".ana-effort .ana-legende > span")].some((s) => s.textContent === "1 carte")');
  assert.match(await texte('.ana-effort .ana-legende'), /0 % retrouvées/);
  // The streak counts today only (yesterday has nothing).
  assert.match(await texte('.ana-serie'), /1 j d'affilée/);
});

test('an open mistake shows in "Erreurs à reprendre" beside the review panel', async () => {
  await coffre(`INSERT INTO mistakes (id, title, status, has_image, created_at, updated_at) VALUES ('e1', 'Erreur de signe', 'a_voir', 0, ${T}, ${T})`);
  await ouvrir();
  const d = program.driver;
  await d.waitFor('return document.querySelector(".dash-haut .carnet-a-reprendre h3")?.textContent === "Erreurs à reprendre 1"');
  assert.equal(await texte('.dash-haut .carnet-a-reprendre .titre'), 'Erreur de signe');
});
