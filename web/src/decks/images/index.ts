// Card pictures in the vault: storing a pasted, dropped or chosen picture
// under a new image key, and giving the pictures of a field's HTML their
// display addresses. A picture's file name is always generated (never the
// name it came with), only image types are stored, and a key from a note
// becomes a path only through `cheminImage`.
//
// Display addresses come from the rendering's `urlImage`, which the full
// lookup (vault file, then the device's cache, then the web service) replaces
// once connected.
import { cacheBlob } from "../../api";
import { vaultWrite } from "../../lib/bridge";
import { traduire } from "../../lib/i18n";
import { cheminImage, nouvelleCleImage } from "../cles-images";
import { urlImage } from "../rendu";

export { IMAGES_DIR, cheminImage, estCleLocale, extensionImage, nouvelleCleImage } from "../cles-images";
export { urlImage } from "../rendu";

function nouvelId(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    /* below */
  }
  return `${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

/** Whether a picture can be stored: its type (given, else its own) is an image type. */
export function estUneImage(blob: Blob, type?: string): boolean {
  const t = (type || blob.type || "image/png").toLowerCase();
  return t.startsWith("image/");
}

/** Writes a picture under a new key into `_Images` and the device's cache; answers the key. */
export async function enregistrerImage(blob: Blob, type?: string): Promise<string> {
  const t = type || blob.type || "image/png";
  if (!estUneImage(blob, t)) throw new Error(traduire("Ce fichier n'est pas une image."));
  const cle = nouvelleCleImage(nouvelId(), t);
  const chemin = cheminImage(cle)!;
  await vaultWrite(chemin, new Uint8Array(await blob.arrayBuffer()));
  cacheBlob(cle, blob).catch((e: unknown) => console.warn("[images] mise en cache impossible", e));
  return cle;
}

/** Stores a picture and answers its key and display address. */
export async function storePastedImage(blob: Blob): Promise<{ key: string; url: string }> {
  const key = await enregistrerImage(blob, blob.type || "image/png");
  return { key, url: await urlImage(key) };
}

/**
 * The HTML with every picture that carries a key given its display address
 * (a picture whose address cannot be found keeps its source); the input
 * itself when it holds no key.
 */
export async function resolveImageKeys(html: string): Promise<string> {
  if (!html.includes("data-mkey")) return html;
  const modele = document.createElement("template");
  modele.innerHTML = html;
  const images = [...modele.content.querySelectorAll("img[data-mkey]")];
  await Promise.all(
    images.map(async (img) => {
      const cle = img.getAttribute("data-mkey") ?? "";
      if (cle === "") return;
      try {
        img.setAttribute("src", await urlImage(cle));
      } catch {
        /* keeps its previous source */
      }
    }),
  );
  return modele.innerHTML;
}

/** The HTML of a stored picture inserted into a field. */
export function htmlImage(key: string, url: string): string {
  const img = document.createElement("img");
  img.setAttribute("data-mkey", key);
  img.setAttribute("src", url);
  img.setAttribute("style", "max-width:100%");
  img.setAttribute("alt", "");
  return img.outerHTML;
}
