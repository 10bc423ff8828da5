// Benchmark of the hostile files (an unclosed-cloze note, texts of '<', a
// timetable whose zone changes every minute, zip, Word, dense progression
// and Anki zstd bombs): time to refusal and peak memory of each, with the
// machine's load printed beside. Runs bench/hostiles/mesure-hostiles.test.ts
// with the page's Vitest. Needs Debian's `zstd` command.
//
// Run by hand:   node bench/hostiles.mjs
import { execFileSync, spawnSync } from 'node:child_process';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const racine = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const web = join(racine, 'web');
const charge = () => execFileSync('uptime', { encoding: 'utf8' }).trim();
console.log(`load before: ${charge()}`);
const env = { ...process.env, NODE_OPTIONS: `${process.env.NODE_OPTIONS ?? ''} --max-old-space-size=8192`.trim() };
const r = spawnSync(
  join(web, 'node_modules/.bin/vitest'),
  ['run', 'mesure-hostiles', '--root', join(racine, 'bench/hostiles'), '--globals', '--silent=false', '--reporter=verbose', '--testTimeout=3600000'],
  { cwd: web, env, stdio: 'inherit' },
);
console.log(`load after:  ${charge()}`);
process.exit(r.status ?? 1);
