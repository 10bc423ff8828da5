// The linking plan: how this device's rows meet the rows other devices put
// into iCloud, computed from two plain states and the ids the user refused
// to match. Pure: no database, no bridge, no clock.
//
// What must stay true:
//  1. A matched local row disappears under its local id and lives on under
//     the iCloud id; every reference to it, at any depth, follows.
//  2. Only live rows match; deleted rows keep their ids, references remapped.
//  3. An iCloud row takes at most one local row, except in the tree's first
//     pass, where rows "egal" to one iCloud row all join it.
//  4. Nothing of the other side is trusted beyond its text: labels are data.
//
// A tick in the panel plans again over the same two sides. With a memo
// (`memoDeLiaison`), what does not depend on the ticks is kept: each side's
// live rows, the other side's offers by key, and the state of each later
// step (the notes, the cards and each table matched by key: a million
// review logs), each row's key slot and match. The tree, documents and
// decks, the only steps that read the ticks, are planned again; a later
// step then keys again only the rows whose key names an id whose match has
// changed, and the rows of the keys they left or joined take their offers
// again. A key reads the matches of the tree and of the earlier steps only.
// The plan is the one planned without a memo; its map of every match (half
// a million entries) is made only when read, when the linking is written.
//
// A key is never made into one text: its fields' texts are hashed and found
// among the other side's offers in typed arrays, then compared text by text
// (a million review logs on each side; see `Offres`).
import { safeName } from "../lib/chemins";
import { PREFIXE_ANNOTE, SUFFIXE_PAQUET } from "../cours/noms";
import { cleDeContenu } from "../decks/echange/commun";
import { SYNC_TABLE_NAMES } from "../db";
import { choisirEquivalent, classeDeLibelle, comparerLibelles, normaliserLibelle, type ClasseLibelle, type Niveau } from "../lib/libelles";
import type { Ligne } from "./ops";

/** One side's rows (table → rows, deleted ones included) and meta values. */
export interface EtatCote {
  tables: Record<string, Ligne[]>;
  meta: Record<string, unknown>;
}

export interface Rapprochement {
  table: string;
  localId: string;
  distantId: string;
  niveau: Niveau;
  libelleLocal: string;
  libelleDistant: string;
  chemin: string;
}

export interface Ambigu {
  table: string;
  localId: string;
  libelle: string;
  chemin: string;
  candidats: string[];
}

export interface Ajout {
  table: string;
  libelle: string;
  chemin: string;
}

export interface PlanLiaison {
  rapprochements: Rapprochement[];
  ambigus: Ambigu[];
  ajouts: Ajout[];
  cartes: { reunies: number; ajoutees: number; revisions: number };
  // Every match (local id → iCloud id) and the iCloud rows whose content the
  // local row replaces: made when first read (the panel never reads them).
  remap: Map<string, string>;
  contenuLocal: Set<string>;
  docsReunis: { localId: string; titre: string }[];
  decksReunis: string[];
}

/** A row write of the linking, in the local database's own shape. */
export type EcritureLiaison =
  | { kind: "put"; table: string; row: Ligne }
  | { kind: "delete"; table: string; id: string };

export const SEPARATEUR_CHEMIN = " › ";

const ARBRE_LIAISON: readonly { table: string; parent: string | null; libelle: string }[] = [
  { table: "academic_years", parent: null, libelle: "label" },
  { table: "semesters", parent: "year_id", libelle: "label" },
  { table: "subjects", parent: "semester_id", libelle: "name" },
  { table: "chapters", parent: "subject_id", libelle: "name" },
  { table: "doc_groups", parent: "chapter_id", libelle: "name" },
];

const texte = (v: unknown): string => (v === null || v === undefined ? "" : String(v));
const norm = (v: unknown): string => normaliserLibelle(texte(v));

/**
 * The natural key of a table matched by content: the values of `champs`
 * (read from the remapped row, nothing else), each as its text or, in
 * `normalises`, its normalised label. Two rows have one key when each text
 * is equal; a row whose `requis` text is empty has no key.
 */
export interface CleNaturelle {
  readonly champs: readonly string[];
  readonly normalises?: readonly string[];
  readonly requis?: string;
}

export const CLES_NATURELLES: Readonly<Record<string, CleNaturelle>> = {
  study_config: { champs: ["deck_id"], requis: "deck_id" },
  deck_deadlines: { champs: ["deck_id", "due_on", "cible_kind", "cible_id"] },
  exams: { champs: ["subject_id", "title", "exam_date"], normalises: ["title"] },
  event_types: { champs: ["name"], normalises: ["name"], requis: "name" },
  calendar_events: { champs: ["title", "starts_at"], normalises: ["title"] },
  qcm_series: { champs: ["subject_id", "chapter_id", "title"], normalises: ["title"] },
  qcm_questions: { champs: ["series_id", "prompt"], normalises: ["prompt"] },
  j_suivis: { champs: ["cible_kind", "cible_id"] },
  j_passages: { champs: ["suivi_id", "rank"] },
  j_reglages: { champs: [] },
  revision_windows: { champs: ["dow", "day", "start_min", "end_min"] },
  study_plan_items: { champs: ["day", "start_min", "title", "kind"], normalises: ["title"] },
  doc_passes: { champs: ["document_id", "rank"] },
  review_logs: { champs: ["card_id", "reviewed_at"] },
};

/**
 * Writes the key of `ligne` (a row of `table`) into `sortie`, its values
 * read through `par` (the match of an id, strings at any depth); false: the
 * row has no key.
 */
function ecrireCle(cle: CleNaturelle): (ligne: Ligne, par: ((id: string) => string | undefined) | null, sortie: string[], lecture?: LectureDeCle) => boolean {
  const { champs } = cle;
  const normalise = champs.map((c) => cle.normalises?.includes(c) ?? false);
  const requis = cle.requis === undefined ? -1 : champs.indexOf(cle.requis);
  return (ligne, par, sortie, lecture) => {
    for (let k = 0; k < champs.length; k++) {
      const v = ligne[champs[k] as string];
      let r: unknown;
      if (par === null) r = v;
      else if (typeof v === "string") {
        const lus = lecture?.lus;
        r = par(v) ?? v;
        // The first id read, held as this text: its match, or itself, is the text.
        if (lecture !== undefined && lus === 0 && lecture.lus === 1 && !normalise[k]) lecture.place = k;
      } else r = remappee(v, par);
      sortie[k] = normalise[k] ? norm(r) : texte(r);
    }
    return requis < 0 || sortie[requis] !== "";
  };
}

/** Which ids a key being made read: how many, and the place of the text that holds the first (-1: none). */
interface LectureDeCle {
  lus: number;
  place: number;
}

/** The key of a row of `table` as its texts, in order; null: no key (or no natural key for the table). */
export function cleNaturelle(table: string, ligne: Ligne, par: ((id: string) => string | undefined) | null = null): string[] | null {
  const cle = CLES_NATURELLES[table];
  if (!cle) return null;
  const sortie: string[] = [];
  return ecrireCle(cle)(ligne, par, sortie) ? sortie : null;
}

/**
 * The 32-bit hash of a key's first `n` texts, by which the offers of a step
 * are found without making one text of each key (a million review logs on
 * each side). Two keys of one hash are then compared text by text. The
 * hashes of its texts, each at its place, are combined by exclusive or: a
 * row whose one id's match changes finds its new hash from the others' and
 * that of the new text, without its key made again.
 */
export function hacherCle(textes: readonly string[], n: number): number {
  let h = 0;
  for (let p = 0; p < n; p++) h ^= hacherTexte(textes[p] as string, p);
  return h;
}

/** The hash of the text `s` at place `p` of a key. */
function hacherTexte(s: string, p: number): number {
  let h = Math.imul(0x811c9dc5 ^ p, 0x01000193);
  const longueur = s.length;
  // Two code units a round, then the length.
  let k = 0;
  for (; k + 1 < longueur; k += 2) {
    h = Math.imul(h ^ (s.charCodeAt(k) | (s.charCodeAt(k + 1) << 16)), 0x01000193);
    h ^= h >>> 15;
  }
  h = Math.imul(h ^ (k < longueur ? s.charCodeAt(k) : 0) ^ (longueur << 16), 0x01000193);
  // Mixed as murmur3's last step does: the table reads the low bits.
  h ^= h >>> 16;
  h = Math.imul(h, 0x85ebca6b);
  h ^= h >>> 13;
  h = Math.imul(h, 0xc2b2ae35);
  h ^= h >>> 16;
  return h | 0;
}

/** Tables whose live rows mean that a device holds data of its own. */
export const TABLES_DE_CONTENU = [
  "documents", "decks", "notes", "subjects", "chapters", "calendar_events", "exams", "j_suivis", "qcm_series", "mistakes",
] as const;

const estVivante = (r: Ligne): boolean => r.deleted_at === null || r.deleted_at === undefined || r.deleted_at === "";

/**
 * The plan works in steps of about this many rows, yielding between them,
 * so that a caller can spread a long plan over short tasks.
 */
const PAS = 1024;

/** The live rows of a table: its own array (never changed) while it holds no deleted row. */
function* vivantes(etat: EtatCote, table: string): Generator<void, readonly Ligne[]> {
  const toutes = etat.tables[table] ?? [];
  let sortie: Ligne[] | null = null;
  for (let i = 0; i < toutes.length; i++) {
    const l = toutes[i] as Ligne;
    if (!estVivante(l)) sortie ??= toutes.slice(0, i);
    else if (sortie !== null) sortie.push(l);
    if (i % (8 * PAS) === 8 * PAS - 1) yield;
  }
  return sortie ?? toutes;
}

/**
 * How a later step matches its rows: each row has a key (or none); the
 * other side offers, per key, its rows in order; the local rows of one key,
 * in their order, take the offers in turn (one each, what is left over is
 * added).
 */
interface Regle {
  readonly table: string;
  // The number of texts of each key.
  readonly largeur: number;
  // The other side's key of its row, written into `sortie`; false: offered under no key.
  readonly cleDistante: (d: Ligne, sortie: string[]) => boolean;
  // An iCloud row offered under a key told twice: every one in turn (notes) or the last only.
  readonly tous: boolean;
  // The key of a local row, written into `sortie`; false: no key.
  readonly cle: (l: Ligne, i: number, ctx: Contexte, sortie: string[]) => boolean;
  // The same key of a row that reads one id, when that id has no match:
  // the key then reads nothing.
  readonly cleSansLecture: (l: Ligne, sortie: string[]) => boolean;
  // Whether the local row's content is kept over the iCloud row's.
  readonly garde: ((l: Ligne, d: Ligne) => boolean) | null;
}

/** What a key may read while its step is planned. */
interface Contexte {
  // The match of a local id, among the tree's and the earlier steps' only.
  // A key looks up every text it reads through it, and the step's first
  // plan notes there which rows read which ids.
  readonly avant: (id: string) => string | undefined;
  readonly decksReunis: ReadonlySet<string>;
  readonly memo: MemoLiaison;
  // While a step is planned whole: the step and its row being keyed.
  lecteur: EtatEtape | null;
  ligne: number;
  // How many matches the key being made read, and the entry in `proprio`
  // of the first.
  lus: number;
  premiereEntree: number;
  // The place among the key's texts of the field that holds the first id
  // read as its text (not normalised): the match of the id, or the id
  // itself, is then that text; -1: none.
  place: number;
  // The reading now of a row that reads the id of an entry of `proprio`.
  readonly lecture: (entree: number) => Lecture;
  // The text a key reads for that id now: its match, or the id itself.
  readonly texteLu: (entree: number) => string;
  // The texts of the key being made.
  readonly textes: string[];
}

/**
 * A row's reading, when it reads one id: that id's match, told by its
 * place among the other side's rows of the id's step (the tree, documents
 * and decks count as one): 2 + that place, or `SANS` when the id has no
 * match. Its key, and so its slot, follows from it alone (what else a key
 * reads never changes); rows reading several ids are `PLUSIEURS` (0, so
 * that a new array holds it).
 */
type Lecture = number;
const PLUSIEURS = 0;
const SANS = 1;

/**
 * The other side's offers of one step: each key's slot, found by the key's
 * hash in an open-addressed table, and each slot's rows. Per slot, its
 * key's texts are kept (the rows' own values, no text made), so that two
 * keys of one hash are told apart.
 */
interface Offres {
  readonly distants: readonly Ligne[];
  readonly largeur: number;
  readonly nombre: number;
  readonly masque: number;
  // Per bucket, two numbers: its slot + 1 (0: empty) and its key's hash,
  // side by side so that a probe past another key reads one place only.
  readonly seaux: Int32Array;
  // Per slot: its first row offered (in `distants`); its key's texts,
  // `largeur` per slot.
  readonly premiere: Int32Array;
  readonly textes: readonly string[];
  // Per row of `distants`: the next row offered under its key (-1: none).
  readonly suivante: Int32Array;
  // One bit per hash (its low bits), set for each key offered: eight bits
  // per key, so that this table stays in the processor's caches and most
  // keys not offered are told without reading a bucket.
  readonly filtre: Int32Array;
  readonly masqueFiltre: number;
}

/**
 * One later step over the two sides, updated in place by each plan. The
 * local rows of a slot (a key the other side offers) are kept in order:
 * the first `tete`, all of them in `suite` when there are several.
 */
interface EtatEtape {
  readonly regle: Regle;
  // 1, 2, …: the tree's matches are 0.
  readonly ordre: number;
  readonly lignes: readonly Ligne[];
  readonly ids: readonly string[];
  readonly offres: Offres;
  readonly slotDe: Int32Array;
  readonly tete: Int32Array;
  readonly suite: Map<number, number[]>;
  // The rows whose key reads each local row of the tree or of an earlier
  // step, as lists threaded through two arrays: per step read (its
  // `ordre`), each of its rows' first entry; per entry, its row here and
  // the next entry (-1 ends).
  readonly renvois: Map<number, Int32Array>;
  // (Typed arrays that grow: a million rows read a million ids.)
  renvoiLigne: Int32Array;
  renvoiSuivant: Int32Array;
  renvoisFaits: number;
  // Per row: the iCloud row it took (in `offres.distants`; -1: none).
  // Shared with the plans already handed out: copied before a change.
  // Whether a matched row's content is kept is asked when the plan's map
  // is made (a tick that matches half a million rows again would ask it
  // of each).
  choix: Int32Array;
  partage: boolean;
  reunies: number;
  // Per row: its reading now, and the one before with its slot then. A row
  // whose reading goes back to the one before (a tick undone) takes that
  // slot again without making its key and looking it up.
  readonly lecture: Int32Array;
  // Per row that reads one id, the id's entry in `proprio` (-1: another
  // row), by which its reading is found without making its key.
  readonly lu: Int32Array;
  // Per such row, the place of that id's text among its key's texts
  // (`Contexte.place`; -1: none), and the hash of its other texts.
  readonly placeLue: Int8Array;
  readonly hachageAutres: Int32Array;
  // Made with the step, so that a tick makes no array of every row.
  readonly lecturePrecedente: Int32Array;
  readonly slotPrecedent: Int32Array;
  // Whether a later step may read its matches (through `proprio`).
  readonly publie: boolean;
}

/** What one plan keeps for the next plan over the same two sides (see the head comment). */
export interface MemoLiaison {
  ici: EtatCote | null;
  icloud: EtatCote | null;
  readonly vivantesIci: Map<string, readonly Ligne[]>;
  readonly vivantesICloud: Map<string, readonly Ligne[]>;
  readonly index: Map<string, unknown>;
  // The matches of the tree, documents and decks of the last plan.
  arbre: Map<string, string> | null;
  etapes: EtatEtape[] | null;
  // Each live local id a key may read, as its row × 32 + its step's
  // `ordre`: the tree's, the documents' and the decks' are 0 (their rows
  // in `arbreIds`); the last step's are never read.
  readonly proprio: Map<string, number>;
  readonly arbreIds: string[];
  // The lengths of those ids (1), the last for 255 and more: most texts a
  // key reads that are not ids (instants, titles) are told by their length.
  readonly longueurs: Uint8Array;
}

export function memoDeLiaison(): MemoLiaison {
  return { ici: null, icloud: null, vivantesIci: new Map(), vivantesICloud: new Map(), index: new Map(), arbre: null, etapes: null, proprio: new Map(), arbreIds: [], longueurs: new Uint8Array(256) };
}

function dansLeMemo<T>(carte: Map<string, T>, cle: string, faire: () => T): T {
  let v = carte.get(cle);
  if (v === undefined) {
    v = faire();
    carte.set(cle, v);
  }
  return v;
}

/** Whether a side holds live rows in the tables of content. */
export function aDesDonnees(tables: (table: string) => Iterable<Ligne>): boolean {
  for (const t of TABLES_DE_CONTENU) for (const r of tables(t)) if (estVivante(r)) return true;
  return false;
}

/** The row with every text equal to a mapped id replaced, at any depth; its own id kept. */
export function copieRemappee(ligne: Ligne, remap: ReadonlyMap<string, string>): Ligne {
  return ligneRemappee(ligne, (id) => remap.get(id)) ?? { ...ligne };
}

/** `copieRemappee` through `par`; null when no text of the row is mapped to another. */
function ligneRemappee(ligne: Ligne, par: (id: string) => string | undefined): Ligne | null {
  let copie: Ligne | null = null;
  for (const k of Object.keys(ligne)) {
    if (k === "id") continue;
    const v = ligne[k];
    const r = remappee(v, par);
    if (!Object.is(r, v)) (copie ??= { ...ligne })[k] = r;
  }
  return copie;
}

/**
 * A value with every text that `par` maps replaced, at any depth: the value
 * itself when none is, a copy of each array or object that changes.
 */
function remappee(v: unknown, par: (id: string) => string | undefined): unknown {
  if (typeof v === "string") return par(v) ?? v;
  if (Array.isArray(v)) {
    let copie: unknown[] | null = null;
    for (let i = 0; i < v.length; i++) {
      const r = remappee(v[i], par);
      if (!Object.is(r, v[i])) (copie ??= v.slice())[i] = r;
    }
    return copie ?? v;
  }
  if (v !== null && typeof v === "object") {
    let copie: Record<string, unknown> | null = null;
    for (const [k, x] of Object.entries(v)) {
      const r = remappee(x, par);
      if (!Object.is(r, x)) (copie ??= { ...v })[k] = r;
    }
    return copie ?? v;
  }
  return v;
}

/** The instant of a row as milliseconds (NaN when unreadable). */
function ms(v: unknown): number {
  if (typeof v === "number") return v;
  return typeof v === "string" ? Date.parse(v) : Number.NaN;
}
const plusRecent = (a: unknown, b: unknown): boolean => {
  // Instants written as `toISOString` does compare as texts (most rows); days
  // after the 28th go through `Date.parse`, which rolls "02-31" over to March.
  if (a === b) return false;
  if (typeof a === "string" && typeof b === "string" && ISO.test(a) && ISO.test(b)) return a > b;
  const x = ms(a);
  const y = ms(b);
  return Number.isFinite(x) && (!Number.isFinite(y) || x > y);
};
const ISO = /^\d{4}-(0[1-9]|1[0-2])-(0[1-9]|1\d|2[0-8])T([01]\d|2[0-3]):[0-5]\d:[0-5]\d\.\d{3}Z$/;

function champs(v: unknown): unknown {
  if (typeof v !== "string") return v;
  try {
    return JSON.parse(v) as unknown;
  } catch {
    return v;
  }
}

/** The later steps, in order: notes of matched decks, their cards, then each table matched by key. */
const REGLES: readonly Regle[] = [
  // Notes by content, under their matched deck.
  {
    table: "notes",
    largeur: 2,
    cleDistante: (d, sortie) => {
      sortie[0] = texte(d.deck_id);
      sortie[1] = cleDeContenu(d.type, champs(d.fields));
      return true;
    },
    tous: true,
    cle: (l, i, ctx, sortie) => {
      const deck = texte(l.deck_id);
      const d = ctx.avant(deck);
      if (!ctx.decksReunis.has(deck)) return false;
      const contenus = dansLeMemo(ctx.memo.index as Map<string, (string | undefined)[]>, "notes ici", () => []);
      sortie[0] = d as string;
      sortie[1] = contenus[i] ??= cleDeContenu(l.type, champs(l.fields));
      return true;
    },
    // Its deck is not matched.
    cleSansLecture: () => false,
    garde: null,
  },
  // Cards of matched notes; the more recently reviewed state is kept.
  {
    table: "cards",
    largeur: 2,
    cleDistante: (d, sortie) => {
      sortie[0] = texte(d.note_id);
      sortie[1] = texte(d.template_index);
      return true;
    },
    tous: false,
    cle: (l, _i, ctx, sortie) => {
      const note = ctx.avant(texte(l.note_id));
      if (note === undefined) return false;
      sortie[0] = note;
      sortie[1] = texte(l.template_index);
      return true;
    },
    // Its note is not matched.
    cleSansLecture: () => false,
    garde: (l, d) => plusRecent(l.last_review ?? l.updated_at, d.last_review ?? d.updated_at),
  },
  // Tables with natural keys, in catalogue order.
  ...SYNC_TABLE_NAMES.flatMap((table): Regle[] => {
    const naturelle = CLES_NATURELLES[table];
    if (!naturelle) return [];
    const ecrire = ecrireCle(naturelle);
    return [
      {
        table,
        largeur: naturelle.champs.length,
        cleDistante: (d, sortie) => ecrire(d, null, sortie),
        tous: false,
        cle: (l, _i, ctx, sortie) => ecrire(l, ctx.avant, sortie, ctx),
        // Every text as it is, as the other side's keys are made.
        cleSansLecture: (l, sortie) => ecrire(l, null, sortie),
        garde: (l, d) => plusRecent(l.updated_at, d.updated_at),
      },
    ];
  }),
];

/**
 * The slot of the key whose `largeur` texts are in `cle` and whose hash is
 * `h`; not offered: -1 - the empty bucket where it would go.
 */
function sonder(seaux: Int32Array, masque: number, textes: readonly string[], largeur: number, cle: readonly string[], h: number): number {
  for (let b = h & masque; ; b = (b + 1) & masque) {
    const s = (seaux[2 * b] as number) - 1;
    if (s < 0) return -1 - b;
    if (seaux[2 * b + 1] === h) {
      let k = 0;
      while (k < largeur && textes[s * largeur + k] === cle[k]) k++;
      if (k === largeur) return s;
    }
  }
}

/** Whether a key of hash `h` may be offered: a bucket of that hash before an empty one. */
function hachageOffert(seaux: Int32Array, masque: number, h: number): boolean {
  for (let b = h & masque; seaux[2 * b] !== 0; b = (b + 1) & masque) if (seaux[2 * b + 1] === h) return true;
  return false;
}

/** The slot of a key (its texts in `cle`) among `offres`, or -1. */
function slotDe(offres: Offres, cle: readonly string[]): number {
  const s = sonder(offres.seaux, offres.masque, offres.textes, offres.largeur, cle, hacherCle(cle, offres.largeur));
  return s < 0 ? -1 : s;
}

/** The row offered `rang`-th under `slot` (in `distants`), or -1. */
function offre(offres: Offres, slot: number, rang: number): number {
  let d = offres.premiere[slot] as number;
  for (let r = 0; r < rang && d >= 0; r++) d = offres.suivante[d] as number;
  return d;
}

/** The other side's offers of a step, by key, in the order of its rows. */
function* offresDe(regle: Regle, distants: readonly Ligne[]): Generator<void, Offres> {
  const n = distants.length;
  const { largeur } = regle;
  let taille = 16;
  while (taille < 2 * n) taille *= 2;
  const masque = taille - 1;
  const seaux = new Int32Array(2 * taille);
  const premiere = new Int32Array(n);
  const derniere = regle.tous ? new Int32Array(n) : null;
  const suivante = new Int32Array(n).fill(-1);
  // Made whole at once: grown a text at a time, its copies cost as much as its texts.
  const textes = new Array<string>(n * largeur);
  const cle = new Array<string>(largeur).fill("");
  let bits = 256;
  while (bits < 8 * n) bits *= 2;
  const masqueFiltre = bits - 1;
  const filtre = new Int32Array(bits / 32);
  const offres = { distants, largeur, nombre: 0, masque, seaux, premiere, textes, suivante, filtre, masqueFiltre };
  // In plain functions over parts of the rows (see `mettreAJourEtape`).
  for (let de = 0; de < n; de += PAS) {
    offrir(regle, offres, derniere, cle, de, Math.min(n, de + PAS));
    yield;
  }
  return offres;
}

/** Rows `de..a` of the other side offered under their keys (see `offresDe`). */
function offrir(regle: Regle, offres: { -readonly [K in keyof Offres]: Offres[K] }, derniere: Int32Array | null, cle: string[], de: number, a: number): void {
  const { distants, largeur, masque, seaux, premiere, suivante, filtre, masqueFiltre } = offres;
  const textes = offres.textes as string[];
  let { nombre } = offres;
  for (let i = de; i < a; i++) {
    if (!regle.cleDistante(distants[i] as Ligne, cle)) continue;
    const h = hacherCle(cle, largeur);
    const s = sonder(seaux, masque, textes, largeur, cle, h);
    if (s < 0) {
      seaux[2 * (-1 - s)] = nombre + 1;
      seaux[2 * (-1 - s) + 1] = h;
      premiere[nombre] = i;
      filtre[(h & masqueFiltre) >>> 5] |= 1 << (h & 31);
      if (derniere) derniere[nombre] = i;
      for (let k = 0; k < largeur; k++) textes[nombre * largeur + k] = cle[k] as string;
      nombre += 1;
    } else if (derniere) {
      suivante[derniere[s] as number] = i;
      derniere[s] = i;
    } else premiere[s] = i;
  }
  offres.nombre = nombre;
}

/** Adds row `i` to the rows of `slot`, in order. */
function ajouterMembre(e: EtatEtape, slot: number, i: number): void {
  const t = e.tete[slot] as number;
  if (t < 0) {
    e.tete[slot] = i;
    return;
  }
  let liste = e.suite.get(slot);
  if (!liste) {
    liste = [t];
    e.suite.set(slot, liste);
  }
  let p = liste.length;
  while (p > 0 && (liste[p - 1] as number) > i) p--;
  liste.splice(p, 0, i);
  e.tete[slot] = liste[0] as number;
}

function retirerMembre(e: EtatEtape, slot: number, i: number): void {
  // Most steps have no key of several rows: no lookup then.
  const liste = e.suite.size === 0 ? undefined : e.suite.get(slot);
  if (!liste) {
    e.tete[slot] = -1;
    return;
  }
  liste.splice(liste.indexOf(i), 1);
  if (liste.length === 1) e.suite.delete(slot);
  e.tete[slot] = liste[0] as number;
}

/**
 * Row `i` of step `e` takes row `d` of the other side (-1: nothing); if
 * that differs from before and a later step may read it, `changes[e.ordre]`
 * gets the row.
 */
function poser(e: EtatEtape, i: number, d: number, changes: number[][] | null): void {
  const avant = e.choix[i] as number;
  if (avant === d) return;
  if (e.partage) {
    // The plans handed out keep theirs (a copy of a million rows is a few milliseconds).
    e.choix = e.choix.slice();
    e.partage = false;
  }
  e.choix[i] = d;
  if (avant < 0) e.reunies += 1;
  else if (d < 0) e.reunies -= 1;
  if (e.publie) changes?.[e.ordre]?.push(i);
}

/** A step planned whole: each row keyed, the rows of each key taking its offers in turn. */
function* construireEtape(regle: Regle, ordre: number, lignes: readonly Ligne[], offres: Offres, publie: boolean, ctx: Contexte): Generator<void, EtatEtape> {
  const n = lignes.length;
  const ids = new Array<string>(n);
  for (let de = 0; de < n; de += 8 * PAS) {
    for (let i = de; i < Math.min(n, de + 8 * PAS); i++) ids[i] = texte((lignes[i] as Ligne).id);
    yield;
  }
  const e: EtatEtape = {
    regle,
    ordre,
    lignes,
    ids,
    offres,
    slotDe: new Int32Array(n).fill(-1),
    tete: new Int32Array(offres.nombre).fill(-1),
    suite: new Map(),
    renvois: new Map(),
    renvoiLigne: new Int32Array(n + 16),
    renvoiSuivant: new Int32Array(n + 16),
    renvoisFaits: 0,
    lecture: new Int32Array(n),
    lu: new Int32Array(n).fill(-1),
    placeLue: new Int8Array(n).fill(-1),
    hachageAutres: new Int32Array(n),
    lecturePrecedente: new Int32Array(n),
    slotPrecedent: new Int32Array(n).fill(-1),
    choix: new Int32Array(n).fill(-1),
    partage: false,
    reunies: 0,
    publie,
  };
  ctx.lecteur = e;
  // In plain functions over parts of the rows, which the engine compiles
  // well (see `mettreAJourEtape`).
  for (let de = 0; de < n; de += PAS) {
    construireLignes(e, ctx, de, Math.min(n, de + PAS));
    yield;
  }
  ctx.lecteur = null;
  if (publie) {
    for (let de = 0; de < n; de += 4 * PAS) {
      publier(e, ctx.memo, de, Math.min(n, de + 4 * PAS));
      yield;
    }
  }
  return e;
}

/** The ids of rows `de..a` of a step that later steps may read, noted in `memo.proprio`. */
function publier(e: EtatEtape, memo: MemoLiaison, de: number, a: number): void {
  const { proprio, longueurs } = memo;
  for (let j = de; j < a; j++) {
    const id = e.ids[j] as string;
    proprio.set(id, j * 32 + e.ordre);
    longueurs[Math.min(id.length, 255)] = 1;
  }
}

/** Rows `de..a` of a step planned whole: each keyed, taking the next offer of its key. */
function construireLignes(e: EtatEtape, ctx: Contexte, de: number, a: number): void {
  const { regle, lignes, offres } = e;
  const { textes } = ctx;
  const { largeur } = regle;
  for (let i = de; i < a; i++) {
    ctx.ligne = i;
    ctx.lus = 0;
    ctx.place = -1;
    const aUneCle = regle.cle(lignes[i] as Ligne, i, ctx, textes);
    let place = -1;
    if (ctx.lus === 1) {
      e.lu[i] = ctx.premiereEntree;
      e.lecture[i] = ctx.lecture(ctx.premiereEntree);
      if (aUneCle) place = ctx.place;
    }
    if (!aUneCle) continue;
    // Its hash, as `hacherCle` makes it, with that of its other texts.
    let h = 0;
    let lu = 0;
    for (let k = 0; k < largeur; k++) {
      const x = hacherTexte(textes[k] as string, k);
      h ^= x;
      if (k === place) lu = x;
    }
    if (place >= 0) {
      e.placeLue[i] = place;
      e.hachageAutres[i] = h ^ lu;
    }
    const trouve = sonder(offres.seaux, offres.masque, offres.textes, largeur, textes, h);
    const slot = trouve < 0 ? -1 : trouve;
    if (slot < 0) continue;
    e.slotDe[i] = slot;
    const rang = e.tete[slot] === -1 ? 0 : (e.suite.get(slot)?.length ?? 1);
    ajouterMembre(e, slot, i);
    poser(e, i, offre(offres, slot, rang), null);
  }
}

/** `nombres` (each below `n`, some perhaps twice) in increasing order, each once. */
function enOrdre(nombres: readonly number[], n: number): Int32Array {
  if (nombres.length * 16 < n) return Int32Array.from(new Set(nombres)).sort();
  const vus = new Uint8Array(n);
  let compte = 0;
  for (const x of nombres) {
    compte += 1 - (vus[x] as number);
    vus[x] = 1;
  }
  const sortie = new Int32Array(compte);
  for (let x = 0, k = 0; k < compte; x++) if (vus[x] === 1) sortie[k++] = x;
  return sortie;
}

/** A step's update between its tasks (see `mettreAJourEtape`). */
interface Reprise {
  readonly e: EtatEtape;
  readonly ctx: Contexte;
  readonly changes: number[][];
  // The rows that read a changed match, in their order, each once.
  readonly lignesRevues: Int32Array;
  // The slots whose rows changed, each once.
  readonly sales: number[];
  readonly marques: Uint8Array;
  // The rows left without a slot.
  readonly sortis: Int32Array;
  nombreSortis: number;
  // Per row of a lot (see `reprendreLot`).
  readonly lectures: Int32Array;
  readonly sortes: Uint8Array;
  readonly hachages: Int32Array;
  readonly premiers: Int32Array;
}

const LOT = 512;

/**
 * The step after the matches in `changes` (rows by the `ordre` of their
 * step) changed: the rows that read one are keyed again, and the rows of
 * each key they left or joined take its offers again. `changes` gets the
 * rows whose match differs. Its loops are plain functions over parts of
 * the rows, which the engine compiles well; a generator's own loops, run
 * a few times, it does not.
 */
function* mettreAJourEtape(e: EtatEtape, changes: number[][], ctx: Contexte): Generator<void, void> {
  const n = e.lignes.length;
  // The rows that read a changed match, in their order, each once: their
  // values, spread over several arrays of a million rows, are then read in
  // sequence (a tick may touch half a million). Many: marked in one array.
  let nombreChanges = 0;
  for (const t of e.renvois.keys()) nombreChanges += changes[t]?.length ?? 0;
  if (nombreChanges === 0) return;
  const marquees = nombreChanges * 64 > n ? new Uint8Array(n) : null;
  const aReprendre: number[] = [];
  let compte = 0;
  for (const [t, tetes] of e.renvois) {
    const liste = changes[t];
    if (liste === undefined) continue;
    for (let de = 0; de < liste.length; de += 8 * PAS) {
      compte += lecteursDe(e, liste, tetes, de, Math.min(liste.length, de + 8 * PAS), marquees, aReprendre);
      yield;
    }
  }
  const lignesRevues = marquees === null ? enOrdre(aReprendre, n) : lignesMarquees(marquees, compte);
  if (lignesRevues.length === 0) return;
  const r: Reprise = {
    e,
    ctx,
    changes,
    lignesRevues,
    sales: [],
    marques: new Uint8Array(e.offres.nombre),
    sortis: new Int32Array(lignesRevues.length),
    nombreSortis: 0,
    lectures: new Int32Array(LOT),
    sortes: new Uint8Array(LOT),
    hachages: new Int32Array(LOT),
    premiers: new Int32Array(LOT),
  };
  for (let debut = 0; debut < lignesRevues.length; debut += LOT) {
    reprendreLot(r, debut, Math.min(lignesRevues.length, debut + LOT));
    yield;
  }
  const sales = enOrdre(r.sales, e.offres.nombre);
  for (let de = 0; de < sales.length; de += PAS) {
    reposer(r, sales, de, Math.min(sales.length, de + PAS));
    yield;
  }
  for (let de = 0; de < r.nombreSortis; de += PAS) {
    sortir(r, de, Math.min(r.nombreSortis, de + PAS));
    yield;
  }
}

/** The rows `sortis[de..a)`, left without a slot, take no offer. */
function sortir(r: Reprise, de: number, a: number): void {
  for (let k = de; k < a; k++) poser(r.e, r.sortis[k] as number, -1, r.changes);
}

/**
 * Adds the rows of `e` that read the changed rows `liste[de..a)` to
 * `aReprendre`, or marks them in `marquees`; how many it newly marked.
 */
function lecteursDe(e: EtatEtape, liste: readonly number[], tetes: Int32Array, de: number, a: number, marquees: Uint8Array | null, aReprendre: number[]): number {
  const { renvoiLigne, renvoiSuivant } = e;
  let compte = 0;
  for (let x = de; x < a; x++) {
    for (let k = tetes[liste[x] as number] as number; k >= 0; k = renvoiSuivant[k] as number) {
      const i = renvoiLigne[k] as number;
      if (marquees === null) aReprendre.push(i);
      else if (marquees[i] === 0) {
        marquees[i] = 1;
        compte += 1;
      }
    }
  }
  return compte;
}

/** The places of the `compte` ones in `marquees`, in order. */
function lignesMarquees(marquees: Uint8Array, compte: number): Int32Array {
  const sortie = new Int32Array(compte);
  for (let i = 0, k = 0; k < compte; i++) if (marquees[i] === 1) sortie[k++] = i;
  return sortie;
}

function salir(r: Reprise, slot: number): void {
  if (r.marques[slot] === 0) {
    r.marques[slot] = 1;
    r.sales.push(slot);
  }
}

/**
 * The rows `lignesRevues[debut..fin)` keyed again: first each row's reading
 * and, for a row whose id's match changed to a new one or to none (a year
 * unticked: half a million rows), its key's hash, made from the hash of
 * the key's other texts when the id is one of them (no key made, no row
 * read); then the bit of each such hash in the offers' filter, read in one
 * tight loop so that the processor overlaps these reads; then each row's
 * slot and its state.
 */
function reprendreLot(r: Reprise, debut: number, fin: number): void {
  const { e, ctx, lignesRevues, lectures, sortes, hachages, premiers } = r;
  const { regle, lignes, offres, lecturePrecedente: precedente, slotPrecedent } = e;
  const { seaux, masque, largeur, filtre, masqueFiltre } = offres;
  const { textes } = ctx;
  // Per row of the lot: 0 its slot follows from its readings, 1 its key
  // is found by its hash in `hachages` (made again on a bucket of that
  // hash), 2 it has no key. `premiers`: its hash's bit in `offres.filtre`.
  for (let k = debut; k < fin; k++) {
    const i = lignesRevues[k] as number;
    // A row that reads one id finds its reading by it, and makes its key
    // only when the reading is neither the one now nor the one before.
    const entree = e.lu[i] as number;
    const lecture = entree < 0 ? PLUSIEURS : ctx.lecture(entree);
    lectures[k - debut] = lecture;
    let sorte = 0;
    const place = e.placeLue[i] as number;
    if (lecture === PLUSIEURS || lecture === e.lecture[i] || lecture === precedente[i]) sorte = 0;
    else if (place >= 0) {
      hachages[k - debut] = (e.hachageAutres[i] as number) ^ hacherTexte(ctx.texteLu(entree), place);
      sorte = 1;
    } else if (lecture === SANS) {
      if (regle.cleSansLecture(lignes[i] as Ligne, textes)) {
        hachages[k - debut] = hacherCle(textes, largeur);
        sorte = 1;
      } else sorte = 2;
    }
    sortes[k - debut] = sorte;
  }
  for (let k = 0; k < fin - debut; k++) {
    const h = hachages[k] as number;
    premiers[k] = (filtre[(h & masqueFiltre) >>> 5] as number) & (1 << (h & 31));
  }
  for (let k = debut; k < fin; k++) {
    const i = lignesRevues[k] as number;
    const lecture = lectures[k - debut] as number;
    const sorte = sortes[k - debut] as number;
    const ancien = e.slotDe[i] as number;
    let slot: number;
    if (sorte === 2) slot = -1;
    else if (sorte === 1) {
      // Its hash's bit not set, or no bucket of its hash before an empty
      // one: not offered; otherwise the key is made again and compared.
      if (premiers[k - debut] === 0 || !hachageOffert(seaux, masque, hachages[k - debut] as number)) slot = -1;
      else {
        ctx.lus = 0;
        slot = regle.cle(lignes[i] as Ligne, i, ctx, textes) ? slotDe(offres, textes) : -1;
      }
    } else if (lecture !== PLUSIEURS && lecture === e.lecture[i]) slot = ancien;
    else if (lecture !== PLUSIEURS && lecture === precedente[i]) slot = slotPrecedent[i] as number;
    else {
      ctx.lus = 0;
      slot = regle.cle(lignes[i] as Ligne, i, ctx, textes) ? slotDe(offres, textes) : -1;
    }
    if (lecture !== e.lecture[i]) {
      precedente[i] = e.lecture[i] as number;
      slotPrecedent[i] = ancien;
      e.lecture[i] = lecture;
    }
    if (slot === ancien) continue;
    if (ancien >= 0) {
      retirerMembre(e, ancien, i);
      // Its rows that are left take its offers again (most keys have one row).
      if (e.tete[ancien] !== -1) salir(r, ancien);
    }
    e.slotDe[i] = slot;
    if (slot >= 0) {
      ajouterMembre(e, slot, i);
      salir(r, slot);
    } else r.sortis[r.nombreSortis++] = i;
  }
}

/** The rows of the slots `sales[de..a)` take their offers again, in turn. */
function reposer(r: Reprise, sales: Int32Array, de: number, a: number): void {
  const { e, changes } = r;
  const { offres } = e;
  for (let x = de; x < a; x++) {
    const slot = sales[x] as number;
    const membres = e.suite.size === 0 ? undefined : e.suite.get(slot);
    if (membres) {
      let d = offres.premiere[slot] as number;
      for (const i of membres) {
        poser(e, i, d, changes);
        if (d >= 0) d = offres.suivante[d] as number;
      }
    } else if (e.tete[slot] !== -1) poser(e, e.tete[slot] as number, offres.premiere[slot] as number, changes);
  }
}

/**
 * The plan for these two sides and refusals. `memo`: kept by the caller
 * across plans of the same two sides (never changed in between), so that a
 * tick plans again only what it changes.
 */
export function planDeLiaison(ici: EtatCote, icloud: EtatCote, decoches: ReadonlySet<string>, memo: MemoLiaison = memoDeLiaison()): PlanLiaison {
  const pas = planDeLiaisonPasAPas(ici, icloud, decoches, memo);
  for (;;) {
    const r = pas.next();
    if (r.done) return r.value;
  }
}

/**
 * `planDeLiaison` in steps of a few thousand rows: a long plan (the first
 * one, or a tick that changes most matches) can run over short tasks. The
 * memo is used by one plan at a time: each is run to its end before the next
 * (a plan left midway leaves its memo half changed: drop that memo).
 */
export function* planDeLiaisonPasAPas(ici: EtatCote, icloud: EtatCote, decoches: ReadonlySet<string>, memo: MemoLiaison = memoDeLiaison()): Generator<void, PlanLiaison> {
  if (memo.ici !== ici || memo.icloud !== icloud) {
    Object.assign(memo, memoDeLiaison(), { ici, icloud });
  }
  const tablesLues = [...ARBRE_LIAISON.map((a) => a.table), "documents", "decks", ...REGLES.map((r) => r.table)];
  for (const table of tablesLues) {
    if (!memo.vivantesIci.has(table)) memo.vivantesIci.set(table, yield* vivantes(ici, table));
    if (!memo.vivantesICloud.has(table)) memo.vivantesICloud.set(table, yield* vivantes(icloud, table));
  }
  const vivIci = (table: string): readonly Ligne[] => memo.vivantesIci.get(table) ?? [];
  const vivICloud = (table: string): readonly Ligne[] => memo.vivantesICloud.get(table) ?? [];
  const indexDe = <T>(nom: string, faire: () => T): T => dansLeMemo(memo.index as Map<string, T>, nom, faire);
  // A tick compares the same labels again: their answers are kept.
  const comparaisons = indexDe("comparaisons", () => new Map<string, Niveau | null>());
  const comparer = (classe: ClasseLibelle, a: string, b: string): Niveau | null => {
    const cle = `${classe}\u0000${a}\u0000${b}`;
    let n = comparaisons.get(cle);
    if (n === undefined) {
      n = comparerLibelles(classe, a, b);
      comparaisons.set(cle, n);
    }
    return n;
  };
  const normalises = indexDe("normalises", () => new Map<string, string>());
  const normalise = (v: unknown): string => dansLeMemo(normalises, texte(v), () => norm(v));
  const plan: Omit<PlanLiaison, "cartes" | "remap" | "contenuLocal"> = {
    rapprochements: [],
    ambigus: [],
    ajouts: [],
    docsReunis: [],
    decksReunis: [],
  };
  // The matches of the tree, documents and decks.
  const remap = new Map<string, string>();
  // The label path of each local tree row (itself included).
  const chemins = new Map<string, string>();
  const sous = (parent: string, libelle: string): string => (parent === "" ? libelle : parent + SEPARATEUR_CHEMIN + libelle);

  // 1. Tree tables, two passes each.
  for (const { table, parent, libelle } of ARBRE_LIAISON) {
    const classe = classeDeLibelle(table);
    const distants = vivICloud(table);
    const parParent = new Map<string, Ligne[]>();
    for (const d of distants) {
      const p = parent ? texte(d[parent]) : "";
      const liste = parParent.get(p);
      if (liste) liste.push(d);
      else parParent.set(p, [d]);
    }
    const candidats = (l: Ligne): readonly Ligne[] => {
      if (!parent) return distants;
      // A row without a parent meets the iCloud rows without one.
      if (texte(l[parent]) === "") return parParent.get("") ?? [];
      const p = remap.get(texte(l[parent]));
      return p === undefined ? [] : (parParent.get(p) ?? []);
    };
    const lib = (r: Ligne): string => texte(r[libelle]);
    const cheminParent = (l: Ligne): string => (parent ? (chemins.get(texte(l[parent])) ?? "") : "");
    const pris = new Set<string>();
    const apparier = (l: Ligne, d: Ligne, niveau: Niveau): void => {
      const id = texte(l.id);
      remap.set(id, texte(d.id));
      pris.add(texte(d.id));
      const c = cheminParent(l);
      plan.rapprochements.push({ table, localId: id, distantId: texte(d.id), niveau, libelleLocal: lib(l), libelleDistant: lib(d), chemin: c });
      chemins.set(id, sous(c, lib(d)));
    };
    const ajouter = (l: Ligne): void => {
      const c = cheminParent(l);
      plan.ajouts.push({ table, libelle: lib(l), chemin: c });
      chemins.set(texte(l.id), sous(c, lib(l)));
    };
    const attente: Ligne[] = [];
    let fait = 0;
    for (const l of vivIci(table)) {
      if (++fait % 16 === 0) yield;
      if (!decoches.has(texte(l.id))) {
        const choix = choisirEquivalent(classe, lib(l), candidats(l), lib, comparer);
        if (choix && "choix" in choix && choix.niveau === "egal") {
          apparier(l, choix.choix, "egal");
          continue;
        }
      }
      attente.push(l);
    }
    for (const l of attente) {
      if (++fait % 16 === 0) yield;
      if (decoches.has(texte(l.id))) {
        ajouter(l);
        continue;
      }
      const choix = choisirEquivalent(classe, lib(l), candidats(l).filter((d) => !pris.has(texte(d.id))), lib, comparer);
      if (choix && "choix" in choix) apparier(l, choix.choix, choix.niveau);
      else if (choix) {
        const c = cheminParent(l);
        plan.ambigus.push({ table, localId: texte(l.id), libelle: lib(l), chemin: c, candidats: choix.ambigu.map(lib) });
        chemins.set(texte(l.id), sous(c, lib(l)));
      } else ajouter(l);
    }
  }
  const cheminDe = (...ids: unknown[]): string => {
    for (const id of ids) if (id !== null && id !== undefined && id !== "") return chemins.get(texte(id)) ?? "";
    return "";
  };

  // 2. Documents: same size, and an equal title or the same original file name.
  {
    // The other side's documents by size, in their order.
    const parTaille = indexDe("documents", () => {
      const groupes = new Map<number, Ligne[]>();
      for (const d of vivICloud("documents")) {
        if (d.size_bytes === null || d.size_bytes === undefined) continue;
        const t = Number(d.size_bytes);
        const groupe = groupes.get(t);
        if (groupe) groupe.push(d);
        else groupes.set(t, [d]);
      }
      return groupes;
    });
    const pris = new Set<string>();
    let fait = 0;
    for (const l of vivIci("documents")) {
      if (++fait % 256 === 0) yield;
      const id = texte(l.id);
      const chemin = cheminDe(l.group_id, l.chapter_id, l.subject_id);
      const titre = texte(l.title);
      const taille = l.size_bytes === null || l.size_bytes === undefined ? null : Number(l.size_bytes);
      if (decoches.has(id) || taille === null || !Number.isFinite(taille)) {
        plan.ajouts.push({ table: "documents", libelle: titre, chemin });
        continue;
      }
      const fichier = normalise(l.original_filename);
      const candidats = (parTaille.get(taille) ?? []).filter(
        (d) =>
          !pris.has(texte(d.id)) &&
          (comparer("nom", titre, texte(d.title)) === "egal" || (fichier !== "" && normalise(d.original_filename) === fichier)),
      );
      if (candidats.length === 1) {
        const d = candidats[0] as Ligne;
        remap.set(id, texte(d.id));
        pris.add(texte(d.id));
        plan.rapprochements.push({ table: "documents", localId: id, distantId: texte(d.id), niveau: "egal", libelleLocal: titre, libelleDistant: texte(d.title), chemin });
        plan.docsReunis.push({ localId: id, titre });
      } else if (candidats.length > 1) {
        plan.ambigus.push({ table: "documents", localId: id, libelle: titre, chemin, candidats: candidats.map((d) => texte(d.title)) });
      } else plan.ajouts.push({ table: "documents", libelle: titre, chemin });
    }
  }

  // 3. Decks: by name, under the same (remapped) placement.
  {
    const place = (r: Ligne): string | null => {
      const p = r.chapter_id ?? r.subject_id;
      return p === null || p === undefined || p === "" ? null : texte(p);
    };
    const distants = vivICloud("decks");
    const pris = new Set<string>();
    const nom = (r: Ligne): string => texte(r.name);
    let fait = 0;
    for (const l of vivIci("decks")) {
      // Each deck compares its name with every iCloud deck.
      if (++fait % 8 === 0) yield;
      const id = texte(l.id);
      const chemin = cheminDe(l.chapter_id, l.subject_id);
      if (decoches.has(id)) {
        plan.ajouts.push({ table: "decks", libelle: nom(l), chemin });
        continue;
      }
      const pl = place(l);
      const ici_ = pl === null ? null : (remap.get(pl) ?? pl);
      const candidats = distants.filter((d) => {
        if (pris.has(texte(d.id))) return false;
        const pd = place(d);
        return ici_ === null || pd === null || pd === ici_;
      });
      const choix = choisirEquivalent("nom", nom(l), candidats, nom, comparer);
      if (choix && "choix" in choix) {
        const d = choix.choix;
        remap.set(id, texte(d.id));
        pris.add(texte(d.id));
        plan.rapprochements.push({ table: "decks", localId: id, distantId: texte(d.id), niveau: choix.niveau, libelleLocal: nom(l), libelleDistant: nom(d), chemin });
        plan.decksReunis.push(id);
      } else if (choix) {
        plan.ambigus.push({ table: "decks", localId: id, libelle: nom(l), chemin, candidats: choix.ambigu.map(nom) });
      } else plan.ajouts.push({ table: "decks", libelle: nom(l), chemin });
    }
  }

  const decksReunis = new Set(plan.decksReunis);
  // What changed since the last plan of these sides, at this point: the ids
  // whose match differs (a deck's notes are matched while the deck is).
  // By the `ordre` of their step (0: the tree, documents and decks).
  const { proprio, arbreIds, longueurs } = memo;
  if (arbreIds.length === 0) {
    for (const table of [...ARBRE_LIAISON.map((a) => a.table), "documents", "decks"]) {
      for (const l of vivIci(table)) {
        const id = texte(l.id);
        proprio.set(id, arbreIds.length * 32);
        memo.longueurs[Math.min(id.length, 255)] = 1;
        arbreIds.push(id);
      }
    }
  }
  const arbreChoix = arbreIds.map((id) => remap.get(id));
  // The readings of the tree's ids: the place of each match among the
  // other side's rows of the tree, documents and decks.
  const places = indexDe("places", () => {
    const m = new Map<string, number>();
    for (const table of [...ARBRE_LIAISON.map((a) => a.table), "documents", "decks"]) for (const d of vivICloud(table)) m.set(texte(d.id), m.size);
    return m;
  });
  const arbreLectures = Int32Array.from(arbreChoix, (d) => {
    if (d === undefined) return SANS;
    let k = places.get(d);
    if (k === undefined) places.set(d, (k = places.size));
    return 2 + k;
  });
  const changes: number[][] = [[]];
  if (memo.arbre !== null) {
    const arbre = changes[0] as number[];
    const rang = (id: string): number => Math.floor((proprio.get(id) as number) / 32);
    for (const [id, d] of remap) if (memo.arbre.get(id) !== d) arbre.push(rang(id));
    for (const id of memo.arbre.keys()) if (!remap.has(id)) arbre.push(rang(id));
  }
  memo.arbre = remap;

  // 4. The later steps: planned whole the first time, then only where a
  // row reads a changed match. A key reads the matches of the tree and of
  // the earlier steps only, never those of its own step or a later one.
  let etapes = memo.etapes;
  let ordre = 0;
  let lecteurTetes: EtatEtape | null = null;
  let stepTetes = -1;
  let tetesLues: Int32Array = new Int32Array(0);
  const ctx: Contexte = {
    avant: (id) => {
      if (longueurs[Math.min(id.length, 255)] === 0) return undefined;
      const h = proprio.get(id);
      if (h === undefined) return undefined;
      const t = h % 32;
      if (t >= ordre) return undefined;
      const j = (h - t) / 32;
      const lecteur = ctx.lecteur;
      if (lecteur !== null) {
        // Most keys read the rows of one step: its first entries are kept at hand.
        if (lecteur !== lecteurTetes || t !== stepTetes) {
          let x = lecteur.renvois.get(t);
          if (x === undefined) {
            x = new Int32Array(t === 0 ? arbreIds.length : ((etapes as EtatEtape[])[t - 1] as EtatEtape).lignes.length).fill(-1);
            lecteur.renvois.set(t, x);
          }
          lecteurTetes = lecteur;
          stepTetes = t;
          tetesLues = x;
        }
        const tetes = tetesLues;
        const k = lecteur.renvoisFaits++;
        if (k === lecteur.renvoiLigne.length) {
          const plus = (a: Int32Array): Int32Array => {
            const b = new Int32Array(2 * k);
            b.set(a);
            return b;
          };
          lecteur.renvoiLigne = plus(lecteur.renvoiLigne);
          lecteur.renvoiSuivant = plus(lecteur.renvoiSuivant);
        }
        lecteur.renvoiSuivant[k] = tetes[j] as number;
        tetes[j] = k;
        lecteur.renvoiLigne[k] = ctx.ligne;
      }
      if (ctx.lus++ === 0) ctx.premiereEntree = h;
      if (t === 0) return arbreChoix[j];
      const e = (etapes as EtatEtape[])[t - 1] as EtatEtape;
      const c = e.choix[j] as number;
      return c < 0 ? undefined : texte((e.offres.distants[c] as Ligne).id);
    },
    lecture: (entree) => {
      const t = entree % 32;
      const j = (entree - t) / 32;
      return t === 0 ? (arbreLectures[j] as number) : 2 + (((etapes as EtatEtape[])[t - 1] as EtatEtape).choix[j] as number);
    },
    texteLu: (entree) => {
      const t = entree % 32;
      const j = (entree - t) / 32;
      if (t === 0) return arbreChoix[j] ?? (arbreIds[j] as string);
      const e = (etapes as EtatEtape[])[t - 1] as EtatEtape;
      const c = e.choix[j] as number;
      return c < 0 ? (e.ids[j] as string) : texte((e.offres.distants[c] as Ligne).id);
    },
    decksReunis,
    memo,
    lecteur: null,
    ligne: 0,
    lus: 0,
    premiereEntree: -1,
    place: -1,
    textes: [],
  };
  if (etapes === null) {
    etapes = [];
    memo.etapes = etapes;
    for (const regle of REGLES) {
      ordre += 1;
      const nom = `offres ${regle.table}`;
      if (!memo.index.has(nom)) memo.index.set(nom, yield* offresDe(regle, vivICloud(regle.table)));
      etapes.push(yield* construireEtape(regle, ordre, vivIci(regle.table), memo.index.get(nom) as Offres, ordre < REGLES.length, ctx));
    }
  } else {
    for (const e of etapes) {
      ordre = e.ordre;
      changes.push([]);
      yield* mettreAJourEtape(e, changes, ctx);
    }
  }

  // The plan handed out keeps this plan's choices (the next one copies
  // what it changes); its map of every match is made when first read, or
  // in steps before (`preparerPlan`).
  const vues = etapes.map((e) => {
    e.partage = true;
    return { ids: e.ids, choix: e.choix, lignes: e.lignes, distants: e.offres.distants, garde: e.regle.garde };
  });
  const compte = (table: string): [number, number] => {
    const e = etapes.find((x) => x.regle.table === table);
    return e ? [e.reunies, e.lignes.length - e.reunies] : [0, 0];
  };
  const [reunies, ajoutees] = compte("cards");
  const toutRemap = new Map<string, string>();
  const toutContenu = new Set<string>();
  let pret = false;
  const preparation = (function* remplir(): Generator<void, void> {
    for (const [l, d] of remap) toutRemap.set(l, d);
    let fait = 0;
    for (const { ids, choix, lignes, distants, garde } of vues) {
      for (let i = 0; i < choix.length; i++) {
        const c = choix[i] as number;
        if (c < 0) continue;
        const distant = distants[c] as Ligne;
        const d = texte(distant.id);
        toutRemap.set(ids[i] as string, d);
        if (garde !== null && garde(lignes[i] as Ligne, distant)) toutContenu.add(d);
        if (++fait % (4 * PAS) === 0) yield;
      }
    }
    pret = true;
  })();
  const preparer = (): void => {
    while (!pret) preparation.next();
  };
  const sortie: PlanLiaison = {
    ...plan,
    cartes: { reunies, ajoutees, revisions: compte("review_logs")[1] },
    get remap(): Map<string, string> {
      preparer();
      return toutRemap;
    },
    get contenuLocal(): Set<string> {
      preparer();
      return toutContenu;
    },
  };
  preparations.set(sortie, preparation);
  return sortie;
}

const preparations = new WeakMap<PlanLiaison, Generator<void, void>>();

/**
 * Makes the plan's map of every match (half a million entries) in steps:
 * read whole, it is made in one go.
 */
export function* preparerPlan(plan: PlanLiaison): Generator<void, void> {
  const preparation = preparations.get(plan);
  if (preparation) yield* preparation;
}

/** The row writes that turn this device's rows into their linked form. */
export function ecrituresDeLiaison(plan: PlanLiaison, ici: EtatCote, instant: string): EcritureLiaison[] {
  const pas = ecrituresDeLiaisonPasAPas(plan, ici, instant);
  for (;;) {
    const r = pas.next();
    if (r.done) return r.value;
  }
}

/**
 * `ecrituresDeLiaison` in steps of about a thousand rows: a large side
 * holds over a million, and the plan's map of every match is made first.
 */
export function* ecrituresDeLiaisonPasAPas(plan: PlanLiaison, ici: EtatCote, instant: string): Generator<void, EcritureLiaison[]> {
  yield* preparerPlan(plan);
  const { remap, contenuLocal } = plan;
  const par = (id: string): string | undefined => remap.get(id);
  const ecritures: EcritureLiaison[] = [];
  let fait = 0;
  for (const [table, lignes] of Object.entries(ici.tables)) {
    for (const ligne of lignes) {
      if (++fait % PAS === 0) yield;
      const id = texte(ligne.id);
      const copie = ligneRemappee(ligne, par);
      const distant = remap.get(id);
      if (distant !== undefined) {
        ecritures.push({ kind: "delete", table, id });
        if (contenuLocal.has(distant)) ecritures.push({ kind: "put", table, row: { ...(copie ?? ligne), id: distant, updated_at: instant } });
      } else if (copie !== null) {
        ecritures.push({ kind: "put", table, row: { ...copie, updated_at: instant } });
      }
    }
  }
  return ecritures;
}

const estObjetSimple = (x: unknown): x is Record<string, unknown> =>
  x !== null && typeof x === "object" && !Array.isArray(x) && Object.getPrototypeOf(x) === Object.prototype;

function sans(valeur: unknown, ids: ReadonlySet<string>): unknown {
  if (!estObjetSimple(valeur)) return valeur;
  return Object.fromEntries(Object.entries(valeur).filter(([k]) => !ids.has(k)));
}

/** The per-document and per-deck meta values without the members of matched rows. */
export function metaDeLiaison(plan: PlanLiaison, metaIci: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const docs = new Set(plan.docsReunis.map((d) => d.localId));
  const decks = new Set(plan.decksReunis);
  const sortie: Record<string, unknown> = {};
  for (const cle of ["docFiles", "docFingerprints", "annote.projection"]) {
    if (metaIci[cle] !== undefined) sortie[cle] = sans(metaIci[cle], docs);
  }
  if (metaIci.deckDirs !== undefined) sortie.deckDirs = sans(metaIci.deckDirs, decks);
  return sortie;
}

/** The vault-relative paths the move leaves out: iCloud keeps its own copies of matched files. */
export function exclusionsDeLiaison(plan: PlanLiaison, ici: EtatCote): string[] {
  const sortie: string[] = [];
  const fichiers = estObjetSimple(ici.meta.docFiles) ? ici.meta.docFiles : {};
  for (const { localId, titre } of plan.docsReunis) {
    const f = fichiers[localId];
    if (typeof f !== "string" || f === "") continue;
    sortie.push(f);
    const coupe = f.lastIndexOf("/");
    const dossier = coupe < 0 ? "" : f.slice(0, coupe + 1);
    const nom = safeName(titre);
    sortie.push(`${dossier}${PREFIXE_ANNOTE}${nom}.pdf`, `${dossier}${nom}${SUFFIXE_PAQUET}`);
  }
  const dossiers = estObjetSimple(ici.meta.deckDirs) ? ici.meta.deckDirs : {};
  for (const id of plan.decksReunis) {
    const d = dossiers[id];
    if (typeof d === "string" && d !== "") sortie.push(d);
  }
  return sortie;
}

/** `docFiles` with the paths the move had to copy under another name. */
export function docFilesRenommes(docFiles: unknown, renommes: readonly { de: string; vers: string }[] | undefined): unknown {
  if (!renommes?.length || !estObjetSimple(docFiles)) return docFiles;
  const vers = new Map(renommes.map((r) => [r.de, r.vers]));
  return Object.fromEntries(Object.entries(docFiles).map(([id, f]) => [id, typeof f === "string" ? (vers.get(f) ?? f) : f]));
}
