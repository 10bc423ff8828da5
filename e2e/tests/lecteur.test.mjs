// The document viewer in the real window, on PDFs generated for the test: a
// 300-page course opens by ranges without reading the whole file, pages far
// from the view give their canvas back, Ctrl + wheel zooms around the
// pointer up to 4, a resize keeps the page and the place in it, a picture is
// one page, thumbnails are cached, and unreadable or locked files say why.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, tempFolder } from '../lib/program.mjs';
import { pdfAbime, pdfAMotDePasse, pdfDeCours, png } from '../lib/pdfs.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
const DOSSIER = 'Cours/Sans matière';
const assets = resolve(dirname(fileURLToPath(import.meta.url)), '../../web/dist/assets');
// The viewer's chunk of the built page, loaded in the window the way the page loads it.
const CHUNK = `/assets/${readdirSync(assets).find((f) => /^lecteur-.*\.js$/.test(f))}`;

let program;
let journal;
let taille300 = 0;

/** The asset scheme's answers for one file: [status, first byte, last byte] (bytes null when none). */
const reponsesPour = (nom) =>
  (existsSync(journal) ? readFileSync(journal, 'utf8').split('\n') : [])
    .map((l) => /^(\d{3}) (?:(\d+)-(\d+)|-) (.*)$/.exec(l))
    .filter((m) => m && m[4] === absolu(nom))
    .map((m) => [Number(m[1]), m[2] === undefined ? null : Number(m[2]), m[3] === undefined ? null : Number(m[3])]);
// Where the course-folder projection keeps a document without a subject: a folder named after its title.
const relatif = (nom) => `${DOSSIER}/${nom.replace(/\.\w+$/, '')}/${nom}`;
const absolu = (nom) => join(program.vault, relatif(nom));
const adresse = (nom) => `velunara-asset://localhost/${encodeURIComponent(absolu(nom))}`;

const DOCUMENTS = [
  ['d300', 'Cours300', 'pdf', 'Cours300.pdf'],
  ['dimg', 'Schema', 'image', 'Schema.png'],
  ['dabime', 'Abime', 'pdf', 'Abime.pdf'],
  ['dverrou', 'Verrou', 'pdf', 'Verrou.pdf'],
  ['dhtml', 'Balises', 'pdf', 'Balises.pdf'],
];

before(async () => {
  const home = tempFolder();
  journal = join(home, 'assets.log');
  program = await startProgram({ home, env: { VELUNARA_TEST_ASSET_LOG: journal } });
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  for (const [, , , nom] of DOCUMENTS) mkdirSync(dirname(absolu(nom)), { recursive: true });
  const cours = await pdfDeCours({ pages: 300, photo: 90 });
  taille300 = cours.length;
  writeFileSync(absolu('Cours300.pdf'), cours);
  writeFileSync(absolu('Schema.png'), png(800, 600));
  writeFileSync(absolu('Abime.pdf'), pdfAbime());
  writeFileSync(absolu('Verrou.pdf'), pdfAMotDePasse());
  writeFileSync(absolu('Balises.pdf'), await pdfDeCours({ pages: 1, titre: '<img src=x onerror="window.__pris = 1">' }));

  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const docFiles = Object.fromEntries(DOCUMENTS.map(([id, , , nom]) => [id, relatif(nom)]));
  for (const [id, titre, kind, nom] of DOCUMENTS) {
    const r = await program.invoke('db_exec', {
      sql: `INSERT INTO documents (id, title, kind, original_filename, position, imported_at, updated_at) VALUES (?, ?, ?, ?, 0, ${T}, ${T})`,
      params: [id, titre, kind, nom],
    });
    assert.ok(!r.err, r.err);
  }
  const r = await program.invoke('db_exec', {
    sql: `INSERT INTO _meta (k, v) VALUES ('docFiles', ?) ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
    params: [JSON.stringify(docFiles)],
  });
  assert.ok(!r.err, r.err);
});
after(async () => {
  await program?.stop();
});

const lectures = () =>
  program.driver.executeAsync(`import(arguments[0]).then((m) => arguments[1]({ ...m.lecturesPdf }), (e) => arguments[1](String(e)))`, CHUNK);

/** Opens a document in the workshop window and waits for page 1 to be painted. */
async function ouvrir(id, { peinte = true } = {}) {
  const d = program.driver;
  await d.navigate(`velunara://app/?fenetre=atelier&doc=${id}`);
  if (peinte) {
    await d.waitFor(
      `const b = document.querySelector('[data-page="1"]');
       return b && !b.querySelector('.page-etiquette') && b.querySelector('canvas').width > 0;`,
      { timeout: 30000 },
    );
  }
}

// Scrolls the view's top to a fraction of a page's height.
const ALLER = `const [page, fraction] = arguments;
  const z = document.querySelector('.visionneuse'), r = z.querySelector('[data-page="' + page + '"]').getBoundingClientRect();
  z.scrollTop += r.top - z.getBoundingClientRect().top + fraction * r.height;`;

// The first page not yet scrolled past, and how far into it the view's top is.
const ANCRE = `
  const z = document.querySelector('.visionneuse');
  const haut = z.getBoundingClientRect().top;
  for (const b of z.querySelectorAll('[data-page]')) {
    const r = b.getBoundingClientRect();
    if (r.bottom > haut) return { page: Number(b.dataset.page), fraction: (haut - r.top) / r.height, largeur: z.clientWidth };
  }
  return null;`;

test('a 300-page PDF opens by ranges, and pages far from the view give their canvas back', async () => {
  const d = program.driver;
  const dejaServies = reponsesPour('Cours300.pdf').length;
  await ouvrir('d300');
  // What the program served for it: ranges only, each of one 64 KiB chunk at most.
  const servies = reponsesPour('Cours300.pdf').slice(dejaServies);
  assert.ok(servies.length > 1, JSON.stringify(servies));
  assert.ok(servies.every(([statut, a, b]) => statut === 206 && b - a < 65536), JSON.stringify(servies));
  const octetsServis = servies.reduce((s, [, a, b]) => s + b - a + 1, 0);
  assert.ok(octetsServis < taille300 / 8, `served ${octetsServis} bytes of ${taille300}`);
  const lu = await lectures();
  assert.ok(lu.requetes > 1, JSON.stringify(lu));
  assert.ok(lu.octets < taille300 / 8, `read ${lu.octets} bytes of ${taille300} before page 1 showed`);
  assert.equal(await d.execute('return document.querySelectorAll("[data-page]").length'), 300);
  assert.equal(await d.execute('return document.querySelector("[data-page=\\"1\\"] canvas").width'), 1600);

  await d.execute('const z = document.querySelector(".visionneuse"); z.scrollTop = z.scrollHeight;');
  await d.waitFor(
    `const b = document.querySelector('[data-page="300"]');
     return b.querySelector('canvas').width > 0 && !b.querySelector('.page-etiquette');`,
    { timeout: 30000 },
  );
  await d.waitFor('const c = document.querySelector("[data-page=\\"1\\"] canvas"); return c.width === 0 && c.height === 0;');
  const vivants = await d.execute('return [...document.querySelectorAll("[data-page] canvas")].filter((c) => c.width > 0).length');
  assert.ok(vivants >= 1 && vivants <= 6, `${vivants} live canvases`);
  const fin = await lectures();
  assert.ok(fin.octets < taille300, `read ${fin.octets} of ${taille300}`);
});

test('Ctrl + wheel zooms around the pointer and stops at 4', async () => {
  const d = program.driver;
  await ouvrir('d300');
  await d.execute(ALLER, 40, 0);
  const point = { x: 320, y: 260 };
  // The page point under the pointer, as a fraction of its page box.
  const sous = await d.execute(
    `const z = document.querySelector('.visionneuse'), rz = z.getBoundingClientRect();
     const [x, y] = [rz.left + arguments[0], rz.top + arguments[1]];
     const b = document.elementFromPoint(x, y).closest('[data-page]'), r = b.getBoundingClientRect();
     return { page: b.dataset.page, fx: (x - r.left) / r.width, fy: (y - r.top) / r.height };`,
    point.x,
    point.y,
  );
  const molette = () =>
    d.executeAsync(
      `const [px, py, fini] = arguments;
       const z = document.querySelector('.visionneuse'), rz = z.getBoundingClientRect();
       z.dispatchEvent(new WheelEvent('wheel', { deltaY: -400, ctrlKey: true, clientX: rz.left + px, clientY: rz.top + py, bubbles: true, cancelable: true }));
       requestAnimationFrame(() => requestAnimationFrame(() => fini(Number(z.dataset.zoom))));`,
      point.x,
      point.y,
    );
  const zooms = [];
  for (let i = 0; i < 6; i++) zooms.push(await molette());
  assert.ok(zooms.every((z, i) => i === 0 || z >= zooms[i - 1]), JSON.stringify(zooms));
  assert.equal(zooms.at(-1), 4);
  assert.equal(await molette(), 4);
  const ecart = await d.execute(
    `const [page, fx, fy, px, py] = arguments;
     const z = document.querySelector('.visionneuse'), rz = z.getBoundingClientRect();
     const r = z.querySelector('[data-page="' + page + '"]').getBoundingClientRect();
     return [r.left + fx * r.width - (rz.left + px), r.top + fy * r.height - (rz.top + py)];`,
    sous.page,
    sous.fx,
    sous.fy,
    point.x,
    point.y,
  );
  assert.ok(Math.abs(ecart[0]) <= 2 && Math.abs(ecart[1]) <= 2, `moved by ${ecart}`);
});

test('a resize keeps the page and the place in it at the top of the view', async () => {
  const d = program.driver;
  await d.setWindowRect(1400, 900);
  await ouvrir('d300');
  await d.execute(ALLER, 120, 0.3);
  // The view hears of a scroll at the next frame, as it would of the user's.
  await d.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  const avant = await d.execute(ANCRE);
  assert.equal(avant.page, 120);
  await d.setWindowRect(1000, 760);
  await d.waitFor(`return document.querySelector('.visionneuse').clientWidth !== arguments[0]`, {}, avant.largeur);
  // Read once the frame of the new size has been laid out (resize observers run before paint).
  await d.executeAsync('requestAnimationFrame(() => requestAnimationFrame(arguments[0]))');
  const apres = await d.execute(ANCRE);
  assert.equal(apres.page, 120);
  assert.ok(Math.abs(apres.fraction - avant.fraction) < 0.02, `${avant.fraction} → ${apres.fraction}`);
  await d.setWindowRect(1280, 860);
});

test('a picture document shows as one page of its own size', async () => {
  const d = program.driver;
  await ouvrir('dimg');
  assert.equal(await d.execute('return document.querySelectorAll("[data-page]").length'), 1);
  assert.deepEqual(await d.execute('const c = document.querySelector("[data-page=\\"1\\"] canvas"); return [c.width, c.height]'), [800, 600]);
  const format = await d.execute('const r = document.querySelector("[data-page=\\"1\\"]").getBoundingClientRect(); return r.width / r.height');
  assert.ok(Math.abs(format - 800 / 600) < 0.01, String(format));
});

test('unreadable and password-locked PDFs say why', async () => {
  const d = program.driver;
  for (const [id, texte] of [
    ['dabime', 'document illisible'],
    ['dverrou', 'Ce PDF est protégé par un mot de passe : Velunara ne peut pas l\'ouvrir.'],
  ]) {
    await ouvrir(id, { peinte: false });
    const vu = await d.waitFor('return document.querySelector(".visionneuse-erreur")?.textContent', { timeout: 20000 });
    assert.equal(vu, texte);
  }
});

test('a first-page thumbnail is drawn once, then served from its cache even after a reload; page counts', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const appel = (cle) =>
    d.executeAsync(
      `const [chunk, url, cle, fini] = arguments;
       import(chunk).then(async (m) => {
         const avant = m.lecturesPdf.octets;
         const image = await m.renderFirstPage(url, cle);
         fini({ image: image && image.slice(0, 40), longueur: image?.length ?? 0, lus: m.lecturesPdf.octets - avant, pages: await m.compterPages(url) });
       }, (e) => fini(String(e)));`,
      CHUNK,
      adresse('Cours300.pdf'),
      cle,
    );
  const premier = await appel('d300');
  assert.match(premier.image, /^data:image\/jpeg;base64,/);
  assert.ok(premier.lus > 0);
  assert.equal(premier.pages, 300);
  const second = await appel('d300');
  assert.equal(second.lus, 0);
  assert.equal(second.longueur, premier.longueur);
  await d.refresh();
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const apresRechargement = await appel('d300');
  assert.equal(apresRechargement.lus, 0);
  assert.equal(apresRechargement.longueur, premier.longueur);
  // Nothing of it went to page storage.
  assert.equal(await d.execute('return Object.keys(localStorage).filter((k) => k.startsWith("thumb2:")).length'), 0);
  const abime = await d.executeAsync(
    `import(arguments[0]).then(async (m) => arguments[2]([await m.compterPages(arguments[1]), await m.renderFirstPage(arguments[1], 'x')]));`,
    CHUNK,
    adresse('Abime.pdf'),
  );
  assert.deepEqual(abime, [null, null]);
  // A range past the end of the file is refused as unsatisfiable.
  const horsFin = await d.executeAsync(
    `fetch(arguments[0], { headers: { Range: 'bytes=' + arguments[1] + '-' } }).then((r) => arguments[2]([r.status, r.headers.get('content-range')]), (e) => arguments[2](String(e)));`,
    adresse('Cours300.pdf'),
    taille300,
  );
  assert.deepEqual(horsFin, [416, `bytes */${taille300}`]);
});

test('the text layer is made of text nodes, accents kept and markup shown as text', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const couche = await d.executeAsync(
    `const [chunk, url, fini] = arguments;
     import(chunk).then(async (m) => {
       const pdf = await m.ouvrirPdf(url);
       const page = await pdf.getPage(1);
       const div = document.createElement('div');
       div.className = 'textLayer page-texte';
       document.body.append(div);
       const c = await m.construireCoucheTexte(page, div, 1);
       await new Promise((r) => setTimeout(r, 50));
       fini({ morceaux: c.morceaux, texte: div.textContent, elements: [...div.querySelectorAll('*')].map((e) => e.localName).filter((n) => n !== 'span' && n !== 'br'), pris: window.__pris ?? null });
       div.remove();
       m.fermerPdf(pdf);
     }, (e) => fini(String(e)));`,
    CHUNK,
    adresse('Balises.pdf'),
  );
  assert.ok(couche.morceaux >= 4, JSON.stringify(couche));
  assert.match(couche.texte, /<img src=x onerror="window.__pris = 1"> — page 1/);
  assert.match(couche.texte, /incapacité du cœur/);
  assert.deepEqual(couche.elements, []);
  assert.equal(couche.pris, null);
});

test('a text layer stopped while its text streams in adds nothing to the container the next layer is built in', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });
  const r = await d.executeAsync(
    `const [chunk, url, fini] = arguments;
     import(chunk).then(async (m) => {
       const pdf = await m.ouvrirPdf(url);
       const page = await pdf.getPage(1);
       const div = document.createElement('div');
       div.className = 'textLayer page-texte';
       document.body.append(div);
       // A page leaving the view and coming back: the first build stopped, the container emptied, built again.
       const arret = new AbortController();
       const premiere = m.construireCoucheTexte(page, div, 1, arret.signal).then(() => 'fini', (e) => (m.estAnnulation(e) ? 'annulé' : String(e)));
       arret.abort();
       div.replaceChildren();
       const seconde = await m.construireCoucheTexte(page, div, 1);
       const issue = await premiere;
       fini({ issue, morceaux: seconde.morceaux, texte: div.textContent });
       div.remove();
       m.fermerPdf(pdf);
     }, (e) => fini(String(e)));`,
    CHUNK,
    adresse('Balises.pdf'),
  );
  assert.equal(r.issue, 'annulé', JSON.stringify(r));
  assert.ok(r.morceaux >= 4, JSON.stringify(r));
  for (const phrase of [/— page 1/g, /incapacité du cœur/g, /Paragraphe 1 :/g]) assert.equal(r.texte.match(phrase)?.length, 1, r.texte);
});
