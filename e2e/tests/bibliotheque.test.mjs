// The library pages in the real window: a year, a semester, a subject with its
// colour and a group created through the pages, then the breadcrumb walked
// back; renaming in place undone by Escape; a deleted group gone at once; a
// document dragged onto another group's card; a subject order that survives a
// reload; the page of a removed semester; the empty library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const MODULES = ['cours', 'flashcards', 'qcm', 'planning', 'j'];
const ECHAP = '\uE00C';
const T = "'2025-01-01T00:00:00.000Z'";

let program;
const { sql, lignes } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    MODULES,
  );
  // The vault opens with the page.
  await d.navigate('velunara://app/library');
  await d.waitFor('return !!document.querySelector(".bib-entete")', { timeout: 20000 });
});
after(async () => {
  await program?.stop();
});

/** Waits until the rows of a query pass `ok` (the store's write follows the screen's change). */
async function attendreLignes(s, ok) {
  const fin = Date.now() + 10000;
  for (;;) {
    const r = await lignes(s);
    if (ok(r)) return r;
    if (Date.now() > fin) assert.fail(`${s}: ${JSON.stringify(r)}`);
    await new Promise((res) => setTimeout(res, 100));
  }
}

/** Loads the page again at `chemin` in place of the current entry, and waits for the library's header. */
async function chargerA(chemin) {
  const d = program.driver;
  await d.execute(
    `history.replaceState(null, '', arguments[0]); window.__pageQuittee = true; setTimeout(() => location.reload());`,
    chemin,
  );
  await d.waitFor('return !window.__pageQuittee && !!document.querySelector(".bib-entete")', { timeout: 20000 });
}

const vider = () => sql('DELETE FROM documents', 'DELETE FROM chapters', 'DELETE FROM subjects', 'DELETE FROM semesters', 'DELETE FROM academic_years');

/** Clicks the header or page button whose text is `texte`. */
const bouton = (texte) =>
  program.driver.waitFor(
    `const b = [...document.querySelectorAll('.appmain button')].find((x) => x.textContent.trim() === arguments[0] && !x.disabled);
     if (b) b.click();
     return !!b;`,
    {},
    texte,
  );

async function repondre(texte) {
  const d = program.driver;
  await d.waitFor('return document.querySelector(".prompt-overlay input")');
  await d.type('.prompt-overlay input', texte);
  await d.click('.prompt-overlay button[type=submit]');
  await d.waitFor('return !document.querySelector(".prompt-overlay")');
}

/**
 * Clicks `css` until `attendu` holds. Right after a drop, the drag library
 * swallows clicks for a moment (so that the drop is not taken as a click);
 * a click that lands then is lost, as a person's would be, and is made again.
 */
async function cliquerJusqua(css, attendu) {
  const d = program.driver;
  const fin = Date.now() + 15000;
  for (;;) {
    await d.click(css);
    try {
      return await d.waitFor(attendu, { timeout: 2000 });
    } catch (e) {
      if (Date.now() > fin) {
        const etat = await d.execute('return [location.pathname, document.activeElement?.outerHTML.slice(0, 160)]');
        throw new Error(`${e.message}; page: ${JSON.stringify(etat)}`);
      }
    }
  }
}

const chemin = () => program.driver.execute('return location.pathname');
const miettes = () =>
  program.driver.execute(`return [...document.querySelectorAll('.bib-miettes .bib-miette')].map((m) => (m.querySelector('a') ? 'lien:' : '') + m.textContent)`);
const cliquerLien = (css, texte) =>
  program.driver.waitFor(
    `const a = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1]);
     if (a) a.click();
     return !!a;`,
    {},
    css,
    texte,
  );

/** Pointer actions over the window's coordinates. */
async function pointeur(...etapes) {
  await program.driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }],
  });
  await program.driver.cmd('DELETE', '/actions');
}
const centre = (css) =>
  program.driver.waitFor(
    `const el = document.querySelector(arguments[0]); if (!el) return null;
     el.scrollIntoView({ block: 'center' });
     const r = el.getBoundingClientRect(); return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`,
    {},
    css,
  );
async function glisser(de, vers) {
  await pointeur(
    { type: 'pointerMove', x: de.x, y: de.y, duration: 0 },
    { type: 'pointerDown', button: 0 },
    { type: 'pointerMove', x: de.x + 10, y: de.y + 10, duration: 100 },
    { type: 'pointerMove', x: vers.x, y: vers.y, duration: 300 },
    { type: 'pointerMove', x: vers.x + 1, y: vers.y + 1, duration: 100 },
    { type: 'pointerUp', button: 0 },
  );
}

test('with no year, the library asks for one; a whole branch is created through the pages and the breadcrumb walks back', async () => {
  const d = program.driver;
  await vider();
  await chargerA('/library');
  await d.waitFor(`return document.querySelector('.bib-vide')?.textContent === 'Crée une année pour commencer.'`);

  await bouton('Année');
  await repondre('DFGSM2 2025-2026');
  await cliquerLien('.bib-carte a', 'DFGSM2 2025-2026');
  await d.waitFor(`return location.pathname.startsWith('/library/annee/')`);

  await bouton('Semestre');
  await d.waitFor(`return document.querySelector('.prompt-titre')?.textContent === 'Nouveau semestre (ex. S1)'`);
  await repondre('S1');
  await cliquerLien('.bib-carte a', 'S1');
  await d.waitFor(`return location.pathname.startsWith('/library/semestre/')`);

  await bouton('Matière');
  await d.waitFor('return document.querySelector(".bib-formulaire input")');
  assert.equal(await d.execute('return document.querySelector(".bib-formulaire button[type=submit]").disabled'), true);
  await d.type('.bib-formulaire input', 'Anatomie');
  await d.click('.bib-formulaire .bib-couleur[aria-label="#0b8043"]');
  await d.click('.bib-formulaire button[type=submit]');
  await attendreLignes("SELECT name, color FROM subjects", (r) => r.length === 1);
  assert.deepEqual(await lignes('SELECT name, color FROM subjects'), [{ name: 'Anatomie', color: '#0b8043' }]);
  await d.waitFor(`return document.querySelector('.bib-matiere .bib-statut')?.textContent === 'Pas encore commencée'`);
  await cliquerLien('.bib-matiere a', 'Anatomie');
  await d.waitFor(`return location.pathname.startsWith('/library/matiere/')`);

  await d.waitFor(`return document.querySelector('.bib-vide')?.textContent === 'Ajoute un groupe : les documents se rangent dedans.'`);
  await bouton('Groupe');
  await repondre('Thorax');
  await cliquerLien('.bib-groupe-tete a', 'Thorax');
  await d.waitFor(`return location.pathname.startsWith('/library/groupe/')`);
  // The group's breadcrumb comes with its page, a moment after the address.
  await d.waitFor(`return document.querySelector('.bib-miettes .bib-miette:last-child')?.textContent === 'Thorax'`);
  assert.deepEqual(await miettes(), ['lien:Cours', 'lien:DFGSM2 2025-2026', 'lien:S1', 'lien:Anatomie', 'Thorax']);
  // The navigation column: the semester's subjects, the current one unfolded.
  await d.waitFor(`return document.querySelector('.appnav-page .bib-nav-titre')?.textContent === 'DFGSM2 2025-2026 · S1'`);
  assert.equal(await d.execute(`return document.querySelector('.appnav-page .bib-nav-groupes a')?.textContent`), 'Thorax');

  // Back up the breadcrumb, one level at a time.
  for (const [texte, attendu] of [
    ['Anatomie', /^\/library\/matiere\//],
    ['S1', /^\/library\/semestre\//],
    ['DFGSM2 2025-2026', /^\/library\/annee\//],
    ['Cours', /^\/library$/],
  ]) {
    await cliquerLien('.bib-miettes a', texte);
    await d.waitFor(`return new RegExp(arguments[0]).test(location.pathname)`, {}, attendu.source);
  }
  // The address changes with the click; the page it names is drawn as a transition, a moment later.
  await d.waitFor(`return document.querySelectorAll('.bib-miettes .bib-miette').length === 1`);
  assert.deepEqual(await miettes(), ['lien:Cours']);
  // The last semester visited is where the navigation's "Cours" leads.
  await cliquerLien('.appnav-item', 'Cours');
  await d.waitFor(`return location.pathname.startsWith('/library/semestre/')`);
});

test('Escape restores a name being renamed in place, Enter saves it', async () => {
  const d = program.driver;
  await vider();
  await sql(`INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'PASS 2024-2025', 0, ${T})`);
  await chargerA('/library');
  await d.waitFor(`return document.querySelector('.bib-carte .bib-nom a')?.textContent === 'PASS 2024-2025'`);
  await d.click('.bib-carte .bib-nom button');
  await d.waitFor('return document.querySelector(".bib-renommage")');
  await d.execute(`document.querySelector('.bib-renommage').select()`);
  await d.keys('Autre nom');
  await d.keys(ECHAP);
  await d.waitFor(`return !document.querySelector('.bib-renommage') && document.querySelector('.bib-carte .bib-nom a')?.textContent`);
  assert.equal(await d.execute(`return document.querySelector('.bib-carte .bib-nom a').textContent`), 'PASS 2024-2025');
  assert.deepEqual(await lignes("SELECT label FROM academic_years WHERE id = 'y1'"), [{ label: 'PASS 2024-2025' }]);

  await d.click('.bib-carte .bib-nom button');
  await d.execute(`document.querySelector('.bib-renommage').select()`);
  await d.keys('PASS 2025-2026\uE007');
  await attendreLignes("SELECT label FROM academic_years WHERE id = 'y1'", (r) => r[0]?.label === 'PASS 2025-2026');
});

function brancheDeDeuxGroupes() {
  return sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y1', 'DFGSM2', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s1', 'y1', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m1', 's1', 'Anatomie', 0, ${T}), ('m2', 's1', 'Biochimie', 1, ${T}), ('m3', 's1', 'Chimie', 2, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('g1', 'm1', 'Thorax', 0, ${T}), ('g2', 'm1', 'Abdomen', 1, ${T})`,
    `INSERT INTO documents (id, chapter_id, subject_id, title, kind, position, updated_at) VALUES ('d1', 'g1', 'm1', 'Poly du coeur', 'pdf', 0, ${T})`,
  );
}

test('a document dragged onto another group\'s card moves there; a deleted group leaves the screen at once', async () => {
  const d = program.driver;
  await vider();
  await brancheDeDeuxGroupes();
  await chargerA('/library/matiere/m1');
  await d.waitFor(`return document.querySelector('.bib-groupe[data-id="g1"] .bib-groupe-doc[data-doc="d1"]')`);
  await glisser(await centre('.bib-groupe-doc[data-doc="d1"]'), await centre('.bib-groupe[data-id="g2"] .bib-groupe-tete'));
  await d.waitFor(`return document.querySelector('.bib-groupe[data-id="g2"] .bib-groupe-doc[data-doc="d1"]')`);
  // The drag did not follow the document's link.
  assert.equal(await chemin(), '/library/matiere/m1');
  await attendreLignes("SELECT chapter_id FROM documents WHERE id = 'd1'", (r) => r[0]?.chapter_id === 'g2');

  await cliquerJusqua(
    '.bib-groupe[data-id="g1"] .bib-groupe-tete button[title="Supprimer"]',
    `return document.querySelector('.prompt-titre')?.textContent === 'Supprimer le groupe « Thorax » ?'`,
  );
  await d.click('.prompt-overlay .btn-add.danger');
  await d.waitFor(`return !document.querySelector('.bib-groupe[data-id="g1"]')`, { timeout: 1000 });
  await attendreLignes("SELECT id FROM chapters WHERE id = 'g1' AND deleted_at IS NULL", (r) => r.length === 0);
});

test('a subject page opened for the first time shows no empty group while its documents are read', async () => {
  const d = program.driver;
  await vider();
  // Ids no earlier test used: the views' cache keeps the lists it has shown by group.
  await sql(
    `INSERT INTO academic_years (id, label, position, updated_at) VALUES ('y9', 'DFGSM3', 0, ${T})`,
    `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s9', 'y9', 'S1', 0, ${T})`,
    `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('m9', 's9', 'Histologie', 0, ${T})`,
    `INSERT INTO chapters (id, subject_id, name, position, updated_at) VALUES ('g9', 'm9', 'Épithéliums', 0, ${T}), ('g8', 'm9', 'Conjonctifs', 1, ${T})`,
    `INSERT INTO documents (id, chapter_id, subject_id, title, kind, position, updated_at) VALUES ('d9', 'g9', 'm9', 'Poly des épithéliums', 'pdf', 0, ${T})`,
  );
  await chargerA('/library');
  // Everything the page draws on its way to the subject, kept as it is added.
  await d.execute(`
    window.__vusVides = [];
    new MutationObserver(() => {
      for (const g of document.querySelectorAll('.bib-groupe[data-id="g9"]')) {
        if (g.querySelector('.bib-vide')) window.__vusVides.push('texte vide');
        const pied = g.querySelector('.bib-groupe-pied')?.textContent ?? '';
        if (/\\b0 document/.test(pied)) window.__vusVides.push(pied);
      }
    }).observe(document.body, { childList: true, subtree: true, characterData: true });
    history.pushState(null, '', '/library/matiere/m9');
    dispatchEvent(new PopStateEvent('popstate'));`);
  await d.waitFor(`return document.querySelector('.bib-groupe[data-id="g9"] .bib-groupe-doc[data-doc="d9"]')`);
  assert.deepEqual(await d.execute('return window.__vusVides'), []);
  // A group that has no document says so once its list is read.
  await d.waitFor(`return document.querySelector('.bib-groupe[data-id="g8"] .bib-vide')`);
  assert.match(await d.execute(`return document.querySelector('.bib-groupe[data-id="g8"] .bib-groupe-pied').textContent`), /^0 document · Ouvrir$/);
});

test('a subject order made by dragging survives a reload', async () => {
  const d = program.driver;
  await vider();
  await brancheDeDeuxGroupes();
  await chargerA('/library/semestre/s1');
  const ordre = () => d.execute(`return [...document.querySelectorAll('.bib-matiere')].map((c) => c.dataset.id)`);
  await d.waitFor(`return document.querySelectorAll('.bib-matiere').length === 3`);
  assert.deepEqual(await ordre(), ['m1', 'm2', 'm3']);
  await glisser(await centre('.bib-matiere[data-id="m3"] .bib-poignee'), await centre('.bib-matiere[data-id="m1"]'));
  await d.waitFor(`return document.querySelector('.bib-matiere')?.dataset.id === 'm3'`);
  await attendreLignes("SELECT id FROM subjects ORDER BY position", (r) => r[0]?.id === 'm3');
  await chargerA('/library/semestre/s1');
  await d.waitFor(`return document.querySelectorAll('.bib-matiere').length === 3`);
  assert.deepEqual(await ordre(), ['m3', 'm1', 'm2']);
});

test('the page of a removed semester returns to the library and forgets it', async () => {
  const d = program.driver;
  await vider();
  await brancheDeDeuxGroupes();
  await chargerA('/library/semestre/s1');
  await d.waitFor(`return localStorage.getItem('corvith.lastSemester') === 's1'`);
  await sql(`UPDATE semesters SET deleted_at = ${T} WHERE id = 's1'`);
  await chargerA('/library/semestre/s1');
  await d.waitFor(`return location.pathname === '/library'`);
  assert.equal(await d.execute(`return localStorage.getItem('corvith.lastSemester')`), null);
  assert.deepEqual(await miettes(), ['lien:Cours']);
});
