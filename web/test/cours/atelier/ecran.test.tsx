// @vitest-environment jsdom
// The workshop screen over the window's local database on the native
// harness, with picture documents (no renderer needed): what opening another
// document in the same pane keeps (tool, side-panel tab, search text, zoom),
// the strip hook that opens it, and the keyboard answered by the active pane
// only.
import { useState } from "react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";

// The renderer's module reads these at import; picture documents never use it.
vi.hoisted(() => {
  const g = globalThis as Record<string, unknown>;
  g.DOMMatrix ??= class {};
  g.Path2D ??= class {};
});
import { initLocalDB } from "../../../src/db";
import { Atelier, brancherAtelier, crochetsAtelier, type DocumentAtelier } from "../../../src/cours/atelier";
import { setVaultRoot } from "../../../src/lib/bridge";
import { PromptProvider } from "../../../src/lib/dialogues";
import { langueDEssai } from "../../../src/lib/i18n";
import { installerTransport } from "../../../src/lib/shell";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../../frame/outils";
import { installerHarness, type Harness } from "../../harness";

class Observateur {
  observe(): void {}
  unobserve(): void {}
  disconnect(): void {}
}

let harness: Harness;
let dessin: Dessin | null = null;
const onglets = crochetsAtelier.onglets;

beforeAll(async () => {
  harness = await installerHarness();
  setVaultRoot(harness.home);
  expect(await initLocalDB()).toMatchObject({ status: "ready" });
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  langueDEssai("fr");
  vi.stubGlobal("ResizeObserver", Observateur);
  vi.stubGlobal("IntersectionObserver", Observateur);
});
afterEach(() => {
  dessin?.fin();
  dessin = null;
  brancherAtelier({ onglets });
  vi.unstubAllGlobals();
  langueDEssai(null);
});

const image = (id: string): DocumentAtelier => ({ id, kind: "image", title: `Planche ${id}` });
const adresse = async (): Promise<string> => "data:image/png;base64,iVBORw0KGgo=";

function Volet({ actif = true }: { actif?: boolean }) {
  const [doc, setDoc] = useState(image("a"));
  return <Atelier document={doc} adresseDe={adresse} close={() => undefined} ouvrirIci={setDoc} actif={actif} />;
}

const ecran = (d: Dessin): HTMLElement => d.conteneur.querySelector<HTMLElement>(".atelier")!;
const zoom = (d: Dessin): string => d.conteneur.querySelector(".atelier-zoom-valeur")!.textContent!;
const echap = (): Promise<void> => agir(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));

describe("the workshop screen", () => {
  it("keeps the tool, the open tab, the search text and the zoom when the strip opens another document here", async () => {
    brancherAtelier({
      onglets: (p) => (
        <nav className="essai-onglets" data-doc={p.document.id}>
          <button type="button" onClick={() => p.ouvrirIci?.(image("b"))}>
            b
          </button>
        </nav>
      ),
    });
    const d = (dessin = dessiner(
      <PromptProvider>
        <Volet />
      </PromptProvider>,
    ));
    await attendre(() => d.conteneur.querySelector(".atelier-barre") !== null, "la barre d'outils");
    await cliquer(d.conteneur.querySelector<HTMLButtonElement>(".atelier-barre [data-outil=crayon]")!);
    await cliquer(d.conteneur.querySelector<HTMLButtonElement>(".atelier-barre [data-onglet=notes]")!);
    await cliquer(bouton(d.conteneur, "Chercher"));
    const champ = d.conteneur.querySelector<HTMLInputElement>(".atelier-recherche input")!;
    await agir(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, "école");
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });
    await cliquer(d.conteneur.querySelector<HTMLButtonElement>("[title='Agrandir']")!);
    await cliquer(d.conteneur.querySelector<HTMLButtonElement>("[title='Agrandir']")!);
    const avant = zoom(d);
    expect(avant).toBe("80 %");

    await cliquer(d.conteneur.querySelector<HTMLButtonElement>(".essai-onglets button")!);
    await attendre(() => ecran(d).dataset.doc === "b", "l'autre document");
    expect(d.conteneur.querySelector(".essai-onglets")?.getAttribute("data-doc")).toBe("b");
    expect(d.conteneur.querySelector("h1")?.textContent).toBe("Planche b");
    expect([
      ecran(d).dataset.outil,
      d.conteneur.querySelector<HTMLElement>(".atelier-panneau")?.dataset.onglet,
      d.conteneur.querySelector<HTMLInputElement>(".atelier-recherche input")?.value,
      zoom(d),
    ]).toEqual(["crayon", "notes", "école", avant]);
  });

  it("answers Escape only while its pane is the active one", async () => {
    const inactif = (dessin = dessiner(<Volet actif={false} />));
    await attendre(() => inactif.conteneur.querySelector(".atelier-barre") !== null, "la barre d'outils");
    await cliquer(inactif.conteneur.querySelector<HTMLButtonElement>(".atelier-barre [data-outil=gomme]")!);
    await echap();
    expect(ecran(inactif).dataset.outil).toBe("gomme");
    inactif.fin();

    const d = (dessin = dessiner(<Volet />));
    await attendre(() => d.conteneur.querySelector(".atelier-barre") !== null, "la barre d'outils");
    await cliquer(d.conteneur.querySelector<HTMLButtonElement>(".atelier-barre [data-outil=gomme]")!);
    await echap();
    expect(ecran(d).dataset.outil).toBe("lecture");
  });
});
