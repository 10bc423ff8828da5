// The notes of an Anki collection as ours, each card's review log replayed
// through our FSRS-5 scheduler so that its memory state is the one this
// program would have computed. Pure: it runs in the worker that holds the
// collection in the window (collection worker), in this thread in tests and
// benchmarks. It imports nothing that needs a window (no translation, no
// bridge), so the worker can load it.
//
// What must stay true: a query that fails on an odd collection yields no
// rows (the caller's `lire` answers []), so that a partial package imports
// what it can; the notes come in the collection's order.
import { createEmptyCard, type Card, type Grade } from "ts-fsrs";
import type { ParsedNote, ParsedReview, ParsedScheduling } from "../importation/ecrivain";
import { numerosCloze, templateIndexes, type Masque, type NoteFields } from "../notes";
import { carteSuivante, makeScheduler } from "../planificateur";

/** A row of a collection's query, from column name to value. */
export type LigneAnki = Record<string, unknown>;

const JOUR_MS = 86_400_000;
export const SEPARATEUR = "\u001f";
const MARQUE_CLOZE = /\{\{c\d+::/;

// ---- Rows ----

export const nombre = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : typeof v === "string" && v.trim() !== "" && Number.isFinite(Number(v)) ? Number(v) : 0);
export const texte = (v: unknown): string => (typeof v === "string" ? v : v === null || v === undefined ? "" : String(v));

export interface CarteAnki {
  id: number;
  nid: number;
  ord: number;
  type: number;
  queue: number;
  due: number;
  ivl: number;
  factor: number;
  reps: number;
  lapses: number;
  odid: number;
  odue: number;
  data: string;
}

export interface EntreeRevlog {
  id: number;
  cid: number;
  ease: number;
  type: number;
  time: number;
}

export function parseJson(t: string): unknown {
  try {
    return JSON.parse(t);
  } catch {
    return undefined;
  }
}

export const estObjet = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);

// ---- Notes ----

const vide = (s: string): boolean => s.replace(/&nbsp;/g, " ").trim() === "";

/** The `src` of the first image tag of `html`, URI-decoded. */
export function premiereImage(html: string): string | null {
  const m = /<img\b[^>]*?\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i.exec(html);
  if (!m) return null;
  const src = m[1] ?? m[2] ?? m[3] ?? "";
  try {
    return decodeURIComponent(src);
  } catch {
    return src;
  }
}

const MARQUE_OCCLUSION = /\{\{c(\d+)::image-occlusion:([A-Za-z]+)((?::[^:}]*)*)\}\}/g;

/** The masks of an occlusion field, sorted by cloze number; shapes we cannot read are dropped. */
export function masquesOcclusion(champ: string): { n: number; x: number; y: number; w: number; h: number }[] {
  const masques: { n: number; x: number; y: number; w: number; h: number }[] = [];
  for (const m of champ.matchAll(MARQUE_OCCLUSION)) {
    const n = Number(m[1]);
    const forme = m[2].toLowerCase();
    const props = new Map<string, string>();
    for (const p of m[3].split(":")) {
      const egal = p.indexOf("=");
      if (egal > 0) props.set(p.slice(0, egal), p.slice(egal + 1));
    }
    const num = (cle: string): number => {
      const v = props.get(cle);
      return v === undefined || v.trim() === "" ? NaN : Number(v);
    };
    let boite: { x: number; y: number; w: number; h: number } | null = null;
    if (forme === "rect") boite = { x: num("left"), y: num("top"), w: num("width"), h: num("height") };
    else if (forme === "ellipse") boite = { x: num("left"), y: num("top"), w: 2 * num("rx"), h: 2 * num("ry") };
    else if (forme === "polygon") {
      const points = (props.get("points") ?? "").trim().split(/\s+/).map((p) => p.split(",").map(Number));
      if (points.length > 0 && points.every((p) => p.length === 2 && p.every((v) => Number.isFinite(v)))) {
        const xs = points.map((p) => p[0]);
        const ys = points.map((p) => p[1]);
        boite = { x: Math.min(...xs), y: Math.min(...ys), w: Math.max(...xs) - Math.min(...xs), h: Math.max(...ys) - Math.min(...ys) };
      }
    }
    if (!boite || ![boite.x, boite.y, boite.w, boite.h].every((v) => Number.isFinite(v))) continue;
    masques.push({ n, ...boite });
  }
  return masques.sort((a, b) => a.n - b.n);
}

/** One Anki note as ours; null when every field is blank. */
export function mapperNote(flds: string, tags: string, nomsDesChamps: readonly string[]): ParsedNote | null {
  const champs = flds.split(SEPARATEUR);
  if (champs.every(vide)) return null;
  const etiquettes = tags.split(/\s+/).filter((t) => t !== "");
  const avecTags = etiquettes.length > 0 ? { tags: etiquettes } : {};

  const iOcclusion = champs.findIndex((c) => c.includes("image-occlusion:"));
  if (iOcclusion >= 0) {
    const champ = champs[iOcclusion];
    const trouves = masquesOcclusion(champ);
    const parNumero = new Map<number, number>();
    for (const m of trouves) parNumero.set(m.n, (parNumero.get(m.n) ?? 0) + 1);
    const mode = [...parNumero.values()].some((c) => c > 1) ? "group" : champ.includes(":oi=1") ? "hideAll" : "hideOne";
    const occlusions: Masque[] = trouves.map((m, i) => ({ id: `a${i + 1}`, x: m.x, y: m.y, w: m.w, h: m.h, g: m.n }));
    const fields: NoteFields = { occlusions, mode };
    for (const c of champs) {
      const src = premiereImage(c);
      if (src !== null) {
        fields.image = src;
        break;
      }
    }
    const autres = champs.filter((c, i) => i !== iOcclusion && premiereImage(c) === null).slice(0, 2).filter((c) => !vide(c));
    if (autres.length > 0) fields.extra = autres.join("<br>");
    if (trouves.some((m) => m.x > 1 || m.y > 1 || m.w > 1 || m.h > 1)) fields.occlusionsEnPixels = true;
    return { type: "image_occlusion", fields, ...avecTags };
  }

  const iCloze = champs.findIndex((c) => MARQUE_CLOZE.test(c));
  if (iCloze >= 0) {
    const fields: NoteFields = { text: champs[iCloze] };
    const autres = champs.filter((c, i) => i !== iCloze && !vide(c));
    if (autres.length > 0) fields.extra = autres.join("<br>");
    return { type: "cloze", fields, ...avecTags };
  }

  const pleins = champs.map((valeur, i) => ({ valeur, nom: nomsDesChamps[i] })).filter((c) => !vide(c.valeur));
  const fields: NoteFields = { front: pleins[0]?.valeur ?? "", back: pleins[1]?.valeur ?? "" };
  const reste = pleins.slice(2).map((c) => (c.nom ? `<b>${c.nom}</b> : ${c.valeur}` : c.valeur));
  if (reste.length > 0) fields.extra = reste.join("<br>");
  return { type: "basic", fields, ...avecTags };
}

/** The Anki card of each template index of a note, or undefined. */
export function cartesParIndex(note: ParsedNote, cartes: readonly CarteAnki[]): (CarteAnki | undefined)[] {
  const parOrd = new Map(cartes.map((c) => [c.ord, c] as const));
  const indexes = templateIndexes(note.type, note.fields);
  if (note.type === "cloze") {
    const numeros = numerosCloze(note.fields.text);
    return indexes.map((k) => (numeros[k] === undefined ? undefined : parOrd.get(numeros[k] - 1)));
  }
  if (note.type === "image_occlusion") {
    const groupes = [...new Set((note.fields.occlusions ?? []).map((m) => m.g ?? 0))].sort((a, b) => a - b);
    return indexes.map((k) => (groupes[k] === undefined ? undefined : parOrd.get(groupes[k] - 1)));
  }
  return indexes.map((k) => parOrd.get(k));
}

// ---- Replaying a card's history ----

// Read once: the replay calls them once per review.
const carteVide = createEmptyCard;
const suivante = carteSuivante;

const DEUX_CHIFFRES = Array.from({ length: 100 }, (_, i) => String(i).padStart(2, "0"));
const TROIS_CHIFFRES = Array.from({ length: 1000 }, (_, i) => String(i).padStart(3, "0"));
/** "YYYY-MM-DDT" by UTC day number: reviews fall on a few thousand days. */
const jourIso = new Map<number, string>();

/**
 * `new Date(ms).toISOString()`, its day part kept by day: the date library
 * takes about 1.7 µs a call, once per replayed review. Throws as it does on
 * a time out of range.
 */
export function isoDe(temps: number): string {
  // A date drops a time's fraction toward zero.
  const ms = Math.trunc(temps);
  if (!(ms >= -8.64e15 && ms <= 8.64e15)) return new Date(ms).toISOString();
  const jour = Math.floor(ms / JOUR_MS);
  let debut = jourIso.get(jour);
  if (debut === undefined) {
    if (jourIso.size >= 20_000) jourIso.clear();
    debut = new Date(ms).toISOString().slice(0, -13);
    jourIso.set(jour, debut);
  }
  let reste = ms - jour * JOUR_MS;
  const millis = reste % 1000;
  reste = (reste - millis) / 1000;
  const secondes = reste % 60;
  reste = (reste - secondes) / 60;
  const minutes = reste % 60;
  const heures = (reste - minutes) / 60;
  const texte = `${debut}${DEUX_CHIFFRES[heures]}:${DEUX_CHIFFRES[minutes]}:${DEUX_CHIFFRES[secondes]}.${TROIS_CHIFFRES[millis]}Z`;
  // Reading a character makes the engine join the text's pieces into one
  // string now: kept as the pieces of its concatenation, each review's time
  // was eight small objects that live as long as the review, for the
  // collector to walk and copy, and joined later anyway when read.
  if (texte.charCodeAt(texte.length - 1) !== 90) throw new Error(texte);
  return texte;
}

const ETAT_DU_TYPE_DE_CARTE = ["new", "learning", "review", "relearning"] as const;
let planificateurDeRejeu: ReturnType<typeof makeScheduler> | null = null;
const ETAT_AVANT = (type: number): string => (type === 0 ? "learning" : type === 2 ? "relearning" : "review");

/**
 * The card's scheduling, with its review log replayed through the FSRS-5
 * scheduler (default weights, retention 0.9, no fuzz).
 */
export function rejouerHistorique(
  carte: CarteAnki,
  entrees: readonly EntreeRevlog[],
  contexte: { crt: number; ancienPlanificateur: boolean; maintenant: number },
): ParsedScheduling {
  const gardees = entrees
    .filter((e) => e.ease >= 1 && e.ease <= 4 && e.type !== 4 && e.type !== 5)
    .sort((a, b) => a.id - b.id);
  const reviews: ParsedReview[] = [];
  let courante: Card | null = null;
  for (const e of gardees) {
    const note = Math.min(4, contexte.ancienPlanificateur && (e.type === 0 || e.type === 2) && e.ease >= 2 ? e.ease + 1 : e.ease) as Grade;
    const quand = new Date(e.id);
    const avant: Card = courante ?? carteVide(quand);
    reviews.push({
      rating: note,
      stateBefore: courante === null ? "new" : ETAT_AVANT(e.type),
      stability: avant.stability,
      difficulty: avant.difficulty,
      elapsedDays: avant.elapsed_days,
      scheduledDays: avant.scheduled_days,
      durationMs: e.time > 0 ? e.time : null,
      reviewedAt: isoDe(e.id),
    });
    planificateurDeRejeu ??= makeScheduler({ retention: 0.9, fuzz: false });
    courante = suivante(planificateurDeRejeu, avant, quand, note);
  }
  const maintenant = isoDe(contexte.maintenant);
  const suspended = carte.queue === -1;
  if (carte.type === 0) {
    return { state: "new", due: maintenant, stability: null, difficulty: null, reps: 0, lapses: 0, elapsedDays: 0, scheduledDays: 0, lastReview: null, suspended, reviews };
  }

  const state = ETAT_DU_TYPE_DE_CARTE[carte.type] ?? "review";
  let stability: number;
  let difficulty: number;
  // Only an object holds a memory state; most cards' data is empty, and
  // parsing that would throw (costly, once per card of a large package).
  const memoire = /^\s*\{/.test(carte.data) ? parseJson(carte.data) : undefined;
  if (estObjet(memoire) && typeof memoire.s === "number" && memoire.s > 0 && typeof memoire.d === "number") {
    stability = memoire.s;
    difficulty = memoire.d;
  } else if (courante !== null) {
    stability = courante.stability;
    difficulty = courante.difficulty;
  } else {
    const ease = carte.factor === 0 ? 2.5 : carte.factor / 1000;
    difficulty = Math.min(10, Math.max(1, 5 + ((2.5 - ease) * 5) / 1.2));
    stability = Math.max(0.5, carte.ivl > 0 ? carte.ivl : 1);
  }

  const jours = carte.odid ? carte.odue : carte.due;
  const crtMs = contexte.crt * 1000;
  let dueMs: number | null;
  if (carte.type === 2 || (carte.type === 3 && carte.queue === 3)) dueMs = crtMs + jours * JOUR_MS;
  else if (carte.type === 1 || carte.type === 3) dueMs = jours > 1e9 ? jours * 1000 : crtMs + jours * JOUR_MS;
  else dueMs = null;
  const due = dueMs !== null && Number.isFinite(dueMs) ? isoDe(dueMs) : courante !== null ? isoDe(courante.due.getTime()) : maintenant;

  let lastReview: string | null = null;
  const derniere = gardees[gardees.length - 1];
  if (derniere) lastReview = isoDe(derniere.id);
  else if (carte.type === 2 && carte.ivl > 0 && dueMs !== null) lastReview = isoDe(dueMs - carte.ivl * JOUR_MS);

  return {
    state,
    due,
    stability,
    difficulty,
    reps: carte.reps,
    lapses: carte.lapses,
    elapsedDays: courante?.elapsed_days ?? 0,
    scheduledDays: carte.ivl > 0 ? carte.ivl : 0,
    lastReview,
    suspended,
    reviews,
  };
}


// ---- The collection's notes ----

/** What the notes' reading needs from the collection's settings. */
export interface ContexteNotes {
  /** Field names by note type id. */
  noms: ReadonlyMap<string, readonly string[]>;
  /** The collection's creation, in seconds. */
  crt: number;
  /** The collection was scheduled by Anki's first scheduler (its learning ratings count one lower). */
  ancienPlanificateur: boolean;
  /** Now, in milliseconds. */
  maintenant: number;
}

/**
 * The collection's notes, mapped, with their cards' scheduling when it has
 * history. `lire` runs one query and answers [] when it fails. `tranche`,
 * when given, gets the notes as they are made, some at a time (the worker
 * sends them to the window in parts), and what is returned is then empty.
 */
export async function notesDeLaCollection(
  lire: (sql: string) => Promise<LigneAnki[]>,
  contexte: ContexteNotes,
  tranche?: (notes: ParsedNote[]) => void,
): Promise<ParsedNote[]> {
  const { noms, crt, ancienPlanificateur, maintenant } = contexte;
  const notes = await lire("SELECT id, mid, flds, tags FROM notes");
  // Each row is made the card or review log it reads as, in place: its
  // columns are those fields already, and a second object per row (300,000
  // review logs) was only more for the collector.
  const cartes = (await lire("SELECT id, nid, ord, type, queue, due, ivl, factor, reps, lapses, odid, odue, data FROM cards")) as unknown as CarteAnki[];
  for (const c of cartes) {
    c.id = nombre(c.id);
    c.nid = nombre(c.nid);
    c.ord = nombre(c.ord);
    c.type = nombre(c.type);
    c.queue = nombre(c.queue);
    c.due = nombre(c.due);
    c.ivl = nombre(c.ivl);
    c.factor = nombre(c.factor);
    c.reps = nombre(c.reps);
    c.lapses = nombre(c.lapses);
    c.odid = nombre(c.odid);
    c.odue = nombre(c.odue);
    c.data = texte(c.data);
  }
  const revlog = (await lire("SELECT id, cid, ease, type, time FROM revlog")) as unknown as EntreeRevlog[];
  for (const r of revlog) {
    r.id = nombre(r.id);
    r.cid = nombre(r.cid);
    r.ease = nombre(r.ease);
    r.type = nombre(r.type);
    r.time = nombre(r.time);
  }
  const cartesParNote = new Map<number, CarteAnki[]>();
  for (const c of cartes) {
    const liste = cartesParNote.get(c.nid);
    if (liste) liste.push(c);
    else cartesParNote.set(c.nid, [c]);
  }
  const revlogParCarte = new Map<number, EntreeRevlog[]>();
  for (const r of revlog) {
    const liste = revlogParCarte.get(r.cid);
    if (liste) liste.push(r);
    else revlogParCarte.set(r.cid, [r]);
  }
  const historique = revlog.length > 0 || cartes.some((c) => c.type !== 0 || c.queue === -1);

  let parsed: ParsedNote[] = [];
  for (const n of notes) {
    const note = mapperNote(texte(n.flds), texte(n.tags), noms.get(String(nombre(n.mid))) ?? []);
    if (!note) continue;
    const siennes = cartesParNote.get(nombre(n.id)) ?? [];
    if (note.type === "basic" && siennes.some((c) => c.ord === 1)) note.type = "basic_reversed";
    if (historique) {
      note.scheduling = cartesParIndex(note, siennes).map((c) =>
        c ? rejouerHistorique(c, revlogParCarte.get(c.id) ?? [], { crt, ancienPlanificateur, maintenant }) : null,
      );
    }
    parsed.push(note);
    if (tranche && parsed.length === TAILLE_TRANCHE) {
      tranche(parsed);
      parsed = [];
    }
  }
  if (tranche) {
    if (parsed.length > 0) tranche(parsed);
    return [];
  }
  return parsed;
}

/** Notes sent to the window at a time: each part is copied on the window's thread, so it stays short. */
const TAILLE_TRANCHE = 1_000;
