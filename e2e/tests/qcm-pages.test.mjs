// The exam page's drag and drop and the self-test in the real window: an
// exam dragged onto another subject's chapter takes both; a self-test
// answered with Space, V and F gives its mark, lands in the history and is
// forgotten; mid-term revision opens the mixed review with its decks and size.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
let program;
const { sql, lignes, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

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
async function pointeur(...etapes) {
  await program.driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }],
  });
  await program.driver.cmd('DELETE', '/actions');
}
const centre = (css) =>
  program.driver.execute(
    `const r = document.querySelector(arguments[0]).getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    css,
  );
async function touche(valeur) {
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: valeur }, { type: 'keyUp', value: valeur }] }] });
  await program.driver.cmd('DELETE', '/actions');
}
const cliquerTexte = async (texte) => {
  const d = program.driver;
  const xpath = `//button[normalize-space(.)=${JSON.stringify(texte)}]`;
  await d.waitFor('return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue', {}, xpath);
  await d.execute('document.evaluate(arguments[0], document, null, 9, null).singleNodeValue.click()', xpath);
};

test('an exam dropped on another subject\'s chapter takes that subject and chapter', async () => {
  // The vault is open once the page is.
  await ouvrir('/qcm', 'return !!document.querySelector(".qcm-epreuves")');
  await sql(
    `INSERT INTO academic_years (id, label, position, created_at, updated_at) VALUES ('y', '2025', 0, ${T}, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('A', 's', 'Anatomie', 0, ${T}), ('B', 's', 'Biologie', 1, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, created_at, updated_at) VALUES ('ca', 'A', 'Os', 0, ${T}, ${T}), ('cb', 'B', 'Cellule', 0, ${T}, ${T})`,
    `INSERT INTO qcm_series (id, subject_id, chapter_id, title, position, created_at, updated_at) VALUES ('s1', 'A', 'ca', 'Colle os', 0, ${T}, ${T}), ('s2', 'B', 'cb', 'Colle cellule', 1, ${T}, ${T})`,
    `INSERT INTO qcm_questions (id, series_id, prompt, options, position, created_at, updated_at) VALUES
      ('q1', 's1', 'Q', '[{"text":"a","correct":true},{"text":"b","correct":false}]', 0, ${T}, ${T}),
      ('q2', 's2', 'Q', '[{"text":"a","correct":true},{"text":"b","correct":false}]', 0, ${T}, ${T})`,
  );
  await program.driver.refresh();
  await program.driver.waitFor('return document.querySelectorAll(".qcm-vignette").length === 2', { timeout: 20000 });
  const de = await centre('.qcm-vignette[data-serie="s1"] .qcm-poignee');
  const vers = await centre('[data-zone="zone:B|cb"] .qcm-sous-titre');
  await pointeur(
    { type: 'pointerMove', x: de.x, y: de.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: de.x + 10, y: de.y + 10, duration: 100 },
    { type: 'pointerMove', x: vers.x, y: vers.y, duration: 300 },
    { type: 'pointerMove', x: vers.x + 1, y: vers.y + 1, duration: 100 },
    { type: 'pointerUp', button: 0 },
  );
  await attendreSql("SELECT subject_id, chapter_id FROM qcm_series WHERE id = 's1'", (r) => r[0]?.subject_id === 'B' && r[0]?.chapter_id === 'cb');
  await program.driver.waitFor('return !!document.querySelector(\'[data-zone="zone:B|cb"] .qcm-vignette[data-serie="s1"]\')');
});

test('a self-test answered with Space, V and F gives its mark, reaches the history and is forgotten; revision mixes the chosen decks', async () => {
  const d = program.driver;
  await sql(
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`,
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES
      ('n1', 'd1', 'basic', '{"front":"Fémur","back":"Os"}', 0, ${T}, ${T}),
      ('n2', 'd1', 'basic', '{"front":"Tibia","back":"Os"}', 0, ${T}, ${T})`,
    `INSERT INTO cards (id, note_id, template_index, state, due, reps, lapses, suspended, is_leech, created_at, updated_at) VALUES
      ('c1', 'n1', 0, 'new', ${T}, 0, 0, 0, 0, ${T}, ${T}),
      ('c2', 'n2', 0, 'new', ${T}, 0, 0, 0, 0, ${T}, ${T})`,
  );
  const avant = await lignes('SELECT id, due, reps, state FROM cards ORDER BY id');
  await ouvrir('/flashcards/autotest', 'return !!document.querySelector(".lot-paquet input")');
  await cliquerTexte('Tout sélectionner');
  await cliquerTexte('Se tester sur 2 cartes');
  await d.waitFor('return !!document.querySelector(".autotest-carte .autotest-recto")', { timeout: 20000 });
  await touche(' ');
  await d.waitFor('return !!document.querySelector(".autotest-verso")');
  await touche('v');
  await d.waitFor('return document.body.innerText.includes("2 / 2")');
  await touche(' ');
  await d.waitFor('return !!document.querySelector(".autotest-verso")');
  await touche('f');
  await d.waitFor('return !!document.querySelector("[data-testid=autotest-note]")');
  assert.equal(await d.execute('return document.querySelector("[data-testid=autotest-note]").textContent'), '10');
  await d.waitFor('return document.body.innerText.includes("juste la moyenne")');
  await attendreSql('SELECT total, justes FROM autotests', (r) => r.length === 1 && r[0].total === 2 && r[0].justes === 1);
  assert.deepEqual(await lignes('SELECT id, due, reps, state FROM cards ORDER BY id'), avant);
  assert.equal((await lignes('SELECT id FROM review_logs')).length, 0);

  await cliquerTexte("Voir l'historique");
  await d.waitFor('return location.search === "?onglet=historique" && !!document.querySelector(".autotest-ligne")');
  await d.execute('document.querySelector(".autotest-ligne button[title=\'Oublier cette séance\']").click()');
  await attendreSql('SELECT id FROM autotests WHERE deleted_at IS NULL', (r) => r.length === 0);

  await ouvrir('/flashcards/partiels', 'return !!document.querySelector(".lot-paquet input")');
  await cliquerTexte('Tout sélectionner');
  await cliquerTexte('Mélanger 2 cartes');
  await d.waitFor('return location.pathname === "/flashcards/mix"');
  assert.equal(await d.execute('return location.search'), '?decks=d1&size=300');
});
