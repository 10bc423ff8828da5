// When the deck counters are built ahead during a start: with the first
// tables only for the home screen, which they draw; for every page once ready.
import { describe, expect, it } from "vitest";
import { compteursAvantLaFin } from "../../src/api";
import type { LocalDbState } from "../../src/db";

describe("deck counters built ahead", () => {
  const premieres: LocalDbState = { status: "loading", premieres: true };
  it.each<[string, LocalDbState, string | null, boolean]>([
    ["first tables, home screen", premieres, "/", true],
    ["first tables, a review opened at start", premieres, "/flashcards/mix", false],
    ["first tables, a deck page", premieres, "/flashcards", false],
    ["first tables, no window (tests, workers)", premieres, null, true],
    ["still loading its first tables", { status: "loading" }, "/", false],
    ["ready, a review", { status: "ready", backend: "sqlite" }, "/flashcards/mix", true],
    ["ready, home screen", { status: "ready", backend: "sqlite" }, "/", true],
  ])("%s", (_, etat, chemin, attendu) => {
    expect(compteursAvantLaFin(etat, chemin)).toBe(attendu);
  });
});
