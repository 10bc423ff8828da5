// Writing an export (a shared deck, a progression, an Anki package) into a
// vault folder. A failed write says which file could not be written and in
// which folder, so the dialog can name both rather than only the system's words.

/** A file the export could not write; `dossier` is the folder's absolute path when known. */
export class EchecEcritureExport extends Error {
  constructor(
    readonly fichier: string,
    readonly dossier: string,
    readonly raison: string,
  ) {
    super(`${fichier} → ${dossier} : ${raison}`);
    this.name = "EchecEcritureExport";
  }
}

export interface AccesDepot {
  vaultWrite(rel: string, octets: Uint8Array): Promise<unknown>;
  vaultPath(rel: string): Promise<string>;
}

/** Writes `fichier` into the vault folder `dossier`; answers the file's absolute path. */
export async function ecrireExport(acces: AccesDepot, dossier: string, fichier: File): Promise<string> {
  const rel = `${dossier}/${fichier.name}`;
  try {
    await acces.vaultWrite(rel, new Uint8Array(await fichier.arrayBuffer()));
  } catch (e) {
    const ou = await acces.vaultPath(dossier).catch(() => dossier);
    throw new EchecEcritureExport(fichier.name, ou, e instanceof Error ? e.message : String(e));
  }
  return acces.vaultPath(rel);
}
