// Benchmark of the work files written beside course documents (not a test:
// it prints figures and passes whatever they are). Run by hand through
// bench/travail.mjs, which runs this file with Vitest from web/.
//
//  1. Annotated copy of a 300-page, ~30 MB PDF with 1,000 annotations (ink of
//     200 points, remarks, post-its, highlights) and 100 mistakes: the drawing
//     (here on the test's thread; the window runs it in a worker) and the
//     process's peak memory against the file.
//  2. A projection with nothing to write over 2,000 PDFs, 200,000 annotations
//     and 10,000 mistakes (every copy up to date).
//  3. A work bundle of 500 mistakes with captures and 50 MB of attachments:
//     the first write, the rewrite after one changed mistake, peak memory.
//
// Writes are not timed here: the harness takes bytes as JSON arrays of
// numbers where the window sends them as a binary body.
// VELUNARA_BANC=copie,projection,paquet picks parts (all by default).
import { randomBytes } from "node:crypto";
import { mkdir, mkdtemp } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { performance } from "node:perf_hooks";
import { crc32, deflateRawSync } from "node:zlib";
import * as bridge from "../../web/src/lib/bridge";
import type { Ligne } from "../../web/src/lib/bridge";
import { creerBaseLocale, type CommandesBase, type PontBase } from "../../web/src/db";
import { creerMagasin, type Annotation, type Erreur, type Piece } from "../../web/src/cours/annotations";
import { cheminAnnote, creerAnnotes, type EntreeDessin } from "../../web/src/cours/annote";
import { dessinerAnnote, fabriquerSurPlace, type AnnotationADessiner } from "../../web/src/cours/annote/dessin";
import { creerPaquets } from "../../web/src/cours/paquets";
import { installerHarness } from "../../web/test/harness";
import { genererCoffre, TAILLES_ANNOTATIONS } from "../localdb/generateur";
// @ts-expect-error: a plain module of the end-to-end helpers
import { pdfDeCours } from "../../e2e/lib/pdfs.mjs";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const mediane = (xs: number[]): number => {
  const t = [...xs].sort((a, b) => a - b);
  return t.length % 2 ? t[(t.length - 1) / 2] : (t[t.length / 2 - 1] + t[t.length / 2]) / 2;
};
const mio = (n: number): string => `${(n / 1024 / 1024).toFixed(1)} MiB`;
const rssMax = (): number => process.resourceUsage().maxRSS * 1024;

function hasard(graine: number): () => number {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function annotations(n: number, pages: number): AnnotationADessiner[] {
  const r = hasard(7);
  const liste: AnnotationADessiner[] = [];
  for (let i = 0; i < n; i++) {
    const page = 1 + Math.floor(r() * pages);
    const x = r() * 60;
    const y = r() * 80;
    switch (i % 4) {
      case 0:
        liste.push({
          kind: "trace",
          page,
          couleur: "#185452",
          texte: null,
          libelle: "Surligné",
          geometrie: { traits: [Array.from({ length: 200 }, (_, k) => ({ x: x + (k / 200) * 30, y: y + Math.sin(k / 10) * 3 }))], epaisseur: 2 },
        });
        break;
      case 1:
        liste.push({ kind: "remarque", page, couleur: "#EDE9FE", texte: `Remarque ${i} sur ce passage, à revoir avant l'examen.`, libelle: "Question", geometrie: { rects: [{ x, y, l: 20, h: 2 }], extrait: "un passage" }, ancre: y });
        break;
      case 2:
        liste.push({ kind: "postit", page, couleur: "#FEF3C7", texte: `Post-it ${i} : ne pas confondre les deux signes.`, libelle: "Piège", geometrie: { boite: { x, y, l: 22, h: 8 } } });
        break;
      default:
        liste.push({ kind: "surlignage", page, couleur: "#FDE68A", texte: i % 8 === 3 ? `Surlignage ${i}` : null, libelle: "Important", geometrie: { rects: [{ x, y, l: 30, h: 2 }] } });
    }
  }
  return liste;
}

const parties = new Set((process.env.VELUNARA_BANC ?? "copie,projection,paquet").split(","));

test("work files", async () => {
  const home = await mkdtemp(join(tmpdir(), "velunara-bench-"));
  const racine = join(home, "Velunara");
  await mkdir(racine, { recursive: true });
  const harness = await installerHarness({ home });
  await bridge.openVault(racine);

  let t = performance.now();
  // ---- 1. The copy of a large PDF ----
  if (parties.has("copie")) {
  const source: Uint8Array = await pdfDeCours({ pages: 300, photo: 180 });
  console.log(`source PDF: 300 pages, ${mio(source.length)} (made in ${(performance.now() - t).toFixed(0)} ms)`);
  const entree: EntreeDessin = {
    octets: source,
    titre: "Cours de 300 pages",
    annotations: annotations(1000, 300),
    erreurs: Array.from({ length: 100 }, (_, i) => ({ page: 1 + (i % 300), statut: "À voir", titre: `Erreur ${i}`, extrait: "x = -b / 2a", texte: "Revoir la méthode.\nDeux lignes." })),
    textes: { sousTitre: "Mes reperes et mes erreurs - exporte depuis Velunara", reperes: "Reperes", carnet: "Carnet d'erreurs", sansTexte: "(sans texte)" },
  };
  const avant = rssMax();
  const fabrications: number[] = [];
  let copie = await dessinerAnnote(entree);
  for (let i = 0; i < 3; i++) {
    t = performance.now();
    copie = await dessinerAnnote(entree);
    fabrications.push(performance.now() - t);
  }
  console.log(`copy build (pdf-lib, 1,000 annotations, 100 mistakes): median ${mediane(fabrications).toFixed(0)} ms over ${fabrications.length}; copy ${mio(copie.octets.length)}`);
  const apres = rssMax();
  console.log(`peak memory of this process during the builds: ${mio(apres)}, ${mio(apres - avant)} above the ${mio(avant)} before (${((apres - avant) / source.length).toFixed(1)}× the file)`);
  }

  // ---- 2. A projection with nothing to write ----
  if (parties.has("projection")) {
  const direct: CommandesBase = {
    dbExec: (sql, params = []) => harness.appeler("db_exec", { sql, params }) as Promise<number>,
    dbQuery: (sql, params = []) => harness.appeler("db_query", { sql, params }) as Promise<Ligne[]>,
    dbBatch: (stmts) => harness.appeler("db_batch", { stmts }) as Promise<number>,
  };
  await genererCoffre(direct, { notes: 0, cards: 0, logs: 0, documents: 2_000, ...TAILLES_ANNOTATIONS });
  const pont: PontBase = {
    vaultRoot: () => racine,
    setVaultRoot: () => undefined,
    findExistingVault: bridge.findExistingVault,
    openVault: bridge.openVault,
    dbExec: bridge.dbExec,
    dbQuery: bridge.dbQuery,
    dbBatch: bridge.dbBatch,
  };
  const cible = new EventTarget();
  const base = creerBaseLocale({ pont, cible });
  const etat = await base.initLocalDB();
  if (etat.status !== "ready") throw new Error(`state ${JSON.stringify(etat)}`);
  const magasin = creerMagasin({
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => Date.now(),
    ecouterChangements: () => () => undefined,
    rangerFichierCarnet: async () => undefined,
    oublierFichierCarnet: async () => undefined,
  });
  const documents = base.localDB.getAllSync("documents");
  const docFiles = Object.fromEntries(documents.map((d) => [String(d.id), `Cours/M/${String(d.id)}/${String(d.id)}.pdf`]));
  const echecs: string[] = [];
  const annotes = creerAnnotes({
    getMeta: (cle) => base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => base.localDB.setMeta(cle, valeur),
    documents: () => base.localDB.getAllSync("documents"),
    document: (id) => base.localDB.getSync("documents", id),
    lignesAnnotations: () => base.localDB.valeurs("doc_annotations"),
    lignesErreurs: () => base.localDB.valeurs("mistakes"),
    listerAnnotations: (id) => magasin.listerAnnotations(id),
    listerErreurs: (id) => magasin.listerErreurs({ documentId: id }),
    relForDoc: async (id) => docFiles[id],
    lireDocFiles: async () => docFiles,
    vaultExists: async () => false,
    vaultRead: () => Promise.reject(new Error("non lu")),
    vaultWrite: async (rel) => (echecs.push(rel), rel),
    vaultPath: async (rel) => rel,
    retirerFichier: async () => false,
    octetsAilleurs: () => Promise.reject(new Error("non lu")),
    revealPath: async () => undefined,
    fabriquer: fabriquerSurPlace,
    dechiffrer: () => Promise.reject(new Error("non")),
    adoptionPermise: () => true,
    ecouterChangements: () => () => undefined,
  });
  const carte: Record<string, { rel: string; sig: string }> = {};
  for (const d of documents) {
    const id = String(d.id);
    const sig = annotes.signatureAnnote(id, String(d.title ?? ""));
    if (sig !== null) carte[id] = { rel: cheminAnnote(docFiles[id] ?? ""), sig };
  }
  await base.localDB.setMeta("annote.projection", carte);
  console.log(`vault: ${documents.length} documents (${Object.keys(carte).length} with work), ${base.localDB.count("doc_annotations")} annotations, ${base.localDB.count("mistakes")} mistakes`);
  const projections: number[] = [];
  for (let i = 0; i < 7; i++) {
    t = performance.now();
    const r = await annotes.projeterAnnotes();
    projections.push(performance.now() - t);
    if (r.ecrits + r.retires > 0) console.log(`unexpected work: ${JSON.stringify(r)}`);
  }
  console.log(`projection with nothing to write: first (reads the map) ${projections[0]?.toFixed(1)} ms; then median ${mediane(projections.slice(1)).toFixed(1)} ms, max ${Math.max(...projections.slice(1)).toFixed(1)} ms over ${projections.length - 1}${echecs.length ? `; ${echecs.length} writes` : ""}`);
  await base.flushLocalWrites();
  }

  // ---- 3. A bundle of 500 mistakes and 50 MB of attachments ----
  if (parties.has("paquet")) {
  const r = hasard(11);
  const erreurs: Erreur[] = Array.from({ length: 500 }, (_, i) => ({
    id: `e${String(i).padStart(7, "0")}-0000`,
    documentId: "doc",
    documentTitre: "Gros",
    page: 1 + (i % 300),
    subjectId: null,
    chapterId: null,
    titre: `Erreur ${i}`,
    texte: "Revoir la méthode.",
    extrait: "x = -b / 2a",
    avecImage: true,
    imageR2Key: null,
    statut: "a_voir",
    creeLe: "2026-01-01T00:00:00.000Z",
    majLe: "2026-01-01T00:00:00.000Z",
  }));
  const captures = new Map(erreurs.map((e) => [`err:${e.id}`, randomBytes(8_000 + Math.floor(r() * 8_000))]));
  const pieces: Piece[] = Array.from({ length: 10 }, (_, i) => ({
    id: `p${String(i).padStart(7, "0")}-0000`,
    documentId: "doc",
    chapterId: null,
    subjectId: null,
    genre: "file",
    libelle: `Pièce ${i}`,
    url: null,
    r2Key: null,
    mime: "application/pdf",
    taille: 5_000_000,
    creeLe: "2026-01-01T00:00:00.000Z",
  }));
  const fichiersPieces = new Map(pieces.map((p) => [`att:${p.id}`, randomBytes(5 * 1024 * 1024)]));
  const rssAvantPaquet = rssMax();
  const paquets = creerPaquets({
    titreDocument: () => "Gros",
    relForDoc: async () => "Cours/Gros/Gros.pdf",
    lireDocFiles: async () => ({ doc: "Cours/Gros/Gros.pdf" }),
    listerErreurs: () => erreurs,
    listerAnnotations: () => [] as Annotation[],
    listerPieces: () => pieces,
    lireFichierCarnet: async (cle, type) => {
      const octets = captures.get(cle) ?? fichiersPieces.get(cle);
      return octets ? new Blob([octets], { type }) : null;
    },
    cheminCarnet: async () => undefined,
    vaultWrite: async (rel, octets) => {
      archive = octets;
      return rel;
    },
    retirerFichier: async () => false,
    maintenant: () => Date.now(),
  });
  let archive = new Uint8Array(0);
  t = performance.now();
  await paquets.ecrirePaquet("doc");
  const premiere = performance.now() - t;
  // The floor: zlib alone deflating the captures and summing the attachments (stored, as they do not compress).
  t = performance.now();
  for (const octets of captures.values()) deflateRawSync(octets, { level: 6 });
  for (const octets of fichiersPieces.values()) crc32(octets);
  const plancher = performance.now() - t;
  console.log(`bundle, first build (500 mistakes with captures, 50 MiB of attachments): ${premiere.toFixed(0)} ms, archive ${mio(archive.length)}; zlib alone ${plancher.toFixed(0)} ms; load ${loadavg().map((x) => x.toFixed(2)).join(", ")}`);
  const reecritures: number[] = [];
  for (let i = 0; i < 3; i++) {
    erreurs[0] = { ...erreurs[0]!, titre: `Erreur changée ${i}` };
    t = performance.now();
    await paquets.ecrirePaquet("doc");
    reecritures.push(performance.now() - t);
  }
  console.log(`bundle, rebuild after one changed mistake: median ${mediane(reecritures).toFixed(0)} ms over ${reecritures.length}; load ${loadavg().map((x) => x.toFixed(2)).join(", ")}`);
  console.log(`peak memory of this process after the bundles: ${mio(rssMax())} (${mio(rssAvantPaquet)} before)`);
  }

  await harness.fermer();
}, 3_600_000);
