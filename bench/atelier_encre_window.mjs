// Live ink in the workshop, in the real window: a 20-page course PDF carrying
// 2,000 annotations (bands, strokes and post-its, 100 a page), the pen tool,
// and a stylus stream at 240 Hz for 2 s on page 1. Prints the intervals
// between frames meanwhile (99th percentile, longest), the delay from each
// pointer event to the first frame that shows its point, and how many frames
// showed fewer points than had been sent before them.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/atelier_encre_window.mjs
import { mkdirSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { pdfDeCours } from '../e2e/lib/pdfs.mjs';
import { tirage } from './lib/tirage.mjs';

const PAGES = 20;
const ANNOTATIONS = 2000;
const T = "'2025-01-01T00:00:00.000Z'";

const program = await startProgram();
try {
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const rel = 'Cours/Sans matière/Encre/Encre.pdf';
  mkdirSync(dirname(join(program.vault, rel)), { recursive: true });
  writeFileSync(join(program.vault, rel), await pdfDeCours({ pages: PAGES }));
  await d.execute(`localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');`, program.vault);
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 30000 });
  await program.invoke('db_exec', { sql: `INSERT INTO documents (id, title, kind, position, imported_at, updated_at) VALUES ('encre', 'Encre', 'pdf', 0, ${T}, ${T})`, params: [] });
  await program.invoke('db_exec', { sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`, params: [JSON.stringify({ encre: rel })] });

  const { rnd: alea } = tirage(17);
  const lignes = [];
  for (let i = 0; i < ANNOTATIONS; i++) {
    const page = (i % PAGES) + 1;
    const x = alea() * 70;
    const y = alea() * 90;
    const genre = i % 3;
    const [kind, geometry, color] =
      genre === 0
        ? ['surlignage', { rects: [{ x, y, l: 20, h: 2 }] }, '#FDE68A']
        : genre === 1
          ? ['trace', { traits: [Array.from({ length: 30 }, (_, k) => ({ x: x + k * 0.5, y: y + Math.sin(k / 3) * 2 }))], epaisseur: 2 }, '#185452']
          : ['postit', { boite: { x, y, l: 22, h: 8 } }, '#FEF3C7'];
    lignes.push([`a${i}`, page, kind, JSON.stringify(geometry), color]);
  }
  for (let i = 0; i < lignes.length; i += 200) {
    const lot = lignes.slice(i, i + 200);
    const r = await program.invoke('db_exec', {
      sql: `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, created_at, updated_at) VALUES ${lot.map(() => `(?, 'encre', ?, ?, ?, ?, ${T}, ${T})`).join(', ')}`,
      params: lot.flat(),
    });
    if (r.err) throw new Error(r.err);
  }

  await d.navigate('velunara://app/?fenetre=atelier&doc=encre');
  await d.waitFor(`const b = document.querySelector('[data-page="1"]'); return b && b.querySelector('canvas').width > 0 && !b.querySelector('.page-etiquette');`, { timeout: 60000 });
  await d.waitFor(`return document.querySelectorAll('[data-page="1"] [data-annotation]').length >= ${ANNOTATIONS / PAGES}`, { timeout: 30000 });
  await d.execute('document.querySelector(".atelier-barre [data-outil=crayon]").click()');
  await d.waitFor('return !!document.querySelector("[data-page=\'1\'] .calque-outil-crayon polyline")');
  await d.setScriptTimeout(60_000);

  // The frame rate of the same view with no pen, for comparison.
  const repos = await d.executeAsync(`const fini = arguments[0];
    const l = []; let avant = 0; const t0 = performance.now();
    const image = (t) => { if (avant) l.push(t - avant); avant = t; if (performance.now() - t0 < 1000) requestAnimationFrame(image); else fini(l); };
    requestAnimationFrame(image);`);
  const r = await d.executeAsync(`const fini = arguments[0];
    const calque = document.querySelector('[data-page="1"] .calque-outil-crayon');
    const ligne = calque.querySelector('polyline');
    const boite = calque.getBoundingClientRect();
    const base = { bubbles: true, cancelable: true, composed: true, pointerId: 9, pointerType: 'pen', isPrimary: true };
    const point = (k) => ({ clientX: boite.left + boite.width * (0.1 + 0.0035 * k), clientY: boite.top + boite.height * (0.3 + 0.1 * Math.sin(k / 20)) });
    const envois = [];
    const intervalles = [];
    const retards = [];
    let enRetard = 0;
    let vus = 0;
    let derniere = 0;
    let fin = false;
    const image = (t) => {
      if (derniere) intervalles.push(t - derniere);
      derniere = t;
      const montres = (ligne.getAttribute('points') || '').trim().split(/\\s+/).filter(Boolean).length;
      const maintenant = performance.now();
      for (; vus < Math.min(montres, envois.length); vus++) retards.push(maintenant - envois[vus]);
      if (montres < envois.length) enRetard++;
      if (!fin) requestAnimationFrame(image);
    };
    calque.dispatchEvent(new PointerEvent('pointerdown', { ...base, ...point(0), button: 0, buttons: 1 }));
    envois.push(performance.now());
    requestAnimationFrame(image);
    const t0 = performance.now();
    let k = 1;
    const suivant = () => {
      const due = Math.floor(((performance.now() - t0) / 1000) * 240);
      for (; k <= due && k < 480; k++) {
        calque.dispatchEvent(new PointerEvent('pointermove', { ...base, ...point(k), button: -1, buttons: 1 }));
        envois.push(performance.now());
      }
      if (k < 480) return setTimeout(suivant, 2);
      calque.dispatchEvent(new PointerEvent('pointerup', { ...base, ...point(k), button: 0, buttons: 0 }));
      setTimeout(() => { fin = true; fini({ intervalles, retards, enRetard, points: envois.length }); }, 100);
    };
    setTimeout(suivant, 2);`);
  const tri = (l) => [...l].sort((a, b) => a - b);
  const centile = (l, p) => l[Math.min(l.length - 1, Math.floor(l.length * p))];
  const iv = tri(r.intervalles);
  const rt = tri(r.retards);
  const rp = tri(repos);
  console.log(`the same view at rest: ${rp.length} frames in 1 s, longest interval ${rp[rp.length - 1].toFixed(1)} ms`);
  console.log(`pen stream, ${r.points} points at 240 Hz over ${ANNOTATIONS} annotations: frame interval 99th percentile ${centile(iv, 0.99).toFixed(1)} ms, longest ${iv[iv.length - 1].toFixed(1)} ms`);
  console.log(`event to the frame showing its point: median ${centile(rt, 0.5).toFixed(1)} ms, 99th percentile ${centile(rt, 0.99).toFixed(1)} ms; frames behind the stream: ${r.enRetard} of ${iv.length + 1}`);
} finally {
  await program.stop();
}
