// Benchmark of the progression archive between two devices (two harness
// processes): full export of a generated vault, first import into an empty
// vault, re-import writing nothing. Runs bench/localdb/mesure-echange.test.ts
// with the page's Vitest and prints its figures.
//
// Run by hand after `make build`:   node bench/echange.mjs
// VELUNARA_HARNESS picks another harness; VELUNARA_BENCH_ECHELLE (default 1)
// scales the vault down; VELUNARA_BENCH_ARCHIVE=<path> writes the exported
// archive there and stops after the export.
import { spawnSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const env = { ...process.env };
env.VELUNARA_HARNESS ??= join(racine, 'build/velunara-harness');
if (!existsSync(env.VELUNARA_HARNESS)) {
  console.error(`harness not found: ${env.VELUNARA_HARNESS} (make build, or set VELUNARA_HARNESS)`);
  process.exit(1);
}
env.NODE_OPTIONS = `${env.NODE_OPTIONS ?? ''} --max-old-space-size=8192`.trim();
const r = spawnSync(
  join(web, 'node_modules/.bin/vitest'),
  ['run', 'mesure-echange', '--root', join(racine, 'bench/localdb'), '--globals', '--silent=false', '--reporter=verbose', '--testTimeout=3600000'],
  { cwd: web, env, stdio: 'inherit' },
);
process.exit(r.status ?? 1);
