// @vitest-environment jsdom
// The card browser's "load more" button: it follows the notes' page, not the
// deck list's figures read after it, which can come much later (their counts
// are brought up to date in short tasks after a large change).
import { afterEach, describe, expect, it, vi } from "vitest";
import { api, type NoteResume } from "../../src/api";
import { DeckCards } from "../../src/decks/navigateur/DeckCards";
import { langueDEssai } from "../../src/lib/i18n";
import { attendre, dessiner, type Dessin } from "../frame/outils";

let dessin: Dessin | null = null;
afterEach(() => {
  dessin?.fin();
  dessin = null;
  vi.restoreAllMocks();
  langueDEssai(null);
});

const note = (i: number): NoteResume => ({
  id: `n${i}`,
  type: "basic",
  fields: { front: `recto ${i}`, back: "verso" },
  aiGenerated: false,
  createdAt: "2025-01-01T00:00:00.000Z",
  cardCount: 1,
  suspendedCount: 0,
  sourceDocumentId: null,
});

describe("the card browser's first page", () => {
  it("offers the next page once its notes are there, while the deck list is still being read", async () => {
    langueDEssai("fr");
    vi.spyOn(api, "listDeckNotes").mockResolvedValue({ notes: Array.from({ length: 60 }, (_, i) => note(i)), total: 130, suspended: 0 });
    // The deck list's figures never come.
    vi.spyOn(api, "listDecks").mockReturnValue(new Promise(() => {}));
    dessin = dessiner(<DeckCards deckId="d1" deckName="Anatomie" total={130} onClose={() => {}} onChange={() => {}} />);
    const plus = () => dessin!.conteneur.querySelector<HTMLButtonElement>(".cb-plus");
    await attendre(() => (plus()?.textContent ?? "").startsWith("Charger plus"), "le bouton de la page suivante");
    expect(plus()!.textContent).toBe("Charger plus — 60/130");
    expect(plus()!.disabled).toBe(false);
  });
});
