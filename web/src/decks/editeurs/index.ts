// The card editors: the rich field, the text and occlusion editors, the
// quick-add panel, the edit dispatcher, and the page that hosts them at
// /flashcards/studio until the card workshop takes it over.
export { RichField, type PoigneeRichField, type ProprietesRichField } from "./RichField";
export { CardEditor, type PoigneeCardEditor, type ProprietesCardEditor } from "./CardEditor";
export { OcclusionEditor, type ImageOcclusion, type ProprietesOcclusionEditor } from "./OcclusionEditor";
export { QuickAdd } from "./QuickAdd";
export { NoteEditor } from "./NoteEditor";
export { MenusStyle } from "./MenusStyle";
export { COULEUR_SENTINELLE, POLICE_SENTINELLE, nettoyerSentinelles } from "./sentinelles";
export { Studio } from "./Studio";
import "./editeurs.css";
