// Background services: started in order on each "ready", one copy at most,
// failures kept away from the others, and the watch stopped when the database
// leaves "ready".
import { afterEach, describe, expect, it, vi } from "vitest";
import { creerServicesDeFond, type ServiceDeFond } from "../../src/frame/services";

afterEach(() => vi.restoreAllMocks());

function suivi() {
  const journal: string[] = [];
  // A service that makes a new copy each time it is started.
  const continu = (nom: string, arretHorsPret = false): ServiceDeFond => ({
    echec: `[${nom}]`,
    arretHorsPret,
    demarrer: () => {
      journal.push(`+${nom}`);
      return () => journal.push(`-${nom}`);
    },
  });
  // A service that, started again while it runs, re-reads and answers the same stop.
  const idempotent = (nom: string): ServiceDeFond => {
    let arret: (() => void) | null = null;
    return {
      echec: `[${nom}]`,
      demarrer: () => {
        if (arret) {
          journal.push(`~${nom}`);
          return arret;
        }
        journal.push(`+${nom}`);
        const celui = (): void => {
          journal.push(`-${nom}`);
          if (arret === celui) arret = null;
        };
        arret = celui;
        return celui;
      },
    };
  };
  return { journal, continu, idempotent };
}

describe("background services", () => {
  it("start in order on each ready, and one copy at most runs", () => {
    const { journal, continu, idempotent } = suivi();
    const services = creerServicesDeFond([idempotent("cours"), continu("decks")]);
    services.lancer();
    expect(journal).toEqual(["+cours", "+decks"]);
    journal.length = 0;
    services.lancer();
    // The idempotent one is told again; the other's first copy is stopped.
    expect(journal).toEqual(["~cours", "+decks", "-decks"]);
    expect(services.actifs()).toBe(2);
  });

  it("stop the watch when the database leaves ready, and start it again on the next ready", () => {
    const { journal, continu } = suivi();
    const services = creerServicesDeFond([continu("decks"), continu("veille", true)]);
    services.lancer();
    services.arreterHorsPret();
    services.arreterHorsPret();
    expect(journal).toEqual(["+decks", "+veille", "-veille"]);
    journal.length = 0;
    services.lancer();
    expect(journal).toEqual(["+decks", "-decks", "+veille"]);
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
    const { journal, idempotent } = suivi();
    const services = creerServicesDeFond([
      { echec: "[deckFiles]", demarrer: () => { throw new Error("boum"); } },
      { echec: "[images] réparation impossible", demarrer: () => Promise.reject(new Error("illisible")) },
      idempotent("cours"),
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
    expect(journal).toEqual(["+cours", "~cours"]);
  });
});
