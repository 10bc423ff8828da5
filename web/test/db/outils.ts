// Helpers of the local-database tests: windows built over the real harness
// (the page bridge, with the remembered folder kept in the test instead of
// page storage), a channel between windows that delivers at once, a clock the
// test moves, and a look at what reached the harness.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import * as bridge from "../../src/lib/bridge";
import type { Requete } from "../../src/lib/shell";
import { creerBaseLocale, type BaseLocale, type CanalFenetres, type OptionsBaseLocale, type PontBase } from "../../src/db";
import type { Harness } from "../harness";
import { COMMANDES_DU_PONT } from "../../src/db/base";

/** The page bridge, with the remembered vault folder held here. */
export function pontEssai(racine: string | null): PontBase & { racine: string | null } {
  const pont = {
    racine,
    vaultRoot: () => pont.racine,
    setVaultRoot: (chemin: string) => {
      pont.racine = chemin;
    },
    ...COMMANDES_DU_PONT,
    dbQueryColumns: bridge.dbQueryColumns,
    dbQueryColumnsMany: bridge.dbQueryColumnsMany,
  };
  return pont;
}

/** A channel between test windows: `emettre` reaches every listener at once, as JSON. */
export function canalEssai() {
  const auditeurs = new Set<{ nom: string; rappel: (charge: unknown) => void }>();
  const emis: unknown[] = [];
  const livrer = (nom: string, charge: unknown): void => {
    const copie = JSON.parse(JSON.stringify(charge)) as unknown;
    for (const a of [...auditeurs]) if (a.nom === nom) a.rappel(copie);
  };
  const canal: CanalFenetres = {
    emettre: (nom, charge) => {
      emis.push(charge);
      livrer(nom, charge);
      return Promise.resolve();
    },
    ecouter: (nom, rappel) => {
      const a = { nom, rappel };
      auditeurs.add(a);
      return Promise.resolve(() => void auditeurs.delete(a));
    },
  };
  return { canal, emis, livrer };
}

/** A clock that stays where the test puts it. */
export function horlogeEssai(debut = Date.UTC(2025, 0, 15, 8, 0, 0)) {
  const h = { ms: debut, maintenant: () => h.ms };
  return h;
}

export interface Fenetre {
  base: BaseLocale;
  pont: ReturnType<typeof pontEssai>;
  /** Number of "velunara:change" events received. */
  changements: () => number;
}

/** A window over the harness on `racine`, its change events counted. */
export function fenetre(racine: string | null, options: OptionsBaseLocale = {}): Fenetre {
  const cible = new EventTarget();
  let n = 0;
  cible.addEventListener("velunara:change", () => {
    n += 1;
  });
  const pont = pontEssai(racine);
  const base = creerBaseLocale({ pont, cible, planifier: (f) => void setTimeout(f, 0), ...options });
  return { base, pont, changements: () => n };
}

let compteur = 0;
/** A new, empty vault folder under the harness's HOME. */
export async function nouveauDossier(harness: Harness): Promise<string> {
  compteur += 1;
  const racine = join(harness.home, `coffre-${compteur}`);
  await mkdir(racine, { recursive: true });
  return racine;
}

/** The requests of one command sent from index `depuis` on. */
export function envoisDe(harness: Harness, cmd: string, depuis = 0): Requete[] {
  return harness.envois.slice(depuis).filter((r) => r.cmd === cmd);
}

/** The rows of a table as the vault database holds them, by id. */
export async function lignesStockees(harness: Harness, table: string): Promise<Map<string, Record<string, unknown>>> {
  const lignes = (await harness.appeler("db_query", { sql: `SELECT * FROM "${table}"`, params: [] })) as Record<string, unknown>[];
  return new Map(lignes.map((l) => [String(l.id), l]));
}
