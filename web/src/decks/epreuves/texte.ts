// Plain text written by the student (a statement, an option, an
// explanation) turned into the HTML a session or a sheet shows: escaped,
// line breaks kept, then TeX between dollar signs typeset through the card
// rendering path, which sanitises before typesetting (KaTeX with `trust` off
// and bounded sizes). Question texts reach the page only through here.
import { renderMath } from "../rendu";

const ECHAPPES: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" };

export function echapperTexte(texte: string): string {
  return texte.replace(/[&<>"]/g, (c) => ECHAPPES[c]!).replace(/\r\n|\r|\n/g, "<br>");
}

export function htmlDeTexte(texte: string): string {
  return renderMath(echapperTexte(texte));
}
