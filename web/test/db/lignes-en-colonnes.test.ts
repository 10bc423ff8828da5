// Rows made into columns read back as the very rows they were: every value
// of the same type and the same text, the keys in their order; a column
// takes a compact form only where each of its values reads back from it.
import { describe, expect, it } from "vitest";
import type { LigneBrute } from "../../src/db";
import { valeurColonne } from "../../src/db/colonnes";
import { memesCles, partieDeLignes } from "../../src/db/lignes-en-colonnes";

const U1 = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
const U2 = "ffffffff-0000-4000-8000-000000000001";
const I1 = "2026-12-17T23:59:59.999Z";
const I2 = "1970-01-01T00:00:00.000Z";

// Per column: its values down the rows, and the form it must take.
const CAS: [string, unknown[], string][] = [
  ["uuids", [U1, U2, null, U1], "uuid"],
  ["uuid in capitals", [U1, U2.toUpperCase(), U1, U2], "texte"],
  ["uuid in braces", [U1, `{${U2}}`, U1, U2], "texte"],
  ["instants", [I1, null, I2, I1], "instant"],
  ["instant without milliseconds", [I1, "2026-12-17T23:59:59Z", I2, I1], "texte"],
  ["instant with an offset", [I1, "2026-12-17T23:59:59.999+00:00", I2, I2], "texte"],
  ["impossible date", [I1, "2026-02-30T00:00:00.000Z", I2, I1], "texte"],
  ["numbers", [1.5, -0, null, 2 ** 53 + 2], "nombres"],
  ["integers", [0, 1, 2, 3], "nombres"],
  ["few texts", ["new", "new", null, "new"], "dico"],
  ["one UUID repeated", [U1, U1, U1, U1], "dico"],
  ["texts", ["é𝄞", "", "a\u0000b", '"q"'], "texte"],
  ["all null", [null, null, null, null], "nul"],
  ["booleans", [true, false, null, true], "valeurs"],
  ["number or text", [1, "1", null, 2], "valeurs"],
  ["parsed JSON", [{ a: [1] }, [2], null, {}], "valeurs"],
];

describe("partieDeLignes", () => {
  const noms = CAS.map(([nom]) => nom);
  const lignes: LigneBrute[] = [0, 1, 2, 3].map((i) => Object.fromEntries(CAS.map(([nom, valeurs]) => [nom, valeurs[i]])));
  const partie = partieDeLignes(lignes, noms);

  it.each(CAS)("%s: each value read back as it was", (nom, valeurs, sorte) => {
    const colonne = partie.colonnes[noms.indexOf(nom)]!;
    expect(colonne.sorte).toBe(sorte);
    valeurs.forEach((v, i) => {
      const lue = valeurColonne(colonne, i);
      // Same value and type, -0 kept; a parsed value the same object.
      expect(Object.is(lue, v) || (typeof v === "object" && lue === v), `${nom}[${i}]: ${String(lue)}`).toBe(true);
    });
  });

  it("holds every row, its keys in order", () => {
    expect(partie.lignes).toBe(4);
    expect(partie.noms).toEqual(noms);
  });
});

describe("memesCles", () => {
  it.each([
    [{ a: 1, b: 2 }, ["a", "b"], true],
    [{ b: 2, a: 1 }, ["a", "b"], false],
    [{ a: 1 }, ["a", "b"], false],
    [{ a: 1, b: 2, c: 3 }, ["a", "b"], false],
    [{ a: undefined, b: 2 }, ["a", "b"], true],
  ])("%o against %o: %s", (ligne, noms, attendu) => {
    expect(memesCles(ligne, noms)).toBe(attendu);
  });
});
