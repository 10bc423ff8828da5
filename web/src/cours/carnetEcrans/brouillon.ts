// The notebook draft of an open document: what the form holds until it is
// added to the notebook. Kept out of React so that its rules are tested on
// their own: a draft with nothing in it is not saved, a second save while one
// runs is refused, and a failed save keeps the draft (with a short reason).
// The preview address of a captured picture is released whenever the picture
// leaves the draft.
import { traduire } from "../../lib/i18n";
import type { NouvelleErreur, StatutErreur } from "../annotations";

export interface Brouillon {
  readonly titre: string;
  readonly texte: string;
  readonly extrait: string;
  readonly statut: StatutErreur;
  readonly page: number | null;
  readonly image: { readonly image: Blob; readonly apercu: string } | null;
}

export const BROUILLON_VIDE: Brouillon = { titre: "", texte: "", extrait: "", statut: "a_voir", page: null, image: null };

export interface ContexteDocument {
  readonly documentId: string | null;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
}

export interface DependancesBrouillon {
  readonly ajouterErreur: (e: NouvelleErreur) => Promise<string>;
  readonly contexte: () => ContexteDocument;
  readonly apercu: (image: Blob) => string;
  readonly liberer: (apercu: string) => void;
  /** Called after every change of the draft or of the saving state. */
  readonly surChangement: () => void;
}

export interface EtatBrouillon {
  readonly brouillon: Brouillon;
  readonly enregistrement: boolean;
  /** The reason of the last failed save, until the next change. */
  readonly echec: string | null;
}

/** True when the draft holds something worth a mistake. */
export function brouillonPlein(b: Brouillon): boolean {
  return b.titre.trim() !== "" || b.texte.trim() !== "" || b.extrait.trim() !== "" || b.image !== null;
}

export function creerBrouillon(d: DependancesBrouillon) {
  let etat: EtatBrouillon = { brouillon: BROUILLON_VIDE, enregistrement: false, echec: null };
  const poser = (suite: Partial<EtatBrouillon>): void => {
    etat = { ...etat, ...suite };
    d.surChangement();
  };
  const lacher = (b: Brouillon): void => {
    if (b.image) d.liberer(b.image.apercu);
  };

  return {
    lire: (): EtatBrouillon => etat,

    majBrouillon(patch: Partial<Omit<Brouillon, "image">>): void {
      poser({ brouillon: { ...etat.brouillon, ...patch }, echec: null });
    },

    /** Replaces the draft's picture and page. */
    joindreCapture(image: Blob, page: number | null): void {
      lacher(etat.brouillon);
      poser({ brouillon: { ...etat.brouillon, image: { image, apercu: d.apercu(image) }, page }, echec: null });
    },

    retirerCapture(): void {
      lacher(etat.brouillon);
      poser({ brouillon: { ...etat.brouillon, image: null }, echec: null });
    },

    /** Adds the draft to the notebook; answers whether it saved. */
    async enregistrer(): Promise<boolean> {
      if (etat.enregistrement || !brouillonPlein(etat.brouillon)) return false;
      const b = etat.brouillon;
      poser({ enregistrement: true, echec: null });
      try {
        await d.ajouterErreur({
          ...d.contexte(),
          page: b.page,
          titre: b.titre,
          texte: b.texte,
          extrait: b.extrait,
          statut: b.statut,
          capture: b.image?.image ?? null,
        });
      } catch (e) {
        const raison = e instanceof Error && e.message !== "" ? e.message : traduire("Échec de l'enregistrement.");
        poser({ enregistrement: false, echec: raison });
        return false;
      }
      lacher(etat.brouillon);
      poser({ enregistrement: false, brouillon: BROUILLON_VIDE });
      return true;
    },

    /** Releases the preview (the document is closed). */
    fermer(): void {
      lacher(etat.brouillon);
    },
  };
}

export type BrouillonCarnet = ReturnType<typeof creerBrouillon>;
