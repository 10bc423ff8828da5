// The readings of cards and review logs behind the facade's figures (deck
// counters, `stats`, `dashboard`), and the review-log aggregate that answers
// the dashboard in a few lookups: reviews per local day (streak), every review
// instant in order (the last seven days) and the retention counters.
//
// Instants: a card's due instant is its `due` parsed when it is a text, else 0
// (always due; an unreadable text too); a log counts only with a readable
// `reviewed_at`. Days are local calendar days.
import type { LigneBrute } from "../db";
import type { Agregat } from "./suivi";

export const JOUR_MS = 86_400_000;

/** A stored flag: true, 1, "1" or "true". */
export function vrai(v: unknown): boolean {
  return v === true || v === 1 || v === "1" || v === "true";
}

/** A live row: no `deleted_at`. */
export function vivante(row: LigneBrute | undefined | null): row is LigneBrute {
  return row != null && (row.deleted_at === null || row.deleted_at === undefined);
}

/**
 * Milliseconds of an instant text, NaN when unreadable. Canonical UTC texts
 * ("2025-01-15T08:00:00.000Z", what this program writes) are read digit by
 * digit, many times faster than the general parser.
 */
export function instantDe(texte: string): number {
  if (texte.length === 24 && texte.charCodeAt(10) === 84 && texte.charCodeAt(23) === 90 && texte.charCodeAt(19) === 46) {
    const n = (debut: number, fin: number): number => {
      let v = 0;
      for (let i = debut; i < fin; i++) {
        const c = texte.charCodeAt(i) - 48;
        if (c < 0 || c > 9) return Number.NaN;
        v = v * 10 + c;
      }
      return v;
    };
    const mois = n(5, 7);
    const jour = n(8, 10);
    const heure = n(11, 13);
    const minute = n(14, 16);
    const seconde = n(17, 19);
    if (mois >= 1 && mois <= 12 && jour >= 1 && jour <= 31 && heure <= 23 && minute <= 59 && seconde <= 59) {
      const ms = Date.UTC(n(0, 4), mois - 1, jour, heure, minute, seconde, n(20, 23));
      // A day past the month's end (31 February) is left to the general parser, whose reading varies by engine.
      if (Number.isFinite(ms) && new Date(ms).getUTCDate() === jour) return ms;
    }
  }
  return Date.parse(texte);
}

// Time-zone offsets by quarter of an hour (offsets change only on such
// boundaries; a million logs fall into a few tens of thousands of them).
const QUART_MS = 900_000;
const decalages = new Map<number, number>();

/** The local calendar day of an instant, as a day count (differences count calendar days). */
export function jourLocal(ms: number): number {
  const quart = Math.floor(ms / QUART_MS);
  let d = decalages.get(quart);
  if (d === undefined) {
    d = new Date(ms).getTimezoneOffset() * 60_000;
    decalages.set(quart, d);
  }
  return Math.floor((ms - d) / JOUR_MS);
}

// ---- Cards ----

export interface EntreeCarte {
  noteId: string | null;
  dueMs: number;
  neuve: boolean;
  suspendue: boolean;
  sangsue: boolean;
  vivante: boolean;
}

export function lireCarte(row: LigneBrute): EntreeCarte {
  const due = typeof row.due === "string" ? instantDe(row.due) : 0;
  return {
    noteId: row.note_id === null || row.note_id === undefined ? null : String(row.note_id),
    dueMs: Number.isFinite(due) ? due : 0,
    neuve: row.state === "new",
    suspendue: vrai(row.suspended),
    sangsue: vrai(row.is_leech),
    vivante: vivante(row),
  };
}

// ---- Review logs ----

export interface EntreeRevision {
  /** NaN when `reviewed_at` cannot be read: such a log counts nowhere. */
  ms: number;
  jour: number;
  /** Graded from the "review" state. */
  revue: boolean;
  /** Rated 3 or more. */
  reussie: boolean;
}

export function lireRevision(row: LigneBrute): EntreeRevision {
  const ms = typeof row.reviewed_at === "string" ? instantDe(row.reviewed_at) : Number.NaN;
  const lisible = Number.isFinite(ms);
  return {
    ms: lisible ? ms : Number.NaN,
    jour: lisible ? jourLocal(ms) : 0,
    revue: row.state_before === "review",
    reussie: Number(row.rating) >= 3,
  };
}

/** First index of a sorted list whose value is at least `v`. */
function borneInferieure(liste: readonly number[], v: number): number {
  let bas = 0;
  let haut = liste.length;
  while (bas < haut) {
    const milieu = (bas + haut) >>> 1;
    if ((liste[milieu] as number) < v) bas = milieu + 1;
    else haut = milieu;
  }
  return bas;
}

/** First index of a sorted list whose value is above `v`. */
function borneSuperieure(liste: readonly number[], v: number): number {
  let bas = 0;
  let haut = liste.length;
  while (bas < haut) {
    const milieu = (bas + haut) >>> 1;
    if ((liste[milieu] as number) <= v) bas = milieu + 1;
    else haut = milieu;
  }
  return bas;
}

export class AgregatRevisions implements Agregat<EntreeRevision> {
  private parJour = new Map<number, number>();
  private instants: number[] = [];
  private revues = 0;
  private reussies = 0;

  ajouter(e: EntreeRevision): void {
    if (!Number.isFinite(e.ms)) return;
    this.parJour.set(e.jour, (this.parJour.get(e.jour) ?? 0) + 1);
    const i = borneSuperieure(this.instants, e.ms);
    if (i === this.instants.length) this.instants.push(e.ms);
    else this.instants.splice(i, 0, e.ms);
    if (e.revue) {
      this.revues++;
      if (e.reussie) this.reussies++;
    }
  }

  retirer(e: EntreeRevision): void {
    if (!Number.isFinite(e.ms)) return;
    const n = (this.parJour.get(e.jour) ?? 0) - 1;
    if (n > 0) this.parJour.set(e.jour, n);
    else this.parJour.delete(e.jour);
    const i = borneInferieure(this.instants, e.ms);
    if (this.instants[i] === e.ms) this.instants.splice(i, 1);
    if (e.revue) {
      this.revues--;
      if (e.reussie) this.reussies--;
    }
  }

  reconstruire(entrees: readonly EntreeRevision[]): void {
    this.parJour = new Map();
    this.revues = 0;
    this.reussies = 0;
    const instants = new Float64Array(entrees.length);
    let n = 0;
    for (const e of entrees) {
      if (!Number.isFinite(e.ms)) continue;
      instants[n++] = e.ms;
      this.parJour.set(e.jour, (this.parJour.get(e.jour) ?? 0) + 1);
      if (e.revue) {
        this.revues++;
        if (e.reussie) this.reussies++;
      }
    }
    this.instants = Array.from(instants.subarray(0, n).sort());
  }

  /** Reviews of the last 7 × 24 hours up to `maintenant`. */
  septJours(maintenant: number): number {
    return borneSuperieure(this.instants, maintenant) - borneSuperieure(this.instants, maintenant - 7 * JOUR_MS);
  }

  /** Share of reviews from the "review" state rated 3 or more, or null without any. */
  retention(): number | null {
    return this.revues === 0 ? null : this.reussies / this.revues;
  }

  /** Consecutive local days with a review, back from today (or from yesterday when today has none). */
  serie(maintenant: number): number {
    let jour = jourLocal(maintenant);
    if (!this.parJour.has(jour)) jour--;
    let n = 0;
    while (this.parJour.has(jour)) {
      n++;
      jour--;
    }
    return n;
  }
}
