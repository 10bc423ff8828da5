// Failure texts that the real native handlers return, shown in English.
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { langueDEssai, traduireMessageNatif } from "../../src/lib/i18n";
import { installerTransport, invoke, texteDErreur } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;

beforeAll(async () => {
  harness = await installerHarness();
  langueDEssai("en");
});

afterAll(async () => {
  langueDEssai(null);
  installerTransport(null);
  await harness.fermer();
});

async function echec(cmd: string, args: Record<string, unknown>): Promise<string> {
  try {
    await invoke(cmd, args);
  } catch (erreur) {
    return texteDErreur(erreur);
  }
  throw new Error(`${cmd} a réussi`);
}

it.each([
  ["a relative folder", () => "relatif", () => "Incomplete folder location: relatif"],
  ["a missing folder", () => join(harness.home, "absent"), () => `folder not found: ${join(harness.home, "absent")}. `],
])("opening %s fails with a text whose head is translated", async (_cas, root, debut) => {
  const texte = await echec("vault_open", { root: root() });
  expect(traduireMessageNatif(texte).startsWith(debut())).toBe(true);
});

it("translates \"vault non ouvert\" from any command that needs a vault", async () => {
  const texte = await echec("db_query", { sql: "SELECT 1", params: [] });
  expect(texte).toBe("vault non ouvert");
  expect(traduireMessageNatif(texte)).toBe("folder not open");
});
