// The deflate of one large text split across threads, outside the window:
// Node's zlib deflating the whole text on one thread (the floor the window's
// export is compared with), then the text cut into segments deflated by
// several threads, each segment's stream walked to its final block and made
// to go on by the page's own code (web/src/lib/jointure-deflate.ts), joined
// and checked (inflated back whole, its CRC-32 combined from the segments').
//
//   node bench/deflate_segments.mjs [text]
// The text defaults to `progression.json` of the archive bench/echange.mjs
// exports (`/tmp/velunara-progression-1.zip`). VELUNARA_BENCH_THREADS (default:
// the cores less one, at most 4) and VELUNARA_BENCH_SEGMENT (MiB, default 8).
// Then the walk alone: every segment's stream walked again on this thread,
// three times; with VELUNARA_BENCH_AVANT=path of another `jointure-deflate.ts`
// (a former build's, e.g. `git show main:web/src/lib/jointure-deflate.ts`),
// that walk too, alternated with this one on the same streams.
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { availableParallelism, tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { Worker, isMainThread, parentPort, workerData } from 'node:worker_threads';
import { crc32, deflateRawSync, inflateRawSync } from 'node:zlib';

if (!isMainThread) {
  // A thread: deflates each segment it is given, walks and opens it unless last.
  const { parcourirDeflate, ouvrirFin } = await import(workerData.module);
  parentPort.on('message', ({ k, octets, dernier }) => {
    const t0 = performance.now();
    let d = deflateRawSync(octets, { level: 6 });
    const t1 = performance.now();
    const brut = d;
    if (!dernier) d = ouvrirFin(d, parcourirDeflate(d));
    parentPort.postMessage({ k, d, brut, crc: crc32(octets), taille: octets.length, deflate: t1 - t0, parcours: performance.now() - t1 });
  });
} else {
  const { charge } = await import('./lib/charge.mjs');
  const { tempFolder } = await import('../e2e/lib/program.mjs');
  const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
  const web = join(racine, 'web');
  const exiger = createRequire(join(web, 'package.json'));
  const vite = await import(pathToFileURL(exiger.resolve('vite')).href);
  const construire = async (source) => {
    const construit = tempFolder('velunara-deflate-');
    await vite.build({
      root: web, configFile: false, logLevel: 'warn', publicDir: false,
      build: { ssr: source, outDir: construit, emptyOutDir: true, minify: false, rollupOptions: { output: { format: 'es', entryFileNames: 'jointure.mjs' } } },
    });
    return pathToFileURL(join(construit, 'jointure.mjs')).href;
  };
  const module = await construire(join(web, 'src/lib/jointure-deflate.ts'));
  const { combinerCrc, parcourirDeflate } = await import(module);
  const avant = process.env.VELUNARA_BENCH_AVANT ? (await import(await construire(resolve(process.env.VELUNARA_BENCH_AVANT)))).parcourirDeflate : null;

  const chemin = process.argv[2];
  const texte = chemin
    ? readFileSync(chemin)
    : spawnSync('unzip', ['-p', join(tmpdir(), 'velunara-progression-1.zip'), 'progression.json'], { maxBuffer: 2 ** 31 }).stdout;
  const threads = Number(process.env.VELUNARA_BENCH_THREADS ?? Math.max(1, Math.min(4, availableParallelism() - 1)));
  const segment = Number(process.env.VELUNARA_BENCH_SEGMENT ?? '8') * 2 ** 20;
  const mo = (n) => (n / 1e6).toFixed(1);
  console.log(`text: ${mo(texte.length)} MB; machine load (start): ${charge()}`);

  let t = performance.now();
  const seul = deflateRawSync(texte, { level: 6 });
  const tSeul = performance.now() - t;
  console.log(`Node's zlib, one thread: ${(tSeul / 1000).toFixed(2)} s (${mo(texte.length / (tSeul / 1000))} MB/s), ${mo(seul.length)} MB; load ${charge()}`);

  const workers = Array.from({ length: threads }, () => new Worker(fileURLToPath(import.meta.url), { workerData: { module } }));
  t = performance.now();
  const n = Math.max(1, Math.ceil(texte.length / segment));
  const faits = await new Promise((ok) => {
    const r = new Array(n);
    let restants = n;
    for (const w of workers)
      w.on('message', (m) => {
        r[m.k] = m;
        if (--restants === 0) ok(r);
      });
    // Each segment copied out: a view would carry the whole text with it.
    for (let k = 0; k < n; k++) workers[k % threads].postMessage({ k, octets: Uint8Array.prototype.slice.call(texte, k * segment, (k + 1) * segment), dernier: k === n - 1 });
  });
  const joint = Buffer.concat(faits.map((f) => f.d));
  const tSegments = performance.now() - t;
  let crc = 0;
  for (const f of faits) crc = combinerCrc(crc, f.crc, f.taille);
  const somme = (cle) => faits.reduce((s, f) => s + f[cle], 0) / 1000;
  console.log(
    `${threads} threads, ${n} segments of ${segment / 2 ** 20} MiB: ${(tSegments / 1000).toFixed(2)} s = ${(tSeul / tSegments).toFixed(2)}× one thread, ${mo(joint.length)} MB (+${((joint.length / seul.length - 1) * 100).toFixed(2)} %); ` +
      `deflate ${somme('deflate').toFixed(2)} s and walk ${somme('parcours').toFixed(2)} s of thread time; load ${charge()}`,
  );
  for (const w of workers) await w.terminate();

  // The walk alone, on this thread: its rate over the deflated bytes and
  // over the text they stand for.
  const bruts = faits.map((f) => f.brut);
  const octetsBruts = bruts.reduce((s, b) => s + b.length, 0);
  const marcher = (parcourir) => {
    const t0 = performance.now();
    let taille = 0;
    for (const b of bruts) taille += parcourir(b).taille;
    return [(performance.now() - t0) / 1000, taille === texte.length ? '' : ` (walked to ${taille} bytes, not ${texte.length})`];
  };
  for (let tour = 0; tour < 3; tour++) {
    for (const [nom, parcourir] of avant ? [['before', avant], ['this build', parcourirDeflate]] : [['this build', parcourirDeflate]]) {
      const [s, faux] = marcher(parcourir);
      console.log(`walk alone (${nom}): ${s.toFixed(2)} s, ${mo(octetsBruts / s)} MB/s deflated, ${mo(texte.length / s)} MB/s of text${faux}; load ${charge()}`);
      if (faux && parcourir === parcourirDeflate) process.exitCode = 1;
    }
  }

  const ok = inflateRawSync(joint).equals(texte) && crc === crc32(texte);
  console.log(`joined stream inflates to the text and its combined CRC-32 is the text's: ${ok ? 'yes' : 'NO'}`);
  if (!ok) process.exitCode = 1;
}
