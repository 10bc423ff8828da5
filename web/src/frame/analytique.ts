// The figures of the student's flashcards work shown on the home page: cards
// played per local day, rolling retention, the streak and the maturity of the
// cards. Pure functions over plain records (no database, no clock: the date
// comes in). `analyseComplete` is the whole computation from the rows; the
// window answers the same snapshot from per-change tallies (suivi-analyse.ts),
// and tests hold the two equal.
//
// Day keys are local calendar days "YYYY-MM-DD" of the device.

/** A card is mature from this scheduled interval, in days. */
export const SEUIL_MURE = 21;

export interface Revision {
  readonly reviewedAt: string;
  readonly rating: number;
  readonly stateBefore: string;
  readonly durationMs: number | null;
}

export interface JourRevisions {
  readonly jour: string;
  readonly revues: number;
  readonly minutes: number;
  readonly connues: number;
  readonly bonnes: number;
}

export interface BilanRevisions {
  readonly revues: number;
  readonly minutes: number;
  readonly joursActifs: number;
  readonly pic: number;
  readonly parJourActif: number;
}

export interface Maturite {
  readonly neuves: number;
  readonly apprentissage: number;
  readonly jeunes: number;
  readonly mures: number;
  readonly total: number;
}

export interface Analyse {
  readonly serie: readonly JourRevisions[];
  readonly bilan: BilanRevisions;
  readonly streak: number;
  readonly retention7: number | null;
  readonly retention30: number | null;
  readonly maturite: Maturite;
}

const deux = (n: number): string => String(n).padStart(2, "0");

/** The local day key of a date. */
export function cleJour(date: Date): string {
  return `${String(date.getFullYear()).padStart(4, "0")}-${deux(date.getMonth() + 1)}-${deux(date.getDate())}`;
}

/** The n day keys ending with the date's local day, oldest first. */
export function derniersJours(date: Date, n: number): string[] {
  const cles: string[] = [];
  for (let i = n - 1; i >= 0; i--) {
    // Calendar stepping (not 24-hour steps): right across daylight-saving changes.
    cles.push(cleJour(new Date(date.getFullYear(), date.getMonth(), date.getDate() - i)));
  }
  return cles;
}

/** One day record per key, in the keys' order; reviews outside them are ignored. */
export function serieParJour(revisions: Iterable<Revision>, cles: readonly string[]): JourRevisions[] {
  const jours = new Map<string, { revues: number; ms: number; connues: number; bonnes: number }>();
  for (const cle of cles) jours.set(cle, { revues: 0, ms: 0, connues: 0, bonnes: 0 });
  for (const r of revisions) {
    const ms = Date.parse(r.reviewedAt);
    if (!Number.isFinite(ms)) continue;
    const jour = jours.get(cleJour(new Date(ms)));
    if (!jour) continue;
    jour.revues++;
    if (typeof r.durationMs === "number" && Number.isFinite(r.durationMs) && r.durationMs > 0) jour.ms += r.durationMs;
    if (r.stateBefore === "review") {
      jour.connues++;
      if (r.rating >= 3) jour.bonnes++;
    }
  }
  return cles.map((cle) => {
    const j = jours.get(cle)!;
    return { jour: cle, revues: j.revues, minutes: Math.round(j.ms / 60_000), connues: j.connues, bonnes: j.bonnes };
  });
}

/** For each day, bonnes / connues over it and the w − 1 days before it in the series; null without known cards. */
export function retentionGlissante(serie: readonly JourRevisions[], w: number): (number | null)[] {
  return serie.map((_, i) => {
    let connues = 0;
    let bonnes = 0;
    for (let k = Math.max(0, i - w + 1); k <= i; k++) {
      connues += serie[k]!.connues;
      bonnes += serie[k]!.bonnes;
    }
    return connues === 0 ? null : bonnes / connues;
  });
}

export function retentionFinale(serie: readonly JourRevisions[], w: number): number | null {
  const valeurs = retentionGlissante(serie, w);
  return valeurs.length === 0 ? null : (valeurs[valeurs.length - 1] ?? null);
}

export function bilanRevisions(serie: readonly JourRevisions[]): BilanRevisions {
  let revues = 0;
  let minutes = 0;
  let joursActifs = 0;
  let pic = 0;
  for (const j of serie) {
    revues += j.revues;
    minutes += j.minutes;
    if (j.revues > 0) joursActifs++;
    pic = Math.max(pic, j.revues);
  }
  return { revues, minutes, joursActifs, pic, parJourActif: joursActifs === 0 ? 0 : Math.round(revues / joursActifs) };
}

/** Consecutive days with a review back from the date's day (from the day before while that day has none yet). */
export function serieDeJours(jours: { has(cle: string): boolean }, date: Date): number {
  let d = new Date(date.getFullYear(), date.getMonth(), date.getDate());
  if (!jours.has(cleJour(d))) d = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1);
  let n = 0;
  while (jours.has(cleJour(d))) {
    n++;
    d = new Date(d.getFullYear(), d.getMonth(), d.getDate() - 1);
  }
  return n;
}

export type EtapeCarte = "neuves" | "apprentissage" | "jeunes" | "mures";

export function etapeCarte(state: string, scheduledDays: number): EtapeCarte {
  if (state === "new") return "neuves";
  if (state === "learning" || state === "relearning") return "apprentissage";
  return scheduledDays >= SEUIL_MURE ? "mures" : "jeunes";
}

export function maturite(cartes: Iterable<{ readonly state: string; readonly scheduledDays: number }>): Maturite {
  const m = { neuves: 0, apprentissage: 0, jeunes: 0, mures: 0, total: 0 };
  for (const c of cartes) {
    m[etapeCarte(c.state, c.scheduledDays)]++;
    m.total++;
  }
  return m;
}

type Ligne = Readonly<Record<string, unknown>>;

/** A `review_logs` row as a review record. */
export function revisionDeLigne(row: Ligne): Revision {
  const rating = Number(row.rating);
  const duree = row.duration_ms;
  return {
    reviewedAt: typeof row.reviewed_at === "string" ? row.reviewed_at : "",
    rating: Number.isFinite(rating) ? rating : 0,
    stateBefore: typeof row.state_before === "string" ? row.state_before : "",
    durationMs: typeof duree === "number" ? duree : null,
  };
}

/** A live `cards` row as maturity reads it (state "new" when missing, interval 0 when not a number). */
export function carteDeLigne(row: Ligne): { state: string; scheduledDays: number } {
  const jours = row.scheduled_days;
  return {
    state: typeof row.state === "string" && row.state !== "" ? row.state : "new",
    scheduledDays: typeof jours === "number" && Number.isFinite(jours) ? jours : 0,
  };
}

export const estVivante = (row: Ligne): boolean => row.deleted_at === null || row.deleted_at === undefined;

/** The snapshot of a window from every log (deleted ones too) and every card row. */
export function analyseComplete(logs: Iterable<Ligne>, cartes: Iterable<Ligne>, fenetre: number, maintenant: Date): Analyse {
  const revisions = [...logs].map(revisionDeLigne);
  const serie = serieParJour(revisions, derniersJours(maintenant, fenetre));
  const joursActifs = new Set<string>();
  for (const r of revisions) {
    const ms = Date.parse(r.reviewedAt);
    if (Number.isFinite(ms)) joursActifs.add(cleJour(new Date(ms)));
  }
  const serie30 = serieParJour(revisions, derniersJours(maintenant, 30));
  const vivantes: { state: string; scheduledDays: number }[] = [];
  for (const c of cartes) if (estVivante(c)) vivantes.push(carteDeLigne(c));
  return {
    serie,
    bilan: bilanRevisions(serie),
    streak: serieDeJours(joursActifs, maintenant),
    retention7: retentionFinale(serie30, 7),
    retention30: retentionFinale(serie30, 30),
    maturite: maturite(vivantes),
  };
}
