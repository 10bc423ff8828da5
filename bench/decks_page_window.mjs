// The deck list page and the card editors in the real window, on a generated
// vault of 500 decks over 40 subjects, 50,000 notes and 100,000 cards:
//   - a write on the page (a deck renamed with Enter; a card set aside from
//     the leech dialog): from the key or click to the change in the document,
//     and to the end of the first frame after it;
//   - a keystroke in a card field holding 20 KB of text: from the key to the
//     end of the first frame after it;
//   - drawing a mask over a picture that already holds 200 masks: the frames
//     painted per second while the pointer moves.
// Prints medians and the 95th percentiles; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/decks_page_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';

const DECKS = 500;
const SUBJECTS = 40;
const NOTES = 50_000;
const CARDS = 100_000;
const RUNS = Number(process.env.RUNS ?? 25);
const ENTREE = '\uE007';
const T = '2024-01-01T00:00:00.000Z';
// A 2 × 2 PNG (shown fitted to the editor).
const PNG = 'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBNAMDA8N/BgAd6QX7tVq0NgAAAABJRU5ErkJggg==';

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;
const resume = (nom, xs) => console.log(`${nom}: median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))}, max ${ms(Math.max(...xs))}`);

afficherCharge('start');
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

// Records, for the next event of `type` matching `filtre`, the time to the
// first mutation for which `fait()` holds, and to the end of the first frame.
const MESURE = `
  window.__mesures = [];
  window.__mesurer = (type, fait) => {
    const ecoute = (e) => {
      window.removeEventListener(type, ecoute, true);
      const t0 = e.timeStamp;
      let dom = null;
      const obs = new MutationObserver(() => { if (dom === null && fait()) dom = performance.now() - t0; });
      obs.observe(document.body, { childList: true, subtree: true, characterData: true });
      requestAnimationFrame(() => setTimeout(() => {
        const peint = performance.now() - t0;
        const premiere = fait();
        const fin = () => { obs.disconnect(); window.__mesures.push({ dom, peint, premiere }); };
        if (dom !== null) fin(); else setTimeout(fin, 500);
      }, 0));
    };
    window.addEventListener(type, ecoute, true);
  };`;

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

  const t0 = performance.now();
  const now = Date.now();
  await sql(`INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y', '2025', 0, '${T}')`);
  await sql(`INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, '${T}')`);
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO subjects (id, semester_id, name, position, updated_at) SELECT printf('m-%d', i), 's', printf('Matière %d', i), i, '${T}' FROM n`,
    [SUBJECTS],
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO decks (id, name, subject_id, position, is_dynamic, created_at, updated_at)
     SELECT printf('deck-%d', i), printf('Paquet %d', i), CASE WHEN i % 9 = 0 THEN NULL ELSE printf('m-%d', i % ?2) END, i, 0, '${T}', '${T}' FROM n`,
    [DECKS, SUBJECTS],
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at)
     SELECT printf('note-%d', i), printf('deck-%d', i % ?2), 'cloze', printf('{"text":"Le {{c1::terme %d}} et le {{c2::second}}."}', i), 0, '${T}', '${T}' FROM n`,
    [NOTES, DECKS],
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO cards (id, note_id, template_index, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses,
       last_review, is_leech, suspended, created_at, updated_at)
     SELECT printf('card-%d', i), printf('note-%d', i / 2), i % 2, CASE WHEN i % 4 = 0 THEN 'new' ELSE 'review' END,
       strftime('%Y-%m-%dT%H:%M:%fZ', (?2 / 1000.0) + 86400 * ((i % 160) - 6), 'unixepoch'),
       3, 5, 0, 3, 2, CASE WHEN i % 997 = 0 THEN 9 ELSE 0 END, NULL, CASE WHEN i % 997 = 0 THEN 1 ELSE 0 END, 0, '${T}', '${T}' FROM n`,
    [CARDS, now],
  );
  // An occlusion note with 200 masks, and its picture.
  const masques = Array.from({ length: 200 }, (_, i) => ({ id: `m${i}`, x: (i % 20) * 0.05, y: Math.floor(i / 20) * 0.1, w: 0.04, h: 0.08, answer: '', hint: '' }));
  await program.invoke('vault_write', { rel: '_Images/banc.png', bytes: [...Buffer.from(PNG, 'base64')] });
  await sql(
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ('occ', 'deck-1', 'image_occlusion', ?1, 0, '${T}', '${T}')`,
    [JSON.stringify({ imageKey: 'img:banc.png', mode: 'hideAll', occlusions: masques })],
  );
  console.log(`generated ${DECKS} decks, ${NOTES.toLocaleString('en')} notes, ${CARDS.toLocaleString('en')} cards in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  // ---- The deck list: renames ----
  await d.navigate('velunara://app/flashcards');
  await d.waitFor(`return document.querySelectorAll(".deck-carte").length === ${DECKS}`, { timeout: 600_000, every: 100 });
  await d.execute(MESURE);
  for (let i = 0; i < RUNS; i++) {
    const id = `deck-${(i * 37) % DECKS}`;
    const nom = `Renommé ${i}`;
    await d.execute(`document.querySelector('[data-deck="${id}"] .mvi-bouton').click()`);
    await d.execute(`document.querySelector('[data-deck="${id}"] .mvi-item').click()`);
    await d.waitFor('return document.activeElement?.classList.contains("deck-nom-champ")');
    await d.execute(`const c = document.activeElement; const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
      set.call(c, arguments[0]); c.dispatchEvent(new Event('input', { bubbles: true }));`, nom);
    await d.execute(`window.__mesurer('keydown', () => document.querySelector('[data-deck="${id}"] .deck-nom')?.textContent === ${JSON.stringify(nom)})`);
    await keys(ENTREE);
    await d.waitFor(`return window.__mesures.length >= ${i + 1}`);
  }
  let m = await d.execute('return window.__mesures');
  resume('rename: Enter → new name in the document', m.map((x) => x.dom).filter((x) => x !== null));
  resume('rename: Enter → end of the first frame after it', m.map((x) => x.peint));
  console.log(`rename: new name already in the first frame: ${m.filter((x) => x.premiere).length} of ${m.length}`);

  // ---- The leech dialog: a card set aside, the counters follow ----
  await d.execute(MESURE);
  await d.execute(`document.querySelector('.decks-compteur[title="Voir et traiter les cartes difficiles"]').click()`);
  await d.waitFor('return document.querySelectorAll(".sangsue").length > 10', { timeout: 60_000 });
  const sangsues = Math.min(RUNS, await d.execute('return document.querySelectorAll(".sangsue").length'));
  for (let i = 0; i < sangsues; i++) {
    await d.execute(`
      const ligne = [...document.querySelectorAll('.sangsue')].find((l) => !l.querySelector('.sangsue-pause'));
      const carte = ligne.dataset.carte;
      window.__mesurer('click', () => !!document.querySelector('.sangsue[data-carte="' + carte + '"] .sangsue-pause'));
      ligne.querySelector('button[title="Mettre de côté"]').click();`);
    await d.waitFor(`return window.__mesures.length >= ${i + 1}`);
  }
  m = await d.execute('return window.__mesures');
  resume('set aside: click → badge in the document', m.map((x) => x.dom).filter((x) => x !== null));
  resume('set aside: click → end of the first frame after it', m.map((x) => x.peint));

  // ---- A keystroke in a 20 KB field ----
  await d.navigate('velunara://app/flashcards/studio?deck=deck-0');
  await d.waitFor('return document.querySelectorAll(".card-editor .rich").length === 2', { timeout: 600_000 });
  await d.execute(`const el = document.querySelector('[data-champ="text"] .rich');
    el.innerHTML = Array.from({ length: 200 }, (_, i) => '<div>Ligne ' + i + ' : le {{c1::nerf vague}} innerve le cœur, les poumons et le tube digestif, jusqu\\'au côlon.</div>').join('');
    el.focus(); const r = document.createRange(); r.selectNodeContents(el); r.collapse(false); const s = getSelection(); s.removeAllRanges(); s.addRange(r);
    el.dispatchEvent(new Event('input', { bubbles: true }));`);
  const taille = await d.execute(`return document.querySelector('[data-champ="text"] .rich').innerHTML.length`);
  await d.execute(MESURE);
  for (let i = 0; i < RUNS; i++) {
    const avant = await d.execute(`return document.querySelector('[data-champ="text"] .rich').textContent.length`);
    await d.execute(`window.__mesurer('keydown', () => document.querySelector('[data-champ="text"] .rich').textContent.length > ${avant})`);
    await keys('x');
    await d.waitFor(`return window.__mesures.length >= ${i + 1}`);
  }
  m = await d.execute('return window.__mesures');
  resume(`keystroke in a ${(taille / 1024).toFixed(0)} KB field: key → end of the first frame after it`, m.map((x) => x.peint));
  console.log(`keystroke: the letter already in the first frame: ${m.filter((x) => x.premiere).length} of ${m.length}`);

  // ---- Drawing a mask over 200 masks ----
  await d.navigate('velunara://app/flashcards/studio?edit=occ');
  await d.waitFor('return document.querySelectorAll(".occ-masque").length === 200 && document.querySelector(".occ-surface").getBoundingClientRect().width > 100', { timeout: 600_000 });
  const s = await d.execute(`const r = document.querySelector('.occ-surface').getBoundingClientRect(); return { l: r.left, t: r.top, w: r.width, h: r.height };`);
  await d.execute(`window.__images = []; const boucle = (t) => { window.__images.push(t); if (window.__images.length < 100000) requestAnimationFrame(boucle); }; requestAnimationFrame(boucle);`);
  const etapes = [{ type: 'pointerMove', x: Math.round(s.l + s.w * 0.045), y: Math.round(s.t + s.h * 0.99), duration: 0 }, { type: 'pointerDown', button: 0 }];
  for (let i = 1; i <= 60; i++) etapes.push({ type: 'pointerMove', x: Math.round(s.l + s.w * (0.045 + 0.9 * (i / 60))), y: Math.round(s.t + s.h * (0.99 - 0.5 * (i / 60))), duration: 25 });
  etapes.push({ type: 'pointerUp', button: 0 });
  const debut = await d.execute('return performance.now()');
  await d.cmd('POST', '/actions', { actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }] });
  await d.cmd('DELETE', '/actions');
  const fin = await d.execute('return performance.now()');
  const images = await d.execute(`return window.__images.filter((t) => t >= ${debut} && t <= ${fin})`);
  const ecarts = images.slice(1).map((t, i) => t - images[i]);
  console.log(`drag over 200 masks: ${images.length} frames in ${ms(fin - debut)} (${((images.length * 1000) / (fin - debut)).toFixed(0)} per second)`);
  if (ecarts.length > 0) resume('drag over 200 masks: time between frames', ecarts);
  console.log(`masks after the drag: ${await d.execute('return document.querySelectorAll(".occ-masque:not(.trace)").length')}`);
} finally {
  await program.stop();
  afficherCharge('end');
}
