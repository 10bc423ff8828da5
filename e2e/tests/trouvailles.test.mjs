// Course files in the real window: files dropped into the course folder are
// announced by the library's banner and adopted from the dialog ("Terminé"
// for two subjects, "Voir les documents" for one group); "Plus tard" hides the
// banner until the next focus; a zip archive is imported into a semester and
// a poly with a typed title into a group.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdir, writeFile } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { zipSync } from '../../web/node_modules/fflate/esm/index.mjs';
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
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'DFGSM2', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Cardio', 0, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('c1', 'm1', 'Insuffisance', 0, ${T})`,
  );
});
after(async () => {
  await program?.stop();
});

const deposer = async (rel, contenu) => {
  const chemin = join(program.vault, ...rel.split('/'));
  await mkdir(dirname(chemin), { recursive: true });
  await writeFile(chemin, contenu);
};

/** Clicks the first button whose text is `texte` (inside `dans`), once it is there. */
const cliquer = (texte, dans = 'body') =>
  program.driver.waitFor(
    `const b = [...document.querySelectorAll(arguments[0] + ' button')].find((x) => x.textContent.trim() === arguments[1] && !x.disabled);
     if (b) b.click();
     return !!b;`,
    { timeout: 20000 },
    dans,
    texte,
  );

const banniere = 'const b = document.querySelector(".bib-trouvailles"); return b ? b.textContent : null;';

/** Reloads the page on `chemin` and waits for the library header. */
async function aller(chemin) {
  const d = program.driver;
  await d.execute(`history.replaceState(null, '', arguments[0]); window.__quittee = true; setTimeout(() => location.reload());`, chemin);
  await d.waitFor('return !window.__quittee && !!document.querySelector(".bib-entete")', { timeout: 20000 });
}

async function attendreLignes(requete, n) {
  const fin = Date.now() + 20000;
  let l;
  do {
    l = await lignes(requete);
    if (l.length === n) return l;
    await new Promise((r) => setTimeout(r, 100));
  } while (Date.now() < fin);
  return l;
}

test('files dropped into two subjects are adopted and end with "Terminé"', async () => {
  const d = program.driver;
  await deposer('Cours/Anatomie/os.pdf', '%PDF-1.4\n% os\n%%EOF\n');
  await deposer('Cours/Pneumo/asthme.pdf', '%PDF-1.4\n% asthme\n%%EOF\n');
  await aller('/library');
  const texte = await d.waitFor(banniere, { timeout: 20000 });
  assert.match(texte, /2 fichiers dans le dossier Cours\/ ne sont pas encore dans l'app/);
  await cliquer('Voir');
  await cliquer('Importer (2)', '.bib-dossier');
  await cliquer('Terminé', '.bib-dossier');
  const docs = await attendreLignes("SELECT d.title AS t, s.name AS m FROM documents d JOIN subjects s ON s.id = d.subject_id WHERE d.deleted_at IS NULL ORDER BY d.title", 2);
  assert.deepEqual(docs, [{ t: 'asthme', m: 'Pneumo' }, { t: 'os', m: 'Anatomie' }]);
  await d.waitFor('return !document.querySelector(".bib-trouvailles")');
});

test('"Plus tard" hides the banner until the next focus; one group\'s files end with "Voir les documents"', async () => {
  const d = program.driver;
  await aller('/library/annee/y1');
  // The window's own focus after the reload would wake the store at a time of its choosing.
  await d.waitFor('return document.hasFocus()', { timeout: 20000 });
  await deposer('Cours/DFGSM2/S1/Cardio/Insuffisance/cm1.pdf', '%PDF-1.4\n% cm1\n%%EOF\n');
  // A focus while a look runs joins that look, which may have passed the new file: focus again
  // until a look finds it.
  await d.waitFor(
    `if (document.querySelector(".bib-trouvailles")) return true;
     window.dispatchEvent(new Event("focus"));
     return false;`,
    { timeout: 20000, every: 500 },
  );
  await cliquer('Plus tard');
  await d.waitFor('return !document.querySelector(".bib-trouvailles")');
  await deposer('Cours/DFGSM2/S1/Cardio/Insuffisance/cm2.pdf', '%PDF-1.4\n% cm2\n%%EOF\n');
  // Moving between library pages does not wake it.
  await d.execute('document.querySelector(".bib-miette a")?.click()');
  await d.waitFor('return location.pathname === "/library"');
  assert.equal(await d.execute(banniere), null);
  // Awake at once, with the new file once a look started by a focus ends.
  await d.waitFor(
    `if (document.querySelector(".bib-trouvailles")?.textContent.startsWith("2 fichiers")) return true;
     window.dispatchEvent(new Event("focus"));
     return false;`,
    { timeout: 20000, every: 500 },
  );
  await cliquer('Voir');
  await cliquer('Importer (2)', '.bib-dossier');
  await cliquer('Voir les documents', '.bib-dossier');
  await d.waitFor('return location.pathname === "/library/groupe/c1"');
  const docs = await attendreLignes("SELECT title AS t FROM documents WHERE chapter_id = 'c1' AND deleted_at IS NULL ORDER BY title", 2);
  assert.deepEqual(docs, [{ t: 'cm1' }, { t: 'cm2' }]);
});

/** Hands files to the library's import button. */
const choisirFichiers = (fichiers) =>
  program.driver.execute(
    `const input = document.querySelector('input[data-testid=import-fichiers]');
     const dt = new DataTransfer();
     for (const [nom, b64] of arguments[0]) {
       const octets = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
       dt.items.add(new File([octets], nom));
     }
     input.files = dt.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    fichiers.map(([nom, octets]) => [nom, Buffer.from(octets).toString('base64')]),
  );

test('a zip archive is imported into a semester, and a poly with a typed title into a group', async () => {
  const d = program.driver;
  await aller('/library');
  await d.waitFor('return !!document.querySelector("input[data-testid=import-fichiers]")');
  const archive = zipSync({
    'Cours/Neuro/Moelle/c1.pdf': new TextEncoder().encode('%PDF-1.4\n% c1\n%%EOF\n'),
    'Cours/Neuro/intro.pdf': new TextEncoder().encode('%PDF-1.4\n% intro\n%%EOF\n'),
    'Cours/.DS_Store': new TextEncoder().encode('x'),
  });
  await choisirFichiers([['Cours.zip', archive]]);
  const resume = await d.waitFor('const b = document.querySelector(".imp-boite"); return b ? b.textContent : null;');
  assert.match(resume, /Importer le dossier « Cours »/);
  assert.match(resume, /2 polys dans 1 matière et 1 groupe\. 1 fichier de système ignoré\./);
  await cliquer('Importer', '.imp-boite');
  await d.waitFor('return !document.querySelector(".imp-boite")', { timeout: 20000 });
  const docs = await attendreLignes(
    "SELECT d.title AS t, s.name AS m, c.name AS g, s.semester_id AS sem FROM documents d JOIN subjects s ON s.id = d.subject_id LEFT JOIN chapters c ON c.id = d.chapter_id WHERE s.name = 'Neuro' ORDER BY d.title",
    2,
  );
  assert.deepEqual(docs, [{ t: 'c1', m: 'Neuro', g: 'Moelle', sem: 's1' }, { t: 'intro', m: 'Neuro', g: null, sem: 's1' }]);

  await choisirFichiers([['scan du cours.pdf', new TextEncoder().encode('%PDF-1.4\n% poly\n%%EOF\n')]]);
  await d.waitFor('return document.querySelector(".imp-boite h2")?.textContent === "Où ranger ce poly ?"');
  await d.execute(
    `const select = document.querySelector('.imp-boite select');
     const option = [...select.options].find((o) => o.textContent === 'Cardio · Insuffisance');
     const poser = Object.getOwnPropertyDescriptor(HTMLSelectElement.prototype, 'value').set;
     poser.call(select, option.value);
     select.dispatchEvent(new Event('change', { bubbles: true }));`,
  );
  await d.execute(
    `const champ = document.querySelector('.imp-boite .imp-titre');
     const poser = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
     poser.call(champ, 'Insuffisance cardiaque — CM');
     champ.dispatchEvent(new Event('input', { bubbles: true }));`,
  );
  await cliquer('Importer', '.imp-boite');
  await d.waitFor('return !document.querySelector(".imp-boite")', { timeout: 20000 });
  const poly = await attendreLignes("SELECT title AS t, original_filename AS f FROM documents WHERE chapter_id = 'c1' AND substr(title, 1, 12) = 'Insuffisance'", 1);
  assert.deepEqual(poly, [{ t: 'Insuffisance cardiaque — CM', f: 'scan du cours.pdf' }]);
});
