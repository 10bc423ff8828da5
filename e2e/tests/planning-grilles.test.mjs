// The planner's grids in the real window, driven with a mouse: a new event
// drawn from 10:07 to 10:14 and saved, an event dragged an hour down and a
// column right, an untimed item dragged into the grid at 14:00, the editor's
// typing from the title, an overnight event drawn down to midnight on its
// first day only, and the month grid's "2 autres" leading to the day view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

let program;
const { sql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

const deux = (n) => String(n).padStart(2, '0');
const jourDe = (d) => `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
const aujourdhui = new Date();
const lundi = new Date(aujourdhui.getFullYear(), aujourdhui.getMonth(), aujourdhui.getDate() - ((aujourdhui.getDay() + 6) % 7));
const mardi = new Date(lundi.getFullYear(), lundi.getMonth(), lundi.getDate() + 1);
const a = (jour, h, m = 0) => new Date(jour.getFullYear(), jour.getMonth(), jour.getDate(), h, m).toISOString();
const T = "'2025-01-01T00:00:00.000Z'";

const lignes = async (s) => (await program.invoke('db_query', { sql: s, params: [] })).ok;
/** The rows of `s`, once `ok` accepts them (the page writes in the background). */
async function attendreLignes(s, ok) {
  const fin = Date.now() + 10000;
  let r = await lignes(s);
  while (!ok(r) && Date.now() < fin) {
    await new Promise((res) => setTimeout(res, 100));
    r = await lignes(s);
  }
  return r;
}

async function souris(...etapes) {
  await program.driver.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'souris', parameters: { pointerType: 'mouse' }, actions: etapes }],
  });
  await program.driver.cmd('DELETE', '/actions');
}
const aller = (x, y) => ({ type: 'pointerMove', duration: 0, x: Math.round(x), y: Math.round(y), origin: 'viewport' });
const appuyer = { type: 'pointerDown', button: 0 };
const lacher = { type: 'pointerUp', button: 0 };

/** Scrolls the grid so that `minute` shows. */
const defiler = (minute) => program.driver.execute(`document.querySelector('.pl-grille-defil').scrollTop = ${Math.max(0, (minute / 60) * 48 - 150)}`);

/** Viewport position of a minute in a day's column, at the grid's current scroll. */
async function point(jour, minute, fraction = 0.5) {
  return program.driver.execute(
    `const [jour, minute, fraction] = arguments;
     const col = document.querySelector('.pl-colonne[data-jour="' + jour + '"]').getBoundingClientRect();
     return { x: col.left + col.width * fraction, y: col.top + minute / 60 * 48 };`,
    jour,
    minute,
    fraction,
  );
}

async function ouvrir() {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.planning.jPageMigre', '1');
     localStorage.setItem('corvith.planning.hiddenTypes', '[]');`,
    program.vault,
  );
  await d.navigate('velunara://app/planning');
  await d.waitFor('return !!document.querySelector(".pl-grille")', { timeout: 20000 });
}

test('drawing, dragging and typing on the week grid', async () => {
  const d = program.driver;
  await ouvrir();
  const l = jourDe(lundi);

  // A selection from 10:07 to 10:14 opens a draft from 10:00 to 11:00.
  await defiler(10 * 60);
  let p = await point(l, 10 * 60 + 7);
  const fin = await point(l, 10 * 60 + 14);
  await souris(aller(p.x, p.y), appuyer, aller(fin.x, fin.y), lacher);
  await d.waitFor('return !!document.querySelector(".pl-editeur")');
  assert.deepEqual(await d.execute('return [...document.querySelectorAll(".pl-editeur input[type=time]")].map((e) => e.value)'), ['10:00', '11:00']);
  assert.equal(await d.execute('return document.querySelector(".pl-enregistrer").disabled'), true);
  await d.type('.pl-editeur-titre', 'Partiel de biochimie');
  await d.waitFor('return document.querySelector(".pl-choix-nom")?.textContent === "Examen"');
  await d.execute('const c = document.querySelector(".pl-editeur-titre"); c.select();');
  await d.type('.pl-editeur-titre', 'TP chimie');
  await d.waitFor('return document.querySelector(".pl-choix-nom")?.textContent === "TP"');
  await d.click('.pl-enregistrer');
  await d.waitFor('return !document.querySelector(".pl-editeur") && [...document.querySelectorAll(".pl-evt .pl-evt-titre")].some((e) => e.textContent === "TP chimie")');
  const cree = await attendreLignes("SELECT starts_at, ends_at, type_id, is_exam FROM calendar_events WHERE title = 'TP chimie'", (r) => r.length === 1);
  assert.deepEqual(cree, [{ starts_at: a(lundi, 10), ends_at: a(lundi, 11), type_id: 'type-base-tp', is_exam: 0 }]);

  // An event dragged down one hour and into the next column.
  await sql(`INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, color, created_at, updated_at)
             VALUES ('glisse', 'Séminaire', '${a(lundi, 14)}', '${a(lundi, 15)}', 0, 0, '#039be5', ${T}, ${T})`);
  await d.refresh();
  await d.waitFor('return !!document.querySelector(".pl-evt[data-evenement=glisse]")', { timeout: 20000 });
  await defiler(14 * 60);
  p = await point(l, 14 * 60 + 30, 0.3);
  const largeur = await d.execute('return document.querySelector(".pl-colonne").getBoundingClientRect().width');
  await souris(aller(p.x, p.y), appuyer, aller(p.x + 10, p.y + 20), aller(p.x + largeur, p.y + 48), lacher);
  const deplace = await attendreLignes("SELECT starts_at, ends_at FROM calendar_events WHERE id = 'glisse'", (r) => r[0]?.starts_at !== a(lundi, 14));
  assert.deepEqual(deplace, [{ starts_at: a(mardi, 15), ends_at: a(mardi, 16) }]);

  // An untimed item dragged into the grid at 14:00 gets its time and is pinned. J items come from the
  // rhythm's follow-ups: one learned yesterday has its J1 today, untimed.
  const auj = jourDe(aujourdhui);
  const hier = jourDe(new Date(aujourdhui.getFullYear(), aujourdhui.getMonth(), aujourdhui.getDate() - 1));
  await sql(
    `INSERT INTO j_suivis (id, cible_kind, label, created_at, updated_at) VALUES ('coeur', 'item', 'Cœur', ${T}, ${T})`,
    `INSERT INTO j_passages (id, suivi_id, rank, done_on, created_at, updated_at) VALUES ('coeur-0', 'coeur', 1, '${hier}', ${T}, ${T})`,
  );
  await d.refresh();
  await d.waitFor('return !!document.querySelector(\'.pl-puce[data-seance="j:coeur:2"]\')', { timeout: 20000 });
  const puce = await d.execute('const r = document.querySelector(\'.pl-puce[data-seance="j:coeur:2"] .pl-seance-titre\').getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }');
  const cible = await d.execute(
    `const defil = document.querySelector('.pl-grille-defil'); defil.scrollTop = 14 * 48 - 150;
     const col = document.querySelector('.pl-colonne[data-jour="${auj}"]').getBoundingClientRect();
     return { x: col.left + col.width / 2, y: col.top + 14 * 48 + 2 };`,
  );
  await souris(aller(puce.x, puce.y), appuyer, aller(puce.x + 5, puce.y + 10), aller(cible.x, cible.y), lacher);
  const item = await attendreLignes("SELECT day, start_min, pinned FROM study_plan_items WHERE id = 'j:coeur:2'", (r) => r[0]?.start_min !== null);
  assert.deepEqual(item, [{ day: auj, start_min: 840, pinned: 1 }]);
  // Stopped following: its item goes at the next projection and leaves the next test's days alone.
  await sql("DELETE FROM j_passages WHERE suivi_id = 'coeur'", "DELETE FROM j_suivis WHERE id = 'coeur'");
});

test('an overnight event, and the month grid\'s other entries', async () => {
  const d = program.driver;
  const l = jourDe(lundi);
  const j = jourDe(aujourdhui);
  const insertions = [
    `INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, color, created_at, updated_at)
     VALUES ('nuit', 'Garde', '${a(lundi, 22)}', '${a(mardi, 2)}', 0, 0, '#039be5', ${T}, ${T})`,
  ];
  for (let i = 0; i < 6; i++) {
    insertions.push(`INSERT INTO calendar_events (id, title, starts_at, ends_at, all_day, is_exam, color, created_at, updated_at)
      VALUES ('m${i}', 'Cours ${i}', '${a(aujourdhui, 8 + i)}', '${a(aujourdhui, 9 + i)}', 0, 0, '#3f51b5', ${T}, ${T})`);
  }
  await sql(...insertions);
  await ouvrir();
  await d.waitFor('return !!document.querySelector(".pl-evt[data-evenement=nuit]")', { timeout: 20000 });
  assert.deepEqual(
    await d.execute(`const e = [...document.querySelectorAll('.pl-evt[data-evenement=nuit]')];
      return e.map((x) => [x.closest('.pl-colonne').dataset.jour, x.style.top, x.style.height]);`),
    [[l, `${22 * 48}px`, '96px']],
  );

  await d.keys('m');
  await d.waitFor(`return document.querySelector('.pl-mois-jour[data-jour="${j}"] .pl-autres')?.textContent === "2 autres"`);
  assert.equal(await d.execute(`return document.querySelectorAll('.pl-mois-jour[data-jour="${j}"] .pl-ligne-evt').length`), 4);
  await d.click(`.pl-mois-jour[data-jour="${j}"] .pl-autres`);
  await d.waitFor('return document.querySelector(".pl-page")?.dataset.vue === "day"');
  assert.deepEqual(await d.execute('return [...document.querySelectorAll(".pl-colonne")].map((c) => c.dataset.jour)'), [j]);
});
