// The deck list's import and export dialog in the real window. Anki
// packages: a package generated from the documented
// format (history, a cloze note and a picture) chosen in the deck list's
// import goes through the dialog to its report, with its scheduling kept;
// "repartir de zéro" resets it; the deck exported again for Anki passes a
// standard-library reader of the format. The instruction sheet, in English,
// puts its text on the system clipboard byte for byte. A progression
// exported and imported again is already up to date; a deck deleted since
// comes back only when asked; one that cannot be written names the file and
// the folder under the export's title.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, readFileSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';
import { requetesSur } from '../lib/requetes.mjs';

const require = createRequire(new URL('../../web/package.json', import.meta.url));
const initSqlJs = require('sql.js');
const { zipSync, strToU8 } = require('fflate');
const VERIFICATEUR = new URL('../../scripts/verifier_apkg.py', import.meta.url).pathname;
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAYAAABytg0kAAAAFklEQVR4nGP4z8DwHwyBNAMDA8N/BgAd6QX7tVq0NgAAAABJRU5ErkJggg==',
  'base64',
);

let program;
const { lignes, attendreSql } = requetesSur(() => program);
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

async function paquetAnki() {
  const SQL = await initSqlJs();
  const db = new SQL.Database();
  db.run(`CREATE TABLE col (id integer primary key, crt integer, mod integer, scm integer, ver integer, dty integer, usn integer, ls integer, conf text, models text, decks text, dconf text, tags text);
    CREATE TABLE notes (id integer primary key, guid text, mid integer, mod integer, usn integer, tags text, flds text, sfld integer, csum integer, flags integer, data text);
    CREATE TABLE cards (id integer primary key, nid integer, did integer, ord integer, mod integer, usn integer, type integer, queue integer, due integer, ivl integer, factor integer, reps integer, lapses integer, left integer, odue integer, odid integer, flags integer, data text);
    CREATE TABLE revlog (id integer primary key, cid integer, usn integer, ease integer, ivl integer, lastIvl integer, factor integer, time integer, type integer);`);
  const crt = Date.UTC(2025, 0, 1) / 1000;
  db.run("INSERT INTO col VALUES (1, ?, 0, 0, 11, 0, 0, 0, '{\"schedVer\":2}', ?, ?, '{}', '{}')", [
    crt,
    JSON.stringify({ 1: { id: 1, name: 'Basic', flds: [{ name: 'Front', ord: 0 }, { name: 'Back', ord: 1 }] } }),
    JSON.stringify({ 1: { id: 1, name: 'Default' }, 9: { id: 9, name: 'Pneumo::Souffles' } }),
  ]);
  db.run("INSERT INTO notes VALUES (1, 'g1', 1, 0, 0, 'asthme', ?, 0, 0, 0, '')", ['VEMS <img src="vems.png">\u001fbas']);
  db.run("INSERT INTO notes VALUES (2, 'g2', 1, 0, 0, '', ?, 0, 0, 0, '')", ['{{c1::Tiffeneau}} < 70 %\u001f']);
  db.run("INSERT INTO cards VALUES (10, 1, 9, 0, 0, 0, 2, 2, 600, 12, 2500, 2, 0, 0, 0, 0, 0, '')");
  db.run("INSERT INTO cards VALUES (20, 2, 9, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, '')");
  const t0 = Date.UTC(2026, 5, 1, 9);
  db.run('INSERT INTO revlog VALUES (?, 10, 0, 3, 0, 0, 0, 5000, 0)', [t0]);
  db.run('INSERT INTO revlog VALUES (?, 10, 0, 3, 0, 0, 0, 4000, 1)', [t0 + 3 * 86400000]);
  const base = db.export();
  db.close();
  return zipSync({ 'collection.anki21': base, media: strToU8(JSON.stringify({ 0: 'vems.png' })), 0: new Uint8Array(PNG) });
}

test('an Anki package is imported with its history, reset on request, and exported back', async () => {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(".decks-page input[type=file]")', { timeout: 20000 });
  const octets = Buffer.from(await paquetAnki()).toString('base64');
  await d.execute(
    `const input = document.querySelector('.decks-page input[type=file]');
     const octets = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
     const dt = new DataTransfer();
     dt.items.add(new File([octets], 'Souffles.apkg'));
     input.files = dt.files;
     input.dispatchEvent(new Event('change', { bubbles: true }));`,
    octets,
  );
  const rapport = await d.waitFor(
    `const m = document.querySelector('.iedeck'); return m && m.textContent.includes('Terminé') ? m.textContent : null;`,
    { timeout: 60000 },
  );
  assert.match(rapport, /Pneumo \/ Souffles importé/);
  assert.match(rapport, /2 notes → 2 cartes/);
  assert.match(rapport, /1 média/);
  assert.match(rapport, /progression reprise : 1 carte déjà étudiée, 2 révisions dans l'historique/);
  const [deck] = await attendreSql(`SELECT id FROM decks WHERE name = 'Pneumo / Souffles'`, (r) => r.length === 1);
  await attendreSql(`SELECT c.state FROM cards c JOIN notes n ON n.id = c.note_id WHERE n.deck_id = '${deck.id}' AND c.state = 'review'`, (r) => r.length === 1);
  assert.equal((await lignes(`SELECT count(*) AS n FROM review_logs`))[0].n, 2);

  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'repartir de zéro').click()`);
  await attendreSql(`SELECT count(*) AS n FROM cards c JOIN notes n ON n.id = c.note_id WHERE n.deck_id = '${deck.id}' AND c.state != 'new'`, ([l]) => l.n === 0);
  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Terminé').click()`);
  await d.waitFor('return !document.querySelector(".iedeck")');

  // Exported for Anki from the deck's menu: the package lands in Exports and reads as the format says.
  await d.waitFor(`return !!document.querySelector('[data-deck="${deck.id}"] .mvi-bouton')`);
  await d.click(`[data-deck="${deck.id}"] .mvi-bouton`);
  await d.execute(`[...document.querySelectorAll('[data-deck="${deck.id}"] .mvi-item')].find((e) => e.textContent.includes('Exporter pour Anki')).click()`);
  const export_ = await d.waitFor(
    `const m = document.querySelector('.iedeck'); return m && m.textContent.includes('Terminé') ? m.textContent : null;`,
    { timeout: 60000 },
  );
  assert.match(export_, /Export pour Anki/);
  assert.match(export_, /2 notes → 2 cartes, échéances comprises/);
  const fichiers = execFileSync('ls', [join(program.vault, 'Exports')], { encoding: 'utf8' });
  const nom = fichiers.trim().split('\n').find((f) => f.endsWith('.apkg'));
  assert.ok(nom, fichiers);
  assert.ok(export_.includes(join(program.vault, 'Exports', nom)), export_);
  assert.equal(execFileSync('python3', [VERIFICATEUR, join(program.vault, 'Exports', nom)], { encoding: 'utf8' }).trim(), 'ok');
});

test('the instruction sheet copies its English text to the clipboard as it stands', async () => {
  const d = program.driver;
  await d.execute(`localStorage.setItem('velunara.langue', 'en');`);
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(".decks-actions .mvi-bouton")', { timeout: 20000 });
  await d.click('.decks-actions .mvi-bouton');
  await d.execute(`[...document.querySelectorAll('.decks-actions .mvi-item')].find((e) => e.textContent.includes('Generate flashcards')).click()`);
  const attendu = await d.waitFor(`return document.querySelector('.feuille-ia textarea')?.value ?? null`);
  assert.match(attendu, /^You are a teacher preparing review flashcards/);
  await d.execute(`[...document.querySelectorAll('.feuille-ia button')].find((b) => b.textContent === 'Copy the instructions').click()`);
  const issue = await d.waitFor(
    `const t = document.querySelector('.feuille-ia')?.textContent ?? '';
     return t.includes('Copied') ? 'copiée' : t.includes('Copy refused: select the text and copy it by hand.') ? 'refusée' : null;`,
  );
  assert.equal(issue, 'copiée');
  const presse = execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8' });
  assert.equal(presse, attendu);
});

test('a progression exported and imported again: already up to date, then a deleted deck brought back on request', async () => {
  const d = program.driver;
  await d.execute(`localStorage.setItem('velunara.langue', 'fr');`);
  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(".decks-actions .mvi-bouton")', { timeout: 20000 });
  await d.click('.decks-actions .mvi-bouton');
  await d.execute(`[...document.querySelectorAll('.decks-actions .mvi-item')].find((e) => e.textContent.includes('Exporter toute la progression')).click()`);
  const rapport = await d.waitFor(`const m = document.querySelector('.iedeck'); return m && m.textContent.includes('Terminé') ? m.textContent : null;`, { timeout: 60000 });
  assert.match(rapport, /Progression/);
  const nom = execFileSync('ls', [join(program.vault, 'Exports')], { encoding: 'utf8' }).trim().split('\n').find((f) => f.endsWith('.zip'));
  assert.ok(nom && rapport.includes(join(program.vault, 'Exports', nom)), rapport);
  // Read by an outside zip reader: every entry's CRC holds, the text parses, and its review logs are the ones counted.
  const lu = execFileSync('python3', ['-c', `import sys, zipfile, json
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
f = json.loads(z.read('progression.json').decode('utf-8'))
print(len(f['review_logs']), len(f['cards']))`, join(program.vault, 'Exports', nom)], { encoding: 'utf8' }).trim().split(' ').map(Number);
  const revisions = Number(/(\d+) révisions? dans l'historique/.exec(rapport)?.[1]);
  assert.ok(lu[1] >= 2, String(lu));
  assert.equal(lu[0], revisions, rapport);
  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Terminé').click()`);

  const importer = async () => {
    const octets = readFileSync(join(program.vault, 'Exports', nom)).toString('base64');
    await d.execute(
      `const input = document.querySelector('.decks-page input[type=file]');
       const octets = Uint8Array.from(atob(arguments[0]), (c) => c.charCodeAt(0));
       const dt = new DataTransfer();
       dt.items.add(new File([octets], arguments[1]));
       input.files = dt.files;
       input.dispatchEvent(new Event('change', { bubbles: true }));`,
      octets,
      nom,
    );
    return d.waitFor(`const m = document.querySelector('.iedeck'); return m && m.textContent.includes('Terminé') ? m.textContent : null;`, { timeout: 60000 });
  };
  assert.match(await importer(), /Déjà à jour/);
  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Terminé').click()`);

  // The deck deleted here stays deleted until "Les remettre".
  const vivants = async () => (await lignes(`SELECT count(*) AS n FROM decks WHERE deleted_at IS NULL`))[0].n;
  const avant = await vivants();
  const [deck] = await lignes(`SELECT id FROM decks WHERE deleted_at IS NULL LIMIT 1`);
  await d.click(`[data-deck="${deck.id}"] .mvi-bouton`);
  await d.execute(`[...document.querySelectorAll('[data-deck="${deck.id}"] .mvi-item')].find((e) => e.textContent.includes('Supprimer le deck')).click()`);
  await d.waitFor(`return !![...document.querySelectorAll('button')].find((b) => b.textContent === 'Supprimer définitivement')`);
  await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Supprimer définitivement').click()`);
  await attendreSql(`SELECT count(*) AS n FROM decks WHERE id = '${deck.id}' AND deleted_at IS NULL`, ([l]) => l.n === 0);
  const suite = await importer();
  assert.match(suite, /supprimé ici existe encore sur l'autre appareil/);
  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Les remettre').click()`);
  await d.waitFor(`const m = document.querySelector('.iedeck'); return !!m && m.textContent.includes('Progression reprise') && m.textContent.includes('Terminé');`, { timeout: 60000 });
  await attendreSql(`SELECT count(*) AS n FROM decks WHERE deleted_at IS NULL`, ([l]) => l.n === avant);
  await d.execute(`[...document.querySelectorAll('.iedeck button')].find((b) => b.textContent === 'Terminé').click()`);

  // A folder where the new export's file should go: nothing is written, and the dialog says what and where.
  rmSync(join(program.vault, 'Exports', nom));
  mkdirSync(join(program.vault, 'Exports', nom));
  await d.click('.decks-actions .mvi-bouton');
  await d.execute(`[...document.querySelectorAll('.decks-actions .mvi-item')].find((e) => e.textContent.includes('Exporter toute la progression')).click()`);
  const echec = await d.waitFor(`return document.querySelector('.iedeck [role=alert]')?.textContent ?? null;`, { timeout: 60000 });
  assert.equal(await d.execute(`return document.getElementById('iedeck-titre').textContent`), 'Progression');
  assert.ok(echec.startsWith(`Impossible d'écrire ${nom} dans ${join(program.vault, 'Exports')} : `), echec);
});
