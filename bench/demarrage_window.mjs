// Start-up of the real window on a vault holding 1,000,000 review logs:
// time from the page's start to the first screen that is not "Chargement…"
// (the local database ready), and the peak memory of the program and its web
// process.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/demarrage_window.mjs
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { printPeaks } from './lib/processus.mjs';

const ROWS = 1_000_000;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const harnessPath = process.env.VELUNARA_HARNESS_BINARY || join(root, 'build/velunara-harness');

// The vault, filled through the harness with one generating statement; the
// page creates the other tables itself when it opens the vault.
const home = mkdtempSync(join(tmpdir(), 'velunara-bench-'));
const vault = join(home, 'Coffre');
mkdirSync(vault);
const harness = spawn(harnessPath, [], { env: { ...process.env, HOME: home }, stdio: ['pipe', 'pipe', 'inherit'] });
const lines = createInterface({ input: harness.stdout })[Symbol.asyncIterator]();
const call = async (cmd, args) => {
  harness.stdin.write(JSON.stringify({ cmd, args }) + '\n');
  const reply = JSON.parse((await lines.next()).value);
  if ('err' in reply) throw new Error(`${cmd}: ${reply.err}`);
  return reply.ok;
};
await call('vault_open', { root: vault });
await call('db_exec', {
  sql: `CREATE TABLE review_logs ("id" TEXT PRIMARY KEY, "card_id" TEXT, "rating" INTEGER, "state_before" INTEGER,
        "stability" REAL, "difficulty" REAL, "elapsed_days" INTEGER, "scheduled_days" INTEGER, "duration_ms" INTEGER,
        "reviewed_at" TEXT, "updated_at" TEXT, "deleted_at" TEXT, "row_version" INTEGER)`,
  params: [],
});
await call('db_exec', {
  sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
        INSERT INTO review_logs SELECT printf('%08d-0000-4000-8000-%012d', i, i), printf('carte-%d', i % 100000),
          1 + i % 4, i % 3, 2.5 + (i % 50) / 10.0, 5.0 + (i % 7) / 3.0, i % 30, i % 60, 4000 + i % 9000,
          strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 60, 'unixepoch'),
          strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 60, 'unixepoch'), NULL, 1 FROM n`,
  params: [ROWS],
});
harness.stdin.end();
// The window finds the vault through the memo of the last vault.
mkdirSync(join(home, '.config/app.velunara.fr'), { recursive: true });
writeFileSync(join(home, '.config/app.velunara.fr/dernier-coffre.txt'), vault);

const runs = [];
for (let run = 0; run < 2; run++) {
  const program = await startProgram({ env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config') } });
  try {
    await program.driver.setScriptTimeout(600_000);
    const ms = await program.driver.waitFor(
      `const r = document.getElementById('root');
       if (!r || !r.firstElementChild || r.querySelector('.chargement')) return false;
       return performance.now();`,
      { timeout: 600_000, every: 50 },
    );
    runs.push(ms);
    console.log(`run ${run + 1}: first screen after ${ms.toFixed(0)} ms (${await program.driver.execute('return document.getElementById("root").innerText.slice(0, 60)')})`);
    printPeaks(program.driver, '  ');
  } finally {
    await program.stop();
  }
}
