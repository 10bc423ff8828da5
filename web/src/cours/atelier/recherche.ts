// The search of one document: the query, its index (the normalised text of
// every page, read once after the go-ahead for long documents), the progress
// of the indexing, and a cursor over the results that wraps both ways.
//
//   vide ──query──▶ attend le feu vert (over 120 pages) ──"Chercher"──▶ indexe ──▶ prêt
//                   └──────────── (120 pages or fewer) ──────────────▶ indexe
//   indexe ──"Arrêter"──▶ no index, no go-ahead;   another document ──▶ everything reset
import { chercherDansPages, normaliserRecherche, type ResultatRecherche } from "./texte";
import { indexerDocument } from "./texte-couche";

export const PAGES_SANS_FEU_VERT = 120;
const INTERVALLE_PROGRES = 100;
/** A page with fewer characters than this (white space removed) is read from its OCR text when it has one. */
export const TEXTE_MIN_AVANT_OCR = 24;

export interface SourceRecherche {
  pages: number;
  lirePage(page: number): Promise<string>;
  texteOcr?(page: number): string | null;
}

export interface EtatRecherche {
  motif: string;
  pret: boolean;
  progres: { faites: number; total: number } | null;
  attendFeuVert: boolean;
  resultats: readonly ResultatRecherche[];
  courant: ResultatRecherche | null;
  /** 1-based rank of the cursor, 0 without results. */
  rangAffiche: number;
  /** Pages of the document, for "{n} pages à parcourir". */
  pages: number;
}

export interface RechercheDocument {
  etat(): EtatRecherche;
  saisir(motif: string): void;
  feuVert(): void;
  arreter(): void;
  suivant(): void;
  precedent(): void;
  changerDocument(source: SourceRecherche | null): void;
  ecouter(rappel: () => void): () => void;
}

export function creerRechercheDocument(source0: SourceRecherche | null = null): RechercheDocument {
  let source = source0;
  let motif = "";
  let index: string[] | null = null;
  let progres: { faites: number; total: number } | null = null;
  let feu = false;
  let curseur = 0;
  let tour = 0; // the indexing that may still write; any other has been stopped
  let resultats: ResultatRecherche[] = [];
  let annonce = 0;
  let instantane: EtatRecherche | null = null;
  const ecouteurs = new Set<() => void>();

  const changer = (): void => {
    instantane = null;
    ecouteurs.forEach((e) => e());
  };
  const recalculer = (): void => {
    resultats = index ? chercherDansPages(index, motif, true) : [];
  };

  function peutIndexer(): boolean {
    return !!source && !index && !progres && motif.trim() !== "" && (source.pages <= PAGES_SANS_FEU_VERT || feu);
  }

  function lancer(): void {
    if (!peutIndexer() || !source) return;
    const s = source;
    const moi = ++tour;
    progres = { faites: 0, total: s.pages };
    const lire = async (page: number): Promise<string> => {
      const texte = await s.lirePage(page);
      const ocr = texte.replace(/\s/g, "").length < TEXTE_MIN_AVANT_OCR ? s.texteOcr?.(page) : null;
      // Each page is normalised once, here: a keystroke then only searches.
      return normaliserRecherche(ocr ?? texte);
    };
    void indexerDocument(
      lire,
      s.pages,
      (faites, total) => {
        if (moi !== tour) return;
        progres = { faites, total };
        // The screen hears the progress at most every 100 ms: each hearing draws it again.
        const maintenant = Date.now();
        if (faites === 1 || maintenant - annonce >= INTERVALLE_PROGRES) {
          annonce = maintenant;
          changer();
        } else instantane = null;
      },
      () => moi === tour,
    )
      .catch((erreur: unknown) => {
        console.error("[atelier] indexation impossible :", erreur);
        return moi === tour ? [] : null;
      })
      .then((textes) => {
        if (moi !== tour || !textes) return;
        index = textes;
        progres = null;
        recalculer();
        changer();
      });
    changer();
  }

  return {
    etat() {
      if (instantane) return instantane;
      const n = resultats.length;
      const rang = n > 0 ? ((curseur % n) + n) % n : -1;
      instantane = {
        motif,
        pret: index !== null,
        progres,
        attendFeuVert: !!source && !index && !progres && motif.trim() !== "" && source.pages > PAGES_SANS_FEU_VERT && !feu,
        resultats,
        courant: rang >= 0 ? resultats[rang] : null,
        rangAffiche: rang + 1,
        pages: source?.pages ?? 0,
      };
      return instantane;
    },
    saisir(m) {
      motif = m;
      curseur = 0;
      recalculer();
      lancer();
      changer();
    },
    feuVert() {
      feu = true;
      lancer();
      changer();
    },
    arreter() {
      tour++;
      progres = null;
      feu = false;
      changer();
    },
    suivant() {
      curseur++;
      changer();
    },
    precedent() {
      curseur--;
      changer();
    },
    changerDocument(s) {
      if (s === source) return;
      tour++;
      source = s;
      index = null;
      progres = null;
      feu = false;
      curseur = 0;
      recalculer();
      lancer();
      changer();
    },
    ecouter(rappel) {
      ecouteurs.add(rappel);
      return () => ecouteurs.delete(rappel);
    },
  };
}
