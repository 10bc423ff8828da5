// The Word view of the group workspace: a .docx file fetched from its page
// address, its archive checked, converted to HTML in a worker and made safe.
//
// What must stay true:
//  1. A .docx is a zip archive: its declared entry sizes are checked against
//     small caps before anything is converted (lib/zip.ts), so a bomb is
//     refused without inflating it; the converter then gets only the entries
//     our reader inflated under those caps (word-archive.ts), never the file.
//  2. The converter's HTML reaches the page only through assainir.ts, and
//     then keeps images only as data images of the file itself: links keep
//     http(s) addresses only, and nothing runs.
//  3. The conversion runs in a worker ended after `DELAI_WORD_MS`: a file
//     that makes the converter spin shows an error, never a frozen window.
import { assainirFragment } from "../lib/assainir";
import { traduire } from "../lib/i18n";
import { dansUnWorkerBorne } from "../lib/travail";
import { lireRepertoireZip, sourceZip } from "../lib/zip";
import { LIMITES_WORD } from "./word-archive";

export const DELAI_WORD_MS = 30_000;

export type ConvertirWord = (octets: ArrayBuffer) => Promise<string>;

/** The converter in a worker of its own, ended after the delay or the answer. */
export const convertirDansUnWorker: ConvertirWord = (octets) =>
  dansUnWorkerBorne<string>(
    () => new Worker(new URL("./word.worker.ts", import.meta.url), { type: "module" }),
    octets,
    [octets],
    DELAI_WORD_MS,
    "conversion trop longue, arrêtée",
  );

/** Converter HTML made safe, with images kept only as data images. */
export function htmlWordSur(html: string): string {
  const fragment = assainirFragment(html);
  for (const img of [...fragment.querySelectorAll("img")]) {
    if (!/^data:image\//i.test(img.getAttribute("src") ?? "")) img.remove();
  }
  const boite = document.createElement("div");
  boite.append(fragment);
  return boite.innerHTML.trim();
}

/** The HTML of the Word document at a page address; fails with a text for the user. */
export async function wordEnHtml(adresse: string, convertir: ConvertirWord = convertirDansUnWorker): Promise<string> {
  const reponse = await fetch(adresse);
  if (!reponse.ok) throw new Error(traduire("Lecture impossible ({statut})", { statut: reponse.status }));
  const octets = await reponse.arrayBuffer();
  await lireRepertoireZip(sourceZip(new Uint8Array(octets)), LIMITES_WORD);
  const html = htmlWordSur((await convertir(octets)).trim());
  if (html !== "") return html;
  const p = document.createElement("p");
  const i = document.createElement("em");
  i.textContent = traduire(
    "Ce document ne contient pas de texte lisible ici (zones de texte, images seules…). « Ouvrir » l'affichera dans Word.",
  );
  p.append(i);
  return p.outerHTML;
}
