// The first screen of a vault with many review logs, in the real window: the
// home page is drawn from the other tables before the review logs are in
// memory, with its real figures; a review started from it writes its log
// once, beside the logs that were loaded after the home page.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const PASSE = "'2020-01-01T00:00:00.000Z'";
// Several parts of the review logs' read (50,000 rows each).
const LOGS = 120_000;

let program;
const { sql, lignes, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function ouvrir() {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
}

test('the home page comes before the review logs, with its figures, and a review from it writes its log once', async () => {
  const d = program.driver;
  await ouvrir();
  await d.waitFor('return !!document.querySelector(".dash-revision")', { timeout: 20000 });
  const cartes = [0, 1, 2].map(
    (i) =>
      `('c${i}', 'n${i}', 0, 'review', ${PASSE}, 0, 3, 1, 0, 0, 0, ${T}, ${T})`,
  );
  await sql(
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`,
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ${[0, 1, 2]
      .map((i) => `('n${i}', 'd1', 'basic', '{"front":"Question ${i}","back":"Réponse ${i}"}', 0, ${T}, ${T})`)
      .join(', ')}`,
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at) VALUES ${cartes.join(', ')}`,
    `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${LOGS})
     INSERT INTO review_logs (id, card_id, rating, reviewed_at, updated_at)
     SELECT 'ancien' || i, 'autre', 3, ${PASSE}, ${PASSE} FROM n`,
  );

  // Started again on that vault: the home page with its figures, the review logs after it.
  await ouvrir();
  await d.waitFor('return document.querySelector(".dash-revision h2")?.textContent === "À réviser : 3 cartes"', { timeout: 30000 });
  const mesures = await d.execute(
    `const fin = (n) => performance.getEntriesByName('velunara:' + n).map((m) => m.startTime + m.duration);
     return { premieres: fin("page jusqu'aux premières tables"), prete: fin("page jusqu'à la base prête") };`,
  );
  assert.equal(mesures.premieres.length, 1, 'the other tables are put in place on their own');
  if (mesures.prete.length > 0) assert.ok(mesures.premieres[0] < mesures.prete[0]);

  await d.execute('document.querySelector(".dash-pied .btn-primaire").click()');
  await d.waitFor('return /^Question/.test(document.querySelector(".review-recto")?.textContent ?? "")', { timeout: 30000 });
  const recto = await d.execute('return document.querySelector(".review-recto").textContent');
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: '\uE00D' }, { type: 'keyUp', value: '\uE00D' }] }],
  });
  await d.waitFor('return document.querySelectorAll(".review-note").length === 4');
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: '3' }, { type: 'keyUp', value: '3' }] }] });
  await d.cmd('DELETE', '/actions');
  const carte = `c${recto.match(/Question (\d)/)[1]}`;
  await attendreSql(`SELECT count(*) AS n FROM review_logs WHERE card_id = '${carte}'`, (r) => r[0].n === 1);
  assert.deepEqual(await lignes('SELECT count(*) AS n FROM review_logs'), [{ n: LOGS + 1 }]);
  assert.deepEqual(await lignes(`SELECT reps FROM cards WHERE id = '${carte}'`), [{ reps: 2 }]);
});
