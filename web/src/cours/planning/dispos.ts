// Availability windows (`revision_windows`): a rule per weekday and
// exceptions per date, only displayed and edited. Pure: rows come in.
import type { Jour } from "./dates";
import { hhmm } from "./dates";

export interface Dispo {
  readonly start: number;
  readonly end: number;
  readonly closed: boolean;
}

export const DISPO_PAR_DEFAUT: Dispo = { start: 1080, end: 1260, closed: false };

export interface Dispos {
  readonly parSemaine: ReadonlyMap<number, Dispo>;
  readonly parDate: ReadonlyMap<Jour, Dispo>;
  readonly declarees: boolean;
}

type Ligne = Readonly<Record<string, unknown>>;
const vrai = (v: unknown): boolean => v === true || v === 1 || v === "1" || v === "true";
const minutes = (v: unknown, defaut: number): number => {
  const n = Number(v);
  return v == null || !Number.isFinite(n) ? defaut : Math.min(1440, Math.max(0, n));
};

export function estRegleDate(r: Ligne): boolean {
  return typeof r.day === "string" && r.day !== "";
}

export function lireDisposDe(lignes: Iterable<Ligne>): Dispos {
  const parSemaine = new Map<number, Dispo>();
  const parDate = new Map<Jour, Dispo>();
  let declarees = false;
  for (const r of lignes) {
    if (r.deleted_at != null) continue;
    const d: Dispo = { start: minutes(r.start_min, 0), end: minutes(r.end_min, 0), closed: vrai(r.closed) };
    if (estRegleDate(r)) parDate.set(String(r.day).slice(0, 10), d);
    else if (r.dow != null && Number.isInteger(Number(r.dow))) parSemaine.set(Number(r.dow), d);
    else continue;
    declarees = true;
  }
  return { parSemaine, parDate, declarees };
}

/** The date rule, else the weekday rule, else null. */
export function dispoDuJour(dispos: Dispos, jour: Jour, jourSemaine: number): Dispo | null {
  return dispos.parDate.get(jour) ?? dispos.parSemaine.get(jourSemaine) ?? null;
}

export function seancesPossibles(dispo: Dispo | null): number {
  if (!dispo || dispo.closed || dispo.end <= dispo.start) return 0;
  const duree = dispo.end - dispo.start;
  return duree < 120 ? 1 : duree < 240 ? 2 : 3;
}

const heure = (m: number): string => (m % 60 === 0 ? String(m / 60) : hhmm(m));

/** "barré", or "18-21h", "18:30-21h"; null without a rule. */
export function libelleDispo(dispo: Dispo | null, barre: string = "barré"): string | null {
  if (!dispo) return null;
  if (dispo.closed) return barre;
  return `${heure(dispo.start)}-${heure(dispo.end)}h`;
}

/** The live rows of a weekday ("dow") or a date ("day") rule. */
export function reglesDe(lignes: Iterable<Ligne>, genre: "dow" | "day", cle: number | Jour): Ligne[] {
  const trouvees: Ligne[] = [];
  for (const r of lignes) {
    if (r.deleted_at != null) continue;
    if (genre === "day" ? estRegleDate(r) && String(r.day).slice(0, 10) === cle : !estRegleDate(r) && r.dow != null && Number(r.dow) === cle) {
      trouvees.push(r);
    }
  }
  return trouvees;
}
