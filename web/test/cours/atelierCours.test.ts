// The label chips of the workshop's notes list: one per family and type, with
// the colour of its first note and its count, the most used first.
import { expect, it } from "vitest";
import { etiquettesDesNotes } from "../../src/cours/atelierCours";
import { langueDEssai } from "../../src/lib/i18n";

it("groups notes by family and type, the colour of the first note, by count descending", () => {
  langueDEssai("fr");
  const note = (id: string, kind: "postit" | "remarque", intention: string | null, couleur: string) =>
    ({ id, documentId: "d", page: 1, kind, geometrie: {}, couleur, texte: null, intention, creeLe: "" }) as never;
  const chips = etiquettesDesNotes([
    note("a", "postit", "remarque", "#111"),
    note("b", "remarque", "question", "#222"),
    note("c", "remarque", "question", "#333"),
    // Same key in another family is another label.
    note("d", "remarque", "remarque", "#444"),
    note("e", "postit", "remarque", "#555"),
    note("f", "remarque", "question", "#666"),
  ]);
  expect(chips.map((c) => [c.cle, c.couleur, c.nombre])).toEqual([
    ["remarque:question", "#222", 3],
    ["postit:remarque", "#111", 2],
    ["remarque:remarque", "#444", 1],
  ]);
  expect(chips[1].libelle).toBe("Remarque");
  langueDEssai(null);
});
