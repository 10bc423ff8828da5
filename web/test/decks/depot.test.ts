import { describe, expect, it } from "vitest";
import { EchecEcritureExport, ecrireExport, ecrireOctetsExport, type AccesDepot } from "../../src/decks/echange/depot";

/** A vault in memory; `refus` makes every write fail with that text. */
function coffre(refus?: string): AccesDepot & { ecrits: Map<string, Uint8Array> } {
  const ecrits = new Map<string, Uint8Array>();
  return {
    ecrits,
    vaultWrite: async (rel, octets) => {
      if (refus) throw new Error(refus);
      ecrits.set(rel, octets.slice());
    },
    vaultPath: async (rel) => `/coffre/${rel}`,
  };
}

describe("writing an export into the vault", () => {
  it("writes a file's bytes, or bytes given with a name, as they are", async () => {
    const acces = coffre();
    const octets = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 31) & 0xff);
    expect(await ecrireOctetsExport(acces, "Exports", "a.zip", octets)).toBe("/coffre/Exports/a.zip");
    expect(acces.ecrits.get("Exports/a.zip")).toEqual(octets);
    const texte = new TextEncoder().encode("éèà");
    expect(await ecrireExport(acces, "Partages", new File([texte], "b.zip"))).toBe("/coffre/Partages/b.zip");
    expect(acces.ecrits.get("Partages/b.zip")).toEqual(texte);
  });

  it("names the file and the folder when the write fails, from a file or from bytes", async () => {
    for (const deFichier of [true, false]) {
      const octets = new Uint8Array([1, 2, 3]);
      const acces = coffre("disque plein");
      const ecrit = deFichier ? ecrireExport(acces, "Exports", new File([octets], "c.zip")) : ecrireOctetsExport(acces, "Exports", "c.zip", octets);
      await expect(ecrit).rejects.toBeInstanceOf(EchecEcritureExport);
      await expect(ecrit).rejects.toMatchObject({ fichier: "c.zip", dossier: "/coffre/Exports", raison: "disque plein" });
    }
  });
});
