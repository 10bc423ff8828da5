// One dispatch for every file the deck list's import receives: a zip that
// holds a progression is merged as a progression; anything else is read as
// a deck by its extension and imported as a new deck.
import { nomsDesEntrees } from "../echange/archive-lue";
import { importerOctetsProgression } from "../echange/fenetre";
import type { ResultatImport } from "../echange/archives";
import type { ImportReport } from "./ecrivain";
import { importDeckFile, tientUneProgression, type Progres } from "./lecture";
import { mesurer } from "../../db/mesures";

export type ResultatImportFichier = { genre: "progression"; resultat: ResultatImport } | { genre: "deck"; rapport: ImportReport };

export async function importerDeckOuProgression(octets: Uint8Array, nom: string, progres?: Progres): Promise<ResultatImportFichier> {
  // The entries' names, from the archive's directory: a progression is merged
  // as its parts are read, its bytes handed to the reader.
  if (/\.zip$/i.test(nom) && tientUneProgression(await nomsDesEntrees(octets))) {
    const debut = performance.now();
    const resultat = await importerOctetsProgression(octets);
    mesurer("import: lecture, fusion et écriture", debut);
    return { genre: "progression", resultat };
  }
  return { genre: "deck", rapport: await importDeckFile(octets, nom, progres) };
}
