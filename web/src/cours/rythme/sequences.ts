// J sequences: the days, counted from the learning day (J0), on which a
// followed course is read again. A sequence is strictly increasing, starts
// at 0, holds 2 to 12 values of at most 365 days. Pure.

export type Sequence = readonly number[];
export type Ressenti = "difficile" | "correct" | "facile";

export interface PresetJ {
  readonly id: string;
  /** French name and detail; show them through the translator. */
  readonly nom: string;
  readonly detail: string;
  readonly jours: Sequence;
}

/** The presets; the first is the program's default sequence. */
export const SEQUENCES_J: readonly PresetJ[] = [
  { id: "classique", nom: "Classique", detail: "La plus utilisée en santé", jours: [0, 1, 3, 7, 15, 30] },
  { id: "serree", nom: "Serrée", detail: "Beaucoup de par cœur, examen proche", jours: [0, 1, 2, 4, 7, 14, 21, 30] },
  { id: "longue", nom: "Longue", detail: "Pour garder un cours toute l'année", jours: [0, 1, 3, 7, 15, 30, 60, 90] },
  { id: "legere", nom: "Légère", detail: "Peu de temps, cours déjà connu", jours: [0, 1, 7, 30] },
  { id: "espacee", nom: "Espacée", detail: "Le rythme par défaut des flashcards", jours: [0, 4, 18, 62, 187] },
];

export const SEQUENCE_DEFAUT: Sequence = SEQUENCES_J[0]!.jours;

export const FACTEURS_RESSENTI: Readonly<Record<Ressenti, number>> = { difficile: 0.5, correct: 1, facile: 1.5 };

export function estRessenti(v: unknown): v is Ressenti {
  return v === "difficile" || v === "correct" || v === "facile";
}

const JOURS_MAX = 365;
const LONGUEUR_MAX = 12;

/** Already a sequence: whole numbers from 0, strictly increasing, 2 to 12 of them, at most 365. */
function dejaNormale(v: readonly unknown[]): boolean {
  if (v.length < 2 || v.length > LONGUEUR_MAX || v[0] !== 0) return false;
  for (let i = 1; i < v.length; i++) {
    const x = v[i];
    if (typeof x !== "number" || !Number.isInteger(x) || x <= (v[i - 1] as number) || x > JOURS_MAX) return false;
  }
  return true;
}

/**
 * A sequence from anything: a list's values as whole numbers (truncated),
 * keeping those above 0 and at most 365, without repeats, sorted, J0 in
 * front, at most 12; anything else, or fewer than 2 values, gives the default.
 * A list already in that form is answered as it is, not copied.
 */
export function normaliserSequence(valeurs: unknown): number[] {
  if (!Array.isArray(valeurs)) return [...SEQUENCE_DEFAUT];
  if (dejaNormale(valeurs)) return valeurs as number[];
  const vus = new Set<number>();
  for (const v of valeurs) {
    const n = Math.trunc(typeof v === "symbol" ? Number.NaN : Number(v));
    if (Number.isFinite(n) && n > 0 && n <= JOURS_MAX) vus.add(n);
  }
  const seq = [0, ...[...vus].sort((a, b) => a - b)].slice(0, LONGUEUR_MAX);
  return seq.length < 2 ? [...SEQUENCE_DEFAUT] : seq;
}

/** Every run of digits of a text, as a sequence ("J0 J1 J3 J7" gives 0 1 3 7). */
export function lireSequence(texte: unknown): number[] {
  const chiffres = typeof texte === "string" ? (texte.match(/\d+/g) ?? []) : [];
  return normaliserSequence(chiffres.map(Number));
}

/** "J0 J1 J3…". */
export function texteSequence(seq: Sequence): string {
  return seq.map((v) => `J${v}`).join(" ");
}

/** The values after J0 as the pickers show them ("J1 J3 J7 J15 J30"). */
export function joursAffichesSequence(seq: Sequence): string {
  return texteSequence(seq.slice(1));
}

export function memeSequence(a: Sequence, b: Sequence): boolean {
  return a.length === b.length && a.every((v, i) => v === b[i]);
}

/** The preset equal to a sequence, if any. */
export function presetDe(seq: Sequence): PresetJ | null {
  return SEQUENCES_J.find((p) => memeSequence(p.jours, seq)) ?? null;
}

/**
 * Days between step h − 1 and step h (1-based, h ≥ 2) when step h − 1 was
 * done with `ressenti` (none counts as "correct"): the sequence's gap times
 * the feeling's factor, rounded half up, at least one day.
 */
export function ecartSuivant(seq: Sequence, h: number, ressenti: Ressenti | null | undefined): number {
  const facteur = FACTEURS_RESSENTI[ressenti ?? "correct"] ?? 1;
  const ecart = (seq[h - 1] ?? 0) - (seq[h - 2] ?? 0);
  return Math.max(1, Math.round(ecart * facteur));
}

/**
 * A stored sequence read under guard: a list as it is, a JSON text holding a
 * list parsed; anything else (or a text that does not parse) is null.
 */
export function listeStockee(v: unknown): unknown[] | null {
  if (Array.isArray(v)) return v;
  if (typeof v !== "string") return null;
  try {
    const lu: unknown = JSON.parse(v);
    return Array.isArray(lu) ? lu : null;
  } catch {
    return null;
  }
}
