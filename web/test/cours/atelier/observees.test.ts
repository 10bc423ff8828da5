// Undo and redo of the workshop's additions and deletions, over an in-memory
// table that behaves as the store does (an addition gets an id, a deletion
// removes the row, a restore writes the record back under its id).
import { describe, expect, it } from "vitest";
import type { Annotation, NouvelleAnnotation, PatchAnnotation } from "../../../src/cours/annotations";
import { creerAnnotationsObservees, type OperationsAnnotations } from "../../../src/cours/atelier/observees";

function table() {
  const lignes = new Map<string, Annotation>();
  let suivant = 0;
  const ops: OperationsAnnotations = {
    lister: (doc) => [...lignes.values()].filter((a) => a.documentId === doc),
    async ajouter(doc, a: NouvelleAnnotation) {
      const id = `a${++suivant}`;
      lignes.set(id, { id, documentId: doc, page: a.page, kind: "postit", geometrie: a.geometrie as never, couleur: a.couleur, texte: a.texte ?? null, intention: null, creeLe: "" } as Annotation);
      return id;
    },
    async modifier(id, patch: PatchAnnotation) {
      const a = lignes.get(id);
      if (a && patch.texte !== undefined) lignes.set(id, { ...a, texte: patch.texte });
    },
    async supprimer(id) {
      lignes.delete(id);
    },
    async restaurer(a) {
      lignes.set(a.id, a);
    },
  };
  return { lignes, ops };
}

const postit = (texte = ""): NouvelleAnnotation => ({ page: 2, kind: "postit", geometrie: { boite: { x: 1, y: 1, l: 22, h: 8 } }, couleur: "#FEF3C7", texte });

describe("annotationsObservees", () => {
  it("undoes and redoes an addition, keeping the text typed since", async () => {
    const { lignes, ops } = table();
    const obs = creerAnnotationsObservees(ops, "d1");
    const id = (await obs.ajouter(postit()))!;
    await obs.modifier(id, { texte: "écrit après" });
    await obs.annuler();
    expect(lignes.has(id)).toBe(false);
    expect([obs.peutAnnuler(), obs.peutRefaire()]).toEqual([false, true]);
    await obs.refaire();
    expect(lignes.get(id)?.texte).toBe("écrit après");
    expect(obs.parPage().get(2)?.map((a) => a.id)).toEqual([id]);
  });

  it("undoes a deletion under the same id, and redo deletes it again", async () => {
    const { lignes, ops } = table();
    const obs = creerAnnotationsObservees(ops, "d1");
    const id = (await obs.ajouter(postit("garde")))!;
    await obs.effacer(id);
    expect(obs.total()).toBe(0);
    await obs.annuler();
    expect(lignes.get(id)).toMatchObject({ id, texte: "garde", geometrie: { boite: { x: 1, y: 1 } } });
    await obs.refaire();
    expect(lignes.has(id)).toBe(false);
  });

  it("a new action and a document switch empty the redo stack; a switch empties both", async () => {
    const { lignes, ops } = table();
    const obs = creerAnnotationsObservees(ops, "d1");
    const a = (await obs.ajouter(postit()))!;
    await obs.annuler();
    const b = (await obs.ajouter(postit()))!;
    expect(obs.peutRefaire()).toBe(false);
    await obs.annuler();
    expect(obs.peutRefaire()).toBe(true);
    obs.changerDocument("d2");
    expect([obs.peutAnnuler(), obs.peutRefaire()]).toEqual([false, false]);
    // Nothing of the first document can be touched from the second.
    await obs.annuler();
    await obs.refaire();
    // (b's redo would have revived it on the other document's screen.)
    expect([lignes.has(a), lignes.has(b)]).toEqual([false, false]);
  });
});
