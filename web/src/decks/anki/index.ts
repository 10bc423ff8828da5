// Anki packages: read in the window through a worker that holds the
// collection in the page's own SQLite engine.
import { lireApkg } from "./lecture";
import { ouvrirCollectionDansWorker } from "./collection-worker";
import type { ParsedDeck } from "../importation/ecrivain";

export { lireApkg, mapperNote, masquesOcclusion, rejouerHistorique, mediasDuPaquet, typeMediaAnki, ERREUR_SANS_COLLECTION, type OptionsLectureApkg } from "./lecture";
export { collectionSqlJs, RequeteTropLongue, type CollectionAnki } from "./collection";
export { decompresserZstd, estZstd, ERREUR_ZSTD_TROP_GRAND } from "./zstd";

/** An Anki package read into a deck, nothing written. */
export function readApkg(octets: Uint8Array, nom: string): Promise<ParsedDeck> {
  return lireApkg(octets, nom, { ouvrir: ouvrirCollectionDansWorker });
}
