// Start-up in the real window: the folder chosen on the first run opens again
// at the next start without asking; a remembered folder that cannot be
// opened shows the error screen, whose "Réessayer" opens it once it is back
// and whose "Retrouver mon dossier" opens the folder picked instead; a page
// whose web process is killed comes back by itself, on its vault, and says so.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, renameSync, rmSync, unlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { invoker, startProgram } from '../lib/program.mjs';
import { descendants } from '../lib/webdriver.mjs';

const dossiers = [];
const programmes = [];
after(async () => {
  for (const p of programmes) await p.stop();
  for (const d of dossiers) rmSync(d, { recursive: true, force: true });
});

function dossierTemporaire(prefixe) {
  const d = mkdtempSync(join(tmpdir(), prefixe));
  dossiers.push(d);
  return d;
}

async function demarrer(options) {
  const p = await startProgram(options);
  programmes.push(p);
  dossiers.push(p.home);
  return p;
}

/** Which root screen is drawn: the first-run choice, the error card, the application, or none yet. */
const ECRAN = `
  if (document.querySelector('.vault-card')) return 'choix';
  if (document.querySelector('.erreur-base')) return 'erreur';
  if (document.querySelector('nav.appnav')) return 'pret';
  return false;`;

async function ecrireMarqueur(program, id, label) {
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO academic_years (id, label, position, updated_at) VALUES (?, ?, 0, '2025-01-01T00:00:00.000Z')`,
    params: [id, label],
  });
  assert.deepEqual(r, { ok: 1 });
}

async function lireMarqueurs(program) {
  const r = await program.invoke('db_query', { sql: 'SELECT id, label FROM academic_years ORDER BY id', params: [] });
  assert.ok(r.ok, JSON.stringify(r));
  return r.ok;
}

test('the folder chosen on the first run opens again at the next start, without asking', async () => {
  const choisi = dossierTemporaire('velunara-choix-');
  const premier = await demarrer({ env: { VELUNARA_TEST_PICK_FOLDER: choisi } });
  const d = premier.driver;
  await d.waitFor('return document.querySelector(".vault-card button")');
  await d.click('.vault-card button');
  // The choice stays on screen while the folder opens.
  await d.waitFor('return document.querySelector("nav.appnav")');
  await ecrireMarqueur(premier, 'y-avant', 'Avant le redémarrage');
  await premier.stopAndWait();

  // Started again on the same HOME, with no answer for the picker: a
  // question could only stay on screen.
  const second = await demarrer({ home: premier.home });
  assert.equal(await second.driver.waitFor(ECRAN), 'pret');
  assert.deepEqual(await second.invoke('vault_current'), { ok: choisi });
  assert.equal(await second.driver.execute('return localStorage.getItem("corvith.vaultRoot")'), choisi);
  assert.deepEqual(await lireMarqueurs(second), [{ id: 'y-avant', label: 'Avant le redémarrage' }]);
});

test('the error screen: "Réessayer" opens the folder once it is back, "Retrouver mon dossier" opens the one picked', async () => {
  // The picker answers the place the vault is moved to, away from the home folder.
  const deplace = join(dossierTemporaire('velunara-ailleurs-'), 'Coffre déplacé');
  const program = await demarrer({ env: { VELUNARA_TEST_PICK_FOLDER: deplace } });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  assert.equal(await d.waitFor(ECRAN), 'pret');
  await ecrireMarqueur(program, 'y-1', 'Marqueur');

  // The remembered folder is moved away and a file takes its name.
  const casser = () => {
    renameSync(program.vault, deplace);
    writeFileSync(program.vault, 'pas un dossier');
  };
  const carte = () =>
    d.execute(`const c = document.querySelector('.erreur-base');
               return { titre: c.querySelector('h2').textContent, message: c.querySelector('p.muted').textContent,
                        boutons: [...c.querySelectorAll('button')].map((b) => b.textContent) };`);
  // Clicks a button of the error card and answers the screen that follows,
  // once the card that was clicked has gone.
  const cliquer = async (texte) => {
    await d.execute(
      `window.__carteCliquee = document.querySelector('.erreur-base');
       [...window.__carteCliquee.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click();`,
      texte,
    );
    return d.waitFor(`if (window.__carteCliquee.isConnected) return false;${ECRAN}`);
  };

  casser();
  await d.navigate('velunara://app/');
  assert.equal(await d.waitFor(ECRAN), 'erreur');
  const vue = await carte();
  assert.equal(vue.titre, 'Base locale inaccessible');
  assert.deepEqual(vue.boutons, ['Réessayer', 'Retrouver mon dossier']);
  assert.ok(vue.message.length > 0, 'the failure text is shown');
  // While the cause is there, a retry fails again.
  assert.equal(await cliquer('Réessayer'), 'erreur');

  // Back in its place, the folder opens on "Réessayer", with its data.
  unlinkSync(program.vault);
  renameSync(deplace, program.vault);
  assert.equal(await cliquer('Réessayer'), 'pret');
  assert.deepEqual(await program.invoke('vault_current'), { ok: program.vault });
  assert.deepEqual(await lireMarqueurs(program), [{ id: 'y-1', label: 'Marqueur' }]);

  // Left where it was moved, it is found again through the picker, and remembered.
  casser();
  await d.navigate('velunara://app/');
  assert.equal(await d.waitFor(ECRAN), 'erreur');
  assert.equal(await cliquer('Retrouver mon dossier'), 'pret');
  assert.deepEqual(await program.invoke('vault_current'), { ok: deplace });
  assert.equal(await d.execute('return localStorage.getItem("corvith.vaultRoot")'), deplace);
  assert.deepEqual(await lireMarqueurs(program), [{ id: 'y-1', label: 'Marqueur' }]);
});

test('a killed web process: the page is reopened on the same screen with its vault, and says so in one line', async () => {
  const p = await demarrer();
  const d = p.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, p.vault);
  await d.navigate('velunara://app/planning');
  await d.waitFor(ECRAN, { timeout: 20000 });
  assert.equal(await d.execute(ECRAN), 'pret');
  await ecrireMarqueur(p, 'avant', 'Écrit avant');
  const pages = descendants(d.process.pid).filter((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
  assert.ok(pages.length > 0, 'a web process runs under the program');
  for (const pid of pages) process.kill(pid, 'SIGKILL');
  // The driver ends its session with the page's process: a new one drives the same program.
  await d.waitFor('return true').then(
    () => assert.fail('the session outlived its page'),
    () => undefined,
  );
  const ensuite = await d.reconnect();
  try {
    // The same screen, its mark taken off the address; the vault open again; the one line.
    await ensuite.waitFor(
      `return document.querySelector('.avis-rouverture')?.textContent === "La page s'est arrêtée ; elle a été rouverte."
         && !!document.querySelector('nav.appnav') && location.pathname + location.search === '/planning'`,
      { timeout: 30000 },
    );
    // What was written before is there, and writes go on.
    const lire = async () => (await invoker(ensuite)('db_query', { sql: 'SELECT id FROM academic_years ORDER BY id', params: [] })).ok;
    assert.deepEqual(await lire(), [{ id: 'avant' }]);
    await ecrireMarqueur({ invoke: invoker(ensuite) }, 'apres', 'Écrit après');
    assert.deepEqual(await lire(), [{ id: 'apres' }, { id: 'avant' }]);
  } finally {
    await ensuite.quit();
  }
});
