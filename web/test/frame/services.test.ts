// Background services: started in order, never twice at once, failures kept
// away from the others, and the watch stopped when the database leaves "ready".
import { afterEach, describe, expect, it, vi } from "vitest";
import { creerServicesDeFond, type ServiceDeFond } from "../../src/frame/services";

afterEach(() => vi.restoreAllMocks());

function suivi() {
  const journal: string[] = [];
  const continu = (nom: string, arretHorsPret = false): ServiceDeFond => ({
    echec: `[${nom}]`,
    arretHorsPret,
    demarrer: () => {
      journal.push(`+${nom}`);
      return () => journal.push(`-${nom}`);
    },
  });
  return { journal, continu };
}

describe("background services", () => {
  it("start in order, and a second ready starts no second copy", () => {
    const { journal, continu } = suivi();
    const services = creerServicesDeFond([continu("decks"), continu("cours"), continu("veille", true)]);
    services.lancer();
    services.lancer();
    expect(journal).toEqual(["+decks", "+cours", "+veille"]);
    expect(services.actifs()).toBe(3);
  });

  it("stop the watch when the database leaves ready, and start it again on the next ready", () => {
    const { journal, continu } = suivi();
    const services = creerServicesDeFond([continu("decks"), continu("veille", true)]);
    services.lancer();
    services.arreterHorsPret();
    services.arreterHorsPret();
    expect(journal).toEqual(["+decks", "+veille", "-veille"]);
    services.lancer();
    expect(journal).toEqual(["+decks", "+veille", "-veille", "+veille"]);
  });

  it("run a one-off pass again only once the previous run has settled", async () => {
    let fin!: () => void;
    const demarrer = vi.fn(() => new Promise<void>((r) => (fin = r)));
    const services = creerServicesDeFond([{ echec: "[images] réparation impossible", demarrer }]);
    services.lancer();
    services.lancer();
    expect(demarrer).toHaveBeenCalledTimes(1);
    fin();
    await Promise.resolve();
    await Promise.resolve();
    services.lancer();
    expect(demarrer).toHaveBeenCalledTimes(2);
  });

  it("log a failure under the service's own text and still start the others", async () => {
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const { journal, continu } = suivi();
    const services = creerServicesDeFond([
      { echec: "[deckFiles]", demarrer: () => { throw new Error("boum"); } },
      { echec: "[images] réparation impossible", demarrer: () => Promise.reject(new Error("illisible")) },
      continu("cours"),
    ]);
    services.lancer();
    await new Promise((r) => setTimeout(r, 0));
    expect(journal).toEqual(["+cours"]);
    expect(erreurs.mock.calls.map((c) => [c[0], (c[1] as Error).message])).toEqual([
      ["[deckFiles]", "boum"],
      ["[images] réparation impossible", "illisible"],
    ]);
    // A start that failed counts as not running: the next ready tries both again.
    services.lancer();
    await new Promise((r) => setTimeout(r, 0));
    expect(erreurs).toHaveBeenCalledTimes(4);
    expect(journal).toEqual(["+cours"]);
  });
});
