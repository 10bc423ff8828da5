// What later features put into the workshop screen, neutral until they do:
// the passes and chrono of the header, the OCR strip, text and words, the side
// panel's tabs (which receive the notebook draft), the annotated-PDF export,
// the flush of pending work bundles, the search hits of another source, and
// the strip of the chapter's documents.
// Each feature fills its entries with `brancherAtelier` at start-up.
import type { ReactNode } from "react";
import { declarerPrisesDe, noterPrisesDe } from "../../lib/prises";
import type { TouchePage } from "../lecteur/pages";
import type { PDFDocumentProxy } from "../lecteur/pdf";
import type { MotOcr } from "./couche";

/** The document a workshop shows. */
export interface DocumentAtelier {
  id: string;
  kind: string;
  title: string;
  subject?: string | null;
  chapter?: string | null;
  subjectId?: string | null;
  chapterId?: string | null;
  groupId?: string | null;
}

export type OngletLateral = "notes" | "carnet";

/** What the capture tool and the capture button leave for the notebook. */
export interface BrouillonCarnet {
  extrait?: string;
  page: number;
  image?: string;
}

export interface PanneauAtelier {
  onglet: OngletLateral;
  document: DocumentAtelier;
  /** The notebook draft the screen filled: {excerpt, page, picture}. */
  brouillon: BrouillonCarnet | null;
  fermer(): void;
  changerOnglet?(onglet: OngletLateral): void;
  /** Scrolls the pages to one (a note of the list was pressed). */
  allerALaPage?(page: number): void;
  /** Arms the capture tool for the notebook; `captureArmee` while it is. */
  armerCapture?(): void;
  captureArmee?: boolean;
}

/** What the recognition strip needs of the screen. */
export interface ContexteOcr {
  pdf: PDFDocumentProxy | null;
  page: number;
  /** The viewer found no text of its own on the current page. */
  pageSansTexte: boolean;
}

/** What the strip of the chapter's documents gets from the screen. */
export interface OngletsAtelier {
  document: DocumentAtelier;
  ouvrirIci?(doc: DocumentAtelier): void;
  ouvrirACote?(doc: DocumentAtelier): void;
  detacher?(doc: DocumentAtelier): void;
  autreCours?(): void;
}

export interface CrochetsAtelier {
  passes(documentId: string): ReactNode;
  export(documentId: string): ReactNode;
  bandeOcr(documentId: string, contexte?: ContexteOcr): ReactNode;
  panneau(p: PanneauAtelier): ReactNode;
  erreursOuvertes(documentId: string): number;
  pieces(documentId: string): number;
  /** Listens to changes of the two counts above; answers the removal. */
  ecouterCompteurs(rappel: () => void): () => void;
  /** The OCR text of a page, when it was recognised. */
  texteOcr(documentId: string, page: number): string | null;
  /** The recognised words of a page, when it was recognised. */
  motsOcr?(documentId: string, page: number): readonly MotOcr[] | null;
  /** Listens to new OCR results of a document (its text layers are then built again); answers the removal. */
  ecouterOcr?(documentId: string, rappel: () => void): () => void;
  /** Called when a page turned out to have no text of its own (and no recognised words). */
  signalerPageVide(documentId: string, page: number): void;
  touches?(page: number): readonly TouchePage[];
  /** The strip of the chapter's documents under the header; none by default. */
  onglets?(p: OngletsAtelier): ReactNode;
  viderPaquetsEnAttente(documentId: string): Promise<void>;
}


export const crochetsAtelier: CrochetsAtelier = {
  passes: () => null,
  export: () => null,
  bandeOcr: () => null,
  panneau: () => null,
  erreursOuvertes: () => 0,
  pieces: () => 0,
  ecouterCompteurs: () => () => undefined,
  texteOcr: () => null,
  signalerPageVide: () => undefined,
  viderPaquetsEnAttente: () => Promise.resolve(),
};

// The entries every window fills; the others keep their neutral value.
declarerPrisesDe<Omit<CrochetsAtelier, "touches">>("atelier", {
  passes: true,
  export: true,
  bandeOcr: true,
  panneau: true,
  erreursOuvertes: true,
  pieces: true,
  ecouterCompteurs: true,
  texteOcr: true,
  motsOcr: true,
  ecouterOcr: true,
  signalerPageVide: true,
  onglets: true,
  viderPaquetsEnAttente: true,
});

export function brancherAtelier(crochets: Partial<CrochetsAtelier>): void {
  noterPrisesDe("atelier", crochets);
  Object.assign(crochetsAtelier, crochets);
}
