// The benchmarks' generated vault holds cards the program can show: a note's
// fields under the names its card faces read, and states the scheduler knows
// (the generator once wrote `recto`/`verso` and numbered states: every card
// showed no text, counted as new, and searches found nothing).
import { describe, expect, it } from "vitest";
import { genererLignes } from "../../../bench/localdb/generateur";
import { cardFaces } from "../../src/decks/rendu/faces";
import { CARD_STATES } from "../../src/decks/planificateur";

describe("the benchmarks' generated vault", () => {
  const lignes = [...genererLignes({ notes: 20, cards: 40, logs: 60, documents: 4 })];
  const de = (table: string) => lignes.filter(([t]) => t === table).map(([, r]) => r);
  const notes = new Map(de("notes").map((n) => [n.id, n]));

  it("has cards whose two faces show their note's text", () => {
    const cartes = de("cards");
    expect(cartes.length).toBe(40);
    for (const carte of cartes) {
      const note = notes.get(carte.note_id);
      expect(note, String(carte.id)).toBeDefined();
      const faces = cardFaces(note!.type, note!.fields as Record<string, unknown>, carte.template_index as number);
      expect(faces.recto, String(carte.id)).toMatch(/Question|Réponse/);
      expect(faces.verso, String(carte.id)).toMatch(/Question|Réponse/);
      expect(faces.recto).not.toBe(faces.verso);
    }
  });

  it("holds card and review log states the scheduler knows", () => {
    const etats = new Set<unknown>(CARD_STATES);
    expect(de("cards").every((c) => etats.has(c.state))).toBe(true);
    expect(de("review_logs").every((l) => etats.has(l.state_before))).toBe(true);
    expect(new Set(de("cards").map((c) => c.state))).toEqual(new Set(["new", "review"]));
  });
});
