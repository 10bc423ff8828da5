// From a card side to what the page inserts: the side is sanitised (the one
// gate for outside HTML), its formulas typeset, and its pictures given the
// display address of their image key when it is known. The result is branded
// `HtmlSur`; components that insert HTML take only that.
import { assainirFragment } from "../../lib/assainir";
import { texteDeHtml } from "../../lib/texte-html";
import { composerFormules, versHtml } from "./math";

declare const sur: unique symbol;
/** HTML that went through `htmlCarte`: safe to insert. */
export type HtmlSur = string & { readonly [sur]: true };

export const HTML_VIDE = "" as HtmlSur;

/** Display addresses of image keys, as far as they are known. */
export type UrlsImages = ReadonlyMap<string, string>;

// What a resolved picture address may be: the vault's asset scheme, the
// page's scheme, an object URL, or a data image.
const ADRESSE_IMAGE = /^(?:velunara-asset:|velunara:|blob:|data:image\/)/i;

/** A card side made safe, typeset, and with the known picture addresses. */
export function htmlCarte(html: string, urls?: UrlsImages): HtmlSur {
  if (html === "") return HTML_VIDE;
  const fragment = assainirFragment(html);
  if (html.includes("$")) composerFormules(fragment);
  if (urls && urls.size > 0 && html.includes("data-mkey")) {
    for (const img of fragment.querySelectorAll("img[data-mkey]")) {
      const url = urls.get(img.getAttribute("data-mkey")!);
      if (url !== undefined && ADRESSE_IMAGE.test(url)) img.setAttribute("src", url);
    }
  }
  return versHtml(fragment) as HtmlSur;
}

const CLE_IMAGE = /data-mkey\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/gi;

/** The image keys named by a side's pictures, each once. */
export function clesImages(html: string): string[] {
  if (!html.includes("data-mkey")) return [];
  const cles = new Set<string>();
  for (const m of html.matchAll(CLE_IMAGE)) {
    const cle = m[1] ?? m[2] ?? m[3] ?? "";
    if (cle !== "") cles.add(cle);
  }
  return [...cles];
}

/** The plain text of a side (the expected answer of a type-in card), as every screen reads HTML as text. */
export function texteDeCote(html: string): string {
  return texteDeHtml(html);
}
