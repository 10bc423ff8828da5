// The planner page in the real window: an iCalendar file imported through
// the toolbar's file input (report, then the events on the page), a type
// hidden from the rail, the view keys (and "t" typed in a field staying
// text), availability for one day and back to the usual rule, and the
// rhythm's page when only the "j" module is on.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';

const ECHAP = '\uE00C';

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

const deux = (n) => String(n).padStart(2, '0');
const aujourdhui = new Date();
const jour = `${aujourdhui.getFullYear()}-${deux(aujourdhui.getMonth() + 1)}-${deux(aujourdhui.getDate())}`;
const compact = jour.replaceAll('-', '');

async function ouvrir(modules) {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    modules,
  );
  await d.navigate('velunara://app/planning');
  await d.waitFor('return !!document.querySelector(".pl-page")', { timeout: 20000 });
}

const titres = () =>
  program.driver.execute('return [...document.querySelectorAll(".pl-corps .pl-evt[data-evenement] .pl-evt-titre")].map((e) => e.textContent).sort()');
/** The stored availability rules, once the database holds `n` of them (the page writes in the background). */
async function reglesStockees(n) {
  const lire = async () => (await program.invoke('db_query', { sql: 'SELECT day, dow, start_min, end_min, closed FROM revision_windows', params: [] })).ok;
  const fin = Date.now() + 10000;
  let lignes = await lire();
  while (lignes.length !== n && Date.now() < fin) {
    await new Promise((r) => setTimeout(r, 100));
    lignes = await lire();
  }
  return lignes;
}
const titreVue = () => program.driver.execute('return document.querySelector(".pl-titre-texte")?.textContent');

test('import, types, keys and availability on the planner page', async () => {
  const d = program.driver;
  await ouvrir(['cours', 'flashcards', 'qcm', 'planning', 'j']);
  // The base types are offered on the first opening.
  await d.waitFor('return [...document.querySelectorAll(".pl-rail-type-nom")].map((e) => e.textContent).join() === "Examen,CM,ED,TP,Méthode des J"');

  const fichier = join(program.home, 'cours.ics');
  writeFileSync(
    fichier,
    [
      'BEGIN:VCALENDAR',
      'BEGIN:VEVENT', `DTSTART:${compact}T100000`, 'SUMMARY:CM Anatomie', 'LOCATION:Amphi <b>A</b>', 'END:VEVENT',
      'BEGIN:VEVENT', `DTSTART:${compact}T100000`, 'SUMMARY:CM Anatomie', 'END:VEVENT',
      'BEGIN:VEVENT', `DTSTART:${compact}T140000`, 'SUMMARY:Partiel de <i>biochimie</i>', 'END:VEVENT',
      'END:VCALENDAR', '',
    ].join('\r\n'),
  );
  await d.type('input.pl-fichier', fichier);
  await d.waitFor('return !!document.querySelector(".pl-avis")');
  assert.deepEqual(await d.execute('return [...document.querySelectorAll(".pl-avis-ligne")].map((e) => e.textContent)'), [
    '2 événements importés.',
    '1 marqué comme épreuve.',
    '1 typé automatiquement d\'après son intitulé.',
    '1 déjà présent, ignoré.',
  ]);
  await d.click('.pl-avis .btn-add');
  await d.waitFor('return document.querySelectorAll(".pl-corps [data-evenement]").length === 2');
  assert.deepEqual(await titres(), ['CM Anatomie', 'Partiel de <i>biochimie</i>']);
  // Text from the file stays text.
  assert.equal(await d.execute('return document.querySelectorAll(".pl-corps i, .pl-corps b:not(:empty) + b").length'), 0);

  // Hiding CM in the rail hides its event, and the list is kept on the device.
  await d.execute('[...document.querySelectorAll(".pl-rail-type")].find((b) => b.textContent.includes("CM")).click()');
  await d.waitFor('return document.querySelectorAll(".pl-corps [data-evenement]").length === 1');
  assert.deepEqual(await titres(), ['Partiel de <i>biochimie</i>']);
  assert.deepEqual(JSON.parse(await d.execute('return localStorage.getItem("corvith.planning.hiddenTypes")')), ['__methode_j__', 'type-base-cm']);

  // View keys.
  for (const [touche, vue] of [['m', 'month'], ['a', 'year'], ['j', 'day'], ['s', 'week']]) {
    await d.keys(touche);
    await d.waitFor(`return document.querySelector(".pl-page")?.dataset.vue === ${JSON.stringify(vue)}`);
  }
  const semaineCourante = await titreVue();
  await d.click('button[aria-label="Suivant"]');
  await d.click('button[aria-label="Suivant"]');
  await d.click('button[aria-label="Suivant"]');
  await d.click('button[aria-label="Suivant"]');
  await d.click('button[aria-label="Suivant"]');
  await d.click('button[aria-label="Suivant"]');
  await d.waitFor(`return document.querySelector(".pl-titre-texte")?.textContent !== ${JSON.stringify(semaineCourante)}`);
  const plusTard = await titreVue();
  // "t" typed in a field is text.
  await d.click('.pl-bouton-types');
  await d.click('.pl-nouveau-type input');
  await d.keys('t');
  assert.equal(await d.execute('return document.querySelector(".pl-nouveau-type input").value'), 't');
  assert.equal(await titreVue(), plusTard);
  await d.keys(ECHAP);
  await d.waitFor('return !document.querySelector(".pl-panneau")');
  await d.keys('t');
  await d.waitFor(`return document.querySelector(".pl-titre-texte")?.textContent === ${JSON.stringify(semaineCourante)}`);

  // Availability of today: a date rule, then back to the usual rule.
  const bouton = `.pl-tete[data-jour="${jour}"] .pl-dispo-bouton`;
  assert.equal(await d.execute(`return document.querySelector(${JSON.stringify(bouton)}).textContent`), 'dispos');
  await d.click(bouton);
  await d.waitFor('return !!document.querySelector(".pl-dispos")');
  await d.execute('[...document.querySelectorAll(".pl-dispos button")].find((b) => b.textContent === "Ce jour-là").click()');
  // The label of the day's window, with the mark of a date exception.
  await d.waitFor(`return document.querySelector(${JSON.stringify(bouton)})?.textContent === "18-21h•"`);
  assert.deepEqual(await reglesStockees(1), [{ day: jour, dow: null, start_min: 1080, end_min: 1260, closed: 0 }]);

  await d.click(bouton);
  await d.waitFor('return document.querySelector(".pl-dispos-jour")?.textContent.endsWith(" · exception posée")');
  await d.execute('[...document.querySelectorAll(".pl-dispos button")].find((b) => b.textContent === "Comme d\'habitude").click()');
  await d.waitFor(`return document.querySelector(${JSON.stringify(bouton)})?.textContent === "dispos"`);
  assert.deepEqual(await reglesStockees(0), []);
});

test('with "planning" off and "j" on, the page is the rhythm\'s', async () => {
  const d = program.driver;
  await d.execute('localStorage.setItem("velunara.planning.page", "planning")');
  await ouvrir(['cours', 'j']);
  await d.waitFor('return document.querySelector(".pl-page")?.dataset.page === "j"');
  assert.equal(await d.execute('return document.querySelector(".pl-page h1").textContent'), 'Mes J');
  assert.equal(await d.execute('return document.querySelector(".pl-bouton-import")'), null);
});
