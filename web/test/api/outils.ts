// A facade over a real local database (the harness's vault), as the window
// builds it: label equivalence over the same database, the deck operations as
// its hand-offs, change events on a target the test holds, and a clock the
// test moves.
import { accesFacadeDe, creerFacade, type Facade, type Relais } from "../../src/api";
import { creerBaseLocale, type BaseLocale, type CanalFenetres } from "../../src/db";
import { accesDepuisBase, creerOperationsDecks } from "../../src/decks";
import { accesArbreDe, creerArbre } from "../../src/sync";
import type { Harness } from "../harness";
import { canalEssai, horlogeEssai, nouveauDossier, pontEssai } from "../db/outils";

export const JOUR = 86_400_000;
export const MAINTENANT = Date.UTC(2025, 2, 10, 12, 0, 0);
export const iso = (ms: number): string => new Date(ms).toISOString();

export interface FacadeEssai {
  base: BaseLocale;
  facade: Facade;
  api: Facade["api"];
  horloge: { ms: number; maintenant: () => number };
  /** Number of "velunara:change" events received. */
  changements: () => number;
  medias: string[];
}

export interface OptionsEssai {
  racine?: string;
  canal?: CanalFenetres;
  relais?: Relais | null;
}

export async function facadeEssai(harness: Harness, options: OptionsEssai = {}): Promise<FacadeEssai> {
  const racine = options.racine ?? (await nouveauDossier(harness));
  const cible = new EventTarget();
  let n = 0;
  cible.addEventListener("velunara:change", () => {
    n++;
  });
  const horloge = horlogeEssai(MAINTENANT);
  const base = creerBaseLocale({
    pont: pontEssai(racine),
    cible,
    canal: options.canal ?? canalEssai().canal,
    maintenant: horloge.maintenant,
    planifier: (f) => void setTimeout(f, 0),
  });
  const etat = await base.initLocalDB();
  if (etat.status !== "ready") throw new Error(`base locale : ${JSON.stringify(etat)}`);
  const decks = creerOperationsDecks(accesDepuisBase(base, { maintenant: horloge.maintenant, hasard: () => 0.5 }));
  const medias: string[] = [];
  const facade = creerFacade({
    base: accesFacadeDe(base),
    equivalence: creerArbre(accesArbreDe(base)),
    noteMediaUrl: async (key) => {
      medias.push(key);
      return { url: `https://cdn.exemple.test/${key}` };
    },
    relais: options.relais === undefined ? decks : (options.relais ?? {}),
    cible,
    maintenant: horloge.maintenant,
  });
  return { base, facade, api: facade.api, horloge, changements: () => n, medias };
}
