// Rangements in the real window: two files picked on a group that has
// rangements ask where to file them; cancelling imports nothing, and "Sans
// rangement" imports both without a rangement.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
let program;
const { sql, lignes } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/library');
  await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 20000 });
});
after(async () => {
  await program?.stop();
});

/** Hands two small PDF-named files to the group page's file input. */
const deposer = () =>
  program.driver.execute(
    `const input = document.querySelector('input[type=file][multiple]');
     const dt = new DataTransfer();
     for (const nom of ['cm1.pdf', 'cm2.pdf']) dt.items.add(new File(['%PDF-1.4\\n%%EOF\\n'], nom, { type: 'application/pdf' }));
     input.files = dt.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
  );

test('two files imported into a group with rangements ask where to file them', async () => {
  const d = program.driver;
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'DFGSM2', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardio', 0, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Insuffisance', 0, ${T})`,
    `INSERT INTO doc_groups (id, chapter_id, name, position, session_date, updated_at) VALUES ('g1', 'c1', 'CM 1', 0, '2025-10-03', ${T}), ('g2', 'c1', 'Annales', 1, NULL, ${T})`,
  );
  await d.execute(`history.replaceState(null, '', '/library/groupe/c1'); window.__quittee = true; setTimeout(() => location.reload());`);
  await d.waitFor('return !window.__quittee && !!document.querySelector("input[type=file][multiple]")', { timeout: 20000 });

  await deposer();
  const question = await d.waitFor(
    `const t = document.querySelector('.prompt-overlay .prompt-titre');
     return t ? { titre: t.textContent, options: [...document.querySelectorAll('.prompt-choix-libelle')].map((x) => x.textContent) } : null;`,
  );
  assert.deepEqual(question, { titre: 'Ranger ces 2 fichiers où ?', options: ['CM 1', 'Annales', 'Nouveau rangement…', 'Sans rangement'] });
  await d.waitFor(
    `const b = [...document.querySelectorAll('.prompt-actions button')].find((x) => x.textContent.trim() === "Annuler l'import");
     if (b) b.click();
     return !!b;`,
  );
  await d.waitFor('return !document.querySelector(".prompt-overlay")');
  assert.deepEqual(await lignes('SELECT COUNT(*) AS n FROM documents'), [{ n: 0 }]);

  await deposer();
  await d.waitFor(
    `const b = [...document.querySelectorAll('.prompt-choix-item')].find((x) => x.textContent.trim() === 'Annales');
     if (b) b.click();
     return !!b;`,
  );
  const fin = Date.now() + 15000;
  let docs;
  do {
    docs = await lignes("SELECT original_filename AS nom, group_id AS g FROM documents WHERE deleted_at IS NULL ORDER BY original_filename");
    if (docs.length === 2) break;
    await new Promise((r) => setTimeout(r, 100));
  } while (Date.now() < fin);
  assert.deepEqual(docs, [{ nom: 'cm1.pdf', g: 'g2' }, { nom: 'cm2.pdf', g: 'g2' }]);
});
