// The reading chrono of the open document: how long the student has spent on
// it, measured while the document is shown and the window visible. A small
// state machine over instants given by the caller (pure: no clock here):
//
//   running ──(hidden or paused)──▶ stopped ──(visible and not paused)──▶ running
//
// The time is kept as what was accumulated before plus the run since the last
// start; nothing is stored but the minutes of a declared pass.

/** Page-storage key: "non" when the student reduced the chrono to its icon. */
export const CLE_CHRONO_VISIBLE = "corvith.chronoVisible";

export interface EtatChrono {
  /** Milliseconds accumulated before the current run. */
  readonly cumul: number;
  /** When the current run started; null while stopped. */
  readonly depuis: number | null;
  readonly enPause: boolean;
  readonly cache: boolean;
}

const relance = (e: Omit<EtatChrono, "depuis">, t: number): EtatChrono => ({ ...e, depuis: e.enPause || e.cache ? null : t });
const arrete = (e: EtatChrono, t: number): EtatChrono => ({ ...e, cumul: ecoule(e, t), depuis: null });

/** A new chrono for a document just opened: not paused, from 0, running unless the page is hidden. */
export function chronoNeuf(t: number, cache: boolean): EtatChrono {
  return relance({ cumul: 0, enPause: false, cache }, t);
}

/** Milliseconds elapsed at `t`. */
export function ecoule(e: EtatChrono, t: number): number {
  return e.cumul + (e.depuis !== null ? Math.max(0, t - e.depuis) : 0);
}

/** The page became hidden or visible. */
export function changerVisibilite(e: EtatChrono, cache: boolean, t: number): EtatChrono {
  if (cache === e.cache) return e;
  return relance({ ...arrete(e, t), cache }, t);
}

export function basculerPause(e: EtatChrono, t: number): EtatChrono {
  return relance({ ...arrete(e, t), enPause: !e.enPause }, t);
}

/** Back to 0, running again under the same conditions (after a declared pass). */
export function remettreAZero(e: EtatChrono, t: number): EtatChrono {
  return relance({ ...e, cumul: 0 }, t);
}

/** "m:ss" under an hour, else "h:mm:ss". */
export function formaterChrono(secondes: number): string {
  const s = Math.max(0, Math.floor(secondes));
  const deux = (n: number): string => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${deux(m)}:${deux(s % 60)}` : `${m}:${deux(s % 60)}`;
}

/** Whether the stored choice shows the chrono in full (anything but "non"). */
export function chronoMontre(valeur: string | null): boolean {
  return valeur !== "non";
}
