// One dispatch for every file the deck list's import receives: a zip that
// holds a progression is merged as a progression; anything else is read as
// a deck by its extension and imported as a new deck.
import { ouvrirArchiveEnFlux, type EvenementArchive } from "../echange/archive-travail";
import { FICHIER_PROGRESSION } from "../echange/lecture";
import { importerOctetsProgression } from "../echange/fenetre";
import type { ResultatImport } from "../echange/archives";
import type { ImportReport } from "./ecrivain";
import { importDeckFile, tientUneProgression, type Progres } from "./lecture";
import { mesurer } from "../../db/mesures";

export type ResultatImportFichier = { genre: "progression"; resultat: ResultatImport } | { genre: "deck"; rapport: ImportReport };

/**
 * Imports a file: a picked one (`Blob`) or its bytes. A progression is read
 * from the file by its reader, by slices, never whole in the window.
 */
export async function importerDeckOuProgression(octets: Uint8Array | Blob, nom: string, progres?: Progres): Promise<ResultatImportFichier> {
  if (/\.zip$/i.test(nom)) {
    // The entries' names come first: a progression is merged as its parts are
    // read, its file or bytes handed to the reader; any other archive's come back.
    const flux = ouvrirArchiveEnFlux(octets, { ceder: true, exiger: FICHIER_PROGRESSION });
    let premier: EvenementArchive;
    try {
      premier = await flux.suivant();
    } catch (erreur) {
      flux.arreter();
      throw erreur;
    }
    if ("noms" in premier && premier.octets === undefined && tientUneProgression(premier.noms)) {
      const debut = performance.now();
      const resultat = await importerOctetsProgression(octets, {}, flux);
      mesurer("import: lecture, fusion et écriture", debut);
      return { genre: "progression", resultat };
    }
    flux.arreter();
    if ("noms" in premier && premier.octets) octets = premier.octets;
  }
  const lus = ArrayBuffer.isView(octets) ? octets : new Uint8Array(await octets.arrayBuffer());
  return { genre: "deck", rapport: await importDeckFile(lus, nom, progres) };
}
