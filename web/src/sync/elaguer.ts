// Removal of the empty folders a course folder collects as files move and
// documents go. The folders of the library tree are kept even when empty
// (the projection made them for the user to drop files in); any other folder
// that holds nothing but hidden entries is handed to the native
// `vault_retirer_si_vide`, which removes it only when it truly holds nothing
// that matters and answers whether it did. The starting folder always stays.
import type { DirEntry } from "../lib/bridge";

export interface AccesElagage {
  lister(rel: string): Promise<DirEntry[]>;
  retirerSiVide(rel: string): Promise<boolean>;
  /** Folders kept even when empty, as vault-relative paths in NFC. */
  gardes(dossier: string): ReadonlySet<string>;
}

/** Removes the empty folders below `dossier`, depth first; answers how many went. */
export async function elaguerDossiersVidesAvec(dossier: string, acces: AccesElagage): Promise<number> {
  const gardes = acces.gardes(dossier);
  let retires = 0;

  // Whether the folder has content once its empty sub-folders are gone.
  async function aDuContenu(rel: string): Promise<boolean> {
    let entrees: DirEntry[];
    try {
      entrees = await acces.lister(rel);
    } catch {
      return false; // unreadable: counts as empty, and its removal decides
    }
    let plein = false;
    for (const e of entrees) {
      if (e.name.startsWith(".")) continue;
      if (!e.isDir) {
        plein = true;
        continue;
      }
      const sous = `${rel}/${e.name}`.normalize("NFC");
      if ((await aDuContenu(sous)) || gardes.has(sous)) {
        plein = true;
        continue;
      }
      const retire = await acces.retirerSiVide(sous).catch(() => false);
      if (retire) retires += 1;
      else plein = true;
    }
    return plein;
  }

  await aDuContenu(dossier.normalize("NFC"));
  return retires;
}
