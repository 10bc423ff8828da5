// Attachments of a document in the real window's side panel: a link (opened
// through the opener), a file chosen through the file input, a voice memo
// recorded from WebKit's mock microphone. (A memo needs a sound encoder in the
// web view's media framework; without one, the memo's failure is checked
// instead. A refused microphone cannot be played here: under automation,
// WebKit grants capture itself; the shell's rule is a native test and the
// refusal's text a component test.)
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/Cardiologie/Cardiologie.pdf';
const programmes = [];
after(async () => {
  for (const p of programmes) await p.stop();
});

/** The program with the microphone setting given, the document's workshop open on its notes tab. */
async function ouvrir(micro) {
  const home = tempFolder();
  const program = await startProgram({ home, env: { VELUNARA_TEST_MICRO: micro } });
  programmes.push(program);
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  mkdirSync(dirname(join(program.vault, REL)), { recursive: true });
  writeFileSync(join(program.vault, REL), await pdfDeCours({ pages: 1 }));
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dcours', 'Cardiologie', 'pdf', 'Cardiologie.pdf', 0, ${T}, ${T})`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dcours: REL })]],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    assert.ok(!r.err, r.err);
  }
  await d.navigate('velunara://app/?fenetre=atelier&doc=dcours');
  await d.waitFor('return document.querySelector(".atelier-barre [data-onglet=notes]")', { timeout: 30000 });
  await d.execute('document.querySelector(".atelier-barre [data-onglet=notes]").click()');
  await d.waitFor('return document.querySelector(".pieces-gestes")');
  return program;
}

// Clicks the button named `texte` under `ou` once it is there and enabled
// (a form's button is enabled by the render that follows its input, and
// while the attachments' last change is being stored it stays disabled).
// On failure it says what the panel showed: which buttons, which fields.
async function cliquerBouton(d, ou, texte) {
  try {
    await d.waitFor(
      `const b = [...document.querySelectorAll(arguments[0])].find((x) => x.textContent.trim() === arguments[1]);
       if (!b || b.disabled) return false;
       b.click();
       return true;`,
      { timeout: 60000 },
      ou,
      texte,
    );
  } catch (e) {
    const etat = await d.execute(
      `return JSON.stringify({
         adresse: location.href,
         boutons: [...document.querySelectorAll('.pieces button')].map((b) => b.textContent.trim() + (b.disabled ? ' (disabled)' : '')),
         champs: [...document.querySelectorAll('.pieces input')].map((c) => (c.type || 'text') + '=' + c.value),
         erreur: document.querySelector('.pieces .erreur')?.textContent ?? null,
       })`,
    );
    throw new Error(`${e.message}\npanel: ${etat}`);
  }
}
const geste = (d, nom) => cliquerBouton(d, '.pieces-gestes button', nom);
const bouton = (d, texte) => cliquerBouton(d, '.pieces button', texte);
async function attachements(program) {
  const r = await program.invoke('db_query', { sql: "SELECT kind, label, url, r2_key FROM doc_attachments WHERE document_id = 'dcours' AND deleted_at IS NULL ORDER BY created_at", params: [] });
  assert.ok(!r.err, r.err);
  return r.ok;
}
async function attendre(program, n) {
  const fin = Date.now() + 20000;
  let l;
  while (Date.now() < fin) {
    l = await attachements(program);
    if (l.length === n) return l;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(JSON.stringify(l));
}
/** Types into a field as the page sees it, then waits for the next painted frame (the form has taken the value). */
const saisir = (d, selecteur, valeur) =>
  d.executeAsync(
    `const [selecteur, valeur, fini] = arguments;
     const c = document.querySelector(selecteur);
     Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, valeur);
     c.dispatchEvent(new Event('input', { bubbles: true }));
     requestAnimationFrame(() => requestAnimationFrame(() => fini()));`,
    selecteur,
    valeur,
  );

test('a link opened through the opener, and a file chosen through the file input', async () => {
  const program = await ouvrir('factice');
  const d = program.driver;

  await geste(d, 'Lien');
  await saisir(d, '.pieces-geste input[type=url]', 'https://exemple.fr/td');
  await saisir(d, '.pieces-geste input:not([type])', 'TD corrigé');
  await bouton(d, 'Accrocher le lien');
  assert.deepEqual(await attendre(program, 1), [{ kind: 'link', label: 'TD corrigé', url: 'https://exemple.fr/td', r2_key: null }]);
  await d.waitFor(`return [...document.querySelectorAll('.pieces-liste .piece')].some((b) => b.textContent.trim() === 'TD corrigé')`);
  await d.execute(`[...document.querySelectorAll('.pieces-liste .piece')].find((b) => b.textContent.trim() === 'TD corrigé').click();`);
  const fin = Date.now() + 10000;
  while (!program.openerCalls().some((l) => l.includes('https://exemple.fr/td')) && Date.now() < fin) await new Promise((r) => setTimeout(r, 100));
  assert.ok(program.openerCalls().some((l) => l.includes('https://exemple.fr/td')), program.openerCalls().join('\n'));

  // The file input, filled as the file chooser would.
  const fichier = join(program.home, 'TD.Corrigé.PDF');
  writeFileSync(fichier, '%PDF-1.4 corrigé');
  await geste(d, 'Fichier');
  await d.waitFor('return document.querySelector(".pieces-geste input[type=file]")');
  await d.execute('document.querySelector(".pieces-geste input[type=file]").hidden = false');
  await d.type('.pieces-geste input[type=file]', fichier);
  const deux = await attendre(program, 2);
  assert.equal(deux[1].kind, 'file');
  assert.equal(deux[1].label, 'TD.Corrigé');
  const carnet = join(program.vault, 'Cours/Sans matière/_Carnet');
  await d.waitFor(`return [...document.querySelectorAll('.pieces-liste .piece')].some((b) => b.textContent.trim() === 'TD.Corrigé')`);
  assert.ok(readdirSync(carnet).some((n) => n.endsWith('.pdf')), readdirSync(carnet).join(', '));

});

test('a memo from the mock microphone is attached, or, where the web view cannot encode sound, fails with its text', async () => {
  const program = await ouvrir('factice');
  const d = program.driver;
  const encode = await d.execute(`return typeof MediaRecorder !== 'undefined' && ['audio/webm', 'audio/mp4', 'audio/ogg'].some((t) => MediaRecorder.isTypeSupported(t))`);
  await geste(d, 'Vocal');
  await bouton(d, 'Enregistrer un mémo');
  if (!encode) {
    await d.waitFor(`return document.querySelector('.memo-vocal .erreur')?.textContent === 'Micro indisponible ici. Dépose un fichier audio à la place.'`);
    assert.equal(await d.execute(`return [...document.querySelectorAll('.memo-vocal button')].map((b) => b.textContent).join()`), 'Enregistrer un mémo');
    assert.deepEqual(await attachements(program), []);
    return;
  }
  await d.waitFor(`return [...document.querySelectorAll('.memo-vocal button')].some((b) => /^Arrêter \\([2-9]\\d* s\\)$/.test(b.textContent))`, { timeout: 15000 });
  await d.execute(`[...document.querySelectorAll('.memo-vocal button')].find((b) => b.textContent.startsWith('Arrêter')).click();`);
  const [memo] = await attendre(program, 1);
  assert.equal(memo.kind, 'audio');
  assert.match(memo.label, /^Mémo \d+ s$/);
});
