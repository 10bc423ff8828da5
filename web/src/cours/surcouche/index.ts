// The workshop overlay, its split, strip and course picker, and the view of a
// workshop window: the public face of web/src/cours/surcouche.
export * from "./regles";
export { DeuxVolets, type ProprietesDeuxVolets } from "./DeuxVolets";
export { OngletsPolys, cleOnglets, ongletsDeLAtelier, type DocumentSurcouche, type ProprietesOngletsPolys } from "./OngletsPolys";
export { ChoixCoursACote, type ProprietesChoixCoursACote } from "./ChoixCoursACote";
export { SurcoucheAtelier, documentDeLaBase, type ProprietesSurcoucheAtelier } from "./SurcoucheAtelier";
export { FenetreAtelier, type ProprietesFenetreAtelier } from "./FenetreAtelier";
import "./surcouche.css";
