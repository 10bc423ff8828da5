// The local database of one window: every synchronised table held in memory
// (one map per table, id → row, read synchronously by every screen) over the
// vault's SQLite store, which receives each change as a batch of operations.
//
// What must stay true:
//  1. Memory changes at once; the store follows through ONE ordered queue per
//     window (`enFile`). Ordinary writes, bulk chunks, meta reads and writes,
//     changes from other devices and reloads all take their turn in it, so
//     nothing overtakes a write queued before it. A failed link never stops
//     the queue.
//  2. A failed store write keeps memory as it is and becomes the window's
//     write error (`localWriteError`). A write with no store open is such an
//     error too ("vault non ouvert"), never a silent success.
//  3. A reload (start, another window's bulk write) replaces memory with what
//     the store holds once every write queued before it has landed; changes
//     made to memory while it was reading are then played again on top, so a
//     reload never hides a newer row.
//  4. A row received from another window replaces the row in memory only
//     when its `updated_at` is not older (messages may arrive late).
//
// States of `initLocalDB`:
//
//        initLocalDB()                 no folder remembered nor found
//   ─────────────▶ loading ─────────────────────────────────▶ needs-vault
//                    │  │ open or load fails
//                    │  └────────────────────────────────────▶ error
//                    └── store open, memory loaded ──────────▶ ready
//                        (through "loading" with `premieres`
//                        while the late tables still load)
//   Any state goes back to "loading" when initLocalDB runs again.
//
// The late tables (the review logs, a million rows on a large vault) are
// loaded after the others at start: those are put in place first, so the
// home screen can be drawn, and a read of a late table before it is in place
// throws ("table locale pas encore chargée") instead of answering a partial
// table. "ready" always means every table in memory.
import type { Ligne, Stmt, ValeurJson, VaultInfo } from "../lib/bridge";
import { texteDErreur } from "../lib/shell";
import { SYNC_TABLE_NAMES, estTableSync, type LigneBrute, type Row, type TableName } from "./catalogue";
import type { PartieColonnes } from "./colonnes";
import { enMillisecondes } from "./horloge";
import { mesurer } from "./mesures";
import {
  SQL_META_ECRITURE,
  TRANCHE_EN_FLUX,
  PutTexte,
  createSqliteBackend,
  type CommandesBase,
  type EcritureProgressive,
  type LocalDbBackend,
  type LocalOp,
} from "./store-sqlite";
import { TableColonnes, type TableMemoire, type VueCompacte } from "./table-colonnes";
import { JournalTouchees, TOUCHEES_MAX, type Touchees } from "./touchees";
import { noterPrise } from "../lib/prises";

/** The window event fired after local changes; screens re-read on it. */
export const EVENEMENT_CHANGEMENT = "velunara:change";
/** The shell event channel between the windows of the application. */
export const CANAL_PONT = "velunara:pont";
/** The failure of a write made while no vault is open (the native side's own text). */
export const VAULT_NON_OUVERT = "vault non ouvert";
/** Operations per store batch in bulk writes and in changes from other devices. */
export const TAILLE_LOT = 500;
// Chunks of a section fed while it runs that may wait for their answer
// (40,000 rows: the native side never runs dry while the page works).
const FLUX_EN_VOL = 16;
/** Above this many operations from other devices, the other windows reload instead. */
export const SEUIL_RECHARGE = 200;

export type LocalDbState =
  /** `premieres`: every table but the late ones is in memory (see the head comment). */
  | { status: "loading"; premieres?: true }
  | { status: "needs-vault" }
  | { status: "ready"; backend: string }
  | { status: "error"; message: string };

/** A message between windows on "velunara:pont". */
export type MessagePont = { ops: LocalOp[]; origine: string } | { recharge: true; origine: string };
/** A message as a window posts it (the origin is added on the way out). */
export type MessageAPoster = { ops: LocalOp[] } | { recharge: true };

/** What the local database needs of the bridge: the store's database commands, and the vault's. */
export interface PontBase extends CommandesBase {
  vaultRoot(): string | null;
  setVaultRoot(chemin: string): void;
  findExistingVault(precedent?: string | null): Promise<string | null>;
  openVault(root: string): Promise<VaultInfo>;
}

/** The shell's event service between windows. */
export interface CanalFenetres {
  emettre(nom: string, charge: unknown): Promise<void>;
  ecouter(nom: string, rappel: (charge: unknown) => void): Promise<() => void>;
}

/** Several remote writes in one transaction (`groupeDistant` of the local database). */
export interface GroupeDistant {
  /** Applies and sends one write; settles once its request has answered (a refusal shows at `terminer`). */
  appliquer(
    ops: readonly LocalOp[],
    avec: { readonly meta?: readonly (readonly [string, unknown])[]; readonly instructions?: readonly Stmt[] },
  ): Promise<void>;
  /** Commits; on a refusal memory is put back as it was before the group and the failure thrown. */
  terminer(): Promise<void>;
}

export interface OptionsCoeur {
  readonly pont: PontBase;
  readonly canal: CanalFenetres;
  /** Where "velunara:change" is dispatched (the window). */
  readonly cible: EventTarget;
  /** This page's identity on the channel between windows. */
  readonly origine: string;
  readonly creerStore?: (pont: PontBase) => LocalDbBackend;
}

/**
 * What the replication journal keeps of a change: statements stored in the
 * change's own transaction, so that no kill keeps one without the other.
 */
export interface NoteDeJournal {
  /** The statements recording `ops[debut, fin)` of the change observed. */
  instructions(debut: number, fin: number): Stmt[];
  /** The change was refused and undone: what was recorded of it goes too. */
  annuler(): void;
  /**
   * Puts whose row the journal stamped again in place (a clock the row
   * could not keep): memory takes them again before they are stored.
   */
  readonly restampees?: readonly LocalOp[];
}

type ObservateurEcritures = (ops: LocalOp[]) => NoteDeJournal | null | void;
type ObservateurMeta = (cle: string, ancien: unknown, nouveau: unknown) => NoteDeJournal | null | void;

const AUCUNE_NOTE: NoteDeJournal = { instructions: () => [], annuler: () => undefined };

interface Mutation {
  readonly op: LocalOp;
  /** Received from another window: subject to the "not older" rule when played again. */
  readonly recue: boolean;
}

// The review logs are held column-wise (db/table-colonnes): a million of them
// would otherwise be a million objects and map entries before any screen.
// The tables with a row count in the hundreds of thousands, held column-wise
// (db/table-colonnes): the review logs, and the answers stored with each
// exam attempt (forty per attempt).
const TABLES_EN_COLONNES: ReadonlySet<TableName> = new Set<TableName>(["review_logs", "qcm_answers"]);

// Put in place last at start, after the first screen can be drawn.
const TABLES_TARDIVES: ReadonlySet<TableName> = new Set<TableName>(["review_logs"]);
const TABLES_PREMIERES: readonly TableName[] = SYNC_TABLE_NAMES.filter((t) => !TABLES_TARDIVES.has(t));

function nouvelleTable(table: TableName): TableMemoire {
  return TABLES_EN_COLONNES.has(table) ? new TableColonnes() : new Map<string, LigneBrute>();
}

function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

/** A received operation in a shape memory can take, or null. */
function opRecue(x: unknown): LocalOp | null {
  if (!estObjet(x) || !estTableSync(x.table)) return null;
  if (x.kind === "put" && estObjet(x.row) && x.row.id != null) return { kind: "put", table: x.table, row: x.row };
  if (x.kind === "delete" && (typeof x.id === "string" || typeof x.id === "number")) {
    const op: LocalOp = { kind: "delete", table: x.table, id: String(x.id) };
    if (typeof x.vu === "string") op.vu = x.vu;
    return op;
  }
  return null;
}

export function creerCoeur(options: OptionsCoeur) {
  const { pont, canal, cible, origine } = options;
  const creerStore = options.creerStore ?? ((p: PontBase) => createSqliteBackend(p));

  // ---- Memory ----

  const memoire = new Map<TableName, TableMemoire>(SYNC_TABLE_NAMES.map((t) => [t, nouvelleTable(t)]));

  // Late tables whose load has not ended (see chargerEnMemoire): unreadable.
  const enAttente = new Set<TableName>();

  function carte(table: string): TableMemoire {
    const m = estTableSync(table) ? memoire.get(table) : undefined;
    if (!m) throw new Error(`table locale inconnue : ${table}`);
    if (enAttente.has(table as TableName)) throw new Error(`table locale pas encore chargée : ${table}`);
    return m;
  }

  /** The table a row write changes; null for a late table still loading, whose load plays the write on it. */
  function carteEcrite(table: string): TableMemoire | null {
    return estTableSync(table) && enAttente.has(table) ? null : carte(table);
  }

  // Grows with every change of a table in memory: a follower of the table
  // (an index) walks it again only when this number has moved. Every write
  // to a table of `memoire` calls `modifiee` first.
  const versions = new Map<TableName, number>();
  // Per table, the ids its last changes touched (see `touchees`): a follower
  // then reads those rows instead of walking the table. Without ids (a
  // reload), everything before this version is unknown.
  const journaux = new Map<TableName, JournalTouchees>();
  function modifiee(table: TableName, touchees?: string | readonly string[], suppression = false): void {
    const version = (versions.get(table) ?? 0) + 1;
    versions.set(table, version);
    let journal = journaux.get(table);
    if (!journal) journaux.set(table, (journal = new JournalTouchees()));
    journal.noter(version, touchees, suppression);
  }

  /**
   * The rows touched since `depuis` (a `version` of the table), in the order
   * of the changes; null when the log no longer reaches back that far.
   */
  function touchees(table: TableName, depuis: number): Touchees | null {
    const version = versions.get(table) ?? 0;
    const journal = journaux.get(table);
    if (!journal) return depuis === version ? { ids: [], suppressions: [] } : null;
    return journal.depuis(depuis, version);
  }

  function appliquerEnMemoire(op: LocalOp): void {
    const m = carte(op.table);
    modifiee(op.table, op.kind === "put" ? String(op.row.id) : op.id, op.kind === "delete");
    if (op.kind === "put") m.set(String(op.row.id), op.row);
    else m.delete(op.id);
  }

  /** The "not older" rule for what another window sends; true when applied. */
  function appliquerRecue(op: LocalOp): boolean {
    const m = carte(op.table);
    if (op.kind === "put") {
      const actuelle = m.get(String(op.row.id));
      if (actuelle && enMillisecondes(op.row.updated_at) < enMillisecondes(actuelle.updated_at)) return false;
    } else {
      const actuelle = m.get(op.id);
      if (!actuelle) return false;
      // A deletion of an older version than ours loses; without `vu` we cannot tell.
      if (op.vu !== undefined && enMillisecondes(actuelle.updated_at) > enMillisecondes(op.vu)) return false;
    }
    appliquerEnMemoire(op);
    return true;
  }

  // Memory changes made while a reload reads the store, played again after it.
  const enregistrements = new Set<Mutation[]>();
  function noterMutation(op: LocalOp, recue: boolean): void {
    for (const journal of enregistrements) journal.push({ op, recue });
  }

  // ---- The write queue ----

  let file: Promise<unknown> = Promise.resolve();
  function enFile<T>(travail: () => Promise<T>): Promise<T> {
    const resultat = file.then(travail);
    file = resultat.catch(() => undefined);
    return resultat;
  }

  let storeCourant: LocalDbBackend | null = null;
  let derniereErreur: string | null = null;

  function echecEcriture(zone: string, erreur: unknown): void {
    derniereErreur = texteDErreur(erreur);
    console.error(zone, erreur);
  }

  let observateurEcritures: ObservateurEcritures | null = null;
  let observateurMeta: { cles: ReadonlySet<string>; rappel: ObservateurMeta } | null = null;

  function signalerEcritures(ops: LocalOp[]): NoteDeJournal {
    if (!observateurEcritures) return AUCUNE_NOTE;
    let note: NoteDeJournal;
    try {
      note = observateurEcritures(ops) ?? AUCUNE_NOTE;
    } catch (erreur) {
      console.error("[localDB] journal iCloud", erreur);
      return AUCUNE_NOTE;
    }
    // A column-wise table copied the row when it was set: it takes the new stamp again.
    for (const op of note.restampees ?? []) {
      if (op.kind !== "put") continue;
      const m = carteEcrite(op.table);
      if (m && m.get(String(op.row.id)) !== op.row) {
        modifiee(op.table, String(op.row.id));
        m.set(String(op.row.id), op.row);
      }
    }
    return note;
  }

  /**
   * Runs `fn`, whose row writes belong together (a grade's card and its
   * review log), and stores them as ONE batch when it returns: one
   * transaction, so no kill keeps one without the other. Memory changes at
   * once, as for any write; inside a bulk section it changes nothing.
   */
  function ecrireEnsemble<T>(fn: () => T): T {
    profondeurEnsemble += 1;
    try {
      return fn();
    } finally {
      profondeurEnsemble -= 1;
      if (profondeurEnsemble === 0 && tamponEnsemble.length > 0) {
        const ops = tamponEnsemble;
        tamponEnsemble = [];
        ecrireOrdinaire(ops);
      }
    }
  }

  // ---- Bulk sections ----

  let profondeurMasse = 0;
  let tamponMasse: LocalOp[] = [];
  // The write of the section running when it is fed while it runs (`sectionEnBloc`'s `enFlux`).
  let fluxCourant: { pomper(): void } | null = null;
  // The section running: the tables memory is to read again from the store after it (`stockerSeulement`).
  let sectionCourante: { relire: Set<TableName> } | null = null;
  // Bulk batches taken from the buffer whose store write has not settled yet.
  const massesEnAttente = new Set<LocalOp[]>();

  function isBulkWriting(): boolean {
    return profondeurMasse > 0;
  }

  // ---- Ordinary writes ----

  // Ordinary writes made inside `ecrireEnsemble`, stored together when it ends.
  let profondeurEnsemble = 0;
  let tamponEnsemble: LocalOp[] = [];

  function ecrireOrdinaire(ops: LocalOp[]): void {
    const store = storeCourant;
    if (!store) {
      echecEcriture("[localDB] écriture locale échouée", new Error(VAULT_NON_OUVERT));
      return;
    }
    if (profondeurMasse > 0) {
      for (const op of ops) tamponMasse.push(op);
      fluxCourant?.pomper();
      return;
    }
    if (profondeurEnsemble > 0) {
      for (const op of ops) tamponEnsemble.push(op);
      return;
    }
    const note = signalerEcritures(ops);
    const avec = note.instructions(0, ops.length);
    enFile(() => store.write(ops, avec)).catch((erreur: unknown) => echecEcriture("[localDB] écriture locale échouée", erreur));
  }

  function put(table: TableName, row: LigneBrute): Promise<void> {
    const m = carteEcrite(table);
    if (row.id == null) throw new Error(`ligne sans id : ${table}`);
    modifiee(table, String(row.id));
    m?.set(String(row.id), row);
    const op: LocalOp = { kind: "put", table, row };
    noterMutation(op, false);
    ecrireOrdinaire([op]);
    posterOps([op]);
    return Promise.resolve();
  }

  /** Puts several rows of one table, as `put` puts each, in one go (an import's chunk). */
  /** Puts rows of one table; with `neuves`, their ids were made just now (`nouvelId`) and none is looked for. */
  function putMany(table: TableName, rows: readonly LigneBrute[], neuves = false): void {
    if (rows.length === 0) return;
    const m = carteEcrite(table);
    const neuve = neuves && m?.ajouterNeuve !== undefined;
    const ops: LocalOp[] = new Array<LocalOp>(rows.length);
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i]!;
      if (row.id == null) throw new Error(`ligne sans id : ${table}`);
      ops[i] = { kind: "put", table, row };
    }
    modifiee(table, rows.length > TOUCHEES_MAX ? undefined : rows.map((r) => String(r.id)));
    for (let i = 0; i < rows.length; i += 1) {
      const op = ops[i]!;
      if (neuve) m!.ajouterNeuve!(String(rows[i]!.id), rows[i]!);
      else m?.set(String(rows[i]!.id), rows[i]!);
      noterMutation(op, false);
    }
    ecrireOrdinaire(ops);
    posterOps(ops);
  }

  /**
   * Rows that a section (`sectionEnBloc`) sends to the store without putting
   * them into memory: memory is read again from the store once the section
   * has committed (or failed). For an import of a million review logs, which
   * memory would hold as objects (a column-wise table keeps a row put after
   * its load as one) where a load holds them as columns: the window never
   * holds them all as objects, nor afterwards.
   */
  function stockerSeulement(table: TableName, rows: readonly LigneBrute[]): void {
    if (profondeurMasse === 0 || !sectionCourante) throw new Error("stockerSeulement hors d'une section en bloc");
    if (rows.length === 0) return;
    const ops: LocalOp[] = new Array<LocalOp>(rows.length);
    for (let i = 0; i < rows.length; i += 1) {
      const row = rows[i]!;
      if (row.id == null) throw new Error(`ligne sans id : ${table}`);
      ops[i] = { kind: "put", table, row };
    }
    sectionCourante.relire.add(table);
    ecrireOrdinaire(ops);
  }

  /**
   * `stockerSeulement` of rows given as the texts of their values (an
   * import's review logs, written so by the workers that read them): they go to
   * the store as they are (`PutTexte`), never made into rows here unless
   * something reads them (the replication journal, when it records).
   */
  function stockerTextes(table: TableName, textes: readonly string[]): void {
    if (profondeurMasse === 0 || !sectionCourante) throw new Error("stockerTextes hors d'une section en bloc");
    if (textes.length === 0) return;
    const ops: LocalOp[] = new Array<LocalOp>(textes.length);
    for (let i = 0; i < textes.length; i += 1) ops[i] = new PutTexte(table, textes[i]!);
    sectionCourante.relire.add(table);
    ecrireOrdinaire(ops);
  }

  function supprimer(table: TableName, id: string): Promise<void> {
    const m = carteEcrite(table);
    const cle = String(id);
    const op: LocalOp = { kind: "delete", table, id: cle };
    const ancienne = m?.get(cle);
    if (ancienne && ancienne.updated_at != null) op.vu = String(ancienne.updated_at);
    modifiee(table, cle, true);
    m?.delete(cle);
    noterMutation(op, false);
    ecrireOrdinaire([op]);
    if (m) posterOps([op]);
    else retenirSuppression(op);
    return Promise.resolve();
  }

  // Deletions of a late table made while it loads: the row is not in memory
  // yet, so its version (`vu`) is read when the load plays the deletion on
  // the table, and only then do the other windows hear of it, stamped, as of
  // any deletion (their "not older" rule needs it).
  const suppressionsSansVu = new Set<LocalOp>();
  let suppressionsAPoster: LocalOp[] = [];

  function retenirSuppression(op: LocalOp): void {
    suppressionsSansVu.add(op);
    if (profondeurMasse === 0) suppressionsAPoster.push(op);
  }

  /** Gives a held deletion the version of the row it removes, as memory now holds it. */
  function dater(op: LocalOp): void {
    if (op.kind !== "delete" || !suppressionsSansVu.delete(op)) return;
    const ancienne = memoire.get(op.table)?.get(op.id);
    if (ancienne && ancienne.updated_at != null) op.vu = String(ancienne.updated_at);
  }

  /** Sends the held deletions to the other windows (stamped once their table is in place). */
  function posterSuppressionsRetenues(): void {
    const ops = suppressionsAPoster;
    suppressionsAPoster = [];
    if (ops.length > 0) diffuserAuxFenetres({ ops });
  }

  function ecrireParLots(store: LocalDbBackend, ops: readonly LocalOp[], note = AUCUNE_NOTE): Promise<void> {
    return store.writeParLots(ops, TAILLE_LOT, (debut, fin) => note.instructions(debut, fin));
  }

  async function terminerMasse(): Promise<void> {
    const tampon = tamponMasse;
    tamponMasse = [];
    if (tampon.length === 0) return;
    const note = signalerEcritures(tampon);
    const store = storeCourant;
    massesEnAttente.add(tampon);
    try {
      await enFile(async () => {
        if (!store) throw new Error(VAULT_NON_OUVERT);
        await ecrireParLots(store, tampon, note);
      });
    } catch (erreur) {
      echecEcriture("[localDB] écriture en masse échouée", erreur);
    } finally {
      massesEnAttente.delete(tampon);
    }
    diffuserAuxFenetres({ recharge: true });
  }

  /**
   * Runs `fn` with store writes held back; when the outermost section ends,
   * they go to the store in chunks of 500 behind everything queued before,
   * and the other windows are asked to reload. Fires no change event: the
   * caller fires one when done.
   */
  async function withBulkWrites<R>(fn: () => R | Promise<R>): Promise<R> {
    profondeurMasse += 1;
    try {
      return await fn();
    } finally {
      profondeurMasse -= 1;
      if (profondeurMasse === 0) await terminerMasse();
    }
  }

  // ---- All-or-nothing writes ----

  /**
   * Sends `ops`, already in memory, to the store as ONE transaction (a large
   * one in several requests, `writeEnBloc`) behind everything queued before,
   * which holds this window's later writes behind it; settles when it has
   * landed, with what the write observer records of them in the same
   * transaction. A refusal becomes the write error, undoes what the
   * observer recorded and is thrown; on success the other windows hear of
   * the ops.
   */
  async function transmettreEnBloc(ops: LocalOp[], zone: string): Promise<void> {
    const store = storeCourant;
    const debut = performance.now();
    const note = store ? signalerEcritures(ops) : AUCUNE_NOTE;
    mesurer("section en bloc: journal", debut);
    massesEnAttente.add(ops);
    try {
      await enFile(async () => {
        if (!store) throw new Error(VAULT_NON_OUVERT);
        await store.writeEnBloc(ops, (debut, fin) => note.instructions(debut, fin));
      });
    } catch (erreur) {
      note.annuler();
      echecEcriture(zone, erreur);
      throw erreur;
    } finally {
      massesEnAttente.delete(ops);
    }
    diffuserAuxFenetres(ops.length > SEUIL_RECHARGE ? { recharge: true } : { ops });
  }

  /**
   * Writes `ops` as ONE store transaction behind everything
   * queued before, and settles only when it has landed. Memory changes at
   * once; when the store refuses, every row is put back as it was, the
   * failure becomes the write error and is thrown: nothing of the write
   * stays anywhere. On success the other windows follow and one change event
   * fires. Not for use inside a bulk section (it bypasses the bulk buffer).
   */
  async function ecrireEnBloc(ops: readonly LocalOp[]): Promise<void> {
    if (ops.length === 0) return;
    const avant = ops.map((op) => {
      const m = carte(op.table);
      const cle = op.kind === "put" ? String(op.row.id) : op.id;
      return { table: op.table, cle, ligne: m.get(cle) };
    });
    for (const op of ops) {
      appliquerEnMemoire(op);
      noterMutation(op, false);
    }
    try {
      await transmettreEnBloc([...ops], "[localDB] écriture groupée échouée");
    } catch (erreur) {
      for (const { table, cle, ligne } of avant.reverse()) {
        const op: LocalOp = ligne ? { kind: "put", table, row: ligne } : { kind: "delete", table, id: cle };
        appliquerEnMemoire(op);
        noterMutation(op, false);
      }
      throw erreur;
    }
    notifierChangement();
  }

  /**
   * A section's write fed while the section runs (`enFlux`): the store
   * writes its first chunks while the page makes the next rows, rather than
   * all of them after. It takes its place in the write queue once the buffer
   * holds a first chunk (a small section never does, and is written as one
   * at its end) and keeps it until its transaction ends, so nothing this
   * window queues meanwhile runs before it; a chunk of TRANCHE_EN_FLUX
   * operations goes once the buffer holds one, at most FLUX_EN_VOL waiting for their answer
   * (the page takes answers in only when it yields, between its own chunks
   * of work: the native side must not run dry meanwhile).
   * What the write observer records of each chunk goes with it.
   */
  function creerFlux(ecriture: EcritureProgressive) {
    const notes: NoteDeJournal[] = [];
    let envoyes = 0;
    let enVol = 0;
    let aSonTour = false;
    let fini = false;
    let liberer: () => void = () => undefined;
    const fin = new Promise<void>((fait) => (liberer = fait));
    let tour: () => void = () => undefined;
    const arrive = new Promise<void>((fait) => (tour = fait));
    let demande = false;
    const demanderTour = (): void => {
      if (demande) return;
      demande = true;
      void enFile(() => {
        aSonTour = true;
        tour();
        flux.pomper();
        return fin;
      });
    };
    const envoyer = (tranche: LocalOp[]): Promise<void> => {
      envoyes += tranche.length;
      const note = signalerEcritures(tranche);
      notes.push(note);
      enVol += 1;
      return ecriture.envoyer(tranche, note.instructions(0, tranche.length)).then(() => {
        enVol -= 1;
        if (fluxCourant === flux) flux.pomper();
      });
    };
    const flux = {
      /** Sends the buffer's full chunks, as many as may wait for an answer. */
      pomper(): void {
        if (!fini && tamponMasse.length >= TRANCHE_EN_FLUX) demanderTour();
        // A chunk sent leaves the buffer: the rows of a million-row import are
        // never all held there (memory has them, and the store once it answers).
        while (aSonTour && !fini && !ecriture.refusee && enVol < FLUX_EN_VOL && tamponMasse.length >= TRANCHE_EN_FLUX) {
          void envoyer(tamponMasse.splice(0, TRANCHE_EN_FLUX));
        }
      },
      /** Rows sent so far. */
      envoyees: (): number => envoyes,
      /**
       * Gives up the queue's place when no chunk went yet (a small section):
       * answers true, and the section's write goes as one, as without a flux.
       */
      renoncer(): boolean {
        if (envoyes > 0) return false;
        fini = true;
        liberer();
        return true;
      },
      /** Sends `ops` (what is left of the section's buffer) and commits; a refusal is thrown. */
      async terminer(ops: LocalOp[]): Promise<void> {
        fini = true;
        massesEnAttente.add(ops);
        try {
          demanderTour();
          await arrive;
          const enCours: Promise<void>[] = [];
          for (let debut = 0; debut < ops.length && !ecriture.refusee; debut += TRANCHE_EN_FLUX) {
            enCours.push(envoyer(ops.slice(debut, debut + TRANCHE_EN_FLUX)));
            if (enCours.length >= FLUX_EN_VOL) await enCours.shift();
          }
          await Promise.all(enCours);
          await ecriture.terminer();
        } catch (erreur) {
          for (const note of notes) note.annuler();
          echecEcriture("[localDB] import refusé par la base", erreur);
          throw erreur;
        } finally {
          massesEnAttente.delete(ops);
          liberer();
        }
        diffuserAuxFenetres(envoyes > SEUIL_RECHARGE ? { recharge: true } : { ops });
      },
      /** The section failed: nothing of it stays. */
      async abandonner(): Promise<void> {
        if (fini) return; // ended by `terminer`, refused there
        fini = true;
        try {
          if (aSonTour) await ecriture.abandonner();
          for (const note of notes) note.annuler();
        } finally {
          liberer();
        }
      },
    };
    return flux;
  }

  /**
   * The all-or-nothing section of an import: runs `travail` with every row
   * write it makes (`localDB.put`/`delete` and the row writes above them,
   * bulk sections inside included) held back, then sends them all to the
   * store as ONE transaction (in several requests when large). Memory changes at once, as in a
   * bulk section.
   *
   * When `travail` throws or the store refuses the batch, nothing of the
   * section is stored: memory is reloaded from the store, `siRefus` runs
   * (the caller removes the files it wrote), one change event fires and the
   * failure is thrown. On success the other windows follow and no change
   * event fires: the caller fires one once its follow-ups (deletion log,
   * planner) are done, after the commit.
   *
   * Rows given to `stockerSeulement` go to the store only; memory is read
   * again from the store once the section has committed.
   *
   * Writes that other code makes while the section runs share its fate.
   * Sections do not nest, nor open inside a bulk section.
   *
   * With `enFlux`, the rows go to the store while `travail` still runs, in
   * the same one transaction (`creerFlux`). The vault's database is then
   * held from the first chunk to the end: `travail` must not wait for
   * anything that reads or writes it (meta values, reloads), which would
   * wait for the section in turn.
   */
  async function sectionEnBloc<R>(
    travail: () => R | Promise<R>,
    options: { readonly siRefus?: () => unknown; readonly enFlux?: boolean } = {},
  ): Promise<R> {
    if (profondeurMasse > 0) throw new Error("section en bloc dans une écriture en masse");
    const ecriture = options.enFlux ? storeCourant?.ecritureProgressive?.() : undefined;
    const flux = ecriture ? creerFlux(ecriture) : null;
    profondeurMasse = 1;
    fluxCourant = flux;
    const section = (sectionCourante = { relire: new Set<TableName>() });
    let ops: LocalOp[] = [];
    try {
      let resultat: R;
      try {
        resultat = await travail();
      } finally {
        profondeurMasse = 0;
        fluxCourant = null;
        sectionCourante = null;
        ops = tamponMasse;
        tamponMasse = [];
      }
      let debut = performance.now();
      if (flux && !flux.renoncer()) await flux.terminer(ops);
      else if (ops.length > 0) await transmettreEnBloc(ops, "[localDB] import refusé par la base");
      mesurer("section en bloc: écriture", debut);
      if (section.relire.size > 0) {
        debut = performance.now();
        const store = storeCourant;
        // Committed: a failed read leaves memory short of the rows until the next load, not the store.
        // Only the tables that went to the store alone: memory holds the others as stored.
        if (store) await chargerEnMemoire(store, () => store === storeCourant, undefined, section.relire).catch((e: unknown) => console.error("[localDB] relecture après une section", e));
        mesurer("section en bloc: mémoire relue", debut);
      }
      return resultat;
    } catch (erreur) {
      await flux?.abandonner();
      const store = storeCourant;
      if (store && (ops.length > 0 || (flux?.envoyees() ?? 0) > 0 || section.relire.size > 0)) {
        try {
          await chargerEnMemoire(store, () => store === storeCourant);
        } catch (relecture) {
          console.error("[localDB] rechargement après un import refusé", relecture);
        }
      }
      try {
        await options.siRefus?.();
      } catch (nettoyage) {
        console.error("[localDB] nettoyage après un import refusé", nettoyage);
      }
      notifierChangement();
      throw erreur;
    }
  }

  // ---- Loading and reloading ----

  /**
   * Replaces memory with the store's content once every write queued before
   * has landed, then plays again what memory received meanwhile. Answering
   * false from `garder` (asked when the tables are put in place) drops a load
   * that is no longer wanted. With `seules`, only those tables are read and
   * replaced; the others stay as memory holds them.
   *
   * With `premieres` (a start), the tables other than the late ones are put
   * in place in one turn as soon as the last part of each has arrived, with
   * what they received meanwhile, and `premieres` runs then; the late tables
   * are unreadable until they are put in place in turn at the end (the
   * writes they receive meanwhile go to the store and to this load's journal,
   * played on them then). When the late tables are not the last to arrive,
   * everything is put in place at the end, as without `premieres`.
   */
  async function chargerEnMemoire(
    store: LocalDbBackend,
    garder: () => boolean = () => true,
    premieres?: () => void,
    seules?: ReadonlySet<TableName>,
  ): Promise<boolean> {
    const journal: Mutation[] = [];
    enregistrements.add(journal);
    try {
      return await enFile(async () => {
        const debutSchema = performance.now();
        await store.open();
        mesurer("schema", debutSchema);
        // The new tables are filled apart as the parts arrive (while the
        // next ones are on their way), then put in place in one turn.
        const nouvelles = new Map<TableName, TableMemoire>();
        const remplir = (table: TableName, partie: readonly LigneBrute[] | PartieColonnes): void => {
          let m = nouvelles.get(table);
          if (!m) nouvelles.set(table, (m = nouvelleTable(table)));
          if (m instanceof TableColonnes) m.ajouterPartie(partie);
          else for (const ligne of partie as readonly LigneBrute[]) m.set(String(ligne.id), ligne);
        };
        const installer = (tables: readonly TableName[]): void => {
          const debut = performance.now();
          const ensemble = new Set(tables);
          for (const table of tables) {
            if (!nouvelles.has(table)) remplir(table, []);
            memoire.set(table, nouvelles.get(table) as TableMemoire);
            enAttente.delete(table);
            modifiee(table);
          }
          mesurer("memoire", debut);
          // Bulk writes not yet in the store, then everything that happened during the read, in order.
          const rejouer = (op: LocalOp): void => {
            dater(op);
            appliquerEnMemoire(op);
          };
          for (const tampon of massesEnAttente) for (const op of tampon) if (ensemble.has(op.table)) rejouer(op);
          for (const op of tamponMasse) if (ensemble.has(op.table)) rejouer(op);
          for (const { op, recue } of journal) {
            if (!ensemble.has(op.table)) continue;
            if (recue) appliquerRecue(op);
            else rejouer(op);
          }
          if (tables.some((t) => TABLES_TARDIVES.has(t))) posterSuppressionsRetenues();
        };
        const completes = new Set<TableName>();
        let tardivesAPart = false;
        const donnees = await store.loadAll((table, partie, derniere) => {
          const t = performance.now();
          remplir(table, partie);
          mesurer("memoire", t);
          if (!premieres || tardivesAPart || !derniere) return;
          completes.add(table);
          if (!TABLES_PREMIERES.every((p) => completes.has(p)) || [...TABLES_TARDIVES].every((p) => completes.has(p))) return;
          if (!garder()) return;
          tardivesAPart = true;
          for (const tardive of TABLES_TARDIVES) enAttente.add(tardive);
          installer(TABLES_PREMIERES);
          premieres();
        }, TABLES_EN_COLONNES, seules);
        if (!garder()) return false;
        for (const [table, lignes] of donnees) if (!nouvelles.has(table) && lignes.length > 0) remplir(table, lignes);
        installer(tardivesAPart ? [...TABLES_TARDIVES] : seules ? SYNC_TABLE_NAMES.filter((t) => seules.has(t)) : SYNC_TABLE_NAMES);
        return true;
      });
    } finally {
      enregistrements.delete(journal);
      // A load that put nothing in place: the held deletions go as they are.
      posterSuppressionsRetenues();
    }
  }

  // ---- State and initialisation ----

  let etat: LocalDbState = { status: "loading" };
  const abonnes = new Set<(etat: LocalDbState) => void>();
  let generation = 0;
  let arreterEcoute: (() => void) | null = null;
  let demarrerICloud: (() => Promise<unknown>) | null = null;

  function definirEtat(nouvel: LocalDbState): void {
    etat = nouvel;
    for (const abonne of [...abonnes]) {
      try {
        abonne(nouvel);
      } catch (erreur) {
        console.error("[localDB] abonné en échec", erreur);
      }
    }
  }

  async function ouvrirCoffre(): Promise<VaultInfo | null> {
    let racine = pont.vaultRoot();
    if (!racine) {
      racine = await pont.findExistingVault(null).catch(() => null);
      if (racine) pont.setVaultRoot(racine);
    }
    if (!racine) return null;
    let info: VaultInfo;
    try {
      info = await pont.openVault(racine);
    } catch (premiere) {
      // The folder may have been moved or renamed: one retry on what the native side proposes.
      const proposee = await pont.findExistingVault(racine).catch(() => null);
      if (!proposee || proposee === racine) throw premiere;
      info = await pont.openVault(proposee);
    }
    if (info.root !== racine) pont.setVaultRoot(info.root);
    return info;
  }

  /** Opens the vault and loads memory; answers the final state. */
  async function initLocalDB(): Promise<LocalDbState> {
    const moi = ++generation;
    const actuel = (): boolean => moi === generation;
    definirEtat({ status: "loading" });
    try {
      const debut = performance.now();
      if (moi === 1) mesurer("page avant la base", 0, debut);
      const info = await ouvrirCoffre();
      mesurer("ouverture", debut);
      if (!actuel()) return etat;
      if (!info) {
        storeCourant = null;
        definirEtat({ status: "needs-vault" });
        return etat;
      }
      const store = creerStore(pont);
      const charge = await chargerEnMemoire(
        store,
        () => {
          if (!actuel()) return false;
          storeCourant = store;
          return true;
        },
        () => {
          mesurer("page jusqu'aux premières tables", 0);
          definirEtat({ status: "loading", premieres: true });
        },
      );
      if (!charge) return etat;
      if (!arreterEcoute) arreterEcoute = ecouterLesFenetres(recevoirMessage);
      const pret = performance.now();
      mesurer("page jusqu'à la base prête", 0, pret);
      definirEtat({ status: "ready", backend: store.kind });
      mesurer("abonnés de « prête »", pret);
      const icloud = demarrerICloud;
      if (icloud) {
        void Promise.resolve()
          .then(icloud)
          .catch((erreur: unknown) => console.error("[iCloud]", erreur));
      }
    } catch (erreur) {
      if (actuel()) {
        storeCourant = null;
        definirEtat({ status: "error", message: texteDErreur(erreur) });
      }
    }
    return etat;
  }

  function subscribeLocalDb(abonne: (etat: LocalDbState) => void): () => void {
    abonnes.add(abonne);
    return () => abonnes.delete(abonne);
  }

  /** Settles once the state is "ready" (at once when it is): for readers of the late tables. */
  function basePrete(): Promise<void> {
    if (etat.status === "ready") return Promise.resolve();
    return new Promise((fin) => {
      const arreter = subscribeLocalDb((e) => {
        if (e.status !== "ready") return;
        arreter();
        fin();
      });
    });
  }

  // ---- Changes from other devices ----

  /**
   * Applies operations merged from other devices: memory at once, then the
   * store in chunks of 500 behind every write queued before (a failure is
   * thrown), then the other windows, then one change event. Never shown to
   * the write observer: they must not be journaled again.
   *
   * With `avec`, everything goes in ONE transaction: the rows, the meta
   * values (stored raw, their listeners told once it landed) and the
   * statements (the journal's clocks and read marks); a refusal puts memory
   * back as it was, so a file read again later merges against what is stored.
   */
  async function appliquerDistant(
    ops: readonly LocalOp[],
    avec?: { readonly meta?: readonly (readonly [string, unknown])[]; readonly instructions?: readonly Stmt[] },
  ): Promise<void> {
    const valides = ops.filter((op) => estTableSync(op.table));
    const meta = avec?.meta ?? [];
    const instructions = avec?.instructions ?? [];
    if (valides.length === 0 && meta.length === 0 && instructions.length === 0) return;
    for (const op of valides) carte(op.table); // a late table still loading throws before anything changes
    const avant = avec
      ? valides.map((op) => {
          const cle = op.kind === "put" ? String(op.row.id) : op.id;
          return { table: op.table, cle, ligne: carte(op.table).get(cle) };
        })
      : [];
    for (const op of valides) {
      appliquerEnMemoire(op);
      noterMutation(op, false);
    }
    const store = storeCourant;
    try {
      await enFile(async () => {
        if (!store) throw new Error(VAULT_NON_OUVERT);
        if (!avec) return ecrireParLots(store, valides);
        const autres: Stmt[] = meta.map(([cle, valeur]) => ({ sql: SQL_META_ECRITURE, params: [cle, JSON.stringify(valeur ?? null)] }));
        for (const i of instructions) autres.push(i);
        return store.writeEnBloc(valides, () => [], autres);
      });
    } catch (erreur) {
      for (const { table, cle, ligne } of avant.reverse()) {
        const op: LocalOp = ligne ? { kind: "put", table, row: ligne } : { kind: "delete", table, id: cle };
        appliquerEnMemoire(op);
        noterMutation(op, false);
      }
      echecEcriture("[localDB] écriture distante échouée", erreur);
      throw erreur;
    }
    for (const [cle, valeur] of meta) signalerMetaDistante(cle, valeur);
    annoncerDistant(valides);
  }

  /** Tells the other windows and this one's views of applied remote writes (once a hold ends, under one). */
  function annoncerDistant(valides: LocalOp[]): void {
    if (valides.length === 0) return;
    if (retenues > 0) {
      // Told once the hold ends: a reload of the other windows at most, one change event.
      if (!rechargeRetenue && opsRetenues.length + valides.length > SEUIL_RECHARGE) {
        rechargeRetenue = true;
        opsRetenues = [];
      }
      if (!rechargeRetenue) for (const op of valides) opsRetenues.push(op);
      changementRetenu = true;
      return;
    }
    diffuserAuxFenetres(valides.length > SEUIL_RECHARGE ? { recharge: true } : { ops: valides });
    notifierChangement();
  }

  /**
   * Several remote writes in ONE transaction, each as `appliquerDistant`
   * with `avec` would store it on its own (its rows, meta values and
   * statements in one request): fewer commits for a pull of many files,
   * each file still all or nothing. Memory changes at each `appliquer`;
   * its request goes at once, behind every write queued before, and the
   * group keeps the write queue until `terminer` (nothing this window
   * writes or reads in the store meanwhile lands inside it, it waits).
   * `terminer` commits; a refusal anywhere puts memory back as it was
   * before the group and is thrown. Null without the store's writes
   * spanning several requests.
   */
  function groupeDistant(): GroupeDistant | null {
    const store = storeCourant;
    const ecriture = store?.ecritureProgressive?.();
    if (!store || !ecriture) return null;
    const avant: { table: LocalOp["table"]; cle: string; ligne: LigneBrute | undefined }[] = [];
    const appliquees: LocalOp[] = [];
    const metas: (readonly [string, unknown])[] = [];
    let liberer: () => void = () => undefined;
    const fin = new Promise<void>((fait) => (liberer = fait));
    let tour: Promise<void> | null = null;
    // The queue's turn, taken once by the first request and kept to the end.
    const prendreTour = (): Promise<void> =>
      (tour ??= new Promise<void>((fait) => {
        void enFile(() => {
          fait();
          return fin;
        });
      }));
    let fini = false;
    let rompu: { erreur: unknown } | null = null;
    // Each write's request, sent once the queue's turn has come: the commit waits for all of them.
    const envois: Promise<void>[] = [];
    const defaire = (): void => {
      for (const { table, cle, ligne } of avant.reverse()) {
        const op: LocalOp = ligne ? { kind: "put", table, row: ligne } : { kind: "delete", table, id: cle };
        appliquerEnMemoire(op);
        noterMutation(op, false);
      }
      avant.length = 0;
    };
    return {
      async appliquer(ops, avec) {
        if (fini) throw new Error("groupe d'écritures déjà terminé");
        const valides = ops.filter((op) => estTableSync(op.table));
        try {
          for (const op of valides) carte(op.table);
        } catch (erreur) {
          // A late table still loading: the group cannot hold this write, so none of it stays.
          rompu ??= { erreur };
          throw erreur;
        }
        // Each row read just before it is replaced: a table of a million
        // rows then finds it once (see `TableColonnes`). Undone in reverse
        // order, the rows read end where they were, even for an id put twice.
        for (const op of valides) {
          const cle = op.kind === "put" ? String(op.row.id) : op.id;
          avant.push({ table: op.table, cle, ligne: carte(op.table).get(cle) });
          appliquerEnMemoire(op);
          noterMutation(op, false);
          appliquees.push(op);
        }
        const meta = avec.meta ?? [];
        for (const m of meta) metas.push(m);
        const autres: Stmt[] = meta.map(([cle, valeur]) => ({ sql: SQL_META_ECRITURE, params: [cle, JSON.stringify(valeur ?? null)] }));
        for (const i of avec.instructions ?? []) autres.push(i);
        const envoi = prendreTour().then(() => ecriture.envoyer(valides, autres));
        envois.push(envoi);
        await envoi;
      },
      async terminer() {
        if (fini) return;
        fini = true;
        try {
          await Promise.all(envois);
          if (rompu) {
            if (tour) await ecriture.abandonner();
            throw rompu.erreur;
          }
          if (tour) await ecriture.terminer();
        } catch (erreur) {
          defaire();
          echecEcriture("[localDB] écriture distante échouée", erreur);
          throw erreur;
        } finally {
          liberer();
        }
        for (const [cle, valeur] of metas) signalerMetaDistante(cle, valeur);
        annoncerDistant(appliquees);
      },
    };
  }

  // A hold on what the remote writes tell (`retenirLesChangements`).
  let retenues = 0;
  let changementRetenu = false;
  let rechargeRetenue = false;
  let opsRetenues: LocalOp[] = [];

  /**
   * Runs `travail` with the other windows and this window's change event
   * told of its remote writes once, when it ends (failed or not), instead of
   * after each: a pull of hundreds of files would otherwise make every view
   * read its tables again and every other window reload, hundreds of times.
   */
  async function retenirLesChangements<T>(travail: () => Promise<T>): Promise<T> {
    retenues += 1;
    try {
      return await travail();
    } finally {
      retenues -= 1;
      if (retenues === 0 && changementRetenu) {
        const message: MessageAPoster = rechargeRetenue ? { recharge: true } : { ops: opsRetenues };
        changementRetenu = false;
        rechargeRetenue = false;
        opsRetenues = [];
        diffuserAuxFenetres(message);
        notifierChangement();
      }
    }
  }

  /** Reads the store's own bookkeeping behind every write queued before. */
  function lireStore(sql: string, params: readonly ValeurJson[] = []): Promise<Ligne[]> {
    const store = storeCourant;
    if (!store) return Promise.reject(new Error(VAULT_NON_OUVERT));
    return enFile(() => store.requete(sql, params));
  }

  // ---- Meta store ----

  function storeOuEchec(): LocalDbBackend {
    const store = storeCourant;
    if (store) return store;
    const erreur = new Error(VAULT_NON_OUVERT);
    echecEcriture("[localDB] écriture locale échouée", erreur);
    throw erreur;
  }

  function signalerMeta(cle: string, ancien: unknown, nouveau: unknown): NoteDeJournal {
    const obs = observateurMeta;
    if (!obs || !obs.cles.has(cle)) return AUCUNE_NOTE;
    try {
      return obs.rappel(cle, ancien, nouveau) ?? AUCUNE_NOTE;
    } catch (erreur) {
      console.error("[localDB] journal iCloud (méta)", erreur);
      return AUCUNE_NOTE;
    }
  }

  /** Stores a meta value with what the journal records of its change, in one transaction. */
  async function ecrireMetaObservee(store: LocalDbBackend, cle: string, ancien: unknown, valeur: unknown): Promise<void> {
    const note = signalerMeta(cle, ancien, valeur);
    try {
      await store.setMeta(cle, valeur, note.instructions(0, 1));
    } catch (erreur) {
      note.annuler();
      throw erreur;
    }
  }

  /** The stored value of a meta key after every write queued before; undefined without a store. */
  function getMeta(cle: string): Promise<unknown> {
    const store = storeCourant;
    if (!store) return Promise.resolve(undefined);
    return enFile(() => store.getMeta(cle));
  }

  async function setMeta(cle: string, valeur: unknown): Promise<void> {
    const store = storeOuEchec();
    await enFile(async () => {
      if (observateurMeta?.cles.has(cle)) {
        await ecrireMetaObservee(store, cle, await store.getMeta(cle), valeur);
      } else {
        await store.setMeta(cle, valeur);
      }
    });
  }

  /**
   * Reads, changes and writes one meta value in a single turn of the queue,
   * so no other write of the key comes between. `calcul` answers the new
   * value, or null to write nothing. Answers whether it wrote.
   */
  async function modifierMeta(cle: string, calcul: (ancien: unknown) => { valeur: unknown } | null): Promise<boolean> {
    const store = storeOuEchec();
    return enFile(async () => {
      const ancien = await store.getMeta(cle);
      const resultat = calcul(ancien);
      if (!resultat) return false;
      if (observateurMeta?.cles.has(cle)) await ecrireMetaObservee(store, cle, ancien, resultat.valeur);
      else await store.setMeta(cle, resultat.valeur);
      return true;
    });
  }

  const ecouteursMetaDistante = new Map<string, Set<(valeur: unknown) => void>>();

  function ecouterMetaDistante(cle: string, rappel: (valeur: unknown) => void): () => void {
    let ensemble = ecouteursMetaDistante.get(cle);
    if (!ensemble) {
      ensemble = new Set();
      ecouteursMetaDistante.set(cle, ensemble);
    }
    const enveloppe = (valeur: unknown): void => rappel(valeur);
    ensemble.add(enveloppe);
    return () => ensemble.delete(enveloppe);
  }

  function signalerMetaDistante(cle: string, valeur: unknown): void {
    for (const rappel of [...(ecouteursMetaDistante.get(cle) ?? [])]) {
      try {
        rappel(valeur);
      } catch (erreur) {
        console.error("[localDB] méta distante", cle, erreur);
      }
    }
  }

  /** Stores a meta value merged from other devices (never journaled again), then tells its listeners. */
  async function setMetaDistante(cle: string, valeur: unknown): Promise<void> {
    const store = storeOuEchec();
    await enFile(() => store.setMeta(cle, valeur));
    signalerMetaDistante(cle, valeur);
  }

  // ---- Change events and other windows ----

  function notifierChangement(): void {
    cible.dispatchEvent(new Event(EVENEMENT_CHANGEMENT));
  }

  function diffuserAuxFenetres(message: MessageAPoster): void {
    // A row given as text crosses as the row it stands for: the other windows put rows.
    if ("ops" in message && message.ops.some((op) => op instanceof PutTexte)) {
      message = { ops: message.ops.map((op) => (op instanceof PutTexte ? { kind: "put", table: op.table, row: op.row } : op)) };
    }
    canal.emettre(CANAL_PONT, { ...message, origine }).catch(() => undefined);
  }

  function posterOps(ops: LocalOp[]): void {
    if (profondeurMasse === 0) diffuserAuxFenetres({ ops });
  }

  /**
   * Listens to the other windows' messages (not this page's own, nor anything
   * that is not an object). Answers the unsubscription, which also works
   * before the shell has completed the registration.
   */
  function ecouterLesFenetres(rappel: (message: MessagePont) => void): () => void {
    let arrete = false;
    let desabonner: (() => void) | null = null;
    canal
      .ecouter(CANAL_PONT, (charge) => {
        if (arrete || !estObjet(charge) || charge.origine === origine) return;
        rappel(charge as MessagePont);
      })
      .then(
        (d) => {
          if (arrete) d();
          else desabonner = d;
        },
        (erreur: unknown) => console.error("[localDB] écoute des fenêtres", erreur),
      );
    return () => {
      arrete = true;
      desabonner?.();
    };
  }

  async function recharger(): Promise<void> {
    const store = storeCourant;
    if (store) {
      try {
        await chargerEnMemoire(store, () => store === storeCourant);
      } catch (erreur) {
        console.error("[localDB] rechargement", erreur);
      }
    }
    notifierChangement();
  }

  function recevoirMessage(message: MessagePont): void {
    if ("recharge" in message && message.recharge === true) {
      void recharger();
      return;
    }
    if (!("ops" in message) || !Array.isArray(message.ops)) return;
    let appliquees = 0;
    for (const brute of message.ops as unknown[]) {
      const op = opRecue(brute);
      if (!op) continue;
      noterMutation(op, true);
      // A late table still loading gets it from the load's journal.
      if (!enAttente.has(op.table) && appliquerRecue(op)) appliquees += 1;
    }
    if (appliquees > 0) notifierChangement();
  }

  // ---- Reads ----

  function getSync<T extends TableName>(table: T, id: string): Row<T> | undefined {
    return carte(table).get(String(id)) as Row<T> | undefined;
  }

  function getAllSync<T extends TableName>(table: T): Row<T>[] {
    return [...carte(table).values()] as Row<T>[];
  }

  // The rows of a table without copying them: for indexes that walk a
  // million review logs, the copy of getAllSync costs more than the walk.
  // Read it at once; it follows the live table.
  function valeurs<T extends TableName>(table: T): IterableIterator<Row<T>> {
    return carte(table).values() as IterableIterator<Row<T>>;
  }

  // A column-wise table's walk for followers that keep nothing of a row
  // (db/table-colonnes); undefined for a table held as a map. Read it at once.
  function compacte(table: TableName): VueCompacte | undefined {
    const m = carte(table);
    return m instanceof TableColonnes ? m : undefined;
  }

  // Builds up to `max` entries of a column-wise table's id index, stopping
  // once `echeance` (a performance.now() time) has passed (see
  // TableColonnes.preparerIndex); true once it is whole, or for a map.
  function preparerIndex(table: TableName, max: number, echeance?: number): boolean {
    const m = carte(table);
    return m instanceof TableColonnes ? m.preparerIndex(max, echeance) : true;
  }

  const localDB = {
    get: <T extends TableName>(table: T, id: string): Promise<Row<T> | undefined> => {
      try {
        return Promise.resolve(getSync(table, id));
      } catch (erreur) {
        return Promise.reject(erreur as Error);
      }
    },
    getAll: <T extends TableName>(table: T): Promise<Row<T>[]> => {
      try {
        return Promise.resolve(getAllSync(table));
      } catch (erreur) {
        return Promise.reject(erreur as Error);
      }
    },
    getSync,
    getAllSync,
    valeurs,
    compacte,
    preparerIndex,
    count: (table: TableName): number => carte(table).size,
    /** A number that grows with every change of the table in memory. */
    version: (table: TableName): number => versions.get(table) ?? 0,
    touchees,
    put,
    putMany,
    stockerSeulement,
    stockerTextes,
    delete: supprimer,
    getMeta,
    setMeta,
  };

  return {
    localDB,
    initLocalDB,
    localDbState: (): LocalDbState => etat,
    subscribeLocalDb,
    basePrete,
    withBulkWrites,
    ecrireEnsemble,
    isBulkWriting,
    ecrireEnBloc,
    sectionEnBloc,
    appliquerDistant,
    groupeDistant,
    retenirLesChangements,
    lireStore,
    setMetaDistante,
    ecouterMetaDistante,
    signalerMetaDistante,
    modifierMeta,
    observerLesEcritures(rappel: ObservateurEcritures | null | undefined): void {
      observateurEcritures = rappel ?? null;
    },
    observerLaMeta(cles: Iterable<string>, rappel: ObservateurMeta | null | undefined): void {
      observateurMeta = rappel ? { cles: new Set(cles), rappel } : null;
    },
    /** Settles when everything queued so far (writes, bulk chunks, meta) has settled. */
    flushLocalWrites: (): Promise<void> => file.then(() => undefined),
    localWriteError: (): string | null => derniereErreur,
    notifierChangement,
    diffuserAuxFenetres,
    ecouterLesFenetres,
    posterOps,
    /** Sets what `initLocalDB` starts, without waiting, once the database is ready (the iCloud link). */
    brancherDemarrageICloud(demarrer: (() => Promise<unknown>) | null): void {
      if (demarrer) noterPrise("db.demarrageICloud");
      demarrerICloud = demarrer;
    },
    origine,
    /** Stops listening to the other windows (a window's database that is dropped: tests, benchmarks). */
    arreter(): void {
      arreterEcoute?.();
      arreterEcoute = null;
    },
  };
}

export type Coeur = ReturnType<typeof creerCoeur>;
