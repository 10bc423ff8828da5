// The one module through which the page calls the native commands and the
// shell's folder picker and opener. It adds the page-side defaults of the
// arguments (each wrapper sends exactly its command's keys, defaults included,
// so an absent optional value goes as null, never as a missing key), turns
// byte payloads into number arrays and back, waits for files still arriving
// from iCloud Drive, and remembers the last vault folder in page storage.
//
// A command failure rejects with the native text unchanged (a string); callers
// translate it with `traduireMessageNatif` where they show it.
import { traduire } from "./i18n";
import {
  argumentOctets,
  envoyerDAvance,
  estDansLeShell,
  invoke,
  invokeTexte,
  nommeDesEnvoisDAvance,
  octetsRecus,
  texteDErreur,
  type Args,
} from "./shell";

// ---- Records of the native replies ----

export interface VaultInfo {
  root: string;
  dbPath: string;
  created: boolean;
  renamedDocsToCours: boolean;
}

export interface MigrateReport {
  root: string;
  dbPath: string;
  files: number;
  bytes: number;
}

/** A JSON value as the database commands accept it. */
export type ValeurJson = null | boolean | number | string | ValeurJson[] | { [cle: string]: ValeurJson };

/**
 * One statement of a batch: {sql, params?} or [sql] / [sql, params]; or
 * {sql, rows}, run once per parameter array of `rows` (a bulk write sends its
 * statement text once); or {sql, rowsTexte}, the same with each parameter
 * array already as its JSON text, which goes into the request as it is
 * (`{"sql":…,"rows":[…]}` on the wire).
 */
export type Stmt =
  | { sql: string; params?: readonly ValeurJson[] }
  | { sql: string; rows: readonly (readonly ValeurJson[])[] }
  | { sql: string; rowsTexte: readonly string[] }
  | readonly [sql: string]
  | readonly [sql: string, params: readonly ValeurJson[]];

/** One row of a query: column name → value (BLOBs as arrays of byte numbers). */
export type Ligne = Record<string, ValeurJson>;

export interface DirEntry {
  name: string;
  isDir: boolean;
}

export interface ScanEntry {
  rel: string;
  name: string;
  size: number;
  modified: number;
  /** Present (true) only for a file iCloud Drive has not brought here yet. */
  nuage?: boolean;
}

export interface TailleCoffre {
  fichiers: number;
  octets: number;
}

export interface FichierJournal {
  nom: string;
  pret: boolean;
}

export interface JournalAppareil {
  appareil: string;
  fichiers: FichierJournal[];
}

export interface EtatICloud {
  disponible: boolean;
  conteneur: string | null;
  actif: boolean;
  donneesPresentes: boolean;
  /** The computer's name, for this device's journal identity. */
  nomAppareil?: string;
}

export interface RapportICloud {
  root: string;
  fichiers: number;
  octets: number;
  dejaLa: number;
  /** Course files copied under a free name because the container held other content under theirs. */
  renommes?: { de: string; vers: string }[];
}

export interface BilanEnvois {
  envoyes: number;
  enCours: number;
  bloques: number;
  octetsBloques: number;
  quotaPlein: boolean;
  journalBloque: boolean;
  message: string | null;
  exemples: string[];
}

export interface Octets {
  fait: number;
  total: number;
}

export interface ProgressionICloud {
  envoi: Octets;
  reception: Octets;
  mesure: boolean;
}

function appeler<T>(cmd: string, args: Args = {}): Promise<T> {
  return invoke<T>(cmd, args);
}

/**
 * A command taking statements (`stmts` last among its arguments): when some
 * carry their rows as texts, the arguments' JSON is written here, those
 * texts put in as they are (the same text `JSON.stringify` would make of
 * the rows they stand for); else the arguments go as usual.
 */
function appelerInstructions<T>(cmd: string, avant: Args, stmts: readonly Stmt[]): Promise<T> {
  if (!stmts.some((s) => "rowsTexte" in s)) return invoke<T>(cmd, { ...avant, stmts });
  const parties = stmts.map((s) =>
    "rowsTexte" in s ? `{"sql":${JSON.stringify(s.sql)},"rows":[${s.rowsTexte.join(",")}]}` : JSON.stringify(s),
  );
  const tete = JSON.stringify(avant);
  return invokeTexte<T>(cmd, `${tete.length > 2 ? `${tete.slice(0, -1)},` : "{"}"stmts":[${parties.join(",")}]}`);
}

function enOctets(valeur: unknown): Uint8Array {
  return octetsRecus(valeur);
}

// ---- Capabilities and storage ----

const CLE_COFFRE = "corvith.vaultRoot";

/** True when the page runs inside the program's window (always, in the program). */
export function isDesktop(): boolean {
  return estDansLeShell();
}

/** A folder can be chosen with the system's picker. */
export function dossierChoisissable(): boolean {
  return isDesktop();
}

/** Files can be opened in other applications. */
export function ouvertureHorsApp(): boolean {
  return isDesktop();
}

/** The last vault folder opened in this web view, or null (also when storage refuses). */
export function vaultRoot(): string | null {
  try {
    return localStorage.getItem(CLE_COFFRE);
  } catch {
    return null;
  }
}

/** Remembers the vault folder; a refused write is ignored. */
export function setVaultRoot(chemin: string): void {
  try {
    localStorage.setItem(CLE_COFFRE, chemin);
  } catch {
    // Nothing to do: the next start asks the native side's memo instead.
  }
}

/** Shows the folder picker; the chosen folder, or null when cancelled. */
export async function pickRoot(title: string = traduire("Choisir le dossier Velunara")): Promise<string | null> {
  const choix = await invoke<unknown>("plugin:dialog|open", {
    options: { directory: true, multiple: false, title },
  });
  if (Array.isArray(choix)) return typeof choix[0] === "string" ? choix[0] : null;
  return typeof choix === "string" && choix !== "" ? choix : null;
}

// ---- Vault and database ----

export const openVault = (root: string): Promise<VaultInfo> => appeler("vault_open", { root });
export const findExistingVault = (precedent: string | null = null): Promise<string | null> =>
  appeler("vault_find_existing", { precedent });
export const currentVault = (): Promise<string | null> => appeler("vault_current");
export const migrateVault = (to: string): Promise<MigrateReport> => appeler("vault_migrate", { to });
export const renameVault = (nom: string): Promise<string> => appeler("vault_rename", { nom });
export const moveVaultTo = (parent: string): Promise<string> => appeler("vault_move_to", { parent });
export const dbExec = (sql: string, params: readonly ValeurJson[] = []): Promise<number> =>
  appeler("db_exec", { sql, params });
export const dbQuery = <R extends Ligne = Ligne>(sql: string, params: readonly ValeurJson[] = []): Promise<R[]> =>
  appeler("db_query", { sql, params });
/** The rows of a query as a column snapshot: the same rows as dbQuery, decoded by `decoderColonnes` (db/colonnes). */
export const dbQueryColumns = async (sql: string, params: readonly ValeurJson[] = []): Promise<Uint8Array> =>
  octetsRecus(await appeler<unknown>("db_query_columns", { sql, params }));
/** Several queries' column snapshots in one body, cut apart by `instantanesDuLot` (db/colonnes); the first failing query fails it. */
export const dbQueryColumnsMany = async (queries: readonly { sql: string; params: readonly ValeurJson[] }[]): Promise<Uint8Array> =>
  octetsRecus(await appeler<unknown>("db_query_columns_many", { queries }));
export const dbBatch = (stmts: readonly Stmt[]): Promise<number> => appelerInstructions("db_batch", {}, stmts);
/**
 * A write spanning several requests, all or nothing: opened, fed in chunks
 * (each under the native time limit on its own), then committed or rolled
 * back. A chunk that fails ends it, rolled back whole; so does this window
 * going away. While it is open every other page SQL on the vault fails with
 * "la base est prise par une écriture en cours" (`ECRITURE_OCCUPEE` in
 * db/store-sqlite, whose store waits it out).
 */
export const dbWriteBegin = (): Promise<number> => appeler("db_write_begin");
/** The rows the chunk changed. `ecriture` goes first: the native side reads the chunk straight from the text. */
export const dbWriteChunk = (ecriture: number, stmts: readonly Stmt[]): Promise<number> =>
  appelerInstructions("db_write_chunk", { ecriture }, stmts);
export const dbWriteCommit = async (ecriture: number): Promise<void> => {
  await appeler<null>("db_write_commit", { ecriture });
};
/** A write already over (failed, abandoned) rolls back without a failure. */
export const dbWriteRollback = async (ecriture: number): Promise<void> => {
  await appeler<null>("db_write_rollback", { ecriture });
};
/**
 * A suite of batches: a bulk write's chunks sent one behind the other without
 * waiting, each a transaction of its own, committed before its answer. After
 * a chunk that fails (or is refused while a write spanning several requests
 * holds the vault), every later chunk of the suite is refused unrun, so none
 * lands after it. `dbLotsEnd` forgets the suite; so does this window going away.
 */
export const dbLotsBegin = (): Promise<number> => appeler("db_lots_begin");
/** The rows the chunk changed. `suite` goes first: the native side reads the chunk straight from the text. */
export const dbLotsChunk = (suite: number, stmts: readonly Stmt[]): Promise<number> => appelerInstructions("db_lots_chunk", { suite }, stmts);
export const dbLotsEnd = async (suite: number): Promise<void> => {
  await appeler<null>("db_lots_end", { suite });
};
/** A PDF's bytes without its encryption, when it opens with an empty user password. */
export const pdfDechiffrer = async (bytes: Uint8Array): Promise<Uint8Array> =>
  enOctets(await appeler<unknown>("pdf_dechiffrer", { bytes: await argumentOctets(bytes) }));
export const zstdDecode = async (bytes: Uint8Array): Promise<Uint8Array> =>
  enOctets(await appeler<unknown>("zstd_decode", { bytes: await argumentOctets(bytes) }));

// ---- Vault files ----

const MARQUE_ICLOUD = "ICLOUD_EN_TELECHARGEMENT";

/**
 * Runs a read; when it fails because the file is still arriving from iCloud
 * Drive, waits for it (up to 120 s) and reads once more. A file that does not
 * arrive gives a translated sentence naming only the file.
 */
async function lireAvecAttenteICloud<T>(rel: string, lire: () => Promise<T>): Promise<T> {
  try {
    return await lire();
  } catch (erreur) {
    if (!texteDErreur(erreur).includes(MARQUE_ICLOUD)) throw erreur;
  }
  const arrive = await attendreICloud(rel, 120).catch(() => false);
  if (!arrive) {
    const nom = rel.slice(rel.lastIndexOf("/") + 1);
    throw new Error(
      traduire("« {nom} » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie.", { nom }),
    );
  }
  return lire();
}

export const vaultPath = (rel: string): Promise<string> => appeler("vault_path", { rel });
export const vaultExists = (rel: string): Promise<boolean> => appeler("vault_exists", { rel });
export const vaultRead = (rel: string): Promise<Uint8Array> =>
  lireAvecAttenteICloud(rel, async () => enOctets(await appeler<number[]>("vault_read", { rel })));
/** The size written for a file `vault_read_many` could not read (2^64 - 1, as two 32-bit halves). */
const ABSENT = 0xffffffff;
/**
 * Reads several files in a few calls (each reply carries about 2 MiB of
 * them): the bytes of each, in order, or null where `vaultRead` would fail
 * (missing, refused, still arriving from iCloud: such a file is worth
 * `vaultRead` alone, which waits for it). The bytes are views of the reply.
 */
export async function vaultReadMany(rels: readonly string[]): Promise<(Uint8Array | null)[]> {
  const lus: (Uint8Array | null)[] = [];
  while (lus.length < rels.length) {
    const corps = octetsRecus(await appeler<unknown>("vault_read_many", { rels: rels.slice(lus.length) }));
    const vue = new DataView(corps.buffer, corps.byteOffset, corps.byteLength);
    const avant = lus.length;
    let position = 0;
    while (position + 8 <= corps.byteLength && lus.length < rels.length) {
      const bas = vue.getUint32(position, true);
      const haut = vue.getUint32(position + 4, true);
      position += 8;
      if (bas === ABSENT && haut === ABSENT) {
        lus.push(null);
        continue;
      }
      const taille = haut * 2 ** 32 + bas;
      if (taille > corps.byteLength - position) throw new Error("vault_read_many : réponse tronquée");
      lus.push(corps.subarray(position, position + taille));
      position += taille;
    }
    if (position !== corps.byteLength || lus.length === avant) throw new Error("vault_read_many : réponse illisible");
  }
  return lus;
}
export const vaultReadText = (rel: string): Promise<string> =>
  lireAvecAttenteICloud(rel, () => appeler<string>("vault_read_text", { rel }));
// In bodies of `PIECE_ECRITURES`, as `vaultWriteMany`: a 155 MiB export went as
// bodies of 16 MiB, each one task of the page's thread. Bytes given as pieces
// (an archive as its writer made it) are written as their concatenation,
// without being joined here; the file is replaced whole or not at all.
export const vaultWrite = async (rel: string, bytes: Uint8Array | readonly Uint8Array[]): Promise<string> => {
  const ecrire = async (): Promise<string> => appeler("vault_write", { rel, bytes: await argumentOctets(bytes, PIECE_ECRITURES) });
  if (!nommeDesEnvoisDAvance(bytes)) return ecrire();
  try {
    return await ecrire();
  } catch (e) {
    // A body sent ahead lives a minute: on a machine slow enough for it to
    // end before the write named it, the write is refused whole and nothing
    // is written; it is sent again, all of it, once.
    if (typeof e === "string" && e.startsWith(CORPS_INTROUVABLE)) return ecrire();
    throw e;
  }
};
/** The start of the native refusal of a write that names a body gone (expired, spent or never sent). */
const CORPS_INTROUVABLE = "corps introuvable";
/** Sends ahead a piece of bytes that a coming `vaultWrite` holds as they are (an archive's segment made before the rest). */
export const vaultWriteDAvance = (piece: Uint8Array): void => envoyerDAvance(piece, PIECE_ECRITURES);
/** The files of a `vaultWriteMany` that could not be written, each with the text `vaultWrite` would fail with. */
export interface BilanEcritures {
  ecrits: number;
  echecs: { rel: string; erreur: string }[];
}
/** Bytes sent in one call at most (the files of a call travel as one argument, one disk sync pass). */
const OCTETS_PAR_ENVOI = 32 * 1024 * 1024;
/**
 * Bytes of each body of that argument: the engine copies a body in one task
 * of the page's thread, and a body of 16 MiB (an import's 2,000 pictures)
 * held it for hundreds of milliseconds on a loaded machine.
 */
export const PIECE_ECRITURES = 2 * 1024 * 1024;
/**
 * Writes several files as `vaultWrite` writes each (same refusals, each file
 * replaced whole), with one disk sync pass per call instead of two syncs per
 * file. Every file that can be written is; the answer lists those that could
 * not, in the order given.
 */
export async function vaultWriteMany(fichiers: readonly { rel: string; bytes: Uint8Array }[]): Promise<BilanEcritures> {
  const bilan: BilanEcritures = { ecrits: 0, echecs: [] };
  let i = 0;
  while (i < fichiers.length) {
    let j = i;
    let taille = 0;
    do taille += fichiers[j++]!.bytes.byteLength;
    while (j < fichiers.length && taille + fichiers[j]!.bytes.byteLength <= OCTETS_PAR_ENVOI);
    const lot = fichiers.slice(i, j);
    // The files given as pieces: each body is made as it goes, never one
    // buffer of the call's size (32 MiB made and filled in one task).
    const r = await appeler<BilanEcritures>("vault_write_many", {
      rels: lot.map((f) => f.rel),
      tailles: lot.map((f) => f.bytes.byteLength),
      bytes: await argumentOctets(lot.map((f) => f.bytes), PIECE_ECRITURES),
    });
    bilan.ecrits += r.ecrits;
    bilan.echecs.push(...r.echecs);
    i = j;
  }
  return bilan;
}
export const vaultWriteText = (rel: string, text: string): Promise<string> =>
  appeler("vault_write_text", { rel, text });
export const vaultRemove = (rel: string): Promise<boolean> => appeler("vault_remove", { rel });
export const vaultRetirerSiVide = (rel: string): Promise<boolean> => appeler("vault_retirer_si_vide", { rel });
export const vaultMove = (from: string, to: string): Promise<string> => appeler("vault_move", { from, to });
export const vaultMkdir = async (rel: string): Promise<void> => {
  await appeler<null>("vault_mkdir", { rel });
};
export const vaultList = (rel: string): Promise<DirEntry[]> => appeler("vault_list", { rel });
/** The files below a folder; each `rel` in NFC form, whatever the disk stores. */
export const vaultScan = async (rel: string): Promise<ScanEntry[]> =>
  (await appeler<ScanEntry[]>("vault_scan", { rel })).map((entree) => ({ ...entree, rel: entree.rel.normalize("NFC") }));

// ---- Journals and iCloud ----

export const tailleCoffre = (): Promise<TailleCoffre> => appeler("vault_taille");
export const etatICloud = (): Promise<EtatICloud> => appeler("icloud_etat");
export const activerICloud = (exclure: readonly string[] = []): Promise<RapportICloud> =>
  appeler("icloud_activer", { exclure });
export const toutTelecharger = (): Promise<number> => appeler("icloud_tout_telecharger");
export const icloudEnvois = (): Promise<BilanEnvois> => appeler("icloud_envois");
export const icloudProgression = (): Promise<ProgressionICloud> => appeler("icloud_progression");
export const attendreICloud = (rel: string, secondes = 120): Promise<boolean> =>
  appeler("icloud_attendre", { rel, secondes });
export const journalEmpreinte = (moi: string | null = null): Promise<string> =>
  appeler("journal_empreinte", { moi });
export const journalLister = (conteneur = false): Promise<JournalAppareil[]> =>
  appeler("journal_lister", { conteneur });
export const journalEcrire = async (appareil: string, nom: string, texte: string): Promise<void> => {
  await appeler<null>("journal_ecrire", { appareil, nom, texte });
};
export const journalLire = (appareil: string, nom: string, conteneur = false): Promise<string> =>
  appeler("journal_lire", { appareil, nom, conteneur });
export const journalSupprimer = (appareil: string, noms: readonly string[]): Promise<number> =>
  appeler("journal_supprimer", { appareil, noms });

// ---- Shell services ----

export const openPath = async (path: string): Promise<void> => {
  await invoke("plugin:opener|open_path", { path });
};
export const openUrl = async (url: string): Promise<void> => {
  await invoke("plugin:opener|open_url", { url });
};
export const revealPath = async (path: string): Promise<void> => {
  await invoke("plugin:opener|reveal_item_in_dir", { paths: [path] });
};
