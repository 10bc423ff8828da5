// The card editors: the rich field, the text and occlusion editors, the
// quick-add panel and the edit dispatcher.
export { RichField, type PoigneeRichField, type ProprietesRichField } from "./RichField";
export { CardEditor, type PoigneeCardEditor, type ProprietesCardEditor } from "./CardEditor";
export { OcclusionEditor, type ImageOcclusion, type ProprietesOcclusionEditor } from "./OcclusionEditor";
export { QuickAdd } from "./QuickAdd";
export { NoteEditor, type ProprietesNoteEditor } from "./NoteEditor";
export { MenusStyle } from "./MenusStyle";
export { COULEUR_SENTINELLE, POLICE_SENTINELLE, nettoyerSentinelles } from "./sentinelles";
import "./editeurs.css";
