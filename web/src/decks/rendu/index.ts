// Card rendering: a note and a template index turned into what a student
// sees. The sides (`cardFaces`, `renderCloze`), TeX (`renderMath`), the one
// path from a side to the page (`htmlCarte`, sanitised, typeset, pictures
// placed), picture addresses and warm-up, the occlusion view and the
// lightbox. None of it writes data.
export {
  clozeAt,
  clozeExit,
  clozeNumbers,
  clozeToPlain,
  maxClozeNumber,
  numeroTeste,
  renderCloze,
  type FacesCloze,
  type TeteCloze,
} from "./cloze";
export { cardFaces, cardPreviews, echapperHtml, type ApercuCarte, type FacesCarte } from "./faces";
export { chargerKatex, katexCharge, renderMath, typeset } from "./math";
export { HTML_VIDE, clesImages, htmlCarte, texteDeCote, type HtmlSur, type UrlsImages } from "./html";
export {
  brancherImages,
  estUneAdresse,
  oublierAdresseImage,
  prechaufferImages,
  urlConnue,
  urlImage,
  urlsConnues,
  type ResolveurImage,
} from "./images";
export {
  cleanMask,
  distinctGroups,
  groupColour,
  groupOf,
  groupeTeste,
  maskBox,
  masqueTeste,
  masquesDessines,
  newMaskId,
  readOcclusion,
  type VueOcclusion,
} from "./occlusion";
export { OcclusionCard, useUrlImage, type ProprietesOcclusion } from "./OcclusionCard";
export { Visionneuse, ZoomControl, bornerZoom, cadreAjuste, imageZoomable, type ImageZoomable, type Taille } from "./Zoom";
export { CoteCarte, type ProprietesCote } from "./CoteCarte";
