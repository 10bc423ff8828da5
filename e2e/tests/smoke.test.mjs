// The program opens its window on the page served from its own file table,
// answers commands through the bridge, and keeps to its own pages.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram } from '../lib/program.mjs';

let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

test('the window is titled Velunara and shows the page from the embedded table', async () => {
  const windows = execFileSync('xwininfo', ['-root', '-tree'], { encoding: 'utf8' });
  assert.match(windows, /"Velunara"/);
  const d = program.driver;
  assert.equal(await d.url(), 'velunara://app/');
  // The built page: its scripts come from /assets/ and it rendered its root.
  const scripts = await d.execute(
    'return [...document.querySelectorAll("script[src]")].map((s) => new URL(s.src).pathname)',
  );
  assert.ok(scripts.some((p) => p.startsWith('/assets/')), `scripts: ${scripts}`);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  // The label and the system's languages, frozen: the page cannot change what it is told.
  const shell = await d.execute('return [window.__VELUNARA__, Object.isFrozen(window.__VELUNARA__.langues)]');
  assert.deepEqual(Object.keys(shell[0]), ['label', 'langues']);
  assert.equal(shell[0].label, 'main');
  assert.ok(shell[0].langues.length > 0 && shell[0].langues.every((t) => /^[A-Za-z]{2,3}(-[A-Za-z0-9]+)*$/.test(t)), shell[0].langues);
  assert.equal(shell[1], true);
});

test('commands make the round trip, failures come back as their text', async () => {
  assert.deepEqual(await program.invoke('vault_current'), { ok: null });
  const opened = await program.invoke('vault_open', { root: program.vault });
  assert.deepEqual(opened, {
    ok: { root: program.vault, dbPath: join(program.vault, 'velunara.db'), created: true, renamedDocsToCours: false },
  });
  assert.deepEqual(await program.invoke('vault_current'), { ok: program.vault });
  assert.deepEqual(await program.invoke('Vault_current'), { err: 'Command Vault_current not found' });
  assert.deepEqual(await program.invoke('vault_open', {}), { err: 'command vault_open missing required key root' });
});

test('a large reply reaches the page whole, and only once', async () => {
  const sql = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 30000)
               SELECT i, printf('ligne %06d é', i) AS texte FROM n`;
  const got = await program.invoke('db_query', { sql, params: [] });
  assert.ok(got.ok, JSON.stringify(got).slice(0, 300));
  assert.equal(got.ok.length, 30000);
  assert.deepEqual(got.ok[29999], { i: 30000, texte: 'ligne 030000 é' });
  // A one-time address cannot be fetched again, nor guessed.
  const again = await program.driver.executeAsync(
    `const done = arguments[0];
     fetch('/__reponse/00000000-0000-4000-8000-000000000000').then((r) => done(r.ok ? 'served ' + r.status : 'refused'), () => done('refused'));`,
  );
  assert.equal(again, 'refused');
});

test('vault files are served through the asset scheme, ranges included, and nothing outside', async () => {
  mkdirSync(join(program.vault, 'Cours'), { recursive: true });
  writeFileSync(join(program.vault, 'Cours', 'a b.txt'), '0123456789');
  const url = `velunara-asset://localhost/${encodeURIComponent(join(program.vault, 'Cours', 'a b.txt'))}`;
  const got = await program.driver.executeAsync(
    `const [url, done] = arguments;
     Promise.all([fetch(url).then((r) => r.text()),
                  fetch(url, { headers: { Range: 'bytes=2-4' } }).then(async (r) => [r.status, await r.text(), r.headers.get('content-range')]),
                  fetch('velunara-asset://localhost/' + encodeURIComponent('/etc/hostname')).then(() => 'served', () => 'refused')])
       .then(done, (e) => done(String(e)));`,
    url,
  );
  assert.deepEqual(got, ['0123456789', [206, '234', 'bytes 2-4/10'], 'refused']);
});

test('a reload on a route of the page still serves index.html', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/flashcards');
  await d.refresh();
  assert.equal(await d.url(), 'velunara://app/flashcards');
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  assert.deepEqual(await program.invoke('vault_current'), { ok: program.vault });
});

test('other navigations are refused and outside links go to the opener', async () => {
  const d = program.driver;
  await d.execute(
    `const a = document.createElement('a'); a.id = 'dehors'; a.href = 'https://example.org/cours'; a.target = '_blank';
     a.textContent = 'dehors'; a.style = 'position:fixed;top:0;left:0;z-index:99999;font-size:40px;background:#fff';
     document.body.append(a);`,
  );
  await d.click('#dehors');
  for (let i = 0; i < 50 && program.openerCalls().length === 0; i++) await sleep(100);
  assert.deepEqual(program.openerCalls(), ['open_url https://example.org/cours']);
  for (const elsewhere of ['https://example.org/', 'velunara://application/', 'file:///etc/hostname']) {
    await d.execute('window.location.href = arguments[0]', elsewhere);
    await sleep(300);
    assert.equal(await d.url(), 'velunara://app/flashcards', elsewhere);
  }
  // The page's policy forbids inline scripts.
  const inline = await d.execute(
    `const s = document.createElement('script'); s.textContent = 'window.__inline = 1'; document.body.append(s);
     return window.__inline ?? null;`,
  );
  assert.equal(inline, null);
});
