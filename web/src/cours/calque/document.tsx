// The annotation layer and margin column of one document, bound to the
// window's store: what a document view puts over its pages. The reading
// workshop builds its own around the same components; this serves where a
// document is read with the `lecture` tool (the workshop window until the
// workshop is there) and, inert, behind the card workshop.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from "react";
import * as db from "../../db";
import { listerAnnotations, modifierAnnotation, supprimerAnnotation, type Annotation, type PatchAnnotation } from "../annotations";
import type { CalquesPage } from "../lecteur/pages";
import type { AdresseDuDocument, DocumentAOuvrir } from "../lecteur/source";
import { Visionneuse } from "../lecteur/visionneuse";
import { CalqueAnnotations } from "./CalqueAnnotations";
import { ColonneMarge, type AnnotationRemarque } from "./ColonneMarge";
import { patchReancrage } from "./geometrie";
import { rectsDeLaSelection } from "./selection";

const AUCUNE: readonly Annotation[] = [];

function ecouter(rappel: () => void): () => void {
  window.addEventListener(db.EVENEMENT_CHANGEMENT, rappel);
  return () => window.removeEventListener(db.EVENEMENT_CHANGEMENT, rappel);
}

/** The document's annotations, following the window's changes (the same list while nothing of it changed). */
export function useAnnotationsDuDocument(documentId: string | null): readonly Annotation[] {
  const lire = useCallback(() => (documentId ? listerAnnotations(documentId) : AUCUNE), [documentId]);
  return useSyncExternalStore(ecouter, lire, lire);
}

export interface OptionsCalques {
  outil?: string | null;
  inert?: boolean;
}

export interface CalquesDuDocument {
  calques: CalquesPage;
  /** The document has at least one remark: the margin column is shown. */
  margeVisible: boolean;
  /** A remark is being given a new passage: the pages need their text layer. */
  reancrage: string | null;
}

const signaler = (promesse: Promise<unknown>): void =>
  void promesse.catch((erreur: unknown) => console.error("[atelier] annotation non enregistrée", erreur));

export function useCalquesDuDocument(documentId: string | null, { outil = "lecture", inert = false }: OptionsCalques = {}): CalquesDuDocument {
  const annotations = useAnnotationsDuDocument(documentId);
  const [active, setActive] = useState<string | null>(null);
  const [reancrage, setReancrage] = useState<string | null>(null);

  const parPage = useMemo(() => {
    const pages = new Map<number, Annotation[]>();
    for (const a of annotations) {
      const liste = pages.get(a.page);
      if (liste) liste.push(a);
      else pages.set(a.page, [a]);
    }
    return pages;
  }, [annotations]);
  const avecRemarques = annotations.some((a) => a.kind === "remarque");

  const modifier = useCallback((id: string, patch: PatchAnnotation) => signaler(modifierAnnotation(id, patch)), []);
  const supprimer = useCallback((id: string) => signaler(supprimerAnnotation(id)), []);

  // The next text selection released on a page gives the remark its new passage.
  useEffect(() => {
    if (reancrage === null || inert) return;
    const relache = (): void => {
      const choix = rectsDeLaSelection(document.getSelection());
      if (!choix) return;
      modifier(reancrage, patchReancrage(choix.page, choix.rects, choix.texte));
      document.getSelection()?.removeAllRanges();
      setReancrage(null);
    };
    document.addEventListener("pointerup", relache);
    return () => document.removeEventListener("pointerup", relache);
  }, [reancrage, inert, modifier]);

  const calques = useMemo<CalquesPage>(
    () => ({
      annotations: (page) => (
        <CalqueAnnotations
          annotations={parPage.get(page) ?? AUCUNE}
          outil={outil}
          supprimer={supprimer}
          modifier={modifier}
          remarqueActive={active}
          inert={inert}
        />
      ),
      marge:
        avecRemarques && !inert
          ? (page) => (
              <ColonneMarge
                remarques={(parPage.get(page) ?? AUCUNE).filter((a): a is AnnotationRemarque => a.kind === "remarque")}
                active={active}
                setActive={setActive}
                reancrage={reancrage}
                demarrerReancrage={setReancrage}
                modifier={modifier}
                supprimer={supprimer}
              />
            )
          : undefined,
    }),
    [parPage, outil, inert, active, reancrage, avecRemarques, modifier, supprimer],
  );

  return { calques, margeVisible: avecRemarques && !inert, reancrage };
}

export interface ProprietesVisionneuseAnnotee {
  doc: DocumentAOuvrir | null;
  adresseDe: AdresseDuDocument;
  outil?: string | null;
  inert?: boolean;
}

/** A document view with its annotations, post-its and margin cards over the pages. */
export function VisionneuseAnnotee({ doc, adresseDe, outil = "lecture", inert = false }: ProprietesVisionneuseAnnotee) {
  const { calques, margeVisible, reancrage } = useCalquesDuDocument(doc?.id ?? null, { outil, inert });
  return (
    <Visionneuse
      doc={doc}
      adresseDe={adresseDe}
      calques={calques}
      margeVisible={margeVisible}
      texteDemande={outil === "lecture" || reancrage !== null}
    />
  );
}
