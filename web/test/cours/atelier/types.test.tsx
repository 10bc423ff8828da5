// @vitest-environment jsdom
// The workshop's type manager over the real catalogue of a local database on
// the native harness: renaming with the confirmation (its singular and plural
// texts, cancelled or accepted, the armed type following), recolouring, the
// removal offered only for a created type nobody uses, and a new type in the
// chosen colour, armed.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { creerCatalogueTypes, type CatalogueTypes } from "../../../src/cours/annotations";
import { GestionnaireTypes } from "../../../src/cours/atelier/GestionnaireTypes";
import { PromptProvider } from "../../../src/lib/dialogues";
import { langueDEssai } from "../../../src/lib/i18n";
import { installerTransport } from "../../../src/lib/shell";
import { fenetre, nouveauDossier, type Fenetre } from "../../db/outils";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../../frame/outils";
import { installerHarness, type Harness } from "../../harness";

let harness: Harness;
let f: Fenetre;
let types: CatalogueTypes;
let dessin: Dessin | null = null;
let armes: string[];

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  langueDEssai("fr");
  f = fenetre(await nouveauDossier(harness));
  await f.base.initLocalDB();
  types = creerCatalogueTypes({
    getMeta: (cle) => f.base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => f.base.localDB.setMeta(cle, valeur),
    lignesAnnotations: () => f.base.localDB.valeurs("doc_annotations"),
    writeRow: (table, id, patch) => f.base.writeRow(table, id, patch),
  });
  await types.chargerTypes();
  armes = [];
});
afterEach(() => {
  dessin?.fin();
  dessin = null;
  types.arreter();
  langueDEssai(null);
});

let fermetures = 0;

function ouvrir(arme = "important"): Dessin {
  fermetures = 0;
  dessin = dessiner(
    <PromptProvider>
      <GestionnaireTypes famille="surlignage" arme={arme} armer={(cle) => armes.push(cle)} fermer={() => void fermetures++} catalogue={types} />
    </PromptProvider>,
  );
  return dessin;
}

const ligne = (d: Dessin, cle: string): HTMLElement => {
  const l = [...d.conteneur.querySelectorAll<HTMLElement>("li[data-type]")].find((x) => x.dataset.type === cle);
  if (!l) throw new Error(`pas de type ${cle}`);
  return l;
};
const question = (d: Dessin): HTMLElement | null => d.conteneur.querySelector(".prompt-box");

async function repondre(d: Dessin, texte: string | null): Promise<void> {
  await attendre(() => question(d) !== null, "la question");
  const champ = question(d)!.querySelector("input");
  if (champ && texte !== null) {
    await agir(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, texte);
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });
  }
  await cliquer(question(d)!.querySelector<HTMLButtonElement>("button[type=submit]") ?? bouton(question(d)!, "OK"));
}

async function surligner(id: string, intent: string): Promise<void> {
  await f.base.writeRow("doc_annotations", id, { document_id: "doc", kind: "surlignage", intent, color: "#FED7AA", geometry: { rects: [{ x: 1, y: 1, l: 5, h: 2 }] } });
}

describe("renaming a type", () => {
  it.each([
    [1, "1 annotation porte déjà ce type : elle sera réétiquetée, sur tous les documents."],
    [2, "2 annotations portent déjà ce type : elles seront réétiquetées, sur tous les documents."],
  ])("used %i time(s): asks with its text, re-tags on accept, and the armed type follows", async (n, texte) => {
    await types.creerType("surlignage", "Cas clinique", "#FED7AA");
    for (let i = 0; i < n; i++) await surligner(`a${i}`, "Cas clinique");
    const d = ouvrir("Cas clinique");
    expect(ligne(d, "Cas clinique").querySelector(".atelier-type-usages")?.textContent).toBe(String(n));

    await cliquer(ligne(d, "Cas clinique").querySelector<HTMLButtonElement>("[title='Renommer ce type']")!);
    await attendre(() => question(d) !== null, "le nom");
    expect(question(d)!.querySelector("input")!.value).toBe("Cas clinique");
    await repondre(d, "  Cas   type ");
    await attendre(() => question(d)?.textContent?.includes("Renommer « Cas clinique » en « Cas type » ?") ?? false, "la confirmation");
    expect(question(d)!.textContent).toContain(texte);
    await cliquer(bouton(question(d)!, "Renommer"));
    await attendre(() => armes.length > 0, "le type armé");

    expect(armes).toEqual(["Cas type"]);
    expect(types.compterUsages("surlignage", "Cas type")).toBe(n);
    expect(types.compterUsages("surlignage", "Cas clinique")).toBe(0);
    await attendre(() => d.conteneur.querySelector('li[data-type="Cas type"]') !== null, "la ligne renommée");
  });

  it("a cancelled confirmation renames nothing; an unused type is renamed without asking", async () => {
    await types.creerType("surlignage", "Cas clinique", "#FED7AA");
    await types.creerType("surlignage", "Vide", "#BBF7D0");
    await surligner("a", "Cas clinique");
    const d = ouvrir();

    await cliquer(ligne(d, "Cas clinique").querySelector<HTMLButtonElement>("[title='Renommer ce type']")!);
    await repondre(d, "Autre");
    await attendre(() => question(d)?.textContent?.includes("Renommer « Cas clinique » en « Autre » ?") ?? false, "la confirmation");
    await cliquer(bouton(question(d)!, "Annuler"));
    await attendre(() => question(d) === null, "la fermeture");
    expect(types.compterUsages("surlignage", "Cas clinique")).toBe(1);
    expect(types.typesDeFamille("surlignage").some((t) => t.cle === "Autre")).toBe(false);

    await cliquer(ligne(d, "Vide").querySelector<HTMLButtonElement>("[title='Renommer ce type']")!);
    await repondre(d, "Plein");
    await attendre(() => d.conteneur.querySelector('li[data-type="Plein"]') !== null, "le renommage sans question");
    expect(question(d)).toBeNull();
    expect(types.typesDeFamille("surlignage").find((t) => t.cle === "Plein")?.couleur).toBe("#BBF7D0");
    // The armed type was another: it stays.
    expect(armes).toEqual([]);
  });
});

describe("Escape", () => {
  it("closes the rename question first, then the manager", async () => {
    const d = ouvrir();
    await cliquer(ligne(d, "important").querySelector<HTMLButtonElement>("[title='Renommer ce type']")!);
    await attendre(() => question(d) !== null, "le nom");
    const echap = (cible: Element): Promise<void> =>
      agir(() => void cible.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true })));
    await echap(question(d)!.querySelector("input")!);
    await attendre(() => question(d) === null, "la question fermée");
    expect(fermetures).toBe(0);
    await echap(document.body);
    expect(fermetures).toBe(1);
  });
});

describe("the type manager's other actions", () => {
  it("recolours, offers removal only for a created type nobody uses, and creates a new type in the chosen colour, armed", async () => {
    await types.creerType("surlignage", "Utilisé", "#FED7AA");
    await types.creerType("surlignage", "Libre", "#FED7AA");
    await surligner("a", "Utilisé");
    const d = ouvrir();
    expect(d.conteneur.querySelector("h2")?.textContent).toBe("Types de surlignage");
    const retirable = (cle: string): boolean => ligne(d, cle).querySelector("[title='Retirer ce type de la liste']") !== null;
    expect([retirable("important"), retirable("Utilisé"), retirable("Libre")]).toEqual([false, false, true]);

    await cliquer(ligne(d, "important").querySelector<HTMLButtonElement>("[title='Peindre « Important » en rose']")!);
    await attendre(() => types.typeDe("surlignage", "important").couleur === "#FBCFE8", "la couleur");
    expect(await f.base.localDB.getMeta("surlignageTypes")).toContainEqual(expect.objectContaining({ cle: "important", couleur: "#FBCFE8" }));

    await cliquer(ligne(d, "Libre").querySelector<HTMLButtonElement>("[title='Retirer ce type de la liste']")!);
    await attendre(() => d.conteneur.querySelector('li[data-type="Libre"]') === null, "le retrait");

    await cliquer(d.conteneur.querySelector<HTMLButtonElement>(".atelier-type-nouveau [data-couleur='#BFDBFE']")!);
    await cliquer(bouton(d.conteneur, "Nouveau type"));
    await attendre(() => question(d) !== null, "le nom du nouveau type");
    expect(question(d)!.querySelector("input")!.placeholder).toBe("Important, Piège, Chiffre clé…");
    await repondre(d, "Chiffre clé");
    await attendre(() => armes.length > 0, "le nouveau type armé");
    expect(armes).toEqual(["Chiffre clé"]);
    expect(types.typeDe("surlignage", "Chiffre clé").couleur).toBe("#BFDBFE");
  });
});
