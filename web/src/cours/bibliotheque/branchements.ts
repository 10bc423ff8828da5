// What other parts of the program plug into the library pages. Each piece has
// a fallback, so the pages work before (and without) them:
//   BoutonImport, PanneauTrouves  the import button and the found-files panel: not drawn;
//   EspaceGroupe                  the group workspace: the group's documents as cards;
//   importDansRangement           files picked on a group page: uploaded into the group;
//   CarnetSansTableau, RondsMoyens  mistakes panel and reading-pass dots: not drawn;
//   SurcoucheAtelier              the workshop over the page: the document's workshop window.
import type { ComponentType } from "react";
import { declarerPrisesDe, noterPrisesDe } from "../../lib/prises";

export interface ProprietesBoutonImport {
  /** No year yet: nothing to import into. */
  readonly desactive: boolean;
  readonly semesterId?: string | null;
  readonly subjectId?: string | null;
}

export interface ProprietesPanneauTrouves {
  /** Called when the panel has filed documents: every cached view is read again. */
  readonly surFin: () => void;
}

export interface ProprietesEspaceGroupe {
  readonly chapterId: string;
  /** The `doc` query parameter. */
  readonly doc: string | null;
  readonly sousTitre: string;
}

export interface ProprietesSurcoucheAtelier {
  readonly doc: string;
  readonly fermer: () => void;
  /** Shown under the title of the document first asked for. */
  readonly sousTitre?: string;
  /** The page that document opens at. */
  readonly page?: number;
}

export interface BranchementsBibliotheque {
  BoutonImport?: ComponentType<ProprietesBoutonImport>;
  PanneauTrouves?: ComponentType<ProprietesPanneauTrouves>;
  EspaceGroupe?: ComponentType<ProprietesEspaceGroupe>;
  importDansRangement?: (fichiers: readonly File[], cible: { chapterId: string; rangementId: null }) => Promise<void>;
  CarnetSansTableau?: ComponentType<{ readonly place: "cours" }>;
  /** A document's reading passes as dots, read by the piece itself. */
  RondsMoyens?: ComponentType<{ readonly documentId: string }>;
  SurcoucheAtelier?: ComponentType<ProprietesSurcoucheAtelier>;
}

const branches: BranchementsBibliotheque = {};

/** Plugs pieces into the library pages; answers the unplugging of exactly these. */
declarerPrisesDe<Omit<BranchementsBibliotheque, "importDansRangement">>("bibliotheque", {
  BoutonImport: true,
  PanneauTrouves: true,
  EspaceGroupe: true,
  CarnetSansTableau: true,
  RondsMoyens: true,
  SurcoucheAtelier: true,
});

export function brancherBibliotheque(pieces: BranchementsBibliotheque): () => void {
  noterPrisesDe("bibliotheque", pieces);
  Object.assign(branches, pieces);
  return () => {
    for (const cle of Object.keys(pieces) as (keyof BranchementsBibliotheque)[]) {
      if (branches[cle] === pieces[cle]) delete branches[cle];
    }
  };
}

export function branchements(): Readonly<BranchementsBibliotheque> {
  return branches;
}
