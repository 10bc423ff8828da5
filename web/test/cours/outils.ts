// A bench for the course-file tests: one window's local database over the
// real native harness on a new vault folder, the course files and notebook
// built over it, the vault's files looked at directly on disk, a blob cache
// and an iCloud link state held in memory, and small writers of the subject
// tree.
import { existsSync } from "node:fs";
import { mkdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import * as bridge from "../../src/lib/bridge";
import { adresseAsset } from "../../src/lib/shell";
import { comparerLibelles } from "../../src/lib/libelles";
import { canalEssai, fenetre, nouveauDossier, type Fenetre } from "../db/outils";
import { installerHarness, type Harness } from "../harness";
import { initLocalDB } from "../../src/db";
import { brancherRelaisDesCours, creerCarnet, creerCoursFichiers, type AccesCours, type CacheBlobs, type FichiersCoffre } from "../../src/cours";

export interface BlobsEssai extends CacheBlobs {
  readonly contenu: Map<string, Blob | Uint8Array>;
  /** Storage keys whose address was asked of the web service. */
  readonly demandes: string[];
}

export function blobsEssai(): BlobsEssai {
  const contenu = new Map<string, Blob | Uint8Array>();
  const demandes: string[] = [];
  return {
    contenu,
    demandes,
    hasBlob: async (cle) => contenu.has(cle),
    readBlob: async (cle) => {
      const v = contenu.get(cle);
      return v instanceof Blob ? new Uint8Array(await v.arrayBuffer()) : (v ?? null);
    },
    async cachedUrl(cle, adresse) {
      if (!contenu.has(cle)) {
        const url = await adresse();
        contenu.set(cle, new TextEncoder().encode(`depuis ${url}`));
      }
      return `blob:essai/${cle}`;
    },
    cacheBlob: async (cle, blob) => void contenu.set(cle, blob),
    adresseMedia: async (cleStockage) => {
      demandes.push(cleStockage);
      return `https://media.essai/${cleStockage}`;
    },
  };
}

export interface Banc {
  harness: Harness;
  racine: string;
  fenetre: Fenetre;
  acces: AccesCours;
  cours: ReturnType<typeof creerCoursFichiers>;
  carnet: ReturnType<typeof creerCarnet>;
  blobs: BlobsEssai;
  lien: { actif: boolean; venus: Set<string> };
  /** What `attendreICloud` answers in this bench (the real wait lasts up to two minutes). */
  attente: { arrive: boolean; appels: string[] };
  /** Changes the subject tree and the documents as the facade would. */
  ecrire(table: string, id: string, patch: Record<string, unknown>): Promise<void>;
  annee(label: string): Promise<string>;
  semestre(yearId: string, label: string): Promise<string>;
  matiere(semesterId: string | null, name: string): Promise<string>;
  chapitre(subjectId: string, name: string): Promise<string>;
  /** True when a regular file or folder exists at this vault-relative path. */
  existe(rel: string): boolean;
  lire(rel: string): Promise<string>;
  /** Puts a file on disk as the user would, outside the program. */
  deposer(rel: string, contenu: string): Promise<void>;
  docFilesStockes(): Promise<Record<string, string>>;
}

const ouverts: Banc[] = [];

/** Waits for every write of the benches opened so far (before the harness goes). */
export async function fermerBancs(): Promise<void> {
  for (const b of ouverts.splice(0)) await b.fenetre.base.flushLocalWrites();
}

/**
 * A new vault (or, given its folder, another window over the same vault), its
 * database ready, and everything of the course files over it.
 */
export async function banc(harness: Harness, dossier?: string): Promise<Banc> {
  const racine = dossier ?? (await nouveauDossier(harness));
  const cible = new EventTarget();
  const f = fenetre(racine, { canal: canalEssai().canal, cible });
  const etat = await f.base.initLocalDB();
  if (etat.status !== "ready") throw new Error(`base non prête : ${JSON.stringify(etat)}`);
  const base = f.base;
  const lien = { actif: false, venus: new Set<string>() };
  const attente = { arrive: true, appels: [] as string[] };
  const blobs = blobsEssai();

  const creer = async (table: "academic_years" | "semesters" | "subjects" | "chapters", patch: Record<string, unknown>) => {
    const id = base.nouvelId();
    await base.writeRow(table, id, patch);
    return { id };
  };

  const fichiers: FichiersCoffre = {
    vaultExists: bridge.vaultExists,
    vaultPath: bridge.vaultPath,
    vaultRead: bridge.vaultRead,
    vaultWrite: bridge.vaultWrite,
    vaultMove: bridge.vaultMove,
    vaultMkdir: bridge.vaultMkdir,
    vaultRemove: bridge.vaultRemove,
    vaultList: bridge.vaultList,
    vaultScan: bridge.vaultScan,
    attendreICloud: async (rel) => {
      attente.appels.push(rel);
      return attente.arrive;
    },
    openPath: bridge.openPath,
    openUrl: bridge.openUrl,
    adresseAsset,
  };

  const acces: AccesCours = {
    getSync: (table, id) => base.localDB.getSync(table, id),
    getAllSync: (table) => base.localDB.getAllSync(table),
    getMeta: (cle) => base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => base.localDB.setMeta(cle, valeur),
    modifierMeta: (cle, calcul) => base.modifierMeta(cle, calcul),
    ecouterMeta: (cle, rappel) => base.ecouterMetaDistante(cle, rappel),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    nouvelId: () => base.nouvelId(),
    maintenant: () => Date.now(),
    ecouterChangements: (rappel) => {
      const ecouteur = (): void => rappel();
      cible.addEventListener("velunara:change", ecouteur);
      return () => cible.removeEventListener("velunara:change", ecouteur);
    },
    fichiers,
    arbre: {
      createYear: (label) => creer("academic_years", { label }),
      createSemester: (yearId, label) => creer("semesters", { year_id: yearId, label }),
      createSubject: (semesterId, name) => creer("subjects", { semester_id: semesterId, name }),
      createChapter: (subjectId, name) => creer("chapters", { subject_id: subjectId, name }),
    },
    comparerLibelles,
    lien: { iCloudActif: () => lien.actif, docsVenusDAilleurs: () => lien.venus },
    blobs,
  };
  const cours = creerCoursFichiers(acces);
  const carnet = creerCarnet(acces, cours);

  const chemin = (rel: string): string => join(racine, ...rel.split("/"));
  const b: Banc = {
    harness,
    racine,
    fenetre: f,
    acces,
    cours,
    carnet,
    blobs,
    lien,
    attente,
    ecrire: async (table, id, patch) => {
      await base.writeRow(table as "documents", id, patch);
    },
    annee: async (label) => (await creer("academic_years", { label })).id,
    semestre: async (yearId, label) => (await creer("semesters", { year_id: yearId, label })).id,
    matiere: async (semesterId, name) => (await creer("subjects", { semester_id: semesterId, name })).id,
    chapitre: async (subjectId, name) => (await creer("chapters", { subject_id: subjectId, name })).id,
    existe: (rel) => existsSync(chemin(rel)),
    lire: (rel) => readFile(chemin(rel), "utf8"),
    deposer: async (rel, contenu) => {
      await mkdir(dirname(chemin(rel)), { recursive: true });
      await writeFile(chemin(rel), contenu);
    },
    docFilesStockes: async () => ((await base.localDB.getMeta("docFiles")) ?? {}) as Record<string, string>,
  };
  ouverts.push(b);
  return b;
}

/** A file to import, with text bytes. */
export function fichier(name: string, type = "", contenu = `contenu de ${name}`) {
  const bytes = new TextEncoder().encode(contenu);
  return { name, type, size: bytes.length, bytes };
}

/** The tree of the examples: Cardio (semester S1 of 2024-2025) with its chapter Insuffisance. */
export async function arbreCardio(b: Banc) {
  const annee = await b.annee("2024-2025");
  const semestre = await b.semestre(annee, "S1");
  const cardio = await b.matiere(semestre, "Cardio");
  const insuffisance = await b.chapitre(cardio, "Insuffisance");
  return { annee, semestre, cardio, insuffisance, dossier: "Cours/2024-2025/S1/Cardio" };
}

/**
 * A real library for the page tests: the course relays connected as the
 * window's wiring list connects them, the native harness installed as the
 * page's transport, and the window's database opened on a new vault folder.
 */
export async function bibliothequeReelle(): Promise<Harness> {
  brancherRelaisDesCours();
  const harness = await installerHarness();
  const racine = join(harness.home, "Velunara");
  await mkdir(racine);
  bridge.setVaultRoot(racine);
  const ouverture = await initLocalDB();
  if (ouverture.status !== "ready") throw new Error(`base locale : ${ouverture.status}`);
  return harness;
}
