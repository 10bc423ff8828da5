// Benchmark of the device journals and the replication engine against the
// stdin/stdout harness: three devices' journals of 1,000,000 operations in
// all, the first pull of an empty device (split by step, with its longest
// pause between two progress reports and peak memory), 100 local writes with
// 100,000 tombstones in the clock map, bytes per operation after zstd, and
// a pull of one new operation at full scale. Runs
// bench/journal/mesure-journal.test.ts with the page's Vitest.
//
// Run by hand after `make build`:   node bench/journal.mjs
// VELUNARA_HARNESS picks another harness; VELUNARA_BENCH_ECHELLE (default 1)
// scales the journals down.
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
env.NODE_OPTIONS = `${env.NODE_OPTIONS ?? ''} --max-old-space-size=8192 --expose-gc`.trim();
const r = spawnSync(
  join(web, 'node_modules/.bin/vitest'),
  ['run', '--root', join(racine, 'bench/journal'), '--globals', '--silent=false', '--reporter=verbose', '--testTimeout=3600000'],
  { cwd: web, env, stdio: 'inherit' },
);
process.exit(r.status ?? 1);
