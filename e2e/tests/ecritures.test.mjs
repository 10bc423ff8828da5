// Writes in the real window: what the main window writes reaches a secondary
// window's memory and screen, and a write the store refuses shows the
// title-bar badge "Disque local inaccessible". The refusal comes from the
// test setting VELUNARA_TEST_ECHEC_ECRITURE: db_batch fails while its file exists.
//
// Rows are written the way a screen's write leaves the main window (the
// store's batch, then the message to the other windows, both through the
// main window's own channel), and through a screen: the years page of the
// library.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { unlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram, tempFolder } from '../lib/program.mjs';

const temoins = tempFolder('velunara-panne-');
const PANNE = join(temoins, 'disque-en-panne');
const MODULES = ['cours', 'flashcards', 'qcm', 'planning', 'j'];

let program;
let principale;
before(async () => {
  program = await startProgram({ env: { VELUNARA_TEST_ECHEC_ECRITURE: PANNE } });
  const d = program.driver;
  principale = await d.cmd('GET', '/window');
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(arguments[1]));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
    MODULES,
  );
});
after(async () => {
  await program?.stop();
});

/**
 * Loads the page again at `chemin` in the current window, in place of the
 * current entry (a load at a new address would leave the previous page in
 * the back/forward cache, which holds the start-up for seconds), and waits
 * for the frame.
 */
async function chargerA(chemin) {
  const d = program.driver;
  await d.execute(
    `history.replaceState(null, '', arguments[0]); window.__pageQuittee = true; setTimeout(() => location.reload());`,
    chemin,
  );
  await d.waitFor('return !window.__pageQuittee && !!document.querySelector("nav.appnav")');
}

async function versLaFenetre(handle) {
  await program.driver.cmd('POST', '/window', { handle });
}

/** Opens a secondary window on `chemin` and answers its handle, the driver on it, its frame drawn. */
async function ouvrirSecondaire(chemin) {
  const d = program.driver;
  await versLaFenetre(principale);
  const label = `fenetre-${Date.now().toString(36)}-0-e2e`;
  const ouverte = await program.invoke('plugin:webview|create_webview_window', {
    label,
    url: `/?fenetre=route&chemin=${encodeURIComponent(chemin)}`,
    title: 'Velunara',
    width: 1100,
    height: 900,
  });
  assert.deepEqual(ouverte, { ok: null });
  let handles = [];
  for (let i = 0; i < 100 && handles.length < 2; i++) {
    handles = await d.cmd('GET', '/window/handles');
    if (handles.length < 2) await sleep(50);
  }
  const secondaire = handles.find((h) => h !== principale);
  assert.ok(secondaire, `handles: ${handles}`);
  await versLaFenetre(secondaire);
  await d.waitFor('return window.__VELUNARA__?.label === arguments[0] && !!document.querySelector("nav.appnav")', {}, label);
  return secondaire;
}

async function fermerSecondaire(secondaire) {
  await versLaFenetre(secondaire);
  // Sent without waiting for the answer: the window may be gone before it comes.
  await program.driver.execute(
    `setTimeout(() => document.dispatchEvent(new CustomEvent('velunara:requete',
       { detail: JSON.stringify({ id: 1, cmd: 'plugin:window|close', args: {} }) })));`,
  );
  await versLaFenetre(principale);
  for (let i = 0; i < 100 && (await program.driver.cmd('GET', '/window/handles')).length > 1; i++) await sleep(50);
}

/**
 * Creates a year through the library's years page (its "Année" action and
 * the prompt that follows) in the current window. False while the page that
 * offers it is not built yet.
 */
async function creerAnneeParLaPage(libelle) {
  const d = program.driver;
  await chargerA('/library');
  await d.waitFor(`
    const action = [...document.querySelectorAll('.appcol button')].find((b) => b.textContent.trim() === 'Année');
    if (action) action.click();
    return !!action;`);
  await d.waitFor('return document.querySelector(".prompt-overlay input")');
  assert.equal(await d.execute('return document.querySelector(".prompt-titre").textContent'), 'Nouvelle année (ex. DFGSM2 2025-2026)');
  await d.type('.prompt-overlay input', libelle);
  await d.click('.prompt-overlay button[type=submit]');
  await d.waitFor('return !document.querySelector(".prompt-overlay")');
}

/** Empties the years of the store (the page reads them again when it loads), so that no earlier one looks like a new one. */
async function sansAnnees() {
  const r = await program.invoke('db_exec', { sql: 'DELETE FROM academic_years', params: [] });
  assert.ok(!r.err, r.err);
}

async function lignes(sql, params = []) {
  const r = await program.invoke('db_query', { sql, params });
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok;
}

/** The instant at noon, local time, `jours` days from today. */
function midiDans(jours) {
  const n = new Date();
  return new Date(n.getFullYear(), n.getMonth(), n.getDate() + jours, 12).toISOString();
}

test('rows written by the main window reach the secondary window, sent on the bridge or reloaded from the store', async () => {
  const d = program.driver;
  await versLaFenetre(principale);
  await chargerA('/');
  const secondaire = await ouvrirSecondaire('/planning');
  assert.equal(await d.execute('return location.pathname'), '/planning');
  assert.equal(await d.execute('return document.querySelector(".countdown")'), null);

  // An ordinary write: the row goes to the store, then to the other windows as it is in memory.
  const envoye = {
    id: 'e-envoye',
    title: 'Partiel envoyé',
    starts_at: midiDans(20),
    all_day: false,
    is_exam: true,
    updated_at: new Date().toISOString(),
  };
  await versLaFenetre(principale);
  const ecrit = await program.invoke('db_batch', {
    stmts: [
      {
        sql: 'INSERT INTO calendar_events (id, title, starts_at, all_day, is_exam, updated_at) VALUES (?, ?, ?, 0, 1, ?)',
        params: [envoye.id, envoye.title, envoye.starts_at, envoye.updated_at],
      },
    ],
  });
  assert.deepEqual(ecrit, { ok: 1 });
  const emettre = (charge) => program.invoke('plugin:event|emit', { event: 'velunara:pont', payload: charge });
  assert.deepEqual(
    await emettre({ ops: [{ kind: 'put', table: 'calendar_events', row: envoye }], origine: 'e2e-principale' }),
    { ok: null },
  );
  await versLaFenetre(secondaire);
  assert.equal(await d.waitFor(`return document.querySelector('.countdown-titre')?.textContent`), 'Partiel envoyé');

  // A bulk write: the rows are only in the store, and the other windows are asked to reload.
  await versLaFenetre(principale);
  assert.deepEqual(
    await program.invoke('db_exec', {
      sql: "INSERT INTO calendar_events (id, title, starts_at, all_day, is_exam, updated_at) VALUES ('e-recharge', 'Partiel rechargé', ?, 0, 1, ?)",
      params: [midiDans(5), new Date().toISOString()],
    }),
    { ok: 1 },
  );
  assert.deepEqual(await emettre({ recharge: true, origine: 'e2e-principale' }), { ok: null });
  await versLaFenetre(secondaire);
  // The nearer exam is the one the countdown shows.
  assert.equal(
    await d.waitFor(`const t = document.querySelector('.countdown-titre')?.textContent; return t !== 'Partiel envoyé' && t`),
    'Partiel rechargé',
  );

  await fermerSecondaire(secondaire);
});

test('a year created on the main window\'s library page appears on the secondary window\'s', async () => {
  const d = program.driver;
  await versLaFenetre(principale);
  await sansAnnees();
  await chargerA('/library');
  const secondaire = await ouvrirSecondaire('/library');
  await versLaFenetre(principale);
  await creerAnneeParLaPage('Année du pont 2031');
  await versLaFenetre(secondaire);
  await d.waitFor(`return document.querySelector('.appcol')?.textContent.includes('Année du pont 2031')`);
  await fermerSecondaire(secondaire);
  // The store has it too (its write is queued apart from the message to the other windows).
  const requete = "SELECT label FROM academic_years WHERE label = 'Année du pont 2031'";
  for (let i = 0; i < 50 && (await lignes(requete)).length === 0; i++) await sleep(100);
  assert.deepEqual(await lignes(requete), [{ label: 'Année du pont 2031' }]);
});

test('the write-failure setting refuses db_batch, before touching the database, while its file exists', async () => {
  await versLaFenetre(principale);
  await chargerA('/');
  const inserer = (id) =>
    program.invoke('db_batch', {
      stmts: [{ sql: "INSERT INTO academic_years (id, label, position, updated_at) VALUES (?, 'x', 0, '2025-01-01T00:00:00.000Z')", params: [id] }],
    });
  writeFileSync(PANNE, '');
  try {
    assert.deepEqual(await inserer('y-refusee'), { err: 'disk I/O error' });
  } finally {
    unlinkSync(PANNE);
  }
  assert.deepEqual(await inserer('y-acceptee'), { ok: 1 });
  assert.deepEqual(await lignes("SELECT id FROM academic_years WHERE substr(id, 1, 2) = 'y-' ORDER BY id"), [{ id: 'y-acceptee' }]);
});

test('the title bar shows "Disque local inaccessible" when the store refuses a write, and memory keeps it', async () => {
  const d = program.driver;
  await versLaFenetre(principale);
  await sansAnnees();
  await chargerA('/');
  assert.equal(await d.execute('return document.querySelector(".offline-badge.warn")'), null);
  writeFileSync(PANNE, '');
  try {
    await creerAnneeParLaPage('Année refusée 2032');
    const badge = await d.waitFor(
      `const b = document.querySelector('.titlebar .offline-badge.warn');
       return b && { texte: b.textContent, titre: b.title };`,
      { timeout: 8000 },
    );
    assert.equal(badge.texte, 'Disque local inaccessible');
    assert.match(badge.titre, /^Écriture locale impossible : .*disk I\/O error.*\. Vérifie que le dossier Velunara est bien accessible\.$/);
    // The page still shows the year; the store does not have it.
    await d.waitFor(`return document.querySelector('.appmain').textContent.includes('Année refusée 2032')`);
  } finally {
    unlinkSync(PANNE);
  }
  assert.deepEqual(await lignes("SELECT id FROM academic_years WHERE label = 'Année refusée 2032'"), []);
});

test('a write over several requests is undone when its page goes or its window closes, and the vault is free again', async () => {
  const d = program.driver;
  await versLaFenetre(principale);
  await chargerA('/');
  const sql = (texte) => program.invoke('db_query', { sql: texte, params: [] });
  assert.deepEqual(await program.invoke('db_exec', { sql: 'CREATE TABLE IF NOT EXISTS "_essai_tranches" ("id" TEXT PRIMARY KEY)', params: [] }), { ok: 0 });
  const { ok: ecriture } = await program.invoke('db_write_begin', {});
  assert.equal(typeof ecriture, 'number');
  const tranche = { ecriture, stmts: [{ sql: 'INSERT INTO "_essai_tranches" VALUES (?)', rows: [['a'], ['b']] }] };
  assert.deepEqual(await program.invoke('db_write_chunk', tranche), { ok: 2 });
  assert.deepEqual(await sql('SELECT 1 AS n'), { err: 'la base est prise par une écriture en cours' });
  // The page is replaced: the shell undoes what it left open, before the new page's first request.
  await chargerA('/');
  assert.deepEqual(await sql('SELECT count(*) AS n FROM "_essai_tranches"'), { ok: [{ n: 0 }] });
  assert.deepEqual(await program.invoke('db_write_chunk', tranche), { err: 'écriture inconnue ou déjà annulée' });
  assert.equal(await d.execute('return document.querySelector(".offline-badge.warn")'), null);

  // The same from a secondary window that is closed midway.
  const secondaire = await ouvrirSecondaire('/');
  const { ok: autre } = await program.invoke('db_write_begin', {});
  assert.deepEqual(await program.invoke('db_write_chunk', { ...tranche, ecriture: autre }), { ok: 2 });
  await fermerSecondaire(secondaire);
  assert.deepEqual(await sql('SELECT count(*) AS n FROM "_essai_tranches"'), { ok: [{ n: 0 }] });
});
