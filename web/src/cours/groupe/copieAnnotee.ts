// Where the annotated-copy projection tells the group workspace about a PDF's
// annotated copy. Until it is connected, no copy is ever offered.
//
// The workspace asks only for a live PDF with annotations whose file is at
// most `PLAFOND_ANNOTE`; while the copy is not up to date it asks again every
// 3 s, at most 20 times, and stops when the selection changes.
import { declarerPrises, noterPrise } from "../../lib/prises";
export const PLAFOND_ANNOTE = 128 * 1024 * 1024;
export const PERIODE_COPIE_MS = 3000;
export const ESSAIS_COPIE = 20;

export interface EtatCopieAnnotee {
  /** The entry's signature equals the document's current annotation signature. */
  readonly aJour: boolean;
  /** The absolute path of the copy's file, to reveal in the file manager. */
  readonly chemin: string | null;
}

/** The state of a document's annotated copy, or null when none is made for it (no annotations, too large, not a PDF). */
export type LireCopieAnnotee = (documentId: string) => Promise<EtatCopieAnnotee | null>;

let lire: LireCopieAnnotee | null = null;

declarerPrises("cours.copieAnnotee");
export function brancherCopieAnnotee(f: LireCopieAnnotee | null): void {
  if (f) noterPrise("cours.copieAnnotee");
  lire = f;
}

export function copieAnnoteeBranchee(): LireCopieAnnotee | null {
  return lire;
}
