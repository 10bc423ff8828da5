// First run in the real window: a clean HOME asks where the courses go; the
// folder picked (answered by VELUNARA_TEST_PICK_FOLDER) becomes the vault and
// the window lands on the home page with it open.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';

const picked = mkdtempSync(join(tmpdir(), 'velunara-choix-'));
let program;
after(async () => {
  await program?.stop();
  rmSync(picked, { recursive: true, force: true });
});

test('the first-run folder choice opens the picked folder and lands on the home page', async () => {
  program = await startProgram({ env: { VELUNARA_TEST_PICK_FOLDER: picked } });
  const d = program.driver;
  // The texts are checked in French whatever the machine's languages.
  await d.waitFor('return document.querySelector(".vault-card h1")');
  // The marker tells the reloaded page from the one that asked for the reload.
  await d.execute('localStorage.setItem("velunara.langue", "fr"); window.__avantRecharge = true; setTimeout(() => location.reload());');
  const title = await d.waitFor('return !window.__avantRecharge && document.querySelector(".vault-card h1")?.textContent');
  assert.equal(title, 'Où ranger tes cours ?');
  assert.equal(await d.execute('return localStorage.getItem("corvith.vaultRoot")'), null);

  await d.click('.vault-card button');
  const home = await d.waitFor('return !!document.querySelector(".dash") && location.href');
  assert.equal(home, 'velunara://app/');
  // No module choice is stored yet: the first-run form asks for one over the home page.
  await d.waitFor('return !!document.querySelector(".usage[role=dialog]")');
  assert.equal(await d.execute('return document.querySelector(".vault-card")'), null);

  assert.deepEqual(await program.invoke('vault_current'), { ok: picked });
  assert.equal(await d.execute('return localStorage.getItem("corvith.vaultRoot")'), picked);
  assert.ok(existsSync(join(picked, 'velunara.db')));
});
