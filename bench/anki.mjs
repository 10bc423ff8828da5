// Benchmark of Anki packages in the page's engine outside the window:
// a generated package of 30,000 notes, 300,000 review logs and 2,000
// pictures read as anki21 and anki21b, then written back. Runs
// bench/anki/mesure-anki.test.ts with the page's Vitest.
//
// Run by hand:   node bench/anki.mjs   (VELUNARA_BENCH_NOTES=5000 for a smaller one)
import { spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const env = { ...process.env, NODE_OPTIONS: `${process.env.NODE_OPTIONS ?? ''} --max-old-space-size=8192`.trim() };
const r = spawnSync(
  join(web, 'node_modules/.bin/vitest'),
  ['run', 'mesure-anki', '--root', join(racine, 'bench/anki'), '--globals', '--silent=false', '--reporter=verbose', '--testTimeout=3600000'],
  { cwd: web, env, stdio: 'inherit' },
);
process.exit(r.status ?? 1);
