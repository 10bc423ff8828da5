// Text recognition in the real window, on a generated scan: A4 pages at
// 300 dpi (2480 × 3508) of dense French text, drawn by the web view itself.
//   - engine start (the engine's first use, from the page's own measure);
//   - recognition of one page (picture, stretch, engine, word table,
//     storing), median over the pages of "Tout le document";
//   - the window's thread while the first half of the run goes on alone: the
//     longest gap of a 16 ms heartbeat, and its CPU time a page;
//   - the longest gap of that heartbeat while the rest of the run goes on and
//     the reader scrolls, and while the reader scrolls the same way over the
//     same pages after the run (the reader's own drawing);
//   - the web process's memory after one page and after 20;
//   - the page's own measures of each step (drawing the page, the engine);
//   - the words drawn on the page found in each page's stored text;
//   - the machine's load before and after the run.
// Beside it, where Debian's `tesseract` is installed, the native engine on
// the same picture with the same model. Prints figures; passes nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a -s "-screen 0 1600x1000x24" node bench/ocr_window.mjs
import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { gunzipSync } from 'node:zlib';
import { startProgram } from '../e2e/lib/program.mjs';
import { childrenOf, comm } from './lib/processus.mjs';
import { afficherCharge, charge } from './lib/charge.mjs';

const PAGES = Number(process.env.PAGES ?? 21);
const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const { PDFDocument } = createRequire(join(racine, 'web/package.json'))('pdf-lib');
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/Scan/Scan.pdf';

// The share of the page's own words found in a recognised text (each word counted as often as it is
// written), so that a faster engine is not a worse reader.
const motsDe = (texte) => texte.replace(/[’‘]/g, "'").split(/\s+/).filter(Boolean);
const motsTrouves = (texte, attendus) => {
  const reste = new Map();
  for (const m of attendus) reste.set(m, (reste.get(m) ?? 0) + 1);
  let n = 0;
  for (const m of motsDe(texte)) if ((reste.get(m) ?? 0) > 0) { reste.set(m, reste.get(m) - 1); n++; }
  return n;
};

const PHRASES = [
  "L'insuffisance cardiaque se définit par l'incapacité du cœur à assurer un débit adapté aux besoins de l'organisme.",
  'Les éléments à retenir sont la dyspnée, les œdèmes des membres inférieurs et la fréquence cardiaque élevée.',
  "Le traitement étiologique doit être évalué avant l'épreuve, après la séance de révision du jeudi matin.",
  'La pression artérielle moyenne dépend du débit cardiaque et des résistances vasculaires périphériques.',
];

afficherCharge('before');
const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
const program = await startProgram({ home });
const d = program.driver;
await d.setScriptTimeout(600000);
try {
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const image = await d.execute(
    `const c = document.createElement('canvas'); c.width = 2480; c.height = 3508;
     const g = c.getContext('2d'); g.fillStyle = '#f2efe8'; g.fillRect(0, 0, c.width, c.height);
     g.fillStyle = '#2a2a2a'; g.font = '44px serif';
     for (let i = 0; i < 52; i++) g.fillText(arguments[0][i % arguments[0].length], 160, 260 + i * 62);
     return c.toDataURL('image/png');`,
    PHRASES,
  );
  const png = Buffer.from(image.split(',')[1], 'base64');
  const doc = await PDFDocument.create();
  const img = await doc.embedPng(png);
  for (let i = 0; i < PAGES; i++) doc.addPage([595.28, 841.89]).drawImage(img, { x: 0, y: 0, width: 595.28, height: 841.89 });
  mkdirSync(dirname(join(program.vault, REL)), { recursive: true });
  writeFileSync(join(program.vault, REL), await doc.save());
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 30000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dscan', 'Scan', 'pdf', 'Scan.pdf', 0, ${T}, ${T})`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dscan: REL })]],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    if (r.err) throw new Error(r.err);
  }
  const liste = async () => {
    const r = await program.invoke('db_query', { sql: "SELECT v FROM _meta WHERE k = 'ocr2:dscan'", params: [] });
    return r.ok?.[0]?.v ? JSON.parse(r.ok[0].v) : [];
  };
  // The web processes of the program (their command names are cut to 15 characters).
  const webs = () => {
    const shell = childrenOf(d.process.pid).find((p) => comm(p) === 'velunara');
    return shell ? childrenOf(shell).filter((p) => comm(p).startsWith('WebKitWeb')) : [];
  };
  const rss = () => Math.max(...webs().map((p) => Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))?.[1] ?? NaN) / 1024));
  // Where the web process's memory is, in MiB: the reserved cages (mappings of a GiB or more: typed
  // arrays' and the engines' WebAssembly heaps), the C heap, other anonymous memory, shared memory, files.
  const repartition = () => {
    const web = webs().sort((a, b) => Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${b}/status`, 'utf8'))?.[1]) - Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${a}/status`, 'utf8'))?.[1]))[0];
    const parts = { cages: 0, tas: 0, anonyme: 0, partagee: 0, fichiers: 0 };
    let taille = 0;
    let nom = '';
    for (const ligne of readFileSync(`/proc/${web}/smaps`, 'utf8').split('\n')) {
      const entete = /^([0-9a-f]+)-([0-9a-f]+) \S+ \S+ \S+ \d+\s*(.*)$/.exec(ligne);
      if (entete) {
        taille = (parseInt(entete[2], 16) - parseInt(entete[1], 16)) / 2 ** 20;
        nom = entete[3];
        continue;
      }
      const r = /^Rss:\s+(\d+) kB/.exec(ligne);
      if (!r) continue;
      const mo = Number(r[1]) / 1024;
      if (taille >= 1024) parts.cages += mo;
      else if (nom === '[heap]') parts.tas += mo;
      else if (nom === '' || nom.startsWith('[anon')) parts.anonyme += mo;
      else if (nom.startsWith('/memfd') || nom.startsWith('/dev/shm') || nom.includes('(deleted)')) parts.partagee += mo;
      else parts.fichiers += mo;
    }
    return Object.entries(parts).map(([k, v]) => `${k} ${v.toFixed(0)}`).join(', ');
  };

  const memoire0 = rss();
  const debut = Date.now();
  await d.navigate('velunara://app/?fenetre=atelier&doc=dscan');
  // Page 1 is recognised by itself as soon as it shows.
  let l = [];
  while ((l = await liste()).length < 1) await new Promise((r) => setTimeout(r, 100));
  const premiere = Date.now() - debut;
  await new Promise((r) => setTimeout(r, 1000));
  const memoire1 = rss();
  const repartition1 = repartition();

  // The window's thread of the web process (its task has the process's id): CPU time in ticks of 10 ms.
  const tempsFenetre = () => Math.max(...webs().map((p) => {
    const champs = readFileSync(`/proc/${p}/task/${p}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(champs[11]) + Number(champs[12]);
  }));
  const remettre = `window.__battement = { max: 0, dernier: performance.now(), longs: [] };`;
  const defiler = `const z = document.querySelector('.atelier-pages'); let sens = 1;
    window.__defile = setInterval(() => { z.scrollBy(0, 40 * sens); if (z.scrollTop + z.clientHeight >= z.scrollHeight - 2 || z.scrollTop <= 0) sens = -sens; }, 50);`;
  // The heartbeat, then the whole document: its first half without scrolling, the rest while the reader scrolls.
  await d.execute(`${remettre}
    window.__coeur = setInterval(() => { const b = window.__battement, t = performance.now(); if (t - b.dernier > 50) b.longs.push([b.dernier, t]); b.max = Math.max(b.max, t - b.dernier); b.dernier = t; }, 16);`);
  await d.execute(`const z = document.querySelector('.atelier-pages'); z.scrollTo({ top: z.querySelector('[data-page="2"]').offsetTop, behavior: 'instant' });`);
  await d.waitFor(`return document.querySelector('.atelier-ocr .ocr-tout') || document.querySelector('.atelier-ocr .ocr-arreter')`, { timeout: 120000 });
  await d.execute(`document.querySelector('.atelier-ocr .ocr-arreter')?.click();`);
  await d.waitFor(`return document.querySelector('.atelier-ocr .ocr-tout')`, { timeout: 120000 });
  const avant = (await liste()).length;
  const moitie = avant + Math.ceil((PAGES - avant) / 2);
  await d.execute(remettre);
  const cpu0 = tempsFenetre();
  await d.execute(`document.querySelector('.atelier-ocr .ocr-tout').click();`);
  const instants = [];
  const memoires = [];
  let n = avant;
  let t0 = Date.now();
  let calme = null;
  while (n < PAGES) {
    if (!calme && n >= moitie) {
      calme = { pages: n - avant, cpu: (tempsFenetre() - cpu0) * 10, duree: Date.now() - t0, ...(await d.execute(`return { max: window.__battement.max, longs: window.__battement.longs.length };`)) };
      await d.execute(remettre + defiler);
      t0 = Date.now();
    }
    await new Promise((r) => setTimeout(r, 100));
    const m = (await liste()).length;
    if (m > n) {
      instants.push(Date.now());
      n = m;
      memoires.push(rss());
    }
    if (Date.now() - t0 > 1200000) break;
    if (process.env.TRACE && (Date.now() - t0) % 10000 < 120) console.log('trace', n, await d.execute(`return document.querySelector('.atelier-ocr')?.textContent ?? '-'`));
  }
  const battement = await d.execute(`return window.__battement.max;`);
  // The longest gaps, each with the page's measures it overlaps.
  const longs = await d.execute(`const ms = performance.getEntriesByType('measure').filter((m) => m.name.startsWith('velunara:'));
    return window.__battement.longs.sort((a, b) => (b[1] - b[0]) - (a[1] - a[0])).slice(0, 6).map(([a, b]) =>
      [b - a, ms.filter((m) => m.startTime < b && m.startTime + m.duration > a).map((m) => m.name.replace('velunara:', '') + ' ' + m.duration.toFixed(0)).join(', ')]);`);
  const nLongs = await d.execute(`return window.__battement.longs.length`);
  const duree = Date.now() - t0;
  const memoireFinDuRun = rss();
  // The same scrolling once every page is recognised and the engine idle: what the reader alone
  // costs the window over the same recognised pages (their word layers are built as they come in).
  await d.execute(`window.__battement = { max: 0, dernier: performance.now(), longs: [] };`);
  await new Promise((r) => setTimeout(r, 15000));
  const seul = await d.execute(`clearInterval(window.__coeur); clearInterval(window.__defile); return [window.__battement.max, window.__battement.longs.length];`);
  await new Promise((r) => setTimeout(r, 1000));
  const memoire20 = rss();
  const repartition20 = repartition();
  // Then nothing for 70 s: the engine is released 60 s after its last page, and the collector and the
  // allocators have had time to give back what is no longer used. What stays is what the window keeps.
  await new Promise((r) => setTimeout(r, 70000));
  const memoireRepos = rss();
  const repartitionRepos = repartition();
  const parPage = instants.slice(1).map((t, i) => t - instants[i]);
  const mesures = await d.execute(`return performance.getEntriesByType('measure').filter((m) => m.name.startsWith('velunara:ocr')).map((m) => [m.name, m.duration])`);
  const chargeApres = charge();
  // Every page is the same picture: each page's text against the words drawn on it.
  const attendus = motsDe(Array.from({ length: 52 }, (_, i) => PHRASES[i % PHRASES.length]).join('\n'));
  const lus = [];
  for (const p of await liste()) {
    const r = await program.invoke('db_query', { sql: "SELECT v FROM _meta WHERE k = ?", params: [`ocr2:dscan:${p}`] });
    if (r.ok?.[0]?.v) lus.push(motsTrouves(JSON.parse(r.ok[0].v).texte ?? '', attendus));
  }
  const demarrages = mesures.filter(([nom]) => nom === 'velunara:ocr:demarrage').map(([, v]) => v);
  const pages = mesures.filter(([nom]) => nom === 'velunara:ocr:page').map(([, v]) => v);

  console.log(`pages: ${PAGES} of 2480 × 3508 at 300 dpi, dense French text`);
  console.log(`page 1 stored, from opening the workshop (engine start included): ${premiere} ms`);
  if (demarrages.length) console.log(`engine start: ${demarrages.map((v) => v.toFixed(0)).join(', ')} ms (goal under 1,000)`);
  console.log(`one page, between stores during "Tout le document": median ${median(parPage)} ms over ${parPage.length} (goal under 4,000)`);
  if (pages.length) console.log(`one page, measured in the page: median ${median(pages).toFixed(0)} ms over ${pages.length}`);
  for (const nom of [...new Set(mesures.map(([n]) => n))].filter((n) => !['velunara:ocr:page', 'velunara:ocr:demarrage'].includes(n))) {
    const v = mesures.filter(([n]) => n === nom).map(([, x]) => x);
    console.log(`  ${nom.slice('velunara:ocr:'.length)}: median ${median(v).toFixed(0)} ms, max ${Math.max(...v).toFixed(0)} ms over ${v.length}`);
  }
  // Each page's engines, in the order pages were read: the first page after the engines start apart.
  const parPageMoteur = mesures.filter(([nom]) => nom === 'velunara:ocr:moteur').map(([, v]) => v.toFixed(0));
  const bandesMs = mesures.filter(([nom]) => nom === 'velunara:ocr:bande').map(([, v]) => v.toFixed(0));
  console.log(`engines, page by page: ${parPageMoteur.join(', ')} ms; bands, in turn: ${bandesMs.join(', ')} ms`);
  if (lus.length) console.log(`words drawn on a page found in its stored text: ${Math.min(...lus)}–${Math.max(...lus)} of ${attendus.length} over ${lus.length} pages`);
  if (calme) {
    console.log(`recognising ${calme.pages} pages without scrolling (${(calme.duree / 1000).toFixed(0)} s): longest gap ${calme.max.toFixed(0)} ms, ${calme.longs} gaps over 50 ms; the window's thread used ${calme.cpu} ms of CPU, ${(calme.cpu / calme.pages).toFixed(0)} ms a page`);
  }
  console.log(`longest gap of a 16 ms heartbeat while recognising and scrolling: ${battement.toFixed(0)} ms (goal under 50)`);
  console.log(`the same scrolling for 15 s after the run, every page recognised: longest gap ${seul[0].toFixed(0)} ms, ${seul[1]} gaps over 50 ms`);
  console.log(`gaps over 50 ms while recognising and scrolling (${(duree / 1000).toFixed(0)} s): ${nLongs}; the longest, with the page's measures they overlap:`);
  for (const [duree, noms] of longs) console.log(`  ${duree.toFixed(0)} ms: ${noms || '(none)'}`);
  console.log(`machine load while recognising: ${chargeApres} (1, 5, 15 min, at the end of the run)`);
  console.log(`web process memory: ${memoire0.toFixed(0)} MiB before the workshop opens, ${memoire1.toFixed(0)} MiB after 1 page, ${memoire20.toFixed(0)} MiB after ${n} (goal within 50 MiB)`);
  console.log(`  as each page was stored (scrolling from page ${avant + (calme?.pages ?? 0) + 1} on): ${memoires.map((v) => v.toFixed(0)).join(', ')} MiB; at the run's end ${memoireFinDuRun.toFixed(0)} MiB, before the reader alone scrolls`);
  console.log(`  where, after 1 page: ${repartition1}; after ${n}: ${repartition20} MiB`);
  console.log(`  70 s later, the engine released and the window idle: ${memoireRepos.toFixed(0)} MiB (${repartitionRepos})`);

  // The native engine on the same picture, where it is installed.
  const natif = spawnSync('tesseract', ['--version'], { encoding: 'utf8' });
  if (natif.status !== 0) console.log('native engine: tesseract not installed here');
  else {
    const dossier = mkdtempSync(join(tmpdir(), 'velunara-tess-'));
    writeFileSync(join(dossier, 'page.png'), png);
    writeFileSync(join(dossier, 'fra.traineddata'), gunzipSync(readFileSync(join(racine, 'web/node_modules/@tesseract.js-data/fra/4.0.0_best_int/fra.traineddata.gz'))));
    const durees = [];
    let texteNatif = '';
    for (let i = 0; i < 3; i++) {
      const t = Date.now();
      texteNatif = spawnSync('tesseract', ['page.png', '-', '--tessdata-dir', dossier, '-l', 'fra', '--oem', '1', '--dpi', '300'], { cwd: dossier, encoding: 'utf8', env: { ...process.env, OMP_THREAD_LIMIT: '1' } }).stdout ?? '';
      durees.push(Date.now() - t);
    }
    // One thread, as ours: the engine's OpenMP threads spin on a busy machine and take many times longer.
    console.log(`native engine, same model and picture, one thread: median ${median(durees)} ms (ours within 1.5× of it is the goal); words found ${motsTrouves(texteNatif, attendus)} of ${attendus.length}`);
  }
} finally {
  await program.stop();
}
