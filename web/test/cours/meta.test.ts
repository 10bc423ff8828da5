// The held path maps over a meta store kept in memory: grouped writes, a
// re-read during a group, and a store that fails in the middle of one.
import { describe, expect, it, vi } from "vitest";
import { cheminDeCours } from "../../src/cours";
import type { AccesMeta } from "../../src/cours/acces";
import { CarteMeta } from "../../src/cours/meta";

function magasin(initial: Record<string, unknown> = {}) {
  const valeurs = new Map<string, unknown>(Object.entries(initial));
  const ecritures: unknown[] = [];
  let echouer = false;
  const acces: AccesMeta = {
    getMeta: async (cle) => structuredClone(valeurs.get(cle)),
    setMeta: async (cle, valeur) => {
      if (echouer) throw new Error("disque plein");
      ecritures.push(structuredClone(valeur));
      valeurs.set(cle, structuredClone(valeur));
    },
  };
  return { acces, valeurs, ecritures, echouer: (oui: boolean) => void (echouer = oui) };
}

describe("held path maps", () => {
  it("writes a group of changes a few times, and keeps them through a re-read", async () => {
    const m = magasin({ docFiles: { vieux: "Cours/A/a.pdf", parti: "Cours/B/b.pdf" } });
    const carte = new CarteMeta(m.acces, "docFiles", cheminDeCours, "[docs]");
    const tenu = await carte.lire();
    await carte.enLot(async () => {
      for (let i = 0; i < 120; i++) await carte.poser(`d${i}`, `Cours/X/d${i}.pdf`);
      await carte.oublier("parti");
      // Another window wrote meanwhile; the group's changes not yet stored stay.
      const stocke = m.valeurs.get("docFiles") as Record<string, string>;
      m.valeurs.set("docFiles", { ...stocke, autre: "Cours/Y/y.pdf" });
      expect(await carte.rafraichir()).toBe(tenu);
      expect(tenu.d119).toBe("Cours/X/d119.pdf");
      expect(tenu.parti).toBeUndefined();
    }, 50);
    expect(m.ecritures).toHaveLength(3);
    const final = m.valeurs.get("docFiles") as Record<string, string>;
    expect(Object.keys(final)).toHaveLength(122);
    expect(final).toMatchObject({ vieux: "Cours/A/a.pdf", autre: "Cours/Y/y.pdf", d0: "Cours/X/d0.pdf" });
    expect(final.parti).toBeUndefined();
  });

  it("ends a group whose store write fails, so later writes reach the store", async () => {
    const m = magasin();
    const carte = new CarteMeta(m.acces, "docFiles", cheminDeCours, "[docs]");
    m.echouer(true);
    await expect(carte.enLot(async () => carte.poser("a", "Cours/a.pdf"))).rejects.toThrow("disque plein");
    m.echouer(false);
    await carte.poser("b", "Cours/b.pdf");
    expect(m.valeurs.get("docFiles")).toEqual({ b: "Cours/b.pdf" });
  });

  it("refuses to record a path outside the course folder", async () => {
    const m = magasin();
    const carte = new CarteMeta(m.acces, "docFiles", cheminDeCours, "[docs]");
    await expect(carte.poser("a", "Decks/a.pdf")).rejects.toThrow("chemin refusé");
    const avertir = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    m.valeurs.set("docFiles", { a: "../a.pdf" });
    expect(await carte.rafraichir()).toEqual({});
    expect(await carte.rafraichir()).toEqual({});
    expect(avertir).toHaveBeenCalledTimes(1);
    avertir.mockRestore();
  });
});
