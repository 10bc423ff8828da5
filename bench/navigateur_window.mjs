// The card browser in the real window on one deck of 100,000 notes:
//   - opening: from the click to the first rows drawn;
//   - a search: from the end of the 300 ms wait to the redrawn list;
//   - 3,000 loaded rows scrolled a screen per frame: the time between frames,
//     beside the time between frames when one tiny square changes each frame;
//   - pausing and deleting a note: from the click to the list drawn again.
// Prints medians and the 95th percentiles; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/navigateur_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { startProgram } from '../e2e/lib/program.mjs';

const NOTES = 100_000;
const RUNS = Number(process.env.RUNS ?? 9);
const T = '2024-01-01T00:00:00.000Z';

const quantile = (xs, q) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.min(s.length - 1, Math.floor(q * s.length))];
};
const ms = (x) => `${x.toFixed(1)} ms`;
const resume = (nom, xs) => console.log(`${nom}: median ${ms(quantile(xs, 0.5))}, p95 ${ms(quantile(xs, 0.95))}, max ${ms(Math.max(...xs))}`);

const program = await startProgram();
const d = program.driver;
const sql = async (text, params = []) => {
  const r = await program.invoke('db_exec', { sql: text, params });
  if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
};

// Time from now until `fait()` holds in a painted frame (checked after each frame).
// Also notes in window.__auDocument when `fait()` first held in the document,
// before any drawing (checked after each change of it).
const JUSQUA = `window.__jusqua = (fait, depuis) => new Promise((ok) => {
  const t0 = depuis ?? performance.now();
  window.__auDocument = fait() ? performance.now() - t0 : undefined;
  const obs = new MutationObserver(() => {
    if (window.__auDocument === undefined && fait()) { window.__auDocument = performance.now() - t0; obs.disconnect(); }
  });
  obs.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
  const voir = () => requestAnimationFrame(() => setTimeout(() => {
    if (!fait()) return voir();
    obs.disconnect();
    window.__auDocument ??= performance.now() - t0;
    ok(performance.now() - t0);
  }, 0));
  voir();
});`;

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
  await sql(`INSERT INTO decks (id, name, position, is_dynamic, created_at, updated_at) VALUES ('d1', 'Néphro', 0, 0, '${T}', '${T}')`);
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ?1 - 1)
     INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at)
     SELECT printf('note-%06d', i), 'd1', 'basic', printf('{"front":"Question %d sur le rein","back":"Réponse %d"}', i, i), 0,
       strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i, 'unixepoch'), '${T}' FROM n`,
    [NOTES],
  );
  await sql(
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at)
     SELECT 'c-' || id, id, 0, 'new', '${T}', 0, 0, 0, 0, 0, 0, '${T}', '${T}' FROM notes WHERE deck_id = 'd1'`,
  );
  console.log(`generated ${NOTES.toLocaleString('en')} notes in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(\'[data-deck="d1"] .deck-nom\')', { timeout: 600_000, every: 200 });
  await d.execute(JUSQUA);

  // ---- Opening ----
  const ouvertures = [];
  for (let i = 0; i < RUNS; i++) {
    ouvertures.push(await d.executeAsync(`const fini = arguments[arguments.length - 1];
      const t = performance.now();
      document.querySelector('[data-deck="d1"] .deck-nom').click();
      window.__jusqua(() => document.querySelectorAll('.cb-ligne').length > 0, t).then(fini);`));
    await d.execute('document.querySelector(".cb-overlay button[title]")?.click()');
    await d.waitFor('return !document.querySelector(".cb-overlay")');
  }
  resume('open: click → first rows painted', ouvertures);
  await d.execute('document.querySelector(\'[data-deck="d1"] .deck-nom\').click()');
  await d.waitFor('return document.querySelectorAll(".cb-ligne").length > 0');

  // ---- Search ----
  const recherches = [];
  for (let i = 0; i < RUNS; i++) {
    const q = `question ${1000 + i * 997} sur`;
    recherches.push(await d.executeAsync(`const fini = arguments[arguments.length - 1];
      const champ = document.querySelector('.cb-recherche');
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(champ, arguments[0]);
      champ.dispatchEvent(new Event('input', { bubbles: true }));
      const t = performance.now() + 300;
      window.__jusqua(() => document.querySelector('.cb-liste')?.dataset.lignes === '1' && document.querySelector('.cb-resume')?.textContent.toLowerCase().includes(arguments[0].trim()), t).then(fini);`, q));
  }
  resume('search: end of the 300 ms wait → list painted', recherches);
  await d.executeAsync(`const fini = arguments[arguments.length - 1];
    const champ = document.querySelector('.cb-recherche');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(champ, '');
    champ.dispatchEvent(new Event('input', { bubbles: true }));
    window.__jusqua(() => document.querySelector('.cb-liste')?.dataset.lignes === '60').then(fini);`);

  // ---- 3,000 rows, scrolled ----
  for (let n = 120; n <= 3000; n += 60) {
    await d.execute('document.querySelector(".cb-plus").click()');
    await d.waitFor(`return document.querySelector('.cb-liste')?.dataset.lignes === '${n}'`, { every: 20 });
  }
  const repos = await d.executeAsync(`const fini = arguments[arguments.length - 1];
    const temps = [];
    const pas = (t) => { temps.push(t); if (temps.length < 60) requestAnimationFrame(pas); else fini(temps.slice(1).map((x, i) => x - temps[i])); };
    requestAnimationFrame(pas);`);
  resume('the same window without scrolling: time between frames', repos);
  // What any change costs this window to draw (a 2 px square recoloured each
  // frame): under software rendering the whole window is drawn again, and no
  // list can scroll faster than this.
  const plancher = await d.executeAsync(`const fini = arguments[arguments.length - 1];
    const p = document.createElement('div');
    p.style.cssText = 'position:fixed;left:0;top:0;width:2px;height:2px;z-index:99999;background:red';
    document.body.appendChild(p);
    const temps = [];
    const pas = (t) => {
      temps.push(t);
      p.style.background = temps.length % 2 ? 'blue' : 'red';
      if (temps.length < 60) requestAnimationFrame(pas);
      else { p.remove(); fini(temps.slice(1).map((x, i) => x - temps[i])); }
    };
    requestAnimationFrame(pas);`);
  resume('a 2 px square recoloured each frame (the floor): time between frames', plancher);
  console.log(`list: ${JSON.stringify(await d.execute('const l = document.querySelector(".cb-defile"); return { lignes: document.querySelector(".cb-liste").dataset.lignes, client: l.clientHeight, scroll: l.scrollHeight, top: l.scrollTop, drawn: document.querySelectorAll(".cb-ligne").length };'))}`);
  // A wheel's step (three rows) and a whole screen per frame.
  for (const [nom, pas] of [['three rows', 'HAUTEUR * 3'], ['a screen', 'l.clientHeight']]) {
    await d.execute('document.querySelector(".cb-defile").scrollTop = 0');
    const ecarts = await d.executeAsync(`const fini = arguments[arguments.length - 1];
      const l = document.querySelector('.cb-defile');
      const HAUTEUR = ${32};
      const temps = [];
      const rendus = [];
      let evenement = 0;
      const surDefile = () => { evenement = performance.now(); };
      l.addEventListener('scroll', surDefile);
      const obs = new MutationObserver(() => { if (evenement) { rendus.push(performance.now() - evenement); evenement = 0; } });
      obs.observe(l, { childList: true, subtree: true, attributes: true });
      const pas = (t) => {
        temps.push(t);
        l.scrollTop += ${pas};
        if (temps.length < 150 && l.scrollTop + l.clientHeight < l.scrollHeight) requestAnimationFrame(pas);
        else {
          obs.disconnect();
          l.removeEventListener('scroll', surDefile);
          window.__rendus = rendus;
          fini(temps.slice(1).map((x, i) => x - temps[i]));
        }
      };
      requestAnimationFrame(pas);`);
    resume(`  scroll event → rows in the document (${nom})`, await d.execute('return window.__rendus'));
    resume(`scroll through 3,000 rows, ${nom} a frame (${ecarts.length} frames, ${await d.execute('return document.querySelectorAll(".cb-ligne").length')} rows drawn): time between frames`, ecarts);
  }
  await d.execute('document.querySelector(".cb-defile").scrollTop = 0');

  // ---- Pause and delete ----
  const pauses = [];
  const suppressions = [];
  const pausesAuDocument = [];
  const suppressionsAuDocument = [];
  for (let i = 0; i < RUNS; i++) {
    await d.execute('document.querySelectorAll(".cb-ligne")[arguments[0]].click()', i);
    await d.waitFor('return !!document.querySelector(".cb-pause")');
    pauses.push(await d.executeAsync(`const fini = arguments[arguments.length - 1];
      const t = performance.now();
      const id = document.querySelector('.cb-ligne.choisie').dataset.note;
      document.querySelector('.cb-pause').click();
      window.__jusqua(() => document.querySelector('.cb-ligne.choisie')?.classList.contains('en-pause') && document.querySelector('.cb-ligne.choisie').dataset.note === id, t).then(fini);`));
    pausesAuDocument.push(await d.execute('return window.__auDocument'));
  }
  resume('pause: click → row paused in the document', pausesAuDocument);
  resume('pause: click → row painted paused', pauses);
  for (let i = 0; i < RUNS; i++) {
    await d.execute('document.querySelector(".cb-supprimer").click()');
    await d.waitFor('return !!document.querySelector(".prompt-overlay")');
    suppressions.push(await d.executeAsync(`const fini = arguments[arguments.length - 1];
      const avant = document.querySelector('.cb-compte-notes').textContent;
      const t = performance.now();
      [...document.querySelectorAll('.prompt-overlay button')].find((b) => b.textContent === 'Supprimer').click();
      // Drawn at once without the row, then reloaded from the first page (60 rows).
      window.__jusqua(() => document.querySelector('.cb-compte-notes').textContent !== avant && document.querySelector('.cb-liste').dataset.lignes === '60', t).then(fini);`));
    suppressionsAuDocument.push(await d.execute('return window.__auDocument'));
  }
  resume('delete: confirm → list reloaded in the document', suppressionsAuDocument);
  resume('delete: confirm → list reloaded and painted', suppressions);
} finally {
  await program.stop();
}
