// In-memory indexes of the review logs: by local day and by card.
//
// The queue asks for today's logs on every fetch (daily caps, siblings, the
// exam cap) and the leech list for each card's history. With a million logs a
// scan per call is out of the question, so the logs are indexed once and the
// index follows this window's own writes (a grade adds a log, an undo removes
// one). Writes made elsewhere (another window, another device, an import) are
// noticed by `synchroniser`, which compares the table with what the index
// accounts for (the identity check of the recent days runs only after a
// change event, when the index follows them, see `suivreLesChangements`):
//   - more rows, and the row that was last in the table's order is still at
//     its place: logs only arrive (another window's or device's grades), and
//     the new ones are the rows after it; only those are indexed;
//   - any other change of the number of rows: a rebuild from scratch;
//   - a log of the recent days that is no longer the very object the table
//     holds (a reload or a replayed change replaces row objects): a rebuild.
// An exchange that keeps the count and touches only older days escapes the
// check until the next change of count; the recent days, which the caps read,
// are always checked. When the table says which rows its changes touched
// (`version`, `touchees`), only those are looked up: a busy vault's recent
// days hold tens of thousands of logs, and until the table's id index is
// whole each lookup reads the ids it lacks (seconds in all, on the first
// queue after any change event, a change of another table included). The
// tables keep insertion order (a new id goes last, a rewritten one keeps its
// place), which the first case relies on.
//
// The day index covers the days from a cut-off (the day before the build) on:
// logs older than that are skipped in a cheap string comparison, since
// canonical ISO texts in UTC sort like their instants, or on their instant
// when the table holds it as a number, before any row object is made. Only
// today is asked for (and yesterday checked): a day kept costs an entry per
// log of that day, and a busy vault's week is half a million logs (seconds
// before the first queue). A log of a column-wise table still as it was
// loaded is kept as its position, and its row object made only when its day
// is asked for: yesterday's logs, which only the check reads, never make
// one (the check takes the position for the table's row while that row is
// unchanged in the very table walked). A question about an earlier day
// moves the cut-off back and rebuilds. The card index is built on first
// use, from the whole table.
import { JOUR_MS, type Instant } from "./temps";

/** A review-log row as the index keeps it. */
export type LigneRevision = Readonly<Record<string, unknown>> & { readonly id: string };

/**
 * The walk of a table held column-wise (the page's review logs): a row
 * unchanged since loading comes as its position, read through `lecture` (an
 * object reused for every row) or made by `ligne` (the table's own object).
 */
export interface VueDesRevisions {
  /** The walk, never changed once handed out: the `k`-th row at `at(k)`. */
  jetons(): { readonly length: number; at(k: number): number | LigneRevision | undefined };
  lecture(position: number): LigneRevision;
  ligne(position: number): LigneRevision;
  /** An instant column's milliseconds at a position, without its text; undefined: read the row. */
  instant?(position: number, nom: string): number | undefined;
  /** The id of the loaded row at a position. */
  id?(position: number): unknown;
  /** Whether the loaded row at a position is still in the table as it was loaded (not replaced nor deleted). */
  inchangee?(position: number): boolean;
  /**
   * An instant column of the loaded part holding a position, read in place:
   * the part's positions [`debut`, `fin`) and its milliseconds from `debut`
   * on (`v` null when the part does not hold the column as instants).
   */
  instantsDe?(position: number, nom: string): {
    readonly debut: number;
    readonly fin: number;
    readonly v: Float64Array | null;
    readonly nuls: Uint8Array | null;
  };
}

/** The table the index follows. */
export interface SourceDesRevisions {
  taille(): number;
  lignes(): Iterable<LigneRevision>;
  get(id: string): LigneRevision | undefined;
  /**
   * The table's walk without a row object per row, when it is held
   * column-wise: a rebuild then makes only the rows of the recent days.
   */
  compacte?(): VueDesRevisions | undefined;
  /** Grows with every change of the table (with `touchees`). */
  version?(): number;
  /** The ids the changes after version `depuis` touched; null when the table no longer knows. */
  touchees?(depuis: number): { readonly ids: readonly string[] } | null;
}

/** How many of the table's last rows the index remembers (undos uncover them). */
const FIN_CONNUE = 64;

/** Rows a sliced rebuild walks between two looks at the clock. */
const LIGNES_ENTRE_HEURES = 4096;

/** Days kept before the build day: yesterday, which the check reads. */
const MARGE_JOURS = 1;

// Time-zone offsets by quarter of an hour: offsets change only on such
// boundaries, and a million logs fall into a few tens of thousands of them.
const QUART_MS = 900_000;
const decalages = new Map<number, number>();

function decalageMs(instant: Instant): number {
  const quart = Math.floor(instant / QUART_MS);
  let d = decalages.get(quart);
  if (d === undefined) {
    d = new Date(instant).getTimezoneOffset() * 60_000;
    decalages.set(quart, d);
  }
  return d;
}

/** Local calendar day number of an instant (days since 1970-01-01 in local time). */
export function jourCalendaire(instant: Instant): number {
  return Math.floor((instant - decalageMs(instant)) / JOUR_MS);
}

/** True when `s` has the canonical form "YYYY-MM-DDTHH:MM:SS.sssZ". */
function canonique(s: string): boolean {
  return s.length === 24 && s.charCodeAt(23) === 90 && s.charCodeAt(10) === 84;
}

function instantDe(row: LigneRevision): Instant | null {
  const v = row.reviewed_at;
  if (typeof v !== "string" || v === "") return null;
  const ms = Date.parse(v);
  return Number.isFinite(ms) ? ms : null;
}

function carteDe(row: LigneRevision): string | null {
  return typeof row.card_id === "string" ? row.card_id : null;
}

export class IndexDesRevisions {
  private readonly source: SourceDesRevisions;
  // A log is held as its row, or as its position in `vuePositions` while
  // that loaded row is unchanged: a row object is made only for the days
  // asked for (today), not for yesterday's, which only the check reads.
  private parJour = new Map<number, Map<string, LigneRevision | number>>();
  private vuePositions: VueDesRevisions | null = null;
  private jourDeLog = new Map<string, number>();
  private parCarte: Map<string, LigneRevision[]> | null = null;
  private premierJour = Number.POSITIVE_INFINITY;
  private total = -1;
  /**
   * The rows this index knows to be last in the table's order, the last one
   * last: the end of the table at the last rebuild or catch-up, then this
   * window's own grades. An undo of the last one uncovers the one before.
   */
  private fin: LigneRevision[] = [];
  /** Number of full rebuilds, for tests and benchmarks. */
  reconstructions = 0;
  /**
   * The table may have changed in a way the count does not show (a row
   * replaced). Always true unless the index follows change events.
   */
  private sale = true;
  private suitChangements = false;
  /** Inside this window's own writes, which the index records itself. */
  private propres = 0;
  /**
   * The table's `version` when the recent days were last found to be its
   * very rows (a rebuild or a check): the rows touched since are the only
   * ones that may differ.
   */
  private versionVerifiee: number | null = null;
  /**
   * A rebuild from a column-wise walk under way, a slice at a time
   * (`preparer`): the walk it reads, the next row, the cut-off. Every other
   * call finishes it first.
   */
  private enCours: { vue: VueDesRevisions; jetons: ReturnType<VueDesRevisions["jetons"]>; k: number; seuilMs: number; seuil: string } | null = null;

  /** Rows a sliced rebuild walks between two looks at the clock. */
  private readonly lignesEntreHeures: number;

  constructor(source: SourceDesRevisions, options: { lignesEntreHeures?: number } = {}) {
    this.source = source;
    this.lignesEntreHeures = options.lignesEntreHeures ?? LIGNES_ENTRE_HEURES;
  }

  /**
   * From now on the caller calls `marquer` on every change of the table
   * (the window's change events): between two changes, `synchroniser`
   * trusts the count alone. The recent days of a busy vault hold tens of
   * thousands of logs, too many to look up on every grade.
   */
  suivreLesChangements(): void {
    this.suitChangements = true;
  }

  /** The table may have changed: the next `synchroniser` checks the recent days. */
  marquer(): void {
    if (this.propres === 0) this.sale = true;
  }

  /**
   * Runs this window's own writes of logs, which the index records itself
   * (`apresAjout`, `apresSuppression`): their change events mark nothing.
   */
  ecrituresPropres<T>(ecrire: () => T): T {
    this.propres++;
    try {
      return ecrire();
    } finally {
      this.propres--;
    }
  }

  /**
   * Checks the index against the table and rebuilds it when they differ
   * (see the head comment). `maintenant` says which days are "recent".
   */
  synchroniser(maintenant: Instant): void {
    this.terminer();
    const depuis = this.verifier(maintenant);
    if (depuis !== null) this.reconstruire(depuis);
  }

  /**
   * The checks of `synchroniser`, which catch up with rows that only
   * arrived: the day a rebuild must start from, or null when the index is
   * in step with the table.
   */
  private verifier(maintenant: Instant): number | null {
    const jour = jourCalendaire(maintenant);
    if (jour - 1 < this.premierJour || this.total < 0) return Math.min(jour - MARGE_JOURS, this.premierJour);
    const taille = this.source.taille();
    if (taille !== this.total) return taille < this.total || !this.rattraper() ? this.premierJour : null;
    if (!this.sale) return null;
    const version = this.source.version?.();
    const touchees = version !== undefined && this.versionVerifiee !== null ? this.source.touchees?.(this.versionVerifiee) : null;
    if (touchees) {
      for (const id of touchees.ids) {
        const j = this.jourDeLog.get(id);
        if (j === undefined || j < jour - 1) continue;
        if (!this.memeLigne(id, this.parJour.get(j)?.get(id))) return this.premierJour;
      }
    } else {
      for (const [j, logs] of this.parJour) {
        if (j < jour - 1) continue;
        for (const [id, row] of logs) {
          if (!this.memeLigne(id, row)) return this.premierJour;
        }
      }
    }
    this.versionVerifiee = version ?? null;
    this.sale = !this.suitChangements;
    return null;
  }

  /**
   * `synchroniser`, a slice at a time: a rebuild (the first one, or one
   * the checks call for) walks the table's rows until `echeance` (a time of
   * `horloge`) has passed and answers false while rows are left, so that
   * indexing a million logs ahead of the first queue holds the window's
   * thread a few milliseconds at a time. Any other call finishes the walk
   * at once. True once the index is in step with the table.
   */
  preparer(maintenant: Instant, echeance: number, horloge: () => number): boolean {
    if (this.enCours !== null && this.source.compacte?.() !== this.enCours.vue) this.enCours = null;
    if (this.enCours === null) {
      const depuis = this.verifier(maintenant);
      if (depuis === null) return true;
      this.commencer(depuis);
      if (this.enCours === null) return true;
    }
    return this.avancer(echeance, horloge);
  }

  /** Finishes a rebuild under way (`preparer`), from a new walk if the table was replaced meanwhile. */
  private terminer(): void {
    if (this.enCours === null) return;
    if (this.source.compacte?.() !== this.enCours.vue) this.reconstruire(this.premierJour);
    else this.avancer(Number.POSITIVE_INFINITY, () => 0);
  }

  /** Indexes the rows added after the known last one; false when that row is not where it was. */
  private rattraper(): boolean {
    const derniere = this.fin.at(-1);
    if (derniere === undefined || this.total < 1) return false;
    const vue = this.source.compacte?.();
    const tableau = vue ? vue.jetons() : [...this.source.lignes()];
    const rang = (j: number | LigneRevision): LigneRevision => (typeof j === "number" ? (vue as VueDesRevisions).ligne(j) : j);
    const avant = tableau.at(this.total - 1);
    if (avant === undefined || rang(avant) !== derniere) return false;
    for (let i = this.total; i < tableau.length; i++) {
      const row = rang(tableau.at(i)!);
      this.placerParJour(row);
      this.placerParCarte(row);
    }
    this.total = tableau.length;
    this.fin = [];
    for (let i = Math.max(0, tableau.length - FIN_CONNUE); i < tableau.length; i++) this.fin.push(rang(tableau.at(i)!));
    return true;
  }

  private reconstruire(depuisJour: number): void {
    this.commencer(depuisJour);
    if (this.enCours !== null) this.avancer(Number.POSITIVE_INFINITY, () => 0);
  }

  /**
   * Empties the index for a rebuild from `depuisJour` on. A table held
   * column-wise is then walked by `avancer`; any other is walked here.
   */
  private commencer(depuisJour: number): void {
    this.reconstructions++;
    this.enCours = null;
    this.sale = !this.suitChangements;
    this.versionVerifiee = this.source.version?.() ?? null;
    this.premierJour = depuisJour;
    this.parJour = new Map();
    this.vuePositions = null;
    this.jourDeLog = new Map();
    this.parCarte = null;
    this.total = -1;
    // Local midnight of the cut-off day, minus a day of margin so that any
    // time zone offset falls on the safe side of the string comparison.
    const seuilMs = (depuisJour - 1) * JOUR_MS;
    const seuil = new Date(seuilMs).toISOString();
    // Held column-wise, a row older than the cut-off is only read, never
    // made, and the table's own walk gives the last rows. The walk never
    // changes once handed out: rows written meanwhile come after it, and the
    // touched ids since the version above say which ones were replaced.
    const vue = this.source.compacte?.();
    if (vue) {
      this.vuePositions = vue.inchangee && vue.instantsDe ? vue : null;
      this.enCours = { vue, jetons: vue.jetons(), k: 0, seuilMs, seuil };
      return;
    }
    let n = 0;
    const anneau: LigneRevision[] = [];
    for (const row of this.source.lignes()) {
      anneau[n % FIN_CONNUE] = row;
      n++;
      this.placerSiRecente(row, undefined, seuilMs, seuil);
    }
    this.total = n;
    const debut = n % FIN_CONNUE;
    this.fin = n <= FIN_CONNUE ? anneau : [...anneau.slice(debut), ...anneau.slice(0, debut)];
  }

  /** Walks the rebuild's rows until `echeance` has passed (read every few thousand rows); true once done. */
  private avancer(echeance: number, horloge: () => number): boolean {
    const enCours = this.enCours!;
    const { vue, jetons, seuilMs, seuil } = enCours;
    let k = enCours.k;
    // The instants of the part of the last position read, where they lie: a
    // million rows were a call and a lookup of the column's name each (the
    // most of the first queue's wait for today's logs).
    let partie: ReturnType<NonNullable<VueDesRevisions["instantsDe"]>> | null = null;
    const premierJour = this.premierJour;
    while (k < jetons.length) {
      const fin = Math.min(jetons.length, k + this.lignesEntreHeures);
      for (; k < fin; k++) {
        const j = jetons.at(k)!;
        if (typeof j === "number" && vue.instantsDe) {
          if (partie === null || j < partie.debut || j >= partie.fin) partie = vue.instantsDe(j, "reviewed_at");
          const v = partie.v;
          const i = j - partie.debut;
          if (v !== null && (partie.nuls === null || partie.nuls[i] === 0)) {
            const ms = v[i]!;
            if (ms >= seuilMs) {
              const jour = jourCalendaire(ms);
              if (jour < premierJour) continue;
              if (this.vuePositions === vue) this.placerPosition(vue, j, jour);
              else this.placerParJour(vue.ligne(j));
            }
            continue;
          }
        }
        this.placerSiRecente(j, vue, seuilMs, seuil);
      }
      if (k < jetons.length && horloge() >= echeance) {
        enCours.k = k;
        return false;
      }
    }
    this.enCours = null;
    this.total = jetons.length;
    this.fin = [];
    for (let i = Math.max(0, jetons.length - FIN_CONNUE); i < jetons.length; i++) {
      const j = jetons.at(i)!;
      this.fin.push(typeof j === "number" ? vue.ligne(j) : j);
    }
    return true;
  }

  /** Indexes a row by day unless it is older than the cut-off (`seuilMs`, `seuil` its text). */
  private placerSiRecente(j: number | LigneRevision, vue: VueDesRevisions | undefined, seuilMs: number, seuil: string): void {
    // An instant held as a number is compared as one: the same order as
    // its canonical text's.
    const ms = typeof j === "number" ? vue!.instant?.(j, "reviewed_at") : undefined;
    if (ms !== undefined) {
      if (ms < seuilMs || jourCalendaire(ms) < this.premierJour) return;
    } else {
      const v = (typeof j === "number" ? vue!.lecture(j) : j).reviewed_at;
      if (typeof v === "string" && canonique(v) && v < seuil) return;
    }
    this.placerParJour(typeof j === "number" ? vue!.ligne(j) : j);
  }

  /** Whether the table's row of `id` is the one the index holds (`tenue`, a row or a position). */
  private memeLigne(id: string, tenue: LigneRevision | number | undefined): boolean {
    if (typeof tenue !== "number") return this.source.get(id) === tenue;
    // A position stands for its loaded row only while it is unchanged in the very table walked.
    const vue = this.vuePositions;
    return vue !== null && this.source.compacte?.() === vue && vue.inchangee!(tenue);
  }

  /** Indexes the loaded row at `position` by its day, as its position. */
  private placerPosition(vue: VueDesRevisions, position: number, jour: number): void {
    const id = vue.id?.(position);
    if (typeof id !== "string") {
      this.placerParJour(vue.ligne(position));
      return;
    }
    let logs = this.parJour.get(jour);
    if (!logs) {
      logs = new Map();
      this.parJour.set(jour, logs);
    }
    logs.set(id, position);
    this.jourDeLog.set(id, jour);
  }

  private placerParJour(row: LigneRevision): void {
    const ms = instantDe(row);
    if (ms === null) return;
    const jour = jourCalendaire(ms);
    if (jour < this.premierJour) return;
    let logs = this.parJour.get(jour);
    if (!logs) {
      logs = new Map();
      this.parJour.set(jour, logs);
    }
    logs.set(row.id, row);
    this.jourDeLog.set(row.id, jour);
  }

  private retirerParJour(id: string): void {
    const jour = this.jourDeLog.get(id);
    if (jour === undefined) return;
    this.jourDeLog.delete(id);
    const logs = this.parJour.get(jour);
    logs?.delete(id);
    if (logs && logs.size === 0) this.parJour.delete(jour);
  }

  private placerParCarte(row: LigneRevision): void {
    const carte = carteDe(row);
    if (this.parCarte === null || carte === null) return;
    const logs = this.parCarte.get(carte);
    if (logs) logs.push(row);
    else this.parCarte.set(carte, [row]);
  }

  private retirerParCarte(row: LigneRevision): void {
    const carte = carteDe(row);
    if (this.parCarte === null || carte === null) return;
    const logs = this.parCarte.get(carte);
    if (!logs) return;
    const i = logs.findIndex((l) => l.id === row.id);
    if (i >= 0) logs.splice(i, 1);
    if (logs.length === 0) this.parCarte.delete(carte);
  }

  /**
   * Records a row this window just put in the table (new or replacing one).
   * Call `synchroniser` before the write, so that the count stays exact.
   */
  apresAjout(row: LigneRevision, ancienne?: LigneRevision): void {
    this.terminer();
    if (this.total < 0) return;
    if (ancienne) this.retirerParCarte(ancienne);
    this.retirerParJour(row.id);
    this.placerParJour(row);
    this.placerParCarte(row);
    const taille = this.source.taille();
    if (ancienne) {
      // A rewritten row keeps its place in the table.
      const i = this.fin.indexOf(ancienne);
      if (i >= 0) this.fin[i] = row;
    } else if (taille === this.total + 1) {
      this.fin.push(row);
      if (this.fin.length > FIN_CONNUE) this.fin.splice(0, this.fin.length - FIN_CONNUE);
    } else {
      this.fin = [];
    }
    this.total = taille;
  }

  /** Records a row this window just deleted from the table. */
  apresSuppression(row: LigneRevision): void {
    this.terminer();
    if (this.total < 0) return;
    this.retirerParJour(row.id);
    this.retirerParCarte(row);
    // Removing a row before the known end shifts nothing after it; removing
    // one of the known last rows leaves the others known.
    const i = this.fin.indexOf(row);
    if (i >= 0) this.fin.splice(i, 1);
    this.total = this.source.taille();
  }

  /** Logs reviewed at or after local midnight of the day of `maintenant`. */
  duJour(maintenant: Instant): LigneRevision[] {
    return this.depuisJour(maintenant, jourCalendaire(maintenant));
  }

  /** Logs of the local days from `jour` on (later days included). */
  depuisJour(maintenant: Instant, jour: number): LigneRevision[] {
    this.synchroniser(maintenant);
    if (jour < this.premierJour) this.reconstruire(jour);
    const out: LigneRevision[] = [];
    for (const [j, logs] of this.parJour) {
      if (j < jour) continue;
      for (const [id, row] of logs) {
        if (typeof row !== "number") {
          out.push(row);
          continue;
        }
        // Made now, and held as the row from now on.
        const ligne = this.vuePositions!.ligne(row);
        logs.set(id, ligne);
        out.push(ligne);
      }
    }
    return out;
  }

  /** Every log of a card, in no particular order. */
  deLaCarte(maintenant: Instant, cardId: string): LigneRevision[] {
    return this.parCartes(maintenant)(cardId);
  }

  /**
   * The logs of any card, checked against the table once: for lists that
   * read the history of many cards in one go.
   */
  parCartes(maintenant: Instant): (cardId: string) => LigneRevision[] {
    this.synchroniser(maintenant);
    if (this.parCarte === null) {
      this.parCarte = new Map();
      for (const row of this.source.lignes()) this.placerParCarte(row);
    }
    const index = this.parCarte;
    return (cardId) => [...(index.get(cardId) ?? [])];
  }
}
