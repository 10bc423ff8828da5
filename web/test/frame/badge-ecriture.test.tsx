// @vitest-environment jsdom
// The write-error badge: a store write that fails shows in the title bar
// within four seconds, even when no change event fires. Here the window has
// no vault open, so any write fails.
import { afterEach, expect, it, vi } from "vitest";
import { localDB, localWriteError } from "../../src/db";
import { BadgeErreurEcriture } from "../../src/frame/coffre/badges";
import { langueDEssai } from "../../src/lib/i18n";
import { agir, dessiner } from "./outils";

afterEach(() => {
  vi.useRealTimers();
  langueDEssai(null);
});

it("appears within four seconds of a failed write, with the failure in its tooltip", async () => {
  langueDEssai("fr");
  vi.useFakeTimers();
  const d = dessiner(<BadgeErreurEcriture />);
  expect(d.conteneur.innerHTML).toBe("");

  vi.spyOn(console, "error").mockImplementation(() => undefined);
  await localDB.put("decks", { id: "d1", name: "x" });
  expect(localWriteError()).toBe("vault non ouvert");
  await agir(() => vi.advanceTimersByTimeAsync(3999));
  expect(d.conteneur.innerHTML).toBe("");
  await agir(() => vi.advanceTimersByTimeAsync(1));
  const badge = d.conteneur.querySelector(".offline-badge.warn");
  expect(badge?.textContent).toBe("Disque local inaccessible");
  expect(badge?.getAttribute("title")).toBe(
    "Écriture locale impossible : vault non ouvert. Vérifie que le dossier Velunara est bien accessible.",
  );
  d.fin();

  // Drawn again later, it shows at once.
  langueDEssai("en");
  const autre = dessiner(<BadgeErreurEcriture />);
  expect(autre.conteneur.querySelector(".offline-badge")?.getAttribute("title")).toBe(
    "Couldn't write locally: folder not open. Check that the Velunara folder is accessible.",
  );
  autre.fin();
});
