// Deflate in the real window, the same bytes three ways: fflate (the page's
// zip library, JavaScript, on the page's thread), the web
// view's own CompressionStream (the system's zlib; what the page's zip writer
// uses where the engine has it) and, for reference, Node's zlib outside the
// window. The data: a progression-like JSON text and pseudo-random
// half-compressible bytes, VELUNARA_BENCH_MO megabytes each (default 32).
// Prints MB/s (megabytes of input a second), each way's ratio to Node's
// zlib, the sizes, and the machine's load before and after.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/deflate_window.mjs
import { readFileSync } from 'node:fs';
import { deflateRawSync } from 'node:zlib';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';

const MO = Number(process.env.VELUNARA_BENCH_MO ?? 32);
const RUNS = Number(process.env.VELUNARA_BENCH_TOURS ?? 3);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// The same generators in Node and in the page (their text goes over as is).
const GENERATEURS = `
  const json = (mo) => {
    const parts = [];
    let n = 0;
    for (let i = 0; n < mo * 1048576; i++) {
      const s = '{"id":"' + (i * 2654435761 >>> 0).toString(16) + '-' + i + '","card_id":"c' + (i % 50000) +
        '","rating":' + (1 + i % 4) + ',"stability":' + (1 + (i % 997) / 10) + ',"reviewed_at":"2024-01-' +
        String(1 + i % 28).padStart(2, '0') + 'T08:' + String(i % 60).padStart(2, '0') + ':00.000Z"},';
      parts.push(s);
      n += s.length;
    }
    return new TextEncoder().encode(parts.join(''));
  };
  const octets = (mo) => {
    const o = new Uint8Array(mo * 1048576);
    let x = 1;
    for (let i = 0; i < o.length; i++) {
      x = Math.imul(x ^ (x >>> 15), 2246822507) + i | 0;
      o[i] = (x >>> 24) & (i & 1024 ? 0xff : 0x0f);
    }
    return o;
  };`;
const { json, octets } = new Function(`${GENERATEURS}; return { json, octets };`)();

afficherCharge('before');
const donnees = { json: json(MO), octets: octets(MO) };
const node = {};
for (const [nom, d] of Object.entries(donnees)) {
  const temps = [];
  let taille = 0;
  for (let i = 0; i < RUNS; i++) {
    const t = performance.now();
    taille = deflateRawSync(d, { level: 6 }).length;
    temps.push(performance.now() - t);
  }
  node[nom] = { ms: median(temps), taille };
}

// fflate's own build, put in the page's script as it is (the page loads its
// copy only with the first archive, under a name that changes per build).
const FFLATE = readFileSync(new URL('../web/node_modules/fflate/umd/index.js', import.meta.url), 'utf8');

const program = await startProgram();
const d = program.driver;
let page;
try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  page = await d.executeAsync(
    `const [mo, runs, done] = arguments;
     ${GENERATEURS}
     const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
     const natif = async (o) => {
       const flux = new CompressionStream('deflate-raw');
       const w = flux.writable.getWriter();
       const lu = new Response(flux.readable).arrayBuffer();
       for (let i = 0; i < o.length; i += 1048576) await w.write(o.subarray(i, i + 1048576));
       await w.close();
       return new Uint8Array(await lu);
     };
     (async () => {
       const fflate = (() => { const module = { exports: {} }; const exports = module.exports;
         ${FFLATE}
         ; return module.exports; })();
       const sortie = {};
       for (const [nom, o] of Object.entries({ json: json(mo), octets: octets(mo) })) {
         const t = { natif: [], fflate: [] };
         const taille = {};
         for (let r = 0; r < runs; r++) {
           let t0 = performance.now();
           taille.natif = (await natif(o)).length;
           t.natif.push(performance.now() - t0);
           if (fflate) {
             t0 = performance.now();
             taille.fflate = fflate.deflateSync(o, { level: 6 }).length;
             t.fflate.push(performance.now() - t0);
           }
         }
         sortie[nom] = { natif: { ms: median(t.natif), taille: taille.natif },
           fflate: fflate ? { ms: median(t.fflate), taille: taille.fflate } : null };
       }
       done(sortie);
     })().catch((e) => done({ error: String(e) }));`,
    MO,
    RUNS,
  );
} finally {
  await program.stop();
}
if (page.error) throw new Error(page.error);
const mbs = (ms) => (MO * 1.048576 / (ms / 1000)).toFixed(0);
for (const nom of Object.keys(donnees)) {
  const z = node[nom];
  console.log(`${nom}, ${MO} MiB: Node's zlib ${mbs(z.ms)} MB/s (${z.taille} bytes)`);
  for (const [facon, f] of Object.entries(page[nom])) {
    if (!f) {
      console.log(`  ${facon}: not reachable from the page`);
      continue;
    }
    console.log(`  ${facon} in the window: ${mbs(f.ms)} MB/s = ${(z.ms / f.ms).toFixed(2)}× Node's zlib (${f.taille} bytes)`);
  }
}
afficherCharge('after');
