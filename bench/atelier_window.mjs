// The workshop's search in the real window, on a generated 500-page text PDF
// (about 3,000 characters a page): the indexing time after the go-ahead and
// the longest gap between two frames meanwhile (the longest main-thread
// task, near enough), then the time from a keystroke to its results counted
// and the hit bands of the visible pages drawn, then the selection bands'
// painting while a selection is dragged over two pages, one step every other
// frame: the frame work that follows each change (selection bands are
// painted in a display-frame callback; the bench brackets it with one callback
// before and one after).
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/atelier_window.mjs
import { createRequire } from 'node:module';
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../e2e/lib/program.mjs';

const { PDFDocument, StandardFonts } = createRequire(join(dirname(fileURLToPath(import.meta.url)), '../web/package.json'))('pdf-lib');
const PAGES = 500;
const T = "'2025-01-01T00:00:00.000Z'";

async function pdf() {
  const doc = await PDFDocument.create();
  const police = await doc.embedFont(StandardFonts.Helvetica);
  const ligne = (n, i) => `Ligne ${i} de la page ${n} : l'insuffisance cardiaque, élève, dyspnée et œdèmes à évaluer.`;
  for (let n = 1; n <= PAGES; n++) {
    const page = doc.addPage([595.28, 841.89]);
    for (let i = 0; i < 36; i++) page.drawText(ligne(n, i), { x: 40, y: 800 - i * 21, size: 9, font: police });
  }
  return doc.save();
}

const program = await startProgram();
try {
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const rel = 'Cours/Sans matière/Long/Long.pdf';
  mkdirSync(dirname(join(program.vault, rel)), { recursive: true });
  writeFileSync(join(program.vault, rel), await pdf());
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 30000 });
  await program.invoke('db_exec', { sql: `INSERT INTO documents (id, title, kind, position, imported_at, updated_at) VALUES ('long', 'Long', 'pdf', 0, ${T}, ${T})`, params: [] });
  await program.invoke('db_exec', { sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, params: [JSON.stringify({ long: rel })] });
  await d.navigate('velunara://app/?fenetre=atelier&doc=long');
  await d.waitFor(`const b = document.querySelector('[data-page="1"]'); return b && b.querySelector('canvas').width > 0 && !b.querySelector('.page-etiquette');`, { timeout: 60000 });
  await d.execute('document.querySelector(".atelier-chercher").click()');
  await d.waitFor('return document.activeElement?.type === "search"');
  await d.setScriptTimeout(600_000);
  const saisir = `const c = document.activeElement; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, arguments[0]); c.dispatchEvent(new Event('input', { bubbles: true }));`;
  await d.execute(saisir, 'eleve');
  await d.waitFor('return !!document.querySelector(".atelier-recherche-feu button")');
  const indexation = await d.executeAsync(`const fini = arguments[0];
    let gap = 0, last = performance.now();
    const frame = (t) => { gap = Math.max(gap, t - last); last = t;
      if (document.querySelector('.atelier-rang')) fini({ ms: performance.now() - t0, gap }); else requestAnimationFrame(frame); };
    const t0 = performance.now();
    document.querySelector('.atelier-recherche-feu button').click();
    requestAnimationFrame(frame);`);
  console.log(`indexing ${PAGES} pages after the go-ahead: ${indexation.ms.toFixed(0)} ms, longest frame gap ${indexation.gap.toFixed(1)} ms`);
  const frappes = [];
  // Each query's count differs from the one before it (36, 18,000, 3,500, 396, 18,000, 5,500), so that its results are seen to arrive.
  for (const q of ['page 250', 'dyspnee', 'ligne 3', 'page 12', 'eleve', 'ligne 1']) {
    frappes.push(
      await d.executeAsync(
        `const [q, fini] = arguments;
         const avant = document.querySelector('.atelier-rang')?.textContent;
         const t0 = performance.now();
         const c = document.querySelector('.atelier-recherche input');
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(c, q);
         c.dispatchEvent(new Event('input', { bubbles: true }));
         let rang = 0;
         const attendre = () => {
           const r = document.querySelector('.atelier-rang')?.textContent;
           if (r && r !== avant && !rang) rang = performance.now() - t0;
           if (rang && document.querySelector('.page-touche')) fini({ rang, bandes: performance.now() - t0 }); else requestAnimationFrame(attendre);
         };
         requestAnimationFrame(attendre);`,
        q,
      ),
    );
  }
  const rangs = frappes.map((f) => f.rang).sort((a, b) => a - b);
  const bandesTouches = frappes.map((f) => f.bandes).sort((a, b) => a - b);
  console.log(`keystroke to the rank and count shown (a frame): median ${rangs[rangs.length >> 1].toFixed(1)} ms, max ${rangs[rangs.length - 1].toFixed(1)} ms`);
  console.log(`keystroke to hit bands on the result's page (read and laid out when far): median ${bandesTouches[bandesTouches.length >> 1].toFixed(1)} ms, max ${bandesTouches[bandesTouches.length - 1].toFixed(1)} ms`);

  await d.execute('document.querySelector(".atelier-fermer-recherche").click()');
  await d.execute(`const z = document.querySelector('.atelier-pages'), b = z.querySelector('[data-page="10"]').getBoundingClientRect();
    z.scrollTo({ top: z.scrollTop + b.bottom - z.getBoundingClientRect().top - z.clientHeight / 2, behavior: 'instant' });`);
  await d.waitFor(`return ['10', '11'].every((p) => document.querySelector('[data-page="' + p + '"] .page-texte span'))`, { timeout: 60000 });
  const bandes = await d.executeAsync(`const fini = arguments[0];
    const pieces = (p) => [...document.querySelectorAll('[data-page="' + p + '"] .page-texte span')].map((s) => s.firstChild).filter((n) => n && n.nodeType === 3 && n.data.length > 0);
    const fins = [...pieces(10).slice(18), ...pieces(11)];
    const debut = fins[0];
    const durees = [];
    let t0 = 0;
    const avant = () => requestAnimationFrame(() => { t0 = performance.now(); });
    const apres = () => requestAnimationFrame(() => durees.push(performance.now() - t0));
    window.addEventListener('selectionchange', avant, true);
    document.addEventListener('selectionchange', apres);
    let i = 0;
    const etape = () => {
      if (i >= fins.length) {
        window.removeEventListener('selectionchange', avant, true);
        document.removeEventListener('selectionchange', apres);
        const bandes = document.querySelectorAll('.page-selection > div').length;
        document.getSelection().removeAllRanges();
        return setTimeout(() => fini({ durees, bandes }), 100);
      }
      const n = fins[i++];
      document.getSelection().setBaseAndExtent(debut, 3, n, Math.max(1, n.data.length - 2));
      requestAnimationFrame(() => requestAnimationFrame(etape));
    };
    etape();`);
  const d2 = [...bandes.durees].sort((a, b) => a - b);
  console.log(
    `selection bands over two pages (${d2.length} steps, ${bandes.bandes} bands at the end): frame work median ${d2[d2.length >> 1].toFixed(2)} ms, ` +
      `95th percentile ${d2[Math.floor(d2.length * 0.95)].toFixed(2)} ms, max ${d2[d2.length - 1].toFixed(2)} ms`,
  );
} finally {
  await program.stop();
}
