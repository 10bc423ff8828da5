// Anki packages: read in the window through a worker that holds the
// collection in the page's own SQLite engine.
import { lireApkg, type Deballage } from "./lecture";
import { dansUnWorkerBorne } from "../../lib/travail";
import * as db from "../../db";
import { destFolder } from "../../cours";
import { isDesktop, ouvertureHorsApp, revealPath, vaultPath, vaultWrite } from "../../lib/bridge";
import { safeName } from "../../lib/chemins";
import { cheminImage } from "../cles-images";
import { lireImages } from "../images";
import type { ParsedDeck } from "../importation/ecrivain";
import { ecrivainDansWorker, ouvrirCollectionDansWorker } from "./collection-worker";
import type { Ligne } from "./ecriture";
import { exporterApkg as exporterAvec, historiqueParPas, type ResultatApkg } from "./exportation";

export { lireApkg, mapperNote, masquesOcclusion, rejouerHistorique, mediasDuPaquet, typeMediaAnki, ERREUR_SANS_COLLECTION, type OptionsLectureApkg } from "./lecture";
export { collectionSqlJs, RequeteTropLongue, type CollectionAnki } from "./collection";
export { decompresserZstd, estZstd, ERREUR_ZSTD_TROP_GRAND } from "./zstd";
export { construireApkg, ERREUR_AUCUNE_CARTE, ERREUR_DECK_INTROUVABLE, type ResultatApkg, type AccesExportAnki } from "./exportation";
export { preparerCollection, ecrireCollection, type Preparation } from "./ecriture";

/** How long one unpacking step of a package may take in its worker. */
export const DELAI_PAQUET_MS = 120_000;

const creerWorkerPaquet = (): Worker => new Worker(new URL("./paquet.worker.ts", import.meta.url), { type: "module" });

/** Each unpacking step in a worker of its own, ended after the delay. */
const deballageDansUnWorker: Deballage = {
  collection: (octets) => dansUnWorkerBorne(creerWorkerPaquet, { etape: "collection", octets }, [], DELAI_PAQUET_MS, "lecture du paquet trop longue, arrêtée"),
  medias: (octets, noms, consomme) =>
    dansUnWorkerBorne(creerWorkerPaquet, { etape: "medias", octets, noms: [...noms], consomme }, [], DELAI_PAQUET_MS, "lecture du paquet trop longue, arrêtée"),
};

/** An Anki package read into a deck, nothing written. */
export function readApkg(octets: Uint8Array, nom: string): Promise<ParsedDeck> {
  return lireApkg(octets, nom, { ouvrir: ouvrirCollectionDansWorker, deballer: deballageDansUnWorker });
}

/** One deck, or every deck with null, as an Anki package in the vault's `Exports`. */
export function exporterApkg(deckId: string | null): Promise<ResultatApkg> {
  const ecrivain = ecrivainDansWorker();
  return exporterAvec(
    {
      lignes: (table) => db.localDB.valeurs(table) as Iterable<Ligne>,
      historique: (cartes) => historiqueParPas(db.localDB.compacte("review_logs"), () => db.localDB.valeurs("review_logs") as Iterable<Ligne>, cartes),
      cheminDuDeck: (deck) => {
        const dossier = destFolder(typeof deck.subject_id === "string" ? deck.subject_id : null, typeof deck.chapter_id === "string" ? deck.chapter_id : null);
        return deck.subject_id ? dossier.split("/").filter((s) => s !== "") : [];
      },
      nomImage: (cle) => {
        const chemin = cheminImage(cle);
        return chemin === null ? null : chemin.slice(chemin.lastIndexOf("/") + 1);
      },
      lireImages: (cles) => lireImages(cles).catch(() => new Map()),
      sommes: ecrivain.sommes,
      ecrire: ecrivain.ecrire,
      safeName,
      maintenant: () => Date.now(),
      bureau: isDesktop,
      ouvertureHorsApp,
      vaultWrite,
      vaultPath,
      revealPath,
    },
    deckId,
  ).finally(ecrivain.fermer);
}
