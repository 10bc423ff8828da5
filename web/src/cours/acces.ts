// What the course files need of the rest of the page, as one argument. The
// window's own set is bound in `index.ts`; tests build theirs over the real
// native harness and a local database of their own.
import type { DirEntry, ScanEntry } from "../lib/bridge";
import type { ComparerLibelles, LectureArbre } from "./arbre";

/** The vault file commands and the shell's opener, as the page bridge offers them. */
export interface FichiersCoffre {
  vaultExists(rel: string): Promise<boolean>;
  vaultPath(rel: string): Promise<string>;
  vaultRead(rel: string): Promise<Uint8Array>;
  vaultWrite(rel: string, bytes: Uint8Array): Promise<string>;
  vaultMove(from: string, to: string): Promise<string>;
  vaultMkdir(rel: string): Promise<void>;
  vaultRemove(rel: string): Promise<boolean>;
  vaultList(rel: string): Promise<DirEntry[]>;
  vaultScan(rel: string): Promise<ScanEntry[]>;
  attendreICloud(rel: string, secondes?: number): Promise<boolean>;
  openPath(path: string): Promise<void>;
  openUrl(url: string): Promise<void>;
  /** The page address of a file given by its absolute path. */
  adresseAsset(cheminAbsolu: string): string;
}

/** The data facade's creation of tree rows; each answers the row created or reused. */
export interface CreationArbre {
  createYear(label: string): Promise<{ id: string }>;
  createSemester(yearId: string, label: string): Promise<{ id: string }>;
  createSubject(semesterId: string, name: string, color?: string | null): Promise<{ id: string }>;
  createChapter(subjectId: string, name: string): Promise<{ id: string }>;
}

/** What the iCloud link tells about this vault. */
export interface LienICloud {
  iCloudActif(): boolean;
  /** Documents whose file is still on its way from another device. */
  docsVenusDAilleurs(): ReadonlySet<string>;
  /** Whether new files may be adopted now; always, until the link says otherwise. */
  adoptionPermise?(): { readonly ok: boolean; readonly raison?: string };
  /** Tells the link which documents' files arrived from another device. */
  marquerDocsArrives?(ids: readonly string[]): Promise<void>;
}

/** The device's blob cache and the web service's media addresses. */
export interface CacheBlobs {
  hasBlob(cle: string): Promise<boolean>;
  readBlob(cle: string): Promise<Blob | Uint8Array | null | undefined>;
  /** An object address of the cached bytes; without them, fetched from the address `adresse` answers. */
  cachedUrl(cle: string, adresse: () => Promise<string>): Promise<string>;
  cacheBlob(cle: string, blob: Blob): Promise<void>;
  /** The web service's address of a stored file, by its storage key. */
  adresseMedia(cleStockage: string): Promise<string>;
}

/** The meta store of the local database. */
export interface AccesMeta {
  getMeta(cle: string): Promise<unknown>;
  setMeta(cle: string, valeur: unknown): Promise<void>;
  /** Read-modify-write of one value in the database's own queue, when it offers one. */
  modifierMeta?(cle: string, calcul: (ancien: unknown) => { valeur: unknown } | null): Promise<boolean>;
  /** Listens to a value changed elsewhere (another device, another window); answers the removal. */
  ecouterMeta?(cle: string, rappel: (valeur: unknown) => void): (() => void) | void;
}

export interface AccesCours extends LectureArbre, AccesMeta {
  writeRow(table: "documents", id: string, patch: Record<string, unknown>): Promise<unknown>;
  nouvelId(): string;
  maintenant(): number;
  /** Listens to "velunara:change"; answers the removal. */
  ecouterChangements(rappel: () => void): () => void;
  fichiers: FichiersCoffre;
  arbre: CreationArbre;
  comparerLibelles: ComparerLibelles;
  lien: LienICloud;
  blobs: CacheBlobs;
  /** The page count of a PDF at a page address; absent until a PDF renderer is there. */
  compterPagesPdf?: (adresse: string) => Promise<number | null | undefined>;
}
