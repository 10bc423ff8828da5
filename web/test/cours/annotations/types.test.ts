// The catalogue of created annotation types over a real local database and
// the native harness: created, recoloured, renamed (re-tagging annotations on
// every document), removed, and replaced by a value from another device.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { creerCatalogueTypes, type AccesAnnotations, type CatalogueTypes } from "../../../src/cours/annotations";
import { installerTransport } from "../../../src/lib/shell";
import { installerHarness, type Harness } from "../../harness";
import { envoisDe, fenetre, lignesStockees, nouveauDossier, type Fenetre } from "../../db/outils";

let harness: Harness;
let f: Fenetre;
let acces: AccesAnnotations;
let types: CatalogueTypes;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  types?.arreter();
  f = fenetre(await nouveauDossier(harness));
  await f.base.initLocalDB();
  acces = {
    getMeta: (cle) => f.base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => f.base.localDB.setMeta(cle, valeur),
    ecouterMeta: (cle, rappel) => f.base.ecouterMetaDistante(cle, rappel),
    lignesAnnotations: () => f.base.localDB.valeurs("doc_annotations"),
    writeRow: (table, id, patch) => f.base.writeRow(table, id, patch),
  };
  types = creerCatalogueTypes(acces);
});

async function surligner(id: string, documentId: string, intent: string | null, kind = "surlignage", color = "#BFDBFE") {
  await f.base.writeRow("doc_annotations", id, {
    document_id: documentId, kind, intent, color, geometry: { rects: [{ x: 1, y: 1, l: 5, h: 2 }] },
  });
}

describe("renommerType", () => {
  it("re-tags the highlights of a created type on every document, and no other", async () => {
    expect(await types.creerType("surlignage", "  Cas   clinique ", "#FED7AA")).toBe("Cas clinique");
    await surligner("a", "doc1", "Cas clinique");
    await surligner("b", "doc1", "Cas clinique");
    await surligner("c", "doc2", "Cas clinique");
    await surligner("d", "doc2", "Cas clinique", "trace", "#185452");
    await surligner("e", "doc2", "Cas clinique");
    await f.base.removeRow("doc_annotations", "e");
    expect(types.compterUsages("surlignage", "Cas clinique")).toBe(3);

    expect(await types.renommerType("surlignage", "Cas clinique", "Cas type")).toBe("Cas type");
    await f.base.flushLocalWrites();
    const lignes = await lignesStockees(harness, "doc_annotations");
    expect(["a", "b", "c", "d", "e"].map((id) => lignes.get(id)?.intent)).toEqual(["Cas type", "Cas type", "Cas type", "Cas clinique", undefined]);
    expect(await f.base.localDB.getMeta("surlignageTypes")).toEqual([{ cle: "Cas type", libelle: "Cas type", couleur: "#FED7AA" }]);
    expect(types.typesDeFamille("surlignage").map((t) => t.cle)).toEqual(["important", "definition", "aretenir", "piege-s", "Cas type"]);
  });

  it("writes nothing when renamed to its own key or to blanks", async () => {
    await types.creerType("postit", "Rappel", "#FFE4E6");
    await surligner("a", "doc1", "Rappel", "postit", "#FFE4E6");
    await f.base.flushLocalWrites();
    const depuis = harness.envois.length;
    expect(await types.renommerType("postit", "Rappel", " Rappel ")).toBeNull();
    expect(await types.renommerType("postit", "Rappel", "   ")).toBeNull();
    await f.base.flushLocalWrites();
    expect(envoisDe(harness, "db_batch", depuis)).toEqual([]);
    expect(envoisDe(harness, "db_exec", depuis)).toEqual([]);
  });

  it("renaming a built-in type creates a type under the new label and keeps the built-in one", async () => {
    await surligner("a", "doc1", "important", "surlignage", "#FDE68A");
    expect(await types.renommerType("surlignage", "important", "Essentiel")).toBe("Essentiel");
    const liste = types.typesDeFamille("surlignage");
    expect(liste.find((t) => t.cle === "important")).toEqual({ cle: "important", libelle: "Important", couleur: "#FDE68A" });
    expect(liste.find((t) => t.cle === "Essentiel")).toEqual({ cle: "Essentiel", libelle: "Essentiel", couleur: "#FDE68A" });
    expect(f.base.localDB.getSync("doc_annotations", "a")?.intent).toBe("Essentiel");
  });
});

describe("catalogue", () => {
  it("recolours a built-in type by an overriding entry, refuses colours outside the palette, and brings it back on removal", async () => {
    await types.recolorerType("remarque", "question", "#D1FAE5");
    await types.recolorerType("remarque", "question", "#FDE68A");
    expect(types.typeDe("remarque", "question")).toEqual({ cle: "question", libelle: "Question", couleur: "#D1FAE5" });
    await types.retirerType("remarque", "question");
    expect(types.typeDe("remarque", "question").couleur).toBe("#EDE9FE");
    expect(await f.base.localDB.getMeta("remarqueTypes")).toEqual([]);
    expect(await types.creerType("remarque", "Hors palette", "#123456")).toBe("Hors palette");
    expect(types.typeDe("remarque", "Hors palette").couleur).toBe("#FEF3C7");
    expect(await types.creerType("remarque", " \t ", "#FEF3C7")).toBeNull();
  });

  it("reads the stored lists once, then a value from another device replaces the list", async () => {
    await f.base.localDB.setMeta("postitTypes", [{ cle: "Vu", libelle: "Vu", couleur: "#D1FAE5" }, { pas: "un type" }]);
    const autre = creerCatalogueTypes(acces);
    let changements = 0;
    autre.ecouterTypes(() => (changements += 1));
    await autre.chargerTypes();
    expect(autre.typesDeFamille("postit").map((t) => t.cle)).toEqual(["remarque", "piege", "memo", "Vu"]);

    await f.base.setMetaDistante("postitTypes", [{ cle: "Loin", libelle: "Loin", couleur: "#E9D5FF" }]);
    expect(autre.typesDeFamille("postit").map((t) => t.cle)).toEqual(["remarque", "piege", "memo", "Loin"]);
    await f.base.setMetaDistante("postitTypes", "abîmé");
    expect(autre.typesDeFamille("postit").map((t) => t.cle)).toEqual(["remarque", "piege", "memo"]);
    expect(changements).toBe(3);
    autre.arreter();
  });

  it("shows an intent found only on annotations with the colour of the first one", async () => {
    await surligner("a", "doc1", "Venu d'ailleurs", "remarque", "#E9D5FF");
    await surligner("b", "doc2", "Venu d'ailleurs", "remarque", "#D1FAE5");
    await types.chargerTypes();
    expect(types.typeDe("remarque", "Venu d'ailleurs")).toEqual({ cle: "Venu d'ailleurs", libelle: "Venu d'ailleurs", couleur: "#E9D5FF" });
    expect(types.estTypeIntegre("remarque", "adire")).toBe(true);
    expect(types.estTypeIntegre("remarque", "Venu d'ailleurs")).toBe(false);
  });
});
