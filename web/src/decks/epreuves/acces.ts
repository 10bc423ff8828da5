// What the exam store takes of a local database and of the vault: built over
// the window's by `index.ts`, over another database by tests and benchmarks.
import { EVENEMENT_CHANGEMENT, type BaseLocale, type LigneBrute, type Patch, type TableName } from "../../db";
import type { VueCompacteSuivie } from "../../lib/suivi";

export type LigneQcm = Readonly<Record<string, unknown>> & { readonly id: string };

export interface AccesEpreuves {
  getSync(table: string, id: string): LigneQcm | undefined;
  valeurs(table: string): Iterable<LigneQcm>;
  writeRow(table: string, id: string, patch: Record<string, unknown>): Promise<void>;
  removeRow(table: string, id: string): Promise<void>;
  /** Several rows at once, all or nothing; rejects (memory untouched) when the store refuses. */
  writeRowsEnBloc(lignes: readonly { table: string; id: string; patch: Record<string, unknown> }[]): Promise<void>;
  nouvelId(): string;
  maintenant(): number;
  /** The number of rows a table holds (deleted ones included), read without copying. */
  taille?(table: string): number;
  /** A number that grows with every change of the table in memory (its load included). */
  version?(table: string): number;
  /** Calls `rappel` after each change of the database; answers the unsubscription. */
  ecouterChangements?(rappel: () => void): () => void;
  /**
   * A table held column-wise (the stored answers), walked without making an
   * object per row (see `VueCompacteSuivie`); undefined for a table held as rows.
   */
  compacte?(table: string): VueCompacteSuivie<LigneQcm> | undefined;
}

/** The vault services of the exchange file. */
export interface FichiersEpreuves {
  /** Writes a text file at a vault-relative path. */
  ecrireTexte(rel: string, texte: string): Promise<unknown>;
  /** The absolute path of a vault-relative one. */
  cheminAbsolu(rel: string): Promise<string>;
  /** Shows the file in the file manager. */
  reveler(chemin: string): Promise<void>;
}

export type BaseDesEpreuves = Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "writeRowsEnBloc" | "nouvelId">;

export function accesEpreuvesDepuisBase(base: BaseDesEpreuves, maintenant: () => number = Date.now): AccesEpreuves {
  const t = (table: string): TableName => table as TableName;
  return {
    getSync: (table, id) => base.localDB.getSync(t(table), id) as LigneQcm | undefined,
    valeurs: (table) => base.localDB.valeurs(t(table)) as Iterable<LigneQcm>,
    writeRow: async (table, id, patch) => {
      await base.writeRow(t(table), id, patch as Patch<TableName>);
    },
    removeRow: (table, id) => base.removeRow(t(table), id),
    writeRowsEnBloc: (lignes) =>
      base.writeRowsEnBloc(lignes.map((l) => ({ table: t(l.table), id: l.id, patch: l.patch as LigneBrute }))),
    nouvelId: () => base.nouvelId(),
    maintenant,
    taille: (table) => base.localDB.count(t(table)),
    version: (table) => base.localDB.version(t(table)),
    compacte: (table) => base.localDB.compacte(t(table)) as VueCompacteSuivie<LigneQcm> | undefined,
    ecouterChangements(rappel) {
      if (typeof window === "undefined") return () => undefined;
      const ecouteur = (): void => rappel();
      window.addEventListener(EVENEMENT_CHANGEMENT, ecouteur);
      return () => window.removeEventListener(EVENEMENT_CHANGEMENT, ecouteur);
    },
  };
}

/**
 * `calculer`, kept while the tables it reads keep their versions: the exam
 * page reads its lists again at each visit and each change event, over
 * thousands of attempts and tens of thousands of questions, while most
 * changes touch none of them. Without versions, made at each call.
 */
export function selonVersions<T>(acces: AccesEpreuves, tables: readonly string[], calculer: () => T): () => T {
  let cle: string | null = null;
  let valeur: T;
  return () => {
    const version = acces.version;
    if (!version) return calculer();
    const actuelle = tables.map((table) => version(table)).join(",");
    if (actuelle !== cle) {
      valeur = calculer();
      cle = actuelle;
    }
    return valeur;
  };
}

/** The live rows of a table. */
export function* vivantes(acces: AccesEpreuves, table: string): Generator<LigneQcm> {
  for (const l of acces.valeurs(table)) if (l.deleted_at == null) yield l;
}

/** The live row, or undefined. */
export function vivante(acces: AccesEpreuves, table: string, id: string | null | undefined): LigneQcm | undefined {
  if (id == null) return undefined;
  const l = acces.getSync(table, id);
  return l && l.deleted_at == null ? l : undefined;
}

/**
 * `lire` kept with each row it read. Rows are replaced, never changed in
 * place, so an unchanged row gives back the same reading, which lets the
 * screens skip drawing it again.
 */
export function lectureParLigne<T>(lire: (ligne: LigneQcm) => T): (ligne: LigneQcm) => T {
  const lues = new WeakMap<object, T>();
  return (ligne) => {
    let lue = lues.get(ligne);
    if (lue === undefined) {
      lue = lire(ligne);
      lues.set(ligne, lue);
    }
    return lue;
  };
}
