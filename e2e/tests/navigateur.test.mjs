// The card browser in the real window, over a deck of 130 notes the test
// writes: pages of 60, a search typed quickly reloading once, Shift-click
// ranges, pausing a three-card note, a delete with its confirmation, Escape
// leaving editing before closing, and moving notes to another deck (a move to
// a deck deleted meanwhile showing its message before the list reloads).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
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

async function sql(s, params = []) {
  const r = await program.invoke('db_exec', { sql: s, params });
  assert.ok(!r.err, `${s}: ${r.err}`);
}
async function lignes(s) {
  const r = await program.invoke('db_query', { sql: s, params: [] });
  assert.ok(!r.err, r.err);
  return r.ok;
}
async function attendreSql(requete, ok, timeout = 10000) {
  const fin = Date.now() + timeout;
  let r;
  while (Date.now() < fin) {
    r = await lignes(requete);
    if (ok(r)) return r;
    await new Promise((f) => setTimeout(f, 100));
  }
  assert.fail(`${requete}: ${JSON.stringify(r)}`);
}
async function touches(...suite) {
  const actions = suite.map(([type, value]) => ({ type, value }));
  await program.driver.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await program.driver.cmd('DELETE', '/actions');
}
const taper = (texte) => touches(...[...texte].flatMap((c) => [['keyDown', c], ['keyUp', c]]));
// Rows loaded into the list (only those in view are drawn).
const lignesChargees = 'return Number(document.querySelector(".cb-liste")?.dataset.lignes ?? -1)';

test('card browser: pages, search, ranges, pause, delete and Escape', async () => {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const T = '2025-01-01T00:00:00.000Z';
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, '${T}', '${T}')`);
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d2', 'Physio', 1, '${T}', '${T}')`);
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d3', 'Histo', 2, '${T}', '${T}')`);
  // Note n000 is the newest: a cloze of three cards; the others one basic card each.
  for (let i = 0; i < 130; i += 1) {
    const id = `n${String(i).padStart(3, '0')}`;
    const cree = new Date(Date.parse('2025-01-01T00:00:00Z') - i * 60000).toISOString();
    const fields = i === 0 ? { text: '{{c1::aorte}} {{c2::veine}} {{c3::cœur}}' } : { front: `recto numéro ${i}`, back: 'verso' };
    await sql(`INSERT INTO notes (id, deck_id, type, fields, created_at, updated_at) VALUES (?, 'd1', ?, ?, ?, ?)`, [id, i === 0 ? 'cloze' : 'basic', JSON.stringify(fields), cree, T]);
    for (let k = 0; k < (i === 0 ? 3 : 1); k += 1) {
      await sql(
        `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at) VALUES (?, ?, ?, 'new', ?, 0, 0, 0, 0, 0, 0, ?, ?)`,
        [`c-${id}-${k}`, id, k, T, cree, T],
      );
    }
  }
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(\'[data-deck="d1"] .deck-nom\')', { timeout: 20000 });
  await d.execute('document.querySelector(\'[data-deck="d1"] .deck-nom\').click()');

  // Pages of 60.
  await d.waitFor(`${lignesChargees} === 60`);
  assert.equal(await d.execute('return document.querySelector(".cb-plus").textContent'), 'Charger plus — 60/130');
  await d.execute('document.querySelector(".cb-plus").click()');
  await d.waitFor(`${lignesChargees} === 120`);
  await d.execute('document.querySelector(".cb-plus").click()');
  await d.waitFor(`${lignesChargees} === 130 && !document.querySelector(".cb-plus")`);
  // Only the rows in view are drawn; scrolled to the end, the oldest note is.
  assert.ok((await d.execute('return document.querySelectorAll(".cb-ligne").length')) < 130);
  await d.execute('const l = document.querySelector(".cb-defile"); l.scrollTop = l.scrollHeight;');
  await d.waitFor('return !!document.querySelector(\'.cb-ligne[data-note="n129"]\') && !document.querySelector(\'.cb-ligne[data-note="n000"]\')');
  await d.execute('document.querySelector(".cb-defile").scrollTop = 0;');
  await d.waitFor('return !!document.querySelector(\'.cb-ligne[data-note="n000"]\')');

  // A quickly typed search redraws the list once.
  await d.execute(`window.__redessins = 0;
    new MutationObserver(() => { window.__redessins += 1; }).observe(document.querySelector(".cb-liste"), { childList: true });
    document.querySelector(".cb-recherche").focus();`);
  await taper('numéro 12');
  await d.waitFor(`return [...document.querySelectorAll(".cb-resume")].map((e) => e.textContent).join("|") === "recto numéro 12|recto numéro 120|recto numéro 121|recto numéro 122|recto numéro 123|recto numéro 124|recto numéro 125|recto numéro 126|recto numéro 127|recto numéro 128|recto numéro 129"`);
  assert.equal(await d.execute('return window.__redessins'), 1);
  await d.execute(`const champ = document.querySelector(".cb-recherche");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(champ, "");
    champ.dispatchEvent(new Event("input", { bubbles: true }));`);
  await d.waitFor(`${lignesChargees} === 60`);

  // Shift-click from the 2nd to the 5th selects 2–5; again deselects them.
  const cliquer = (i, shift) =>
    d.execute(`document.querySelectorAll(".cb-coche")[${i}].dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: ${shift} }))`);
  const cochees = 'return [...document.querySelectorAll(".cb-coche")].flatMap((c, i) => (c.checked ? [i] : [])).join(",")';
  await cliquer(1, false);
  await cliquer(4, true);
  await d.waitFor(`${cochees} === "1,2,3,4"`);
  assert.match(await d.execute('return document.querySelector(".cb-selection").textContent'), /4 notes sélectionnées/);
  await cliquer(4, true);
  await d.waitFor(`${cochees} === "" && !document.querySelector(".cb-selection")`);

  // Pausing the three-card note (the newest).
  await d.execute(`document.querySelector('.cb-ligne[data-note="n000"]').click()`);
  await d.waitFor('return document.querySelector(".cb-note-cartes")?.textContent === "3 cartes"');
  await d.execute('document.querySelector(".cb-pause").click()');
  await d.waitFor('return document.querySelector(".cb-note-pause")?.textContent === "3 en pause"');
  await attendreSql(`SELECT count(*) AS n FROM cards WHERE note_id = 'n000' AND suspended = 1`, ([l]) => l.n === 3);

  // Delete, with its confirmation: the next note is selected.
  await d.execute('document.querySelector(".cb-supprimer").click()');
  await d.waitFor('return document.querySelector(".prompt-overlay")?.textContent.includes("Cette note et ses 3 cartes seront supprimées définitivement.")');
  await d.execute(`[...document.querySelectorAll(".prompt-overlay button")].find((b) => b.textContent === "Supprimer").click()`);
  await d.waitFor('return document.querySelector(".cb-ligne.choisie")?.dataset.note === "n001" && document.querySelector(".cb-compte-notes").textContent === "129 notes"');
  await attendreSql(`SELECT count(*) AS n FROM notes WHERE id = 'n000' AND deleted_at IS NULL`, ([l]) => l.n === 0);

  // Escape leaves editing, then closes.
  await d.execute('document.querySelector(".cb-modifier").click()');
  await d.waitFor('return document.querySelector(".cb-badge")?.textContent === "Modification"');
  await d.execute('document.activeElement?.blur?.()');
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor('return document.querySelector(".cb-modifier")?.textContent === "Modifier"');
  await touches(['keyDown', ECHAP], ['keyUp', ECHAP]);
  await d.waitFor('return !document.querySelector(".cb-overlay")');

  // Moving the two newest notes to "Physio".
  await d.execute('document.querySelector(\'[data-deck="d1"] .deck-nom\').click()');
  await d.waitFor(`${lignesChargees} === 60 && document.querySelector(".cb-ligne")?.dataset.note === "n001"`);
  const ouvrirDeplacement = async (titre) => {
    await d.execute('[...document.querySelectorAll(".cb-selection button")].find((b) => b.textContent === "Déplacer vers…").click()');
    await d.waitFor('return document.querySelector(".cb-deplacer h3")?.textContent === arguments[0]', {}, titre);
  };
  const choisirDeck = (nom) => d.execute('[...document.querySelectorAll(".cb-deplacer .choix-item")].find((b) => b.textContent === arguments[0]).click()', nom);
  await cliquer(0, false);
  await cliquer(1, true);
  await d.waitFor(`${cochees} === "0,1"`);
  await ouvrirDeplacement('Déplacer 2 notes');
  await choisirDeck('Physio');
  await d.waitFor('return document.querySelector(".cb-compte-notes").textContent === "127 notes" && document.querySelector(".cb-ligne")?.dataset.note === "n003" && !document.querySelector(".cb-deplacer, .cb-selection")');
  await attendreSql(`SELECT count(*) AS n FROM notes WHERE deck_id = 'd2' AND id IN ('n001', 'n002')`, ([l]) => l.n === 2);

  // "Histo" deleted from the deck list while the dialog offers it: the move
  // fails, its message shows, and the note comes back with the reloaded list.
  await cliquer(0, false);
  await ouvrirDeplacement('Déplacer 1 note');
  await d.execute(`document.querySelector('[data-deck="d3"] .mvi-bouton').click()`);
  await d.execute(`[...document.querySelectorAll('[data-deck="d3"] .mvi-item')].find((e) => e.textContent.includes("Supprimer le deck")).click()`);
  await d.waitFor('return [...document.querySelectorAll("button")].some((b) => b.textContent === "Supprimer définitivement")');
  await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Supprimer définitivement').click()`);
  await d.waitFor('return !document.querySelector(\'[data-deck="d3"]\') && !!document.querySelector(".cb-deplacer")');
  await d.execute(`window.__etats = [];
    new MutationObserver(() => window.__etats.push([!!document.querySelector(".cb-erreur"), !!document.querySelector('.cb-ligne[data-note="n003"]')]))
      .observe(document.querySelector(".cb-overlay"), { childList: true, subtree: true, characterData: true });`);
  await choisirDeck('Histo');
  await d.waitFor('return document.querySelector(".cb-erreur")?.textContent === "Deck de destination inexistant." && !!document.querySelector(\'.cb-ligne[data-note="n003"]\')');
  const etats = await d.execute('return window.__etats');
  const parti = etats.findIndex(([, la]) => !la);
  const revenu = etats.findIndex(([, la], i) => i > parti && la);
  assert.ok(parti >= 0 && revenu > parti, JSON.stringify(etats));
  assert.deepEqual(etats[revenu], [true, true], 'the message is there when the list comes back');
  assert.equal(await d.execute('return document.querySelector(".cb-compte-notes").textContent'), '127 notes');
  await attendreSql(`SELECT deck_id FROM notes WHERE id = 'n003'`, ([l]) => l.deck_id === 'd1');
});
