// The two sides of a card, by note type and template index, and the list of
// a note's cards that the editors and the card browser preview.
//
// Sides are the note's own HTML (or HTML built from it for clozes): they
// still hold image keys and TeX, and they come from outside. `htmlCarte`
// turns a side into what may be inserted in the page.
import { traduire } from "../../lib/i18n";
import { templateIndexes, type NoteFields } from "../notes";
import { numeroTeste, renderCloze } from "./cloze";

export interface FacesCarte {
  recto: string;
  verso: string;
}

export interface ApercuCarte {
  index: number;
  titre: string;
  recto: string;
  verso: string;
}

function texte(v: unknown): string {
  return typeof v === "string" ? v : "";
}

const ECHAPPEMENTS: Readonly<Record<string, string>> = { "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" };

/** Text written as HTML text. */
export function echapperHtml(t: string): string {
  return t.replace(/[&<>"']/g, (c) => ECHAPPEMENTS[c]!);
}

/**
 * The TeX source of a "latex" note as a side. With dollar signs it is HTML
 * whose formulas get typeset; without, it is shown as it is written, never
 * read as HTML.
 */
function coteLatex(source: string): string {
  return source.includes("$") ? source : echapperHtml(source);
}

/** The recto and verso HTML of the card of template index `index`. */
export function cardFaces(type: unknown, fields: NoteFields, index: number): FacesCarte {
  switch (type) {
    case "cloze": {
      const { front, back } = renderCloze(texte(fields.text), index);
      return { recto: front, verso: back };
    }
    case "basic_reversed":
      return index === 1
        ? { recto: texte(fields.back), verso: texte(fields.front) }
        : { recto: texte(fields.front), verso: texte(fields.back) };
    case "latex": {
      const latex = coteLatex(texte(fields.latex));
      const front = texte(fields.front);
      const back = texte(fields.back);
      return { recto: front !== "" ? front : latex, verso: back !== "" ? back : latex };
    }
    case "image_occlusion":
      return { recto: "", verso: "" };
    default:
      return { recto: texte(fields.front), verso: texte(fields.back) };
  }
}

function titreDe(type: unknown, fields: NoteFields, index: number): string {
  if (type === "cloze") return traduire("Trou {n}", { n: numeroTeste(texte(fields.text), index) ?? index + 1 });
  if (type === "basic_reversed") return index === 1 ? traduire("Verso → recto") : traduire("Recto → verso");
  return traduire("La carte");
}

/** One entry per card of the note, in template-index order. */
export function cardPreviews(type: unknown, fields: NoteFields): ApercuCarte[] {
  return templateIndexes(type, fields).map((index) => ({ index, titre: titreDe(type, fields, index), ...cardFaces(type, fields, index) }));
}
