// @vitest-environment jsdom
// Deferred components: drawn under the loading screen until their module has
// arrived, then drawn with their props; once loaded ahead, drawn at once.
import { Suspense } from "react";
import { describe, expect, it } from "vitest";
import { composantDiffere, prechargerDifferes } from "../../src/lib/differe";
import { attendre, dessiner } from "../frame/outils";

function Salut({ nom }: { readonly nom: string }) {
  return <p>Bonjour {nom}</p>;
}

/** A module that arrives when `livrer` is called, and counts its loads. */
function moduleRetenu() {
  let livrer: () => void = () => undefined;
  const arrivee = new Promise<void>((r) => (livrer = r));
  const etat = { chargements: 0, livrer: () => livrer() };
  const Differe = composantDiffere(async () => {
    etat.chargements += 1;
    await arrivee;
    return Salut;
  });
  return { Differe, etat };
}

describe("composantDiffere", () => {
  it("loads its module on the first drawing, the loading screen meanwhile, and once only", async () => {
    const { Differe, etat } = moduleRetenu();
    expect(etat.chargements).toBe(0);
    const d = dessiner(
      <Suspense fallback={<p>Chargement…</p>}>
        <Differe nom="Ada" />
        <Differe nom="Léo" />
      </Suspense>,
    );
    try {
      expect(d.texte()).toBe("Chargement…");
      etat.livrer();
      await attendre(() => d.texte() === "Bonjour AdaBonjour Léo", "les deux composants");
      expect(etat.chargements).toBe(1);
    } finally {
      d.fin();
    }
  });

  it("is drawn at once once loaded ahead with the others", async () => {
    const { Differe, etat } = moduleRetenu();
    etat.livrer();
    await prechargerDifferes();
    expect(etat.chargements).toBe(1);
    const d = dessiner(
      <Suspense fallback={<p>Chargement…</p>}>
        <Differe nom="Ada" />
      </Suspense>,
    );
    try {
      expect(d.texte()).toBe("Bonjour Ada");
    } finally {
      d.fin();
    }
  });
});
