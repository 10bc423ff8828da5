// Row writes: how every change of a synchronised row made on this device
// reaches the local database. `localUpsert` and `localDelete` stamp the row's
// clock and hand the change over; features write through `writeRow` (the
// table's defaults, the row in memory and a patch, merged) and `removeRow`.
//
// `writeRow` reads the existing row synchronously from memory and puts the
// merged row back in the same turn, so two writes of one row started without
// waiting for each other both see the other's patch: neither is lost.
import {
  SYNC_TABLE_DEFS,
  estTableSync,
  type LigneBrute,
  type Patch,
  type Row,
  type TableName,
} from "./catalogue";
import { horodatageSuivant, instantIso } from "./horloge";
import type { Coeur } from "./base-locale";

/**
 * The row `writeRow` stores: {created_at: now} ← the table's defaults ← the
 * existing row ← the patch, then exactly the catalogue columns (missing ones
 * null). A patch key given with `undefined` clears its column.
 */
export function fusionnerLigne(
  table: TableName,
  existante: LigneBrute | undefined,
  patch: LigneBrute,
  maintenantIso: string,
): LigneBrute {
  // Column by column, the last layer that has it (no merged copy: imports
  // write hundreds of thousands of rows through here).
  // A layer's own key is asked for only when its value reads undefined:
  // most columns of an import's patch are there with a value.
  const { cols, defaults } = SYNC_TABLE_DEFS[table];
  const ligne: LigneBrute = {};
  for (const col of cols) {
    let v: unknown = patch[col];
    if (v === undefined && !Object.hasOwn(patch, col)) {
      if (existante !== undefined && Object.hasOwn(existante, col)) v = existante[col];
      else if (defaults !== undefined && Object.hasOwn(defaults, col)) {
        v = defaults[col];
        // JSON defaults such as `[]` are never shared between two rows.
        if (v !== null && typeof v === "object") v = structuredClone(v);
      } else if (col === "created_at") v = maintenantIso;
    }
    ligne[col] = v === undefined ? null : v;
  }
  return ligne;
}

/** The levels of the subject tree that `removeTreeCascade` removes. */
export type NiveauArbre = "academic_years" | "semesters" | "subjects" | "chapters";

export function creerEcritures(coeur: Coeur, maintenant: () => number) {
  const { localDB } = coeur;

  /**
   * Replaces the whole row: `row` with `id`, the next clock in `updated_at`
   * and `deleted_at` null. Store failures never reach the caller (they are
   * the window's write error); memory is changed in any case. With `neuve`,
   * the id was made just now (`nouvelId`): no row of it is looked for, which
   * for a grade's review log spares a read of the million ids a table whose
   * id index is not whole yet would make.
   */
  function localUpsert<T extends TableName>(table: T, id: string, row: LigneBrute, options: { neuve?: boolean } = {}): Promise<Row<T>> {
    const precedente = options.neuve ? undefined : localDB.getSync(table, id);
    const ligne: LigneBrute = {
      ...row,
      id,
      updated_at: horodatageSuivant(maintenant(), precedente?.updated_at),
      deleted_at: null,
    };
    if (options.neuve) localDB.putMany(table, [ligne], true);
    else void localDB.put(table, ligne);
    if (!coeur.isBulkWriting()) coeur.notifierChangement();
    return Promise.resolve(ligne as Row<T>);
  }

  /** Deletes the row (no tombstone stays); the deleted row's clock travels as `vu`. */
  function localDelete(table: TableName, id: string): Promise<void> {
    void localDB.delete(table, id);
    if (!coeur.isBulkWriting()) coeur.notifierChangement();
    return Promise.resolve();
  }

  async function writeRow<T extends TableName>(table: T, id: string, patch: Patch<T>): Promise<Row<T>> {
    if (!estTableSync(table)) throw new Error(`table sync inconnue: ${String(table)}`);
    const existante = localDB.getSync(table, id);
    const ligne = fusionnerLigne(table, existante, patch as LigneBrute, instantIso(maintenant()));
    return localUpsert(table, id, ligne);
  }

  /**
   * Writes several rows of one table as `writeRow` writes each (defaults,
   * existing row, patch, clock), in one go: one reading of the clock, one
   * hand-over to memory and the store, one change event outside a bulk
   * section. For imports, which write tens of thousands of rows. With
   * `neuves`, the ids were made just now (`nouvelId`): no row of theirs is
   * looked for in memory.
   */
  function writeRows<T extends TableName>(table: T, lignes: readonly { id: string; patch: Patch<T> }[], options: { neuves?: boolean } = {}): void {
    if (!estTableSync(table)) throw new Error(`table sync inconnue: ${String(table)}`);
    if (lignes.length === 0) return;
    const ms = maintenant();
    const iso = instantIso(ms);
    const rows = new Array<LigneBrute>(lignes.length);
    for (let i = 0; i < lignes.length; i += 1) {
      const { id, patch } = lignes[i]!;
      const precedente = options.neuves ? undefined : localDB.getSync(table, id);
      // The merged row is ours: stamped in place, its keys in the order localUpsert gives them.
      const ligne = fusionnerLigne(table, precedente, patch as LigneBrute, iso);
      ligne.id = id;
      ligne.updated_at = precedente === undefined ? iso : horodatageSuivant(ms, precedente.updated_at);
      ligne.deleted_at = null;
      rows[i] = ligne;
    }
    localDB.putMany(table, rows, options.neuves === true);
    if (!coeur.isBulkWriting()) coeur.notifierChangement();
  }

  function removeRow(table: TableName, id: string): Promise<void> {
    return localDelete(table, id);
  }

  /**
   * Writes several rows as `writeRow` would (defaults, existing row, patch,
   * clock), all or nothing: one store transaction, settled when it has
   * landed; on failure memory is as before and the failure is thrown. One
   * change event on success.
   */
  async function writeRowsEnBloc(lignes: readonly { table: TableName; id: string; patch: LigneBrute }[]): Promise<void> {
    const iso = instantIso(maintenant());
    const ops = lignes.map(({ table, id, patch }) => {
      if (!estTableSync(table)) throw new Error(`table sync inconnue: ${String(table)}`);
      const precedente = localDB.getSync(table, id);
      const row: LigneBrute = {
        ...fusionnerLigne(table, precedente, patch, iso),
        id,
        updated_at: horodatageSuivant(maintenant(), precedente?.updated_at),
        deleted_at: null,
      };
      return { kind: "put" as const, table, row };
    });
    await coeur.ecrireEnBloc(ops);
  }

  /**
   * Removes a branch of the subject tree: the row and every live row below it
   * (semesters, subjects, chapters). Documents and decks are kept, detached
   * from the removed subjects and chapters; exams and calendar events lose
   * their subject. Nothing goes to the deletion log.
   */
  async function removeTreeCascade(table: NiveauArbre, id: string): Promise<void> {
    const vivantes = <U extends TableName>(t: U): Row<U>[] => localDB.getAllSync(t).filter((l) => l.deleted_at == null);
    const dans = (ensemble: ReadonlySet<string>, v: unknown): boolean => v != null && ensemble.has(String(v));

    const annees = new Set<string>(table === "academic_years" ? [id] : []);
    const semestres = new Set<string>(table === "semesters" ? [id] : []);
    for (const s of vivantes("semesters")) if (dans(annees, s.year_id)) semestres.add(s.id);
    const matieres = new Set<string>(table === "subjects" ? [id] : []);
    for (const m of vivantes("subjects")) if (dans(semestres, m.semester_id)) matieres.add(m.id);
    const chapitres = new Set<string>(table === "chapters" ? [id] : []);
    for (const c of vivantes("chapters")) if (dans(matieres, c.subject_id)) chapitres.add(c.id);

    for (const t of ["documents", "decks"] as const) {
      for (const ligne of vivantes(t)) {
        const patch: Patch<typeof t> = {};
        if (dans(chapitres, ligne.chapter_id)) patch.chapter_id = null;
        if (dans(matieres, ligne.subject_id)) patch.subject_id = null;
        if (Object.keys(patch).length > 0) await writeRow(t, ligne.id, patch);
      }
    }
    for (const t of ["exams", "calendar_events"] as const) {
      for (const ligne of vivantes(t)) {
        if (dans(matieres, ligne.subject_id)) await writeRow(t, ligne.id, { subject_id: null });
      }
    }
    for (const c of chapitres) await removeRow("chapters", c);
    for (const m of matieres) await removeRow("subjects", m);
    for (const s of semestres) await removeRow("semesters", s);
    for (const a of annees) await removeRow("academic_years", a);
  }

  return { localUpsert, localDelete, writeRow, writeRows, removeRow, writeRowsEnBloc, removeTreeCascade };
}
