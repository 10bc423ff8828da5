// Multiple-choice exams in the real window: a series written in the editor
// (a QRP with EDN statuses) is still there after a reload and is taken to
// the end, its attempt stored; an exam file comes in through the file
// chooser and goes out with the file revealed; a damaged file adds nothing.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';

const ENTREE = '\uE007';

let program;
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
});
after(async () => {
  await program?.stop();
});

async function requete(sql) {
  const r = await program.invoke('db_query', { sql, params: [] });
  assert.ok(!r.err, r.err);
  return r.ok;
}

const xpathTexte = (balise, texte) => `//${balise}[normalize-space(.)=${JSON.stringify(texte)}]`;

async function element(xpath) {
  const trouve = await program.driver.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(trouve)[0];
}
async function cliquerX(xpath) {
  await program.driver.waitFor('return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue', {}, xpath);
  await program.driver.cmd('POST', `/element/${await element(xpath)}/click`, {});
}
const cliquerBouton = (texte) => cliquerX(xpathTexte('button', texte));
async function taper(xpath, texte) {
  await program.driver.waitFor('return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue', {}, xpath);
  await program.driver.cmd('POST', `/element/${await element(xpath)}/value`, { text: texte });
}
const attendreTexte = (texte, timeout = 15000) =>
  program.driver.waitFor('return document.body.innerText.includes(arguments[0])', { timeout }, texte);

async function allerALaListe() {
  const d = program.driver;
  await d.navigate('velunara://app/qcm');
  await d.waitFor('return !!document.querySelector(".qcm-epreuves")', { timeout: 20000 });
}

test('a series written in the editor survives a reload and is taken to the end', async () => {
  const d = program.driver;
  await allerALaListe();
  await cliquerBouton('Édition');
  await cliquerBouton('Série');
  await taper("//input[contains(@class,'prompt-champ')]", `Cardio EDN${ENTREE}`);
  await d.waitFor('return !!document.querySelector(".qcm-editeur .qcm-qe")');

  // The editor's own settings, not the application's (the navigation's foot has a button of the same name).
  await cliquerX(`//*[contains(@class,'qcm-editeur')]${xpathTexte('button', 'Réglages')}`);
  await cliquerX("//option[@value='edn']");
  await attendreTexte('Règles des EDN de médecine');

  await taper("//textarea[@placeholder='Parmi les propositions suivantes, laquelle…']", 'Quels vaisseaux partent du cœur ?');
  const textes = ['Aorte', 'Artère pulmonaire', 'Veine porte', 'Veine cave'];
  for (const [i, texte] of textes.entries()) {
    const lettre = String.fromCharCode(65 + i);
    await taper(`//input[@placeholder='Proposition ${lettre}']`, `${texte}${ENTREE}`);
  }
  await cliquerX("(//button[contains(@class,'qcm-qe-coche')])[1]");
  await cliquerX("(//button[contains(@class,'qcm-qe-coche')])[2]");
  await cliquerX("//label[normalize-space(.)='Annoncer le nombre de réponses']/input");
  await cliquerX("(//button[contains(@class,'qcm-qe-statut')])[1]");
  await cliquerX("(//button[contains(@class,'qcm-qe-statut')])[3]");

  // Everything reached the vault's database.
  // (Each change is written as it is made; wait for the last one.)
  let ligne;
  const fin = Date.now() + 10000;
  do {
    [ligne] = await requete('SELECT prompt, options, format FROM qcm_questions');
    if (ligne?.format === 'qrp' && String(ligne.options).includes('inacceptable')) break;
    await new Promise((r) => setTimeout(r, 100));
  } while (Date.now() < fin);
  assert.equal(ligne.format, 'qrp');
  assert.equal(ligne.prompt, 'Quels vaisseaux partent du cœur ?');
  assert.deepEqual(JSON.parse(ligne.options), [
    { text: 'Aorte', correct: true, statut: 'indispensable' },
    { text: 'Artère pulmonaire', correct: true },
    { text: 'Veine porte', correct: false, statut: 'inacceptable' },
    { text: 'Veine cave', correct: false },
  ]);
  const [serie] = await requete('SELECT title, bareme FROM qcm_series');
  assert.equal(serie.title, 'Cardio EDN');
  assert.equal(JSON.parse(serie.bareme).mode, 'edn');

  // After a reload the series is listed, ready, and can be taken.
  await d.refresh();
  await d.waitFor('return !!document.querySelector(".qcm-vignette")', { timeout: 20000 });
  await attendreTexte('Cardio EDN');
  // The page came back on the tab it was left on.
  assert.equal(await d.execute('return location.search'), '?onglet=edition');
  await cliquerBouton('Passer');
  await cliquerX(`//article[contains(@class,'qcm-vignette')][.//button[normalize-space(.)='Cardio EDN']]//button[normalize-space(.)='Composer']`);
  await d.waitFor('return !!document.querySelector(".qcm-seance .qcm-option")');
  await attendreTexte('QRP');
  for (const n of [1, 2, 4]) await cliquerX(`(//button[contains(@class,'qcm-option')])[${n}]`);
  assert.equal(await d.execute('return document.querySelectorAll(".qcm-option.cochee").length'), 2);
  await cliquerBouton('Valider');
  await d.waitFor('return !!document.querySelector("[data-testid=qcm-score]")');
  const [copie] = await requete('SELECT mode, title, question_count, correct_count, score, max_score FROM qcm_attempts');
  assert.deepEqual(copie, { mode: 'serie', title: 'Cardio EDN', question_count: 1, correct_count: 1, score: 1, max_score: 1 });
  assert.equal((await requete('SELECT id FROM qcm_answers')).length, 1);
});

test('an exam file comes in through the chooser and goes out revealed; a damaged one adds nothing', async () => {
  const d = program.driver;
  await allerALaListe();
  const avant = (await requete('SELECT id FROM qcm_series')).length;

  const fiche = join(program.home, 'recue.qcm.json');
  writeFileSync(
    fiche,
    JSON.stringify({
      format: 'corvith-qcm',
      version: 1,
      epreuve: { titre: 'Reçue de Léa', feedback: 'immediate' },
      questions: [
        { enonce: 'Q1', options: [{ text: 'oui', correct: true }, { text: 'non' }] },
        { enonce: '', options: [{ text: 'a', correct: true }, { text: 'b' }] },
      ],
    }),
  );
  await d.cmd('POST', `/element/${await element("//input[@type='file']")}/value`, { text: fiche });
  await attendreTexte('Reçue de Léa ajoutée');
  await attendreTexte('1 × question sans énoncé');
  assert.equal((await requete('SELECT id FROM qcm_series')).length, avant + 1);
  await cliquerBouton('Terminé');

  const abimee = join(program.home, 'abimee.qcm.json');
  writeFileSync(abimee, '{"format": "corvith-qcm", "questions": [');
  await d.cmd('POST', `/element/${await element("//input[@type='file']")}/value`, { text: abimee });
  await attendreTexte("abimee.qcm.json n'est pas un fichier d'épreuve lisible (JSON attendu)");
  assert.equal((await requete('SELECT id FROM qcm_series')).length, avant + 1);
  await cliquerBouton('Fermer');

  await cliquerX(`//article[contains(@class,'qcm-vignette')][.//button[normalize-space(.)='Reçue de Léa']]//button[contains(@class,'mvi-bouton')]`);
  await cliquerX(`//div[contains(@class,'mvi-panneau')]//button[.//text()[normalize-space(.)="Partager l'épreuve"]]`);
  await attendreTexte('Épreuve exportée');
  const chemin = join(program.vault, 'QCM', 'Reçue de Léa.qcm.json');
  assert.ok(existsSync(chemin));
  assert.equal(JSON.parse(readFileSync(chemin, 'utf8')).questions.length, 1);
  const appels = program.openerCalls();
  assert.ok(appels.some((l) => l.startsWith('reveal_item_in_dir') && l.includes(chemin)), appels.join('\n'));
});

test('a missed question goes to the notebook; the history chain opens the stored sheet and deletes it; the history tab opens from the address', async () => {
  const d = program.driver;
  await allerALaListe();
  await cliquerX(`//article[contains(@class,'qcm-vignette')][.//button[normalize-space(.)='Cardio EDN']]//button[normalize-space(.)='Composer']`);
  await d.waitFor('return !!document.querySelector(".qcm-seance .qcm-option")');
  // An unacceptable option ticked: the answer is wrong.
  await cliquerX("(//button[contains(@class,'qcm-option')])[3]");
  await cliquerBouton('Valider');
  await d.waitFor('return !!document.querySelector("[data-testid=qcm-score]")');
  await attendreTexte('Annulée : une proposition inacceptable est cochée.');
  await cliquerBouton("Au carnet d'erreurs");
  await attendreTexte('Dans le carnet');
  const [erreur] = await requete("SELECT title, body, excerpt, status FROM mistakes WHERE excerpt = 'QCM — Cardio EDN'");
  assert.equal(erreur.title, 'Quels vaisseaux partent du cœur ?');
  assert.equal(erreur.body, 'Ma réponse : Veine porte\nAttendu : Aorte · Artère pulmonaire');

  // The missed question again, alone: answered right this time, stored as a retake.
  await cliquerBouton('Refaire mes 1 ratée');
  await d.waitFor('return location.pathname === "/qcm/session" && document.querySelectorAll(".qcm-seance .qcm-option").length === 4');
  for (const texte of ['Aorte', 'Artère pulmonaire']) {
    await cliquerX(`//button[contains(@class,'qcm-option')][.//span[contains(@class,'qcm-option-texte')][normalize-space(.)='${texte}']]`);
  }
  await cliquerBouton('Valider');
  await d.waitFor('return !!document.querySelector("[data-testid=qcm-score]")');
  const finRejeu = Date.now() + 10000;
  let rejeu = [];
  while (rejeu.length === 0 && Date.now() < finRejeu) {
    rejeu = await requete("SELECT mode, question_count, correct_count FROM qcm_attempts WHERE title = 'Rattrapage — Cardio EDN'");
    if (rejeu.length === 0) await new Promise((r) => setTimeout(r, 100));
  }
  assert.deepEqual(rejeu, [{ mode: 'tirage', question_count: 1, correct_count: 1 }]);
  const avant = (await requete('SELECT id FROM qcm_attempts')).length;

  await d.navigate('velunara://app/qcm?onglet=historique');
  await d.waitFor('return !!document.querySelector(".qcm-groupe .chn-perle")', { timeout: 20000 });
  assert.equal(await d.execute('return document.querySelector("[role=tab][aria-selected=true]").textContent'), `Historique ${avant}`);
  await cliquerX("(//li[contains(@class,'qcm-groupe')]//button[contains(@class,'chn-perle')])[last()]");
  await cliquerBouton('Revoir la correction');
  await d.waitFor('return location.pathname.startsWith("/qcm/copie/")');
  await attendreTexte('Copie rendue le');

  await d.navigate('velunara://app/qcm?onglet=historique');
  await cliquerX("(//li[contains(@class,'qcm-groupe')]//button[contains(@class,'chn-perle')])[last()]");
  await cliquerBouton('Supprimer cette copie');
  await attendreTexte('Le score et le détail des réponses seront perdus.');
  await cliquerX("//div[contains(@class,'dialog') or @role='dialog']//button[normalize-space(.)='Supprimer']");
  const fin = Date.now() + 10000;
  while ((await requete('SELECT id FROM qcm_attempts')).length !== avant - 1 && Date.now() < fin) await new Promise((r) => setTimeout(r, 100));
  assert.equal((await requete('SELECT id FROM qcm_attempts')).length, avant - 1);
});
