// Every deck of the large student's vault written as an Anki package in the
// real window ("Tout exporter pour Anki" in the deck list's menu): from the
// click to the dialog's "Terminé", the longest gap between two frames while
// it runs (and how many frames, how many gaps over 50 and 100 ms), and, as a floor measured in the same run, zlib alone deflating
// the package's collection. The vault is copied first: the package lands in
// its `Exports`.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   VELUNARA_BENCH_COFFRES=<folder> xvfb-run -a node bench/anki_window.mjs
// VELUNARA_BINARY chooses the program, VELUNARA_BENCH_TOURS the runs (2).
import { execFileSync } from 'node:child_process';
import { cpSync, existsSync, mkdtempSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { deflateRawSync } from 'node:zlib';
import { charge } from './lib/charge.mjs';
import { demarrerSurCoffre } from './lib/depart.mjs';

const coffres = process.env.VELUNARA_BENCH_COFFRES;
const source = coffres ? join(coffres, 'full/Velunara') : '';
if (!existsSync(join(source, 'velunara.db'))) {
  console.error('no vault: set VELUNARA_BENCH_COFFRES (see bench/demarrage_window.mjs)');
  process.exit(2);
}
const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? 2);

const copie = mkdtempSync(join(tmpdir(), 'velunara-bench-anki-'));
const folder = join(copie, 'Velunara');
cpSync(source, folder, { recursive: true });
const { program, fermer } = await demarrerSurCoffre(folder);
const d = program.driver;
try {
  await d.setScriptTimeout(600_000);
  await d.executeAsync(
    `const done = arguments[0];
     const check = () => performance.getEntriesByName("velunara:page jusqu'à la base prête").length ? setTimeout(done, 3000) : setTimeout(check, 50);
     check();`,
  );
  // The dialog's texts are read in French.
  await d.execute(`localStorage.setItem('velunara.langue', 'fr');`);
  for (let tour = 0; tour < TOURS; tour++) {
    await d.navigate('velunara://app/flashcards');
    await d.waitFor('return !!document.querySelector(".decks-actions .mvi-bouton")', { timeout: 120_000 });
    await d.execute(`document.querySelector('.decks-actions .mvi-bouton').click()`);
    await d.waitFor(`return [...document.querySelectorAll('.decks-actions .mvi-item')].some((e) => e.textContent.includes('Tout exporter pour Anki'))`).catch(async (e) => {
      console.log(await d.execute(`return [...document.querySelectorAll('.mvi-item, .mvi-bouton')].map((e) => e.className + ': ' + e.textContent).join(' | ') + ' || ' + document.body.innerText.slice(0, 500)`));
      throw e;
    });
    const chargeAvant = charge();
    // The longest gap between two frames from the click to the dialog's end.
    const r = await d.executeAsync(
      `const done = arguments[0];
       let dernier = performance.now();
       let pire = 0;
       let images = 0;
       let sur50 = 0;
       let sur100 = 0;
       const longs = [];
       let fini = false;
       const image = (t) => {
         const ecart = t - dernier;
         pire = Math.max(pire, ecart);
         images += 1;
         if (ecart > 50) sur50 += 1;
         if (ecart > 100) sur100 += 1;
         if (ecart > 100) longs.push([Math.round(dernier - t0), Math.round(ecart)]);
         dernier = t;
         if (!fini) requestAnimationFrame(image);
       };
       requestAnimationFrame(image);
       const t0 = performance.now();
       [...document.querySelectorAll('.decks-actions .mvi-item')].find((e) => e.textContent.includes('Tout exporter pour Anki')).click();
       const attendre = () => {
         const m = document.querySelector('.iedeck');
         if (m && m.textContent.includes('Terminé')) {
           fini = true;
           done({ ms: performance.now() - t0, pire, images, sur50, sur100, longs, t0, texte: m.textContent });
         } else setTimeout(attendre, 20);
       };
       attendre();`,
    );
    // Each phase's span, and where the gaps over 100 ms began, in ms from the click.
    const phases = await d.execute(
      `const m = performance.getEntriesByType('measure').filter((e) => e.name.startsWith('velunara:anki: '));
       performance.clearMeasures();
       return m.map((e) => e.name.slice(15) + ' ' + Math.round(e.duration) + ' (from ' + Math.round(e.startTime - arguments[0]) + ')').join(', ');`,
      r.t0,
    );
    const exports = join(folder, 'Exports');
    const nom = readdirSync(exports).filter((f) => f.endsWith('.apkg')).sort((a, b) => statSync(join(exports, b)).mtimeMs - statSync(join(exports, a)).mtimeMs)[0];
    const paquet = join(exports, nom);
    const collection = execFileSync('unzip', ['-p', paquet, 'collection.anki21'], { maxBuffer: 1 << 30 });
    const t = performance.now();
    deflateRawSync(collection, { level: 6 });
    const zlib = performance.now() - t;
    const resume = (/\d[\d\s ]* notes[^.]*/.exec(r.texte) ?? [''])[0];
    console.log(
      `run ${tour + 1}: export ${(r.ms / 1000).toFixed(2)} s, longest frame gap ${Math.round(r.pire)} ms (${r.images} frames, ${r.sur50} gaps over 50 ms, ${r.sur100} over 100 ms); ${resume}; package ${(statSync(paquet).size / 1048576).toFixed(1)} MiB, ` +
        `collection ${(collection.length / 1048576).toFixed(1)} MiB (zlib alone ${(zlib / 1000).toFixed(2)} s); load ${chargeAvant} → ${charge()}`,
    );
    if (phases) console.log(`  phases (ms): ${phases}`);
    if (r.longs.length) console.log(`  gaps over 100 ms (from, length): ${r.longs.map(([a, b]) => `${a} ${b}`).join(', ')}`);
    rmSync(paquet);
    await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Terminé')?.click()`);
  }
} finally {
  await fermer();
  rmSync(copie, { recursive: true, force: true });
}
