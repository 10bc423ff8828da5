// The replication engine of one window: this device's writes become journal
// operations, written as compressed files into its own journal folder; the
// other devices' files are read, merged and applied without being journaled
// again. Built from plain inputs (identity, transport, base, clock), so the
// live engine, a preview over an in-memory base and tests share it.
//
// What must stay true:
//  1. One hybrid clock of milliseconds per engine: a tick is max(now,
//     clock + 1), and every valid clock it reads raises it. So a change made
//     after seeing a remote value is later than that value even on a device
//     whose wall clock is behind.
//  2. Pending operations are stored as rows of their own, each in the same
//     transaction as the local change it records (`enregistrerEcritures`,
//     `enregistrerMeta`), until written: no kill keeps a change without its
//     operation, and a window that closes leaves them for the next start.
//     A pulled file's rows are stored with the clocks they set, the
//     engine's clock and the file's read mark, in one transaction too
//     (which may hold several files: all of them or none).
//  3. Deletions and meta entries of one key keep increasing clocks across the
//     windows of one device: before writing, an operation whose clock does
//     not exceed what another window already used for the key is re-stamped
//     (never a deletion past a later write of its row).
//  4. A pull never stops at a bad operation or a damaged file: what cannot be
//     read, merged or stored is counted in `illisibles` and retried, a
//     malformed operation is counted in `ignorees` and skipped, the rest of
//     the file is applied and the file is marked. An operation stamped more
//     than a day ahead of this device's time is counted and left for later
//     (its file is read again until then): it never drags the clock along.
//  5. Queued operations (write, pull, snapshot, compaction, adoption) run one
//     at a time on the engine's chain; a failure of one does not stop the next.
//  6. A pull works a file ahead: the next file is read and checked, and
//     then merged, while the one before is stored; it is applied only once
//     that store has landed, and merged again if it failed. Files go
//     several to a transaction; one refused is undone whole and its files
//     stored one by one. A file is parsed, checked and merged in slices and
//     goes to its transaction in several requests, the page given back
//     between two. Views and other windows hear of the applied files once,
//     when the pull ends.
//
// The pull, drawn:
//
//   lister ─▶ for each other device ─▶ presence ─▶ for each unmarked file:
//        not ready / arriving ─▶ enAttente     unreadable / not JSON ─▶ illisibles
//        v ≠ 1 ─▶ left for next time           else ─▶ check ─▶ merge ─▶ apply ─▶ mark
//   ─▶ save clocks and marks ─▶ presence of this device (every 10 min)
import type { JournalAppareil, Stmt } from "../lib/bridge";
import { instantIso, enMillisecondes, type LocalOp, type NoteDeJournal, type TableName } from "../db";
import type { LectureRegistre, Registre } from "./registre";
import {
  CLE_HLC,
  PERIODE_PRESENCE,
  SEUIL_COMPACTAGE,
  META_SYNCHRONISEES,
  cleDe,
  cleLigne,
  cleMeta,
  decouperEnvois,
  diffMeta,
  estClockValide,
  fusionnerOpsParTranches,
  gagnante,
  genreMeta,
  lireEnvoi,
  ligneDeCle,
  nomFichier,
  replierMeta,
  validerOp,
  validerPresence,
  valeurEntree,
  type EnvoiJournal,
  type Ligne,
  type OpJournal,
  type PresenceAppareil,
} from "./ops";

/** The marker by which a file still arriving from iCloud Drive is told apart. */
export const MARQUEUR_EN_TELECHARGEMENT = "ICLOUD_EN_TELECHARGEMENT";
export const FICHIER_PRESENCE = "presence.zst";

export interface TransportJournal {
  lister(): Promise<JournalAppareil[]>;
  ecrire(appareil: string, nom: string, texte: string): Promise<void>;
  lire(appareil: string, nom: string): Promise<string>;
  supprimer(appareil: string, noms: readonly string[]): Promise<number>;
}

export interface BaseLien {
  /** The synchronised tables, catalogue order. */
  readonly tables: readonly TableName[];
  ligne(table: TableName, id: string): Ligne | undefined;
  lignes(table: TableName): Iterable<Ligne>;
  /**
   * Applies row writes without journaling them again, in one transaction
   * with `avec`: replicated meta values (stored raw, never journaled again)
   * and a change of the engine's bookkeeping.
   */
  appliquer(ecritures: LocalOp[], avec?: { meta?: readonly (readonly [string, unknown])[]; registre?: Registre }): Promise<void>;
  getMeta(cle: string): Promise<unknown>;
  /** Writes a meta value without journaling it. */
  setMetaBrut(cle: string, valeur: unknown): Promise<void>;
  /** Stores a change of the engine's bookkeeping on its own. */
  enregistrer(registre: Registre): Promise<void>;
  /** The statements that store a change of the bookkeeping inside a write of the caller's. */
  instructions(registre: Registre): Stmt[];
  /** Reads the bookkeeping back. */
  readonly registre: LectureRegistre;
  /** Settles once the local writes queued so far have landed. */
  patienter?(): Promise<void>;
  /** Runs `travail` with the change events of its applied writes told once, at its end. */
  retenir?<T>(travail: () => Promise<T>): Promise<T>;
  /** Several `appliquer` with `avec` in one transaction; null (or absent) where the base has none. */
  groupe?(): GroupeLien | null;
}

/** Writes applied as `BaseLien.appliquer` does, all in one transaction (`BaseLien.groupe`). */
export interface GroupeLien {
  /** Applies and sends one write; settles once it has answered (a refusal shows at `terminer`). */
  appliquer(ecritures: LocalOp[], avec: { meta?: readonly (readonly [string, unknown])[]; registre: Registre }): Promise<void>;
  /** Commits; a refusal is thrown, every write of the group undone. */
  terminer(): Promise<void>;
}

export interface IdentiteJournal {
  id: string;
  nom: string;
}

export interface EntreesLien {
  moi: IdentiteJournal;
  transport: TransportJournal;
  base: BaseLien;
  maintenant?: () => number;
  /** A secondary window's suffix; absent for the main window. */
  fenetre?: string;
  /** False: this engine never writes a presence file. */
  presence?: boolean;
  /** Random fraction for file names (default Math.random). */
  hasard?: () => number;
  /** Lets the page breathe between two files of a pull and within a long one (default: a message's turn). */
  ceder?: () => Promise<void>;
}

export interface BilanTirage {
  /** Row writes plus meta entries applied. */
  appliquees: number;
  /** Files applied. */
  lus: number;
  /** Files still arriving. */
  enAttente: number;
  /** Files that could not be read or parsed (retried at the next pull). */
  illisibles: number;
  /** Malformed operations skipped in files that were applied. */
  ignorees: number;
  /** The other devices' presence, in listing order. */
  appareils: PresenceAppareil[];
}

/** Files dealt with so far (applied, or skipped until a later pull) out of the files to read. */
export type ProgresTirage = (faits: number, total: number) => void;

/** A change the local database hands over: a row written, or deleted with the clock it had. */
export type Changement = LocalOp;

/** How far ahead of this device's time a remote clock may be (one day, as for progression files). */
export const AVANCE_MAX = 24 * 60 * 60 * 1000;

/** A pending operation and its number in this window's buffer. */
interface Attente {
  readonly n: number;
  readonly op: OpJournal;
}

// Meta values of an earlier version of this program, moved into rows at first use.
const CLE_LUS = "lien.lus";
const CLE_FENETRES = "lien.fenetres";
const CLE_INSTANTANE = "lien.instantane";

function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

/** Operations checked between two turns given back to the page. */
const OPS_PAR_TRANCHE = 2_000;
// A group of pulled files is committed at this many rows (a commit of
// 50,000 review logs costs SQLite half as much per row as five of 10,000)
// or after this long, which this window's own writes may wait.
const GROUPE_LIGNES = 50_000;
const GROUPE_MS = 3_000;
// Rows of one request of a group: putting them in memory, encoding and
// sending them is one task of the page.
const LIGNES_PAR_ENVOI = 2_500;

/**
 * A turn of the event loop through a message, not a timer: the engine delays
 * nested timers by a few milliseconds, which a pull yielding a thousand
 * times would pay in seconds.
 */
function cedeParDefaut(): Promise<void> {
  if (typeof MessageChannel !== "function") return new Promise((r) => setTimeout(r, 0));
  return new Promise((r) => {
    const canal = new MessageChannel();
    canal.port1.onmessage = () => {
      canal.port1.close();
      r();
    };
    canal.port2.postMessage(null);
  });
}

/** A file's operations merged with what the device holds: what to write and the clocks they set. */
interface Fusion {
  ecritures: LocalOp[];
  meta: [string, unknown][];
  /** Meta entries applied. */
  entrees: number;
  horloges: Map<string, number>;
}

/** A file read and checked ahead: its operations, none (not ours to apply), or why it could not be read. */
type Preparation = { ops: OpJournal[]; enAvance: boolean } | { ops: null } | { erreur: unknown };

export function creerLien(entrees: EntreesLien) {
  const { moi, transport, base } = entrees;
  const maintenant = entrees.maintenant ?? Date.now;
  const hasard = entrees.hasard ?? Math.random;
  const ceder = entrees.ceder ?? cedeParDefaut;
  const fenetre = entrees.fenetre;
  const f = fenetre ?? "";
  const suffixe = fenetre ? `.${fenetre}` : "";
  const cleTamponAncienne = `lien.tampon${suffixe}`;
  const tables: ReadonlySet<string> = new Set(base.tables);

  // ---- Clock ----

  let horloge = 0;
  function lever(t: unknown): void {
    if (estClockValide(t) && t > horloge) horloge = t;
  }
  function tic(): number {
    horloge = Math.max(Math.floor(maintenant()), horloge + 1);
    return horloge;
  }
  /** The latest clock a remote operation may carry now: later ones wait for their time. */
  const borne = (): number => Math.floor(maintenant()) + AVANCE_MAX;

  // This window's clock map in memory. It is stored a few entries at a time
  // (`_lien_horloges`), each with the write or the pulled file that moved it.
  const horloges = new Map<string, number>();
  let horlogesChargees = false;
  function leverCle(cle: string, at: number): boolean {
    if (!estClockValide(at) || at <= (horloges.get(cle) ?? -1)) return false;
    horloges.set(cle, at);
    return true;
  }

  // Operations of "del" or "meta" kind whose clock must be checked against
  // the other windows' clocks of their key before they are written, and
  // those recorded in this run before the clock map was loaded (checked
  // against every stored clock of their key when it loads).
  const marquees = new Set<Attente>();
  const avantChargement = new Set<Attente>();

  /** A deletion followed in the buffer by a write of the same row. */
  function suivieParUnEcrit(a: Attente): boolean {
    if (a.op.t !== "del") return false;
    const k = cleDe(a.op);
    for (let i = tampon.length - 1; i >= 0 && tampon[i] !== a; i -= 1) {
      const b = tampon[i]!;
      if (b.op.t === "put" && cleDe(b.op) === k) return true;
    }
    return false;
  }

  /** Loads every window's stored clock map once (the legacy meta values folded in). */
  let chargement: Promise<void> | null = null;
  function chargerHorloges(): Promise<void> {
    chargement ??= (async () => {
      const stockees = await base.registre.horloges();
      const anciennes: [string, number][] = [];
      const clesAnciennes: string[] = [];
      const fenetres = await base.getMeta(CLE_FENETRES);
      const cles = new Set(["lien.horloges", `lien.horloges${suffixe}`]);
      if (Array.isArray(fenetres)) for (const w of fenetres) if (typeof w === "string") cles.add(`lien.horloges.${w}`);
      for (const cle of cles) {
        const carte = await base.getMeta(cle);
        if (!estObjet(carte)) continue;
        clesAnciennes.push(cle);
        for (const [k, v] of Object.entries(carte)) if (estClockValide(v)) anciennes.push([k, v]);
      }
      const toutes: [string, number][] = [...anciennes];
      for (const carte of stockees.values()) for (const e of carte) toutes.push(e);
      // Operations recorded before the load: a stored clock of their key
      // (an earlier run of this window, another window) comes first.
      const plusHautes = new Map<string, number>();
      for (const [k, v] of toutes) if (v > (plusHautes.get(k) ?? -1)) plusHautes.set(k, v);
      const relevees: Attente[] = [];
      for (const a of avantChargement) {
        const p = plusHautes.get(cleDe(a.op));
        if (p !== undefined && a.op.at <= p && tampon.includes(a) && !suivieParUnEcrit(a)) relevees.push(a);
      }
      avantChargement.clear();
      for (const [k, v] of plusHautes) {
        if (k === CLE_HLC) lever(v);
        else leverCle(k, v);
      }
      for (const a of relevees) {
        lever(plusHautes.get(cleDe(a.op)));
        a.op.at = tic();
        leverCle(cleDe(a.op), a.op.at);
        aRestocker.add(a);
      }
      horlogesChargees = true;
      if (anciennes.length > 0) {
        // Clock maps of an earlier version of this program, kept whole in the meta store: moved into rows once.
        await base.enregistrer({ fenetre: f, horloges: [...plusHautes].filter(([k]) => k !== CLE_HLC) });
        for (const cle of clesAnciennes) await base.setMetaBrut(cle, null);
      }
    })().catch((erreur: unknown) => {
      chargement = null;
      throw erreur;
    });
    return chargement;
  }

  // ---- Pending buffer ----

  let tampon: Attente[] = [];
  // Numbers of this window's pending operations: increasing across runs of
  // the window (a run starts above the milliseconds of its start, far above
  // what the previous run could have used), so a new one never takes the
  // place of one still stored.
  let prochain = Math.floor(maintenant()) * 1000;
  let dernierStocke = 0;
  function numero(): number {
    prochain = Math.max(prochain + 1, dernierStocke + 1);
    return prochain;
  }
  // Pending operations whose stored row is older than memory (a new clock).
  const aRestocker = new Set<Attente>();

  function prendreEnCompte(op: OpJournal): void {
    lever(op.at);
    if (op.t !== "put") leverCle(cleDe(op), op.at);
  }

  const demarrage: Promise<void> = (async () => {
    const stockees = await base.registre.attente(f);
    const reprises: Attente[] = [];
    for (const { n, op: brute } of stockees) {
      dernierStocke = Math.max(dernierStocke, n);
      const op = validerOp(brute, tables);
      if (!op) continue;
      prendreEnCompte(op);
      const a = { n, op };
      if (op.t !== "put") marquees.add(a);
      reprises.push(a);
    }
    // The buffer of an earlier version of this program, one meta value: moved into rows once.
    const ancien = await base.getMeta(cleTamponAncienne);
    const migrees: Attente[] = [];
    if (Array.isArray(ancien)) {
      for (const brute of ancien) {
        const op = validerOp(brute, tables);
        if (!op) continue;
        prendreEnCompte(op);
        migrees.push({ n: numero(), op });
      }
    }
    tampon = [...reprises, ...migrees, ...tampon];
    if (fenetre) {
      // Listed for the main window, which takes over what this one leaves.
      const liste = await base.getMeta(CLE_FENETRES);
      const fenetres = Array.isArray(liste) ? liste.filter((w): w is string => typeof w === "string") : [];
      if (!fenetres.includes(fenetre)) await base.setMetaBrut(CLE_FENETRES, [...fenetres, fenetre]);
    }
    if (ancien !== undefined && ancien !== null) {
      if (migrees.length > 0) await base.enregistrer({ fenetre: f, ajouter: migrees });
      await base.setMetaBrut(cleTamponAncienne, null);
    }
  })().catch((erreur: unknown) => console.error("[lien] tampon illisible", erreur));

  // Stores of changes recorded without a write to carry them (noterEcritures, noterMeta, reprendre).
  const stockages = new Set<Promise<void>>();
  function stocker(registre: Registre): void {
    const p = (async () => {
      await demarrage;
      await base.enregistrer(registre);
    })()
      .catch((erreur: unknown) => console.error("[lien] tampon non enregistré", erreur))
      .finally(() => stockages.delete(p));
    stockages.add(p);
  }

  /**
   * The re-stamp: a marked "del" or "meta" operation whose clock is not
   * above what another window of this device already used for its key, or
   * above an earlier pending operation of the key, takes a new clock. This
   * window's own clocks are in memory and were already passed at recording.
   * A deletion followed in the buffer by a write of the same row keeps its
   * clock: moved past it, it would remove the row everywhere but here.
   */
  async function restamper(): Promise<void> {
    await demarrage;
    await chargerHorloges();
    if (marquees.size > 0) {
      const autres = await horlogesDesAutres([...new Set([...marquees].map((a) => cleDe(a.op)))]);
      // Deletions followed by a write of their row, found from the end.
      const ecritsApres = new Set<string>();
      const suivies = new Set<Attente>();
      for (let i = tampon.length - 1; i >= 0; i -= 1) {
        const a = tampon[i]!;
        if (a.op.t === "put") ecritsApres.add(cleDe(a.op));
        else if (a.op.t === "del" && ecritsApres.has(cleDe(a.op))) suivies.add(a);
      }
      const precedents = new Map<string, number>();
      for (const a of tampon) {
        if (a.op.t === "put") continue;
        const k = cleDe(a.op);
        const p = Math.max(autres.get(k) ?? 0, precedents.get(k) ?? 0);
        if (marquees.has(a) && a.op.at <= p && !suivies.has(a)) {
          lever(p);
          a.op.at = tic();
          leverCle(k, a.op.at);
          aRestocker.add(a);
        }
        precedents.set(k, a.op.at);
      }
      marquees.clear();
    }
    const ajouter = [...aRestocker].filter((a) => tampon.includes(a));
    aRestocker.clear();
    if (ajouter.length > 0) {
      await base.enregistrer({
        fenetre: f,
        ajouter,
        horloges: [...ajouter.map((a) => [cleDe(a.op), a.op.at] as const), [CLE_HLC, horloge]],
      });
    }
  }

  // ---- The chain ----

  let chaine: Promise<unknown> = Promise.resolve();
  function enChaine<T>(travail: () => Promise<T>): Promise<T> {
    const resultat = chaine.then(travail);
    chaine = resultat.catch(() => undefined);
    return resultat;
  }

  // ---- Recording local changes ----

  function ajouterAuTampon(op: OpJournal, nouvelles: Attente[]): Attente {
    const a = { n: numero(), op };
    tampon.push(a);
    nouvelles.push(a);
    if (!horlogesChargees && op.t !== "put") avantChargement.add(a);
    return a;
  }

  function oublier(nouvelles: readonly Attente[]): void {
    const parties = new Set(nouvelles);
    tampon = tampon.filter((a) => !parties.has(a));
    for (const a of nouvelles) {
      marquees.delete(a);
      avantChargement.delete(a);
    }
  }

  /**
   * Records local row changes as pending operations and answers what the
   * caller stores in the same transaction as the changes (null when
   * nothing was recorded). A put whose clock cannot travel as it is gets a
   * new one, written into the row itself before it is stored.
   */
  function enregistrerEcritures(changements: readonly Changement[]): NoteDeJournal | null {
    return noterEnMemoire(changements)?.note ?? null;
  }

  function noterEnMemoire(changements: readonly Changement[]): { note: NoteDeJournal; nouvelles: Attente[] } | null {
    const nouvelles: Attente[] = [];
    const parChangement: (Attente | null)[] = [];
    const restampees: LocalOp[] = [];
    for (const c of changements) {
      if (!tables.has(c.table)) {
        parChangement.push(null);
        continue;
      }
      if (c.kind === "put") {
        const at = enMillisecondes(c.row.updated_at);
        const tombe = horloges.get(cleLigne(c.table, String(c.row.id))) ?? 0;
        let stamp = at;
        if (at === 0 || !estClockValide(at) || at <= tombe) {
          // Without a readable clock, receivers would compare against 0
          // while we ticked; at or below the row's tombstone (made again in
          // the millisecond of its deletion, or by a device whose clock is
          // behind), every other device would refuse it. Either way the row
          // travels, and stays here, with a fresh clock.
          lever(tombe);
          stamp = tic();
          c.row.updated_at = instantIso(stamp);
          restampees.push(c);
        } else {
          lever(at);
        }
        parChangement.push(ajouterAuTampon({ t: "put", table: c.table, row: c.row, at: stamp }, nouvelles));
      } else {
        lever(enMillisecondes(c.vu));
        const op: OpJournal = { t: "del", table: c.table, id: String(c.id), at: tic() };
        leverCle(cleDe(op), op.at);
        const a = ajouterAuTampon(op, nouvelles);
        marquees.add(a);
        parChangement.push(a);
      }
    }
    if (nouvelles.length === 0) return null;
    const note: NoteDeJournal = {
      instructions: (debut, fin) => {
        const ajouter = parChangement.slice(debut, fin).filter((a): a is Attente => a !== null);
        return ajouter.length ? base.instructions({ fenetre: f, ajouter }) : [];
      },
      annuler: () => oublier(nouvelles),
      restampees,
    };
    return { note, nouvelles };
  }

  /**
   * Records local row changes and stores them on their own (no write
   * carries them); a row stamped again here is stored again, after the
   * write that told us.
   */
  function noterEcritures(changements: readonly Changement[]): void {
    const r = noterEnMemoire(changements);
    if (!r) return;
    stocker({ fenetre: f, ajouter: r.nouvelles });
    const restampees = r.note.restampees ?? [];
    if (restampees.length > 0) {
      queueMicrotask(() => {
        base.appliquer([...restampees]).catch((erreur: unknown) => console.error("[lien] horodatage local", erreur));
      });
    }
  }

  function enregistrerMeta(cle: string, ancien: unknown, nouveau: unknown): NoteDeJournal | null {
    return noterMetaEnMemoire(cle, ancien, nouveau)?.note ?? null;
  }

  function noterMetaEnMemoire(cle: string, ancien: unknown, nouveau: unknown): { note: NoteDeJournal; nouvelles: Attente[] } | null {
    const genre = genreMeta(cle);
    if (!genre) return null;
    const nouvelles: Attente[] = [];
    for (const { entree, valeur } of diffMeta(genre, ancien, nouveau)) {
      const k = cleMeta(cle, entree);
      if (horlogesChargees) lever(horloges.get(k));
      const op: OpJournal = { t: "meta", cle, entree, valeur, at: tic() };
      leverCle(k, op.at);
      marquees.add(ajouterAuTampon(op, nouvelles));
    }
    if (nouvelles.length === 0) return null;
    const note: NoteDeJournal = {
      instructions: () => base.instructions({ fenetre: f, ajouter: nouvelles }),
      annuler: () => oublier(nouvelles),
    };
    return { note, nouvelles };
  }

  function noterMeta(cle: string, ancien: unknown, nouveau: unknown): void {
    const r = noterMetaEnMemoire(cle, ancien, nouveau);
    if (r) stocker({ fenetre: f, ajouter: r.nouvelles });
  }

  function reprendre(ops: readonly OpJournal[]): void {
    const nouvelles: Attente[] = [];
    for (const op of ops) {
      prendreEnCompte(op);
      const a = ajouterAuTampon(op, nouvelles);
      if (op.t !== "put") marquees.add(a);
    }
    if (nouvelles.length > 0) stocker({ fenetre: f, ajouter: nouvelles });
  }

  // ---- Writing files ----

  async function ecrireFichiers(ops: readonly OpJournal[]): Promise<void> {
    const lots = decouperEnvois(ops);
    for (let n = 0; n < lots.length; n += 1) {
      const ms = Math.floor(maintenant());
      const envoi: EnvoiJournal = { v: 1, appareil: moi.id, nom: moi.nom, ecrit: instantIso(ms), ops: lots[n] };
      await transport.ecrire(moi.id, nomFichier(ms, hasard(), n), JSON.stringify(envoi));
    }
  }

  function vider(): Promise<number> {
    return enChaine(async () => {
      await demarrage;
      // The writes that recorded these operations land first: a file never
      // carries a change this device has not stored.
      await base.patienter?.();
      await Promise.all([...stockages]);
      await restamper();
      if (tampon.length === 0) return 0;
      const pris = tampon;
      tampon = [];
      try {
        await ecrireFichiers(pris.map((a) => a.op));
      } catch (erreur) {
        tampon = [...pris, ...tampon];
        throw erreur;
      }
      const cles: [string, number][] = [];
      let dernier = 0;
      for (const a of pris) {
        if (a.op.t !== "put") cles.push([cleDe(a.op), horloges.get(cleDe(a.op)) ?? a.op.at]);
        if (a.n > dernier) dernier = a.n;
      }
      cles.push([CLE_HLC, horloge]);
      try {
        await base.enregistrer({ fenetre: f, retirerJusqua: dernier, horloges: cles });
      } catch (erreur) {
        // The files are written; what stays stored is written again at the
        // next start, which the merge of the other devices takes twice.
        console.error("[lien] tampon non vidé", erreur);
      }
      return pris.length;
    });
  }

  // ---- Pulling ----

  /** The other windows of this device that keep a buffer or a clock map. */
  async function autresFenetres(): Promise<string[]> {
    const liste = await base.getMeta(CLE_FENETRES);
    const fenetres = new Set(Array.isArray(liste) ? liste.filter((w): w is string => typeof w === "string") : []);
    for (const w of await base.registre.fenetres()) fenetres.add(w);
    if (fenetre) fenetres.add("");
    fenetres.delete(f);
    return [...fenetres];
  }

  /**
   * The other windows' tombstones and meta clocks (all, or of `cles`),
   * stored or still pending there.
   */
  async function horlogesDesAutres(cles?: readonly string[]): Promise<Map<string, number>> {
    const sortie = new Map<string, number>();
    const monter = (k: string, v: number): void => {
      if (v > (sortie.get(k) ?? -1)) sortie.set(k, v);
    };
    for (const carte of (await base.registre.horloges(cles, f)).values()) {
      for (const [k, v] of carte) if (k !== CLE_HLC) monter(k, v);
    }
    const voulues = cles ? new Set(cles) : null;
    for (const w of await autresFenetres()) {
      for (const { op: brute } of await base.registre.attente(w)) {
        const op = validerOp(brute, tables);
        if (op && op.t !== "put" && (!voulues || voulues.has(cleDe(op)))) monter(cleDe(op), op.at);
      }
    }
    return sortie;
  }

  /**
   * The checked operations of a file's text; none when it is not one of
   * ours: unreadable (counted in `illisibles`) or of another format version
   * (left for a later version of this program). Parsed and checked in
   * slices, the page given back between them.
   */
  async function lireFichier(texte: string, bilan: BilanTirage): Promise<Preparation> {
    let corps: unknown;
    try {
      corps = await lireEnvoi(texte, ceder);
    } catch {
      bilan.illisibles += 1;
      return { ops: null };
    }
    if (!estObjet(corps) || corps.v !== 1 || !Array.isArray(corps.ops)) return { ops: null };
    const bruts = corps.ops as unknown[];
    const ops: OpJournal[] = [];
    const limite = borne();
    let enAvance = false;
    for (let k = 0; k < bruts.length; k += 1) {
      if (k > 0 && k % OPS_PAR_TRANCHE === 0) await ceder();
      const op = validerOp(bruts[k], tables);
      if (!op) bilan.ignorees += 1;
      else if (op.at > limite || (op.t === "put" && enMillisecondes(op.row.updated_at) > limite)) {
        // Stamped ahead of any honest clock: it would drag this device's
        // clock with it. Left out, and the file read again at each pull
        // until its time has come.
        bilan.ignorees += 1;
        enAvance = true;
      } else ops.push(op);
    }
    return { ops, enAvance };
  }

  /**
   * Merges the operations of one file with what this device holds (its
   * rows in memory, its clocks and, with `enCours`, the clocks of the file
   * before, still being stored).
   */
  async function fusionnerFichier(ops: readonly OpJournal[], enCours: ReadonlyMap<string, number> | null): Promise<Fusion> {
    for (const op of ops) lever(op.at);
    const valeurs = new Map<string, unknown>();
    for (const op of ops) {
      if (op.t === "meta" && genreMeta(op.cle) && !valeurs.has(op.cle)) valeurs.set(op.cle, await base.getMeta(op.cle));
    }
    const resultat = await fusionnerOpsParTranches(
      ops,
      {
        ligne: (table, id) => base.ligne(table, id),
        horloge: (k) => Math.max(horloges.get(k) ?? 0, enCours?.get(k) ?? 0),
        entreeMeta: (cle, entree) => {
          const genre = genreMeta(cle);
          return genre ? valeurEntree(genre, valeurs.get(cle), entree) : null;
        },
      },
      ceder,
      OPS_PAR_TRANCHE,
    );
    const meta: [string, unknown][] = [];
    let entrees = 0;
    for (const [cle, liste] of resultat.meta) {
      const genre = genreMeta(cle);
      if (!genre) continue;
      meta.push([cle, replierMeta(genre, valeurs.get(cle), liste)]);
      entrees += liste.length;
    }
    return { ecritures: resultat.ecritures, meta, entrees, horloges: resultat.horloges };
  }

  /**
   * Applies a file's merge, and stores in the same transaction the clocks
   * it sets, this engine's clock and the file's read mark (when given):
   * after a kill, either all of it is stored or none, and the file is read
   * again. Memory holds its rows as soon as this is called.
   */
  async function stockerFichier(fusion: Fusion, lu: readonly [string, string] | null): Promise<number> {
    const nouvelles = [...fusion.horloges].filter(([k, at]) => at > (horloges.get(k) ?? -1));
    await base.appliquer(fusion.ecritures, {
      meta: fusion.meta,
      registre: { fenetre: f, horloges: [...nouvelles, [CLE_HLC, horloge]], lus: lu ? [lu] : [] },
    });
    for (const [k, at] of nouvelles) leverCle(k, at);
    return fusion.ecritures.length + fusion.entrees;
  }

  /**
   * Files stored together in one transaction, each with its clocks and read
   * mark: a kill keeps all of them or none, and the commits of a pull of
   * many files are fewer.
   */
  interface Groupe {
    base: GroupeLien;
    fichiers: { ops: readonly OpJournal[]; fusion: Fusion; lu: readonly [string, string] | null; appareil: string; nom: string }[];
    /** The clocks its files set, for the merge of the next. */
    horloges: Map<string, number>;
    lignes: number;
    ouvert: number;
  }

  /**
   * Adds a file's merge to the group: its rows go as requests of
   * LIGNES_PAR_ENVOI, the page given back between two, the last one with
   * the file's meta values, clocks and read mark. The group's one
   * transaction keeps the file whole all the same.
   */
  async function ajouterAuGroupe(
    g: Groupe,
    fusion: Fusion,
    ops: readonly OpJournal[],
    lu: readonly [string, string] | null,
    appareil: string,
    nom: string,
  ): Promise<void> {
    const nouvelles = [...fusion.horloges].filter(([k, at]) => at > Math.max(horloges.get(k) ?? -1, g.horloges.get(k) ?? -1));
    for (const [k, at] of nouvelles) g.horloges.set(k, at);
    g.fichiers.push({ ops, fusion, lu, appareil, nom });
    g.lignes += fusion.ecritures.length + fusion.entrees;
    const { ecritures } = fusion;
    let debut = 0;
    // Answered in the order sent; a refusal ends the transaction and shows at the commit.
    for (; ecritures.length - debut > LIGNES_PAR_ENVOI; debut += LIGNES_PAR_ENVOI) {
      g.base.appliquer(ecritures.slice(debut, debut + LIGNES_PAR_ENVOI), { registre: { fenetre: f } }).catch(() => undefined);
      await ceder();
    }
    g.base
      .appliquer(debut === 0 ? ecritures : ecritures.slice(debut), {
        meta: fusion.meta,
        registre: { fenetre: f, horloges: [...nouvelles, [CLE_HLC, horloge]], lus: lu ? [lu] : [] },
      })
      .catch(() => undefined);
  }

  /** The files already applied, by device (the legacy meta value folded in once). */
  async function lireMarques(): Promise<Map<string, Set<string>>> {
    const marques = await base.registre.lus();
    const anciennes = await base.getMeta(CLE_LUS);
    if (!estObjet(anciennes)) return marques;
    const lus: [string, string][] = [];
    for (const [appareil, noms] of Object.entries(anciennes)) {
      if (!Array.isArray(noms)) continue;
      let s = marques.get(appareil);
      if (!s) marques.set(appareil, (s = new Set()));
      for (const nom of noms) if (typeof nom === "string") {
        s.add(nom);
        lus.push([appareil, nom]);
      }
    }
    await base.enregistrer({ fenetre: f, lus });
    await base.setMetaBrut(CLE_LUS, null);
    return marques;
  }

  let dernierePresence = 0;

  function tirer(progres?: ProgresTirage): Promise<BilanTirage> {
    return enChaine(async () => {
      await demarrage;
      await chargerHorloges();
      const liste = await transport.lister();
      const marques = await lireMarques();
      // A pull must not bring back what another window of this device deleted.
      for (const [k, v] of await horlogesDesAutres()) leverCle(k, v);
      const bilan: BilanTirage = { appliquees: 0, lus: 0, enAttente: 0, illisibles: 0, ignorees: 0, appareils: [] };
      const autres = liste.filter((a) => a.appareil !== moi.id);
      // Marks of files no longer in their device's folder (compacted away) are forgotten.
      const oublies: [string, string][] = [];
      for (const a of autres) {
        const listes = new Set(a.fichiers.map((x) => x.nom));
        for (const nom of marques.get(a.appareil) ?? []) if (!listes.has(nom)) oublies.push([a.appareil, nom]);
      }
      if (oublies.length > 0) await base.enregistrer({ fenetre: f, oublies });
      const aLire = autres.map((a) => {
        const deja = marques.get(a.appareil) ?? new Set<string>();
        return { a, fichiers: a.fichiers.filter((x) => x.nom !== FICHIER_PRESENCE && !deja.has(x.nom)) };
      });
      const total = aLire.reduce((n, x) => n + x.fichiers.length, 0);
      progres?.(0, total);

      for (const { a } of aLire) {
        const presence = a.fichiers.find((x) => x.nom === FICHIER_PRESENCE);
        if (!presence?.pret) continue;
        try {
          const p = validerPresence(JSON.parse(await transport.lire(a.appareil, FICHIER_PRESENCE)));
          if (p) bilan.appareils.push(p);
        } catch {
          // A presence file is a courtesy: a bad one changes nothing.
        }
      }

      // One file is prepared ahead: read (decompressed natively), parsed and
      // checked while the file before is merged and stored, none of which
      // it depends on.
      const suite = aLire.flatMap(({ a, fichiers }) => fichiers.map((fichier) => ({ appareil: a.appareil, fichier })));
      const preparations = new Map<number, Promise<Preparation>>();
      const preparees = new Set<number>();
      const lancer = (i: number): void => {
        const x = suite[i];
        if (!x || !x.fichier.pret || preparations.has(i)) return;
        preparations.set(
          i,
          transport
            .lire(x.appareil, x.fichier.nom)
            .then(
              (texte) => lireFichier(texte, bilan).catch((erreur: unknown): Preparation => ({ erreur })),
              (erreur: unknown): Preparation => ({ erreur }),
            )
            .finally(() => preparees.add(i)),
        );
      };
      // A file's merge is computed while the file before is being stored
      // (memory already holds its rows, its clocks are looked up beside
      // ours), then applied once that store has landed; had it failed, the
      // merge is made again without it.
      let enVol: { fin: Promise<boolean>; horloges: ReadonlyMap<string, number> } | null = null;
      let finis = 0;
      const fini = (): void => {
        finis += 1;
        progres?.(finis, total);
      };
      const reussi = (n: number, enAvance: boolean): void => {
        bilan.appliquees += n;
        if (!enAvance) bilan.lus += 1;
        fini();
      };
      const echoue = (appareil: string, nom: string, erreur: unknown): void => {
        // A file that cannot be merged or stored never stops the others: counted, and tried again.
        console.error("[lien] fichier non appliqué", appareil, nom, erreur);
        bilan.illisibles += 1;
        fini();
      };
      // Files go in groups (`BaseLien.groupe`) while the next are merged; a
      // group is committed once it holds GROUPE_LIGNES rows or has been open
      // GROUPE_MS (this window's other writes wait for it meanwhile, and it
      // waits no longer for a file being read), or before a file with meta
      // values, which are read through the queue.
      // A refused group is undone whole, then its files stored one by one.
      let groupe: Groupe | null = null;
      const fermerGroupe = async (g: Groupe): Promise<boolean> => {
        try {
          await g.base.terminer();
        } catch {
          for (const x of g.fichiers) {
            try {
              const fusion = await fusionnerFichier(x.ops, null);
              reussi(await stockerFichier(fusion, x.lu), x.lu === null);
            } catch (erreur) {
              echoue(x.appareil, x.nom, erreur);
            }
          }
          return false;
        }
        for (const [k, at] of g.horloges) leverCle(k, at);
        for (const x of g.fichiers) reussi(x.fusion.ecritures.length + x.fusion.entrees, x.lu === null);
        return true;
      };
      const avecMeta = (ops: readonly OpJournal[]): boolean => ops.some((op) => op.t === "meta" && genreMeta(op.cle) !== null);
      const appliquerTout = async (): Promise<void> => {
        try {
          await appliquerLesFichiers();
        } finally {
          // A group left open would hold this window's write queue for good.
          if (groupe) {
            const g = groupe;
            groupe = null;
            await fermerGroupe(g);
          }
        }
      };
      const appliquerLesFichiers = async (): Promise<void> => {
        for (let i = 0; i < suite.length; i += 1) {
          const { appareil, fichier } = suite[i]!;
          if (!fichier.pret) {
            bilan.enAttente += 1;
            fini();
            continue;
          }
          lancer(i);
          let suivant = i + 1;
          while (suivant < suite.length && !suite[suivant]!.fichier.pret) suivant += 1;
          lancer(suivant);
          const attente = preparations.get(i)!;
          if (groupe && !preparees.has(i)) {
            // A group waits for a file being read only until its time is up, then commits meanwhile.
            const g = groupe;
            let minuterie: ReturnType<typeof setTimeout> | undefined;
            const aTemps = await Promise.race([
              attente.then(() => true),
              new Promise<boolean>((fin) => (minuterie = setTimeout(() => fin(false), Math.max(0, g.ouvert + GROUPE_MS - performance.now())))),
            ]);
            clearTimeout(minuterie);
            if (!aTemps) {
              groupe = null;
              enVol = { fin: fermerGroupe(g), horloges: g.horloges };
            }
          }
          const prete = await attente;
          preparations.delete(i);
          preparees.delete(i);
          if ("erreur" in prete) {
            if (String(prete.erreur).includes(MARQUEUR_EN_TELECHARGEMENT)) bilan.enAttente += 1;
            else bilan.illisibles += 1;
            fini();
            continue;
          }
          if (prete.ops === null) {
            fini();
            continue;
          }
          const { ops, enAvance } = prete;
          await ceder();
          const lu = enAvance ? null : ([appareil, fichier.nom] as const);
          if (groupe && avecMeta(ops)) {
            const g = groupe;
            groupe = null;
            enVol = { fin: fermerGroupe(g), horloges: g.horloges };
          }
          if (groupe) {
            const fusion = await fusionnerFichier(ops, groupe.horloges).catch(() => null);
            if (!fusion) echoue(appareil, fichier.nom, new Error("fusion impossible"));
            else await ajouterAuGroupe(groupe, fusion, ops, lu, appareil, fichier.nom);
            if (groupe.lignes >= GROUPE_LIGNES || performance.now() - groupe.ouvert >= GROUPE_MS) {
              const g = groupe;
              groupe = null;
              enVol = { fin: fermerGroupe(g), horloges: g.horloges };
            }
            await ceder();
            continue;
          }
          const avant: typeof enVol = enVol;
          let fusion = await fusionnerFichier(ops, avant?.horloges ?? null).catch(() => null);
          if (avant) {
            enVol = null;
            if (!(await avant.fin)) fusion = await fusionnerFichier(ops, null).catch(() => null);
          }
          const nouveau = fusion && !avecMeta(ops) ? (base.groupe?.() ?? null) : null;
          if (fusion && nouveau) {
            groupe = { base: nouveau, fichiers: [], horloges: new Map(), lignes: 0, ouvert: performance.now() };
            await ajouterAuGroupe(groupe, fusion, ops, lu, appareil, fichier.nom);
            await ceder();
            continue;
          }
          const stockage = fusion ? stockerFichier(fusion, lu) : Promise.reject(new Error("fusion impossible"));
          enVol = {
            horloges: fusion?.horloges ?? new Map<string, number>(),
            fin: stockage.then(
              (n) => {
                reussi(n, enAvance);
                return true;
              },
              (erreur: unknown) => {
                echoue(appareil, fichier.nom, erreur);
                return false;
              },
            ),
          };
          await ceder();
        }
        if (groupe) {
          const g = groupe;
          groupe = null;
          await fermerGroupe(g);
        }
        if (enVol) await enVol.fin;
      };
      // The views and the other windows hear of the applied files once, at the end.
      if (base.retenir) await base.retenir(appliquerTout);
      else await appliquerTout();

      const t = Math.floor(maintenant());
      if (entrees.presence !== false && (dernierePresence === 0 || t - dernierePresence > PERIODE_PRESENCE)) {
        dernierePresence = t;
        const corps: PresenceAppareil = { id: moi.id, nom: moi.nom, vu: instantIso(t) };
        await transport.ecrire(moi.id, FICHIER_PRESENCE, JSON.stringify(corps)).catch(() => undefined);
      }
      progres?.(total, total);
      return bilan;
    });
  }

  // ---- Other windows ----

  function reprendreLesAutresFenetres(): Promise<number> {
    return enChaine(async () => {
      await demarrage;
      await chargerHorloges();
      const autres = (await autresFenetres()).filter((w) => w !== "");
      if (fenetre || autres.length === 0) return 0;
      const nouvelles: Attente[] = [];
      const clocks = await base.registre.horloges();
      const cles: [string, number][] = [];
      for (const w of autres) {
        const bruts: unknown[] = (await base.registre.attente(w)).map((x) => x.op);
        const ancien = await base.getMeta(`lien.tampon.${w}`);
        if (Array.isArray(ancien)) bruts.push(...(ancien as unknown[]));
        for (const brute of bruts) {
          const op = validerOp(brute, tables);
          if (!op) continue;
          prendreEnCompte(op);
          const a = ajouterAuTampon(op, nouvelles);
          if (op.t !== "put") marquees.add(a);
        }
        const cartes: Record<string, unknown>[] = [Object.fromEntries(clocks.get(w) ?? [])];
        const ancienne = await base.getMeta(`lien.horloges.${w}`);
        if (estObjet(ancienne)) cartes.push(ancienne);
        for (const carte of cartes) {
          for (const [k, v] of Object.entries(carte)) {
            if (k === CLE_HLC) lever(v);
            else if (typeof v === "number" && leverCle(k, v)) cles.push([k, v]);
          }
        }
      }
      cles.push([CLE_HLC, horloge]);
      // Taken over and cleared in one transaction: a kill keeps them in one window or the other.
      await base.enregistrer({ fenetre: f, ajouter: nouvelles, horloges: cles, effacerFenetres: autres });
      for (const w of autres) {
        await base.setMetaBrut(`lien.tampon.${w}`, null);
        await base.setMetaBrut(`lien.horloges.${w}`, null);
      }
      await base.setMetaBrut(CLE_FENETRES, []);
      return nouvelles.length;
    });
  }

  // ---- Snapshot and compaction ----

  function publierInstantane(force = false): Promise<number> {
    return enChaine(async () => {
      if (!force && (await base.getMeta(CLE_INSTANTANE)) === moi.id) return 0;
      await chargerHorloges();
      const ops: OpJournal[] = [];
      for (const table of base.tables) {
        for (const row of base.lignes(table)) {
          const at = enMillisecondes(row.updated_at);
          ops.push({ t: "put", table, row, at: estClockValide(at) && at > 0 ? at : 1 });
        }
      }
      for (const [cle, genre] of Object.entries(META_SYNCHRONISEES)) {
        const valeur = await base.getMeta(cle);
        for (const { entree, valeur: v } of diffMeta(genre, undefined, valeur)) {
          ops.push({ t: "meta", cle, entree, valeur: v, at: horloges.get(cleMeta(cle, entree)) ?? 1 });
        }
      }
      for (const [k, at] of horloges) {
        const ligne = ligneDeCle(k);
        if (!ligne || !tables.has(ligne.table) || base.ligne(ligne.table, ligne.id)) continue;
        ops.push({ t: "del", table: ligne.table, id: ligne.id, at });
      }
      await ecrireFichiers(ops);
      await base.setMetaBrut(CLE_INSTANTANE, moi.id);
      return ops.length;
    });
  }

  function compacter(seuil = SEUIL_COMPACTAGE): Promise<number> {
    return enChaine(async () => {
      const liste = await transport.lister();
      const miens = (liste.find((a) => a.appareil === moi.id)?.fichiers ?? []).filter(
        (f) => f.pret && f.nom !== FICHIER_PRESENCE,
      );
      if (miens.length <= seuil) return 0;
      const gardees = new Map<string, OpJournal>();
      for (const f of miens) {
        const corps = JSON.parse(await transport.lire(moi.id, f.nom)) as unknown;
        if (!estObjet(corps) || corps.v !== 1 || !Array.isArray(corps.ops)) {
          throw new Error(`journal illisible : ${f.nom}`);
        }
        for (const brute of corps.ops as unknown[]) {
          const op = validerOp(brute, tables);
          if (!op) continue;
          const k = cleDe(op);
          const avant = gardees.get(k);
          gardees.set(k, avant ? gagnante(avant, op) : op);
        }
      }
      // Every new file is written before any old one goes.
      await ecrireFichiers([...gardees.values()]);
      return transport.supprimer(
        moi.id,
        miens.map((f) => f.nom),
      );
    });
  }

  return {
    enregistrerEcritures,
    enregistrerMeta,
    noterEcritures,
    noterMeta,
    reprendre,
    reprendreLesAutresFenetres,
    vider,
    tirer,
    publierInstantane,
    compacter,
    enAttente: (): number => tampon.length,
    /**
     * Settles once the pending buffer and the clock map are loaded: a put
     * recorded from then on is checked against the row's tombstone. The
     * window records its changes with the engine only after this.
     */
    pret: async (): Promise<void> => {
      await demarrage;
      await chargerHorloges();
    },
    /** Settles once the changes recorded on their own (noterEcritures, noterMeta, reprendre) are stored. */
    stocke: async (): Promise<void> => {
      await demarrage;
      await Promise.all([...stockages]);
    },
  };
}

export type Lien = ReturnType<typeof creerLien>;
