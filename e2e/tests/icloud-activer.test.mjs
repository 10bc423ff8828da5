// The iCloud row of the settings in the real window: with no iCloud folder
// there is no row; with an empty one, "Activer" asks first, copies the
// courses into it, says how many files went, and the folder panel turns to
// its iCloud text. With another device's courses there, "Relier…" previews
// the plan, a probable match can be unticked, and linking ends "relié".
import { test, after } from 'node:test';
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import { resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';

const dossiers = [];
after(() => {
  for (const d of dossiers) rmSync(d, { recursive: true, force: true });
});

/** The program on a vault holding one course file (unless `sansFichier`). */
async function demarrer(icloud, sansFichier = false) {
  const home = mkdtempSync(join(tmpdir(), 'velunara-e2e-'));
  dossiers.push(home);
  const racine = join(home, 'Velunara');
  mkdirSync(join(racine, 'Cours', 'Anatomie'), { recursive: true });
  if (!sansFichier) writeFileSync(join(racine, 'Cours', 'Anatomie', 'coeur.pdf'), '%PDF-1.4 coeur');
  const env = { VELUNARA_BASE_ESSAI: join(home, 'local', 'velunara.db') };
  if (icloud !== null) env.VELUNARA_ICLOUD_ESSAI = icloud;
  const program = await startProgram({ home, env });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.langue', 'fr');
     window.__avantRecharge = true; setTimeout(() => location.reload());`,
    racine,
  );
  await d.waitFor('return !window.__avantRecharge && !!document.querySelector("nav.appnav")', { timeout: 20000 });
  return { program, racine };
}

async function ongletDossier(d) {
  await d.waitFor('return !!document.querySelector(".appnav-foot .prm-bouton")', { timeout: 20000 });
  await d.execute('document.querySelector(".appnav-foot .prm-bouton").click()');
  await d.waitFor('return !!document.querySelector(".prm [role=tab]")');
  await d.execute(`[...document.querySelectorAll('.prm [role=tab]')].find((b) => b.textContent.trim() === 'Dossier').click()`);
  await d.waitFor('return document.querySelector(".prm[role=dialog]")?.getAttribute("aria-label") === "Réglages : Dossier"');
}

const texteDialogue = 'return document.querySelector(".prm[role=dialog]")?.textContent ?? ""';

test('no iCloud folder: no iCloud row', async () => {
  const { program } = await demarrer(null);
  try {
    const d = program.driver;
    await ongletDossier(d);
    await d.waitFor('return document.querySelector(".prm[role=dialog]").textContent.includes("Gérer le dossier")');
    assert.equal(await d.execute('return document.querySelector(".icloud-ligne") === null'), true);
  } finally {
    await program.stop();
  }
});

test('an empty iCloud folder: "Activer", confirm, the files copied, the folder panel in iCloud', async () => {
  const icloud = mkdtempSync(join(tmpdir(), 'velunara-icloud-'));
  dossiers.push(icloud);
  const { program } = await demarrer(icloud);
  try {
    const d = program.driver;
    await ongletDossier(d);
    await d.waitFor('return document.querySelector(".icloud-ligne button")?.textContent === "Activer"', { timeout: 20000 });
    assert.match(await d.execute(texteDialogue), /Range tes cours et ta progression dans ton iCloud/);
    await d.execute('document.querySelector(".icloud-ligne button").click()');
    // The confirmation, with the size of the one course file.
    await d.waitFor(`return [...document.querySelectorAll('button')].some((b) => b.textContent === 'Mettre dans iCloud')`, { timeout: 20000 });
    assert.match(await d.execute('return document.body.textContent'), /Tes cours et tes decks pèsent 14 o \(1 fichier\)/);
    await d.execute(`[...document.querySelectorAll('button')].find((b) => b.textContent === 'Mettre dans iCloud').click()`);
    // The window reopens its database; the settings may have closed with it.
    await d.waitFor(
      `return (document.querySelector(".icloud-ligne")?.textContent ?? "").includes("1 fichier copié dans iCloud.") || !document.querySelector(".prm[role=dialog]")`,
      { timeout: 30000 },
    );
    if (!(await d.execute('return !!document.querySelector(".prm[role=dialog]")'))) await ongletDossier(d);
    await d.waitFor('return (document.querySelector(".icloud-ligne")?.textContent ?? "").includes("1 fichier copié dans iCloud.")', { timeout: 20000 });
    await d.waitFor(`return document.querySelector(".prm[role=dialog]").textContent.includes("Tes cours sont dans iCloud Drive, dossier Velunara")`, { timeout: 20000 });
    assert.equal(readFileSync(join(icloud, 'Cours', 'Anatomie', 'coeur.pdf'), 'utf8'), '%PDF-1.4 coeur');
    assert.ok(existsSync(join(icloud, '.velunara', 'journal')));
  } finally {
    await program.stop();
  }
});

const HARNESS = process.env.VELUNARA_HARNESS || resolve(dirname(fileURLToPath(import.meta.url)), '../../build/velunara-harness');

/** Another device: a harness with its own HOME over the iCloud folder. */
function autreAppareil(home, icloud) {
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

test("another device's courses in iCloud: \"Relier…\", the preview, untick a probable match, link", async () => {
  const icloud = mkdtempSync(join(tmpdir(), 'velunara-icloud-'));
  const autreHome = mkdtempSync(join(tmpdir(), 'velunara-autre-'));
  dossiers.push(icloud, autreHome);
  const autre = autreAppareil(autreHome, icloud);
  const T = new Date().toISOString();
  const ops = [
    { t: 'put', table: 'academic_years', row: { id: 'an-icloud', label: 'P1', position: 0, updated_at: T }, at: Date.now() },
    { t: 'put', table: 'subjects', row: { id: 'mat-icloud', name: 'Anatomie', semester_id: null, position: 0, updated_at: T }, at: Date.now() },
  ];
  await autre.appeler('vault_open', { root: icloud });
  await autre.appeler('journal_ecrire', {
    appareil: 'autre-appareil',
    nom: '20260101T000000000Z-abcdef-0.zst',
    texte: JSON.stringify({ v: 1, appareil: 'autre-appareil', nom: 'Autre', ecrit: T, ops }),
  });
  await autre.fermer();

  // No course file: the synchronisation run that follows linking would file it under a subject of its own.
  const { program } = await demarrer(icloud, true);
  try {
    const d = program.driver;
    // This device's own courses: a year that is only probably the same, and the same subject.
    for (const [sql, params] of [
      ['INSERT INTO academic_years (id, label, position, updated_at) VALUES (?1, ?2, 0, ?3)', ['an-ici', 'PASS 2024-2025', T]],
      ['INSERT INTO subjects (id, name, position, updated_at) VALUES (?1, ?2, 0, ?3)', ['mat-ici', 'anatomie', T]],
    ]) {
      await program.invoke('db_exec', { sql, params });
    }
    await d.execute('window.__avantRecharge = true; setTimeout(() => location.reload());');
    await d.waitFor('return !window.__avantRecharge && !!document.querySelector("nav.appnav")', { timeout: 20000 });
    await ongletDossier(d);
    await d.waitFor('return document.querySelector(".icloud-ligne button")?.textContent === "Relier…"', { timeout: 20000 });
    await d.execute('document.querySelector(".icloud-ligne button").click()');
    await d.waitFor('return !!document.querySelector(".icloud-liaison input[type=checkbox]")', { timeout: 20000 });
    const texte = () => d.execute('return document.querySelector(".icloud-liaison")?.textContent ?? ""');
    assert.match(await texte(), /PASS 2024-2025 = P1 \(à vérifier\)/);
    assert.match(await texte(), /Déjà des deux côtés : réunis en un seul/);
    await d.execute('document.querySelector(".icloud-liaison input[type=checkbox]").click()');
    await d.waitFor('return document.querySelector(".icloud-liaison").textContent.includes("Ce que tu décoches est ajouté à part")');
    assert.equal(await d.execute('return document.querySelector(".icloud-liaison input[type=checkbox]").checked'), false);
    await d.execute(`[...document.querySelectorAll('.icloud-liaison button')].find((b) => b.textContent === 'Relier').click()`);
    await d.waitFor('return (document.querySelector(".icloud-liaison")?.textContent ?? "").includes("est relié.")', { timeout: 30000 });
    await d.execute(`[...document.querySelectorAll('.icloud-liaison button')].find((b) => b.textContent === 'Terminé').click()`);
    await d.waitFor('return !document.querySelector(".icloud-liaison")');
    // The year stays this device's own beside the iCloud one (pulled after reopening); the subject took the iCloud id.
    // While the vault reopens after linking, a query may be answered with an
    // error: it is asked again until the vault answers.
    let refus = null;
    const ids = async (table) => {
      const r = await program.invoke('db_query', { sql: `SELECT id FROM ${table} WHERE deleted_at IS NULL ORDER BY id`, params: [] });
      if (!r.ok) refus = r.err ?? JSON.stringify(r);
      return r.ok ? r.ok.map((x) => x.id) : null;
    };
    const attendreIds = async (table, n) => {
      const fin = Date.now() + 20000;
      let l = null;
      while (Date.now() < fin) {
        l = await ids(table);
        if (l && l.length >= n) return l;
        await new Promise((r) => setTimeout(r, 100));
      }
      return l;
    };
    assert.deepEqual(await attendreIds('academic_years', 2), ['an-ici', 'an-icloud'], `last refusal: ${refus}`);
    assert.deepEqual(await attendreIds('subjects', 1), ['mat-icloud'], `last refusal: ${refus}`);
  } finally {
    await program.stop();
  }
});
