// Helpers of the tests with devices: a window's bridge and the journal
// transport spoken straight to one harness, so several harnesses (several
// devices) can run in one test process.
import type { BaseLocale, PontBase } from "../../src/db";
import type { Ligne as LigneBridge, Stmt, VaultInfo } from "../../src/lib/bridge";
import { META_SYNCHRONISEES, baseDeFenetre, creerLien, type EntreesLien, type Lien, type TransportJournal } from "../../src/sync";
import type { Harness } from "../harness";

export function pontDe(h: Harness, dossier: string): PontBase {
  let r: string | null = dossier;
  return {
    vaultRoot: () => r,
    setVaultRoot: (c) => {
      r = c;
    },
    findExistingVault: () => Promise.resolve(null),
    openVault: (root) => h.appeler("vault_open", { root }) as Promise<VaultInfo>,
    dbExec: (sql, params = []) => h.appeler("db_exec", { sql, params }) as Promise<number>,
    dbQuery: (sql, params = []) => h.appeler("db_query", { sql, params }) as Promise<LigneBridge[]>,
    dbBatch: (stmts: readonly Stmt[]) => h.appeler("db_batch", { stmts }) as Promise<number>,
    dbWriteBegin: () => h.appeler("db_write_begin") as Promise<number>,
    dbWriteChunk: (ecriture, stmts) => h.appeler("db_write_chunk", { ecriture, stmts }) as Promise<number>,
    dbWriteCommit: async (ecriture) => {
      await h.appeler("db_write_commit", { ecriture });
    },
    dbWriteRollback: async (ecriture) => {
      await h.appeler("db_write_rollback", { ecriture });
    },
    dbLotsBegin: () => h.appeler("db_lots_begin") as Promise<number>,
    dbLotsChunk: (suite, stmts) => h.appeler("db_lots_chunk", { suite, stmts }) as Promise<number>,
    dbLotsEnd: async (suite) => {
      await h.appeler("db_lots_end", { suite });
    },
  };
}

export function transportDe(h: Harness): TransportJournal {
  return {
    lister: () => h.appeler("journal_lister", {}) as ReturnType<TransportJournal["lister"]>,
    ecrire: async (appareil, nom, texte) => {
      await h.appeler("journal_ecrire", { appareil, nom, texte });
    },
    lire: (appareil, nom) => h.appeler("journal_lire", { appareil, nom }) as Promise<string>,
    supprimer: (appareil, noms) => h.appeler("journal_supprimer", { appareil, noms }) as Promise<number>,
  };
}


/**
 * The replication engine of a window's database, as the live link connects
 * it: built, its clocks loaded, then told of every write and replicated meta
 * change, which it records in the same transaction as the change.
 */
export async function brancherMoteur(
  base: BaseLocale,
  entrees: Pick<EntreesLien, "moi" | "transport" | "maintenant">,
): Promise<Lien> {
  const lien = creerLien({ ...entrees, base: baseDeFenetre(base), ceder: () => Promise.resolve() });
  await lien.pret();
  base.observerLesEcritures((ops) => lien.enregistrerEcritures(ops));
  base.observerLaMeta(Object.keys(META_SYNCHRONISEES), (cle, ancien, nouveau) => lien.enregistrerMeta(cle, ancien, nouveau));
  return lien;
}
