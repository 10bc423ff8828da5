// The document viewer in the real window, on a generated 500-page course PDF
// of about 50 MB (text and its own photo on every page):
//   - time to page 1 painted, from the window's navigation to the workshop
//     (its start-up and database included), and the viewer's own path
//     (open by ranges, read page 1, draw it) in a window already up and
//     drawing nothing else;
//   - bytes the renderer read before that paint, against the file's size;
//   - live canvases (the most at once) and the web process's memory while
//     scrolling to page 500 and back, and its memory after the round trip;
//   - `renderFirstPage` cold (a new key) and warm (the same key again).
// Prints medians; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/lecteur_window.mjs
// (VELUNARA_BINARY chooses the program.)
import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { pdfDeCours } from '../e2e/lib/pdfs.mjs';
import { childrenOf, comm } from './lib/processus.mjs';

const PAGES = 500;
const PHOTO = 182; // noise pictures of 182 × 182 × 3 bytes: about 100 kB a page
const OUVERTURES = 5;
const VIGNETTES = 5;

const assets = resolve(dirname(fileURLToPath(import.meta.url)), '../web/dist/assets');
const CHUNK = `/assets/${readdirSync(assets).find((f) => /^lecteur-.*\.js$/.test(f))}`;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const mib = (octets) => `${(octets / 1048576).toFixed(2)} MiB`;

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
  const t0 = performance.now();
  const pdf = await pdfDeCours({ pages: PAGES, photo: PHOTO });
  const rel = 'Cours/Sans matière/Gros cours/Gros cours.pdf';
  mkdirSync(dirname(join(program.vault, rel)), { recursive: true });
  writeFileSync(join(program.vault, rel), pdf);
  const url = `velunara-asset://localhost/${encodeURIComponent(join(program.vault, rel))}`;
  console.log(`generated a ${PAGES}-page PDF of ${mib(pdf.length)} in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 60_000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, position, imported_at, updated_at) VALUES ('gros', 'Gros cours', 'pdf', 0, '2025-01-01T00:00:00.000Z', '2025-01-01T00:00:00.000Z')`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ gros: rel })]],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    if (r.err) throw new Error(r.err);
  }

  // Page 1 painted: its label gone and its canvas drawn.
  const peinte = `const b = document.querySelector('[data-page="1"]');
    return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas').width > 0 ? performance.now() : null;`;
  const depuisNavigation = [];
  const lus = [];
  const requetes = [];
  for (let i = 0; i < OUVERTURES; i++) {
    await d.navigate('velunara://app/?fenetre=atelier&doc=gros');
    const fin = await d.waitFor(peinte, { timeout: 60_000, every: 5 });
    const mesure = await d.executeAsync(
      `import(arguments[0]).then((m) => arguments[1]({ lectures: { ...m.lecturesPdf } }));`,
      CHUNK,
    );
    depuisNavigation.push(fin);
    lus.push(mesure.lectures.octets);
    requetes.push(mesure.lectures.requetes);
  }
  console.log(`page 1 painted: median ${median(depuisNavigation).toFixed(0)} ms after navigating to the workshop window (start-up included)`);
  console.log(`read before page 1 was painted: median ${mib(median(lus))} in ${median(requetes)} requests, of a ${mib(pdf.length)} file`);

  // Scroll to the last page and back, two and a half screens at a time, sampling canvases and memory.
  const rssAvant = rssWeb();
  let rssMax = rssAvant;
  let canvasMax = 0;
  const parcourir = async (versLeBas) => {
    for (;;) {
      const etat = await d.executeAsync(
        `const [bas, fini] = arguments;
         const z = document.querySelector('.visionneuse');
         z.scrollTop += (bas ? 1 : -1) * z.clientHeight * 2.5;
         requestAnimationFrame(() => requestAnimationFrame(() => fini({
           vivants: [...z.querySelectorAll('[data-page] canvas')].filter((c) => c.width > 0).length,
           fin: bas ? z.scrollTop + z.clientHeight >= z.scrollHeight - 1 : z.scrollTop <= 0,
         })));`,
        versLeBas,
      );
      canvasMax = Math.max(canvasMax, etat.vivants);
      rssMax = Math.max(rssMax, rssWeb());
      if (etat.fin) break;
    }
  };
  const tParcours = performance.now();
  await parcourir(true);
  await d.waitFor(`const b = document.querySelector('[data-page="${PAGES}"]'); return !b.querySelector('.page-etiquette');`, { timeout: 60_000 });
  await parcourir(false);
  await d.waitFor(peinte, { timeout: 60_000 });
  const parcours = (performance.now() - tParcours) / 1000;
  // Let the engine give back what the pages no longer hold.
  await new Promise((r) => setTimeout(r, 3000));
  const rssApres = rssWeb();
  const lectures = await d.executeAsync(`import(arguments[0]).then((m) => arguments[1]({ ...m.lecturesPdf }))`, CHUNK);
  console.log(`scroll to page ${PAGES} and back in ${parcours.toFixed(1)} s: at most ${canvasMax} live canvases`);
  console.log(`web process memory: ${rssAvant.toFixed(0)} MiB before, ${rssMax.toFixed(0)} MiB at most, ${rssApres.toFixed(0)} MiB after the round trip`);
  console.log(`read by the end of the round trip: ${mib(lectures.octets)} in ${lectures.requetes} requests`);

  // Thumbnails: a new key draws page 1, the same key again comes from the cache.
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 60_000 });
  // The viewer's own path, in a window already up and showing nothing else: open by ranges, read page 1, draw it 1600 px wide.
  const rendus = [];
  for (let i = 0; i <= OUVERTURES; i++) {
    rendus.push(
      await d.executeAsync(
        `const [chunk, url, fini] = arguments;
         import(chunk).then(async (m) => {
           const t = performance.now();
           const pdf = await m.ouvrirPdf(url);
           const page = await pdf.getPage(1);
           const canvas = document.createElement('canvas');
           await m.dessinerPage(page, canvas, 1600 / m.tailleDePage(page).largeur).promise;
           requestAnimationFrame(() => { fini(performance.now() - t); m.fermerPdf(pdf); });
         });`,
        CHUNK,
        url,
      ),
    );
  }
  console.log(`page 1 drawn by the viewer's renderer path: ${rendus[0].toFixed(0)} ms the first time (the renderer's worker starting), then median ${median(rendus.slice(1)).toFixed(0)} ms, from opening the file`);
  const froids = [];
  const chauds = [];
  for (let i = 0; i < VIGNETTES; i++) {
    const [froid, chaud] = await d.executeAsync(
      `const [chunk, url, cle, fini] = arguments;
       import(chunk).then(async (m) => {
         let t = performance.now();
         await m.renderFirstPage(url, cle);
         const froid = performance.now() - t;
         t = performance.now();
         await m.renderFirstPage(url, cle);
         fini([froid, performance.now() - t]);
       });`,
      CHUNK,
      url,
      `bench-${Date.now()}-${i}`,
    );
    froids.push(froid);
    chauds.push(chaud);
  }
  console.log(`renderFirstPage: cold median ${median(froids).toFixed(0)} ms, warm median ${median(chauds).toFixed(2)} ms`);
} finally {
  await program.stop();
}
