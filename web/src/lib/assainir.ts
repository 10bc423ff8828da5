// The one gate for HTML that comes from outside (imported or shared cards,
// Word documents, pasted HTML): nothing else in the page imports DOMPurify.
//
// The allow-list keeps what a card or a course note is made of: formatting,
// headings, lists, tables, styled spans, links and pictures. It drops every
// script, event handler, frame, form and style sheet, and any id or name that
// could shadow the page's own globals. Links keep their target only when it
// is http or https (the window hands those to the desktop's browser). A
// picture keeps its source only when it is one of ours: the vault's asset
// scheme, the page's own scheme, an object URL, or a data image; a picture
// named by an image key (`data-mkey`) keeps its key, and one with neither
// disappears.
import DOMPurify, { type Config, type DOMPurify as Purificateur } from "dompurify";

const BALISES = [
  "a", "abbr", "article", "aside", "b", "bdi", "bdo", "big", "blockquote", "br", "caption", "center", "cite", "code",
  "col", "colgroup", "dd", "del", "details", "dfn", "div", "dl", "dt", "em", "figcaption", "figure", "font", "footer",
  "h1", "h2", "h3", "h4", "h5", "h6", "header", "hr", "i", "img", "ins", "kbd", "li", "mark", "ol", "p", "pre", "q",
  "rp", "rt", "ruby", "s", "samp", "section", "small", "span", "strike", "strong", "sub", "summary", "sup", "table",
  "tbody", "td", "tfoot", "th", "thead", "tr", "tt", "u", "ul", "var", "wbr",
];

/** Attributes that hold no address. */
const ATTRIBUTS_SIMPLES = [
  "align", "alt", "bgcolor", "border", "cellpadding", "cellspacing", "class", "color", "colspan", "dir", "face",
  "height", "lang", "open", "reversed", "rowspan", "size", "span", "start", "style", "title", "type", "valign", "width",
];

/** Every source our pictures can have; links narrow it to http and https. */
const ADRESSES_PERMISES = /^(?:https?:|velunara-asset:|velunara:|blob:|data:image\/)/i;
const LIEN_PERMIS = /^https?:/i;
const IMAGE_PERMISE = /^(?:velunara-asset:|velunara:|blob:|data:image\/)/i;
const ESPACES = /[\u0000-\u0020\u00A0\u1680\u180E\u2000-\u2029\u205F\u3000]/g;

const CONFIG: Config = {
  ALLOWED_TAGS: BALISES,
  ALLOWED_ATTR: [...ATTRIBUTS_SIMPLES, "href", "src"],
  // Only href and src are checked as addresses.
  ADD_URI_SAFE_ATTR: ATTRIBUTS_SIMPLES,
  ALLOW_DATA_ATTR: true,
  ALLOWED_URI_REGEXP: ADRESSES_PERMISES,
  ALLOW_UNKNOWN_PROTOCOLS: false,
  SANITIZE_DOM: true,
  KEEP_CONTENT: true,
};

let instance: Purificateur | null = null;

/**
 * A DOMPurify of our own (its hooks are not shared with any other user of
 * the library), made on first use so that importing this module needs no
 * document.
 */
function purificateur(): Purificateur {
  if (instance) return instance;
  const p = DOMPurify(window);
  p.addHook("uponSanitizeAttribute", (noeud, donnees) => {
    const nom = donnees.attrName;
    if (nom !== "href" && nom !== "src") return;
    const valeur = donnees.attrValue.replace(ESPACES, "");
    const balise = noeud.nodeName.toLowerCase();
    const garde = nom === "href" ? balise === "a" && LIEN_PERMIS.test(valeur) : balise === "img" && IMAGE_PERMISE.test(valeur);
    if (!garde) donnees.keepAttr = false;
  });
  p.addHook("afterSanitizeAttributes", (noeud) => {
    if (noeud.nodeName.toLowerCase() !== "img") return;
    const element = noeud as Element;
    if (!element.hasAttribute("src") && !element.hasAttribute("data-mkey")) element.remove();
  });
  instance = p;
  return p;
}

/** Outside HTML made safe to insert, as text. */
export function assainirHtml(html: string): string {
  if (html === "") return "";
  return purificateur().sanitize(html, CONFIG);
}

/** Outside HTML made safe, as a fragment of the current document (to work on before inserting it). */
export function assainirFragment(html: string): DocumentFragment {
  return purificateur().sanitize(html, { ...CONFIG, RETURN_DOM_FRAGMENT: true }) ?? document.createDocumentFragment();
}
