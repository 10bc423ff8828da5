// One window's local database, whole: the memory and its store, the row
// writes and the deletion log, built from what they need (bridge, channel
// between windows, event target, clock, random ids) so that tests can build
// several over one harness, each standing for one window.
import * as bridge from "../lib/bridge";
import { ecouterEvenement, emettre, estDansLeShell } from "../lib/shell";
import { creerCoeur, type CanalFenetres, type PontBase } from "./base-locale";
import { creerEcritures } from "./ecritures";
import { creerId } from "./horloge";
import type { LocalDbBackend } from "./store-sqlite";
import { creerJournalSuppressions } from "./suppressions";

export interface OptionsBaseLocale {
  /** The bridge's vault and database commands (default: the page bridge). */
  pont?: PontBase;
  /** Events between windows (default: the shell's). */
  canal?: CanalFenetres;
  /** Where "velunara:change" is dispatched (default: the window). */
  cible?: EventTarget;
  /** The current time in milliseconds (default: the system clock). */
  maintenant?: () => number;
  /** A random text identifying this page to the other windows. */
  origine?: string;
  /** Runs work once the current run of page code has finished (default: a zero timeout). */
  planifier?: (travail: () => void) => void;
  /** The store over the bridge (default: the SQLite store). */
  creerStore?: (pont: PontBase) => LocalDbBackend;
}

function origineAleatoire(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  return `f${Math.random().toString(36).slice(2)}${Math.random().toString(36).slice(2)}`;
}

/** The bridge's vault-opening and database commands, but the remembered folder and the snapshots. */
export const COMMANDES_DU_PONT = {
  findExistingVault: bridge.findExistingVault,
  openVault: bridge.openVault,
  dbExec: bridge.dbExec,
  dbQuery: bridge.dbQuery,
  dbBatch: bridge.dbBatch,
  dbWriteBegin: bridge.dbWriteBegin,
  dbWriteChunk: bridge.dbWriteChunk,
  dbWriteCommit: bridge.dbWriteCommit,
  dbWriteRollback: bridge.dbWriteRollback,
  dbLotsBegin: bridge.dbLotsBegin,
  dbLotsChunk: bridge.dbLotsChunk,
  dbLotsEnd: bridge.dbLotsEnd,
} satisfies Partial<PontBase>;

const pontDeLaPage: PontBase = {
  vaultRoot: bridge.vaultRoot,
  setVaultRoot: bridge.setVaultRoot,
  ...COMMANDES_DU_PONT,
  // Snapshots pay where their bytes travel as binary bodies (the window);
  // over the test harness bytes are JSON numbers, and JSON rows cost less.
  ...(estDansLeShell() ? { dbQueryColumns: bridge.dbQueryColumns, dbQueryColumnsMany: bridge.dbQueryColumnsMany } : {}),
};

const canalDuShell: CanalFenetres = { emettre, ecouter: ecouterEvenement };

export function creerBaseLocale(options: OptionsBaseLocale = {}) {
  const maintenant = options.maintenant ?? Date.now;
  const coeur = creerCoeur({
    pont: options.pont ?? pontDeLaPage,
    canal: options.canal ?? canalDuShell,
    cible: options.cible ?? (typeof window !== "undefined" ? window : new EventTarget()),
    origine: options.origine ?? origineAleatoire(),
    creerStore: options.creerStore,
  });
  const ecritures = creerEcritures(coeur, maintenant);
  const suppressions = creerJournalSuppressions(coeur, maintenant, options.planifier ?? ((f) => void setTimeout(f, 0)));
  return {
    ...coeur,
    ...ecritures,
    ...suppressions,
    /** A new row id (random UUID). */
    nouvelId: (): string => creerId(maintenant),
  };
}

export type BaseLocale = ReturnType<typeof creerBaseLocale>;
