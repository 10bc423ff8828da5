// The annotation layer of a page, its post-its and the margin column of
// remarks: the public face of web/src/cours/calque. The arithmetic
// (placement, drags, the eraser's hits) is pure, in geometrie.ts.
export * from "./geometrie";
export { CalqueAnnotations, OUTIL_GOMME, type ProprietesCalque } from "./CalqueAnnotations";
export { ColonneMarge, type AnnotationRemarque, type ProprietesColonneMarge } from "./ColonneMarge";
export { MenuType, type ProprietesMenuType } from "./MenuType";
export { Postit, type ProprietesPostit } from "./Postit";
export { rectsDeLaSelection, type PassageChoisi } from "./selection";
export {
  useAnnotationsDuDocument,
  useCalquesDuDocument,
  VisionneuseAnnotee,
  type CalquesDuDocument,
  type OptionsCalques,
  type ProprietesVisionneuseAnnotee,
} from "./document";
