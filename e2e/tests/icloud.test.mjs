// Replication in the real window, with a folder standing for iCloud Drive
// (VELUNARA_ICLOUD_ESSAI) and another device played by a harness process over
// the same folder: what the other device journals reaches the window (an exam
// in the title-bar countdown), and what the window writes lands in its own
// device folder.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { startProgram, tempFolder } from '../lib/program.mjs';

const HARNESS = process.env.VELUNARA_HARNESS || resolve(dirname(fileURLToPath(import.meta.url)), '../../build/velunara-harness');
const ENTREE = '\uE007';

const icloud = mkdtempSync(join(tmpdir(), 'velunara-icloud-'));
const racine = join(icloud, 'Velunara');
mkdirSync(racine, { recursive: true });
const autreHome = mkdtempSync(join(tmpdir(), 'velunara-autre-'));
let program;
let autre;

/** The other device: a harness with its own HOME and database over the same folder. */
function harness(home) {
  const p = spawn(HARNESS, [], {
    env: { PATH: process.env.PATH, HOME: home, VELUNARA_ICLOUD_ESSAI: icloud, VELUNARA_BASE_ESSAI: join(home, 'base.db') },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const attente = new Map();
  let id = 0;
  createInterface({ input: p.stdout }).on('line', (ligne) => {
    const r = JSON.parse(ligne);
    attente.get(r.id)?.(r);
    attente.delete(r.id);
  });
  return {
    appeler: (cmd, args = {}) =>
      new Promise((ok, ko) => {
        id += 1;
        attente.set(id, (r) => ('err' in r ? ko(new Error(r.err)) : ok(r.ok)));
        p.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      }),
    fermer: () => new Promise((ok) => {
      p.on('close', ok);
      p.stdin.end();
    }),
  };
}

before(async () => {
  const home = tempFolder();
  program = await startProgram({
    home,
    env: { VELUNARA_ICLOUD_ESSAI: icloud, VELUNARA_BASE_ESSAI: join(home, 'local', 'velunara.db') },
  });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.usage.j', '1');
     localStorage.setItem('velunara.langue', 'fr');
     window.__avantRecharge = true; setTimeout(() => location.reload());`,
    racine,
  );
  await d.waitFor('return !window.__avantRecharge && !!document.querySelector("nav.appnav")', { timeout: 20000 });
  autre = harness(autreHome);
  await autre.appeler('vault_open', { root: racine });
});
after(async () => {
  await program?.stop();
  await autre?.fermer();
  for (const d of [icloud, autreHome]) rmSync(d, { recursive: true, force: true });
});

test("another device's exam reaches the countdown; no blocked-upload badge", async () => {
  const d = program.driver;
  const maintenant = Date.now();
  const examen = await d.execute('const n = new Date(); return new Date(n.getFullYear(), n.getMonth(), n.getDate(), 9).toISOString()');
  const envoi = {
    v: 1,
    appareil: 'autre-appareil',
    nom: 'Autre',
    ecrit: new Date(maintenant).toISOString(),
    ops: [
      {
        t: 'put',
        table: 'calendar_events',
        row: { id: 'ev-autre', title: 'Partiel', starts_at: examen, is_exam: true, all_day: false, updated_at: new Date(maintenant).toISOString() },
        at: maintenant,
      },
    ],
  };
  await autre.appeler('journal_ecrire', { appareil: 'autre-appareil', nom: '20990101T000000000Z-abcdef-0.zst', texte: JSON.stringify(envoi) });
  await d.waitFor('return document.querySelector(".countdown")?.textContent === "Partiel · J-0"', { timeout: 20000 });

  // The upload report has been read (neutral here): the blocked badge stays hidden.
  assert.equal(await d.execute(`return document.querySelector('button[title="Des fichiers n\\'ont pas pu partir dans iCloud"]') === null`), true);
});

test('a deck created in the window lands as a file in its own device folder', async () => {
  const d = program.driver;
  const appareil = (await program.invoke('db_query', { sql: `SELECT v FROM _meta WHERE k = 'lien.appareil'`, params: [] })).ok;
  const { id } = JSON.parse(appareil[0].v);
  const dossier = join(racine, '.velunara', 'journal', id);
  const avant = new Set(readdirSync(dossier));

  await d.navigate('velunara://app/flashcards');
  await d.waitFor('return !!document.querySelector(".decks-actions .mvi-bouton")', { timeout: 20000 });
  await d.click('.decks-actions .mvi-bouton');
  await d.click('.decks-actions .mvi-item');
  await d.waitFor('return document.activeElement?.classList.contains("decks-nouveau-champ")');
  const actions = [...'Pharmaco', ENTREE].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]);
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await d.cmd('DELETE', '/actions');

  const fin = Date.now() + 15000;
  let trouve = false;
  while (!trouve && Date.now() < fin) {
    for (const nom of readdirSync(dossier).filter((n) => !avant.has(n) && n.endsWith('.zst') && n !== 'presence.zst')) {
      const corps = await autre.appeler('journal_lire', { appareil: id, nom });
      if (corps.includes('"Pharmaco"')) trouve = true;
    }
    if (!trouve) await new Promise((r) => setTimeout(r, 200));
  }
  assert.ok(trouve, 'le deck créé doit partir dans le journal de cet appareil');
  // The other device sees it after a pull of its own.
  const liste = await autre.appeler('journal_lister');
  assert.ok(liste.some((a) => a.appareil === id && a.fichiers.length > 0));
});

/** The journal files of this window's device that hold `texte`. */
async function fichiersAvec(texte) {
  const appareil = (await program.invoke('db_query', { sql: `SELECT v FROM _meta WHERE k = 'lien.appareil'`, params: [] })).ok;
  const { id } = JSON.parse(appareil[0].v);
  const dossier = join(racine, '.velunara', 'journal', id);
  const trouves = [];
  for (const nom of readdirSync(dossier).filter((n) => n.endsWith('.zst') && n !== 'presence.zst')) {
    if ((await autre.appeler('journal_lire', { appareil: id, nom })).includes(texte)) trouves.push(nom);
  }
  return trouves;
}

test('a secondary window closed right after a write: the write is journaled, or adopted at the next start', async () => {
  const d = program.driver;
  const main = await d.cmd('GET', '/window');
  // The main window going hidden and coming back: WebKitGTK tells the page.
  // Shown first, and hidden before it is brought back: under load the window
  // manager may otherwise take both requests before the page hears of either.
  await d.waitFor('return document.visibilityState === "visible"', { timeout: 5000 });
  await d.execute(`window.__vis = []; document.addEventListener('visibilitychange', () => window.__vis.push(document.visibilityState));`);
  await d.cmd('POST', '/window/minimize', {});
  await d.waitFor('return window.__vis.length >= 1', { timeout: 5000 });
  await d.cmd('POST', '/window/maximize', {});
  const vus = await d.waitFor('return window.__vis.length >= 2 && window.__vis', { timeout: 5000 });
  assert.deepEqual(vus.slice(0, 2), ['hidden', 'visible']);

  const label = `fenetre-${Date.now().toString(36)}-0-icloud`;
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', { label, url: '/?fenetre=route&chemin=%2Fflashcards', title: 'Velunara', width: 1100, height: 900 }),
    { ok: null },
  );
  let handles = [];
  for (let i = 0; i < 50 && handles.length < 2; i++) {
    handles = await d.cmd('GET', '/window/handles');
    await new Promise((r) => setTimeout(r, 100));
  }
  const second = handles.find((h) => h !== main);
  await d.cmd('POST', '/window', { handle: second });
  await d.waitFor('return !!document.querySelector(".decks-actions .mvi-bouton")', { timeout: 20000 });
  await d.execute(`window.addEventListener('pagehide', () => localStorage.setItem('e2e.pagehide', String(Date.now())));`);
  await d.click('.decks-actions .mvi-bouton');
  await d.click('.decks-actions .mvi-item');
  await d.waitFor('return document.activeElement?.classList.contains("decks-nouveau-champ")');
  const actions = [...'Histologie', ENTREE].flatMap((c) => [{ type: 'keyDown', value: c }, { type: 'keyUp', value: c }]);
  await d.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  await d.cmd('DELETE', '/actions');
  await d.waitFor('return [...document.querySelectorAll(".deck-nom")].some((e) => e.textContent === "Histologie")');
  await program.closeWindow();
  for (let i = 0; i < 150 && handles.length > 1; i++) {
    await new Promise((r) => setTimeout(r, 100));
    handles = await d.cmd('GET', '/window/handles');
  }
  assert.deepEqual(handles, [main]);
  await d.cmd('POST', '/window', { handle: main });

  // WebKitGTK fires pagehide when a secondary window closes.
  assert.ok(await d.waitFor('return localStorage.getItem("e2e.pagehide")', { timeout: 5000 }));
  // Journaled by the closing window, or left in its buffer for the main window's next start.
  await d.execute('window.__avantRecharge = true; setTimeout(() => location.reload());');
  await d.waitFor('return !window.__avantRecharge && !!document.querySelector("nav.appnav")', { timeout: 20000 });
  const fin = Date.now() + 15000;
  let trouves = [];
  while (trouves.length === 0 && Date.now() < fin) {
    trouves = await fichiersAvec('"Histologie"');
    if (trouves.length === 0) await new Promise((r) => setTimeout(r, 250));
  }
  assert.ok(trouves.length > 0, 'le deck de la fenêtre fermée doit partir dans le journal');
});
