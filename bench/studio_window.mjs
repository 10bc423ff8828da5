// The card workshop in the real window, on a generated 300-page course PDF
// (text and a photo on every page):
//   - live canvases (the most at once, and after) and the web process's
//     memory while scrolling the document pane to page 300 and back;
//   - a crop to its picture in the editor: from the release of the mouse to
//     the picture inserted in the focused field (cut, burn, PNG, stored,
//     inserted), median of several.
// Prints figures; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/studio_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { pdfDeCours } from '../e2e/lib/pdfs.mjs';
import { childrenOf, comm } from './lib/processus.mjs';

const PAGES = 300;
const PHOTO = 120;
const CROPS = 7;
const T = '2025-01-01T00:00:00.000Z';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (octets) => `${(octets / 1048576).toFixed(1)} MiB`;

const program = await startProgram();
const d = program.driver;

const rssWeb = () => {
  const shell = childrenOf(d.process.pid).find((p) => comm(p) === 'velunara');
  const web = shell ? childrenOf(shell).find((p) => comm(p).startsWith('WebKitWeb')) : undefined;
  if (!web) return NaN;
  const m = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${web}/status`, 'utf8'));
  return m ? Number(m[1]) / 1024 : NaN;
};

try {
  await d.setScriptTimeout(600_000);
  await d.setWindowRect(1400, 900);
  const pdf = await pdfDeCours({ pages: PAGES, photo: PHOTO });
  const rel = 'Cours/Sans matière/Gros cours/Gros cours.pdf';
  mkdirSync(dirname(join(program.vault, rel)), { recursive: true });
  writeFileSync(join(program.vault, rel), pdf);
  console.log(`generated a ${PAGES}-page PDF of ${mib(pdf.length)}`);

  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j'])); localStorage.setItem('velunara.usage.j', '1');`,
    program.vault,
  );
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 60_000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, position, imported_at, updated_at) VALUES ('gros', 'Gros cours', 'pdf', 0, '${T}', '${T}')`, []],
    [`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('k1', 'Cardio', 0, '${T}', '${T}')`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ gros: rel })]],
    [
      `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, intent, created_at, updated_at) VALUES ('a1', 'gros', 1, 'surlignage', ?, '#FDE68A', 'important', '${T}', '${T}')`,
      [JSON.stringify({ rects: [{ x: 8, y: 10.5, l: 80, h: 3 }] })],
    ],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    if (r.err) throw new Error(r.err);
  }
  await d.execute(`history.replaceState(null, '', '/flashcards/studio?doc=gros&deck=k1'); window.__quittee = true; setTimeout(() => location.reload());`);
  // Page 1 painted: an expression, so that it can be waited for with other conditions.
  const peinte = `(document.querySelector('.sv-page[data-page="1"] canvas')?.width > 0 && !document.querySelector('.sv-page[data-page="1"] .sv-rendu'))`;
  await d.waitFor(`return !window.__quittee && ${peinte}`, { timeout: 60_000 });

  // Scroll to the last page and back, two and a half screens at a time.
  const rssAvant = rssWeb();
  let rssMax = rssAvant;
  let canvasMax = 0;
  const parcourir = async (versLeBas) => {
    for (;;) {
      const etat = await d.executeAsync(
        `const [bas, fini] = arguments;
         const z = document.querySelector('.sv-zone');
         z.scrollTop += (bas ? 1 : -1) * z.clientHeight * 2.5;
         requestAnimationFrame(() => requestAnimationFrame(() => fini({
           vivants: [...z.querySelectorAll('.sv-page canvas')].filter((c) => c.width > 0).length,
           fin: bas ? z.scrollTop + z.clientHeight >= z.scrollHeight - 1 : z.scrollTop <= 0,
         })));`,
        versLeBas,
      );
      canvasMax = Math.max(canvasMax, etat.vivants);
      rssMax = Math.max(rssMax, rssWeb());
      if (etat.fin) break;
    }
  };
  const t0 = performance.now();
  await parcourir(true);
  await parcourir(false);
  await d.waitFor(`return ${peinte}`, { timeout: 60_000 });
  const duree = (performance.now() - t0) / 1000;
  await new Promise((r) => setTimeout(r, 2000));
  const vivantsApres = await d.execute(`return [...document.querySelectorAll('.sv-page canvas')].filter((c) => c.width > 0).length`);
  console.log(`scroll to page ${PAGES} and back in ${duree.toFixed(1)} s: at most ${canvasMax} live canvases, ${vivantsApres} after`);
  console.log(`web process memory: ${rssAvant.toFixed(0)} MiB before, ${rssMax.toFixed(0)} MiB at most, ${rssWeb().toFixed(0)} MiB after`);

  // Crops over page 1's highlighted line into "Verso".
  await d.execute(`document.querySelector('.studio-types [data-type="basic"]').click()`);
  await d.waitFor(`return !!document.querySelector('.editeur-champ[data-champ="back"] [contenteditable]')`);
  const durees = [];
  for (let i = 0; i < CROPS; i++) {
    durees.push(
      await d.executeAsync(
        `const fini = arguments[0];
         const champ = document.querySelector('.editeur-champ[data-champ="back"] [contenteditable]');
         champ.innerHTML = '';
         champ.focus();
         const boite = document.querySelector('.sv-page[data-page="1"] .sv-capture');
         const r = boite.getBoundingClientRect();
         const at = (px, py) => ({ clientX: r.left + (px / 100) * r.width, clientY: r.top + (py / 100) * r.height });
         const ev = (type, p) => boite.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, pointerType: 'mouse', isPrimary: true, button: type === 'pointermove' ? -1 : 0, buttons: type === 'pointerup' ? 0 : 1, ...p }));
         ev('pointerdown', at(5, 8));
         requestAnimationFrame(() => {
           ev('pointermove', at(60, 16));
           requestAnimationFrame(() => {
             const obs = new MutationObserver(() => {
               if (!champ.querySelector('img')) return;
               obs.disconnect();
               fini(performance.now() - t);
             });
             obs.observe(champ, { childList: true, subtree: true });
             const t = performance.now();
             ev('pointerup', at(60, 16));
           });
         });`,
      ),
    );
  }
  console.log(`crop to picture in the editor: median ${median(durees).toFixed(0)} ms (first ${durees[0].toFixed(0)} ms, of ${CROPS})`);
} finally {
  await program.stop();
}
