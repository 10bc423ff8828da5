// The group workspace in the real window: `?doc=` wins over the remembered
// document (which wins over the first one), the drawer's filter finds a title
// whatever its accents, a Word file shows read-only, and a document edited
// outside is re-read and announced on the next focus.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { strToU8, zipSync } from '../../web/node_modules/fflate/esm/index.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const DOSSIER = 'Cours/DFGSM2/S1/Cardio/Echo';
let program;
const { sql } = requetesSur(() => program);

function docx(texte) {
  return zipSync({
    '[Content_Types].xml': strToU8(
      '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    ),
    '_rels/.rels': strToU8(
      '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
    ),
    'word/document.xml': strToU8(
      `<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>${texte}</w:t></w:r></w:p></w:body></w:document>`,
    ),
  });
}

const DOCUMENTS = [
  ['d1', 'Cardiologie — Écho', 'pdf', 'echo.pdf', 0],
  ['d2', 'Cours en Word', 'docx', 'cours.docx', 1],
  ['d3', 'Autre poly', 'pdf', 'autre.pdf', 2],
];

before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.groupe.c1.doc', 'd3');`,
    program.vault,
  );
  await d.navigate('velunara://app/library');
  await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 20000 });
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'DFGSM2', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardio', 0, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Echo', 0, ${T})`,
  );
  const pdf = await pdfDeCours({ pages: 1 });
  const docFiles = {};
  for (const [id, titre, kind, nom, position] of DOCUMENTS) {
    const rel = `${DOSSIER}/${titre}/${titre}.${nom.split('.').pop()}`;
    const chemin = join(program.vault, ...rel.split('/'));
    await mkdir(dirname(chemin), { recursive: true });
    await writeFile(chemin, kind === 'docx' ? docx('Le souffle systolique se recherche au foyer aortique.') : pdf);
    docFiles[id] = rel;
    const r = await program.invoke('db_exec', {
      sql: `INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, imported_at, updated_at) VALUES (?, 'c1', 'm1', ?, ?, ?, ?, ${T}, ${T})`,
      params: [id, titre, kind, nom, position],
    });
    assert.ok(!r.err, r.err);
  }
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
    params: [JSON.stringify(docFiles)],
  });
  assert.ok(!r.err, r.err);
});
after(async () => {
  await program?.stop();
});

async function aller(chemin) {
  const d = program.driver;
  await d.execute(`history.replaceState(null, '', arguments[0]); window.__quittee = true; setTimeout(() => location.reload());`, chemin);
  await d.waitFor('return !window.__quittee && !!document.querySelector(".eg-cours")', { timeout: 20000 });
}
const titreChoisi = 'return document.querySelector(".eg-titre")?.textContent ?? null;';

test('?doc= wins over the remembered document, which wins over the first', async () => {
  const d = program.driver;
  await aller('/library/groupe/c1?doc=d1');
  await d.waitFor(`return document.querySelector(".eg-titre")?.textContent.startsWith("Cardiologie — Écho")`, { timeout: 20000 });
  // The selection is remembered for the group once drawn.
  await d.waitFor('return localStorage.getItem("velunara.groupe.c1.doc") === "d1"');
  await d.execute(`localStorage.setItem('velunara.groupe.c1.doc', 'd3')`);
  await aller('/library/groupe/c1');
  await d.waitFor(`return document.querySelector(".eg-titre")?.textContent.startsWith("Autre poly")`, { timeout: 20000 });
  assert.match(await d.execute(titreChoisi), /^Autre poly/);
});

test('the drawer\'s filter "echo" finds "Cardiologie — Écho"; a Word file shows read-only', async () => {
  const d = program.driver;
  await aller('/library/groupe/c1');
  await d.execute('document.querySelector(".eg-tiroir-bouton").click()');
  await d.waitFor('return document.activeElement?.classList.contains("eg-filtre")');
  await d.type('.eg-filtre', 'echo');
  const titres = await d.waitFor(
    `const t = [...document.querySelectorAll('.eg-tiroir .eg-entree-titre')].map((x) => x.textContent);
     return t.length === 1 ? t : null;`,
  );
  assert.deepEqual(titres, ['Cardiologie — Écho']);
  await d.execute(
    `const poser = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     const champ = document.querySelector('.eg-filtre');
     poser.call(champ, '');
     champ.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await d.waitFor(
    `const b = [...document.querySelectorAll('.eg-tiroir .eg-entree')].find((x) => x.textContent.includes('Cours en Word'));
     if (b) b.click();
     return !!b;`,
  );
  const word = await d.waitFor('const w = document.querySelector(".eg-word"); return w ? { texte: w.textContent, editable: w.isContentEditable } : null;', { timeout: 30000 });
  assert.deepEqual(word, { texte: 'Le souffle systolique se recherche au foyer aortique.', editable: false });
  assert.equal(await d.execute('return !!document.querySelector(".eg-tiroir")'), false);
});

test('a document opened outside and edited there is re-read and announced on the next focus', async () => {
  const d = program.driver;
  await aller('/library/groupe/c1?doc=d3');
  await d.waitFor(`return document.querySelector(".eg-titre")?.textContent.startsWith("Autre poly")`, { timeout: 20000 });
  await d.execute(`window.__repris = []; window.addEventListener('velunara:documents-repris', (e) => window.__repris.push(e.detail));`);
  await d.execute('document.querySelector(".eg-pied .mvi-bouton").click()');
  await d.waitFor(
    `const b = [...document.querySelectorAll('.eg-pied .mvi-item')].find((x) => x.textContent.includes("Ouvrir hors de l'app"));
     if (b) b.click();
     return !!b;`,
  );
  const fin = Date.now() + 10000;
  while (program.openerCalls().length === 0 && Date.now() < fin) await new Promise((r) => setTimeout(r, 100));
  assert.match(program.openerCalls().at(-1), /Autre poly\.pdf/);
  const chemin = join(program.vault, ...`${DOSSIER}/Autre poly/Autre poly.pdf`.split('/'));
  await writeFile(chemin, Buffer.concat([await pdfDeCours({ pages: 2 }), Buffer.from('\n% édité dehors\n')]));
  await d.execute('window.dispatchEvent(new Event("focus"))');
  const repris = await d.waitFor('return window.__repris.length > 0 ? window.__repris : null', { timeout: 20000 });
  assert.deepEqual(repris, [[{ docId: 'd3', titre: 'Autre poly' }]]);
  await d.waitFor('return window.__repris.length === 1');
});
