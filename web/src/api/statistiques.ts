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

/** The number written by the digits of `texte` from `debut` to `fin`, or -1. */
function chiffres(texte: string, debut: number, fin: number): number {
  let v = 0;
  for (let i = debut; i < fin; i++) {
    const c = texte.charCodeAt(i) - 48;
    if (c < 0 || c > 9) return -1;
    v = v * 10 + c;
  }
  return v;
}

/**
 * Milliseconds of an instant text, NaN when unreadable. Canonical UTC texts
 * ("2025-01-15T08:00:00.000Z", what this program writes) are read digit by
 * digit, several times faster than the general parser; anything else goes to
 * the general parser.
 */
export function instantDe(texte: string): number {
  if (texte.length === 24 && texte.charCodeAt(10) === 84 && texte.charCodeAt(23) === 90 && texte.charCodeAt(19) === 46) {
    const an = chiffres(texte, 0, 4);
    const mois = chiffres(texte, 5, 7);
    const jour = chiffres(texte, 8, 10);
    const heure = chiffres(texte, 11, 13);
    const minute = chiffres(texte, 14, 16);
    const seconde = chiffres(texte, 17, 19);
    const milli = chiffres(texte, 20, 23);
    if (
      an >= 0 && milli >= 0 && mois >= 1 && mois <= 12 && jour >= 1 && jour <= 28 &&
      heure >= 0 && heure <= 23 && minute >= 0 && minute <= 59 && seconde >= 0 && seconde <= 59
    ) {
      // Days 29 to 31 may lie past the month's end, which engines read differently: left to the general parser.
      return Date.UTC(an, mois - 1, jour, heure, minute, seconde, milli);
    }
  }
  return Date.parse(texte);
}

// Time-zone offsets by quarter of an hour (offsets change only on such
// boundaries; a million logs fall into a few tens of thousands of them), in
// blocks of 1,024 quarters (about ten days) made as instants reach them: a
// map entry per quarter cost megabytes on a large vault.
const QUART_MS = 900_000;
const QUARTS_PAR_BLOC = 1024;
const blocsDeDecalages = new Map<number, Float64Array>();

/** The local calendar day of an instant, as a day count (differences count calendar days). */
export function jourLocal(ms: number): number {
  const quart = Math.floor(ms / QUART_MS);
  const numero = Math.floor(quart / QUARTS_PAR_BLOC);
  let bloc = blocsDeDecalages.get(numero);
  if (bloc === undefined) {
    bloc = new Float64Array(QUARTS_PAR_BLOC).fill(Number.NaN);
    blocsDeDecalages.set(numero, bloc);
  }
  const i = quart - numero * QUARTS_PAR_BLOC;
  let d = bloc[i] as number;
  if (Number.isNaN(d)) {
    d = new Date(ms).getTimezoneOffset() * 60_000;
    bloc[i] = d;
  }
  return Math.floor((ms - d) / JOUR_MS);
}

// ---- Cards ----

/** Where a card stands in the memory gauge: 0 new, 1 learning or relearning, 2 young, 3 mature. */
export type ClasseCarte = 0 | 1 | 2 | 3;

/** Cards with a schedule of at least this many days are mature. */
export const JOURS_MURE = 21;

export interface EntreeCarte {
  noteId: string | null;
  dueMs: number;
  neuve: boolean;
  classe: ClasseCarte;
  suspendue: boolean;
  sangsue: boolean;
  vivante: boolean;
}

function classeDe(row: LigneBrute): ClasseCarte {
  const etat = row.state;
  if (etat === "new" || etat === undefined || etat === null) return 0;
  if (etat === "learning" || etat === "relearning") return 1;
  return Number(row.scheduled_days) >= JOURS_MURE ? 3 : 2;
}

export function lireCarte(row: LigneBrute): EntreeCarte {
  const due = typeof row.due === "string" ? instantDe(row.due) : 0;
  return {
    noteId: row.note_id === null || row.note_id === undefined ? null : String(row.note_id),
    dueMs: Number.isFinite(due) ? due : 0,
    neuve: row.state === "new",
    classe: classeDe(row),
    suspendue: vrai(row.suspended),
    sangsue: vrai(row.is_leech),
    vivante: vivante(row),
  };
}

// ---- Review logs ----

/**
 * A review log as the figures read it, packed in one number so that a
 * million of them cost no object each: the instant in milliseconds times 4,
 * plus 2 when graded from the "review" state, plus 1 when rated 3 or more.
 * NaN when `reviewed_at` cannot be read: such a log counts nowhere.
 */
export type EntreeRevision = number;

export function lireRevision(row: LigneBrute): EntreeRevision {
  const ms = typeof row.reviewed_at === "string" ? instantDe(row.reviewed_at) : Number.NaN;
  return entreeRevision(ms, row);
}

function entreeRevision(ms: number, row: LigneBrute): EntreeRevision {
  if (!Number.isFinite(ms)) return Number.NaN;
  return ms * 4 + (row.state_before === "review" ? 2 : 0) + (Number(row.rating) >= 3 ? 1 : 0);
}

/** The walk of a column-wise table of review logs, as `SuiviTable` gives it. */
interface VueDesLogs {
  lecture(position: number): LigneBrute;
  instant?(position: number, nom: string): number | undefined;
}

/**
 * `lireRevision` of the loaded log at a position of a column-wise table: its
 * instant read as a number when held so (no text made, then parsed back).
 */
export function lireRevisionEnPlace(vue: VueDesLogs, position: number): EntreeRevision {
  const ms = vue.instant?.(position, "reviewed_at");
  const row = vue.lecture(position);
  return ms === undefined ? lireRevision(row) : entreeRevision(ms, row);
}

function drapeaux(e: EntreeRevision): number {
  return ((e % 4) + 4) % 4;
}

/** The instant of a packed review log. */
export function instantRevision(e: EntreeRevision): number {
  return (e - drapeaux(e)) / 4;
}

/** Graded from the "review" state. */
export function depuisRevue(e: EntreeRevision): boolean {
  return (drapeaux(e) & 2) !== 0;
}

/** Rated 3 or more. */
export function reussie(e: EntreeRevision): boolean {
  return (drapeaux(e) & 1) !== 0;
}

/**
 * Instants kept sorted in a growable typed array: no object per instant, and
 * the usual change (a review of now) is an append.
 */
class InstantsTries {
  private tampon: Float64Array = new Float64Array(1024);
  private n = 0;

  remplacer(tries: Float64Array): void {
    this.tampon = tries;
    this.n = tries.length;
  }

  /** Position of the first instant at least `v` (`strict`: above `v`). */
  private borne(v: number, strict: boolean): number {
    let bas = 0;
    let haut = this.n;
    const t = this.tampon;
    while (bas < haut) {
      const milieu = (bas + haut) >>> 1;
      const x = t[milieu] as number;
      if (x < v || (strict && x === v)) bas = milieu + 1;
      else haut = milieu;
    }
    return bas;
  }

  ajouter(v: number): void {
    if (this.n === this.tampon.length) {
      // An eighth more: a million instants grow by a review at a time.
      const plus = new Float64Array(this.tampon.length + Math.max(1024, this.tampon.length >> 3));
      plus.set(this.tampon.subarray(0, this.n));
      this.tampon = plus;
    }
    const i = this.borne(v, true);
    if (i < this.n) this.tampon.copyWithin(i + 1, i, this.n);
    this.tampon[i] = v;
    this.n++;
  }

  retirer(v: number): void {
    const i = this.borne(v, false);
    if (i >= this.n || this.tampon[i] !== v) return;
    this.tampon.copyWithin(i, i + 1, this.n);
    this.n--;
  }

  /** How many instants lie in (de, a]. */
  entre(de: number, a: number): number {
    return Math.max(0, this.borne(a, true) - this.borne(de, true));
  }
}

export class AgregatRevisions implements Agregat<EntreeRevision> {
  private parJour = new Map<number, number>();
  private readonly instants = new InstantsTries();
  private revues = 0;
  private reussies = 0;

  private compter(e: EntreeRevision, sens: 1 | -1): void {
    const f = drapeaux(e);
    if ((f & 2) === 0) return;
    this.revues += sens;
    if ((f & 1) !== 0) this.reussies += sens;
  }

  ajouter(e: EntreeRevision): void {
    if (!Number.isFinite(e)) return;
    const ms = instantRevision(e);
    const jour = jourLocal(ms);
    this.parJour.set(jour, (this.parJour.get(jour) ?? 0) + 1);
    this.instants.ajouter(ms);
    this.compter(e, 1);
  }

  retirer(e: EntreeRevision): void {
    if (!Number.isFinite(e)) return;
    const ms = instantRevision(e);
    const jour = jourLocal(ms);
    const n = (this.parJour.get(jour) ?? 0) - 1;
    if (n > 0) this.parJour.set(jour, n);
    else this.parJour.delete(jour);
    this.instants.retirer(ms);
    this.compter(e, -1);
  }

  reconstruire(entrees: readonly EntreeRevision[]): void {
    this.reconstruireDe(entrees.length, (k) => entrees[k] as EntreeRevision);
  }

  reconstruireDe(nombre: number, entree: (k: number) => EntreeRevision): void {
    this.parJour = new Map();
    this.revues = 0;
    this.reussies = 0;
    const instants = new Float64Array(nombre);
    let n = 0;
    for (let k = 0; k < nombre; k++) {
      const e = entree(k);
      if (!Number.isFinite(e)) continue;
      instants[n++] = instantRevision(e);
      this.compter(e, 1);
    }
    const tries = (n === nombre ? instants : instants.slice(0, n)).sort();
    // Sorted, the logs of one quarter of an hour follow each other, and such
    // a quarter never straddles a local midnight (offsets are whole quarters):
    // one day lookup per run of a quarter.
    let jour = Number.NaN;
    let compte = 0;
    let finDuQuart = Number.NEGATIVE_INFINITY;
    for (let i = 0; i < n; i++) {
      const ms = tries[i] as number;
      if (ms >= finDuQuart) {
        if (compte > 0) this.parJour.set(jour, (this.parJour.get(jour) ?? 0) + compte);
        jour = jourLocal(ms);
        compte = 0;
        finDuQuart = (Math.floor(ms / QUART_MS) + 1) * QUART_MS;
      }
      compte++;
    }
    if (compte > 0) this.parJour.set(jour, (this.parJour.get(jour) ?? 0) + compte);
    this.instants.remplacer(tries);
  }

  /** Reviews of the last 7 × 24 hours up to `maintenant`. */
  septJours(maintenant: number): number {
    return this.instants.entre(maintenant - 7 * JOUR_MS, maintenant);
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
