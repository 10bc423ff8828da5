// The planner's grids in the real window, on generated events: 10,000 over
// the year, of which 2,000 in the current month, of which 300 in the current
// week. The page records:
//   - the week and month views: from a change (a type shown again in the
//     rail, which re-reads and redraws every entry) to the end of the first
//     frame after the new entries are in the document;
//   - the year view's first paint, from its key;
//   - the script time of each pointermove while an event is dragged in the
//     week view (synthetic pointer events, timed around their dispatch);
//   - for the week view's change, the longest frozen period: from the click
//     to 300 ms after the frame, the longest wait of a chain of zero timeouts
//     (the web view has no long-task entries), the click's own task included.
// Then, in Node, the overlap layout of 300 entries of one day.
// Prints medians; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/planning_window.mjs
import { mkdtempSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(2)} ms`;
const T = "'2025-01-01T00:00:00.000Z'";

afficherCharge('start');
const program = await startProgram();
const d = program.driver;
const sql = async (text) => {
  const r = await program.invoke('db_exec', { sql: text, params: [] });
  if (r.err) throw new Error(`${text.slice(0, 60)}…: ${r.err}`);
};

// ---- Data ----

const now = new Date();
const monday = new Date(now.getFullYear(), now.getMonth(), now.getDate() - ((now.getDay() + 6) % 7));
const monthStart = new Date(now.getFullYear(), now.getMonth(), 1);
const yearStart = new Date(now.getFullYear(), 0, 1);
const rows = [];
const add = (day, i) => {
  const start = new Date(day.getFullYear(), day.getMonth(), day.getDate(), 7 + (i % 13), (i % 4) * 15);
  const end = new Date(start.getTime() + (30 + (i % 5) * 30) * 60_000);
  const type = ['type-base-cm', 'type-base-ed', 'type-base-tp'][i % 3];
  rows.push(`('e${rows.length}', 'Événement ${rows.length}', '${start.toISOString()}', '${end.toISOString()}', ${i % 50 === 0 ? 1 : 0}, ${i % 97 === 0 ? 1 : 0}, '${type}', '#3f51b5', ${T}, ${T})`);
};
for (let i = 0; i < 300; i++) add(new Date(monday.getFullYear(), monday.getMonth(), monday.getDate() + (i % 7)), i);
for (let i = 0; i < 1700; i++) add(new Date(monthStart.getFullYear(), monthStart.getMonth(), 1 + (i % 28)), i);
for (let i = 0; i < 8000; i++) add(new Date(yearStart.getFullYear(), 0, 1 + (i % 360)), i);
await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
await d.execute(
  `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`,
  program.vault,
);
await d.navigate('velunara://app/planning');
await d.waitFor('return !!document.querySelector(".pl-grille")', { timeout: 30000 });
// In chunks the program accepts as one request.
for (let i = 0; i < rows.length; i += 100) {
  await sql(`INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, type_id, color, created_at, updated_at) VALUES ${rows.slice(i, i + 100).join(',')}`);
}
await d.refresh();
await d.waitFor('return document.querySelectorAll(".pl-evt").length > 100', { timeout: 60000 });
console.log(`week view: ${await d.execute('return document.querySelectorAll(".pl-evt").length')} timed events drawn`);

// ---- Change to painted frame ----

const redraw = (selector) =>
  d.executeAsync(
    `const [selector, done] = arguments;
     const toggle = () => [...document.querySelectorAll('.pl-rail-type')].find((b) => b.textContent.includes('CM'));
     const times = [];
     const frozen = [];
     const script = [];
     const rendu = [];
     const cadre = [];
     let round = 0;
     const step = () => {
       const corps = document.querySelector('.pl-corps');
       const before = document.querySelectorAll(selector).length;
       const t0 = performance.now();
       // A chain of zero timeouts from the click: each wait is a frozen period.
       let last = t0, worst = 0, until = Infinity;
       const tick = () => {
         const t = performance.now();
         worst = Math.max(worst, t - last);
         last = t;
         if (t < until) setTimeout(tick, 0);
         else {
           frozen.push(worst);
           if (++round < 12) setTimeout(step, 50); else done({ times, frozen, script, rendu, cadre });
         }
       };
       setTimeout(tick, 0);
       const observer = new MutationObserver(() => {
         if (document.querySelectorAll(selector).length === before) return;
         observer.disconnect();
         // The task that changed the document, up to its commit (from the last tick before it).
         rendu.push(performance.now() - last);
         requestAnimationFrame(() => { const tr = performance.now(); setTimeout(() => {
           const t = performance.now();
           cadre.push(t - tr);
           times.push(t - t0);
           until = t + 300;
         }, 0); });
       });
       observer.observe(corps, { childList: true, subtree: true });
       toggle().click();
       // A click is a discrete event: React renders and commits before it returns.
       script.push(performance.now() - t0);
     };
     step();`,
    selector,
  );
await d.setScriptTimeout(120000);
const week = await redraw('.pl-evt');
console.log(`week view, change to painted frame: median ${ms(median(week.times))}, first ${ms(week.times[0])}, worst ${ms(Math.max(...week.times))}`);
console.log(`week view, longest frozen period per change: median ${ms(median(week.frozen))}, worst ${ms(Math.max(...week.frozen))}; the click's script: median ${ms(median(week.script))}; the task up to the commit: median ${ms(median(week.rendu))}, worst ${ms(Math.max(...week.rendu))}; the frame (style, layout, paint): median ${ms(median(week.cadre))}, worst ${ms(Math.max(...week.cadre))}`);
await d.keys('m');
await d.waitFor('return !!document.querySelector(".pl-mois")');
const month = await redraw('.pl-ligne-evt, .pl-bande');
console.log(`month view, change to painted frame: median ${ms(median(month.times))}`);
console.log(`month view, longest frozen period per change: median ${ms(median(month.frozen))}, worst ${ms(Math.max(...month.frozen))}`);

const years = [];
for (let r = 0; r < 7; r++) {
  await d.keys('m');
  await d.waitFor('return !!document.querySelector(".pl-mois")');
  years.push(
    await d.executeAsync(`const done = arguments[0];
      const t0 = performance.now();
      const observer = new MutationObserver(() => {
        if (!document.querySelector('.pl-annee')) return;
        observer.disconnect();
        requestAnimationFrame(() => setTimeout(() => done(performance.now() - t0), 0));
      });
      observer.observe(document.querySelector('.pl-corps'), { childList: true, subtree: true });
      window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', bubbles: true }));`),
  );
}
console.log(`year view, first paint: median ${ms(median(years))}`);

// ---- Dragging ----

await d.keys('s');
await d.waitFor('return document.querySelectorAll(".pl-evt").length > 100');
const drag = await d.execute(`
  const el = document.querySelector('.pl-evt');
  const r = el.getBoundingClientRect();
  const x = r.left + r.width / 2, y = r.top + r.height / 2;
  const ev = (type, dy) => new PointerEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y + dy, pointerId: 7, pointerType: 'mouse', button: 0 });
  el.dispatchEvent(ev('pointerdown', 0));
  const times = [];
  for (let i = 1; i <= 200; i++) {
    const t0 = performance.now();
    el.dispatchEvent(ev('pointermove', i % 96));
    times.push(performance.now() - t0);
  }
  el.dispatchEvent(new PointerEvent('pointercancel', { bubbles: true, pointerId: 7 }));
  return times;`);
console.log(`script time per pointermove while dragging: median ${ms(median(drag))}, worst ${ms(Math.max(...drag))}`);
await program.stop();
afficherCharge('end');

// ---- Overlap layout, in Node ----

const here = dirname(fileURLToPath(import.meta.url));
const web = resolve(here, '../web');
const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
const dir = mkdtempSync(join(tmpdir(), 'velunara-grille-bench-'));
writeFileSync(join(dir, 'entry.ts'), `export { disposerEnColonnes } from ${JSON.stringify(join(web, 'src/cours/planning/grille.ts'))};`);
await vite.build({
  root: web, configFile: false, logLevel: 'warn', publicDir: false,
  build: { ssr: join(dir, 'entry.ts'), outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
    rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
  ssr: { noExternal: true },
});
const { disposerEnColonnes } = await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);
const entries = Array.from({ length: 300 }, (_, i) => ({ id: `e${i}`, debut: (i * 37) % 1380, fin: ((i * 37) % 1380) + 30 + (i % 4) * 30 }));
const layout = [];
for (let r = 0; r < 200; r++) {
  const t0 = performance.now();
  disposerEnColonnes(entries);
  layout.push(performance.now() - t0);
}
console.log(`overlap layout of 300 entries: median ${ms(median(layout))}`);
