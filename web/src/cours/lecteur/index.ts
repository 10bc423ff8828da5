// The document viewer: the public face of web/src/cours/lecteur. It is loaded
// on demand (it brings the PDF renderer with it), so the rest of the page
// imports it with `import()` or through a lazy screen.
export * from "./geometrie";
export { ouvrirOctets, longueurDeContentRange, TAILLE_MORCEAU, type SourceOctets } from "./octets";
export {
  ouvrirPdf,
  fermerPdf,
  tailleDePage,
  dessinerPage,
  estAnnulation,
  construireCoucheTexte,
  lectures as lecturesPdf,
  type CoucheTexte,
  type PDFDocumentProxy,
  type PDFPageProxy,
} from "./pdf";
export { renderFirstPage, compterPages } from "./vignettes";
export { creerCacheVignettes, PREFIXE_VIGNETTE, type CacheVignettes } from "./cache-vignettes";
export { sourceDuDocument, useSourceDuDocument, type SourceDocument, type EtatSource, type DocumentAOuvrir } from "./source";
export { zoomDePage, boitesDesPages, type ZoomDePage } from "./zoom";
export { PilePages, PagePdf, PageImage, allerALaPage, type CalquesPage, type TouchePage, type ProprietesPilePages } from "./pages";
export { Visionneuse } from "./visionneuse";
