// Decks written as an Anki package: a collection of schema version 11 with
// four note types of our own, every card's due date, memory state and
// review history, and the pictures the fields use. `preparerCollection` is
// pure (rows in, rows out, at one instant); `ecrireCollection` writes them
// with the page's SQLite engine; `construireApkg` zips them with the media.
import type { Database, SqlJsStatic } from "sql.js";
import { remplacerBalisesImg, texteDeHtml } from "../../lib/texte-html";
import { numerosCloze, templateIndexes, type Masque, type NoteFields } from "../notes";
import { instantDe, JOUR_MS } from "../temps";
import { MODELES, type CleModele, modelesJson, decksJson, DCONF, confJson } from "./modeles";
import { executerParTranches, trierParPas } from "../../lib/tranches";

export type Ligne = Record<string, unknown>;

export const RAISON_OCCLUSION_INCOMPLETE = "occlusion sans image ni masque";
const SEPARATEUR = "\u001f";

/**
 * A review log's time as milliseconds, in place of its `reviewed_at` text
 * (the same instant, written as `toISOString` writes it).
 */
export const HEURE_EN_MS = "reviewed_ms";

export interface EntreePreparation {
  /** Exported decks with the path segments of their vault folder. */
  decks: readonly { ligne: Ligne; chemin: readonly string[] }[];
  notes: readonly Ligne[];
  cartes: readonly Ligne[];
  logs: readonly Ligne[];
}

export interface NoteAnki {
  id: number;
  guid: string;
  mid: number;
  mod: number;
  tags: string;
  flds: string;
  sfld: string;
  csum: number;
}

export interface CarteAnki {
  id: number;
  nid: number;
  did: number;
  ord: number;
  mod: number;
  type: number;
  queue: number;
  due: number;
  ivl: number;
  factor: number;
  reps: number;
  lapses: number;
  left: number;
  data: string;
}

export interface RevlogAnki {
  id: number;
  cid: number;
  ease: number;
  ivl: number;
  lastIvl: number;
  factor: number;
  time: number;
  type: number;
}

export interface DeckAnki {
  id: number;
  nom: string;
}

export interface Preparation {
  crt: number;
  maintenant: number;
  decks: DeckAnki[];
  notes: NoteAnki[];
  cartes: CarteAnki[];
  revlog: RevlogAnki[];
  /** Image keys the fields use, in first-use order. */
  images: string[];
  ecartees: { raison: string; nombre: number }[];
}

// ---- Texts ----

const nombre = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const instant = (v: unknown): number | null => {
  if (typeof v !== "string" && typeof v !== "number") return null;
  const t = typeof v === "number" ? v : instantDe(v);
  return Number.isFinite(t) ? t : null;
};

/** `n` rounded to four decimals: the number `quatreDecimales` writes. */
const arrondiQuatre = (n: number): number => Math.round(n * 10_000) / 10_000;

/** A number with at most four decimals and no trailing zeros. */
export function quatreDecimales(n: number): string {
  return String(arrondiQuatre(n));
}

const SRC_LOCALE = /^(asset:|file:|velunara:|\/)/i;

/**
 * A field as Anki reads it: our picture keys become file names (the keys
 * join `images`), pictures only this device can show are dropped, and TeX
 * between dollars takes Anki's delimiters.
 */
export function convertirTexte(html: string, nomImage: (cle: string) => string | null, images: string[]): string {
  const doc = remplacerBalisesImg(html, (tag) => {
    const cle = /\sdata-mkey\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(tag);
    if (cle) {
      const valeur = cle[1] ?? cle[2] ?? cle[3] ?? "";
      const nom = nomImage(valeur);
      if (nom === null) return "";
      if (!images.includes(valeur)) images.push(valeur);
      return tag
        .replace(/\ssrc\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi, "")
        .replace(/\sdata-mkey\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/i, ` src="${nom.replace(/"/g, "&quot;")}"`);
    }
    const src = /\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(tag);
    const valeur = src ? (src[1] ?? src[2] ?? src[3] ?? "") : "";
    return SRC_LOCALE.test(valeur.trim()) ? "" : tag;
  });
  return doc.replace(/\$\$([\s\S]+?)\$\$/g, (_t, tex: string) => `\\[${tex}\\]`).replace(/\$([^$\n]+?)\$/g, (_t, tex: string) => `\\(${tex}\\)`);
}

/** The occlusion field of a note: one rect marker per mask. */
export function texteOcclusion(masques: readonly Masque[], mode: string): string {
  const groupes: number[] = [];
  const cleDe = (m: Masque, i: number): number => (typeof m.g === "number" && m.g > 0 ? m.g : -(i + 1));
  if (mode === "group") masques.forEach((m, i) => (groupes.includes(cleDe(m, i)) ? null : groupes.push(cleDe(m, i))));
  return masques
    .map((m, i) => {
      const n = mode === "group" ? groupes.indexOf(cleDe(m, i)) + 1 : i + 1;
      const oi = mode === "hideOne" ? "" : ":oi=1";
      return `{{c${n}::image-occlusion:rect:left=${quatreDecimales(m.x)}:top=${quatreDecimales(m.y)}:width=${quatreDecimales(m.w)}:height=${quatreDecimales(m.h)}${oi}}}`;
    })
    .join("<br>");
}

/** The factor Anki shows for an FSRS difficulty. */
export function facteurDeDifficulte(d: unknown): number {
  const v = nombre(d);
  if (v === null) return 2500;
  return Math.round(Math.min(3, Math.max(1.3, 2.5 - ((v - 5) * 1.2) / 5)) * 1000);
}

const ENCODEUR = new TextEncoder();

async function sha1Premiers4(texte: string): Promise<number> {
  const h = new Uint8Array(await crypto.subtle.digest("SHA-1", ENCODEUR.encode(texte)));
  return ((h[0] << 24) | (h[1] << 16) | (h[2] << 8) | h[3]) >>> 0;
}

/**
 * Digests asked of the engine at a time. One awaited after the other cost a
 * turn of the engine per text; thousands asked at once (a batch of 5,000
 * notes, several batches in flight) took about twice as long in all as the
 * same asked by a few hundred.
 */
export const SOMMES_A_LA_FOIS = 256;

/**
 * Each text's checksum as Anki keeps it (the first 4 bytes of its SHA-1, as
 * an unsigned number), in order, asked `SOMMES_A_LA_FOIS` at a time.
 */
export async function sommesDeControle(textes: readonly string[]): Promise<number[]> {
  const sommes: number[] = [];
  for (let i = 0; i < textes.length; i += SOMMES_A_LA_FOIS) {
    for (const somme of await Promise.all(textes.slice(i, i + SOMMES_A_LA_FOIS).map(sha1Premiers4))) sommes.push(somme);
  }
  return sommes;
}

const ETAT_REVLOG: Readonly<Record<string, number>> = { new: 0, learning: 0, review: 1, relearning: 2 };

// ---- Preparing ----

/** Notes whose checksums are asked together. */
export const NOTES_PAR_LOT_DE_SOMMES = 5_000;

/**
 * How long each task of the preparation runs: a large student's export (a
 * million review logs) held the window's thread for ten seconds in one.
 */
export const BUDGET_PREPARATION_MS = 25;

/** Rows of each kind made between two looks at the clock. */
const NOTES_PAR_PAS = 64;
const LIGNES_PAR_PAS = 1_024;

/**
 * The collection rows of the decks given, at `maintenant` (ms), made in
 * tasks of about `budget` ms. The notes'
 * checksums are asked of `sommes` by batches while the notes are made and
 * awaited once the cards and review logs are: given a worker's, they are
 * computed there meanwhile.
 */
export async function preparerCollection(
  entree: EntreePreparation,
  maintenant: number,
  nomImage: (cle: string) => string | null,
  sommes: (textes: readonly string[]) => Promise<number[]> = sommesDeControle,
  budget = BUDGET_PREPARATION_MS,
): Promise<Preparation> {
  const lots: Promise<number[]>[] = [];
  const p = await executerParTranches(etapesDePreparation(entree, maintenant, nomImage, sommes, lots), undefined, budget);
  let i = 0;
  for (const lot of lots) for (const somme of await lot) p.notes[i++]!.csum = somme;
  return p;
}

/** `preparerCollection`'s rows, in steps; the checksums' batches go into `lots`. */
function* etapesDePreparation(
  entree: EntreePreparation,
  maintenant: number,
  nomImage: (cle: string) => string | null,
  sommes: (textes: readonly string[]) => Promise<number[]>,
  lots: Promise<number[]>[],
): Generator<undefined, Preparation> {
  let compteur = maintenant;
  const suivant = (): number => compteur++;
  const jourUtc = Math.floor(maintenant / JOUR_MS) * JOUR_MS;
  const crt = Math.floor(jourUtc / 1000) - 365 * 86_400;
  const crtMs = crt * 1000;

  // Decks, each parent of a "::" path written too so the tree is whole.
  const decks: DeckAnki[] = [];
  const parNom = new Map<string, number>();
  const didDuDeck = new Map<string, number>();
  for (const { ligne, chemin } of entree.decks) {
    const nom = typeof ligne.name === "string" && ligne.name !== "" ? ligne.name : "Deck";
    const segments = [...chemin.filter((s) => s !== ""), nom].map((s) => s.replaceAll("::", ":"));
    // The deck itself first: a reader names a package after its smallest deck id.
    for (let i = segments.length; i >= 1; i--) {
      const complet = segments.slice(0, i).join("::");
      if (!parNom.has(complet)) {
        const id = suivant();
        parNom.set(complet, id);
        decks.push({ id, nom: complet });
      }
    }
    didDuDeck.set(String(ligne.id), parNom.get(segments.join("::"))!);
  }

  const images: string[] = [];
  const ecartees = new Map<string, number>();
  const notes: NoteAnki[] = [];
  // The checksums are asked by batches as the notes are made, so that a
  // worker computing them starts with the first batch.
  let champsDeTri: string[] = [];
  const demanderSommes = (): void => {
    const lot = sommes(champsDeTri);
    // Not awaited yet: a failure shows when it is, below.
    lot.catch(() => undefined);
    lots.push(lot);
    champsDeTri = [];
  };
  // Its cards' indexes and cloze numbers are made at its first card, once for all its cards.
  const nidDeNote = new Map<string, { nid: number; did: number; type: string; fields: NoteFields; indexes?: number[]; numeros?: number[] }>();
  let pas = 0;
  for (const n of entree.notes) {
    if (++pas % NOTES_PAR_PAS === 0) yield;
    const did = didDuDeck.get(String(n.deck_id));
    if (did === undefined) continue;
    const fields = (typeof n.fields === "object" && n.fields !== null ? n.fields : {}) as NoteFields;
    const type = String(n.type);
    const conv = (v: unknown): string => convertirTexte(typeof v === "string" ? v : "", nomImage, images);
    let cle: CleModele;
    let champs: string[];
    if (type === "cloze") {
      cle = "trous";
      champs = [conv(fields.text), conv(fields.extra)];
    } else if (type === "image_occlusion") {
      const masques = Array.isArray(fields.occlusions) ? fields.occlusions : [];
      const nom = typeof fields.imageKey === "string" ? nomImage(fields.imageKey) : null;
      if (nom === null || masques.length === 0) {
        ecartees.set(RAISON_OCCLUSION_INCOMPLETE, (ecartees.get(RAISON_OCCLUSION_INCOMPLETE) ?? 0) + 1);
        continue;
      }
      if (!images.includes(fields.imageKey!)) images.push(fields.imageKey!);
      cle = "occlusion";
      champs = [texteOcclusion(masques, String(fields.mode ?? "hideAll")), `<img src="${nom.replace(/"/g, "&quot;")}">`, conv(fields.title), conv(fields.extra), ""];
    } else {
      cle = type === "basic_reversed" ? "rectoVerso" : "basique";
      champs = [conv(fields.front), [conv(fields.back), conv(fields.extra)].filter((c) => c !== "").join("<br><br>")];
    }
    const tags = (Array.isArray(fields.tags) ? fields.tags : []).map((t) => String(t).replace(/\s+/g, "_")).filter((t) => t !== "");
    const brut = texteDeHtml(champs[0], "anki");
    const nid = suivant();
    notes.push({
      id: nid,
      guid: String(n.id),
      mid: MODELES[cle].id,
      mod: Math.floor((instant(n.updated_at) ?? maintenant) / 1000),
      tags: tags.length > 0 ? ` ${tags.join(" ")} ` : "",
      flds: champs.join(SEPARATEUR),
      sfld: brut,
      csum: 0,
    });
    champsDeTri.push(brut);
    if (champsDeTri.length === NOTES_PAR_LOT_DE_SOMMES) demanderSommes();
    nidDeNote.set(String(n.id), { nid, did, type, fields });
  }
  if (champsDeTri.length > 0) demanderSommes();

  // Cards, new ones numbered by their position among the exported cards.
  const cartes: CarteAnki[] = [];
  const carteExportee = new Map<string, { cid: number; ligne: Ligne }>();
  let position = 0;
  for (const c of entree.cartes) {
    if (++pas % LIGNES_PAR_PAS === 0) yield;
    const note = nidDeNote.get(String(c.note_id));
    if (!note) continue;
    const index = Number(c.template_index);
    note.indexes ??= templateIndexes(note.type, note.fields);
    if (!note.indexes.includes(index)) continue;
    position += 1;
    let ord = index;
    if (note.type === "cloze") {
      const numeros = (note.numeros ??= numerosCloze(note.fields.text));
      if (numeros[index] !== undefined) ord = numeros[index] - 1;
    }
    const suspendue = c.suspended === true || c.suspended === 1;
    const dueMs = instant(c.due) ?? maintenant;
    const stabilite = nombre(c.stability);
    const ivlRevue = Math.max(1, Math.round(nombre(c.scheduled_days) || stabilite || 1));
    const etat = String(c.state);
    // The fields kept in locals: an object of them, spread into the card,
    // was two more objects a card for the collector.
    let type = 0;
    let queue = 0;
    let due = position;
    let ivl = 0;
    let factor = 0;
    let left = 0;
    if (etat === "review") {
      type = 2;
      queue = 2;
      due = Math.floor((dueMs - crtMs) / JOUR_MS);
      ivl = ivlRevue;
      factor = facteurDeDifficulte(c.difficulty);
    } else if (etat === "learning" || etat === "relearning") {
      const re = etat === "relearning";
      type = re ? 3 : 1;
      queue = 1;
      due = Math.floor(dueMs / 1000);
      ivl = re ? ivlRevue : 0;
      factor = re ? facteurDeDifficulte(c.difficulty) : 0;
      left = 1;
    }
    if (suspendue) queue = -1;
    let data = "{}";
    const d = nombre(c.difficulty);
    if (type !== 0 && stabilite !== null && d !== null) {
      // The text `JSON.stringify` makes of { s, d, lrt }, written directly
      // (a number is written in either as `String` writes it).
      const lrt = instant(c.last_review);
      data = `{"s":${arrondiQuatre(stabilite)},"d":${arrondiQuatre(d)}${lrt !== null ? `,"lrt":${Math.floor(lrt / 1000)}` : ""}}`;
    }
    const id = suivant();
    cartes.push({
      id,
      nid: note.nid,
      did: note.did,
      ord,
      mod: Math.floor((instant(c.updated_at) ?? maintenant) / 1000),
      type,
      queue,
      due,
      ivl,
      factor,
      left,
      reps: nombre(c.reps) ?? 0,
      lapses: nombre(c.lapses) ?? 0,
      data,
    });
    carteExportee.set(String(c.id), { cid: id, ligne: c });
  }

  // Review logs: `ivl` is the interval after the answer, `lastIvl` the one before.
  // In the order of their time, read once per log (not at each comparison),
  // the same time in the order of its text.
  // Each log keeps its card's id and row, found once.
  // A time given in milliseconds has its text made only to part equal times.
  // The kept logs in columns, by their position among them: an object for
  // each (a million for a large student) was as many more for the
  // collector to follow and copy while the export runs.
  const lignes: Ligne[] = [];
  const temps: number[] = [];
  const cles: (string | null)[] = [];
  const cids: number[] = [];
  const lignesCartes: Ligne[] = [];
  for (const l of entree.logs) {
    if (++pas % LIGNES_PAR_PAS === 0) yield;
    const ms = l[HEURE_EN_MS];
    const t = typeof ms === "number" ? ms : instant(l.reviewed_at);
    const note = Number(l.rating);
    const exportee = carteExportee.get(String(l.card_id));
    if (t === null || !(note >= 1 && note <= 4 && Number.isInteger(note)) || exportee === undefined) continue;
    lignes.push(l);
    temps.push(t);
    cles.push(typeof ms === "number" ? null : String(l.reviewed_at));
    cids.push(exportee.cid);
    lignesCartes.push(exportee.ligne);
  }
  const n = lignes.length;
  const ordre: number[] = [];
  for (let i = 0; i < n; i += 1) ordre.push(i);
  const texte = (i: number): string => (cles[i] ??= new Date(temps[i]!).toISOString());
  yield* trierParPas(ordre, (a, b) => {
    const ta = temps[a]!;
    const tb = temps[b]!;
    if (ta !== tb) return ta - tb;
    const xa = texte(a);
    const xb = texte(b);
    return xa < xb ? -1 : xa > xb ? 1 : 0;
  });
  // The card's next log after each (its index among the kept ones, -1 for
  // none), by position in that order; a card is known by its own new id.
  const prochains = new Int32Array(n);
  const suivantDeLaCarte = new Map<number, number>();
  for (let k = n - 1; k >= 0; k--) {
    if (k % LIGNES_PAR_PAS === 0) yield;
    const i = ordre[k]!;
    prochains[k] = suivantDeLaCarte.get(cids[i]!) ?? -1;
    suivantDeLaCarte.set(cids[i]!, i);
  }
  // A log's id is its time, moved past the ids already given: in the order
  // of time those only grow, so the first free one is past the last given.
  let dernierId = -Infinity;
  const revlog: RevlogAnki[] = new Array(n);
  for (let k = 0; k < n; k += 1) {
    if (k % LIGNES_PAR_PAS === LIGNES_PAR_PAS - 1) yield;
    const i = ordre[k]!;
    const l = lignes[i]!;
    const t = temps[i]!;
    const id = t > dernierId ? t : dernierId + 1;
    dernierId = id;
    const prochain = prochains[k]!;
    const ivlApres = prochain >= 0 ? nombre(lignes[prochain]!.scheduled_days) : nombre(lignesCartes[i]!.scheduled_days);
    revlog[k] = {
      id,
      cid: cids[i]!,
      ease: Number(l.rating),
      ivl: Math.round(ivlApres ?? 0),
      lastIvl: Math.round(nombre(l.scheduled_days) ?? 0),
      factor: facteurDeDifficulte(l.difficulty),
      time: Math.min(60_000, Math.max(0, Math.round(nombre(l.duration_ms) ?? 0))),
      type: ETAT_REVLOG[String(l.state_before)] ?? 1,
    };
  }

  return { crt, maintenant, decks, notes, cartes, revlog, images, ecartees: [...ecartees].map(([raison, n]) => ({ raison, nombre: n })) };
}

// ---- Writing the database ----

const SCHEMA = `
CREATE TABLE col (id integer PRIMARY KEY, crt integer NOT NULL, mod integer NOT NULL, scm integer NOT NULL, ver integer NOT NULL, dty integer NOT NULL, usn integer NOT NULL, ls integer NOT NULL, conf text NOT NULL, models text NOT NULL, decks text NOT NULL, dconf text NOT NULL, tags text NOT NULL);
CREATE TABLE notes (id integer PRIMARY KEY, guid text NOT NULL, mid integer NOT NULL, mod integer NOT NULL, usn integer NOT NULL, tags text NOT NULL, flds text NOT NULL, sfld integer NOT NULL, csum integer NOT NULL, flags integer NOT NULL, data text NOT NULL);
CREATE TABLE cards (id integer PRIMARY KEY, nid integer NOT NULL, did integer NOT NULL, ord integer NOT NULL, mod integer NOT NULL, usn integer NOT NULL, type integer NOT NULL, queue integer NOT NULL, due integer NOT NULL, ivl integer NOT NULL, factor integer NOT NULL, reps integer NOT NULL, lapses integer NOT NULL, left integer NOT NULL, odue integer NOT NULL, odid integer NOT NULL, flags integer NOT NULL, data text NOT NULL);
CREATE TABLE revlog (id integer PRIMARY KEY, cid integer NOT NULL, usn integer NOT NULL, ease integer NOT NULL, ivl integer NOT NULL, lastIvl integer NOT NULL, factor integer NOT NULL, time integer NOT NULL, type integer NOT NULL);
CREATE TABLE graves (usn integer NOT NULL, oid integer NOT NULL, type integer NOT NULL);
`;
// Built once the rows are in: one sort per index rather than an index
// kept in order through every insert.
const INDEX = `
CREATE INDEX ix_notes_usn ON notes (usn);
CREATE INDEX ix_cards_usn ON cards (usn);
CREATE INDEX ix_revlog_usn ON revlog (usn);
CREATE INDEX ix_cards_nid ON cards (nid);
CREATE INDEX ix_cards_sched ON cards (did, queue, due);
CREATE INDEX ix_revlog_cid ON revlog (cid);
CREATE INDEX ix_notes_csum ON notes (csum);
`;

/** Rows a statement inserts at a time: each statement run costs the engine's calls, once per run. */
const LIGNES_PAR_INSERTION = 100;

/**
 * The engine's own entry points that sql.js exposes beside its classes.
 * Its `Statement.run` checks and converts every value through several
 * layers of wrappers; hundreds of thousands of rows bound through these
 * directly cost a fraction of that.
 */
interface AppelsMoteur {
  _sqlite3_bind_int(stmt: number, i: number, v: number): number;
  _sqlite3_bind_double(stmt: number, i: number, v: number): number;
  _sqlite3_bind_text(stmt: number, i: number, texte: number, n: number, liberer: number): number;
  _sqlite3_step(stmt: number): number;
  _sqlite3_reset(stmt: number): number;
  _sqlite3_sql(stmt: number): number;
  _free(p: number): void;
  UTF8ToString(p: number): string;
  stringToNewUTF8(texte: string): number;
  lengthBytesUTF8(texte: string): number;
}

const SQLITE_DONE = 101;

/**
 * `actifs` false writes every row through sql.js's own statements (tests
 * compare both); `executions` counts the statements run through the calls.
 */
export const appelsDirects = { actifs: true, executions: 0 };

/**
 * The engine's handle of `stmt` and the calls to drive it, or null where
 * this sql.js does not expose them. The handle is one of the statement's
 * own fields, checked by asking the engine for that statement's text.
 */
function appelsDe(SQL: SqlJsStatic, stmt: object, sql: string): Appels | null {
  if (!appelsDirects.actifs) return null;
  const m = SQL as unknown as Partial<AppelsMoteur>;
  const noms = ["_sqlite3_bind_int", "_sqlite3_bind_double", "_sqlite3_bind_text", "_sqlite3_step", "_sqlite3_reset", "_sqlite3_sql", "_free", "UTF8ToString", "stringToNewUTF8", "lengthBytesUTF8"] as const;
  if (!noms.every((n) => typeof m[n] === "function")) return null;
  const moteur = m as AppelsMoteur;
  for (const v of Object.values(stmt)) {
    if (typeof v !== "number" || !Number.isInteger(v) || v <= 0) continue;
    const texte = moteur._sqlite3_sql(v);
    if (texte !== 0 && moteur.UTF8ToString(texte) === sql) {
      // Taken off the engine's module once: that object holds hundreds of
      // properties, and a lookup on it at every value may take the engine's
      // slow path.
      return {
        p: v,
        entier: moteur._sqlite3_bind_int,
        reel: moteur._sqlite3_bind_double,
        texte: moteur._sqlite3_bind_text,
        pas: moteur._sqlite3_step,
        remettre: moteur._sqlite3_reset,
        liberer: moteur._free,
        enUtf8: moteur.stringToNewUTF8,
        longueurUtf8: moteur.lengthBytesUTF8,
      };
    }
  }
  return null;
}

/** A statement's handle and the engine's calls that run it. */
interface Appels {
  p: number;
  entier: AppelsMoteur["_sqlite3_bind_int"];
  reel: AppelsMoteur["_sqlite3_bind_double"];
  texte: AppelsMoteur["_sqlite3_bind_text"];
  pas: AppelsMoteur["_sqlite3_step"];
  remettre: AppelsMoteur["_sqlite3_reset"];
  liberer: AppelsMoteur["_free"];
  enUtf8: AppelsMoteur["stringToNewUTF8"];
  longueurUtf8: AppelsMoteur["lengthBytesUTF8"];
}

/**
 * Runs `stmt` with `valeurs` bound through the engine's calls: a whole
 * number as an integer, any other as a double, a text as UTF-8 of its
 * length, as sql.js binds them: the same bytes.
 */
function executerDirect(a: Appels, valeurs: readonly (string | number)[], textes: number[]): void {
  const { p, entier, reel, texte, enUtf8, longueurUtf8, liberer } = a;
  let rc = 0;
  for (let i = 0; i < valeurs.length && rc === 0; i += 1) {
    const v = valeurs[i]!;
    if (typeof v === "number") rc = (v | 0) === v ? entier(p, i + 1, v) : reel(p, i + 1, v);
    else {
      const t = enUtf8(v);
      textes.push(t);
      rc = texte(p, i + 1, t, longueurUtf8(v), 0);
    }
  }
  if (rc === 0) rc = a.pas(p) === SQLITE_DONE ? 0 : 1;
  a.remettre(p);
  // The texts were bound without a copy: freed once the row is in.
  for (const t of textes) liberer(t);
  textes.length = 0;
  if (rc !== 0) throw new Error(`collection non écrite (code ${rc})`);
  appelsDirects.executions += 1;
}

/** Inserts `nombre` rows into `table`, `LIGNES_PAR_INSERTION` to a statement, the values of row `i` put by `valeurs`. */
function inserer(SQL: SqlJsStatic, db: Database, table: string, gabarit: string, nombre: number, valeurs: (i: number, dans: (string | number)[]) => void): void {
  const sqlPlein = `INSERT INTO ${table} VALUES ${Array<string>(LIGNES_PAR_INSERTION).fill(gabarit).join(", ")}`;
  const sqlSeul = `INSERT INTO ${table} VALUES ${gabarit}`;
  const plein = db.prepare(sqlPlein);
  const seul = db.prepare(sqlSeul);
  const directPlein = appelsDe(SQL, plein, sqlPlein);
  const directSeul = directPlein && appelsDe(SQL, seul, sqlSeul);
  const textes: number[] = [];
  try {
    const entiers = nombre - (nombre % LIGNES_PAR_INSERTION);
    const v: (string | number)[] = [];
    for (let i = 0; i < entiers; i += LIGNES_PAR_INSERTION) {
      v.length = 0;
      for (let j = i; j < i + LIGNES_PAR_INSERTION; j += 1) valeurs(j, v);
      if (directPlein) executerDirect(directPlein, v, textes);
      else plein.run(v);
    }
    for (let i = entiers; i < nombre; i += 1) {
      v.length = 0;
      valeurs(i, v);
      if (directSeul) executerDirect(directSeul, v, textes);
      else seul.run(v);
    }
  } finally {
    plein.free();
    seul.free();
  }
}

/** Numbers per review log in `PreparationEnvoyee.revlog`: id, cid, ease, ivl, lastIvl, factor, time, type. */
const CHAMPS_REVLOG = 8;

/**
 * A preparation as sent to a worker: its review logs (a million for a large
 * student) packed in one array of numbers, which crosses without a copy where
 * as many objects took seconds to clone on the window's thread.
 */
export type PreparationEnvoyee = Omit<Preparation, "revlog" | "cartes" | "notes"> & { revlog: Float64Array; cartes: CartesEnvoyees; notes: NotesEnvoyees };

/** Numbers per note in `NotesEnvoyees.nombres` (id, mid, mod, csum) and texts in `textes` (guid, tags, flds, sfld). */
const CHAMPS_NOTE = 4;
const TEXTES_NOTE = 4;

/** The notes packed: their numbers in one array, their texts in another (objects cloned one by one cost more). */
export interface NotesEnvoyees {
  nombres: Float64Array;
  textes: string[];
}

/** Numbers per card in `CartesEnvoyees.nombres`: id, nid, did, ord, mod, type, queue, due, ivl, factor, reps, lapses, left. */
const CHAMPS_CARTE = 13;

/** The cards packed as the review logs are: their numbers in one array, their `data` beside. */
export interface CartesEnvoyees {
  nombres: Float64Array;
  data: string[];
}

/** Rows packed between two looks at the clock. */
const PAQUETS_PAR_PAS = 8_192;

/** `pourEnvoi` in steps for `executerParTranches`: a million review logs packed at once held the thread. */
export function* pourEnvoiParPas(p: Preparation): Generator<undefined, PreparationEnvoyee> {
  const nombresNotes = new Float64Array(p.notes.length * CHAMPS_NOTE);
  const textes: string[] = new Array(p.notes.length * TEXTES_NOTE);
  let n = 0;
  let t = 0;
  for (let i = 0; i < p.notes.length; i += 1) {
    if (i % PAQUETS_PAR_PAS === PAQUETS_PAR_PAS - 1) yield;
    const x = p.notes[i]!;
    nombresNotes[n++] = x.id;
    nombresNotes[n++] = x.mid;
    nombresNotes[n++] = x.mod;
    nombresNotes[n++] = x.csum;
    textes[t++] = x.guid;
    textes[t++] = x.tags;
    textes[t++] = x.flds;
    textes[t++] = x.sfld;
  }
  const nombres = new Float64Array(p.cartes.length * CHAMPS_CARTE);
  const data: string[] = new Array(p.cartes.length);
  n = 0;
  for (let i = 0; i < p.cartes.length; i += 1) {
    if (i % PAQUETS_PAR_PAS === PAQUETS_PAR_PAS - 1) yield;
    const x = p.cartes[i]!;
    nombres[n++] = x.id;
    nombres[n++] = x.nid;
    nombres[n++] = x.did;
    nombres[n++] = x.ord;
    nombres[n++] = x.mod;
    nombres[n++] = x.type;
    nombres[n++] = x.queue;
    nombres[n++] = x.due;
    nombres[n++] = x.ivl;
    nombres[n++] = x.factor;
    nombres[n++] = x.reps;
    nombres[n++] = x.lapses;
    nombres[n++] = x.left;
    data[i] = x.data;
  }
  const bloc = new Float64Array(p.revlog.length * CHAMPS_REVLOG);
  let k = 0;
  for (let i = 0; i < p.revlog.length; i += 1) {
    if (i % PAQUETS_PAR_PAS === PAQUETS_PAR_PAS - 1) yield;
    const x = p.revlog[i]!;
    bloc[k++] = x.id;
    bloc[k++] = x.cid;
    bloc[k++] = x.ease;
    bloc[k++] = x.ivl;
    bloc[k++] = x.lastIvl;
    bloc[k++] = x.factor;
    bloc[k++] = x.time;
    bloc[k++] = x.type;
  }
  return { ...p, notes: { nombres: nombresNotes, textes }, cartes: { nombres, data }, revlog: bloc };
}

/** A preparation packed for a worker at once. */
export function pourEnvoi(p: Preparation): PreparationEnvoyee {
  const pas = pourEnvoiParPas(p);
  for (;;) {
    const r = pas.next();
    if (r.done) return r.value;
  }
}

/**
 * Bytes the collection of `p` takes, about: measured per row of each table
 * with its indexes, and per character of the notes' texts (one byte of UTF-8
 * each, a page's free space beside).
 */
export function tailleEstimee(p: Preparation | PreparationEnvoyee): number {
  let textes = 0;
  let notes: number;
  if (Array.isArray(p.notes)) {
    notes = p.notes.length;
    for (const n of p.notes) textes += n.guid.length + n.tags.length + n.flds.length + n.sfld.length;
  } else {
    notes = p.notes.nombres.length / CHAMPS_NOTE;
    for (const t of p.notes.textes) textes += t.length;
  }
  let cartes = 0;
  if (Array.isArray(p.cartes)) for (const c of p.cartes) cartes += 110 + c.data.length;
  else for (const d of p.cartes.data) cartes += 110 + d.length;
  const logs = ArrayBuffer.isView(p.revlog) ? p.revlog.length / CHAMPS_REVLOG : p.revlog.length;
  return 65_536 + 75 * notes + Math.ceil(1.1 * textes) + cartes + 70 * logs;
}

/**
 * An empty collection (its tables made) whose engine file already holds
 * `taille` bytes. The engine keeps a database in a file of its memory that
 * grows by an eighth at a time, each time copying all of it: writing 23 MiB
 * of pages at the commit took a second or more in fresh memory. The tables
 * are made in a database of their own, whose pages open a zeroed buffer of
 * that size: the engine takes a database's size from its header, so the
 * zeros after its pages are none of its pages, and its export copies only
 * those. Past `taille` the file grows as before.
 */
function collectionVide(SQL: SqlJsStatic, taille: number): Database {
  const modele = new SQL.Database();
  let pages: Uint8Array;
  try {
    modele.run(SCHEMA);
    pages = modele.export();
  } finally {
    modele.close();
  }
  const octets = new Uint8Array(Math.max(pages.length, taille));
  octets.set(pages);
  return new SQL.Database(octets);
}

/** The bytes of the collection database of a preparation. */
export function ecrireCollection(SQL: SqlJsStatic, p: Preparation | PreparationEnvoyee): Uint8Array {
  const db = collectionVide(SQL, tailleEstimee(p));
  try {
    // The database lives in the engine's memory until exported, and a
    // failure throws the whole of it away: no journal is kept, and pages
    // stay in a large cache rather than spilled to the engine's file before
    // the commit writes them again.
    db.run("PRAGMA journal_mode = OFF");
    db.run("PRAGMA synchronous = OFF");
    db.run("PRAGMA cache_size = -131072");
    const premier = p.decks[0]?.id ?? 1;
    db.run("INSERT INTO col VALUES (1, ?, ?, ?, 11, 0, 0, 0, ?, ?, ?, ?, '{}')", [
      p.crt,
      p.maintenant,
      p.maintenant,
      JSON.stringify(confJson(premier, (Array.isArray(p.cartes) ? p.cartes.length : p.cartes.data.length) + 1)),
      JSON.stringify(modelesJson(Math.floor(p.maintenant / 1000))),
      JSON.stringify(decksJson(p.decks, Math.floor(p.maintenant / 1000))),
      JSON.stringify(DCONF),
    ]);
    db.run("BEGIN");
    const { notes, cartes, revlog } = p;
    const gabaritNotes = "(?, ?, ?, ?, -1, ?, ?, ?, ?, 0, '')";
    if (Array.isArray(notes)) {
      inserer(SQL, db, "notes", gabaritNotes, notes.length, (i, v) => {
        const x = notes[i]!;
        v.push(x.id, x.guid, x.mid, x.mod, x.tags, x.flds, x.sfld, x.csum);
      });
    } else {
      const { nombres, textes } = notes;
      inserer(SQL, db, "notes", gabaritNotes, nombres.length / CHAMPS_NOTE, (i, v) => {
        const n = i * CHAMPS_NOTE;
        const t = i * TEXTES_NOTE;
        v.push(nombres[n]!, textes[t]!, nombres[n + 1]!, nombres[n + 2]!, textes[t + 1]!, textes[t + 2]!, textes[t + 3]!, nombres[n + 3]!);
      });
    }
    const gabaritCartes = "(?, ?, ?, ?, ?, -1, ?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?)";
    if (Array.isArray(cartes)) {
      inserer(SQL, db, "cards", gabaritCartes, cartes.length, (i, v) => {
        const x = cartes[i]!;
        v.push(x.id, x.nid, x.did, x.ord, x.mod, x.type, x.queue, x.due, x.ivl, x.factor, x.reps, x.lapses, x.left, x.data);
      });
    } else {
      const { nombres, data } = cartes;
      inserer(SQL, db, "cards", gabaritCartes, data.length, (i, v) => {
        for (let k = i * CHAMPS_CARTE; k < (i + 1) * CHAMPS_CARTE; k += 1) v.push(nombres[k]!);
        v.push(data[i]!);
      });
    }
    const gabaritRevlog = "(?, ?, -1, ?, ?, ?, ?, ?, ?)";
    if (ArrayBuffer.isView(revlog)) {
      inserer(SQL, db, "revlog", gabaritRevlog, revlog.length / CHAMPS_REVLOG, (i, v) => {
        for (let k = i * CHAMPS_REVLOG; k < (i + 1) * CHAMPS_REVLOG; k += 1) v.push(revlog[k]!);
      });
    } else {
      inserer(SQL, db, "revlog", gabaritRevlog, revlog.length, (i, v) => {
        const x = revlog[i]!;
        v.push(x.id, x.cid, x.ease, x.ivl, x.lastIvl, x.factor, x.time, x.type);
      });
    }
    db.run(INDEX);
    db.run("COMMIT");
    return db.export();
  } finally {
    db.close();
  }
}
