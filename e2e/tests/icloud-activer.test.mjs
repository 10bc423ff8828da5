// The iCloud row of the settings in the real window: with no iCloud folder
// there is no row; with an empty one, "Activer" asks first, copies the
// courses into it, says how many files went, and the folder panel turns to
// its iCloud text.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../lib/program.mjs';

const dossiers = [];
after(() => {
  for (const d of dossiers) rmSync(d, { recursive: true, force: true });
});

/** The program on a vault holding one course file, with the settings' "Dossier" tab open. */
async function demarrer(icloud) {
  const home = mkdtempSync(join(tmpdir(), 'velunara-e2e-'));
  dossiers.push(home);
  const racine = join(home, 'Velunara');
  mkdirSync(join(racine, 'Cours', 'Anatomie'), { recursive: true });
  writeFileSync(join(racine, 'Cours', 'Anatomie', 'coeur.pdf'), '%PDF-1.4 coeur');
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
