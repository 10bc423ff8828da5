import { describe, expect, it } from "vitest";
import { EchecEcritureExport, ecrireExport, type AccesDepot } from "../../src/decks/echange/depot";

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

/** A file whose bytes must not be read back: the writer is given them beside it. */
function fichierSansRelecture(nom: string, octets: Uint8Array): File {
  const f = new File([octets as Uint8Array<ArrayBuffer>], nom);
  f.arrayBuffer = () => Promise.reject(new Error("relu"));
  return f;
}

describe("writing an export into the vault", () => {
  it("writes the bytes given beside the file as they are, without reading the file back", async () => {
    const acces = coffre();
    const octets = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 31) & 0xff);
    const chemin = await ecrireExport(acces, "Exports", fichierSansRelecture("a.zip", octets), octets);
    expect(chemin).toBe("/coffre/Exports/a.zip");
    expect(acces.ecrits.get("Exports/a.zip")).toEqual(octets);
  });

  it("reads the file's own bytes when none are given", async () => {
    const acces = coffre();
    const octets = new TextEncoder().encode("éèà");
    await ecrireExport(acces, "Partages", new File([octets], "b.zip"));
    expect(acces.ecrits.get("Partages/b.zip")).toEqual(octets);
  });

  it("names the file and the folder when the write fails, bytes given or not", async () => {
    for (const donnes of [true, false]) {
      const octets = new Uint8Array([1, 2, 3]);
      const ecrit = ecrireExport(coffre("disque plein"), "Exports", new File([octets], "c.zip"), donnes ? octets : undefined);
      await expect(ecrit).rejects.toBeInstanceOf(EchecEcritureExport);
      await expect(ecrit).rejects.toMatchObject({ fichier: "c.zip", dossier: "/coffre/Exports", raison: "disque plein" });
    }
  });
});
