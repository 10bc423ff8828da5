// A bench for the rhythm and deadline tests: one window's local database over
// the real harness on a new vault, with a clock the test sets, the reading
// passes and the rhythm engine built over it.
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import { creerPassages } from "../../../src/cours/passages";
import { creerRythme } from "../../../src/cours/rythme";
import { installerTransport } from "../../../src/lib/shell";
import { canalEssai, fenetre, horlogeEssai, nouveauDossier, type Fenetre } from "../../db/outils";
import { installerHarness, type Harness } from "../../harness";

export interface BancRythme {
  harness: Harness;
  f: Fenetre;
  horloge: { ms: number; maintenant: () => number };
  passages: ReturnType<typeof creerPassages>;
  rythme: ReturnType<typeof creerRythme>;
  ecrire(table: string, id: string, patch: Record<string, unknown>): Promise<void>;
  lignes(table: string): Record<string, unknown>[];
}

let harness: Harness;
const ouverts: BancRythme[] = [];
export function harnessPartage(): () => Harness {
  // Each test's writes reach its vault before the next test opens another.
  afterEach(async () => {
    for (const b of ouverts.splice(0)) {
      await b.f.base.flushLocalWrites();
      expect(b.f.base.localWriteError()).toBeNull();
    }
  });
  beforeAll(async () => {
    harness = await installerHarness();
  });
  afterAll(async () => {
    installerTransport(null);
    await harness.fermer();
  });
  return () => harness;
}

/** Local noon of a day, as the clock. */
export const midi = (jour: string): number => new Date(`${jour}T12:00:00`).getTime();

export async function banc(h: Harness, jour = "2025-03-08"): Promise<BancRythme> {
  const horloge = horlogeEssai(midi(jour));
  const f = fenetre(await nouveauDossier(h), { maintenant: horloge.maintenant, canal: canalEssai().canal });
  const etat = await f.base.initLocalDB();
  if (etat.status !== "ready") throw new Error(JSON.stringify(etat));
  const passages = creerPassages(f.base, horloge.maintenant);
  const rythme = creerRythme({ base: f.base, passages, maintenant: horloge.maintenant });
  const b: BancRythme = {
    harness: h,
    f,
    horloge,
    passages,
    rythme,
    ecrire: async (table, id, patch) => void (await f.base.writeRow(table as never, id, patch as never)),
    lignes: (table) => f.base.localDB.getAllSync(table as never).filter((r) => r.deleted_at == null) as Record<string, unknown>[],
  };
  ouverts.push(b);
  return b;
}
