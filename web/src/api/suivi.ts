// Per-change indexes over tables of the local database. The home screen asks
// for its figures after every change, and a vault holds a million review logs:
// reading and parsing every row per call is out of the question. A follower
// keeps, for each row of a table, the reading of it that the figures need (an
// "entry": parsed instants, flags), and brings itself up to date from the
// table's changes only.
//
// What it relies on (true of the local database's maps): rows are replaced,
// never changed in place; the table keeps its rows in insertion order, a new
// or re-added row goes to the end and a replaced row keeps its place. So the
// table now is the table before, less the deleted rows, with some rows
// replaced, plus new rows at the end, and one walk of both sequences side by
// side finds every change: an identical row is skipped, a row with the same
// id replaced, a row of the old sequence that is not next has been deleted,
// and what remains of the new sequence was added. This holds for any
// sequences: the entries always end up matching the table, only the amount of
// work depends on the order being kept.
//
// The walk runs only when the table may have changed: after a change event
// (`marquer`), or when its size differs. With many changes at once (a reload
// replaces every row) the aggregate is rebuilt from scratch instead of being
// updated row by row.
import type { LigneBrute } from "../db";

/** What follows a table's entries: updated per change, or rebuilt whole. */
export interface Agregat<E> {
  ajouter(entree: E): void;
  retirer(entree: E): void;
  reconstruire(entrees: readonly E[]): void;
}

export interface SourceSuivi {
  /** The table's rows, in its order (a copy the follower may keep). */
  lignes(): readonly LigneBrute[];
  /** The table's size, read without copying. */
  taille(): number;
}

/** Above this share of the table changed at once, the aggregate is rebuilt. */
const PART_RECONSTRUCTION = 1 / 16;
const MIN_RECONSTRUCTION = 1024;

export class SuiviTable<E> {
  private readonly source: SourceSuivi;
  private readonly lire: (row: LigneBrute) => E;
  private readonly agregat: Agregat<E> | null;
  private rangs: readonly LigneBrute[] = [];
  private valeurs: E[] = [];
  private sale = true;
  private construit = false;
  /** Full rebuilds of the aggregate, for tests and benchmarks. */
  reconstructions = 0;

  constructor(source: SourceSuivi, lire: (row: LigneBrute) => E, agregat: Agregat<E> | null = null) {
    this.source = source;
    this.lire = lire;
    this.agregat = agregat;
  }

  /** The table may have changed: the next read walks it. */
  marquer(): void {
    this.sale = true;
  }

  /** Forgets everything: the next read rebuilds. */
  invalider(): void {
    this.sale = true;
    this.construit = false;
  }

  /** The entries of the table's rows, in its order, up to date. */
  entrees(): readonly E[] {
    this.aJour();
    return this.valeurs;
  }

  /** The rows the entries stand for, in the same order. */
  lignes(): readonly LigneBrute[] {
    this.aJour();
    return this.rangs;
  }

  aJour(): void {
    if (this.construit && !this.sale && this.source.taille() === this.rangs.length) return;
    const nouvelles = this.source.lignes();
    const anciennes = this.rangs;
    const anciennesValeurs = this.valeurs;
    const valeurs: E[] = new Array<E>(nouvelles.length);
    const retirees: E[] = [];
    const ajoutees: E[] = [];
    let k = 0;
    for (let i = 0; i < nouvelles.length; i++) {
      const row = nouvelles[i] as LigneBrute;
      let place = false;
      while (k < anciennes.length) {
        const ancienne = anciennes[k] as LigneBrute;
        if (ancienne === row) {
          valeurs[i] = anciennesValeurs[k] as E;
          k++;
          place = true;
          break;
        }
        if (ancienne.id === row.id) {
          retirees.push(anciennesValeurs[k] as E);
          const e = this.lire(row);
          ajoutees.push(e);
          valeurs[i] = e;
          k++;
          place = true;
          break;
        }
        retirees.push(anciennesValeurs[k] as E);
        k++;
      }
      if (!place) {
        const e = this.lire(row);
        ajoutees.push(e);
        valeurs[i] = e;
      }
    }
    for (; k < anciennes.length; k++) retirees.push(anciennesValeurs[k] as E);

    this.rangs = nouvelles;
    this.valeurs = valeurs;
    this.sale = false;
    if (this.agregat) {
      const changements = retirees.length + ajoutees.length;
      if (!this.construit || changements > Math.max(MIN_RECONSTRUCTION, nouvelles.length * PART_RECONSTRUCTION)) {
        this.reconstructions++;
        this.agregat.reconstruire(valeurs);
      } else {
        for (const e of retirees) this.agregat.retirer(e);
        for (const e of ajoutees) this.agregat.ajouter(e);
      }
    } else if (!this.construit) {
      this.reconstructions++;
    }
    this.construit = true;
  }
}
