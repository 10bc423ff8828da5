// A 2 GiB vault file fetched whole (no Range) through the asset scheme in the
// real window: the time to the first bytes and to the last, how long the
// window's frames wait meanwhile (the longest gap between two animation
// frames), and the peak memory of the program. Then the same file in Range
// requests of 1 MiB, as the PDF viewer reads.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/asset_window.mjs
import { closeSync, ftruncateSync, mkdirSync, openSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { printPeaks } from './lib/processus.mjs';

const SIZE = 2 * 1024 * 1024 * 1024;

const program = await startProgram();
try {
  await program.invoke('vault_open', { root: program.vault });
  mkdirSync(join(program.vault, 'Cours'), { recursive: true });
  const path = join(program.vault, 'Cours', 'gros.bin');
  const fd = openSync(path, 'w');
  ftruncateSync(fd, SIZE); // sparse: every byte reads 0, no disk used
  closeSync(fd);
  await program.driver.setScriptTimeout(600_000);
  const url = `velunara-asset://localhost/${encodeURIComponent(path)}`;
  const whole = await program.driver.executeAsync(
    `const [url, done] = arguments;
     let gap = 0, last = performance.now(), running = true;
     const frame = (t) => { gap = Math.max(gap, t - last); last = t; if (running) requestAnimationFrame(frame); };
     requestAnimationFrame(frame);
     const t0 = performance.now();
     fetch(url).then(async (r) => {
       const first = performance.now() - t0;
       const reader = r.body.getReader();
       let n = 0;
       for (;;) { const { done: end, value } = await reader.read(); if (end) break; n += value.length; }
       running = false;
       return { bytes: n, first, total: performance.now() - t0, gap };
     }).then(done, (e) => done(String(e)));`,
    url,
  );
  console.log(`whole file: ${(whole.bytes / 2 ** 20).toFixed(0)} MiB, first bytes after ${whole.first.toFixed(0)} ms, ` +
    `all after ${(whole.total / 1000).toFixed(1)} s, longest wait between two frames ${whole.gap.toFixed(0)} ms`);
  const ranges = await program.driver.executeAsync(
    `const [url, done] = arguments;
     const t0 = performance.now();
     (async () => {
       for (let i = 0; i < 64; i++) {
         const r = await fetch(url, { headers: { Range: 'bytes=' + (i * 2 ** 24) + '-' + (i * 2 ** 24 + 2 ** 20 - 1) } });
         if (r.status !== 206 || (await r.arrayBuffer()).byteLength !== 2 ** 20) throw new Error('range ' + i);
       }
       return (performance.now() - t0) / 64;
     })().then(done, (e) => done(String(e)));`,
    url,
  );
  console.log(`1 MiB ranges: ${typeof ranges === 'number' ? ranges.toFixed(1) + ' ms each (mean of 64)' : ranges}`);
  printPeaks(program.driver);
} finally {
  await program.stop();
}
