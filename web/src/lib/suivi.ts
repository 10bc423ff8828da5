// Per-change indexes over tables of the local database. The home screen asks
// for its figures after every change, the study queue for its cards on every
// fetch, and a vault holds a million review logs: reading and parsing every
// row per call is out of the question. A follower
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
/** A table row as the followers see it: an object with its id. */
export type LigneSuivie = Readonly<Record<string, unknown>>;

/** What follows a table's entries: updated per change, or rebuilt whole. */
export interface Agregat<E> {
  ajouter(entree: E): void;
  retirer(entree: E): void;
  /**
   * A row replaced in place (same id, same place in the table); without it,
   * the old entry is removed and the new one added.
   */
  remplacer?(ancienne: E, nouvelle: E): void;
  reconstruire(entrees: readonly E[]): void;
}

export interface SourceSuivi<R extends LigneSuivie = LigneSuivie> {
  /** The table's rows, in its order (walked once per update, never kept). */
  lignes(): Iterable<R>;
  /** The table's size, read without copying. */
  taille(): number;
  /**
   * A number that grows with every change of the table, when the table keeps
   * one: the follower then walks it only when the number moved, marked or not.
   */
  version?(): number;
  /**
   * A table held column-wise (the review logs): its walk without a row
   * object per row, for followers whose reading keeps nothing of the row.
   * Undefined when the table is held as rows.
   */
  compacte?(): VueCompacteSuivie<R> | undefined;
}

/**
 * The walk of a column-wise table: a row unchanged since the table was loaded
 * comes as its position, the same number for as long as it stays unchanged;
 * any other row comes as itself.
 */
export interface VueCompacteSuivie<R extends LigneSuivie = LigneSuivie> {
  /** The walk, a new array (or iterable) at each call, the caller's to keep. */
  jetons(): Iterable<number | R>;
  /** The row at a position, in an object reused by the next call. */
  lecture(position: number): R;
  /** The row at a position as the table answers it (made once, then the same object). */
  ligne(position: number): R;
  id(position: number): unknown;
  /** An instant column's milliseconds at a position, without its text; undefined: read the row. */
  instant?(position: number, nom: string): number | undefined;
}

export interface OptionsSuivi<E = unknown, R extends LigneSuivie = LigneSuivie> {
  /**
   * The reading keeps nothing of the row it is given (nor returns it): rows
   * of a column-wise table are then read without being made.
   */
  readonly lectureEphemere?: boolean;
  /**
   * With `lectureEphemere`, the reading of a row of a column-wise table from
   * its position (reading instants as numbers, say); it must give what the
   * reading of that row gives.
   */
  readonly lirePosition?: (vue: VueCompacteSuivie<R>, position: number) => E;
}

type Jeton<R> = R | number;

/** Above this share of the table changed at once, the aggregate is rebuilt. */
const PART_RECONSTRUCTION = 1 / 16;
const MIN_RECONSTRUCTION = 1024;

export class SuiviTable<E, R extends LigneSuivie = LigneSuivie> {
  private readonly source: SourceSuivi<R>;
  private readonly lire: (row: R) => E;
  private readonly agregat: Agregat<E> | null;
  private readonly ephemere: boolean;
  private readonly lirePosition: ((vue: VueCompacteSuivie<R>, position: number) => E) | undefined;
  // The rows of the last walk; a position stands for a row of `vue`.
  private rangs: Jeton<R>[] = [];
  private vue: VueCompacteSuivie<R> | undefined = undefined;
  private valeurs: E[] = [];
  private sale = true;
  private construit = false;
  /** The table's version at the last walk (when it keeps one). */
  private versionVue: number | undefined = undefined;
  /** Full rebuilds of the aggregate, for tests and benchmarks. */
  reconstructions = 0;
  /** Grows each time the entries change: readers that derive from them know when to redo it. */
  version = 0;

  constructor(source: SourceSuivi<R>, lire: (row: R) => E, agregat: Agregat<E> | null = null, options: OptionsSuivi<E, R> = {}) {
    this.source = source;
    this.lire = lire;
    this.agregat = agregat;
    this.ephemere = options.lectureEphemere === true;
    this.lirePosition = options.lirePosition;
  }

  private vueCourante(): VueCompacteSuivie<R> | undefined {
    return this.ephemere ? this.source.compacte?.() : undefined;
  }

  private lireJeton(j: Jeton<R>): E {
    if (typeof j !== "number") return this.lire(j);
    const vue = this.vue as VueCompacteSuivie<R>;
    return this.lirePosition ? this.lirePosition(vue, j) : this.lire(vue.lecture(j));
  }

  private idDe(j: Jeton<R>): unknown {
    return typeof j === "number" ? (this.vue as VueCompacteSuivie<R>).id(j) : j.id;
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

  /**
   * A row the caller has just replaced itself (same id, same place): taken
   * in without a walk when the follower was up to date, else left to the
   * next walk.
   */
  remplacee(ancienne: R, nouvelle: R): void {
    if (!this.construit || this.sale) return;
    const i = this.rangs.indexOf(ancienne);
    if (i < 0) {
      this.sale = true;
      return;
    }
    const avant = this.valeurs[i] as E;
    const e = this.lire(nouvelle);
    this.rangs[i] = nouvelle;
    this.valeurs[i] = e;
    this.version++;
    if (!this.agregat) return;
    if (this.agregat.remplacer) this.agregat.remplacer(avant, e);
    else {
      this.agregat.retirer(avant);
      this.agregat.ajouter(e);
    }
  }

  /** The entries of the table's rows, in its order, up to date. */
  entrees(): readonly E[] {
    this.aJour();
    return this.valeurs;
  }

  /** The rows the entries stand for, in the same order. */
  lignes(): readonly R[] {
    this.aJour();
    const vue = this.vue;
    if (!vue) return this.rangs as R[];
    return this.rangs.map((j) => (typeof j === "number" ? vue.ligne(j) : j));
  }

  aJour(): void {
    const version = this.source.version?.();
    if (this.construit && (version === undefined ? !this.sale && this.source.taille() === this.rangs.length : version === this.versionVue)) {
      this.sale = false;
      return;
    }
    // Positions of another table (a reload) say nothing of this one's rows.
    const vue = this.vueCourante();
    if (!this.construit || vue !== this.vue) {
      this.construire();
      return;
    }
    this.versionVue = version;
    // The arrays are compacted in place: the write position never passes the
    // read position, since each surviving row consumes at least one old row
    // and added rows come only once the old ones are used up. A table that
    // only grew costs one walk and no copy.
    const rangs = this.rangs;
    const valeurs = this.valeurs;
    const ancien = rangs.length;
    // Once more rows changed than a rebuild costs, the changes are no longer kept.
    const limite = Math.max(MIN_RECONSTRUCTION, ancien * PART_RECONSTRUCTION);
    const retirees: E[] = [];
    const ajoutees: E[] = [];
    const remplacees: [E, E][] = [];
    let changements = 0;
    const retirer = (e: E): void => {
      if (++changements <= limite) retirees.push(e);
    };
    const ajouter = (e: E): void => {
      if (++changements <= limite) ajoutees.push(e);
    };
    let k = 0;
    let w = 0;
    for (const row of vue ? vue.jetons() : this.source.lignes()) {
      let place = false;
      while (k < ancien) {
        const ancienne = rangs[k] as Jeton<R>;
        if (ancienne === row) {
          if (w !== k) {
            rangs[w] = row;
            valeurs[w] = valeurs[k] as E;
          }
          k++;
          place = true;
          break;
        }
        if (this.idDe(ancienne) === this.idDe(row)) {
          const e = this.lireJeton(row);
          changements += 2;
          if (changements <= limite) remplacees.push([valeurs[k] as E, e]);
          rangs[w] = row;
          valeurs[w] = e;
          k++;
          place = true;
          break;
        }
        retirer(valeurs[k] as E);
        k++;
      }
      if (!place) {
        const e = this.lireJeton(row);
        ajouter(e);
        if (w < ancien) {
          rangs[w] = row;
          valeurs[w] = e;
        } else {
          rangs.push(row);
          valeurs.push(e);
        }
      }
      w++;
    }
    for (; k < ancien; k++) retirer(valeurs[k] as E);
    rangs.length = w;
    valeurs.length = w;

    this.sale = false;
    if (changements === 0) return;
    this.version++;
    if (!this.agregat) return;
    if (changements > limite) {
      this.reconstructions++;
      this.agregat.reconstruire(valeurs);
    } else {
      for (const e of retirees) this.agregat.retirer(e);
      for (const [avant, apres] of remplacees) {
        if (this.agregat.remplacer) this.agregat.remplacer(avant, apres);
        else {
          this.agregat.retirer(avant);
          this.agregat.ajouter(apres);
        }
      }
      for (const e of ajoutees) this.agregat.ajouter(e);
    }
  }

  /** From scratch: every row read, the aggregate rebuilt. */
  private construire(): void {
    const vue = this.vueCourante();
    this.vue = vue;
    this.versionVue = this.source.version?.();
    // A column-wise table's walk is a new array each time: kept as the rows'
    // list rather than copied (a million positions).
    const jetons = vue?.jetons();
    const rangs: Jeton<R>[] = Array.isArray(jetons) ? (jetons as Jeton<R>[]) : [...(jetons ?? this.source.lignes())];
    const valeurs: E[] = [];
    for (const row of rangs) valeurs.push(this.lireJeton(row));
    this.rangs = rangs;
    this.valeurs = valeurs;
    this.sale = false;
    this.construit = true;
    this.version++;
    this.reconstructions++;
    this.agregat?.reconstruire(valeurs);
  }
}
