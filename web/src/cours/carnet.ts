// Files of the mistakes notebook: the screenshot captured with a mistake
// ("err:" + id) and the file attached to a course ("att:" + id). Their bytes
// go to the "_Carnet" folder of the course folder of their subject or
// chapter, and a copy to the device's blob cache, so the notebook still
// shows them where the file has not arrived. `carnetFiles` remembers where
// each file is, and only ever a file directly inside a "_Carnet" folder.
//
// Storing never fails outward: when the disk refuses, the blob cache holds
// the bytes on this device and no path is recorded.
import { safeName } from "../lib/chemins";
import type { AccesCours } from "./acces";
import { destFolder } from "./arbre";
import { CarteMeta } from "./meta";
import { COURSES_DIR, DOSSIER_CARNET, avecExtension, cheminDeCarnet, extensionSure } from "./noms";
import type { CoursFichiers } from "./fichiers";

export const CLE_CARNET_FILES = "carnetFiles";
/** Free names in a notebook folder: "-2" … up to this. */
const NOMS_LIBRES_CARNET = 199;

export const cleErreur = (id: string): string => `err:${id}`;
export const clePiece = (id: string): string => `att:${id}`;

export interface DestinationCarnet {
  subjectId?: string | null;
  chapterId?: string | null;
}

export interface FichierCarnet {
  /** Notebook key: `cleErreur` or `clePiece`. */
  cle: string;
  blob: Blob;
  dest: DestinationCarnet;
  nom: string;
  /** Extension without its dot; letters and digits only are kept. */
  ext?: string;
}

export function creerCarnet(acces: AccesCours, fichiers: Pick<CoursFichiers, "retirerFichier">) {
  const f = acces.fichiers;
  const carnetFiles = new CarteMeta(acces, CLE_CARNET_FILES, cheminDeCarnet, "[carnet]");

  /** "Cours/" + the course folder of the subject or chapter + "/_Carnet". */
  function dossierDuCarnet(dest: DestinationCarnet): string {
    return `${COURSES_DIR}/${destFolder(acces, dest.subjectId ?? null, dest.chapterId ?? null)}/${DOSSIER_CARNET}`;
  }

  async function cheminExistant(cle: string): Promise<string | undefined> {
    const chemin = await carnetFiles.chemin(cle).catch(() => undefined);
    if (chemin === undefined) return undefined;
    return (await f.vaultExists(chemin).catch(() => false)) ? chemin : undefined;
  }

  async function rangerFichierCarnet(fichier: FichierCarnet): Promise<void> {
    await acces.blobs.cacheBlob(fichier.cle, fichier.blob).catch(() => undefined);
    try {
      const dossier = dossierDuCarnet(fichier.dest);
      const base = safeName(fichier.nom);
      const ext = extensionSure(fichier.ext ?? "bin");
      let chemin: string | null = null;
      for (let n = 1; n <= NOMS_LIBRES_CARNET && chemin === null; n++) {
        const candidat = `${dossier}/${avecExtension(n >= 2 ? `${base}-${n}` : base, ext)}`;
        if (!(await f.vaultExists(candidat))) chemin = candidat;
      }
      chemin ??= `${dossier}/${avecExtension(`${base}-${acces.maintenant()}`, ext)}`;
      await f.vaultWrite(chemin, new Uint8Array(await fichier.blob.arrayBuffer()));
      await carnetFiles.poser(fichier.cle, chemin);
    } catch (erreur) {
      console.error("[carnet] écriture disque impossible, le cache local prend le relais", erreur);
    }
  }

  /** Removes the recorded file (a failure is ignored) and forgets its path; the blob cache keeps its copy. */
  async function oublierFichierCarnet(cle: string): Promise<void> {
    const chemin = await carnetFiles.chemin(cle).catch(() => undefined);
    if (chemin === undefined) return;
    await fichiers.retirerFichier(chemin, "[carnet]").catch(() => false);
    await carnetFiles.oublier(cle);
  }

  /** A page address of the bytes: the vault file, else the blob cache, else the web service by storage key. */
  async function urlFichierCarnet(cle: string, cleStockage?: string | null): Promise<string> {
    const chemin = await cheminExistant(cle);
    if (chemin !== undefined) return f.adresseAsset(await f.vaultPath(chemin));
    const absents = (): Promise<string> => Promise.reject(new Error(`octets absents de cette machine : ${cle}`));
    if (cleStockage) return acces.blobs.cachedUrl(cle, () => acces.blobs.adresseMedia(cleStockage));
    if (await acces.blobs.hasBlob(cle).catch(() => false)) return acces.blobs.cachedUrl(cle, absents);
    return absents();
  }

  async function ouvrirFichierCarnet(cle: string, cleStockage?: string | null): Promise<void> {
    const chemin = await cheminExistant(cle);
    if (chemin !== undefined) {
      await f.openPath(await f.vaultPath(chemin));
      return;
    }
    await f.openUrl(await urlFichierCarnet(cle, cleStockage));
  }

  /** The bytes as a blob of `type`, from the vault or the blob cache; null when neither has them. */
  async function lireFichierCarnet(cle: string, type: string): Promise<Blob | null> {
    const chemin = await cheminExistant(cle);
    if (chemin !== undefined) {
      const octets = await f.vaultRead(chemin).catch(() => null);
      if (octets) return new Blob([octets as Uint8Array<ArrayBuffer>], { type });
    }
    const cache = await acces.blobs.readBlob(cle).catch(() => null);
    if (!cache) return null;
    return cache instanceof Blob ? new Blob([cache], { type }) : new Blob([cache as Uint8Array<ArrayBuffer>], { type });
  }

  return {
    carnetFiles,
    dossierDuCarnet,
    rangerFichierCarnet,
    oublierFichierCarnet,
    urlFichierCarnet,
    ouvrirFichierCarnet,
    lireFichierCarnet,
  };
}

export type Carnet = ReturnType<typeof creerCarnet>;
