// The reading workshop of one document: the public face of web/src/cours/atelier.
export * from "./regles";
export * from "./texte";
export { creerAnnotationsObservees, type AnnotationsObservees, type OperationsAnnotations } from "./observees";
export { Atelier, CLE_MARGE, decouperCanvas, indiceOutil, type BrouillonCarnet, type DispositionAtelier, type DocumentAtelier, type OngletLateral, type ProprietesAtelier } from "./Atelier";
export { brancherAtelier, crochetsAtelier, type CrochetsAtelier, type OngletsAtelier, type PanneauAtelier } from "./crochets";
export { texteDePage, indexerDocument, rectsDesOccurrences } from "./texte-couche";
export { creerRechercheDocument, PAGES_SANS_FEU_VERT, type EtatRecherche, type RechercheDocument, type SourceRecherche } from "./recherche";
export { coucheTexteOcr, preparerCoucheTexte, selectionnerMot, type MotOcr } from "./couche";
