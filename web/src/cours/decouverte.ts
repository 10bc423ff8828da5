// Course files the program did not put where they are: files the user
// dropped into "Cours", documents whose file he moved or renamed by hand,
// files changed outside, documents whose file is missing, and documents two
// devices adopted from one file in an iCloud vault.
//
// Everything here works over one scan of "Cours" (`vault_scan`), indexed once
// by path and by folder, so a caller that needs several answers (the found-
// files watch, the synchronisation run) scans once and hands the scan to each.
// The rules that decide (duplicate keys and marks, which record of a merge
// stays, numbered names, title folders) are pure functions over a scan.
//
// What must stay true:
//  1. Only scanned paths that pass `cheminDeCours` are adopted or relinked;
//     iCloud placeholders, work files and unfinished downloads (".part") never.
//  2. The database decides where a known document belongs: a file that strayed
//     into a neighbour's title folder is relinked but keeps its row, and the
//     projection moves it back.
//  3. A merge of documents adopted twice forgets the merged-away path but never
//     removes the file: the document that stays owns it.
import type { ScanEntry } from "../lib/bridge";
import { traduire } from "../lib/i18n";
import type { AccesCours } from "./acces";
import { texte, vivante, type Ligne, type PlanPlacement } from "./arbre";
import type { CoursFichiers, Empreinte } from "./fichiers";
import { creerModificateur } from "./meta";
import {
  COURSES_DIR,
  cheminDeCours,
  dossierDe,
  estFichierDeTravail,
  formeComparable,
  kindFromMime,
  mimeFromName,
  nomDe,
  sansExtension,
  segmentsDeRangement,
} from "./noms";

export const CLE_DOCS_ADOPTES_ICLOUD = "docsAdoptesICloud";
/** The window event that announces documents changed while open outside. */
export const EVENEMENT_DOCUMENTS_REPRIS = "velunara:documents-repris";

export type GenreDoublon = "connu" | "égaré" | "copie";

export interface Doublon {
  readonly genre: GenreDoublon;
  readonly titre: string;
  readonly rel: string;
}

export interface FichierInconnu extends ScanEntry {
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly destLabel: string;
  readonly create: PlanPlacement["create"];
  readonly doublon: Doublon | null;
}

export interface FichierModifie {
  readonly docId: string;
  readonly title: string;
  readonly rel: string;
  readonly size: number;
  readonly modified: number;
  readonly knownSize: number | null;
}

export interface FichierManquant {
  readonly docId: string;
  readonly titre: string;
  readonly rel: string | null;
  readonly enRoute?: true;
}

export interface DocumentRepris {
  readonly docId: string;
  readonly titre: string;
}

/** What discovery needs beyond the course files. */
export interface AccesDecouverte {
  /** Whether new files may be adopted now (another device's files may still be arriving). */
  adoptionPermise(): { readonly ok: boolean; readonly raison?: string };
  /** Tells the link which documents' files have arrived from another device. */
  marquerDocsArrives(ids: readonly string[]): Promise<void>;
  /** Every synchronised table, to rewrite references to a merged-away document. */
  readonly tables: readonly string[];
  lignes(table: string): Iterable<Ligne>;
  ecrireLigne(table: string, id: string, patch: Record<string, unknown>): Promise<unknown>;
  retirerLigne(table: string, id: string): Promise<unknown>;
  /** Forgets a document's stored text recognition (it describes the old pages). */
  oublierTexteReconnu?(docId: string): Promise<void>;
}

/** How the watch of edits made outside meets the page. */
export interface PageSurveillee {
  visible(): boolean;
  /** Calls `rappel` when the window gains focus or the page becomes visible; answers the removal. */
  ecouter(rappel: () => void): () => void;
  annoncer(repris: readonly DocumentRepris[]): void;
}

// ---- Pure rules ----

// Every look compares the same few thousand names again: their comparison form is kept.
const formes = new Map<string, string>();
function formeMemorisee(texte: string): string {
  let f = formes.get(texte);
  if (f === undefined) {
    if (formes.size > 100_000) formes.clear();
    f = formeComparable(texte);
    formes.set(texte, f);
  }
  return f;
}

/** The duplicate key of a file: its name without last extension in comparison form, NUL, its size; none for size 0. */
export function cleDeDoublon(nom: string, taille: number): string | null {
  if (!(taille > 0)) return null;
  return `${formeMemorisee(sansDerniereExtension(nom))}\u0000${taille}`;
}

/** A known document's file, as the duplicate marks see it. */
export interface FichierConnu {
  readonly rel: string;
  readonly taille: number;
  readonly titre: string;
  readonly original: string;
  /** Absent from the scan while the row has a size: moved or renamed by hand. */
  readonly egare: boolean;
}

/** For each unknown file (in scan order) its duplicate mark, or null. */
export function marquerDoublons(
  inconnus: readonly Pick<ScanEntry, "rel" | "size">[],
  connus: readonly FichierConnu[],
): (Doublon | null)[] {
  const parCle = new Map<string, FichierConnu>();
  const reclamer = (cle: string | null, f: FichierConnu): void => {
    if (cle !== null && !parCle.has(cle)) parCle.set(cle, f);
  };
  for (const f of connus) {
    reclamer(cleDeDoublon(nomDe(f.rel), f.taille), f);
    if (f.original !== "") reclamer(cleDeDoublon(f.original, f.taille), f);
    // A title has no extension to drop.
    if (f.egare && f.titre !== "" && f.taille > 0) reclamer(`${formeMemorisee(f.titre)}\u0000${f.taille}`, f);
  }
  const prises = new Map<string, string>();
  return inconnus.map((e) => {
    const cle = cleDeDoublon(nomDe(e.rel), e.size);
    if (cle === null) return null;
    const connu = parCle.get(cle);
    if (connu) return { genre: connu.egare ? "égaré" : "connu", titre: connu.titre, rel: connu.rel };
    const avant = prises.get(cle);
    if (avant !== undefined) return { genre: "copie", titre: nomDe(avant), rel: avant };
    prises.set(cle, e.rel);
    return null;
  });
}

export interface ReleveFusion {
  readonly id: string;
  readonly rel: string;
  readonly adopte: boolean;
}

/**
 * Documents sharing one path: the one not adopted from a file stays (none or
 * several: the smallest id; several not adopted: the group is left alone).
 * Answers merged-away id → id that stays.
 */
export function choisirFusions(releves: readonly ReleveFusion[]): Map<string, string> {
  const parChemin = new Map<string, ReleveFusion[]>();
  for (const r of releves) {
    const groupe = parChemin.get(r.rel);
    if (groupe) groupe.push(r);
    else parChemin.set(r.rel, [r]);
  }
  const fusions = new Map<string, string>();
  for (const groupe of parChemin.values()) {
    if (groupe.length < 2) continue;
    const importes = groupe.filter((r) => !r.adopte);
    if (importes.length > 1) continue;
    const reste = importes[0] ?? groupe.reduce((a, b) => (b.id < a.id ? b : a));
    for (const r of groupe) if (r.id !== reste.id) fusions.set(r.id, reste.id);
  }
  return fusions;
}

/** A scan indexed once: by path, by folder, and its title folders. */
export interface ScanIndexe {
  readonly entrees: readonly ScanEntry[];
  readonly parChemin: ReadonlyMap<string, ScanEntry>;
  readonly parDossier: ReadonlyMap<string, readonly ScanEntry[]>;
  /** Folders whose name is, in comparison form, the name without extension of a file directly inside. */
  readonly dossiersDeTitre: ReadonlySet<string>;
}

export function indexerScan(scan: readonly ScanEntry[]): ScanIndexe {
  const parChemin = new Map<string, ScanEntry>();
  const parDossier = new Map<string, ScanEntry[]>();
  for (const e of scan) {
    parChemin.set(e.rel, e);
    const dossier = dossierDe(e.rel);
    const voisins = parDossier.get(dossier);
    if (voisins) voisins.push(e);
    else parDossier.set(dossier, [e]);
  }
  // Title folders cost a comparison form per file: made only when asked (a file moved by hand).
  let titres: Set<string> | null = null;
  return {
    entrees: scan,
    parChemin,
    parDossier,
    get dossiersDeTitre(): ReadonlySet<string> {
      if (titres === null) {
        titres = new Set();
        for (const [dossier, fichiers] of parDossier) {
          const nom = formeComparable(nomDe(dossier));
          if (fichiers.some((e) => formeComparable(sansExtension(nomDe(e.rel))) === nom)) titres.add(dossier);
        }
      }
      return titres;
    },
  };
}

/** A name that is a file still being written or downloaded ("x.pdf.part"). */
export function estTemporaire(nom: string): boolean {
  return nom.toLowerCase().endsWith(".part");
}

/** A scanned file that may become a document: a sound course path, no work file, no unfinished download. */
function adoptable(e: ScanEntry): boolean {
  return cheminDeCours(e.rel) === e.rel && !estFichierDeTravail(e.rel) && !estTemporaire(nomDe(e.rel));
}

/**
 * Stored paths whose file is gone while one numbered name of it ("x-2.pdf"
 * for "x.pdf") lies unknown in the same folder: id → that path.
 */
export function cheminsARecoller(
  carte: Readonly<Record<string, string>>,
  index: ScanIndexe,
): { id: string; ancien: string; nouveau: string }[] {
  const connus = new Set(Object.values(carte));
  const recolles: { id: string; ancien: string; nouveau: string }[] = [];
  for (const [id, ancien] of Object.entries(carte)) {
    if (index.parChemin.has(ancien)) continue;
    const nom = nomDe(ancien);
    const point = nom.lastIndexOf(".");
    const [stem, ext] = point > 0 ? [nom.slice(0, point), nom.slice(point)] : [nom, ""];
    const motif = new RegExp(`^${echapper(stem)}-[0-9]+${echapper(ext)}$`, "u");
    const candidats = (index.parDossier.get(dossierDe(ancien)) ?? []).filter(
      (e) => !e.nuage && !connus.has(e.rel) && motif.test(nomDe(e.rel)),
    );
    if (candidats.length !== 1) continue;
    const nouveau = (candidats[0] as ScanEntry).rel;
    connus.add(nouveau);
    recolles.push({ id, ancien, nouveau });
  }
  return recolles;
}

function echapper(s: string): string {
  return s.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
}

function sansDerniereExtension(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i < 0 ? nom : nom.slice(0, i);
}

function nombre(valeur: unknown): number {
  const n = typeof valeur === "number" ? valeur : Number(valeur);
  return Number.isFinite(n) ? n : 0;
}

function objet(valeur: unknown): Record<string, unknown> {
  return valeur !== null && typeof valeur === "object" && !Array.isArray(valeur) ? (valeur as Record<string, unknown>) : {};
}

// ---- Over the vault ----

export function creerDecouverte(acces: AccesCours, cours: CoursFichiers, plus: AccesDecouverte) {
  const f = acces.fichiers;
  const modifierAdoptes = creerModificateur(acces, CLE_DOCS_ADOPTES_ICLOUD);

  const scanner = async (): Promise<ScanIndexe> => indexerScan(await f.vaultScan(COURSES_DIR));
  const indexDe = async (scan?: readonly ScanEntry[] | ScanIndexe): Promise<ScanIndexe> =>
    scan === undefined ? scanner() : "parChemin" in scan ? scan : indexerScan(scan);

  async function recollerChemins(index: ScanIndexe): Promise<void> {
    const carte = await cours.docFiles.lire();
    for (const { id, ancien, nouveau } of cheminsARecoller(carte, index)) {
      await cours.docFiles.poser(id, nouveau);
      console.info(`[docs] chemin recollé : ${ancien} → ${nouveau}`);
    }
  }

  /** Files in "Cours" the program does not know, each with its placement or its duplicate mark. */
  async function findUnknownCourseFiles(scan?: readonly ScanEntry[] | ScanIndexe): Promise<FichierInconnu[]> {
    if (!plus.adoptionPermise().ok) return [];
    const brut = await indexDe(scan);
    const index = brut.entrees.some((e) => e.nuage) ? indexerScan(brut.entrees.filter((e) => !e.nuage)) : brut;
    await recollerChemins(index);
    const carte = await cours.docFiles.lire();

    const connusChemins = new Set<string>();
    const connus: FichierConnu[] = [];
    for (const [id, rel] of Object.entries(carte)) {
      connusChemins.add(rel);
      const doc = acces.getSync("documents", id);
      if (!vivante(doc)) continue;
      const present = index.parChemin.get(rel);
      const titre = texte(doc.title);
      const original = texte(doc.original_filename);
      if (present) connus.push({ rel, taille: present.size, titre, original, egare: false });
      else if (nombre(doc.size_bytes) > 0) connus.push({ rel, taille: nombre(doc.size_bytes), titre, original, egare: true });
    }

    const inconnus = index.entrees.filter((e) => !connusChemins.has(e.rel) && adoptable(e));
    const marques = marquerDoublons(inconnus, connus);
    // Files of one folder share their placement.
    const plans = new Map<string, PlanPlacement>();
    return inconnus.map((e, i) => {
      const doublon = marques[i] ?? null;
      if (doublon) return { ...e, subjectId: null, chapterId: null, destLabel: "", create: {}, doublon };
      const segments = segmentsDeRangement(e.rel);
      const cle = segments.join("\u0000");
      let plan = plans.get(cle);
      if (!plan) {
        plan = cours.planDepuisSegments(segments);
        plans.set(cle, plan);
      }
      return {
        ...e,
        subjectId: plan.subjectId,
        chapterId: plan.chapterId,
        destLabel: plan.label,
        create: { ...plan.create },
        doublon: null,
      };
    });
  }

  /** Adopts one unknown file as a new document where its folders say; answers its id. */
  function adoptCourseFile(fichier: FichierInconnu): Promise<string> {
    return adopter(fichier, null);
  }

  /**
   * Adopts files one after the other, reporting after each; the stored paths
   * and fingerprints are written in groups rather than once per file. Stops
   * at the first failure (what came before stays) and throws it.
   */
  async function adopterFichiers(
    fichiers: readonly FichierInconnu[],
    progres?: (fait: number, total: number, id: string) => void,
  ): Promise<string[]> {
    const ids: string[] = [];
    const empreintes = new Map<string, Empreinte>();
    try {
      await cours.docFiles.enLot(async () => {
        for (const f of fichiers) {
          const id = await adopter(f, empreintes);
          ids.push(id);
          progres?.(ids.length, fichiers.length, id);
          if (empreintes.size >= 50) {
            await cours.poserEmpreintes(new Map(empreintes));
            empreintes.clear();
          }
        }
      });
    } finally {
      await cours.poserEmpreintes(empreintes);
    }
    for (const id of ids) void cours.compterLesPages(id);
    return ids;
  }

  async function adopter(fichier: FichierInconnu, empreintes: Map<string, Empreinte> | null): Promise<string> {
    const nom = nomDe(fichier.rel);
    if (fichier.doublon) {
      throw new Error(traduire("« {nom} » est déjà dans l'app ({chemin})", { nom, chemin: fichier.doublon.rel }));
    }
    const rel = cheminDeCours(fichier.rel);
    if (rel === null || rel !== fichier.rel || fichier.nuage || !adoptable(fichier)) {
      throw new Error(traduire("Ce fichier ne peut pas être ajouté : {chemin}", { chemin: fichier.rel }));
    }
    const { subjectId, chapterId } = await cours.assurerDestination(segmentsDeRangement(rel));
    const id = acces.nouvelId();
    const mime = mimeFromName(nom);
    const kind = kindFromMime(mime);
    await cours.docFiles.poser(id, rel);
    if (acces.lien.iCloudActif()) await modifierAdoptes((ancien) => ({ ...ancien, [id]: true }));
    await acces.writeRow("documents", id, {
      chapter_id: chapterId,
      subject_id: subjectId,
      group_id: null,
      title: sansDerniereExtension(nom) || nom,
      kind,
      mime,
      r2_key: null,
      size_bytes: fichier.size,
      original_filename: nom,
      page_count: null,
      ocr: kind === "image" ? "pending" : "none",
      position: cours.positionSuivante(subjectId, chapterId),
      course_date: null,
      imported_at: new Date(acces.maintenant()).toISOString(),
    });
    const empreinte = { size: fichier.size, modified: fichier.modified };
    if (empreintes) {
      empreintes.set(id, empreinte);
      return id;
    }
    await cours.poserEmpreinte(id, empreinte);
    void cours.compterLesPages(id);
    return id;
  }

  /** Follows documents whose file the user moved by hand; answers how many were relinked. */
  async function suivreLesDeplacements(scan: readonly ScanEntry[] | ScanIndexe): Promise<number> {
    const index = await indexDe(scan);
    const carte = { ...(await cours.docFiles.lire()) };
    const manquants = Object.entries(carte).filter(([, rel]) => !index.parChemin.has(rel));
    if (manquants.length === 0) return 0;
    const connus = new Set(Object.values(carte));
    const parTaille = new Map<number, ScanEntry[]>();
    for (const e of index.entrees) {
      // A placeholder is never followed, whatever size it reports.
      if (connus.has(e.rel) || e.nuage || !adoptable(e)) continue;
      const meme = parTaille.get(e.size);
      if (meme) meme.push(e);
      else parTaille.set(e.size, [e]);
    }
    const pris = new Set<string>();
    let n = 0;
    for (const [id, ancien] of manquants) {
      const doc = acces.getSync("documents", id);
      const taille = nombre(doc?.size_bytes);
      if (!vivante(doc) || !(taille > 0)) continue;
      const noms = new Set([formeComparable(sansExtension(nomDe(ancien))), formeComparable(texte(doc.title))]);
      const candidats = (parTaille.get(taille) ?? []).filter(
        (e) => !pris.has(e.rel) && noms.has(formeComparable(sansExtension(nomDe(e.rel)))),
      );
      if (candidats.length !== 1) continue;
      const nouveau = (candidats[0] as ScanEntry).rel;
      pris.add(nouveau);
      await cours.docFiles.poser(id, nouveau);
      n += 1;
      const dossier = dossierDe(nouveau);
      if (index.dossiersDeTitre.has(dossier) && formeComparable(nomDe(dossier)) !== formeComparable(sansExtension(nomDe(nouveau)))) {
        console.info(`[docs] fichier égaré chez un voisin, l'app fait foi : ${nouveau}`);
        continue;
      }
      const destination = await cours.assurerDestination(segmentsDeRangement(nouveau));
      const patch: Record<string, unknown> = {};
      if (destination.subjectId !== null && destination.subjectId !== texte(doc.subject_id)) patch.subject_id = destination.subjectId;
      if (destination.chapterId !== (doc.chapter_id == null ? null : texte(doc.chapter_id))) patch.chapter_id = destination.chapterId;
      if (Object.keys(patch).length > 0) await acces.writeRow("documents", id, patch);
      console.info(`[docs] fichier suivi : ${ancien} → ${nouveau}`);
    }
    return n;
  }

  /** Known documents whose file changed on disk since this device last saw it. */
  async function findChangedCourseFiles(scan?: readonly ScanEntry[] | ScanIndexe): Promise<FichierModifie[]> {
    const index = await indexDe(scan);
    const carte = await cours.docFiles.lire();
    const empreintes = await cours.lireEmpreintes();
    const parChemin = new Map<string, string>();
    for (const [id, rel] of Object.entries(carte)) parChemin.set(rel, id);
    const modifies: FichierModifie[] = [];
    const silencieuses: [string, Empreinte][] = [];
    for (const e of index.entrees) {
      // Known paths first: most scanned files are companions no document owns.
      const id = parChemin.get(e.rel);
      if (id === undefined || e.nuage || estFichierDeTravail(e.rel)) continue;
      const doc = acces.getSync("documents", id);
      if (!vivante(doc)) continue;
      const empreinte = empreintes[id];
      const tailleDuDoc = doc.size_bytes == null ? null : nombre(doc.size_bytes);
      const releve = { docId: id, title: texte(doc.title), rel: e.rel, size: e.size, modified: e.modified };
      if (!empreinte || !(empreinte.modified > 0)) {
        const connue = empreinte ? empreinte.size : tailleDuDoc;
        if (connue !== null && connue !== e.size) modifies.push({ ...releve, knownSize: connue });
        else silencieuses.push([id, { size: e.size, modified: e.modified }]);
      } else if (empreinte.size !== e.size || empreinte.modified !== e.modified) {
        modifies.push({ ...releve, knownSize: tailleDuDoc });
      }
    }
    await cours.poserEmpreintes(new Map(silencieuses));
    return modifies;
  }

  /** Records a changed file's new size and fingerprint; its pages are counted again and its recognised text forgotten. */
  async function reindexChangedFile(fichier: FichierModifie): Promise<void> {
    await acces.writeRow("documents", fichier.docId, { size_bytes: fichier.size });
    await cours.poserEmpreinte(fichier.docId, { size: fichier.size, modified: fichier.modified });
    if (plus.oublierTexteReconnu) await plus.oublierTexteReconnu(fichier.docId);
    void cours.compterLesPages(fichier.docId);
  }

  /** Live documents (not pasted text) whose file is not in the scan. */
  async function documentsSansFichier(scan: readonly ScanEntry[] | ScanIndexe): Promise<FichierManquant[]> {
    const index = await indexDe(scan);
    const carte = await cours.docFiles.lire();
    const venus = acces.lien.iCloudActif() ? acces.lien.docsVenusDAilleurs() : new Set<string>();
    const arrives: string[] = [];
    const manquants: FichierManquant[] = [];
    for (const doc of acces.getAllSync("documents")) {
      if (!vivante(doc) || doc.kind === "text") continue;
      const rel = Object.hasOwn(carte, doc.id) ? (carte[doc.id] as string) : null;
      if (rel !== null && index.parChemin.has(rel)) {
        if (venus.has(doc.id)) arrives.push(doc.id);
        continue;
      }
      manquants.push({
        docId: doc.id,
        titre: texte(doc.title) || traduire("sans titre"),
        rel,
        ...(venus.has(doc.id) ? { enRoute: true as const } : {}),
      });
    }
    await plus.marquerDocsArrives(arrives);
    return manquants;
  }

  /** Merges documents two devices adopted from one file (iCloud vaults only); answers how many went. */
  async function fusionnerDoublonsICloud(): Promise<number> {
    if (!acces.lien.iCloudActif()) return 0;
    const carte = await cours.docFiles.lire();
    const adoptes = objet(await acces.getMeta(CLE_DOCS_ADOPTES_ICLOUD));
    const releves: ReleveFusion[] = [];
    for (const [id, rel] of Object.entries(carte)) {
      if (!vivante(acces.getSync("documents", id))) continue;
      releves.push({ id, rel, adopte: adoptes[id] === true });
    }
    const fusions = choisirFusions(releves);
    if (fusions.size === 0) return 0;

    for (const table of plus.tables) {
      if (table === "documents") continue;
      for (const ligne of [...plus.lignes(table)]) {
        if (ligne.deleted_at != null) continue;
        const patch: Record<string, unknown> = {};
        for (const [colonne, valeur] of Object.entries(ligne)) {
          if (colonne === "id" || typeof valeur !== "string") continue;
          const garde = fusions.get(valeur);
          if (garde !== undefined) patch[colonne] = garde;
        }
        if (Object.keys(patch).length > 0) await plus.ecrireLigne(table, ligne.id, patch);
      }
    }
    for (const id of fusions.keys()) {
      // The file stays: the document it is merged into owns it.
      await cours.docFiles.oublier(id);
      await cours.oublierEmpreinte(id);
      await plus.retirerLigne("documents", id);
    }
    await modifierAdoptes((ancien) => {
      const reste = { ...ancien };
      for (const id of fusions.keys()) delete reste[id];
      return reste;
    });
    return fusions.size;
  }

  /** Re-indexes documents handed to outside applications that changed meanwhile; answers them. */
  async function reprendreLesConfies(): Promise<DocumentRepris[]> {
    const repris: DocumentRepris[] = [];
    const empreintes = await cours.lireEmpreintes();
    for (const id of [...cours.ouvertsDehors]) {
      const doc = acces.getSync("documents", id);
      const rel = await cours.docFiles.chemin(id);
      if (rel === undefined || !vivante(doc)) {
        cours.oublierOuvertDehors(id);
        continue;
      }
      const entrees = await f.vaultScan(dossierDe(rel)).catch(() => [] as ScanEntry[]);
      const e = entrees.find((x) => x.rel === rel);
      if (!e || e.nuage) continue;
      const empreinte = empreintes[id];
      const connue = empreinte ? empreinte.size : nombre(doc.size_bytes);
      const change = e.size !== connue || (empreinte !== undefined && empreinte.modified > 0 && empreinte.modified !== e.modified);
      if (!change) continue;
      const titre = texte(doc.title);
      await reindexChangedFile({ docId: id, title: titre, rel, size: e.size, modified: e.modified, knownSize: connue });
      repris.push({ docId: id, titre });
    }
    return repris;
  }

  /**
   * Watches for documents edited outside while this window was away: on each
   * focus or return to visibility, one check at a time. Answers the stop.
   */
  function startExternalEditWatch(page: PageSurveillee): () => void {
    let enCours = false;
    const verifier = (): void => {
      if (enCours || !page.visible()) return;
      enCours = true;
      void reprendreLesConfies()
        .then((repris) => {
          if (repris.length > 0) page.annoncer(repris);
        })
        .catch((erreur: unknown) => console.error("[docs] reprise après édition extérieure", erreur))
        .finally(() => {
          enCours = false;
        });
    };
    return page.ecouter(verifier);
  }

  return {
    scanner,
    findUnknownCourseFiles,
    adoptCourseFile,
    adopterFichiers,
    suivreLesDeplacements,
    findChangedCourseFiles,
    reindexChangedFile,
    documentsSansFichier,
    fusionnerDoublonsICloud,
    reprendreLesConfies,
    startExternalEditWatch,
  };
}

export type Decouverte = ReturnType<typeof creerDecouverte>;
