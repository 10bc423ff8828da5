// The card workshop: the screen, its deck chooser, document picker and
// document pane, and the burning of a course's annotations into a crop.
export { Studio, TYPES_STUDIO } from "./Studio";
export { ChoixPaquet, sectionsDePaquets, type ProprietesChoixPaquet } from "./ChoixPaquet";
export { DocPicker, sectionsDeDocs, type ProprietesDocPicker } from "./DocPicker";
export { SourceViewer, decouperAvecAnnotations, CLE_ANNOTATIONS, BANDE_RENDU, LARGEUR_CANVAS, type ProprietesSourceViewer, type CommandeZoom } from "./SourceViewer";
export { burnAnnotations, type SurfaceBrulage } from "./burn";
export * from "./regles";
import "./studio.css";
