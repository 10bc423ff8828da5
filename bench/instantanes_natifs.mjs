// The native side of start-up alone: every table of the bench vault read as
// column snapshots, the way the window reads them (whole, or in ranges of
// 50,000 rowids; the window's threads, four to six; a fresh start each run),
// each read's median time next to SQLite alone stepping the same rows. No
// window: what the page waits for before the transfer.
//
// Run by hand after `make build`:
//   node bench/instantanes_natifs.mjs [velunara.db]
// The database defaults to the full vault of bench/demarrage_window.mjs
// under VELUNARA_BENCH_COFFRES; it is copied first (the benchmark opens it as
// the program does, and the vaults there are only read).
// VELUNARA_BENCH_TOURS sets the runs (5); VELUNARA_BENCH_INSTANTANES another
// build of the benchmark program (to compare two versions back to back).
import { spawnSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const coffres = process.env.VELUNARA_BENCH_COFFRES;
const source = process.argv[2] ?? (coffres ? join(coffres, 'full/Velunara/velunara.db') : undefined);
if (!source || !existsSync(source)) {
  console.error('no database: give one, or set VELUNARA_BENCH_COFFRES (see bench/demarrage_window.mjs)');
  process.exit(2);
}
const program = process.env.VELUNARA_BENCH_INSTANTANES ?? join(root, 'build/velunara-bench-instantanes');
const tours = process.env.VELUNARA_BENCH_TOURS ?? '5';

const dir = mkdtempSync(join(tmpdir(), 'velunara-bench-instantanes-'));
try {
  const db = join(dir, 'velunara.db');
  copyFileSync(source, db);
  if (existsSync(`${source}-wal`)) copyFileSync(`${source}-wal`, `${db}-wal`);
  const r = spawnSync(program, [db, tours], { stdio: 'inherit' });
  if (r.status !== 0) process.exitCode = 1;
} finally {
  rmSync(dir, { recursive: true, force: true });
}
