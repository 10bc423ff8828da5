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
export function ecrireExport(acces: AccesDepot, dossier: string, fichier: File): Promise<string> {
  return ecrireOctetsExport(acces, dossier, fichier.name, async () => new Uint8Array(await fichier.arrayBuffer()));
}

/**
 * `ecrireExport` for an export's own bytes, named `nom`, written as they
 * are: in the window a `File`'s bytes live in the engine's blob store, and
 * making one then reading it back crosses to that store and back, most of
 * the time a 155 MiB archive took to write.
 */
export async function ecrireOctetsExport(
  acces: AccesDepot,
  dossier: string,
  nom: string,
  octets: Uint8Array | (() => Promise<Uint8Array>),
): Promise<string> {
  const rel = `${dossier}/${nom}`;
  try {
    await acces.vaultWrite(rel, typeof octets === "function" ? await octets() : octets);
  } catch (e) {
    const ou = await acces.vaultPath(dossier).catch(() => dossier);
    throw new EchecEcritureExport(nom, ou, e instanceof Error ? e.message : String(e));
  }
  return acces.vaultPath(rel);
}
