// A table's log of the rows its last changes touched, for its followers: one
// that knows the table at some version reads the rows touched since instead
// of walking the table. Bounded: a follower left behind the log (or behind a
// change that said no ids, a reload) walks the table as it would without it.

/** How many touched rows a table's log keeps. */
export const TOUCHEES_MAX = 4096;

/** The rows a table's changes touched, in order: each id, and whether that change deleted it. */
export interface Touchees {
  readonly ids: readonly string[];
  readonly suppressions: readonly boolean[];
}

export class JournalTouchees {
  private readonly ids: string[] = [];
  private readonly suppressions: boolean[] = [];
  // The version each change gave the table.
  private readonly versions: number[] = [];
  // Below this version, the log knows nothing.
  private plancher = 0;

  /** The table is now at `version` after a change of the rows `ids` (undefined: of any row). */
  noter(version: number, ids: string | readonly string[] | undefined, suppression = false): void {
    if (ids === undefined || (typeof ids !== "string" && ids.length > TOUCHEES_MAX)) {
      this.ids.length = this.suppressions.length = this.versions.length = 0;
      this.plancher = version;
      return;
    }
    for (const id of typeof ids === "string" ? [ids] : ids) {
      this.ids.push(id);
      this.suppressions.push(suppression);
      this.versions.push(version);
    }
    if (this.ids.length > TOUCHEES_MAX) {
      // The older half goes: followers behind it walk the table.
      const n = this.ids.length - TOUCHEES_MAX / 2;
      this.plancher = Math.max(this.plancher, this.versions[n - 1] as number);
      this.ids.splice(0, n);
      this.suppressions.splice(0, n);
      this.versions.splice(0, n);
    }
  }

  /**
   * The rows touched after version `depuis` up to `version` (the table's
   * now), in the order of the changes; null when the log does not reach back
   * that far.
   */
  depuis(depuis: number, version: number): Touchees | null {
    if (depuis > version || depuis < this.plancher) return null;
    let debut = this.versions.length;
    while (debut > 0 && (this.versions[debut - 1] as number) > depuis) debut--;
    return { ids: this.ids.slice(debut), suppressions: this.suppressions.slice(debut) };
  }
}
