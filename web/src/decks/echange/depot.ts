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

/** An export's bytes: whole, or the pieces its archive writer made, in order. */
export type OctetsExport = Uint8Array | readonly Uint8Array[];

export interface AccesDepot {
  vaultWrite(rel: string, octets: OctetsExport): Promise<unknown>;
  vaultPath(rel: string): Promise<string>;
}

/**
 * `r` with a `fichier` of `octets`, named `nom`, made only when first read.
 * In the window a File copies its bytes into the engine's blob store in one
 * task, for a large archive the longest task of its export, which the write
 * into the vault (given the bytes) and the dialog (the counts) do without.
 * Bytes given as pieces make the File from them, never joined first.
 * Callers set the written path in place: a copy would read, and so make, it.
 */
export function avecFichierAuBesoin<T extends object>(r: T, nom: string, octets: OctetsExport, type: string): T & { readonly fichier: File } {
  let fichier: File | null = null;
  let source: readonly Uint8Array[] | null = ArrayBuffer.isView(octets) ? [octets] : octets;
  return Object.defineProperty(r, "fichier", {
    enumerable: true,
    get: (): File => {
      if (!fichier) {
        fichier = new File(source as Uint8Array<ArrayBuffer>[], nom, { type });
        source = null;
      }
      return fichier;
    },
  }) as T & { readonly fichier: File };
}

/**
 * Writes an export's own bytes, named `nom`, into the vault folder `dossier`
 * as they are, and answers the file's absolute path. In the window a `File`'s
 * bytes live in the engine's blob store: making one then reading it back
 * crosses to that store and back, most of the time a 155 MiB archive took
 * to write.
 */
export async function ecrireOctetsExport(
  acces: AccesDepot,
  dossier: string,
  nom: string,
  octets: OctetsExport | (() => Promise<OctetsExport>),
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
