// What the Word converter is handed: never the file itself, whose declared
// sizes the converter's own unzip would trust (a 1.5 MB file inflated to
// gigabytes before failing), but an archive rebuilt from the entries our
// reader inflated, each stopped at its declared size and all under the caps
// of a Word file. Stored, not deflated again: the converter reads it at once.
import { ecrireZip, lireEntreeZip, lireRepertoireZip, nomDEntreeDouteux, sourceZip, type EntreeZip, type LimitesZip } from "../lib/zip";

const MIO = 1024 * 1024;
export const LIMITES_WORD: Readonly<LimitesZip> = { entrees: 5_000, parEntree: 128 * MIO, total: 256 * MIO, ratio: 100, seuilRatio: 16 * MIO };

/** The file's entries, inflated under `LIMITES_WORD`, as a stored archive. Throws the zip reader's translated texts. */
export async function archiveReinflee(octets: Uint8Array): Promise<Uint8Array> {
  const source = sourceZip(octets);
  const entrees: EntreeZip[] = [];
  for (const e of await lireRepertoireZip(source, LIMITES_WORD)) {
    if (e.dossier || e.ignoree !== null || nomDEntreeDouteux(e.nom)) continue;
    entrees.push({ nom: e.nom, octets: await lireEntreeZip(source, e), niveau: 0 });
  }
  return ecrireZip(entrees, 0);
}

/** The HTML the converter makes of the rebuilt archive. */
export async function convertirSousCaps(octets: Uint8Array, convertisseur: (archive: ArrayBuffer) => Promise<string>): Promise<string> {
  const archive = await archiveReinflee(octets);
  return convertisseur(archive.buffer.slice(archive.byteOffset, archive.byteOffset + archive.byteLength) as ArrayBuffer);
}
