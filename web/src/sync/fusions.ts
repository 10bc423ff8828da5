// Equivalent rows of the subject tree, over the local database: finding the
// sibling a new row should reuse, merging equivalent siblings, and following
// the merges that other devices made.
//
// A merge of row F into row G rewrites every reference to F (in any column of
// any table, deep inside JSON values) into G, removes F, and records F → G in
// the replicated meta value `fusionsArbo`. Each device replays the record
// (`suivreLesFusions`), so rows that reach it later, still naming F, follow.
//
// What must stay true:
//  1. Only an "egal" match is acted on alone; "probable" pairs are reported
//     for the user to decide.
//  2. A merge never leaves references to a row that is gone: a row is merged
//     only into a live row, and the record is resolved through its chains.
//  3. A cycle in the record (two devices merging the same two rows in
//     opposite directions) keeps exactly one row of the cycle, the one with
//     the smallest id, and every reference goes to it.
//  4. A row that carries a `deleted_at` stays deleted when its references are
//     rewritten (`writeRow` would bring it back to life).
import {
  SYNC_TABLE_NAMES,
  horodatageSuivant,
  type BaseLocale,
  type LigneBrute,
  type TableName,
} from "../db";
import {
  COLONNES_ARBRE,
  TABLES_ARBRE,
  choisirEquivalent,
  classeDeLibelle,
  comparerLibelles,
  libelleDe,
  type Niveau,
  type TableArbre,
} from "../lib/libelles";

/** The replicated meta key of the merge record: merged id → id that absorbed it. */
export const META_FUSIONS = "fusionsArbo";

/** How many links of the record are followed to find where a merged row went. */
const PAS_MAX = 32;

/** What the merges need of the local database. */
export interface AccesArbre {
  localDB: {
    getSync(table: TableName, id: string): LigneBrute | undefined;
    getAllSync(table: TableName): LigneBrute[];
    put(table: TableName, row: LigneBrute): Promise<void>;
    getMeta(cle: string): Promise<unknown>;
    setMeta(cle: string, valeur: unknown): Promise<void>;
  };
  writeRow(table: TableName, id: string, patch: Record<string, unknown>): Promise<unknown>;
  removeRow(table: TableName, id: string): Promise<void>;
  notifierChangement(): void;
  /** Read-modify-write of a meta value in one turn of the write queue, when the database offers it. */
  modifierMeta?(cle: string, calcul: (ancien: unknown) => { valeur: unknown } | null): Promise<boolean>;
}

/** What a local database gives the merges (the window's, or one a test builds). */
export function accesArbreDe(
  base: Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "notifierChangement"> &
    Partial<Pick<BaseLocale, "modifierMeta">>,
): AccesArbre {
  const { localDB } = base;
  return {
    localDB: {
      getSync: (table, id) => localDB.getSync(table, id),
      getAllSync: (table) => localDB.getAllSync(table),
      put: (table, row) => localDB.put(table, row),
      getMeta: (cle) => localDB.getMeta(cle),
      setMeta: (cle, valeur) => localDB.setMeta(cle, valeur),
    },
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    notifierChangement: () => base.notifierChangement(),
    modifierMeta: base.modifierMeta,
  };
}

export interface OptionsArbre {
  /** The current time in milliseconds (default: the system clock). */
  maintenant?: () => number;
}

/** One merge done by `reunirLesEquivalents`: the labels of the kept and of the merged row. */
export interface Reunion {
  table: TableArbre;
  garde: string;
  fondu: string;
}

/** Two rows whose labels only probably match, left for the user. */
export interface Suggestion {
  table: TableArbre;
  a: LigneBrute;
  b: LigneBrute;
}

export interface RapportReunion {
  reunis: Reunion[];
  suggestions: Suggestion[];
}

function vivante(row: LigneBrute | undefined): boolean {
  return row !== undefined && (row.deleted_at === null || row.deleted_at === undefined);
}

/** The merge record as a map, keeping only text members. */
export function lireRecord(valeur: unknown): Map<string, string> {
  const record = new Map<string, string>();
  if (valeur === null || typeof valeur !== "object" || Array.isArray(valeur)) return record;
  for (const [de, vers] of Object.entries(valeur)) if (typeof vers === "string" && vers !== de) record.set(de, vers);
  return record;
}

/**
 * Where each merged id ends up: its chain followed at most 32 links. A chain
 * that comes back on itself ends at the smallest id of the loop, for every id
 * on or leading into it, so that one row of the loop is kept.
 */
export function resoudreFusions(record: ReadonlyMap<string, string>): Map<string, string> {
  const finale = new Map<string, string>();
  for (const depart of record.keys()) {
    const chemin = [depart];
    let courant = depart;
    for (let pas = 0; pas < PAS_MAX; pas++) {
      const suivant = record.get(courant);
      if (suivant === undefined) break;
      const retour = chemin.indexOf(suivant);
      if (retour >= 0) {
        courant = chemin.slice(retour).reduce((a, b) => (b < a ? b : a));
        break;
      }
      chemin.push(suivant);
      courant = suivant;
    }
    finale.set(depart, courant);
  }
  return finale;
}

/** `valeur` with every text equal to a merged id replaced, deeply; the same object when nothing changed. */
export function remplacerIds(valeur: unknown, correspondance: ReadonlyMap<string, string>): unknown {
  if (typeof valeur === "string") return correspondance.get(valeur) ?? valeur;
  if (Array.isArray(valeur)) {
    let copie: unknown[] | null = null;
    for (let i = 0; i < valeur.length; i++) {
      const v = remplacerIds(valeur[i], correspondance);
      if (v !== valeur[i]) {
        copie ??= [...valeur];
        copie[i] = v;
      }
    }
    return copie ?? valeur;
  }
  if (valeur !== null && typeof valeur === "object") {
    let copie: Record<string, unknown> | null = null;
    for (const [cle, v0] of Object.entries(valeur)) {
      const v = remplacerIds(v0, correspondance);
      if (v !== v0) {
        copie ??= { ...(valeur as Record<string, unknown>) };
        copie[cle] = v;
      }
    }
    return copie ?? valeur;
  }
  return valeur;
}

/** The columns of `row` (not `id`, not null) whose value names a merged id, rewritten. */
function patchDeReferences(row: LigneBrute, correspondance: ReadonlyMap<string, string>): Record<string, unknown> | null {
  let patch: Record<string, unknown> | null = null;
  for (const cle in row) {
    if (cle === "id") continue;
    const v = row[cle];
    if (v === null || v === undefined || typeof v === "number" || typeof v === "boolean") continue;
    const nouveau = remplacerIds(v, correspondance);
    if (nouveau !== v) (patch ??= {})[cle] = nouveau;
  }
  return patch;
}

function cleTri(row: LigneBrute): number {
  const v = row.created_at;
  const ms = typeof v === "number" ? v : typeof v === "string" && v !== "" ? Date.parse(v) : Number.NaN;
  return Number.isFinite(ms) ? ms : Number.POSITIVE_INFINITY;
}

/** Oldest first (rows without a readable `created_at` last), then by id. */
function ordreDeCreation(a: LigneBrute, b: LigneBrute): number {
  const d = cleTri(a) - cleTri(b);
  if (d < 0 || d > 0) return d;
  const ia = String(a.id);
  const ib = String(b.id);
  return ia < ib ? -1 : ia > ib ? 1 : 0;
}

export function creerArbre(acces: AccesArbre, options: OptionsArbre = {}) {
  const maintenant = options.maintenant ?? Date.now;
  const { localDB } = acces;

  const vivantes = (table: TableName): LigneBrute[] => localDB.getAllSync(table).filter(vivante);

  function parentDe(table: TableArbre, row: LigneBrute): string | null {
    const colonne = COLONNES_ARBRE[table].parent;
    if (colonne === null) return null;
    const v = row[colonne];
    return v === null || v === undefined ? null : String(v);
  }

  /**
   * The one live sibling (same parent; any year for years) whose label is
   * equivalent to `libelle`, with the level of the match; nothing when none
   * is, or when several are equally close.
   */
  function equivalentExistant(
    table: TableArbre,
    parentId: string | null | undefined,
    libelle: string,
  ): { row: LigneBrute; niveau: Niveau } | null {
    const parent = parentId === null || parentId === undefined ? null : String(parentId);
    const freres = vivantes(table).filter((row) => table === "academic_years" || parentDe(table, row) === parent);
    const choix = choisirEquivalent(classeDeLibelle(table), libelle, freres, (row) => libelleDe(table, row));
    return choix && "choix" in choix ? { row: choix.choix, niveau: choix.niveau } : null;
  }

  async function lireFusions(): Promise<Map<string, string>> {
    return lireRecord(await localDB.getMeta(META_FUSIONS));
  }

  /** Adds members to the merge record (existing ones kept, equal keys replaced). */
  async function enregistrerFusions(membres: ReadonlyMap<string, string>): Promise<void> {
    if (membres.size === 0) return;
    const fusionner = (ancien: unknown): { valeur: unknown } => {
      const valeur: Record<string, string> = Object.fromEntries(lireRecord(ancien));
      for (const [de, vers] of membres) valeur[de] = vers;
      return { valeur };
    };
    if (acces.modifierMeta) {
      await acces.modifierMeta(META_FUSIONS, fusionner);
      return;
    }
    await localDB.setMeta(META_FUSIONS, fusionner(await localDB.getMeta(META_FUSIONS)).valeur);
  }

  /**
   * Writes a rewritten row. A live row goes through `writeRow`; a row that
   * carries a deletion keeps it: it is put whole with the next clock.
   */
  async function reecrire(table: TableName, row: LigneBrute, patch: Record<string, unknown>): Promise<void> {
    if (vivante(row)) {
      await acces.writeRow(table, String(row.id), patch);
      return;
    }
    await localDB.put(table, { ...row, ...patch, updated_at: horodatageSuivant(maintenant(), row.updated_at) });
    acces.notifierChangement();
  }

  /**
   * Rewrites every reference to a merged id of `table` (correspondence:
   * merged id → kept id) in every row of every table, deleted rows included,
   * then removes the merged rows.
   */
  async function remplacerPartout(correspondance: ReadonlyMap<string, string>, table: TableName): Promise<void> {
    if (correspondance.size === 0) return;
    for (const t of SYNC_TABLE_NAMES) {
      for (const row of localDB.getAllSync(t)) {
        const id = String(row.id);
        if (t === table && correspondance.has(id)) continue;
        const patch = patchDeReferences(row, correspondance);
        if (patch) await reecrire(t, row, patch);
      }
    }
    for (const id of correspondance.keys()) {
      if (localDB.getSync(table, id) !== undefined) await acces.removeRow(table, id);
    }
  }

  /**
   * Merges equivalent siblings of the tree, parents first, so that the
   * children of two merged rows meet under one parent and are merged in turn.
   */
  async function reunirLesEquivalents(): Promise<RapportReunion> {
    const rapport: RapportReunion = { reunis: [], suggestions: [] };
    for (const table of TABLES_ARBRE) {
      const classe = classeDeLibelle(table);
      const groupes = new Map<string, LigneBrute[]>();
      for (const row of vivantes(table)) {
        const parent = parentDe(table, row);
        // JSON of the parent keeps null apart from any id text.
        const cle = JSON.stringify(parent);
        const groupe = groupes.get(cle);
        if (groupe) groupe.push(row);
        else groupes.set(cle, [row]);
      }
      const correspondance = new Map<string, string>();
      for (const groupe of groupes.values()) {
        groupe.sort(ordreDeCreation);
        for (let i = 0; i < groupe.length; i++) {
          const u = groupe[i] as LigneBrute;
          if (correspondance.has(String(u.id))) continue;
          for (let j = i + 1; j < groupe.length; j++) {
            const p = groupe[j] as LigneBrute;
            if (correspondance.has(String(p.id))) continue;
            const niveau = comparerLibelles(classe, libelleDe(table, u), libelleDe(table, p));
            if (niveau === "egal") {
              correspondance.set(String(p.id), String(u.id));
              rapport.reunis.push({ table, garde: libelleDe(table, u), fondu: libelleDe(table, p) });
            } else if (niveau === "probable") {
              rapport.suggestions.push({ table, a: u, b: p });
            }
          }
        }
      }
      await remplacerPartout(correspondance, table);
      await enregistrerFusions(correspondance);
    }
    return rapport;
  }

  /**
   * Merges row `fonduId` of `table` into row `gardeId`. Both are first
   * followed through the record: a merge the record already holds the other
   * way round is not undone (that would make a cycle) but completed; a kept
   * row that is not live merges nothing. Answers whether anything changed.
   */
  async function reunirDeux(table: TableArbre, gardeId: string, fonduId: string): Promise<boolean> {
    const record = await lireFusions();
    const finale = resoudreFusions(record);
    const garde = finale.get(gardeId) ?? gardeId;
    const fondu = finale.get(fonduId) ?? fonduId;
    if (garde === fondu) return (await suivreLesFusions()) > 0;
    if (!vivante(localDB.getSync(table, garde))) return false;
    await remplacerPartout(new Map([[fondu, garde]]), table);
    await enregistrerFusions(new Map([[fondu, garde]]));
    if (garde !== gardeId || fondu !== fonduId) await suivreLesFusions();
    return true;
  }

  /**
   * Applies the merge record to every row: a merged row is removed, any
   * other row's references follow to where each merged id ended up. Answers
   * the number of rows removed or rewritten.
   */
  async function suivreLesFusions(): Promise<number> {
    const record = await lireFusions();
    if (record.size === 0) return 0;
    const finale = resoudreFusions(record);
    const correspondance = new Map<string, string>();
    for (const [de, vers] of finale) if (de !== vers) correspondance.set(de, vers);
    // Ids kept out of a cycle: each gets a fresh clock when this run removed
    // the other rows of its cycle, so that its own survival is the latest
    // change of it (the other device removed it earlier, when it merged it).
    const gardesDeCycle = new Set<string>();
    for (const [de, vers] of finale) if (de === vers) gardesDeCycle.add(de);

    let compte = 0;
    let cycleDefait = false;
    const retenus: { table: TableName; id: string }[] = [];
    for (const table of SYNC_TABLE_NAMES) {
      for (const row of localDB.getAllSync(table)) {
        const id = String(row.id);
        if (correspondance.has(id)) {
          await acces.removeRow(table, id);
          compte++;
          if (gardesDeCycle.has(correspondance.get(id) as string)) cycleDefait = true;
          continue;
        }
        const patch = patchDeReferences(row, correspondance);
        if (patch) {
          await reecrire(table, row, patch);
          compte++;
        } else if (gardesDeCycle.has(id) && vivante(row)) {
          retenus.push({ table, id });
        }
      }
    }
    if (cycleDefait) {
      for (const { table, id } of retenus) {
        await acces.writeRow(table, id, {});
        compte++;
      }
    }
    return compte;
  }

  return {
    equivalentExistant,
    reunirLesEquivalents,
    reunirDeux,
    remplacerPartout,
    suivreLesFusions,
    lireFusions,
    enregistrerFusions,
  };
}

export type Arbre = ReturnType<typeof creerArbre>;
