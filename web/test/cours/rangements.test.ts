// Rangements of a chapter over a real vault: names and positions, deletion
// that keeps the documents, the session day's rangement, the sort used by the
// library and the workshop strip, and the import that asks where to file.
import { describe, expect, it } from "vitest";
import {
  creerRangements,
  importerDansRangement,
  nomDeSeance,
  trierParRangement,
  type ServicesImport,
} from "../../src/cours/rangements";
import { banc, harnessPartage } from "./rythme/outils";

const harness = harnessPartage();

async function chapitre() {
  const b = await banc(harness());
  const r = creerRangements(b.f.base, b.horloge.maintenant);
  await b.ecrire("chapters", "ch", { name: "Insuffisance" });
  return { b, r };
}

describe("operations", () => {
  it("names blanks \"Sans nom\", cuts long names, and places each new one after the last", async () => {
    const { b, r } = await chapitre();
    const a = await r.creerRangement("ch", "   ");
    const c = await r.creerRangement("ch", "x".repeat(200), "2026-10-03");
    await r.creerRangement("autre", "Ailleurs");
    expect(r.listerRangements("ch").map((g) => [g.id, g.nom.length, g.position, g.dateSeance])).toEqual([
      [a, 8, 0, null],
      [c, 140, 1, "2026-10-03"],
    ]);
    expect(r.listerRangements("ch")[0]!.nom).toBe("Sans nom");
    expect(b.lignes("doc_groups").find((l) => l.id === a)).toMatchObject({ chapter_id: "ch", collapsed: false });
  });

  it("orders by position then name, renames with the same rule, and clears a session day that is not a day", async () => {
    const { r } = await chapitre();
    const cm = await r.creerRangement("ch", "CM", "2026-01-05");
    const td = await r.creerRangement("ch", "TD");
    const an = await r.creerRangement("ch", "Annales");
    await r.ordonnerRangements([td, an, cm]);
    await r.renommerRangement(an, "  ");
    await r.dateDeSeance(cm, "5 janvier");
    expect(r.listerRangements("ch").map((g) => [g.nom, g.position, g.dateSeance])).toEqual([
      ["TD", 0, null],
      ["Sans nom", 1, null],
      ["CM", 2, null],
    ]);
    await r.ordonnerRangements([cm, td]);
    // Two at position 1: the name decides.
    expect(r.listerRangements("ch").map((g) => g.nom)).toEqual(["CM", "Sans nom", "TD"]);
    await r.supprimerRangement(td);
    await expect(r.renommerRangement(td, "TD")).rejects.toThrow("Ce rangement n'existe plus.");
  });

  it("deleting a rangement leaves its three documents in the chapter without rangement", async () => {
    const { b, r } = await chapitre();
    const g = await r.creerRangement("ch", "TD");
    const garde = await r.creerRangement("ch", "CM");
    for (const id of ["d1", "d2", "d3"]) await b.ecrire("documents", id, { chapter_id: "ch", title: id });
    await b.ecrire("documents", "d4", { chapter_id: "ch", title: "d4" });
    for (const id of ["d1", "d2", "d3"]) await r.rangerDocument(id, g);
    await r.rangerDocument("d4", garde);
    await r.supprimerRangement(g);
    const docs = b.lignes("documents").map((d) => [d.id, d.chapter_id, d.group_id]);
    expect(docs.sort()).toEqual([
      ["d1", "ch", null],
      ["d2", "ch", null],
      ["d3", "ch", null],
      ["d4", "ch", garde],
    ]);
    expect(r.listerRangements("ch").map((x) => x.id)).toEqual([garde]);
  });

  it("finds or creates the session day's rangement once", async () => {
    const { r } = await chapitre();
    expect(await r.rangementDuJour("ch", null)).toBeNull();
    const id = await r.rangementDuJour("ch", "2026-10-03T08:00:00Z");
    expect(await r.rangementDuJour("ch", "2026-10-03")).toBe(id);
    expect(r.listerRangements("ch")).toEqual([{ id, chapterId: "ch", nom: "Séance du 3 octobre", dateSeance: "2026-10-03", position: 0 }]);
  });

  it.each([
    ["2026-10-03", "Séance du 3 octobre"],
    ["2025-08-01", "Séance du 1 août"],
    ["2025-02-30", "Séance"],
    ["demain", "Séance"],
  ])("names the session of %s %j", (jour, nom) => {
    expect(nomDeSeance(jour)).toBe(nom);
  });
});

describe("trierParRangement", () => {
  it("puts the first rangement's documents first in their own order, unknown and none last", () => {
    const docs = ["a:g2", "b:-", "c:g1", "d:g2", "e:perdu", "f:g1"].map((s) => {
      const [id, g] = s.split(":");
      return { id: id!, groupId: g === "-" ? null : g! };
    });
    expect(trierParRangement(docs, [{ id: "g1" }, { id: "g2" }]).map((d) => d.id)).toEqual(["c", "f", "a", "d", "b", "e"]);
  });
});

describe("importerDansRangement", () => {
  function services(r: ServicesImport["rangements"], reponses: { choix?: unknown; saisie?: string | null; echoue?: string } = {}) {
    const questions: { title: string; options: string[]; aides: (string | undefined)[]; cancelLabel?: string }[] = [];
    const importes: [string, string | null][] = [];
    const s: ServicesImport = {
      rangements: r,
      choisir: async (d) => {
        questions.push({ title: d.title, options: d.options.map((o) => o.libelle), aides: d.options.map((o) => o.aide), cancelLabel: d.cancelLabel });
        const choix = reponses.choix;
        if (typeof choix === "number") return d.options[choix]!.valeur;
        return null;
      },
      saisir: async () => reponses.saisie ?? null,
      importer: async (f, cible) => {
        if (f.name === reponses.echoue) throw new Error("Fichier illisible.");
        importes.push([f.name, cible.groupId]);
        return "id";
      },
    };
    return { s, questions, importes };
  }
  const fichiers = (...noms: string[]) => noms.map((n) => new File(["x"], n, { type: "application/pdf" }));

  it("asks nothing in a chapter without rangements", async () => {
    const { r } = await chapitre();
    const { s, questions, importes } = services(r);
    let apres = 0;
    const bilan = await importerDansRangement(s, "ch", fichiers("a.pdf", "b.pdf"), undefined, () => apres++);
    expect([questions, importes, apres, bilan]).toEqual([[], [["a.pdf", null], ["b.pdf", null]], 2, { lance: true, importes: 2, echecs: [] }]);
  });

  it("asks where to file two files, with each rangement, a new one and none", async () => {
    const { r } = await chapitre();
    const cm = await r.creerRangement("ch", "CM 1", "2026-01-05");
    await r.creerRangement("ch", "TD");
    const { s, questions, importes } = services(r, { choix: 0 });
    await importerDansRangement(s, "ch", fichiers("a.pdf", "b.pdf"), undefined, () => undefined);
    expect(questions).toEqual([
      {
        title: "Ranger ces 2 fichiers où ?",
        options: ["CM 1", "TD", "Nouveau rangement…", "Sans rangement"],
        aides: ["2026-01-05", undefined, undefined, undefined],
        cancelLabel: "Annuler l'import",
      },
    ]);
    expect(importes).toEqual([["a.pdf", cm], ["b.pdf", cm]]);
    const un = services(r, { choix: 3 });
    await importerDansRangement(un.s, "ch", fichiers("c.pdf"), undefined, () => undefined);
    expect([un.questions[0]!.title, un.importes]).toEqual(["Ranger « c.pdf » où ?", [["c.pdf", null]]]);
  });

  it("imports nothing when cancelled or when the new rangement gets no name, and creates it when named", async () => {
    const { r } = await chapitre();
    await r.creerRangement("ch", "TD");
    for (const reponses of [{}, { choix: 1, saisie: null }]) {
      const { s, importes } = services(r, reponses);
      expect(await importerDansRangement(s, "ch", fichiers("a.pdf"), undefined, () => undefined)).toMatchObject({ lance: false });
      expect(importes).toEqual([]);
    }
    const { s, importes } = services(r, { choix: 1, saisie: "Annales" });
    await importerDansRangement(s, "ch", fichiers("a.pdf"), undefined, () => undefined);
    const annales = r.listerRangements("ch").find((g) => g.nom === "Annales");
    expect(importes).toEqual([["a.pdf", annales?.id]]);
    expect(annales?.position).toBe(1);
  });

  it("reports a failed file by name and reason and still imports the next ones", async () => {
    const { r } = await chapitre();
    const { s, importes } = services(r, { echoue: "b.pdf" });
    let apres = 0;
    const bilan = await importerDansRangement(s, "ch", fichiers("a.pdf", "b.pdf", "c.pdf"), "g", () => apres++);
    expect(bilan).toEqual({ lance: true, importes: 2, echecs: [{ nom: "b.pdf", raison: "Fichier illisible." }] });
    expect([importes, apres]).toEqual([[["a.pdf", "g"], ["c.pdf", "g"]], 3]);
    expect(await importerDansRangement(s, null, fichiers("a.pdf"), undefined, () => apres++)).toMatchObject({ lance: false });
  });
});
