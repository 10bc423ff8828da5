// Journal operations as data, and the pure functions that decide between
// them: clock keys, canonical JSON, the meta merge kinds, the merge of a
// batch of remote operations and the check of what a journal file holds.
//
// What must stay true:
//  1. Everything here is deterministic and independent of arrival order:
//     two devices that merge the same operations, in any order and any
//     number of times, end with the same rows, meta values and clocks.
//  2. A journal is untrusted input: anything that can write into the synced
//     folder can put a file there. `validerOp` lets through only operations
//     of a known kind on a synchronised table, with a text id, a clock in
//     range and, for rows, only catalogue columns. Nothing else reaches the
//     merge, so SQL is only ever built from catalogue names.
//  3. No clock, time or randomness comes from outside the arguments.
import { colonnesCompletes, enMillisecondes, estTableSync, tableCanonique, type LocalOp, type TableName } from "../db";

export type Ligne = Record<string, unknown>;

export type OpJournal =
  | { t: "put"; table: TableName; row: Ligne; at: number }
  | { t: "del"; table: TableName; id: string; at: number }
  | { t: "meta"; cle: string; entree: string; valeur: unknown; at: number };

export interface EnvoiJournal {
  v: 1;
  appareil: string;
  nom: string;
  ecrit: string;
  ops: OpJournal[];
}

export interface PresenceAppareil {
  id: string;
  nom: string;
  vu: string;
}

/** Payload limit of one journal file, in UTF-16 units of operation JSON. */
export const TAILLE_MAX_ENVOI = 4_000_000;
/** Above this many own files, the journal is rewritten. */
export const SEUIL_COMPACTAGE = 150;
/** Period of the presence file. */
export const PERIODE_PRESENCE = 10 * 60 * 1000;
/** Read marks are saved every this many applied files. */
export const MARQUES_PAR_SAUVEGARDE = 20;
/**
 * Clocks at or beyond this instant (1 January 3000) are refused: a value near
 * 2^53 would make `clock + 1` equal to the clock and stop it for good.
 */
export const AT_MAX = Date.UTC(3000, 0, 1);

export type GenreMeta = "carte" | "ensemble" | "entier";

/** The replicated meta keys and how their entries merge; every other key stays on the device. */
export const META_SYNCHRONISEES: Readonly<Record<string, GenreMeta>> = {
  docFiles: "carte",
  carnetFiles: "carte",
  deckDirs: "carte",
  "annote.projection": "carte",
  suppressions: "carte",
  docsAdoptesICloud: "carte",
  fusionsArbo: "carte",
  deckArchivesVues: "ensemble",
  postitTypes: "entier",
  surlignageTypes: "entier",
  remarqueTypes: "entier",
};

export function genreMeta(cle: string): GenreMeta | undefined {
  return Object.prototype.hasOwnProperty.call(META_SYNCHRONISEES, cle) ? META_SYNCHRONISEES[cle] : undefined;
}

const NUL = "\u0000";
/** The engine's own clock in the clock map. */
export const CLE_HLC = `${NUL}hlc`;

export const cleLigne = (table: string, id: string): string => `${table}${NUL}${id}`;
export const cleMeta = (cle: string, entree: string): string => `m${NUL}${cle}${NUL}${entree}`;

/** The clock key of an operation. */
export function cleDe(op: OpJournal): string {
  if (op.t === "meta") return cleMeta(op.cle, op.entree);
  return cleLigne(op.table, op.t === "put" ? String(op.row.id) : op.id);
}

/** A row key split back into table and id; null for meta keys and the engine's clock. */
export function ligneDeCle(cle: string): { table: TableName; id: string } | null {
  if (cle.startsWith(`m${NUL}`) || cle.startsWith(NUL)) return null;
  const i = cle.indexOf(NUL);
  const table = cle.slice(0, i);
  return i < 0 || !estTableSync(table) ? null : { table, id: cle.slice(i + 1) };
}

export function estClockValide(x: unknown): x is number {
  return typeof x === "number" && Number.isSafeInteger(x) && x >= 0 && x < AT_MAX;
}

function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

/** JSON with object members sorted by name: the tie-breaker of the merge. */
export function jsonCanonique(x: unknown): string {
  if (x === undefined) return "null";
  if (x === null || typeof x !== "object") return JSON.stringify(x) ?? "null";
  if (Array.isArray(x)) return `[${x.map((m) => jsonCanonique(m)).join(",")}]`;
  const o = x as Record<string, unknown>;
  const noms = Object.keys(o)
    .filter((n) => o[n] !== undefined)
    .sort();
  return `{${noms.map((n) => `${JSON.stringify(n)}:${jsonCanonique(o[n])}`).join(",")}}`;
}

/**
 * The tie-breaker text of a row: its table's columns as the store holds
 * them, a missing column and a null one alike (the store writes null for
 * both), columns of no catalogue left out. A row read back from the
 * database and the same row still in memory since its write must compare
 * equal, or two devices holding them break a tie differently.
 */
export function texteDeLigne(table: TableName, row: Ligne): string {
  const forme: Record<string, unknown> = {};
  for (const c of colonnesCompletes(table)) {
    const v = row[c];
    if (v !== undefined && v !== null) forme[c] = v;
  }
  return jsonCanonique(forme);
}

// ---- Meta entries ----

export interface EntreeMeta {
  entree: string;
  valeur: unknown;
}

/** The entries that turn `ancien` into `nouveau` for a key of this kind. */
export function diffMeta(genre: GenreMeta, ancien: unknown, nouveau: unknown): EntreeMeta[] {
  if (genre === "entier") {
    return JSON.stringify(ancien ?? null) === JSON.stringify(nouveau ?? null) ? [] : [{ entree: "*", valeur: nouveau ?? null }];
  }
  if (genre === "ensemble") {
    const avant = new Set(Array.isArray(ancien) ? ancien.map(String) : []);
    const apres = new Set(Array.isArray(nouveau) ? nouveau.map(String) : []);
    const entrees: EntreeMeta[] = [];
    for (const e of apres) if (!avant.has(e)) entrees.push({ entree: e, valeur: true });
    for (const e of avant) if (!apres.has(e)) entrees.push({ entree: e, valeur: null });
    return entrees;
  }
  const avant = estObjet(ancien) ? ancien : {};
  const apres = estObjet(nouveau) ? nouveau : {};
  const entrees: EntreeMeta[] = [];
  for (const [nom, valeur] of Object.entries(apres)) {
    if (JSON.stringify(valeur) !== JSON.stringify(avant[nom])) entrees.push({ entree: nom, valeur: valeur ?? null });
  }
  for (const nom of Object.keys(avant)) if (!(nom in apres)) entrees.push({ entree: nom, valeur: null });
  return entrees;
}

/** The value of one entry inside a meta value (null when absent). */
export function valeurEntree(genre: GenreMeta, valeur: unknown, entree: string): unknown {
  if (genre === "entier") return valeur ?? null;
  if (genre === "ensemble") return Array.isArray(valeur) && valeur.map(String).includes(entree) ? true : null;
  return estObjet(valeur) && Object.prototype.hasOwnProperty.call(valeur, entree) ? (valeur[entree] ?? null) : null;
}

/** Folds merged entries into a meta value as it is now. */
export function replierMeta(genre: GenreMeta, actuel: unknown, entrees: readonly EntreeMeta[]): unknown {
  if (genre === "entier") return entrees.length ? entrees[entrees.length - 1].valeur : actuel;
  if (genre === "ensemble") {
    const liste = Array.isArray(actuel) ? actuel.map(String) : [];
    for (const { entree, valeur } of entrees) {
      const i = liste.indexOf(entree);
      if (valeur != null && i < 0) liste.push(entree);
      if (valeur == null && i >= 0) liste.splice(i, 1);
    }
    return liste;
  }
  const objet: Record<string, unknown> = estObjet(actuel) ? { ...actuel } : {};
  for (const { entree, valeur } of entrees) {
    if (valeur == null) delete objet[entree];
    else objet[entree] = valeur;
  }
  return objet;
}

// ---- Checking what a file holds ----

/** Deepest nesting of a value that a journal may carry. */
export const PROFONDEUR_MAX = 64;
/** Most members (at every depth) of one value that a journal may carry. */
export const MEMBRES_MAX = 200_000;

/**
 * Whether a value is small and shallow enough to merge and store: walked
 * without recursion, so a hostile value nested a hundred thousand deep
 * costs a bounded walk, not the stack.
 */
export function valeurBornee(x: unknown): boolean {
  const pile: [unknown, number][] = [[x, 0]];
  let membres = 0;
  while (pile.length > 0) {
    const [v, profondeur] = pile.pop() as [unknown, number];
    if (v === null || typeof v !== "object") continue;
    if (profondeur >= PROFONDEUR_MAX) return false;
    const enfants = Array.isArray(v) ? v : Object.values(v as Record<string, unknown>);
    membres += enfants.length;
    if (membres > MEMBRES_MAX) return false;
    for (const e of enfants) if (e !== null && typeof e === "object") pile.push([e, profondeur + 1]);
  }
  return true;
}

/**
 * The operation in a shape the merge can trust, or null. Rows keep only
 * their table's catalogue columns; `tables` are those this device replicates.
 */
export function validerOp(x: unknown, tables: ReadonlySet<string>): OpJournal | null {
  if (!estObjet(x) || !estClockValide(x.at)) return null;
  if (x.t === "meta") {
    if (typeof x.cle !== "string" || typeof x.entree !== "string" || !valeurBornee(x.valeur)) return null;
    return { t: "meta", cle: x.cle, entree: x.entree, valeur: x.valeur ?? null, at: x.at };
  }
  // The catalogue's string from here on: every later lookup by it is cheap.
  const table = tableCanonique(x.table);
  if (table === undefined || !tables.has(table)) return null;
  if (x.t === "del") return typeof x.id === "string" ? { t: "del", table, id: x.id, at: x.at } : null;
  if (x.t !== "put" || !estObjet(x.row) || typeof x.row.id !== "string") return null;
  const row: Ligne = {};
  const source = x.row;
  // A row of plain values (nearly all of them) is within every bound as it is.
  let composee = false;
  for (const c of colonnesCompletes(table)) {
    if (!Object.hasOwn(source, c)) continue;
    const v = source[c];
    row[c] = v;
    if (v !== null && typeof v === "object") composee = true;
  }
  if (composee && !valeurBornee(row)) return null;
  return { t: "put", table, row, at: x.at };
}

export function validerPresence(x: unknown): PresenceAppareil | null {
  if (!estObjet(x) || typeof x.id !== "string" || typeof x.nom !== "string" || typeof x.vu !== "string") return null;
  return { id: x.id, nom: x.nom, vu: x.vu };
}

// What a journal file's text holds before its operations, as this program
// writes it (`JSON.stringify` of an `EnvoiJournal`, the operations last,
// each opening with its kind), and what separates two operations.
const DEBUT_OPS = '"ops":[';
const ENTRE_OPS = '},{"t":"';

/**
 * `JSON.parse` of a journal file's text, the operations parsed some
 * `tranche` characters at a time with `ceder` awaited between two: a file
 * of a few megabytes is one long task of the page otherwise. The same value,
 * and the same refusal of a text that is not JSON: a text not laid out as
 * this program writes it, or cut where it cannot be, is parsed whole.
 */
export async function lireEnvoi(texte: string, ceder: () => Promise<void>, tranche = 256 * 1024): Promise<unknown> {
  const i = texte.indexOf(DEBUT_OPS);
  if (i < 0 || texte.length - i <= tranche || !texte.endsWith("]}")) return JSON.parse(texte);
  let corps: unknown;
  try {
    // The text before the operations closes as an object only where they are its last member.
    corps = JSON.parse(`${texte.slice(0, i + DEBUT_OPS.length)}]}`);
  } catch {
    return JSON.parse(texte);
  }
  const fin = texte.length - 2;
  const ops: unknown[] = [];
  let debut = i + DEBUT_OPS.length;
  while (debut < fin) {
    // A separator found inside a nested value cuts the text where no part parses: then it goes whole.
    const k = fin - debut > tranche ? texte.indexOf(ENTRE_OPS, debut + tranche) : -1;
    const bout = k < 0 || k >= fin ? fin : k + 1;
    let partie: unknown[];
    try {
      partie = JSON.parse(`[${texte.slice(debut, bout)}]`) as unknown[];
    } catch {
      return JSON.parse(texte);
    }
    for (const op of partie) ops.push(op);
    debut = bout + 1;
    if (debut < fin) await ceder();
  }
  (corps as { ops: unknown[] }).ops = ops;
  return corps;
}

/** The operations of one file split at the payload limit, in order. */
export function decouperEnvois(ops: readonly OpJournal[], limite = TAILLE_MAX_ENVOI): OpJournal[][] {
  const lots: OpJournal[][] = [];
  let courant: OpJournal[] = [];
  let taille = 0;
  for (const op of ops) {
    const n = JSON.stringify(op).length;
    if (courant.length > 0 && taille + n > limite) {
      lots.push(courant);
      courant = [];
      taille = 0;
    }
    courant.push(op);
    taille += n;
  }
  if (courant.length) lots.push(courant);
  return lots;
}

/** `<instant>-<alea>-<n>.zst`: names sort by the instant of writing. */
export function nomFichier(ms: number, hasard: number, n: number): string {
  const instant = new Date(ms).toISOString().replace(/[-:.]/g, "");
  const alea = (hasard.toString(36).split(".")[1] ?? "").slice(0, 6).padEnd(6, "0");
  return `${instant}-${alea}-${n}.zst`;
}

// ---- Merging ----

/** What the merge reads of the device: rows, clocks and meta entry values. */
export interface LecteurFusion {
  ligne(table: TableName, id: string): Ligne | undefined;
  horloge(cle: string): number;
  entreeMeta(cle: string, entree: string): unknown;
}

export interface ResultatFusion {
  /** One decision per row key, the last one. */
  ecritures: LocalOp[];
  /** One value per meta entry decided in this batch, grouped by meta key in order. */
  meta: Map<string, EntreeMeta[]>;
  /** The clocks set in this batch. */
  horloges: Map<string, number>;
}

/**
 * Last writer wins per row and per meta entry; equal clocks go to the
 * greater canonical JSON; a deletion wins a tie with the row and leaves a
 * tombstone even for a row this device never had.
 */
export function fusionnerOps(ops: readonly OpJournal[], lecteur: LecteurFusion): ResultatFusion {
  const fusion = fusionEnCours(lecteur);
  for (const op of enOrdreDHorloge(ops)) fusion.ajouter(op);
  return fusion.resultat();
}

/**
 * `fusionnerOps` in slices of `tranche` operations, `ceder` awaited between
 * two: a file of tens of thousands of operations is merged without holding
 * the page for the whole of it. The same result as `fusionnerOps`.
 */
export async function fusionnerOpsParTranches(
  ops: readonly OpJournal[],
  lecteur: LecteurFusion,
  ceder: () => Promise<void>,
  tranche: number,
): Promise<ResultatFusion> {
  const fusion = fusionEnCours(lecteur);
  const ordre = enOrdreDHorloge(ops);
  for (let i = 0; i < ordre.length; i++) {
    if (i > 0 && i % tranche === 0) await ceder();
    fusion.ajouter(ordre[i] as OpJournal);
  }
  return fusion.resultat();
}

/**
 * The operations in the order of their clocks, ties in file order. A file's
 * operations come so nearly always: then they are taken as they are (no
 * pair and no sort per operation).
 */
function enOrdreDHorloge(ops: readonly OpJournal[]): readonly OpJournal[] {
  let enOrdre = true;
  for (let i = 1; i < ops.length && enOrdre; i++) enOrdre = (ops[i - 1] as OpJournal).at <= (ops[i] as OpJournal).at;
  return enOrdre ? ops : ops.map((op, i) => ({ op, i })).sort((a, b) => a.op.at - b.op.at || a.i - b.i).map((x) => x.op);
}

/** A merge fed one operation at a time, in clock order. */
function fusionEnCours(lecteur: LecteurFusion): { ajouter(op: OpJournal): void; resultat(): ResultatFusion } {
  const lignes = new Map<string, Ligne | null>();
  const horloges = new Map<string, number>();
  const entrees = new Map<string, { cle: string; entree: string; valeur: unknown }>();
  const decisions = new Map<string, LocalOp>();
  const horlogeDe = (k: string): number => horloges.get(k) ?? lecteur.horloge(k);

  function ajouter(op: OpJournal): void {
    const k = cleDe(op);
    if (op.t === "meta") {
      const c = horlogeDe(k);
      const v = entrees.has(k) ? entrees.get(k)?.valeur : lecteur.entreeMeta(op.cle, op.entree);
      if (op.at < c) return;
      if (op.at === c && !(jsonCanonique(op.valeur) > jsonCanonique(v ?? null))) return;
      horloges.set(k, op.at);
      entrees.set(k, { cle: op.cle, entree: op.entree, valeur: op.valeur });
      return;
    }
    const id = op.t === "put" ? String(op.row.id) : op.id;
    const h = lignes.has(k) ? lignes.get(k) : lecteur.ligne(op.table, id);
    const c = horlogeDe(k);
    const g = h ? enMillisecondes(h.updated_at) : 0;
    if (op.t === "put") {
      if (op.at <= c || op.at < g) return;
      if (h && op.at === g && !(texteDeLigne(op.table, op.row) > texteDeLigne(op.table, h))) return;
      lignes.set(k, op.row);
      decisions.delete(k);
      decisions.set(k, { kind: "put", table: op.table, row: op.row });
    } else {
      if (h && op.at < g) return;
      if (op.at > c) horloges.set(k, op.at);
      if (h) {
        lignes.set(k, null);
        decisions.delete(k);
        decisions.set(k, { kind: "delete", table: op.table, id });
      }
    }
  }

  function resultat(): ResultatFusion {
    const meta = new Map<string, EntreeMeta[]>();
    for (const { cle, entree, valeur } of entrees.values()) {
      const liste = meta.get(cle) ?? [];
      liste.push({ entree, valeur });
      meta.set(cle, liste);
    }
    return { ecritures: [...decisions.values()], meta, horloges };
  }

  return { ajouter, resultat };
}

/**
 * Of two operations of the same key, the one whose effect the merge keeps
 * (`b` came later in the journal). Compaction keeps it alone, so replaying
 * a compacted journal ends where replaying the whole one would.
 */
export function gagnante(a: OpJournal, b: OpJournal): OpJournal {
  if (a.t === "meta" || b.t === "meta") {
    const va = a.t === "meta" ? a.valeur : null;
    const vb = b.t === "meta" ? b.valeur : null;
    if (b.at !== a.at) return b.at > a.at ? b : a;
    return jsonCanonique(vb) > jsonCanonique(va) ? b : a;
  }
  if (a.t === "put" && b.t === "put") {
    if (b.at !== a.at) return b.at > a.at ? b : a;
    return texteDeLigne(b.table, b.row) > texteDeLigne(a.table, a.row) ? b : a;
  }
  if (a.t === "del" && b.t === "del") return b.at > a.at ? b : a;
  // A deletion wins against a row of the same or an earlier clock.
  const del = a.t === "del" ? a : b;
  const put = a.t === "put" ? a : b;
  return del.at >= put.at ? del : put;
}
