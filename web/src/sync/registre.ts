// The replication engine's own bookkeeping: the pending operations of each
// window, each window's clock map and the other devices' files already
// applied. A change of it (`Registre`) is stored in the same transaction as
// the rows it concerns: a local write with the operation that records it, a
// pulled file's rows with their clocks and the file's read mark. So a kill
// at any moment keeps both or neither.
//
// Two keepers share one shape: rows of the vault database (the live engine,
// `instructionsDuRegistre` and `lectureDuRegistre`) and maps in memory (the
// linking preview and tests, `registreEnMemoire`).
import type { Ligne, Stmt, ValeurJson } from "../lib/bridge";
import type { OpJournal } from "./ops";

/** One pending operation of a window, in recording order. */
export interface EnAttente {
  readonly n: number;
  readonly op: OpJournal;
}

/** One change of the bookkeeping. */
export interface Registre {
  /** The window whose buffer and clock map change: "" for the main one, else its suffix. */
  readonly fenetre: string;
  /** Pending operations added, or stored again under their number (a new clock). */
  readonly ajouter?: readonly EnAttente[];
  /** Pending operations up to this number (included) are gone: written to files. */
  readonly retirerJusqua?: number;
  /** Clock-map entries raised (a stored greater clock stays). */
  readonly horloges?: readonly (readonly [string, number])[];
  /** Files applied: (device, file name). */
  readonly lus?: readonly (readonly [string, string])[];
  /** Marks of files that left their device's folder. */
  readonly oublies?: readonly (readonly [string, string])[];
  /** Other windows whose buffer and clock map this window took over. */
  readonly effacerFenetres?: readonly string[];
}

/** How the engine reads the bookkeeping back. */
export interface LectureRegistre {
  /** A window's pending operations, as stored (checked by the engine), in order. */
  attente(fenetre: string): Promise<{ n: number; op: unknown }[]>;
  /** Clock maps, by window; with `cles`, only those keys; with `sauf`, without that window's. */
  horloges(cles?: readonly string[], sauf?: string): Promise<Map<string, Map<string, number>>>;
  /** Files applied, by device. */
  lus(): Promise<Map<string, Set<string>>>;
  /** The windows that hold a buffer or a clock map. */
  fenetres(): Promise<string[]>;
}

/** Whether the change holds anything to store. */
export function registreVide(r: Registre): boolean {
  return (
    !r.ajouter?.length &&
    r.retirerJusqua === undefined &&
    !r.horloges?.length &&
    !r.lus?.length &&
    !r.oublies?.length &&
    !r.effacerFenetres?.length
  );
}

const SQL_ATTENTE =
  'INSERT INTO "_lien_attente" ("f", "n", "op") VALUES (?, ?, ?) ON CONFLICT ("f", "n") DO UPDATE SET "op" = excluded."op"';
const SQL_RETRAIT = 'DELETE FROM "_lien_attente" WHERE "f" = ? AND "n" <= ?';
const SQL_HORLOGE =
  'INSERT INTO "_lien_horloges" ("f", "k", "at") VALUES (?, ?, ?) ON CONFLICT ("f", "k") DO UPDATE SET "at" = max("at", excluded."at")';
const SQL_LU = 'INSERT OR IGNORE INTO "_lien_lus" ("appareil", "nom") VALUES (?, ?)';
const SQL_OUBLI = 'DELETE FROM "_lien_lus" WHERE "appareil" = ? AND "nom" = ?';

function lot(sql: string, rows: ValeurJson[][]): Stmt[] {
  if (rows.length === 0) return [];
  return rows.length === 1 ? [{ sql, params: rows[0] }] : [{ sql, rows }];
}

/** The statements storing a change in the vault database. */
export function instructionsDuRegistre(r: Registre): Stmt[] {
  const f = r.fenetre;
  const sortie: Stmt[] = [];
  for (const w of r.effacerFenetres ?? []) {
    sortie.push({ sql: 'DELETE FROM "_lien_attente" WHERE "f" = ?', params: [w] });
    sortie.push({ sql: 'DELETE FROM "_lien_horloges" WHERE "f" = ?', params: [w] });
  }
  if (r.retirerJusqua !== undefined) sortie.push({ sql: SQL_RETRAIT, params: [f, r.retirerJusqua] });
  sortie.push(...lot(SQL_ATTENTE, (r.ajouter ?? []).map(({ n, op }) => [f, n, JSON.stringify(op)])));
  sortie.push(...lot(SQL_HORLOGE, (r.horloges ?? []).map(([k, at]) => [f, k, at])));
  sortie.push(...lot(SQL_OUBLI, (r.oublies ?? []).map(([a, nom]) => [a, nom])));
  sortie.push(...lot(SQL_LU, (r.lus ?? []).map(([a, nom]) => [a, nom])));
  return sortie;
}

// Keys read by one query when only some clocks are asked (bound parameters).
const CLES_PAR_LECTURE = 500;

/** The bookkeeping read back from the vault database through `lire`. */
export function lectureDuRegistre(lire: (sql: string, params?: readonly ValeurJson[]) => Promise<Ligne[]>): LectureRegistre {
  return {
    async attente(fenetre) {
      const lignes = await lire('SELECT "n", "op" FROM "_lien_attente" WHERE "f" = ? ORDER BY "n"', [fenetre]);
      const sortie: { n: number; op: unknown }[] = [];
      for (const l of lignes) {
        if (typeof l.n !== "number" || typeof l.op !== "string") continue;
        try {
          sortie.push({ n: l.n, op: JSON.parse(l.op) as unknown });
        } catch {
          // A damaged row is dropped; the others are still written.
        }
      }
      return sortie;
    },
    async horloges(cles, sauf) {
      const parFenetre = new Map<string, Map<string, number>>();
      const ranger = (lignes: Ligne[]): void => {
        for (const l of lignes) {
          if (typeof l.f !== "string" || typeof l.k !== "string" || typeof l.at !== "number") continue;
          let m = parFenetre.get(l.f);
          if (!m) parFenetre.set(l.f, (m = new Map()));
          m.set(l.k, l.at);
        }
      };
      if (cles === undefined) {
        ranger(
          sauf === undefined
            ? await lire('SELECT "f", "k", "at" FROM "_lien_horloges"')
            : await lire('SELECT "f", "k", "at" FROM "_lien_horloges" WHERE "f" <> ?', [sauf]),
        );
      }
      else {
        for (let i = 0; i < cles.length; i += CLES_PAR_LECTURE) {
          const part = cles.slice(i, i + CLES_PAR_LECTURE);
          ranger(await lire(`SELECT "f", "k", "at" FROM "_lien_horloges" WHERE "k" IN (${part.map(() => "?").join(", ")})`, part));
        }
      }
      if (sauf !== undefined) parFenetre.delete(sauf);
      return parFenetre;
    },
    async fenetres() {
      const lignes = await lire('SELECT "f" FROM "_lien_attente" UNION SELECT "f" FROM "_lien_horloges"');
      return lignes.map((l) => l.f).filter((w): w is string => typeof w === "string");
    },
    async lus() {
      const parAppareil = new Map<string, Set<string>>();
      for (const l of await lire('SELECT "appareil", "nom" FROM "_lien_lus"')) {
        if (typeof l.appareil !== "string" || typeof l.nom !== "string") continue;
        let s = parAppareil.get(l.appareil);
        if (!s) parAppareil.set(l.appareil, (s = new Set()));
        s.add(l.nom);
      }
      return parAppareil;
    },
  };
}

/** The bookkeeping held in memory (through JSON for operations, as the database keeps them). */
export function registreEnMemoire() {
  const attente = new Map<string, Map<number, string>>();
  const horloges = new Map<string, Map<string, number>>();
  const lus = new Map<string, Set<string>>();
  const de = <K, V>(m: Map<string, Map<K, V>>, f: string): Map<K, V> => {
    let x = m.get(f);
    if (!x) m.set(f, (x = new Map()));
    return x;
  };
  function appliquer(r: Registre): void {
    for (const w of r.effacerFenetres ?? []) {
      attente.delete(w);
      horloges.delete(w);
    }
    const mienne = de(attente, r.fenetre);
    if (r.retirerJusqua !== undefined) for (const n of [...mienne.keys()]) if (n <= r.retirerJusqua) mienne.delete(n);
    for (const { n, op } of r.ajouter ?? []) mienne.set(n, JSON.stringify(op));
    const carte = de(horloges, r.fenetre);
    for (const [k, at] of r.horloges ?? []) if (at > (carte.get(k) ?? -Infinity)) carte.set(k, at);
    for (const [a, nom] of r.oublies ?? []) lus.get(a)?.delete(nom);
    for (const [a, nom] of r.lus ?? []) {
      let s = lus.get(a);
      if (!s) lus.set(a, (s = new Set()));
      s.add(nom);
    }
  }
  const lecture: LectureRegistre = {
    attente: (f) =>
      Promise.resolve(
        [...(attente.get(f) ?? new Map<number, string>())]
          .sort(([a], [b]) => a - b)
          .map(([n, texte]) => ({ n, op: JSON.parse(texte) as unknown })),
      ),
    horloges: (cles, sauf) => {
      const voulues = cles ? new Set(cles) : null;
      const copie = new Map<string, Map<string, number>>();
      for (const [f, m] of horloges) if (f !== sauf) copie.set(f, new Map([...m].filter(([k]) => !voulues || voulues.has(k))));
      return Promise.resolve(copie);
    },
    lus: () => Promise.resolve(new Map([...lus].map(([a, s]) => [a, new Set(s)]))),
    fenetres: () =>
      Promise.resolve([
        ...new Set([...[...attente].filter(([, m]) => m.size > 0).map(([w]) => w), ...[...horloges].filter(([, m]) => m.size > 0).map(([w]) => w)]),
      ]),
  };
  return { appliquer, lecture, attente, horloges, lus };
}

export type RegistreEnMemoire = ReturnType<typeof registreEnMemoire>;
