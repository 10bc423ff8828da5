// Text editing of a post-it or a remark card: pressing the text opens the
// field, leaving it saves a changed text, Ctrl or Command + Enter ends the
// editing, and Escape or "Renoncer" gives the saved text back (deleting the
// annotation when that text is empty: it was new and nothing was written).
import { useCallback, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { amorcerClavier, focaliserChamp } from "../clavier";

export interface EditionTexte {
  edition: boolean;
  brouillon: string;
  setBrouillon(texte: string): void;
  ouvrir(): void;
  garder(): void;
  renoncer(): void;
  champ: (el: HTMLTextAreaElement | null) => void;
  surTouche(e: KeyboardEvent<HTMLTextAreaElement>): void;
  surSortie(): void;
}

export function useEditionTexte(
  sauve: string,
  sauver: (texte: string) => void,
  supprimer: () => void,
  ouvertAuDepart: boolean,
): EditionTexte {
  const [edition, setEdition] = useState(ouvertAuDepart);
  const [brouillon, setBrouillon] = useState(sauve);
  // Set while the field closes by a cancel, so that its blur saves nothing.
  const fini = useRef(false);

  useEffect(() => {
    if (!edition) setBrouillon(sauve);
  }, [sauve, edition]);

  const ouvrir = useCallback(() => {
    amorcerClavier();
    fini.current = false;
    setBrouillon(sauve);
    setEdition(true);
  }, [sauve]);

  const garder = useCallback(() => {
    if (fini.current) return;
    fini.current = true;
    setEdition(false);
    if (brouillon !== sauve) sauver(brouillon);
  }, [brouillon, sauve, sauver]);

  const renoncer = useCallback(() => {
    fini.current = true;
    setEdition(false);
    setBrouillon(sauve);
    if (sauve === "") supprimer();
  }, [sauve, supprimer]);

  return {
    edition,
    brouillon,
    setBrouillon,
    ouvrir,
    garder,
    renoncer,
    champ: (el) => {
      if (el && document.activeElement !== el) focaliserChamp(el);
    },
    surTouche(e) {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        renoncer();
      } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
        e.preventDefault();
        garder();
      }
    },
    surSortie: garder,
  };
}

/** Keeps a drag's pointer on the element; a pointer already gone (or not a real one) is let be. */
export function capturer(el: Element, pointerId: number): void {
  try {
    el.setPointerCapture?.(pointerId);
  } catch {
    // The drag still follows while the pointer stays over the element.
  }
}
