// Card pictures of this window: storing a pasted, dropped or chosen picture
// under a new image key, storing imported pictures under their own keys,
// reading, showing and deleting them, giving the pictures of a field's HTML
// their display addresses, and the repair of notes that still name pictures
// by address. The lookups live in ./images; this module binds them to the
// window's blob cache, web service and local database.
import { cachedUrl, cacheBlob, cacheBlobs, hasBlob, noteMediaUrl, oublierBlob, readBlob } from "../../api";
import { localDB, notifierChangement, withBulkWrites, writeRow } from "../../db";
import { brancherImages, oublierAdresseImage, urlImage } from "../rendu";
import { creerImages } from "./images";

export { IMAGES_DIR, cheminImage, estCleLocale, extensionImage, nouvelleCleImage } from "../cles-images";
export { urlImage } from "../rendu";
export { creerImages, estUneImage, type AccesImages, type Images } from "./images";

const images = creerImages({
  cache: { hasBlob, readBlob, cachedUrl, cacheBlob, cacheBlobs, oublierBlob },
  noteMediaUrl,
  base: {
    valeurs: (table) => localDB.valeurs(table),
    ligne: (table, id) => localDB.getSync(table, id),
    writeRow: async (table, id, patch) => void (await writeRow(table, id, patch as never)),
    withBulkWrites,
    notifierChangement,
  },
  oublierAdresse: oublierAdresseImage,
});

export const { enregistrerImage, enregistrerImages, poserImage, poserImages, lireImage, lireImages, supprimerImage, repairImageKeys } = images;

/** The full lookup of this window (vault file, device cache, web service), through the rendering's per-key memory. */
export const urlImageComplete = images.urlImage;

/** Connects the full lookup to the rendering; called once at start-up in every window. */
export function brancherImagesDeLaFenetre(): void {
  brancherImages(images.urlImage);
}

/** Stores a picture and answers its key and display address. */
export async function storePastedImage(blob: Blob): Promise<{ key: string; url: string }> {
  const key = await enregistrerImage(blob, blob.type || "image/png");
  return { key, url: await urlImage(key) };
}

/**
 * The HTML with every picture that carries a key given its display address
 * (a picture whose address cannot be found keeps its source); the input
 * itself when it holds no key. Parsed in an inert template.
 */
export async function resolveImageKeys(html: string): Promise<string> {
  if (!html.includes("data-mkey")) return html;
  const modele = document.createElement("template");
  modele.innerHTML = html;
  const imgs = [...modele.content.querySelectorAll("img[data-mkey]")];
  await Promise.all(
    imgs.map(async (img) => {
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
