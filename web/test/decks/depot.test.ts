import { describe, expect, it } from "vitest";
import { EchecEcritureExport, avecFichierAuBesoin, ecrireOctetsExport, type AccesDepot } from "../../src/decks/echange/depot";
import { compterFichiers } from "./fichiers-faits";

/** A vault in memory; `refus` makes every write fail with that text. */
function coffre(refus?: string): AccesDepot & { ecrits: Map<string, Uint8Array> } {
  const ecrits = new Map<string, Uint8Array>();
  return {
    ecrits,
    vaultWrite: async (rel, octets) => {
      if (refus) throw new Error(refus);
      ecrits.set(rel, ArrayBuffer.isView(octets) ? octets.slice() : new Uint8Array(Buffer.concat(octets)));
    },
    vaultPath: async (rel) => `/coffre/${rel}`,
  };
}

describe("writing an export into the vault", () => {
  it("writes bytes given with a name, or made when the write starts, as they are", async () => {
    const acces = coffre();
    const octets = Uint8Array.from({ length: 70_000 }, (_, i) => (i * 31) & 0xff);
    expect(await ecrireOctetsExport(acces, "Exports", "a.zip", octets)).toBe("/coffre/Exports/a.zip");
    expect(acces.ecrits.get("Exports/a.zip")).toEqual(octets);
    const texte = new TextEncoder().encode("éèà");
    expect(await ecrireOctetsExport(acces, "Partages", "b.zip", async () => texte)).toBe("/coffre/Partages/b.zip");
    expect(acces.ecrits.get("Partages/b.zip")).toEqual(texte);
  });

  it("names the file and the folder when the write fails, from bytes made then or given", async () => {
    for (const plusTard of [true, false]) {
      const octets = new Uint8Array([1, 2, 3]);
      const acces = coffre("disque plein");
      const ecrit = ecrireOctetsExport(acces, "Exports", "c.zip", plusTard ? async () => octets : octets);
      await expect(ecrit).rejects.toBeInstanceOf(EchecEcritureExport);
      await expect(ecrit).rejects.toMatchObject({ fichier: "c.zip", dossier: "/coffre/Exports", raison: "disque plein" });
    }
  });
});

describe("an export's file made when first read", () => {
  it("is made once, at the first read, with the bytes, name and type given", async () => {
    const compte = compterFichiers();
    const octets = new Uint8Array([7, 8, 9]);
    const r = avecFichierAuBesoin<{ notes: number; chemin?: string }>({ notes: 2 }, "d.zip", octets, "application/zip");
    r.chemin = "/coffre/d.zip";
    expect(compte.faits).toBe(0);
    expect([r.fichier.name, r.fichier.type]).toEqual(["d.zip", "application/zip"]);
    expect(new Uint8Array(await r.fichier.arrayBuffer())).toEqual(octets);
    expect(r.fichier).toBe(r.fichier);
    expect(compte.faits).toBe(1);
  });

  it("is made from an archive's pieces, in their order, and written from them as they are", async () => {
    const pieces = [new Uint8Array([1, 2]), new Uint8Array(0), Uint8Array.from({ length: 70_000 }, (_, i) => i & 0xff), new Uint8Array([3])];
    const joints = new Uint8Array(Buffer.concat(pieces));
    const r = avecFichierAuBesoin({}, "e.zip", pieces, "application/zip");
    expect(new Uint8Array(await r.fichier.arrayBuffer())).toEqual(joints);
    const acces = coffre();
    await ecrireOctetsExport(acces, "Exports", "e.zip", pieces);
    expect(acces.ecrits.get("Exports/e.zip")).toEqual(joints);
  });
});
