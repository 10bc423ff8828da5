// Text recognition in the real window, on a two-page scan with no text of
// its own: the engine and its French model load from the program's own
// files, page 1 is recognised as soon as it shows, its words are stored under
// "ocr2:", make its text layer and are found by the search without accents; "Arrêter" lets the page
// under way finish and recognises nothing more; "Tout le document" resumes.
//
// Where the machine allows it, the test runs again inside a network
// namespace that has only the loopback (the driver's link): the program
// reaches nothing outside, so recognition must work offline.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { fileURLToPath } from 'node:url';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfScanne } from '../lib/scan.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/Physique/Physique.pdf';
let program;

const HORS_RESEAU = process.env.VELUNARA_E2E_HORS_RESEAU === '1';
const possible = (cmd, args) => spawnSync(cmd, args, { stdio: 'ignore' }).status === 0;
const ENFERMER = !HORS_RESEAU && possible('unshare', ['-rn', 'true']) && possible('unshare', ['-rn', 'ip', 'link', 'set', 'lo', 'up']);

if (ENFERMER) {
  test('text recognition with the network cut (loopback only)', () => {
    // The inner run reports on its own, not to this runner.
    const env = { ...process.env, VELUNARA_E2E_HORS_RESEAU: '1' };
    delete env.NODE_TEST_CONTEXT;
    const r = spawnSync('unshare', ['-rn', 'sh', '-c', 'ip link set lo up && exec node --test --test-timeout=170000 "$0"', fileURLToPath(import.meta.url)], {
      env,
      encoding: 'utf8',
      timeout: 175000,
    });
    assert.equal(r.status, 0, `${r.stdout}\n${r.stderr}`);
    assert.match(r.stdout, /# pass 1/);
  });
} else {
  definir();
}

function definir() {
  before(async () => {
    const home = tempFolder();
    program = await startProgram({ home });
    const d = program.driver;
    await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
    mkdirSync(dirname(join(program.vault, REL)), { recursive: true });
    writeFileSync(join(program.vault, REL), await pdfScanne(d));
    await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
    await d.navigate('velunara://app/');
    await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
    for (const [sql, params] of [
      [`INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dscan', 'Physique', 'pdf', 'Physique.pdf', 0, ${T}, ${T})`, []],
      [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dscan: REL })]],
      // A result of an older format, cleared when the document opens.
      [`INSERT INTO _meta (k, v) VALUES ('ocr3:dscan', '[1]'), ('ocr3:dscan:1', '{"mots":[],"texte":"vieux"}')`, []],
    ]) {
      const r = await program.invoke('db_exec', { sql, params });
      assert.ok(!r.err, r.err);
    }
  });
  after(async () => {
    await program?.stop();
  });

  async function meta(k) {
    const r = await program.invoke('db_query', { sql: 'SELECT v FROM _meta WHERE k = ?', params: [k] });
    assert.ok(!r.err, r.err);
    const v = r.ok[0]?.v;
    return v === undefined || v === null ? v : JSON.parse(v);
  }
  async function attendreMeta(k, ok, delai = 120000) {
    const fin = Date.now() + delai;
    let v;
    while (Date.now() < fin) {
      v = await meta(k);
      if (ok(v)) return v;
      await new Promise((r) => setTimeout(r, 200));
    }
    assert.fail(`${k}: ${JSON.stringify(v)}`);
  }
  const bande = () => program.driver.execute('return document.querySelector(".atelier-ocr")?.textContent ?? null');

  test('a scanned page is recognised from the program files, stored, found without accents; Arrêter and Tout le document', async () => {
    const d = program.driver;
    await d.navigate('velunara://app/?fenetre=atelier&doc=dscan');
    // Page 1 shows with no text of its own: it is queued and recognised.
    await d.waitFor(`return document.querySelector('.atelier-ocr')?.textContent.includes('Reconnaissance de la page…')`, { timeout: 30000 });
    await d.execute(`document.querySelector('.atelier-ocr .ocr-arreter').click();`);
    await d.waitFor(`return document.querySelector('.atelier-ocr')?.textContent.includes('Reconnaissance arrêtée.')`);
    // The page under way finishes and is kept; nothing further is recognised.
    const liste = await attendreMeta('ocr2:dscan', (v) => Array.isArray(v) && v.length > 0);
    assert.deepEqual(liste, [1]);
    const page1 = await meta('ocr2:dscan:1');
    assert.match(page1.texte, /élève apprend la leçon/);
    assert.equal(page1.mots.filter((m) => m.fin).length, 4, JSON.stringify(page1.texte));
    assert.ok(page1.mots.every((m) => m.x >= 0 && m.y > 0 && m.l > 0 && m.h > 0 && m.x + m.l <= 100));
    // The words give page 1 a text layer.
    await d.waitFor(`return document.querySelector('[data-page="1"] .page-texte')?.textContent.includes('élève')`, { timeout: 30000 });
    assert.equal(await meta('ocr3:dscan'), null);
    assert.equal(await meta('ocr3:dscan:1'), null);

    // On page 2 the strip offers to resume; the whole document recognises it.
    await d.execute(`const z = document.querySelector('.atelier-pages'); z.scrollTo({ top: z.querySelector('[data-page="2"]').offsetTop, behavior: 'instant' });`);
    await d.waitFor(`return document.querySelector('.atelier-ocr')?.textContent.includes('Reconnaissance arrêtée.') && document.querySelector('.atelier-ocr .ocr-tout')`);
    await d.execute(`document.querySelector('.atelier-ocr .ocr-tout').click();`);
    assert.deepEqual(await attendreMeta('ocr2:dscan', (v) => Array.isArray(v) && v.length === 2), [1, 2]);
    assert.match((await meta('ocr2:dscan:2')).texte, /thermodynamique/);

    // The search finds the recognised words, accents left aside.
    await d.execute(`document.querySelector('.atelier-chercher').click();`);
    await d.waitFor(`return document.querySelector('.atelier-recherche input')`);
    await d.execute(
      `const champ = document.querySelector('.atelier-recherche input');
       const poser = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set;
       poser.call(champ, 'eleve'); champ.dispatchEvent(new Event('input', { bubbles: true }));`,
    );
    const rang = await d.waitFor(`const r = document.querySelector('.atelier-rang')?.textContent; return r && /\\/ [1-9]/.test(r) ? r : null;`, { timeout: 30000 });
    assert.match(rang, /^1 \/ 1$/);
  });
}
