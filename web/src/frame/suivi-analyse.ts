// The analytics snapshot kept up to date from the tables' changes. A vault
// holds a million review logs and the home page asks after every grade: the
// per-day tallies (answers, milliseconds, known and right answers) and the
// maturity counts live in aggregates fed by table followers, so a change
// costs its own rows and a snapshot only reads the days of its window.
// The snapshot is exactly the one `analyseComplete` computes from the rows.
import { instantDe, jourLocal } from "../api/statistiques";
import { SuiviTable, type Agregat, type LigneSuivie, type SourceSuivi, type VueCompacteSuivie } from "../api/suivi";
import {
  SEUIL_MURE,
  bilanRevisions,
  derniersJours,
  estVivante,
  retentionFinale,
  serieDeJours,
  type Analyse,
  type JourRevisions,
  type Maturite,
} from "./analytique";

/** A log as the tallies read it: its local day number (NaN when unreadable) and what it adds. */
interface LogLu {
  readonly jour: number;
  readonly ms: number;
  readonly connue: boolean;
  readonly bonne: boolean;
}

/**
 * A log as the tallies keep it: packed in one number when it fits (a day
 * within 2,800 years of 1970 and a whole duration under twelve days: every
 * real one), so that a million logs cost no object each, else the reading
 * itself. The number is ((jour + 2^20) × 2^30 + ms) × 4 + 2 if known + 1 if
 * right, at most 2^53 − 1; NaN when the day cannot be read.
 */
type EntreeLog = number | LogLu;

const DECALAGE_JOUR = 2 ** 20;
const PLAGE_MS = 2 ** 30;

// The reading is made an object only when it does not pack: a walk of a
// million logs then leaves no object per log behind.
function emballer(jour: number, ms: number, connue: boolean, bonne: boolean): EntreeLog {
  if (!Number.isFinite(jour)) return Number.NaN;
  const decale = jour + DECALAGE_JOUR;
  if (decale < 0 || decale >= 2 * DECALAGE_JOUR || !Number.isInteger(ms) || ms >= PLAGE_MS) return { jour, ms, connue, bonne };
  return (decale * PLAGE_MS + ms) * 4 + (connue ? 2 : 0) + (bonne ? 1 : 0);
}

function lireLog(row: LigneSuivie): EntreeLog {
  return entreeLog(typeof row.reviewed_at === "string" ? instantDe(row.reviewed_at) : Number.NaN, row);
}

/** `lireLog` of the loaded log at a position of a column-wise table, its instant read as a number when held so. */
function lireLogEnPlace(vue: VueCompacteSuivie, position: number): EntreeLog {
  const ms = vue.instant?.(position, "reviewed_at");
  const row = vue.lecture(position);
  return ms === undefined ? lireLog(row) : entreeLog(ms, row);
}

function entreeLog(instant: number, row: LigneSuivie): EntreeLog {
  const d = row.duration_ms;
  const connue = row.state_before === "review";
  const rating = Number(row.rating);
  return emballer(
    Number.isFinite(instant) ? jourLocal(instant) : Number.NaN,
    typeof d === "number" && Number.isFinite(d) && d > 0 ? d : 0,
    connue,
    connue && Number.isFinite(rating) && rating >= 3,
  );
}

interface Tally {
  revues: number;
  ms: number;
  connues: number;
  bonnes: number;
}

/** Tallies per local day number. */
class TalliesParJour implements Agregat<EntreeLog> {
  jours = new Map<number, Tally>();

  private compter(entree: EntreeLog, sens: 1 | -1, jours = this.jours): void {
    let jour: number;
    let ms: number;
    let connue: boolean;
    let bonne: boolean;
    if (typeof entree === "number") {
      if (!Number.isFinite(entree)) return;
      // Divisions by powers of two are exact on these integers, where `%`
      // on numbers past 32 bits calls the C library's fmod: twice a log,
      // a tenth of a second of the page's thread over a million.
      const reste = Math.floor(entree / 4);
      const drapeaux = entree - reste * 4;
      const jourDecale = Math.floor(reste / PLAGE_MS);
      ms = reste - jourDecale * PLAGE_MS;
      jour = jourDecale - DECALAGE_JOUR;
      connue = (drapeaux & 2) !== 0;
      bonne = (drapeaux & 1) !== 0;
    } else {
      ({ jour, ms, connue, bonne } = entree);
      if (!Number.isFinite(jour)) return;
    }
    let t = jours.get(jour);
    if (!t) {
      t = { revues: 0, ms: 0, connues: 0, bonnes: 0 };
      jours.set(jour, t);
    }
    t.revues += sens;
    t.ms += sens * ms;
    if (connue) t.connues += sens;
    if (bonne) t.bonnes += sens;
    if (t.revues === 0) jours.delete(jour);
  }
  ajouter(e: EntreeLog): void {
    this.compter(e, 1);
  }
  retirer(e: EntreeLog): void {
    this.compter(e, -1);
  }
  reconstruire(entrees: readonly EntreeLog[]): void {
    this.jours = new Map();
    for (const e of entrees) this.compter(e, 1);
  }
  reconstruireDe(nombre: number, entree: (k: number) => EntreeLog): void {
    this.jours = new Map();
    for (let k = 0; k < nombre; k++) this.compter(entree(k), 1);
  }
  *reconstruireParPas(nombre: number, entree: (k: number) => EntreeLog): Generator<void, () => void> {
    const jours = new Map<number, Tally>();
    for (let k = 0; k < nombre; k++) {
      this.compter(entree(k), 1, jours);
      if ((k & 2047) === 2047) yield;
    }
    return () => {
      this.jours = jours;
    };
  }
}

type Etape = 0 | 1 | 2 | 3 | -1;

function lireCarte(row: LigneSuivie): Etape {
  if (!estVivante(row)) return -1;
  const state = typeof row.state === "string" && row.state !== "" ? row.state : "new";
  if (state === "new") return 0;
  if (state === "learning" || state === "relearning") return 1;
  const j = row.scheduled_days;
  return typeof j === "number" && Number.isFinite(j) && j >= SEUIL_MURE ? 3 : 2;
}

class ComptesEtapes implements Agregat<Etape> {
  comptes = [0, 0, 0, 0];
  ajouter(e: Etape): void {
    if (e >= 0) this.comptes[e]!++;
  }
  retirer(e: Etape): void {
    if (e >= 0) this.comptes[e]!--;
  }
  reconstruire(entrees: readonly Etape[]): void {
    this.comptes = [0, 0, 0, 0];
    for (const e of entrees) this.ajouter(e);
  }
}

export interface SourceAnalyse {
  readonly logs: SourceSuivi;
  readonly cartes: SourceSuivi;
}

const JOUR_MS = 86_400_000;
const numeroDeCle = (cle: string): number => Date.UTC(+cle.slice(0, 4), +cle.slice(5, 7) - 1, +cle.slice(8, 10)) / JOUR_MS;

export function creerSuiviAnalyse(source: SourceAnalyse, cible: EventTarget | null) {
  const tallies = new TalliesParJour();
  const etapes = new ComptesEtapes();
  const logs = new SuiviTable(source.logs, lireLog, tallies, {
    lectureEphemere: true,
    lirePosition: lireLogEnPlace,
    lectureStable: true,
  });
  const cartes = new SuiviTable(source.cartes, lireCarte, etapes);
  const marquer = (): void => {
    logs.marquer();
    cartes.marquer();
  };
  cible?.addEventListener("velunara:change", marquer);

  function serieDe(cles: readonly string[]): JourRevisions[] {
    return cles.map((cle) => {
      const t = tallies.jours.get(numeroDeCle(cle));
      return t
        ? { jour: cle, revues: t.revues, minutes: Math.round(t.ms / 60_000), connues: t.connues, bonnes: t.bonnes }
        : { jour: cle, revues: 0, minutes: 0, connues: 0, bonnes: 0 };
    });
  }

  return {
    /** The snapshot of the last `fenetre` days up to `maintenant`. */
    analyse(fenetre: number, maintenant: Date = new Date()): Analyse {
      logs.aJour();
      cartes.aJour();
      const serie = serieDe(derniersJours(maintenant, fenetre));
      const serie30 = fenetre === 30 ? serie : serieDe(derniersJours(maintenant, 30));
      const actifs = { has: (cle: string) => tallies.jours.has(numeroDeCle(cle)) };
      const [neuves, apprentissage, jeunes, mures] = etapes.comptes as [number, number, number, number];
      const m: Maturite = { neuves, apprentissage, jeunes, mures, total: neuves + apprentissage + jeunes + mures };
      return {
        serie,
        bilan: bilanRevisions(serie),
        streak: serieDeJours(actifs, maintenant),
        retention7: retentionFinale(serie30, 7),
        retention30: retentionFinale(serie30, 30),
        maturite: m,
      };
    },
    /**
     * The followers brought up to date a step at a time (see
     * `SuiviTable.aJourParPas`), to run in short tasks before `analyse`,
     * which then has nothing or little left to read.
     */
    *preparer(): Generator<void, void> {
      // A change signalled during a walk is walked too (a few times at most),
      // else the snapshot's own read would walk it in one task.
      for (let n = 0; n < 3 && !(logs.estAJour() && cartes.estAJour()); n++) {
        yield* logs.aJourParPas();
        yield* cartes.aJourParPas();
      }
    },
    fermer(): void {
      cible?.removeEventListener("velunara:change", marquer);
    },
    /** The followers, for tests and benchmarks. */
    index: { logs, cartes },
  };
}

export type SuiviAnalyse = ReturnType<typeof creerSuiviAnalyse>;
