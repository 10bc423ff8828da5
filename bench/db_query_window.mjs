// db_query of 1,000,000 review_logs rows through the real window: the page
// asks over the command bridge and parses the reply, as the local database
// does when it loads. Prints the time to the parsed reply and the peak memory
// of the program and of its web process.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/db_query_window.mjs
// Uses build/velunara and build/velunara-harness (VELUNARA_BINARY and
// VELUNARA_HARNESS_BINARY override them).
import { spawn } from 'node:child_process';
import { mkdirSync } from 'node:fs';
import { createInterface } from 'node:readline';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';
import { printPeaks } from './lib/processus.mjs';

const ROWS = 1_000_000;
const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const harnessPath = process.env.VELUNARA_HARNESS_BINARY || join(root, 'build/velunara-harness');


const program = await startProgram();
try {
  // Fill the vault through the harness with one generating statement.
  const vault = join(program.home, 'Bench');
  mkdirSync(vault);
  const harness = spawn(harnessPath, [], { env: { ...process.env, HOME: program.home }, stdio: ['pipe', 'pipe', 'inherit'] });
  const lines = createInterface({ input: harness.stdout })[Symbol.asyncIterator]();
  const call = async (cmd, args) => {
    harness.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    const reply = JSON.parse((await lines.next()).value);
    if ('err' in reply) throw new Error(`${cmd}: ${reply.err}`);
    return reply.ok;
  };
  await call('vault_open', { root: vault });
  await call('db_exec', {
    sql: `CREATE TABLE IF NOT EXISTS review_logs (id TEXT PRIMARY KEY, card_id TEXT, rating INTEGER, state_before INTEGER,
          stability REAL, difficulty REAL, elapsed_days INTEGER, scheduled_days INTEGER, duration_ms INTEGER,
          reviewed_at TEXT, updated_at TEXT, deleted_at TEXT, row_version INTEGER)`,
    params: [],
  });
  const t0 = performance.now();
  await call('db_exec', {
    sql: `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1)
          INSERT INTO review_logs SELECT printf('%08d-0000-4000-8000-%012d', i, i), printf('carte-%d', i % 100000),
            1 + i % 4, i % 3, 2.5 + (i % 50) / 10.0, 5.0 + (i % 7) / 3.0, i % 30, i % 60, 4000 + i % 9000,
            strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 60, 'unixepoch'),
            strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 60, 'unixepoch'), NULL, 1 FROM n`,
    params: [ROWS],
  });
  harness.stdin.end();
  console.log(`generated ${ROWS.toLocaleString('en')} review_logs in ${((performance.now() - t0) / 1000).toFixed(1)} s`);

  await program.invoke('vault_open', { root: vault });
  await program.driver.setScriptTimeout(600_000);
  const times = [];
  let rows = 0;
  for (let run = 0; run < 3; run++) {
    const result = await program.driver.executeAsync(
      `const done = arguments[0];
       const id = 1e9 + Math.floor(Math.random() * 1e9);
       const t0 = performance.now();
       const onReply = (e) => {
         const s = e.detail, a = s.indexOf('\\n');
         if (Number(s.slice(0, a)) !== id) return;
         document.removeEventListener('velunara:reponse', onReply);
         const arrived = performance.now() - t0;
         const finish = (rows) => done({ ms: performance.now() - t0, arrived, rows: rows.length });
         if (s[a + 1] === 'b') fetch('/__reponse/' + encodeURIComponent(s.slice(a + 3))).then((r) => r.json()).then(finish, (e) => done({ error: String(e) }));
         else finish(JSON.parse(s.slice(a + 3)));
       };
       document.addEventListener('velunara:reponse', onReply);
       document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd: 'db_query',
         args: { sql: 'SELECT * FROM review_logs', params: [] } }) }));`,
    );
    times.push(result.ms);
    console.log(`  run ${run + 1}: reply text in the page after ${result.arrived.toFixed(0)} ms, parsed after ${result.ms.toFixed(0)} ms`);
    rows = result.rows;
  }
  times.sort((a, b) => a - b);
  console.log(`db_query of ${rows.toLocaleString('en')} rows in the window, to the parsed reply: median ${times[1].toFixed(0)} ms (runs: ${times.map((t) => t.toFixed(0)).join(', ')})`);

  printPeaks(program.driver);
} finally {
  await program.stop();
}
