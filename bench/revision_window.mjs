// The next card after a grade, in the real window, on a generated vault of
// 100,000 cards (60,000 notes in 40 decks, clozes and basic cards with TeX)
// and 1,000,000 review logs. For each grade key (1 to 4) pressed during a
// session over all decks, the page records:
//   - dom: from the key event to the next card in the document;
//   - peint: from the key event to the end of the first frame after it
//     (its animation callbacks, style, layout and paint done);
//   - first frame: whether that first frame already held the next card.
// Prints medians and the 95th percentiles; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/revision_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { startProgram } from '../e2e/lib/program.mjs';

const NOTES = 60_000;
const CARDS = 100_000;
const LOGS = 1_000_000;
const DECKS = 40;
const GRADES = 60;
const ESPACE = '\uE00D';

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;

const program = await startProgram();
const d = program.driver;
const sql = async (text, params = []) => {
  const r = await program.invoke('db_exec', { sql: text, params });
  if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
};
const keys = async (...seq) => {
  const actions = [];
  for (const k of seq) actions.push({ type: 'keyDown', value: k }, { type: 'keyUp', value: k });
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await d.cmd('DELETE', '/actions');
};

try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 60_000 });

  // The page has created the schema; fill it with generating statements.
  const t0 = performance.now();
  const now = Date.now();
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO decks (id, name, position, is_dynamic, created_at, updated_at)
     SELECT printf('deck-%d', i), printf('Paquet %d', i), i, 0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n`,
    [DECKS],
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at)
     SELECT printf('note-%d', i), printf('deck-%d', i % ?2),
       CASE WHEN i < ?3 - ?1 THEN 'cloze' ELSE 'basic' END,
       CASE WHEN i < ?3 - ?1
         THEN printf('{"text":"Le {{c1::terme %d}} et le {{c2::second}} : $\\\\frac{a_{%d}}{b}$.","tags":["cardio","s5"],"extra":"<i>Voir le cours</i>"}', i, i)
         ELSE printf('{"front":"Question %d : quelle est la cause la plus fréquente ? $$x^2 + %d$$","back":"<b>Réponse %d</b>, avec une explication courte."}', i, i, i) END,
       0, '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM n`,
    [NOTES, DECKS, CARDS],
  );
  // Two cards for the first 40,000 notes (clozes), one for the others.
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1),
     c AS (SELECT i,
       CASE WHEN i < 2 * (?1 - ?2) THEN printf('note-%d', i / 2) ELSE printf('note-%d', i - (?1 - ?2)) END AS note,
       CASE WHEN i < 2 * (?1 - ?2) THEN i % 2 ELSE 0 END AS ti,
       abs(random()) % 100 AS tirage FROM n)
     INSERT INTO cards (id, note_id, template_index, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses,
       last_review, is_leech, suspended, created_at, updated_at)
     SELECT printf('card-%d', i), note, ti,
       CASE WHEN tirage < 25 THEN 'new' ELSE 'review' END,
       strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) + (CASE WHEN tirage < 25 THEN -86400 * (tirage % 20) ELSE 86400 * ((tirage % 160) - 6) END), 'unixepoch'),
       CASE WHEN tirage < 25 THEN NULL ELSE 1 + tirage END, CASE WHEN tirage < 25 THEN NULL ELSE 1 + (tirage % 9) END,
       tirage % 60, tirage % 90, CASE WHEN tirage < 25 THEN 0 ELSE 1 + tirage % 15 END, tirage % 4,
       CASE WHEN tirage < 25 THEN NULL ELSE '2024-06-01T00:00:00.000Z' END, 0, 0,
       '2024-01-01T00:00:00.000Z', '2024-01-01T00:00:00.000Z' FROM c`,
    [CARDS, NOTES, now],
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO review_logs (id, card_id, rating, state_before, stability, difficulty, elapsed_days, scheduled_days, duration_ms,
       reviewed_at, updated_at)
     SELECT printf('log-%d', i), printf('card-%d', i % ?2), 1 + i % 4, 'review', 2.5 + (i % 50) / 10.0, 5.0 + (i % 7) / 3.0,
       i % 30, i % 60, 4000 + i % 9000,
       strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) - 86400 - (i % 63072000), 'unixepoch'),
       strftime('%Y-%m-%dT%H:%M:%fZ', (?3 / 1000.0) - 86400 - (i % 63072000), 'unixepoch') FROM n`,
    [LOGS, CARDS, now],
  );
  console.log(`generated ${DECKS} decks, ${NOTES.toLocaleString('en')} notes, ${CARDS.toLocaleString('en')} cards, ${LOGS.toLocaleString('en')} review logs in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  const tOuverture = performance.now();
  await d.navigate('velunara://app/flashcards/mix');
  await d.waitFor('return !!document.querySelector(".review-recto, .occ-vue")', { timeout: 600_000, every: 50 });
  console.log(`window loaded and first card shown after ${((performance.now() - tOuverture) / 1000).toFixed(1)} s`);

  await d.execute(`
    window.__mesures = [];
    window.addEventListener('keydown', (e) => {
      if (!/^(Digit|Numpad)[1-4]$/.test(e.code) || !document.querySelector('.review-note')) return;
      const t0 = e.timeStamp;
      const avant = document.querySelector('.review-carte');
      let dom = null;
      const obs = new MutationObserver(() => {
        if (dom === null && document.querySelector('.review-carte') && !document.querySelector('.review-note')) dom = performance.now() - t0;
      });
      obs.observe(document.querySelector('.review'), { childList: true, subtree: true });
      requestAnimationFrame(() => {
        const tenue = !document.querySelector('.review-note') && !!document.querySelector('.review-recto, .occ-vue, .review-fin');
        setTimeout(() => {
          obs.disconnect();
          window.__mesures.push({ dom, peint: performance.now() - t0, premiere: tenue });
        }, 0);
      });
    }, true);`);

  const notes = ['1', '2', '3', '4'];
  for (let i = 0; i < GRADES; i++) {
    if (await d.execute('return !!document.querySelector(".review-fin")')) break;
    await d.waitFor('return !!document.querySelector(".review-recto, .occ-vue") && !document.querySelector(".review-note")');
    await keys(ESPACE);
    await d.waitFor('return document.querySelectorAll(".review-note").length === 4');
    // Let the frame of the revealed side settle, as a student reads it.
    await new Promise((r) => setTimeout(r, 30));
    await keys(notes[i % 4 === 0 ? 2 : i % 4]);
    await d.waitFor(`return window.__mesures.length >= ${i + 1}`);
  }
  const mesures = await d.execute('return window.__mesures');
  const dom = mesures.map((m) => m.dom).filter((x) => x !== null);
  const peint = mesures.map((m) => m.peint);
  const premieres = mesures.filter((m) => m.premiere).length;
  console.log(`grades measured: ${mesures.length}`);
  console.log(`key → next card in the document: median ${ms(quantile(dom, 0.5))}, p95 ${ms(quantile(dom, 0.95))}, max ${ms(Math.max(...dom))}`);
  console.log(`key → end of the first frame after it: median ${ms(quantile(peint, 0.5))}, p95 ${ms(quantile(peint, 0.95))}, max ${ms(Math.max(...peint))}`);
  console.log(`next card already in the first frame after the key: ${premieres} of ${mesures.length}`);
} finally {
  await program.stop();
}
