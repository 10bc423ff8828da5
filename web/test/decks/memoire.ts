// An in-memory local database for the deck operations: tables as maps, a
// meta store, the row clock and the writer's merge rules (existing row, then
// patch), and a log of the writes and of the deletion-log entries. The clock
// and the ids are the test's.
import type { AccesDecks } from "../../src/decks/operations";
import type { Colonnes, Ligne } from "../../src/decks/lignes";

export interface Memoire extends AccesDecks {
  tables: Map<string, Map<string, Ligne>>;
  meta: Map<string, unknown>;
  suppressions: { table: string; id: string; deckId?: string }[];
  ecritures: { kind: "put" | "delete"; table: string; id: string }[];
  horloge: { maintenant: number };
  /** Puts rows as they are (fixtures), without clock or write log. */
  semer(table: string, ...rows: Colonnes[]): void;
  table(table: string): Ligne[];
}

export function memoire(maintenant: number, graine = 1): Memoire {
  const tables = new Map<string, Map<string, Ligne>>();
  const meta = new Map<string, unknown>();
  const suppressions: Memoire["suppressions"] = [];
  const ecritures: Memoire["ecritures"] = [];
  const horloge = { maintenant };
  let compteur = 0;
  let etat = graine;

  const t = (nom: string): Map<string, Ligne> => {
    let m = tables.get(nom);
    if (!m) {
      m = new Map();
      tables.set(nom, m);
    }
    return m;
  };

  const upsert = (table: string, id: string, row: Colonnes): void => {
    const precedente = t(table).get(id);
    const avant = precedente ? Date.parse(String(precedente.updated_at)) : 0;
    const horodatage = new Date(Math.max(horloge.maintenant, (Number.isFinite(avant) ? avant : 0) + 1)).toISOString();
    t(table).set(id, { ...row, id, updated_at: horodatage, deleted_at: null });
    ecritures.push({ kind: "put", table, id });
  };

  const m: Memoire = {
    tables,
    meta,
    suppressions,
    ecritures,
    horloge,
    semer(table, ...rows) {
      for (const row of rows) t(table).set(String(row.id), { deleted_at: null, ...row } as unknown as Ligne);
    },
    table: (nom) => [...t(nom).values()],
    getSync: (table, id) => t(table).get(id),
    getAllSync: (table) => [...t(table).values()],
    valeurs: (table) => t(table).values(),
    count: (table) => t(table).size,
    getMeta: async (cle) => meta.get(cle),
    setMeta: async (cle, valeur) => {
      meta.set(cle, structuredClone(valeur));
    },
    localUpsert: upsert,
    localDelete: (table, id) => {
      t(table).delete(id);
      ecritures.push({ kind: "delete", table, id });
    },
    writeRow: (table, id, patch) => {
      const existante = t(table).get(id);
      const { id: _ignore, updated_at: _u, deleted_at: _d, ...reste } = { ...existante, ...patch } as Colonnes;
      upsert(table, id, { created_at: new Date(horloge.maintenant).toISOString(), ...reste });
    },
    removeRow: (table, id) => {
      t(table).delete(id);
      ecritures.push({ kind: "delete", table, id });
    },
    noterSuppression: (table, id, deckId) => {
      suppressions.push(deckId === undefined ? { table, id } : { table, id, deckId });
    },
    nouvelId: () => `id-${++compteur}`,
    maintenant: () => horloge.maintenant,
    // A small deterministic generator: the queue's shuffles are reproducible.
    hasard: () => {
      etat = (etat * 1103515245 + 12345) % 2147483648;
      return etat / 2147483648;
    },
  };
  return m;
}
