// The vault synchronisation run from the settings dialog in the real window:
// the button names its steps and runs once however fast it is pressed, the
// report lists a document whose file is gone, which is removed through its
// confirmation; Escape closes the report alone. Notices of documents edited
// outside the program come one per event and go after five seconds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const ECHAP = '\uE00C';
const T = "'2025-01-01T00:00:00.000Z'";
let program;
const { sql, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function touches(...suite) {
  const actions = [];
  for (const [type, value] of suite) actions.push({ type, value });
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}

test('"Synchroniser" runs once, lists a missing document and removes it on confirmation', async () => {
  const d = program.driver;
  mkdirSync(join(program.vault, 'Cours/Anatomie'), { recursive: true });
  writeFileSync(join(program.vault, 'Cours/Anatomie/Membres.pdf'), '%PDF-1.4\n%%EOF\n');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  await sql(`INSERT INTO documents (id, title, kind, position, updated_at) VALUES ('perdu', 'Cours perdu', 'pdf', 0, ${T})`);
  // The page reads the database when it loads.
  await d.execute(`window.__quittee = true; setTimeout(() => location.reload());`);
  await d.waitFor('return !window.__quittee && document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });

  await d.click('.appnav-foot .prm-bouton');
  await d.waitFor('return !!document.querySelector(".prm [role=tab]")');
  await d.execute(`[...document.querySelectorAll('.prm [role=tab]')].find((b) => b.textContent.trim() === 'Dossier').click()`);
  await d.waitFor('return !!document.querySelector(".synchro-bouton")');
  assert.equal(await d.execute('return document.querySelector(".synchro-bouton").title'), "Relire le dossier et le remettre d'accord avec l'application");
  // Two presses in a row: the second meets a disabled button.
  await d.execute(`const b = document.querySelector('.synchro-bouton'); b.click(); window.__pendant = b.disabled; b.click();`);
  assert.equal(await d.execute('return window.__pendant'), true);
  const bilan = await d.waitFor(`const m = document.querySelector('.modal.synchro'); return m ? m.textContent : null;`, { timeout: 60000 });
  assert.match(bilan, /Synchronisation/);
  assert.match(bilan, /1 fichier du dossier ajouté à l'application/);
  assert.match(bilan, /Fichiers disparus du dossier/);
  assert.match(bilan, /Cours perdu/);
  assert.equal(await d.execute('return document.querySelectorAll(".modal.synchro").length'), 1);
  await attendreSql(`SELECT count(*) AS n FROM documents WHERE title = 'Membres' AND deleted_at IS NULL`, ([l]) => l.n === 1);

  await d.execute(`[...document.querySelectorAll('.modal.synchro button')].find((b) => b.textContent === 'Retirer ce document').click()`);
  await d.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Retirer 1 document')`);
  await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Retirer 1 document').click()`);
  await d.waitFor(`return document.querySelector('.modal.synchro')?.textContent.includes("1 document retiré de l'application.")`);
  await attendreSql(`SELECT count(*) AS n FROM documents WHERE id = 'perdu' AND deleted_at IS NULL`, ([l]) => l.n === 0);

  // Escape closes the report, the settings stay.
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor('return !document.querySelector(".modal.synchro") && !!document.querySelector(".prm[role=dialog]")');
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor('return !document.querySelector(".prm[role=dialog]")');
});

test('a notice per document edited outside, gone after five seconds', async () => {
  const d = program.driver;
  await d.execute(`window.dispatchEvent(new CustomEvent('velunara:documents-repris', { detail: [{ docId: 'a', titre: 'Cardio' }] }));
                   window.dispatchEvent(new CustomEvent('velunara:documents-repris', { detail: [{ titre: 'A' }, { titre: 'B' }, { titre: 'C' }] }));`);
  const textes = await d.waitFor(`const t = [...document.querySelectorAll('.annonce-hors-app')].map((p) => p.textContent); return t.length === 2 ? t : null;`);
  assert.deepEqual(textes, ["« Cardio » a été modifié hors de l'app — c'est pris en compte.", "3 documents modifiés hors de l'app — c'est pris en compte."]);
  await d.waitFor('return document.querySelectorAll(".annonce-hors-app").length === 0', { timeout: 15000 });
});
