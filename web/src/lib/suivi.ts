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
// updated row by row. A table that logs the rows its changes touched
// (`touchees`) spares the walk: those rows are read by id and replayed as the
// table's map did (see `parIds`); only a reload, a deletion of a row we hold
// or a log that no longer reaches back walks it.
//
// A walk of a million new rows (a first pull) can also be made a step at a
// time (`aJourParPas`), beside the follower's state, which it replaces whole
// at its end: readers meanwhile get the figures of before, never half of both.
//
// A column-wise table (the review logs) hands its walk as an unchangeable
// list shared by its followers, which keep it as their rows instead of a copy;
// a follower whose reading is stable keeps no entries either and reads a row
// again when it needs its entry: following a million logs then costs nearly
// nothing beyond the aggregate.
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
  /**
   * The same from `nombre` entries read in order by `entree(k)`: a follower
   * that keeps no entries (see `lectureStable`) then makes no array of them.
   */
  reconstruireDe?(nombre: number, entree: (k: number) => E): void;
  /**
   * The same made a step at a time (it yields between steps) beside what
   * the aggregate holds, which stays as it is until the answered function
   * puts the new state in its place. Without it, a follower brought up to
   * date in steps (`aJourParPas`) rebuilds the aggregate at once at its end.
   */
  reconstruireParPas?(nombre: number, entree: (k: number) => E, pas?: number): Generator<void, () => void>;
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
  /**
   * With `version`: the rows touched since a version of the table, in the
   * order of the changes (each id, and whether that change deleted the row),
   * or null when the table no longer knows. A follower of a table held as
   * rows then reads those rows (`ligne`) instead of walking the table.
   */
  touchees?(depuis: number): ToucheesSuivies | null;
  /** The table's row of an id, with `touchees`. */
  ligne?(id: string): R | undefined;
}

/** The rows a table's changes touched (see `SourceSuivi.touchees`). */
export interface ToucheesSuivies {
  readonly ids: readonly string[];
  readonly suppressions: readonly boolean[];
}

/**
 * The rows of a walk, the `k`-th at `at(k)`, never changed once handed out
 * (an array is one, as long as nobody changes it).
 */
export interface JetonsSuivis<R> extends Iterable<number | R> {
  readonly length: number;
  at(k: number): number | R | undefined;
}

/**
 * The walk of a column-wise table: a row unchanged since the table was loaded
 * comes as its position, the same number for as long as it stays unchanged;
 * any other row comes as itself.
 */
export interface VueCompacteSuivie<R extends LigneSuivie = LigneSuivie> {
  /** The walk as the table stands, which the caller may keep (it never changes). */
  jetons(): JetonsSuivis<R>;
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
  /**
   * The reading depends on the row alone and gives an equal entry each time:
   * following a column-wise table, no entry is kept per row, and a row is
   * read again when its entry is needed (removed, replaced, or the aggregate
   * rebuilt).
   */
  readonly lectureStable?: boolean;
  /**
   * What the reading depends on beyond the row (another table's version): a
   * first build made in slices (`preparer`) is kept only while it and the
   * table's version stay the same.
   */
  readonly cleDeLecture?: () => unknown;
}

/** One update walk (see `aJour`): the rows of the last walk against the table's, side by side. */
interface Comparaison<E, R extends LigneSuivie> {
  // The table's walk the positions of both sequences stand for.
  readonly vue: VueCompacteSuivie<R> | undefined;
  readonly ancien: JetonsSuivis<R>;
  readonly n: number;
  // Where the walk writes its rows (the last walk's list, compacted in
  // place), or null when it keeps the table's own walk.
  readonly rangs: Jeton<R>[] | null;
  readonly valeurs: E[] | null;
  readonly limite: number;
  k: number;
  w: number;
  changements: number;
  readonly retirees: E[];
  readonly ajoutees: E[];
  readonly remplacees: [E, E][];
}

type Jeton<R> = R | number;

/** Above this share of the table changed at once, the aggregate is rebuilt. */
const PART_RECONSTRUCTION = 1 / 16;
const MIN_RECONSTRUCTION = 1024;
// Touched ids looked for along the rows, without the map of every id.
const IDS_SANS_INDEX = 8;
const CONNUES_MAX = 4096;
/** Rows read between two yields of `aJourParPas`. */
const PAS_LIGNES = 2048;

export class SuiviTable<E, R extends LigneSuivie = LigneSuivie> {
  private readonly source: SourceSuivi<R>;
  private readonly lire: (row: R) => E;
  private readonly agregat: Agregat<E> | null;
  private readonly ephemere: boolean;
  private readonly stable: boolean;
  private readonly lirePosition: ((vue: VueCompacteSuivie<R>, position: number) => E) | undefined;
  // The rows of the last walk; a position stands for a row of `vue`. With a
  // column-wise table, the table's own walk (never changed); else our list.
  private rangs: JetonsSuivis<R> = [];
  private vue: VueCompacteSuivie<R> | undefined = undefined;
  // The entries of `rangs`, or null when they are read again (see `lectureStable`).
  private valeurs: E[] | null = [];
  private sale = true;
  private construit = false;
  /** The table's version at the last walk (when it keeps one). */
  private versionVue: number | undefined = undefined;
  /** Id → place in `rangs` of a table held as rows, made when its touched rows are first read. */
  private index: Map<string, number> | null = null;
  /**
   * Without `index`: places of ids learned since the last walk (rows the
   * caller replaced itself, rows found or added by id), so that a row
   * replaced on every grade is not looked for along the table each time.
   */
  private connues = new Map<string, number>();
  private readonly cle: (() => unknown) | undefined;
  // A first build made a slice at a time (`preparer`): the rows copied at its
  // start (the table at `version`), the entries read so far, then the
  // aggregate's rebuild in steps when it has one, and what puts it in place.
  // Valid while `cle` keeps its value: a change of the table meanwhile is
  // taken in after the build, as any change after a walk.
  private enPreparation: {
    version: number;
    cle: unknown;
    rangs: R[];
    valeurs: E[];
    k: number;
    agregat: Generator<void, () => void> | null;
    installer: (() => void) | null;
  } | null = null;
  /** Full rebuilds of the aggregate, for tests and benchmarks. */
  reconstructions = 0;
  /** Grows each time the entries change: readers that derive from them know when to redo it. */
  version = 0;
  // Grow with each `marquer` and `invalider`: an update made in steps tells
  // whether a change was signalled, or everything forgotten, meanwhile.
  private marques = 0;
  private invalidations = 0;

  constructor(source: SourceSuivi<R>, lire: (row: R) => E, agregat: Agregat<E> | null = null, options: OptionsSuivi<E, R> = {}) {
    this.source = source;
    this.lire = lire;
    this.agregat = agregat;
    this.ephemere = options.lectureEphemere === true;
    this.stable = options.lectureStable === true;
    this.lirePosition = options.lirePosition;
    this.cle = options.cleDeLecture;
  }

  private vueCourante(): VueCompacteSuivie<R> | undefined {
    return this.ephemere ? this.source.compacte?.() : undefined;
  }

  private lireJeton(j: Jeton<R>, dans = this.vue): E {
    if (typeof j !== "number") return this.lire(j);
    const vue = dans as VueCompacteSuivie<R>;
    return this.lirePosition ? this.lirePosition(vue, j) : this.lire(vue.lecture(j));
  }

  private idDe(j: Jeton<R>, dans = this.vue): unknown {
    return typeof j === "number" ? (dans as VueCompacteSuivie<R>).id(j) : j.id;
  }

  /** The entries of the last walk's rows, in a new array when they are not kept. */
  private toutesLesEntrees(): readonly E[] {
    if (this.valeurs !== null) return this.valeurs;
    const rangs = this.rangs;
    const entrees = new Array<E>(rangs.length);
    for (let k = 0; k < rangs.length; k++) entrees[k] = this.lireJeton(rangs.at(k) as Jeton<R>);
    return entrees;
  }

  /** The table may have changed: the next read walks it. */
  marquer(): void {
    this.sale = true;
    this.marques++;
  }

  /** Forgets everything: the next read rebuilds. */
  invalider(): void {
    this.invalidations++;
    this.sale = true;
    this.construit = false;
    this.enPreparation = null;
  }

  /**
   * Reads at most `max` more rows of a first build, so that it can be made a
   * slice at a time while the window is idle, then rebuilds the aggregate
   * by steps of about as many entries when it can (`reconstruireParPas`);
   * answers whether the follower is built. The build walks the table as it
   * was at the first slice: a row written meanwhile (a grade) is taken in
   * after it, as after any walk, instead of sending the build round again.
   * A read before the end finishes what is left in one go; a change of
   * `cleDeLecture` starts again. A table held column-wise, or one that keeps
   * no version, is built whole.
   */
  preparer(max: number): boolean {
    if (this.construit) return true;
    const version = this.source.version?.();
    if (version === undefined || this.vueCourante() !== undefined) {
      this.construire();
      return true;
    }
    const cle = this.cle?.();
    let p = this.enPreparation;
    if (!p || p.cle !== cle) {
      const rangs = this.copieDeLaTable() as R[];
      p = this.enPreparation = { version, cle, rangs, valeurs: new Array<E>(rangs.length), k: 0, agregat: null, installer: null };
    }
    const pas = Math.max(1, max);
    if (p.k < p.rangs.length) {
      const fin = Math.min(p.rangs.length, p.k + pas);
      for (; p.k < fin; p.k++) p.valeurs[p.k] = this.lire(p.rangs[p.k] as R);
      if (p.k < p.rangs.length) return false;
      if (this.agregat?.reconstruireParPas) {
        const valeurs = p.valeurs;
        p.agregat = this.agregat.reconstruireParPas(valeurs.length, (k) => valeurs[k] as E, pas);
        return false;
      }
    }
    if (p.agregat !== null && p.installer === null) {
      const r = p.agregat.next();
      if (!r.done) return false;
      p.installer = r.value;
    }
    this.construire();
    return true;
  }

  /**
   * A row the caller has just replaced itself (same id, same place): taken
   * in without a walk when the follower was up to date, else left to the
   * next walk.
   */
  remplacee(ancienne: R, nouvelle: R): void {
    if (!this.construit || this.sale) return;
    // The table's own walk is not ours to change: the next walk takes it in.
    const rangs = this.vue === undefined ? (this.rangs as Jeton<R>[]) : null;
    const i = rangs === null ? -1 : rangs.indexOf(ancienne);
    if (rangs === null || i < 0 || this.valeurs === null) {
      this.sale = true;
      return;
    }
    const avant = this.valeurs[i] as E;
    const e = this.lire(nouvelle);
    if (this.index === null) this.connaitre(String(nouvelle.id), i);
    rangs[i] = nouvelle;
    this.valeurs[i] = e;
    this.version++;
    if (!this.agregat) return;
    if (this.agregat.remplacer) this.agregat.remplacer(avant, e);
    else {
      this.agregat.retirer(avant);
      this.agregat.ajouter(e);
    }
  }

  private connaitre(id: string, k: number): void {
    // Bounded: past that many, a map of every id is as cheap.
    if (this.connues.size >= CONNUES_MAX) this.connues.clear();
    this.connues.set(id, k);
  }

  /** The entries of the table's rows, in its order, up to date. */
  entrees(): readonly E[] {
    this.aJour();
    return this.toutesLesEntrees();
  }

  /** The rows the entries stand for, in the same order. */
  lignes(): readonly R[] {
    this.aJour();
    const vue = this.vue;
    if (!vue) return this.rangs as R[];
    return Array.from(this.rangs, (j) => (typeof j === "number" ? vue.ligne(j) : j));
  }

  /** Whether the entries stand for the table as it is (as far as the follower can tell without a walk). */
  estAJour(version = this.source.version?.()): boolean {
    return this.construit && (version === undefined ? !this.sale && this.source.taille() === this.rangs.length : version === this.versionVue);
  }

  aJour(): void {
    const version = this.source.version?.();
    if (this.estAJour(version)) {
      this.sale = false;
      return;
    }
    // Positions of another table (a reload) say nothing of this one's rows.
    const vue = this.vueCourante();
    if (!this.construit || vue !== this.vue) {
      this.construire();
      // A build finished from its slices stands for the table at their start.
      if (this.estAJour(version)) return;
    }
    if (vue === undefined && this.versionVue !== undefined && this.parIds()) {
      this.versionVue = version;
      return;
    }
    this.index = null;
    this.connues.clear();
    this.versionVue = version;
    const ancien = this.rangs;
    // Once more rows changed than a rebuild costs, the changes are no longer kept.
    const limite = Math.max(MIN_RECONSTRUCTION, ancien.length * PART_RECONSTRUCTION);
    const c: Comparaison<E, R> = {
      vue,
      ancien,
      n: ancien.length,
      rangs: vue ? null : (ancien as Jeton<R>[]),
      valeurs: this.valeurs,
      limite,
      k: 0,
      w: 0,
      changements: 0,
      retirees: [],
      ajoutees: [],
      remplacees: [],
    };
    // Our own list and entries are compacted in place: the write position
    // never passes the read position, since each surviving row consumes at
    // least one old row and added rows come only once the old ones are used
    // up. A table that only grew costs one walk and no copy.
    if (vue) {
      const nouveau = vue.jetons();
      for (let i = 0; i < nouveau.length; i++) this.comparer(c, nouveau.at(i) as Jeton<R>);
      this.rangs = nouveau;
    } else {
      for (const row of this.source.lignes()) this.comparer(c, row);
    }
    for (; c.k < c.n; c.k++) this.retirer(c, c.k);
    if (c.rangs) c.rangs.length = c.w;
    if (c.valeurs) c.valeurs.length = c.w;

    this.sale = false;
    if (c.changements === 0) return;
    this.version++;
    if (!this.agregat) return;
    if (c.changements > limite) {
      this.reconstructions++;
      this.reconstruireAgregat();
    } else {
      for (const e of c.retirees) this.agregat.retirer(e);
      for (const [avant, apres] of c.remplacees) {
        if (this.agregat.remplacer) this.agregat.remplacer(avant, apres);
        else {
          this.agregat.retirer(avant);
          this.agregat.ajouter(apres);
        }
      }
      for (const e of c.ajoutees) this.agregat.ajouter(e);
    }
  }

  /**
   * What `aJour` does, made a step at a time (it yields every few thousand
   * rows) for a caller that runs it in short tasks (`executerParTranches`):
   * a million review logs pulled at once are otherwise read in one task.
   * It walks the table as it stood at its first step, beside the follower's
   * state, which it replaces only at its last: until then the follower
   * answers as before. A follower updated meanwhile (a read) or forgotten
   * (`invalider`) drops the result; a change signalled meanwhile is left to
   * the next update.
   */
  *aJourParPas(pas = PAS_LIGNES): Generator<void, void> {
    const version = this.source.version?.();
    if (this.estAJour(version)) {
      this.sale = false;
      return;
    }
    const vue = this.vueCourante();
    const comparable = this.construit && vue === this.vue;
    // The rows a change touched are read by id when they are few: no steps
    // needed. More (a log of thousands) would be read, and the aggregate
    // maybe rebuilt, in one go: those are walked in steps.
    if (comparable && vue === undefined && this.versionVue !== undefined && this.peuDeTouchees(pas) && this.parIds()) {
      this.versionVue = version;
      return;
    }
    const depart = this.version;
    const marques = this.marques;
    const invalidations = this.invalidations;
    // A table held as rows is copied: its map changes under a walk that pauses.
    const rangs: JetonsSuivis<R> = vue ? vue.jetons() : this.copieDeLaTable();
    let valeurs: E[] | null = null;
    let lues: (E | undefined)[] | null = null;
    let c: Comparaison<E, R> | null = null;
    if (comparable) {
      // Our own list is compacted in place by a read (`aJour`) between two steps.
      const ancien = vue ? this.rangs : (this.rangs as Jeton<R>[]).slice();
      c = {
        vue,
        ancien,
        n: ancien.length,
        rangs: null,
        // Compacted in a copy: the follower's own entries stay as they are until the end.
        valeurs: this.valeurs === null ? null : this.valeurs.slice(),
        limite: Math.max(MIN_RECONSTRUCTION, ancien.length * PART_RECONSTRUCTION),
        k: 0,
        w: 0,
        changements: 0,
        retirees: [],
        ajoutees: [],
        remplacees: [],
      };
      // Entries read by the walk, kept for a rebuild of the aggregate when
      // they are not kept in `valeurs`: a million new rows are then read once.
      // Pushed row by row: an array made at a million's length may be held sparse.
      lues = c.valeurs === null ? [] : null;
      for (let i = 0; i < rangs.length; i++) {
        const e = this.comparer(c, rangs.at(i) as Jeton<R>);
        lues?.push(e);
        if (i % pas === pas - 1) yield;
      }
      for (; c.k < c.n; c.k++) this.retirer(c, c.k);
      if (c.valeurs) c.valeurs.length = c.w;
      valeurs = c.valeurs;
    } else if (!(vue && this.stable)) {
      valeurs = new Array<E>(rangs.length);
      for (let k = 0; k < rangs.length; k++) {
        valeurs[k] = this.lireJeton(rangs.at(k) as Jeton<R>, vue);
        if (k % pas === pas - 1) yield;
      }
    }
    const changee = c === null || c.changements > 0;
    const reconstruire = c === null || c.changements > c.limite;
    let installer: (() => void) | null = null;
    if (changee && reconstruire && this.agregat?.reconstruireParPas) {
      const gardees = valeurs;
      const dejaLues = lues ?? [];
      const entree =
        gardees !== null
          ? (k: number) => gardees[k] as E
          : (k: number) => dejaLues[k] ?? this.lireJeton(rangs.at(k) as Jeton<R>, vue);
      installer = yield* this.agregat.reconstruireParPas(rangs.length, entree, pas);
    }
    if (this.version !== depart || this.invalidations !== invalidations) return;
    this.vue = vue;
    this.rangs = rangs;
    this.valeurs = valeurs;
    this.index = null;
    this.connues.clear();
    this.versionVue = version;
    this.enPreparation = null;
    this.sale = this.marques !== marques;
    this.construit = true;
    if (!changee) return;
    this.version++;
    const agregat = this.agregat;
    if (!agregat) return;
    if (reconstruire) {
      this.reconstructions++;
      if (installer) installer();
      else this.reconstruireAgregat();
      return;
    }
    const d = c as Comparaison<E, R>;
    for (const e of d.retirees) agregat.retirer(e);
    for (const [avant, apres] of d.remplacees) {
      if (agregat.remplacer) agregat.remplacer(avant, apres);
      else {
        agregat.retirer(avant);
        agregat.ajouter(apres);
      }
    }
    for (const e of d.ajoutees) agregat.ajouter(e);
  }

  /** Whether the table's log holds at most `max` rows touched since the last walk. */
  private peuDeTouchees(max: number): boolean {
    const t = this.source.touchees?.(this.versionVue as number);
    return t !== null && t !== undefined && t.ids.length <= max;
  }

  /**
   * Brings a follower of a table held as rows up to date from the rows its
   * changes touched, replaying them as the table's map did: a put of a row
   * we hold replaces it in place, a put of any other row adds it at the end,
   * a deletion removes it (a re-added row goes to the end again). False,
   * with nothing changed, when the table cannot say, a row we hold was
   * deleted (closing the gap is a walk anyway) or what we find does not add
   * up to the table: the walk then does it.
   */
  private parIds(): boolean {
    const source = this.source;
    if (!source.touchees || !source.ligne || this.valeurs === null) return false;
    const t = source.touchees(this.versionVue as number);
    if (t === null) return false;
    const rangs = this.rangs as Jeton<R>[];
    const valeurs = this.valeurs;
    let index = this.index;
    // A few ids (a grade touches one card) are looked for along the rows:
    // the map of every id costs a walk and a string per row (a hundred
    // thousand cards: tens of milliseconds on the first grade).
    const trouvees = new Map<string, number>();
    let cherchees = 0;
    if (index === null) {
      for (const id of t.ids) {
        const k = this.connues.get(id);
        if (k !== undefined && String((rangs[k] as R).id) === id) trouvees.set(id, k);
        else if (!trouvees.has(id)) {
          trouvees.set(id, -1);
          cherchees++;
        }
      }
    }
    if (index === null && cherchees > 0 && cherchees <= IDS_SANS_INDEX) {
      for (let k = 0; k < rangs.length; k++) {
        const id = (rangs[k] as R).id;
        const texte = typeof id === "string" ? id : String(id);
        const avant = trouvees.get(texte);
        if (avant === undefined || avant === k) continue;
        // Two rows of one id: the walk sorts it out, as with the map.
        if (avant >= 0) return false;
        trouvees.set(texte, k);
      }
      for (const [id, k] of trouvees) if (k >= 0) this.connaitre(id, k);
    } else if (index === null && cherchees > 0) {
      index = new Map<string, number>();
      for (let k = 0; k < rangs.length; k++) index.set(String((rangs[k] as R).id), k);
      if (index.size !== rangs.length) return false;
      this.index = index;
    }
    const positionDe = (id: string): number => (index === null ? (trouvees.get(id) as number) : (index.get(id) ?? -1));
    // The rows we hold that were put again, and the new ones in the table's order.
    const remises = new Set<string>();
    const nouvelles = new Map<string, true>();
    for (let i = 0; i < t.ids.length; i++) {
      const id = t.ids[i] as string;
      const tenue = positionDe(id) >= 0;
      if (t.suppressions[i]) {
        if (tenue) return false;
        nouvelles.delete(id);
      } else if (tenue) remises.add(id);
      else if (!nouvelles.has(id)) nouvelles.set(id, true);
    }
    if (rangs.length + nouvelles.size !== source.taille()) return false;
    const remplacements: [number, R][] = [];
    for (const id of remises) {
      const row = source.ligne(id);
      if (row === undefined) return false;
      const k = positionDe(id);
      if (row !== rangs[k]) remplacements.push([k, row]);
    }
    // In the table's order, as a walk hands them to the aggregate.
    remplacements.sort((a, b) => a[0] - b[0]);
    const ajouts: R[] = [];
    for (const id of nouvelles.keys()) {
      const row = source.ligne(id);
      if (row === undefined) return false;
      ajouts.push(row);
    }
    this.sale = false;
    if (remplacements.length + ajouts.length === 0) return true;
    const limite = Math.max(MIN_RECONSTRUCTION, rangs.length * PART_RECONSTRUCTION);
    const garder = 2 * remplacements.length + ajouts.length <= limite;
    const remplacees: [E, E][] = [];
    for (const [k, row] of remplacements) {
      const e = this.lire(row);
      if (garder) remplacees.push([valeurs[k] as E, e]);
      rangs[k] = row;
      valeurs[k] = e;
    }
    const ajoutees: E[] = [];
    for (const row of ajouts) {
      const e = this.lire(row);
      if (garder) ajoutees.push(e);
      if (index) index.set(String(row.id), rangs.length);
      else this.connaitre(String(row.id), rangs.length);
      rangs.push(row);
      valeurs.push(e);
    }
    this.version++;
    const agregat = this.agregat;
    if (!agregat) return true;
    if (!garder) {
      this.reconstructions++;
      this.reconstruireAgregat();
      return true;
    }
    for (const [avant, apres] of remplacees) {
      if (agregat.remplacer) agregat.remplacer(avant, apres);
      else {
        agregat.retirer(avant);
        agregat.ajouter(apres);
      }
    }
    for (const e of ajoutees) agregat.ajouter(e);
    return true;
  }

  /** The entry of the last walk's row `k`. */
  private entreeAncienne(c: Comparaison<E, R>, k: number): E {
    return c.valeurs !== null ? (c.valeurs[k] as E) : this.lireJeton(c.ancien.at(k) as Jeton<R>, c.vue);
  }

  /** The last walk's row `k` is gone. */
  private retirer(c: Comparaison<E, R>, k: number): void {
    if (++c.changements <= c.limite) c.retirees.push(this.entreeAncienne(c, k));
  }

  /**
   * Places the table's next row `row` against the last walk's rows from
   * `c.k` on; answers its entry when it had to be read (a new or replaced row).
   */
  private comparer(c: Comparaison<E, R>, row: Jeton<R>): E | undefined {
    const { ancien, n, rangs, valeurs } = c;
    while (c.k < n) {
      const k = c.k;
      const ancienne = ancien.at(k) as Jeton<R>;
      if (ancienne === row) {
        if (c.w !== k) {
          if (rangs) rangs[c.w] = row;
          if (valeurs) valeurs[c.w] = valeurs[k] as E;
        }
        c.k++;
        c.w++;
        return undefined;
      }
      if (this.idDe(ancienne, c.vue) === this.idDe(row, c.vue)) {
        const e = this.lireJeton(row, c.vue);
        c.changements += 2;
        if (c.changements <= c.limite) c.remplacees.push([this.entreeAncienne(c, k), e]);
        if (rangs) rangs[c.w] = row;
        if (valeurs) valeurs[c.w] = e;
        c.k++;
        c.w++;
        return e;
      }
      this.retirer(c, k);
      c.k++;
    }
    const e = this.lireJeton(row, c.vue);
    if (++c.changements <= c.limite) c.ajoutees.push(e);
    if (c.w < n) {
      if (rangs) rangs[c.w] = row;
      if (valeurs) valeurs[c.w] = e;
    } else {
      rangs?.push(row);
      valeurs?.push(e);
    }
    c.w++;
    return e;
  }

  /** From scratch: every row read, the aggregate rebuilt. */
  private construire(): void {
    const vue = this.vueCourante();
    this.vue = vue;
    this.index = null;
    this.connues.clear();
    this.versionVue = this.source.version?.();
    const p = this.enPreparation;
    this.enPreparation = null;
    if (!vue && p !== null && this.versionVue !== undefined && p.cle === this.cle?.()) {
      // The slices made so far hold: the rest is read now, and the follower
      // stands for the table at their start (`aJour` takes in what changed since).
      for (; p.k < p.rangs.length; p.k++) p.valeurs[p.k] = this.lire(p.rangs[p.k] as R);
      if (p.agregat !== null && p.installer === null) {
        let r = p.agregat.next();
        while (!r.done) r = p.agregat.next();
        p.installer = r.value;
      }
      this.rangs = p.rangs;
      this.valeurs = p.valeurs;
      this.versionVue = p.version;
      this.sale = p.version !== this.source.version?.();
      this.construit = true;
      this.version++;
      this.reconstructions++;
      if (p.installer !== null) p.installer();
      else this.reconstruireAgregat();
      return;
    }
    // A column-wise table's walk is kept as it is (it never changes).
    const rangs: JetonsSuivis<R> = vue ? vue.jetons() : this.copieDeLaTable();
    this.rangs = rangs;
    if (vue && this.stable) this.valeurs = null;
    else {
      const valeurs = new Array<E>(rangs.length);
      for (let k = 0; k < rangs.length; k++) valeurs[k] = this.lireJeton(rangs.at(k) as Jeton<R>);
      this.valeurs = valeurs;
    }
    this.sale = false;
    this.construit = true;
    this.version++;
    this.reconstructions++;
    this.reconstruireAgregat();
  }

  /** The table's rows in an array made at their number (grown by pushes, it left as much again behind). */
  private copieDeLaTable(): Jeton<R>[] {
    const rangs = new Array<Jeton<R>>(this.source.taille());
    let n = 0;
    for (const row of this.source.lignes()) {
      if (n < rangs.length) rangs[n] = row;
      else rangs.push(row);
      n++;
    }
    rangs.length = n;
    return rangs;
  }

  private reconstruireAgregat(): void {
    const agregat = this.agregat;
    if (agregat === null) return;
    if (this.valeurs === null && agregat.reconstruireDe) {
      const rangs = this.rangs;
      agregat.reconstruireDe(rangs.length, (k) => this.lireJeton(rangs.at(k) as Jeton<R>));
    } else {
      agregat.reconstruire(this.toutesLesEntrees());
    }
  }
}
