// Course documents and their files in the vault's "Cours" folder.
//
// The database decides where a document belongs; its file follows. This
// module imports files as documents, finds a document's file again to show
// or open it, and runs the projection that moves files to where the subject
// tree puts them (with the work files beside them) and creates the tree's
// folders.
//
// What must stay true:
//  1. `docFiles` maps a document to the path answered by the last write or
//     move of its file, and only ever to a file below "Cours/" (see meta.ts).
//  2. A file that is already where the tree puts it is left alone, and so is
//     one beside it under a free name of the same title ("T-2.pdf" for
//     "T.pdf"): two documents of one title never swap names pass after pass.
//  3. Moving a document never carries away a file another document owns,
//     even when both share one title folder.
//  4. Removing a document's file removes a file, never a folder, whatever
//     the stored path names.
//  5. Background work never throws outward: each document, companion and
//     folder is tried on its own, and failures are logged under "[docs]".
//
// The projection, main window only:
//
//   start ──▶ armed ──(1200 ms without "velunara:change")──▶ pass ──▶ armed…
//               ▲  └── change: re-armed                        │
//               └──────── a firing during the pass: re-armed ◀─┘ when it ends
import { traduire } from "../lib/i18n";
import type { ScanEntry } from "../lib/bridge";
import type { AccesCours } from "./acces";
import {
  cibleDuFichier,
  destFolder,
  dossiersDeLArborescence,
  planDepuisSegmentsAvec,
  signatureArborescence,
  texte,
  vivante,
  type Ligne,
  type PlanPlacement,
} from "./arbre";
import { CarteMeta, creerModificateur } from "./meta";
import {
  COURSES_DIR,
  PREFIXE_ANNOTE,
  SUFFIXE_ANNOTE_ANCIEN,
  SUFFIXE_PAQUET,
  avecExtension,
  cheminDeCours,
  dossierDe,
  estEnPlace,
  estFichierDeTravail,
  extensionDImport,
  formeComparable,
  kindFromMime,
  mimeFromName,
  nomDe,
  sansExtension,
} from "./noms";
import { safeName } from "../lib/chemins";
import { passesDifferees, type PassesDifferees } from "../lib/passes-differees";

/** Delay of the projection after the last change event. */
export const DELAI_PROJECTION = 1200;
/** Free names of an imported file: "-2" … up to this. */
const NOMS_LIBRES = 499;
const ATTENTE_ICLOUD_S = 120;
/** How long a read of the stored paths answers for the paths another window may have written. */
const RELECTURE_MS = 1000;

export const CLE_DOC_FILES = "docFiles";
export const CLE_EMPREINTES = "docFingerprints";

/** A file to import: a browser `File`, or its name, type and bytes. */
export interface FichierAImporter {
  readonly name: string;
  readonly type?: string;
  readonly size?: number;
  readonly bytes?: Uint8Array;
  arrayBuffer?(): Promise<ArrayBuffer>;
}

export interface OptionsImport {
  subjectId?: string | null;
  chapterId?: string | null;
  groupId?: string | null;
  titre?: string | null;
}

/** What this device last saw of a document's file; `modified` 0 = not yet seen on disk. */
export interface Empreinte {
  size: number;
  modified: number;
}

export interface DocumentRef {
  readonly id: string;
}

export function creerCoursFichiers(acces: AccesCours) {
  const f = acces.fichiers;
  const docFiles = new CarteMeta(acces, CLE_DOC_FILES, cheminDeCours, "[docs]");
  const modifierEmpreintes = creerModificateur(acces, CLE_EMPREINTES);
  /** Documents handed to outside applications (read by the watch for edits made outside). */
  const ouvertsDehors = new Set<string>();

  // ---- Meta ----

  /**
   * The document's path. Another window may have recorded or moved the file
   * since this one read the map: an unknown id, or (`surDisque`) a path with
   * no file behind it, reads the store once more.
   */
  async function relForDoc(id: string, surDisque = false): Promise<string | undefined> {
    const tenu = await docFiles.chemin(id);
    if (tenu !== undefined && (!surDisque || (await existe(tenu)))) return tenu;
    return (await relireRecemment())[id];
  }

  // A library page asks for every card at once: one read of the store serves
  // all the questions of a second.
  let relecture: { quand: number; promesse: Promise<Readonly<Record<string, string>>> } | null = null;
  function relireRecemment(): Promise<Readonly<Record<string, string>>> {
    const maintenant = acces.maintenant();
    if (relecture && maintenant - relecture.quand < RELECTURE_MS) return relecture.promesse;
    const promesse = docFiles.rafraichir();
    relecture = { quand: maintenant, promesse };
    promesse.catch(() => {
      if (relecture?.promesse === promesse) relecture = null;
    });
    return promesse;
  }

  async function lireEmpreintes(): Promise<Record<string, Empreinte>> {
    const v = await acces.getMeta(CLE_EMPREINTES);
    return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, Empreinte>) : {};
  }

  async function poserEmpreinte(id: string, empreinte: Empreinte): Promise<void> {
    await modifierEmpreintes((ancien) => ({ ...ancien, [id]: { size: empreinte.size, modified: empreinte.modified } }));
  }

  /** Several fingerprints in one write of the stored map. */
  async function poserEmpreintes(empreintes: ReadonlyMap<string, Empreinte>): Promise<void> {
    if (empreintes.size === 0) return;
    await modifierEmpreintes((ancien) => {
      const suite = { ...ancien };
      for (const [id, e] of empreintes) suite[id] = { size: e.size, modified: e.modified };
      return suite;
    });
  }

  async function oublierEmpreinte(id: string): Promise<void> {
    await modifierEmpreintes((ancien) => {
      if (!Object.hasOwn(ancien, id)) return null;
      const reste = { ...ancien };
      delete reste[id];
      return reste;
    });
  }

  // ---- Files ----

  /**
   * Removes the file at `rel` and nothing else: a path that names a folder
   * (a stored path can come from another device) is left in place and logged.
   * Answers whether a file went.
   */
  async function retirerFichier(rel: string, zone: string): Promise<boolean> {
    const nom = nomDe(rel).normalize("NFC");
    const entrees = await f.vaultList(dossierDe(rel));
    const entree = entrees.find((e) => e.name.normalize("NFC") === nom);
    if (!entree) return false;
    if (entree.isDir) {
      console.warn(`${zone} dossier laissé en place, ce chemin devait être un fichier :`, rel);
      return false;
    }
    return f.vaultRemove(rel);
  }

  const existe = (rel: string): Promise<boolean> => f.vaultExists(rel).catch(() => false);

  /** The first of base + ("-" + n when n ≥ 2) + ext, n up to `max`, that holds nothing; then one with the time. */
  async function nomLibre(dossier: string, base: string, ext: string, max: number): Promise<string> {
    for (let n = 1; n <= max; n++) {
      const candidat = `${dossier}/${avecExtension(n >= 2 ? `${base}-${n}` : base, ext)}`;
      if (!(await existe(candidat))) return candidat;
    }
    return `${dossier}/${avecExtension(`${base}-${acces.maintenant()}`, ext)}`;
  }

  // ---- Import ----

  async function octetsDe(fichier: FichierAImporter): Promise<Uint8Array> {
    if (fichier.bytes) return fichier.bytes;
    if (fichier.arrayBuffer) return new Uint8Array(await fichier.arrayBuffer());
    throw new Error(`fichier sans contenu : ${fichier.name}`);
  }

  /** The position after the last document of a chapter (or of a subject, without chapter). */
  function positionSuivante(subjectId: string | null, chapterId: string | null): number {
    let position = -1;
    for (const d of acces.getAllSync("documents")) {
      const memePlace =
        chapterId !== null ? texte(d.chapter_id) === chapterId : d.chapter_id == null && texte(d.subject_id) === texte(subjectId);
      if (memePlace) position = Math.max(position, nombre(d.position));
    }
    return position < 0 ? 0 : position + 1;
  }

  /** Copies a file into its chapter folder and records it as a new document; answers its id. */
  async function importDocument(fichier: FichierAImporter, options: OptionsImport = {}): Promise<string> {
    const id = acces.nouvelId();
    const mime = fichier.type || mimeFromName(fichier.name);
    const kind = kindFromMime(mime);
    const chapterId = options.chapterId ?? null;
    const chapitre = chapterId === null ? undefined : acces.getSync("chapters", chapterId);
    const subjectId = options.subjectId ?? (chapitre?.subject_id == null ? null : String(chapitre.subject_id));
    const titre = options.titre?.trim() || sansDerniereExtension(fichier.name) || fichier.name;

    const nom = safeName(titre);
    const dossier = `${COURSES_DIR}/${destFolder(acces, subjectId, chapterId)}/${nom}`;
    const ext = extensionDImport(fichier.name, mime);
    const octets = await octetsDe(fichier);
    const chemin = await nomLibre(dossier, nom, ext, NOMS_LIBRES);
    await f.vaultWrite(chemin, octets);
    await docFiles.poser(id, chemin);

    const position = positionSuivante(subjectId, chapterId);
    const taille = fichier.size ?? octets.length;
    await acces.writeRow("documents", id, {
      chapter_id: chapterId,
      subject_id: subjectId,
      group_id: options.groupId ?? null,
      title: titre,
      kind,
      mime,
      r2_key: null,
      size_bytes: taille,
      original_filename: fichier.name,
      page_count: null,
      ocr: kind === "image" ? "pending" : "none",
      position,
      course_date: null,
      imported_at: new Date(acces.maintenant()).toISOString(),
    });
    await poserEmpreinte(id, { size: taille, modified: 0 });
    void compterLesPages(id);
    return id;
  }

  /** Removes a document's file, its path and its fingerprint (the document itself is the caller's). */
  async function forgetDocumentFile(id: string): Promise<void> {
    const chemin = await docFiles.chemin(id).catch(() => undefined);
    if (chemin !== undefined) await retirerFichier(chemin, "[docs]").catch(() => false);
    await docFiles.oublier(id);
    await oublierEmpreinte(id);
  }

  // ---- Showing and opening ----

  function erreurPasTelecharge(chemin: string): Error {
    return new Error(
      traduire(
        "« {nom} » est dans ton iCloud mais n'a pas encore été téléchargé sur cet appareil. Vérifie ta connexion, puis réessaie.",
        { nom: nomDe(chemin) },
      ),
    );
  }

  /** Waits for iCloud Drive to bring the file down, in an iCloud vault; a failed wait counts as arrived. */
  async function attendreTelechargement(chemin: string): Promise<void> {
    if (!acces.lien.iCloudActif()) return;
    const arrive = await f.attendreICloud(chemin, ATTENTE_ICLOUD_S).catch(() => true);
    if (!arrive) throw erreurPasTelecharge(chemin);
  }

  /** A page address of the document's bytes, or an error with a text for the user. */
  async function documentUrl(doc: DocumentRef): Promise<string> {
    const chemin = await relForDoc(doc.id, true);
    const icloud = acces.lien.iCloudActif();
    if (chemin !== undefined) {
      if (await existe(chemin)) {
        await attendreTelechargement(chemin);
        return f.adresseAsset(await f.vaultPath(chemin));
      }
      if (icloud && (await f.attendreICloud(chemin, ATTENTE_ICLOUD_S).catch(() => false))) {
        return f.adresseAsset(await f.vaultPath(chemin));
      }
    }
    if (icloud && acces.lien.docsVenusDAilleurs().has(doc.id)) {
      throw new Error(
        traduire(
          "Ce poly vient de ton autre appareil et son fichier n'est pas encore arrivé par iCloud. Il apparaîtra tout seul dès qu'il sera envoyé : si ça dure, l'espace iCloud est peut-être plein (Velunara te le signale sur l'autre appareil).",
        ),
      );
    }
    const cle = `doc:${doc.id}`;
    if (!(await acces.blobs.hasBlob(cle))) throw new Error(traduire("Ce document n'est pas sur cet ordinateur."));
    return acces.blobs.cachedUrl(cle, () => Promise.reject(new Error(traduire("Ce document n'est pas sur cet ordinateur."))));
  }

  /** Opens the document in the desktop's default application. */
  async function openDocument(doc: DocumentRef): Promise<void> {
    const chemin = await relForDoc(doc.id, true);
    if (chemin !== undefined && (await existe(chemin))) {
      await attendreTelechargement(chemin);
      ouvertsDehors.add(doc.id);
      await f.openPath(await f.vaultPath(chemin));
      return;
    }
    await f.openUrl(await documentUrl(doc));
  }

  async function documentAvailableOffline(id: string): Promise<boolean> {
    const chemin = await relForDoc(id, true);
    if (chemin !== undefined && (await existe(chemin))) return true;
    if (acces.lien.iCloudActif() && acces.lien.docsVenusDAilleurs().has(id)) return false;
    return acces.blobs.hasBlob(`doc:${id}`).catch(() => false);
  }

  /** Counts a PDF document's pages and stores `page_count`; silent when it cannot. */
  async function compterLesPages(id: string): Promise<void> {
    try {
      const doc = acces.getSync("documents", id);
      if (!doc || doc.kind !== "pdf" || !acces.compterPagesPdf) return;
      const adresse = await documentUrl({ id }).catch(() => null);
      if (adresse === null) return;
      const n = await acces.compterPagesPdf(adresse).catch(() => null);
      if (typeof n !== "number" || !Number.isFinite(n)) return;
      // Counting takes a while: a document removed meanwhile must not come back as a new row.
      if (!vivante(acces.getSync("documents", id))) return;
      await acces.writeRow("documents", id, { page_count: n });
    } catch (erreur) {
      console.error("[docs] pages non comptées", id, erreur);
    }
  }

  // ---- The tree's folders ----

  async function poserDossiersDeLArborescence(): Promise<void> {
    for (const dossier of dossiersDeLArborescence(acces)) {
      try {
        await f.vaultMkdir(dossier);
      } catch (erreur) {
        console.error("[docs] dossier impossible à créer", dossier, erreur);
      }
    }
  }

  // ---- Placement from folder names ----

  function planDepuisSegments(segments: readonly string[]): PlanPlacement {
    return planDepuisSegmentsAvec(acces, acces.comparerLibelles, segments);
  }

  /** Creates what the placement of these folder names lacks; answers the subject and chapter. */
  async function assurerDestination(
    segments: readonly string[],
  ): Promise<{ subjectId: string | null; chapterId: string | null }> {
    const plan = planDepuisSegments(segments);
    const premiere = (t: "academic_years" | "semesters"): Ligne | undefined => acces.getAllSync(t).find(vivante);
    const anneeParDefaut = async (): Promise<string> =>
      premiere("academic_years")?.id ?? (await acces.arbre.createYear("Mes cours")).id;

    let subjectId = plan.subjectId;
    if (subjectId === null && plan.create.subject !== undefined) {
      let semesterId = plan.semesterId;
      if (semesterId === null) {
        if (plan.create.semester !== undefined) {
          const yearId =
            plan.yearId ??
            (plan.create.year !== undefined ? (await acces.arbre.createYear(plan.create.year)).id : await anneeParDefaut());
          semesterId = (await acces.arbre.createSemester(yearId, plan.create.semester)).id;
        } else {
          semesterId = premiere("semesters")?.id ?? (await acces.arbre.createSemester(await anneeParDefaut(), "S1")).id;
        }
      }
      subjectId = (await acces.arbre.createSubject(semesterId, plan.create.subject)).id;
    }
    let chapterId = plan.chapterId;
    if (chapterId === null && plan.create.chapter !== undefined && subjectId !== null) {
      chapterId = (await acces.arbre.createChapter(subjectId, plan.create.chapter)).id;
    }
    return { subjectId, chapterId };
  }

  // ---- Reconciliation ----

  /**
   * A document's file that strayed into a neighbour's title folder: the one
   * scanned file of the document's size, not known, not a work file, named
   * like the old file or the title, lying in a title folder of another name.
   */
  function retrouverFichierEgare(
    doc: Ligne,
    ancien: string,
    scan: readonly ScanEntry[],
    connus: ReadonlySet<string>,
  ): string | null {
    const taille = nombre(doc.size_bytes);
    if (!(taille > 0)) return null;
    const dossiersDeTitre = new Set<string>();
    for (const e of scan) {
      const dossier = dossierDe(e.rel);
      if (formeComparable(nomDe(dossier)) === formeComparable(sansExtension(nomDe(e.rel)))) dossiersDeTitre.add(dossier);
    }
    const noms = new Set([formeComparable(sansExtension(nomDe(ancien))), formeComparable(texte(doc.title))]);
    const candidats = scan.filter((e) => {
      const nom = formeComparable(sansExtension(nomDe(e.rel)));
      const dossier = dossierDe(e.rel);
      return (
        e.size === taille &&
        !e.nuage &&
        !connus.has(e.rel) &&
        !estFichierDeTravail(e.rel) &&
        noms.has(nom) &&
        dossiersDeTitre.has(dossier) &&
        formeComparable(nomDe(dossier)) !== nom
      );
    });
    return candidats.length === 1 ? (candidats[0] as ScanEntry).rel : null;
  }

  /**
   * Moves the work files of a document along with its file. From the
   * document's own title folder everything goes, unless another document's
   * file lies in that folder too: then, as from any other folder, only this
   * document's companions go (bundle and annotated copies named after it).
   */
  async function deplacerCompagnons(id: string, ancien: string, nouveau: string): Promise<void> {
    const dossierAncien = dossierDe(ancien);
    const dossierNouveau = dossierDe(nouveau);
    if (dossierAncien === "" || dossierAncien === dossierNouveau) return;
    const stemAncien = sansExtension(nomDe(ancien));
    const stemNouveau = sansExtension(nomDe(nouveau));

    const carte = await docFiles.lire();
    const autres = new Set(Object.entries(carte).flatMap(([k, p]) => (k === id ? [] : [p])));
    const dossierDeTitre = formeComparable(nomDe(dossierAncien)) === formeComparable(stemAncien);
    const partage = [...autres].some((p) => dossierDe(p) === dossierAncien);
    const toutVa = dossierDeTitre && !partage;
    const compagnons = new Set(
      [stemAncien + SUFFIXE_PAQUET, `${PREFIXE_ANNOTE}${stemAncien}.pdf`, stemAncien + SUFFIXE_ANNOTE_ANCIEN].map((n) =>
        n.normalize("NFC"),
      ),
    );

    const entrees = await f.vaultScan(dossierAncien).catch(() => [] as ScanEntry[]);
    for (const e of entrees) {
      if (e.nuage || dossierDe(e.rel) !== dossierAncien || e.rel === ancien || autres.has(e.rel)) continue;
      const nom = nomDe(e.rel);
      if (!toutVa && !compagnons.has(nom)) continue;
      const nouveauNom = stemAncien === "" ? nom : nom.replaceAll(stemAncien, stemNouveau);
      try {
        await f.vaultMove(e.rel, `${dossierNouveau}/${nouveauNom}`);
      } catch (erreur) {
        console.error("[docs] compagnon non déplacé", e.rel, erreur);
      }
    }
  }

  /** Moves one document's file to its target; answers whether it moved. */
  async function rangerUn(
    id: string,
    doc: Ligne,
    chemin: string,
    contexte: { scan: ScanEntry[] | null; connus: () => ReadonlySet<string> },
  ): Promise<boolean> {
    let depart = chemin;
    let cible = cibleDuFichier(acces, doc, depart);
    if (estEnPlace(depart, cible)) return false;
    let utilise: string;
    try {
      utilise = await f.vaultMove(depart, cible);
    } catch (erreur) {
      contexte.scan ??= await f.vaultScan(COURSES_DIR).catch(() => [] as ScanEntry[]);
      const trouve = retrouverFichierEgare(doc, depart, contexte.scan, contexte.connus());
      if (trouve === null) throw erreur;
      console.info(`[docs] chemin raccroché avant rangement : ${depart} → ${trouve}`);
      await docFiles.poser(id, trouve);
      depart = trouve;
      cible = cibleDuFichier(acces, doc, depart);
      if (estEnPlace(depart, cible)) return false;
      utilise = await f.vaultMove(depart, cible);
    }
    utilise = utilise.normalize("NFC");
    // The free name found for a taken target can be the source itself: nothing moved.
    if (utilise === depart) return false;
    await docFiles.poser(id, utilise);
    await deplacerCompagnons(id, depart, utilise);
    return true;
  }

  /** Moves every live document's file to where the tree puts it; answers how many moved. */
  async function reconcileCourseFiles(): Promise<number> {
    const carte = await docFiles.lire();
    const contexte = { scan: null as ScanEntry[] | null, connus: () => new Set(Object.values(carte)) };
    let n = 0;
    await docFiles.enLot(async () => {
      for (const [id, chemin] of Object.entries(carte)) {
        const doc = acces.getSync("documents", id);
        if (!vivante(doc)) continue;
        try {
          if (await rangerUn(id, doc, chemin, contexte)) n += 1;
        } catch (erreur) {
          console.error("[docs] déplacement impossible", chemin, erreur);
        }
      }
    });
    return n;
  }

  // ---- The projection ----

  let derniereSignature = "";
  let projection: PassesDifferees | null = null;

  async function passe(): Promise<void> {
    try {
      const signature = signatureArborescence(acces);
      if (signature === derniereSignature) return;
      // Another window may have recorded files since this one last read.
      await docFiles.rafraichir();
      const n = await reconcileCourseFiles();
      if (n > 0) console.info(`[docs] ${n} fichier(s) replacé(s) selon l'organisation de l'app`);
      await poserDossiersDeLArborescence();
      derniereSignature = signature;
    } catch (erreur) {
      console.error("[docs] projection échouée", erreur);
    }
  }

  /**
   * Starts the course-folder projection: a pass 1200 ms after start and after
   * the last change event, one pass at a time. Calling it again while it runs
   * starts nothing new (held paths are read again, for a vault opened anew)
   * and answers the same stop.
   */
  function startCourseProjection(): () => void {
    if (projection) {
      docFiles.invalider();
      derniereSignature = "";
      projection.armer();
      return projection.arreter;
    }
    const passes = passesDifferees(passe, DELAI_PROJECTION, (rappel) => acces.ecouterChangements(rappel), () => {
      if (projection === passes) projection = null;
    });
    projection = passes;
    return passes.arreter;
  }

  return {
    docFiles,
    ouvertsDehors: ouvertsDehors as ReadonlySet<string>,
    /** Stops watching a document handed to an outside application. */
    oublierOuvertDehors: (id: string): boolean => ouvertsDehors.delete(id),
    positionSuivante,
    relForDoc,
    lireDocFiles: (): Promise<Readonly<Record<string, string>>> => docFiles.lire(),
    poserCheminDoc: (id: string, chemin: string): Promise<void> => docFiles.poser(id, chemin),
    oublierCheminDoc: (id: string): Promise<void> => docFiles.oublier(id),
    lireEmpreintes,
    poserEmpreinte,
    poserEmpreintes,
    oublierEmpreinte,
    retirerFichier,
    importDocument,
    forgetDocumentFile,
    documentUrl,
    openDocument,
    documentAvailableOffline,
    compterLesPages,
    poserDossiersDeLArborescence,
    planDepuisSegments,
    assurerDestination,
    retrouverFichierEgare,
    deplacerCompagnons,
    reconcileCourseFiles,
    startCourseProjection,
    /** Runs one projection pass now (tests, the synchronisation run). */
    passeDeProjection: passe,
  };
}

export type CoursFichiers = ReturnType<typeof creerCoursFichiers>;

function nombre(valeur: unknown): number {
  const n = typeof valeur === "number" ? valeur : Number(valeur);
  return Number.isFinite(n) ? n : 0;
}

/** The file name without its last extension ("" for ".pdf"). */
function sansDerniereExtension(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i < 0 ? nom : nom.slice(0, i);
}
