// The workshop's passes and side panel in the real window: a pass declared
// from the header's dots with the chrono's minutes, the capture tool armed
// from the notebook form, a captured rectangle added to the notebook (its PNG
// in "_Carnet"), the notes list going to its page, and the review from the
// library ("C'est acquis" → "1 erreur reprise.").
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const REL = 'Cours/Sans matière/Cardiologie/Cardiologie.pdf';
let program;

before(async () => {
  const home = tempFolder();
  program = await startProgram({ home });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  mkdirSync(dirname(join(program.vault, REL)), { recursive: true });
  writeFileSync(join(program.vault, REL), await pdfDeCours({ pages: 4 }));
  // Flashcards off: the mistakes panel shows on the library page.
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.usage', JSON.stringify(['cours'])); localStorage.setItem('velunara.usage.j', '1');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  for (const [sql, params] of [
    [`INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dcours', 'Cardiologie', 'pdf', 'Cardiologie.pdf', 0, ${T}, ${T})`, []],
    [`INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, [JSON.stringify({ dcours: REL })]],
    [
      `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, body, intent, created_at, updated_at) VALUES
       ('n1', 'dcours', 3, 'postit', '{"boite":{"x":10,"y":10,"l":22,"h":8}}', '#FDE68A', 'Revoir la dyspnée', 'remarque', ${T}, ${T})`,
      [],
    ],
  ]) {
    const r = await program.invoke('db_exec', { sql, params });
    assert.ok(!r.err, r.err);
  }
});
after(async () => {
  await program?.stop();
});

async function lignes(sql) {
  const r = await program.invoke('db_query', { sql, params: [] });
  assert.ok(!r.err, r.err);
  return r.ok;
}
async function attendreLignes(sql, ok, message) {
  const fin = Date.now() + 15000;
  let l;
  while (Date.now() < fin) {
    l = await lignes(sql);
    if (ok(l)) return l;
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.fail(`${message}: ${JSON.stringify(l)}`);
}
async function ouvrir() {
  const d = program.driver;
  await d.navigate('velunara://app/?fenetre=atelier&doc=dcours');
  await d.waitFor(
    `const b = document.querySelector('[data-page="1"]');
     return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas').width > 0;`,
    { timeout: 30000 },
  );
}
const cliquer = (selecteur) => program.driver.execute(`document.querySelector(arguments[0]).click();`, selecteur);

test('a pass from the workshop dots, with the chrono restarted and the header message', async () => {
  const d = program.driver;
  await ouvrir();
  await d.waitFor('return document.querySelectorAll(".atelier-passages .rond").length === 6 && document.querySelector(".atelier-relu")?.textContent === "Relu"');
  await cliquer('.atelier-passages .rond');
  const passes = await attendreLignes("SELECT rank, minutes FROM doc_passes WHERE document_id = 'dcours' AND deleted_at IS NULL", (l) => l.length === 1, 'pass');
  // Under a minute on the chrono: the pass has no duration, and the prompt never shows here.
  assert.deepEqual(passes, [{ rank: 1, minutes: null }]);
  await d.waitFor('return document.querySelector(".atelier-passage-enregistre")?.textContent === "Passage enregistré"');
  assert.equal(await d.execute('return document.querySelectorAll(".atelier-passages .rond.plein").length'), 1);
  assert.equal(await d.execute('return !!document.querySelector("[role=dialog]")'), false);
});

test('the notes list goes to its page; a capture armed from the form lands in the notebook with its PNG, reviewed from the library', async () => {
  const d = program.driver;
  await ouvrir();
  await cliquer('.atelier-barre [data-onglet=notes]');
  await d.waitFor('return document.querySelector(".atelier-note")?.textContent.includes("Revoir la dyspnée")');
  assert.match(await d.execute('return document.querySelector(".atelier-note-page").textContent'), /p\. 3/);
  // The pages' area, narrowed by the panel, puts its reading place back when
  // its resize is observed, in the next frame (late under load): the note is
  // clicked once that frame has passed, as a reader's click comes after it.
  await d.executeAsync(`const fait = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => fait(true)));`);
  await cliquer('.atelier-note');
  await d.waitFor(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="3"]').getBoundingClientRect();
    return Math.abs(b.top - z.getBoundingClientRect().top) < 4;`);

  // The Erreurs tab's form arms the capture tool.
  await d.execute(`[...document.querySelectorAll('.panneau-lateral-onglets [role=tab]')].find((b) => b.textContent.startsWith('Erreurs')).click();`);
  await d.waitFor(`return [...document.querySelectorAll('.carnet-formulaire button')].some((b) => b.textContent === 'Capturer un passage')`);
  await d.execute(`[...document.querySelectorAll('.carnet-formulaire button')].find((b) => b.textContent === 'Capturer un passage').click();`);
  await d.waitFor('return document.querySelector(".atelier").dataset.outil === "erreur"');
  await d.waitFor(`return [...document.querySelectorAll('.carnet-formulaire button')].some((b) => b.textContent === 'Tire un rectangle sur le document…')`);
  // Back on page 1, once painted again, a rectangle dragged over it, event by event on what lies under the pointer.
  await d.execute(`const z = document.querySelector('.atelier-pages'); z.scrollTo({ top: z.querySelector('[data-page="1"]').offsetTop, behavior: 'instant' });`);
  await d.waitFor(`return document.querySelector('[data-page="1"] canvas')?.width > 0`);
  await d.execute(
    `const boite = document.querySelector('[data-page="1"]');
     const r = boite.getBoundingClientRect();
     const base = { bubbles: true, cancelable: true, composed: true, pointerId: 1, pointerType: 'mouse', isPrimary: true };
     let cible = null;
     [[10, 10], [30, 20], [30, 20]].forEach((p, i) => {
       const c = { clientX: r.left + (p[0] / 100) * r.width, clientY: r.top + (p[1] / 100) * r.height };
       const ici = document.elementFromPoint(c.clientX, c.clientY);
       const evt = i === 0 ? 'pointerdown' : i === 2 ? 'pointerup' : 'pointermove';
       const el = i === 0 ? ici : cible.hasPointerCapture && cible.hasPointerCapture(1) ? cible : ici;
       if (i === 0) cible = ici;
       el.dispatchEvent(new PointerEvent(evt, { ...base, ...c, button: evt === 'pointermove' ? -1 : 0, buttons: evt === 'pointerup' ? 0 : 1 }));
     });`,
  );
  await d.waitFor('return document.querySelector(".carnet-capture-brouillon img")');
  await d.waitFor('return !document.querySelector(".carnet-formulaire button.primaire").disabled');
  await cliquer('.carnet-formulaire button.primaire');
  const erreurs = await attendreLignes("SELECT id, title, page FROM mistakes WHERE document_id = 'dcours' AND deleted_at IS NULL", (l) => l.length === 1, 'mistake');
  assert.equal(erreurs[0].page, 1);
  await d.waitFor('return document.querySelectorAll(".panneau-lateral .carnet-carte").length === 1');
  const carnet = join(program.vault, 'Cours/Sans matière/_Carnet');
  const pngs = await (async () => {
    const fin = Date.now() + 15000;
    for (;;) {
      let l = [];
      try {
        l = readdirSync(carnet).filter((n) => n.endsWith('.png'));
      } catch {}
      if (l.length > 0 || Date.now() > fin) return l;
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  assert.equal(pngs.length, 1, `no PNG in ${carnet}`);
  // The toolbar's notebook badge counts it.
  await d.waitFor('return document.querySelector(".atelier-barre [data-onglet=carnet] .atelier-badge")?.textContent === "1"');

  await d.navigate('velunara://app/library');
  await d.waitFor(`return [...document.querySelectorAll('.carnet-a-reprendre button')].some((b) => b.textContent === 'Reprendre mon erreur')`, { timeout: 20000 });
  await d.execute(`[...document.querySelectorAll('.carnet-a-reprendre button')].find((b) => b.textContent === 'Reprendre mon erreur').click();`);
  await d.waitFor(`return document.querySelector('.carnet-reprise .position')?.textContent === '1 / 1'`);
  await d.execute(`[...document.querySelectorAll('.carnet-reprise footer button')].find((b) => b.textContent === "C'est acquis").click();`);
  await d.waitFor(`return document.querySelector('.carnet-reprise .bilan')?.textContent === '1 erreur reprise.'`);
  await attendreLignes("SELECT status FROM mistakes WHERE document_id = 'dcours'", (l) => l[0]?.status === 'archive', 'archived');
});
