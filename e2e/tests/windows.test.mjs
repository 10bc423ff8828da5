// Secondary windows and events between windows, and the harness answering
// as the window does.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { join, resolve, dirname } from 'node:path';
import { mkdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram } from '../lib/program.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
let program;
before(async () => {
  program = await startProgram();
});
after(async () => {
  await program?.stop();
});

test('a secondary window gets its label, hears events from the main window, and closes alone', async () => {
  const d = program.driver;
  const main = await d.cmd('GET', '/window');
  const label = `fenetre-${Date.now().toString(36)}-0-e2e`;
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', {
      label,
      url: '/?fenetre=route&chemin=%2Fplanning',
      title: 'Velunara',
      width: 1100,
      height: 900,
    }),
    { ok: null },
  );
  // A label of another kind is refused.
  const refused = await program.invoke('plugin:webview|create_webview_window', { label: 'autre', url: '/' });
  assert.ok(refused.err, JSON.stringify(refused));

  let handles = [];
  for (let i = 0; i < 50 && handles.length < 2; i++) {
    handles = await d.cmd('GET', '/window/handles');
    await sleep(100);
  }
  const second = handles.find((h) => h !== main);
  assert.ok(second, `handles: ${handles}`);
  await d.cmd('POST', '/window', { handle: second });
  await d.waitFor('return document.readyState === "complete" && !!window.__VELUNARA__');
  assert.equal(await d.execute('return window.__VELUNARA__.label'), label);
  await d.execute(
    `window.__heard = []; document.addEventListener('velunara:evenement', (e) => window.__heard.push(e.detail));`,
  );

  await d.cmd('POST', '/window', { handle: main });
  assert.deepEqual(
    await program.invoke('plugin:event|emit', { event: 'velunara:pont', payload: { recharge: true, origine: 'x' } }),
    { ok: null },
  );
  await d.cmd('POST', '/window', { handle: second });
  const heard = await d.waitFor('return window.__heard.length && window.__heard');
  assert.deepEqual(heard, ['velunara:pont\n{"recharge":true,"origine":"x"}']);

  // Closing the secondary window leaves the main one (and the program) running.
  await program.closeWindow();
  for (let i = 0; i < 50 && handles.length > 1; i++) {
    handles = await d.cmd('GET', '/window/handles');
    await sleep(100);
  }
  assert.deepEqual(handles, [main]);
  await d.cmd('POST', '/window', { handle: main });
  assert.deepEqual(await program.invoke('vault_current'), { ok: null });
});

test('the harness answers the same as the window', async () => {
  // Each side opens its own new folder; the answers differ only by the path.
  const other = join(program.home, 'Autre');
  mkdirSync(other);
  const calls = (vault) => [
    ['vault_current', {}],
    ['vault_open', { root: vault }],
    ['vault_current', {}],
    ['vault_open', { root: 'relatif' }],
    ['vault_open', {}],
    ['vault_open', { root: 12 }],
    ['vault_inconnu', {}],
  ];
  const fromWindow = [];
  for (const [cmd, args] of calls(program.vault)) fromWindow.push(await program.invoke(cmd, args));

  const harness = spawn(process.env.VELUNARA_HARNESS_BINARY || join(root, 'build/velunara-harness'), [], {
    env: { ...process.env, HOME: program.home },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const lines = createInterface({ input: harness.stdout })[Symbol.asyncIterator]();
  const fromHarness = [];
  for (const [cmd, args] of calls(other)) {
    harness.stdin.write(JSON.stringify({ cmd, args }) + '\n');
    fromHarness.push(JSON.parse((await lines.next()).value));
  }
  harness.stdin.end();
  assert.equal(
    JSON.stringify(fromHarness).replaceAll(other, 'COFFRE'),
    JSON.stringify(fromWindow).replaceAll(program.vault, 'COFFRE'),
  );
});
