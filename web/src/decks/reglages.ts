// Study settings: how many cards a day a deck serves, how demanding the
// memory model is, whether siblings wait for tomorrow, what happens to
// leeches and in which order a session comes. They are `study_config` rows,
// one optional row per deck and one global row without a deck. Values out of
// range in stored rows are repaired when read, never rejected, and the rows
// are not rewritten on reading.
import { vivante, type Colonnes } from "./lignes";

/** Bounds of the requested retention, shared with the settings screen. */
export const RETENTION_MIN = 0.7;
export const RETENTION_MAX = 0.97;

export type ActionMaudite = "suspendre" | "signaler";
export type OrdreSeance = "melange" | "redaction";

export interface StudySettings {
  /** Cap of new cards per day; null means no cap. */
  nouvellesParJour: number | null;
  /** Cap of reviews (cards not new) per day; null means no cap. */
  revisionsParJour: number | null;
  /** Requested retention of FSRS-5, within the bounds above. */
  exigence: number;
  /** Serve one card per note per day. */
  enterrerLesSoeurs: boolean;
  /** Lapses from which a card is a leech; never below 2. */
  seuilMaudite: number;
  actionMaudite: ActionMaudite;
  ordreSeance: OrdreSeance;
}

/** The settings of a deck when no row exists at all. */
export const DEFAULT_STUDY_SETTINGS: Readonly<StudySettings> = Object.freeze({
  nouvellesParJour: 20,
  revisionsParJour: 200,
  exigence: 0.9,
  enterrerLesSoeurs: true,
  seuilMaudite: 8,
  actionMaudite: "suspendre",
  ordreSeance: "melange",
});

export function defaultStudySettings(): StudySettings {
  return { ...DEFAULT_STUDY_SETTINGS };
}

/** A daily cap as stored: a finite number ≥ 0 rounded, else no cap. */
function plafond(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) && v >= 0 ? Math.round(v) : null;
}

/** Clamps a retention into the bounds; anything not a finite number is 0.9. */
export function bornerExigence(v: unknown): number {
  if (typeof v !== "number" || !Number.isFinite(v)) return DEFAULT_STUDY_SETTINGS.exigence;
  return Math.min(RETENTION_MAX, Math.max(RETENTION_MIN, v));
}

/** Reads a `study_config` row; a stored null cap means "no cap", never the default. */
export function rowToStudySettings(row: Readonly<Record<string, unknown>>): StudySettings {
  const seuil = row.leech_threshold;
  const seuilLu = typeof seuil === "number" && Number.isFinite(seuil) && seuil >= 0 ? Math.round(seuil) : 8;
  return {
    nouvellesParJour: plafond(row.new_per_day),
    revisionsParJour: plafond(row.reviews_per_day),
    exigence: bornerExigence(row.target_retention),
    enterrerLesSoeurs: row.bury_siblings !== false && row.bury_siblings !== 0,
    seuilMaudite: Math.max(2, seuilLu),
    actionMaudite: row.leech_action === "signaler" ? "signaler" : "suspendre",
    ordreSeance: row.session_order === "redaction" ? "redaction" : "melange",
  };
}

/** The seven columns that store `s`, each field unchanged. */
export function studySettingsToColumns(s: StudySettings): Colonnes {
  return {
    new_per_day: s.nouvellesParJour,
    reviews_per_day: s.revisionsParJour,
    target_retention: s.exigence,
    bury_siblings: s.enterrerLesSoeurs,
    leech_threshold: s.seuilMaudite,
    leech_action: s.actionMaudite,
    session_order: s.ordreSeance,
  };
}

/** `deck_id` read as text or null. */
function deckDe(row: Readonly<Record<string, unknown>>): string | null {
  const d = row.deck_id;
  return d === null || d === undefined ? null : String(d);
}

/**
 * The newest live row for a deck (null: the global row): live rows whose
 * `deck_id` equals it, the greatest `updated_at` as text. Several rows for
 * one deck can exist after replication; only the newest counts.
 */
export function ligneDeReglages<R extends Readonly<Record<string, unknown>>>(
  rows: Iterable<R>,
  deckId: string | null,
): R | undefined {
  let meilleure: R | undefined;
  let horloge = "";
  for (const row of rows) {
    if (!vivante(row) || deckDe(row) !== deckId) continue;
    const h = typeof row.updated_at === "string" ? row.updated_at : String(row.updated_at ?? "");
    if (meilleure === undefined || h > horloge) {
      meilleure = row;
      horloge = h;
    }
  }
  return meilleure;
}

/**
 * Settings lookups over one read of the rows: the global settings and those
 * of each deck (a deck without a row of its own follows the global ones).
 */
export class TableDesReglages {
  private readonly parDeck = new Map<string | null, Readonly<Record<string, unknown>>>();
  private readonly lus = new Map<string | null, StudySettings>();

  constructor(rows: Iterable<Readonly<Record<string, unknown>>>) {
    const horloges = new Map<string | null, string>();
    for (const row of rows) {
      if (!vivante(row)) continue;
      const deck = deckDe(row);
      const h = typeof row.updated_at === "string" ? row.updated_at : String(row.updated_at ?? "");
      const avant = horloges.get(deck);
      if (avant === undefined || h > avant) {
        horloges.set(deck, h);
        this.parDeck.set(deck, row);
      }
    }
  }

  globales(): StudySettings {
    return this.pour(null);
  }

  /** The settings of a deck (or the global ones for null or undefined). */
  pour(deckId: string | null | undefined): StudySettings {
    const cle = deckId ?? null;
    const deja = this.lus.get(cle);
    if (deja) return deja;
    const row = this.parDeck.get(cle);
    const lu = row ? rowToStudySettings(row) : cle === null ? defaultStudySettings() : this.globales();
    this.lus.set(cle, lu);
    return lu;
  }

  aSesReglages(deckId: string): boolean {
    return this.parDeck.has(deckId);
  }
}

/** Keeps only the fields of `StudySettings` present in a patch. */
export function appliquerPatch(base: StudySettings, patch: Partial<StudySettings>): StudySettings {
  const out = { ...base };
  for (const cle of Object.keys(DEFAULT_STUDY_SETTINGS) as (keyof StudySettings)[]) {
    if (Object.hasOwn(patch, cle) && patch[cle] !== undefined) (out as Record<string, unknown>)[cle] = patch[cle];
  }
  return out;
}
