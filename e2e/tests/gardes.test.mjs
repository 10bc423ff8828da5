// Module gates in the real window: a route whose modules are all off goes to
// "/" in place of the current entry, and "/" goes on to the first module on
// when "flashcards" is off. The module choice is the page's own storage, read
// when the page loads: it is set through the page, then the address is loaded.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

let program;
const { sql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  // The group of the last case exists: its page stays (a missing group sends
  // its page back to the library, which would hide what the gate did).
  await d.navigate('velunara://app/');
  await d.waitFor('return !!document.querySelector(".appnav-item.active")', { timeout: 20000 });
  const t = "'2025-01-01T00:00:00.000Z'";
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', '2024-2025', 0, ${t})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'Semestre 5', 0, ${t})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardiologie', 0, ${t})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Insuffisance cardiaque', 0, ${t})`,
  );
});
after(async () => {
  await program?.stop();
});

// [modules on, address loaded, address shown, active navigation entry]
const CAS = [
  [['qcm'], '/library', '/qcm', 'QCM'],
  [['cours', 'flashcards'], '/qcm/session', '/', 'Tableau de bord'],
  [['cours', 'flashcards'], '/qcm/copie/c1', '/', 'Tableau de bord'],
  [['planning'], '/flashcards/d1/review', '/planning', 'Planning'],
  [['j'], '/flashcards', '/planning', 'Planning'],
  [['cours', 'qcm'], '/planning', '/library', 'Cours'],
  [['qcm', 'planning'], '/library/matiere/m1', '/qcm', 'QCM'],
  [['flashcards'], '/nulle/part', '/', 'Tableau de bord'],
  // One module of the gate is enough.
  [['qcm', 'j'], '/planning', '/planning', 'Planning'],
  [['cours'], '/library/groupe/c1', '/library/groupe/c1', 'Cours'],
];

test('a route gated off goes home in place of the current entry, and home goes to the first module on', async () => {
  const d = program.driver;
  for (const [modules, charge, attendu, entree] of CAS) {
    const cas = `${JSON.stringify(modules)} ${charge}`;
    // The page is loaded again at the address, in place of the current entry
    // (a load at a new address would leave the previous page in the
    // back/forward cache, which holds the start-up for seconds).
    const avant = await d.execute(
      `const [modules, chemin] = arguments;
       localStorage.setItem('velunara.usage', JSON.stringify(modules));
       history.replaceState(null, '', chemin);
       window.__pageQuittee = true;
       setTimeout(() => location.reload());
       return history.length;`,
      modules,
      charge,
    );
    await d.waitFor(
      'return !window.__pageQuittee && location.pathname === arguments[0] && !!document.querySelector(".appnav-item.active")',
      { timeout: 8000 },
      attendu,
    );
    assert.equal(await d.execute('return document.querySelector(".appnav-item.active").textContent'), entree, cas);
    // The redirects replaced the entry instead of adding one.
    assert.equal(await d.execute('return history.length'), avant, cas);
  }
});
