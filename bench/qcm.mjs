// Benchmark of the exam rules and store against the stdin/stdout harness:
// rescoring 400,000 answers with both scorers, importing a 2,000-question
// exam file into the store, exporting it again. Runs bench/qcm/mesure-qcm.test.ts
// with the page's Vitest (the code is TypeScript) and prints its figures.
//
// Run by hand after `make build`:   node bench/qcm.mjs
// VELUNARA_HARNESS picks another harness; VELUNARA_BENCH_TOURS (default 5) sets the runs.
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const env = { ...process.env };
env.VELUNARA_HARNESS ??= join(racine, 'build/velunara-harness');
if (!existsSync(env.VELUNARA_HARNESS)) {
  console.error(`harness not found: ${env.VELUNARA_HARNESS} (make build, or set VELUNARA_HARNESS)`);
  process.exit(1);
}
// 1. Rescoring, on the scorers bundled as the page has them (Vite's
// development transform, which Vitest uses, measures several times slower).
{
  const vite = await import(pathToFileURL(createRequire(join(web, 'package.json')).resolve('vite')).href);
  const dir = mkdtempSync(join(tmpdir(), 'velunara-qcm-bench-'));
  const entry = join(dir, 'entry.ts');
  writeFileSync(entry, `export * from ${JSON.stringify(join(web, 'src/decks/qcm.ts'))};\n`);
  await vite.build({
    root: web, configFile: false, logLevel: 'warn', publicDir: false,
    build: { ssr: entry, outDir: join(dir, 'out'), emptyOutDir: true, minify: false,
      rollupOptions: { output: { format: 'es', entryFileNames: 'bundle.mjs' } } },
    ssr: { noExternal: true },
  });
  const m = await import(pathToFileURL(join(dir, 'out', 'bundle.mjs')).href);
  let graine = 7;
  const hasard = () => {
    graine = (graine + 0x6d2b79f5) >>> 0;
    let t = graine;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const entier = (n) => Math.floor(hasard() * n);
  const options = (n) => {
    const justes = 1 + entier(3);
    return Array.from({ length: n }, (_, i) => {
      const o = { text: `Proposition ${i}`, correct: i < justes };
      return entier(10) === 0 ? { ...o, statut: o.correct ? 'indispensable' : 'inacceptable' } : o;
    });
  };
  // 500 series of 50 questions; 10,000 attempts of 40 answers.
  const questions = Array.from({ length: 500 * 50 }, () => {
    const opts = options(4 + entier(3));
    return { options: opts, format: m.formatDeQuestion(opts, entier(4) === 0) };
  });
  const reponses = Array.from({ length: 10_000 * 40 }, () => {
    const q = questions[entier(questions.length)];
    const selected = [];
    for (let i = 0; i < q.options.length; i++) if (hasard() < 0.35) selected.push(i);
    return { q, selected };
  });
  const temps = [];
  let total = 0;
  for (let t = 0; t < 7; t++) {
    const debut = performance.now();
    for (const { q, selected } of reponses) {
      total += m.noterReponse(q, selected, m.BAREME_CLASSIQUE).delta;
      total += m.noterReponse(q, selected, m.BAREME_EDN).delta;
    }
    temps.push(performance.now() - debut);
  }
  temps.sort((a, b) => a - b);
  console.log(`rescoring ${reponses.length} answers with both scorers: median ${temps[3].toFixed(1)} ms  [goal < 100 ms] (${total.toFixed(0)})`);
  rmSync(dir, { recursive: true, force: true });
}

// 2 and 3. Import and export through the harness.
const r = spawnSync(
  join(web, 'node_modules/.bin/vitest'),
  ['run', '--root', join(racine, 'bench/qcm'), '--globals', '--silent=false', '--reporter=verbose', '--testTimeout=600000'],
  { cwd: web, env, stdio: 'inherit' },
);
process.exit(r.status ?? 1);
