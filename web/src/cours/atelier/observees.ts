// The annotations of the open document with their undo and redo stacks.
//
// Each undo entry is {addition, id} or {deletion, annotation}; undoing an
// addition deletes the annotation and keeps its record as it is then (so a
// redo brings back the text typed since); undoing a deletion rewrites the
// record under its id. A new addition or deletion empties the redo stack;
// changes of text, place or type are not undoable. Both stacks are emptied
// when another document opens: their entries would otherwise delete or
// revive annotations of a document no longer shown.
import type { Annotation, NouvelleAnnotation, PatchAnnotation } from "../annotations";

export interface OperationsAnnotations {
  lister(documentId: string): readonly Annotation[];
  ajouter(documentId: string, a: NouvelleAnnotation): Promise<string | null>;
  modifier(id: string, patch: PatchAnnotation): Promise<unknown>;
  supprimer(id: string): Promise<void>;
  restaurer(a: Annotation): Promise<void>;
}

type Entree = { genre: "addition"; id: string } | { genre: "deletion"; annotation: Annotation };

export interface AnnotationsObservees {
  document(): string | null;
  /** Opens another document: both stacks are emptied. */
  changerDocument(documentId: string | null): void;
  ajouter(a: NouvelleAnnotation): Promise<string | null>;
  modifier(id: string, patch: PatchAnnotation): Promise<void>;
  effacer(id: string): Promise<void>;
  annuler(): Promise<void>;
  refaire(): Promise<void>;
  peutAnnuler(): boolean;
  peutRefaire(): boolean;
  parPage(): ReadonlyMap<number, readonly Annotation[]>;
  total(): number;
  /** Called after each change of the stacks. */
  ecouter(rappel: () => void): () => void;
}

export function creerAnnotationsObservees(ops: OperationsAnnotations, documentId: string | null = null): AnnotationsObservees {
  let doc = documentId;
  let annulables: Entree[] = [];
  let refaisables: Entree[] = [];
  const ecouteurs = new Set<() => void>();
  const prevenir = (): void => ecouteurs.forEach((e) => e());
  const trouver = (id: string): Annotation | undefined => (doc ? ops.lister(doc).find((a) => a.id === id) : undefined);

  async function defaire(entree: Entree): Promise<Entree | null> {
    if (entree.genre === "addition") {
      const annotation = trouver(entree.id);
      if (!annotation) return null;
      await ops.supprimer(entree.id);
      return { genre: "deletion", annotation };
    }
    await ops.restaurer(entree.annotation);
    return { genre: "addition", id: entree.annotation.id };
  }

  return {
    document: () => doc,
    changerDocument(id) {
      if (id === doc) return;
      doc = id;
      annulables = [];
      refaisables = [];
      prevenir();
    },
    async ajouter(a) {
      if (!doc) return null;
      const id = await ops.ajouter(doc, a);
      if (id) {
        annulables.push({ genre: "addition", id });
        refaisables = [];
        prevenir();
      }
      return id;
    },
    async modifier(id, patch) {
      await ops.modifier(id, patch);
    },
    async effacer(id) {
      const annotation = trouver(id);
      await ops.supprimer(id);
      if (annotation) {
        annulables.push({ genre: "deletion", annotation });
        refaisables = [];
        prevenir();
      }
    },
    async annuler() {
      const entree = annulables.pop();
      if (!entree) return;
      const inverse = await defaire(entree);
      if (inverse) refaisables.push(inverse);
      prevenir();
    },
    async refaire() {
      const entree = refaisables.pop();
      if (!entree) return;
      const inverse = await defaire(entree);
      if (inverse) annulables.push(inverse);
      prevenir();
    },
    peutAnnuler: () => annulables.length > 0,
    peutRefaire: () => refaisables.length > 0,
    parPage() {
      const pages = new Map<number, Annotation[]>();
      for (const a of doc ? ops.lister(doc) : []) {
        const liste = pages.get(a.page);
        if (liste) liste.push(a);
        else pages.set(a.page, [a]);
      }
      return pages;
    },
    total: () => (doc ? ops.lister(doc).length : 0),
    ecouter(rappel) {
      ecouteurs.add(rappel);
      return () => ecouteurs.delete(rappel);
    },
  };
}
