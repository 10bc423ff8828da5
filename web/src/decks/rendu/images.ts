// Display addresses of card pictures, by image key, and their warm-up.
//
// Pictures are named by image keys ("img:" and a file name in the vault's
// `_Images` folder). The card-images module owns the full lookup (vault file,
// then the device's blob cache, then the web service) and connects it here
// with `brancherImages`; until it does, a local key is looked up in the vault
// folder only. Addresses are kept per key for the life of the page; a failed
// lookup is not kept, so the next showing tries again.
import { vaultExists, vaultPath } from "../../lib/bridge";
import { adresseAsset } from "../../lib/shell";
import { declarerPrises, noterPrise } from "../../lib/prises";

export type ResolveurImage = (cle: string) => Promise<string>;

const DOSSIER_IMAGES = "_Images";

/** The vault file of a local key, when the key names a plain file name. */
async function urlDuCoffre(cle: string): Promise<string> {
  const nom = cle.startsWith("img:") ? cle.slice(4) : "";
  if (nom === "" || /[/\\]/.test(nom) || nom.startsWith(".")) throw new Error(`image absente de ce dossier Velunara : ${cle}`);
  const rel = `${DOSSIER_IMAGES}/${nom}`;
  if (!(await vaultExists(rel))) throw new Error(`image absente de ce dossier Velunara : ${cle}`);
  return adresseAsset(await vaultPath(rel));
}

let resolveur: ResolveurImage = urlDuCoffre;
const connues = new Map<string, string>();
const enCours = new Map<string, Promise<string>>();
const rechauffees = new Set<string>();

/** Connects the lookup of image keys (the card-images module's `urlImage`). */
declarerPrises("decks.images");

export function brancherImages(r: ResolveurImage): void {
  noterPrise("decks.images");
  resolveur = r;
  connues.clear();
  enCours.clear();
}

/** Forgets the address known for a key (its picture was deleted). */
export function oublierAdresseImage(cle: string): void {
  connues.delete(cle);
  enCours.delete(cle);
}

/** The display address of an image key (or an address given as it is). */
export function urlImage(cle: string): Promise<string> {
  if (estUneAdresse(cle)) return Promise.resolve(cle);
  const connue = connues.get(cle);
  if (connue !== undefined) return Promise.resolve(connue);
  let promesse = enCours.get(cle);
  if (!promesse) {
    promesse = resolveur(cle).then(
      (url) => {
        connues.set(cle, url);
        enCours.delete(cle);
        return url;
      },
      (erreur: unknown) => {
        enCours.delete(cle);
        throw erreur;
      },
    );
    enCours.set(cle, promesse);
  }
  return promesse;
}

/** The address of a key when it is already known. */
export function urlConnue(cle: string): string | undefined {
  return estUneAdresse(cle) ? cle : connues.get(cle);
}

/** The addresses known for these keys. */
export function urlsConnues(cles: Iterable<string>): Map<string, string> {
  const urls = new Map<string, string>();
  for (const cle of cles) {
    const url = urlConnue(cle);
    if (url !== undefined) urls.set(cle, url);
  }
  return urls;
}

/** Whether a text is already a display address rather than an image key. */
export function estUneAdresse(source: string): boolean {
  return /^(?:velunara-asset:|velunara:|blob:|data:image\/|https?:)/i.test(source);
}

/**
 * Looks up the keys and has the pictures fetched and decoded ahead of their
 * showing; answers the addresses found. Failures leave a key out.
 */
export async function prechaufferImages(cles: Iterable<string>): Promise<Map<string, string>> {
  const urls = new Map<string, string>();
  await Promise.all(
    [...new Set(cles)].map(async (cle) => {
      try {
        const url = await urlImage(cle);
        urls.set(cle, url);
        if (rechauffees.has(url) || typeof Image === "undefined") return;
        rechauffees.add(url);
        const image = new Image();
        image.decoding = "async";
        image.src = url;
        if (typeof image.decode === "function") await image.decode().catch(() => undefined);
      } catch {
        /* the picture keeps its previous source */
      }
    }),
  );
  return urls;
}
