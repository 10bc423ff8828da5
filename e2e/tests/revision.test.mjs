// The review session in the real window, on a small vault the test writes:
// Space reveals, 1 to 4 grade, Ctrl+Z brings a graded card back, and the end
// of the session names the new cards the daily cap holds back. Card HTML from
// outside is shown without its handlers, and TeX is typeset.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';

const CONTROL = '\uE009';
const ESPACE = '\uE00D';
const T = "'2025-01-01T00:00:00.000Z'";

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function executerSql(...instructions) {
  for (const sql of instructions) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.ok(!r.err, `${sql}: ${r.err}`);
  }
}

async function touches(...suite) {
  const actions = [];
  for (const [type, value] of suite) actions.push({ type, value });
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}
const appuyer = (touche) => touches(['keyDown', touche], ['keyUp', touche]);

const texte = (css) => program.driver.execute(`return document.querySelector(${JSON.stringify(css)})?.textContent ?? null`);

/** Opens the vault in French, writes a deck of 14 new cards (4 new a day), and opens its review. */
async function preparer() {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const lignes = [
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`,
    `INSERT INTO study_config (id, deck_id, new_per_day, reviews_per_day, target_retention, bury_siblings, leech_threshold,
       leech_action, session_order, created_at, updated_at)
     VALUES ('cfg', NULL, 4, 200, 0.9, 1, 8, 'suspendre', 'redaction', ${T}, ${T})`,
  ];
  const champs = (i) => {
    if (i === 0) {
      return { front: 'Os de la cuisse <img src=x onerror="window.__pris = 1"> $\\frac{a}{b}$', back: 'Fémur <a href="javascript:window.__pris = 2">voir</a>' };
    }
    return { front: `Question ${i}`, back: `Réponse ${i}` };
  };
  for (let i = 0; i < 14; i++) {
    const cree = `'2025-01-01T00:${String(i).padStart(2, '0')}:00.000Z'`;
    const json = JSON.stringify(champs(i)).replaceAll("'", "''");
    lignes.push(
      `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ('n${i}', 'd1', 'basic', '${json}', 0, ${cree}, ${T})`,
      `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at)
       VALUES ('c${i}', 'n${i}', 0, 'new', ${T}, 0, 0, 0, 0, 0, 0, ${cree}, ${T})`,
    );
  }
  await executerSql(...lignes);
  await d.navigate('velunara://app/flashcards/d1/review');
  await d.waitFor('return document.querySelector(".review-recto")?.textContent.startsWith("Os de la cuisse")', { timeout: 20000 });
}

test('a deck reviewed with the keyboard, an undo, and the end of the session with the daily cap', async () => {
  const d = program.driver;
  await preparer();

  // Outside HTML: no handler, no script link; the formula is typeset.
  assert.deepEqual(
    await d.execute(`const c = document.querySelector('.review-recto');
      return { images: c.querySelectorAll('img').length, handlers: c.querySelectorAll('[onerror]').length, tex: c.querySelectorAll('.katex').length }`),
    { images: 0, handlers: 0, tex: 1 },
  );
  await d.waitFor('return document.querySelector(".review-position")?.textContent === "1 / 4"');
  // The typesetter's fonts come from the program itself.
  await d.waitFor(`return [...document.fonts].some((f) => f.family.replaceAll('"', '') === 'KaTeX_Main' && f.status === 'loaded')`);

  await appuyer(ESPACE);
  await d.waitFor('return document.querySelectorAll(".review-note").length === 4');
  assert.equal(await texte('.review-verso'), 'Fémur voir');
  assert.equal(await d.execute('return document.querySelector(".review-verso a").hasAttribute("href")'), false);

  await appuyer('3');
  await d.waitFor('return document.querySelector(".review-recto")?.textContent === "Question 1"');
  assert.equal(await texte('.review-position'), '2 / 4');

  // The undo entry arrives with the grade's write, just after the next card.
  await d.waitFor('return document.querySelector(".review-outils .icon-btn")?.disabled === false');
  await touches(['keyDown', CONTROL], ['keyDown', 'z'], ['keyUp', 'z'], ['keyUp', CONTROL]);
  await d.waitFor('return document.querySelector(".review-flash")?.textContent === "Note annulée — la carte a retrouvé son échéance d\'avant."');
  assert.equal(await texte('.review-position'), '1 / 4');
  assert.match(await texte('.review-recto'), /^Os de la cuisse/);
  assert.equal(await d.execute('return document.querySelectorAll(".review-note").length'), 4, 'la carte revient révélée');

  // Grade the four cards, each with another key.
  for (const [i, note] of [['Os de la cuisse', '1'], ['Question 1', '2'], ['Question 2', '3'], ['Question 3', '4']]) {
    await d.waitFor(`return document.querySelector(".review-recto")?.textContent.startsWith(${JSON.stringify(i)})`);
    if (i !== 'Os de la cuisse') {
      await appuyer(ESPACE);
      await d.waitFor('return document.querySelectorAll(".review-note").length === 4');
    }
    await appuyer(note);
  }

  await d.waitFor('return document.querySelector(".review-fin h1")?.textContent === "Terminé"');
  assert.equal(await texte('.review-position'), '4 révisées');
  await d.waitFor('return !!document.querySelector(".review-fin-plafond")');
  assert.equal(
    await texte('.review-fin-plafond'),
    'Plafond du jour atteint : 10 nouvelles restent dues. Régler les plafonds ou continuer avec « Réviser à nouveau ».',
  );
  assert.match(await texte('.review-fin'), /4 cartes révisées dans cette session\./);
  assert.match(await texte('.review-fin-prochaine'), /^Prochaine révision dans \d+ (min|h|j) · 4 cartes programmées\.$/);
  const journal = () => program.invoke('db_query', { sql: 'SELECT card_id, rating FROM review_logs ORDER BY reviewed_at', params: [] });
  for (let i = 0; i < 50 && (await journal()).ok?.length !== 4; i++) await new Promise((r) => setTimeout(r, 100));
  assert.deepEqual((await journal()).ok, [
    { card_id: 'c0', rating: 1 },
    { card_id: 'c1', rating: 2 },
    { card_id: 'c2', rating: 3 },
    { card_id: 'c3', rating: 4 },
  ]);
  assert.equal(await d.execute('return window.__pris ?? null'), null);
});
