// The boot page's error net in the real window: /boot.js runs first, from a
// file (the page forbids inline scripts), and writes the first error into an
// empty root as text, in the language the page would choose.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

test('boot.js is the first script of the page, before the bundle', async () => {
  const scripts = await program.driver.execute(
    'return [...document.querySelectorAll("script[src]")].map((s) => [new URL(s.src).pathname, s.type])',
  );
  assert.deepEqual(scripts[0], ['/boot.js', 'module']);
  assert.ok(scripts.slice(1).some(([p, t]) => p.startsWith('/assets/') && t === 'module'), JSON.stringify(scripts));
});

// Empties the root as if the bundle had not drawn yet, raises an error, and
// reads what the net wrote.
const raise = (langue) => `
  localStorage.setItem('velunara.langue', ${JSON.stringify(langue)});
  const root = document.getElementById('root');
  root.replaceChildren();
  window.dispatchEvent(new ErrorEvent('error', { message: '<b>essai</b>', filename: 'velunara://app/assets/index-x.js', lineno: 3 }));
  window.dispatchEvent(new ErrorEvent('error', { message: 'seconde' }));
  const box = root.firstElementChild;
  const text = box ? [...box.children].map((c) => c.textContent) : null;
  localStorage.removeItem('velunara.langue');
  return [text, root.querySelector('b') === null];`;

test('the net shows only the first error, as text, in French', async () => {
  assert.deepEqual(await program.driver.execute(raise('fr')), [
    ["Velunara n'a pas pu démarrer", 'Cette ligne dit pourquoi : envoie-la, elle suffit à corriger.', '<b>essai</b>\nindex-x.js:3'],
    true,
  ]);
});

test('the net follows the stored language preference', async () => {
  const [text] = await program.driver.execute(raise('en'));
  assert.deepEqual(text.slice(0, 2), ["Velunara couldn't start", "This line says why: send it to us, it's all we need to fix it."]);
});
