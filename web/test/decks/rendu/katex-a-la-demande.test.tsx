// @vitest-environment jsdom
// The TeX typesetter is loaded on demand: a card drawn with a formula before
// it has arrived waits for it (never its TeX as text), and the pages that show
// cards bring it with their module while the home page does not.
import { Suspense } from "react";
import { describe, expect, it, vi } from "vitest";
import { CoteCarte, htmlCarte, katexCharge } from "../../../src/decks/rendu";
import { attendre, dessiner } from "../../frame/outils";

function Carte({ recto }: { readonly recto: string }) {
  return <CoteCarte html={htmlCarte(recto)} />;
}

describe("TeX typesetter on demand", () => {
  it("draws a card with a formula once the typesetter is there, the loading screen meanwhile", async () => {
    expect(katexCharge()).toBe(false);
    const d = dessiner(
      <Suspense fallback={<p>Chargement…</p>}>
        <Carte recto="Aire : $\pi r^2$ et $$\frac{a}{b}$$" />
      </Suspense>,
    );
    try {
      expect(d.texte()).toBe("Chargement…");
      await attendre(() => d.conteneur.querySelector(".carte-html .katex") !== null, "la formule composée");
      expect(katexCharge()).toBe(true);
      const carte = d.conteneur.querySelector(".carte-html")!;
      expect(carte.querySelectorAll(".katex").length).toBe(2);
      expect(carte.querySelectorAll(".katex-display").length).toBe(1);
      expect(carte.textContent).toContain("Aire : ");
      expect(carte.textContent).not.toContain("$");
    } finally {
      d.fin();
    }
  });

  it("loads the typesetter with a card page's module, not with the home page", async () => {
    vi.resetModules();
    const routes = await import("../../../src/frame/routes");
    const rendu = await import("../../../src/decks/rendu");
    expect(rendu.katexCharge()).toBe(false);
    await routes.prechargerPageDeDepart("/");
    expect(rendu.katexCharge()).toBe(false);
    await routes.prechargerPageDeDepart("/flashcards/d1/review");
    expect(rendu.katexCharge()).toBe(true);
  });
});
