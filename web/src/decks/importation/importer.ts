// One dispatch for every file the deck list's import receives: a zip that
// holds a progression is merged as a progression; anything else is read as
// a deck by its extension and imported as a new deck.
import { nomsDe } from "../echange/archive-lue";
import { lireArchiveAParte } from "../echange/archive-travail";
import { lireArchiveProgression } from "../echange/lecture";
import { importerProgression } from "../echange/fenetre";
import type { ResultatImport } from "../echange/archives";
import type { ImportReport } from "./ecrivain";
import { importDeckFile, tientUneProgression, type Progres } from "./lecture";
import { mesurer } from "../../db/mesures";

export type ResultatImportFichier = { genre: "progression"; resultat: ResultatImport } | { genre: "deck"; rapport: ImportReport };

export async function importerDeckOuProgression(octets: Uint8Array, nom: string, progres?: Progres): Promise<ResultatImportFichier> {
  if (/\.zip$/i.test(nom)) {
    let debut = performance.now();
    const archive = await lireArchiveAParte(octets);
    mesurer("import: archive lue", debut);
    if (tientUneProgression(nomsDe(archive))) {
      debut = performance.now();
      const progression = await lireArchiveProgression(archive, Date.now());
      mesurer("import: lignes vérifiées", debut);
      debut = performance.now();
      const resultat = await importerProgression(progression);
      mesurer("import: fusion et écriture", debut);
      return { genre: "progression", resultat };
    }
  }
  return { genre: "deck", rapport: await importDeckFile(octets, nom, progres) };
}
