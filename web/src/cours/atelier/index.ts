// The reading workshop of one document: the public face of web/src/cours/atelier.
export * from "./regles";
export * from "./texte";
export { creerAnnotationsObservees, type AnnotationsObservees, type OperationsAnnotations } from "./observees";
export { Atelier, CLE_MARGE, decouperCanvas, indiceOutil, type BrouillonCarnet, type DocumentAtelier, type OngletLateral, type ProprietesAtelier } from "./Atelier";
export { brancherAtelier, crochetsAtelier, type CrochetsAtelier, type PanneauAtelier } from "./crochets";
