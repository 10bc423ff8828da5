// Course files: the public face of web/src/cours.
//
// The rules of names and places are pure (noms, arbre; their functions that
// read rows take them as an argument: `destFolderAvec`, `planDepuisSegmentsAvec`);
// the course files and the notebook files are built from `creerCoursFichiers`
// and `creerCarnet` over what they need (`AccesCours`). This module binds one
// of each to the window: its local database, the page bridge, the data
// facade (to which it hands `importDocument` and `forgetDocumentFile`), the
// label equivalence and the blob cache.
import * as db from "../db";
import { api, brancherRelais, cacheBlob, cachedUrl, hasBlob, noteMediaUrl, readBlob } from "../api";
import { declarerPrises, noterPrise } from "../lib/prises";
import * as bridge from "../lib/bridge";
import { estFenetreSecondaire } from "../lib/fenetres";
import { adresseAsset } from "../lib/shell";
import { comparerLibelles } from "../lib/libelles";
import type { AccesCours, LienICloud } from "./acces";
import { creerCarnet as fabriquerCarnet } from "./carnet";
import { creerCoursFichiers as fabriquerCours, type FichierAImporter, type OptionsImport } from "./fichiers";
import { destFolder as destFolderPur, type Ligne } from "./arbre";
import { creerTrouvailles } from "./trouvailles";
import { creerDecouverte as fabriquerDecouverte, EVENEMENT_DOCUMENTS_REPRIS, type PageSurveillee } from "./decouverte";
import { creerPassages } from "./passages";
import { creerRangements } from "./rangements";
import {
  importDansRangement as importDansRangementDe,
  rangementsObserves as rangementsObservesDe,
  type ImportDansRangement,
} from "./rangementsObserves";

export * from "./noms";
export {
  CLE_DERNIER_SEMESTRE,
  CLE_RECENTS,
  EVENEMENT_RECENTS,
  lastSemesterId,
  retenirSemestre,
  oublierSemestre,
  noterRecent,
  recents,
} from "./bibliotheque/preferences";
export {
  brancherBibliotheque,
  type BranchementsBibliotheque,
  type ProprietesBoutonImport,
  type ProprietesEspaceGroupe,
  type ProprietesPanneauTrouves,
  type ProprietesSurcoucheAtelier,
} from "./bibliotheque/branchements";
export { amorcerClavier, focaliserChamp, modaliteCourante, type Modalite } from "./clavier";
export {
  cibleDuFichier,
  destFolder as destFolderAvec,
  dossiersDeLArborescence,
  planDepuisSegmentsAvec,
  signatureArborescence,
  type ClasseLibelle,
  type ComparerLibelles,
  type LectureArbre,
  type Ligne,
  type PlanPlacement,
  type TableArbre,
} from "./arbre";
export type { AccesCours, AccesMeta, CacheBlobs, CreationArbre, FichiersCoffre, LienICloud } from "./acces";
export {
  CLE_DOC_FILES,
  CLE_EMPREINTES,
  DELAI_PROJECTION,
  creerCoursFichiers,
  type CoursFichiers,
  type DocumentRef,
  type Empreinte,
  type FichierAImporter,
  type OptionsImport,
} from "./fichiers";
export { PLAFOND_ANNOTE, brancherCopieAnnotee, type EtatCopieAnnotee, type LireCopieAnnotee } from "./groupe/copieAnnotee";
export { TROUVAILLE_VIDE, aDesTrouvailles, creerTrouvailles, type EtatTrouvailles, type Trouvaille } from "./trouvailles";
export {
  clesMediaDeNote,
  creerNettoyage,
  type AccesNettoyage,
  type BilanPurge,
  type DocInvisible,
  type ListesInvisibles,
  type NoeudInvisible,
  type NoteInvisible,
} from "./nettoyage";
export {
  importerArchive,
  planDArchive,
  resumeDArchive,
  type AccesImportArchive,
  type BilanImportArchive,
  type FichierDArchive,
  type PlanDArchive,
  type RangementDArchive,
} from "./imports";
export {
  CLE_DOCS_ADOPTES_ICLOUD,
  EVENEMENT_DOCUMENTS_REPRIS,
  choisirFusions,
  cheminsARecoller,
  cleDeDoublon,
  creerDecouverte,
  estTemporaire,
  indexerScan,
  marquerDoublons,
  type AccesDecouverte,
  type Decouverte,
  type DocumentRepris,
  type Doublon,
  type FichierConnu,
  type FichierInconnu,
  type FichierManquant,
  type FichierModifie,
  type PageSurveillee,
  type ScanIndexe,
} from "./decouverte";
export {
  CLE_CARNET_FILES,
  cleErreur,
  clePiece,
  creerCarnet,
  type Carnet,
  type DestinationCarnet,
  type FichierCarnet,
} from "./carnet";

// ---- This window's course files ----


// Until the iCloud link is there, a vault is never an iCloud one.
let lien: LienICloud = { iCloudActif: () => false, docsVenusDAilleurs: () => new Set<string>() };

// The database's own read-modify-write of a meta value, once its public face offers it.
const modifierMetaDeLaBase = (db as { modifierMeta?: AccesCours["modifierMeta"] }).modifierMeta;

const accesDeLaFenetre: AccesCours = {
  getSync: (table, id) => db.localDB.getSync(table, id),
  getAllSync: (table) => db.localDB.getAllSync(table),
  getMeta: (cle) => db.localDB.getMeta(cle),
  setMeta: (cle, valeur) => db.localDB.setMeta(cle, valeur),
  ...(modifierMetaDeLaBase ? { modifierMeta: modifierMetaDeLaBase } : {}),
  ecouterMeta: (cle, rappel) => db.ecouterMetaDistante(cle, rappel),
  writeRow: (table, id, patch) => db.writeRow(table, id, patch),
  nouvelId: () => db.nouvelId(),
  maintenant: () => Date.now(),
  ecouterChangements(rappel) {
    if (typeof window === "undefined") return () => undefined;
    const ecouteur = (): void => rappel();
    window.addEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
    return () => window.removeEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
  },
  fichiers: {
    vaultExists: bridge.vaultExists,
    vaultPath: bridge.vaultPath,
    vaultRead: bridge.vaultRead,
    vaultWrite: bridge.vaultWrite,
    vaultMove: bridge.vaultMove,
    vaultMkdir: bridge.vaultMkdir,
    vaultRemove: bridge.vaultRemove,
    vaultList: bridge.vaultList,
    vaultScan: bridge.vaultScan,
    attendreICloud: bridge.attendreICloud,
    openPath: bridge.openPath,
    openUrl: bridge.openUrl,
    adresseAsset,
  },
  arbre: {
    createYear: (label) => api.createYear(label),
    createSemester: (yearId, label) => api.createSemester(yearId, label),
    createSubject: (semesterId, name, color) => api.createSubject(semesterId, name, color),
    createChapter: (subjectId, name) => api.createChapter(subjectId, name),
  },
  comparerLibelles,
  lien: {
    iCloudActif: () => lien.iCloudActif(),
    docsVenusDAilleurs: () => lien.docsVenusDAilleurs(),
  },
  blobs: {
    hasBlob,
    readBlob,
    cachedUrl,
    cacheBlob,
    adresseMedia: async (cleStockage) => (await noteMediaUrl(cleStockage)).url,
  },
  // The PDF renderer's page count, used to fill `page_count` after an import.
  compterPagesPdf: async (adresse) => (await chargerLecteur()).compterPages(adresse),
};

/**
 * Loads the document viewer (page stack, thumbnails, page counts). It brings
 * the PDF renderer with it, so it is loaded only when first needed.
 */
export function chargerLecteur(): Promise<typeof import("./lecteur")> {
  return import("./lecteur");
}


/** This window's meta store, for the features of the course screens that keep device values there. */
export const metaDeLaFenetre: AccesCours = accesDeLaFenetre;

const cours = fabriquerCours(accesDeLaFenetre);
const carnet = fabriquerCarnet(accesDeLaFenetre, cours);

// Filled by the text recognition store: a changed file's recognised text describes its old pages.
let oublierTexteReconnu: ((docId: string) => Promise<void>) | null = null;

/** Connects the forgetting of a document's stored text recognition, called when its file changed outside. */
declarerPrises("cours.oublierTexteReconnu", "cours.lienICloud");
export function brancherOublierTexteReconnu(f: ((docId: string) => Promise<void>) | null): void {
  if (f) noterPrise("cours.oublierTexteReconnu");
  oublierTexteReconnu = f;
}

const decouverte = fabriquerDecouverte(accesDeLaFenetre, cours, {
  adoptionPermise: () => lien.adoptionPermise?.() ?? { ok: true },
  marquerDocsArrives: (ids) => lien.marquerDocsArrives?.(ids) ?? Promise.resolve(),
  tables: db.SYNC_TABLE_NAMES,
  lignes: (table) => db.localDB.valeurs(table as db.TableName) as Iterable<Ligne>,
  ecrireLigne: (table, id, patch) => db.writeRow(table as db.TableName, id, patch),
  retirerLigne: (table, id) => db.removeRow(table as db.TableName, id),
  oublierTexteReconnu: (docId) => oublierTexteReconnu?.(docId) ?? Promise.resolve(),
});

/** Whether new files may be adopted now, as the iCloud link says (yes until it is connected). */
export const adoptionPermise = (): { ok: boolean } => lien.adoptionPermise?.() ?? { ok: true };

/** Connects the iCloud link state (which vault is an iCloud one, which files are on their way). */
export function brancherLienICloud(nouveau: LienICloud): void {
  noterPrise("cours.lienICloud");
  lien = nouveau;
}

function texteOuNul(valeur: unknown): string | null {
  return typeof valeur === "string" && valeur !== "" ? valeur : null;
}

/** The facade's document upload: a browser file and its target ({subjectId, chapterId, groupId, titre}). */
async function importerDepuisLaFacade(file: Blob, target: unknown): Promise<string> {
  const cible = target !== null && typeof target === "object" ? (target as Record<string, unknown>) : {};
  const nom = (file as Blob & { name?: unknown }).name;
  const fichier: FichierAImporter = {
    name: typeof nom === "string" && nom !== "" ? nom : "document",
    type: file.type,
    size: file.size,
    arrayBuffer: () => file.arrayBuffer(),
  };
  const options: OptionsImport = {
    subjectId: texteOuNul(cible.subjectId),
    chapterId: texteOuNul(cible.chapterId),
    groupId: texteOuNul(cible.groupId),
    titre: texteOuNul(cible.titre),
  };
  return cours.importDocument(fichier, options);
}

const passages = creerPassages(db);

/** Hands the course files' operations to the data facade (the window's wiring list). */
export function brancherRelaisDesCours(): void {
  brancherRelais({
    importDocument: importerDepuisLaFacade,
    forgetDocumentFile: cours.forgetDocumentFile,
    oublierPassages: passages.oublierPassages,
  });
}

export {
  PASSAGES_MAX,
  clicSurRond,
  creerPassages,
  dureePassage,
  minutesSaisies,
  textePassages,
  type BasePassages,
  type ClicRond,
  type PassageLecture,
  type Passages,
} from "./passages";
export {
  RondsMoyens,
  RondsPassages,
  passagesDuDocument,
  passagesObserves,
  passagesParDocumentObserves,
  type ChangementPassages,
  type ProprietesRonds,
} from "./RondsPassages";
export { CLE_CHRONO_VISIBLE, formaterChrono } from "./chrono";
export { ChronoLecture, chronoObserve, type Chrono } from "./Chrono";
export const { lirePassagesParDocument, lirePassages, poserPassages, retirerPassagesAuDela, oublierPassages } = passages;

const rangements = creerRangements(db);

export {
  NOM_RANGEMENT_MAX,
  creerRangements,
  importerDansRangement,
  nomDeRangement,
  nomDeSeance,
  trierParRangement,
  type BilanImport,
  type Destination,
  type EchecImport,
  type Rangement,
  type Rangements,
  type ServicesImport,
} from "./rangements";
export type { ImportDansRangement } from "./rangementsObserves";
export const {
  listerRangements,
  creerRangement,
  renommerRangement,
  dateDeSeance,
  supprimerRangement,
  ordonnerRangements,
  rangerDocument,
  rangementDuJour,
} = rangements;

/** This window's rangements of a chapter, read again at every change event. */
export function rangementsObserves(chapterId: string | null) {
  return rangementsObservesDe(rangements, chapterId);
}

/** Imports files into a chapter of this window, asking for the rangement when it has some. */
export function importDansRangement(chapterId: string | null, apresChaque: () => void): ImportDansRangement {
  return importDansRangementDe(rangements, chapterId, apresChaque);
}

export const {
  relForDoc,
  lireDocFiles,
  poserCheminDoc,
  oublierCheminDoc,
  lireEmpreintes,
  poserEmpreinte,
  oublierEmpreinte,
  importDocument,
  forgetDocumentFile,
  documentUrl,
  openDocument,
  documentAvailableOffline,
  compterLesPages,
  poserDossiersDeLArborescence,
  planDepuisSegments,
  assurerDestination,
  reconcileCourseFiles,
  startCourseProjection,
  retirerFichier,
} = cours;

export const {
  findUnknownCourseFiles,
  adoptCourseFile,
  adopterFichiers,
  suivreLesDeplacements,
  findChangedCourseFiles,
  reindexChangedFile,
  documentsSansFichier,
  fusionnerDoublonsICloud,
  reprendreLesConfies,
} = decouverte;
/** One scan of "Cours", indexed, to hand to several of the finders above. */
export const scannerCours = decouverte.scanner;

// What the last look at the course folder found, shared by every library page of this window.
const trouvailles = creerTrouvailles({
  scanner: decouverte.scanner,
  findUnknownCourseFiles: decouverte.findUnknownCourseFiles,
  findChangedCourseFiles: decouverte.findChangedCourseFiles,
  surFocus: (rappel) => {
    if (typeof window !== "undefined") window.addEventListener("focus", rappel);
  },
});
export const {
  chercherTrouvailles,
  retirerTrouvailles,
  viderModifies,
  endormirTrouvailles,
  reveillerTrouvailles,
  demarrerTrouvailles,
  abonnerTrouvailles,
  etatTrouvailles,
} = trouvailles;

const pageDeLaFenetre: PageSurveillee = {
  visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
  ecouter(rappel) {
    if (typeof window === "undefined") return () => undefined;
    const surVisibilite = (): void => {
      if (document.visibilityState === "visible") rappel();
    };
    window.addEventListener("focus", rappel);
    document.addEventListener("visibilitychange", surVisibilite);
    return () => {
      window.removeEventListener("focus", rappel);
      document.removeEventListener("visibilitychange", surVisibilite);
    };
  },
  annoncer: (repris) => window.dispatchEvent(new CustomEvent(EVENEMENT_DOCUMENTS_REPRIS, { detail: repris })),
};

/** Watches, in the main window, for documents edited outside the program; answers the stop. */
export function startExternalEditWatch(): () => void {
  if (estFenetreSecondaire()) return () => undefined;
  return decouverte.startExternalEditWatch(pageDeLaFenetre);
}

/** Documents handed to outside applications since this page loaded. */
export const documentsOuvertsDehors: ReadonlySet<string> = cours.ouvertsDehors;

export const {
  carnetFiles,
  dossierDuCarnet,
  rangerFichierCarnet,
  oublierFichierCarnet,
  urlFichierCarnet,
  ouvrirFichierCarnet,
  lireFichierCarnet,
} = carnet;

/** The course folder of a subject and chapter below "Cours" ("Sans matière" without subject), from this window's rows. */
export function destFolder(subjectId: string | null | undefined, chapterId: string | null | undefined): string {
  return destFolderPur(accesDeLaFenetre, subjectId, chapterId);
}

/**
 * Starts the course-folder projection of the main window, each time the
 * database becomes ready; does nothing in a secondary window. Idempotent:
 * answers the stop of the running projection.
 */
export function demarrerProjectionCours(): () => void {
  if (estFenetreSecondaire()) return () => undefined;
  return cours.startCourseProjection();
}
