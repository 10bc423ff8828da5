// Decks that come from files: the one writer every reader hands its
// `ParsedDeck` to, and the deck reset, bound to the window's local database
// and the vault's picture store. `accesImportDepuisBase` builds the same over
// another local database (tests, benchmarks).
import * as db from "../../db";
import type { TableName } from "../../db";
import { traduire } from "../../lib/i18n";
import { enregistrerImage } from "../images";
import type { BaseDesDecks } from "../index";
import type { Ligne } from "../lignes";
import { creerImportDecks, type AccesImport } from "./ecrivain";

export {
  NOM_PAR_DEFAUT,
  creerImportDecks,
  nomLibre,
  raisonDeRejet,
  segmentMedia,
  type AccesImport,
  type ImportDecks,
  type ImportReport,
  type ParsedDeck,
  type ParsedMedia,
  type ParsedNote,
  type ParsedReview,
  type ParsedScheduling,
} from "./ecrivain";

/** A turn of the event loop, so that the page draws between chunks. */
export const cederAuRendu = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

/** Stores a picture of a file into the vault's `_Images`; answers its key. */
export function stockerImageFichier(bytes: Uint8Array, mime: string): Promise<string> {
  return enregistrerImage(new Blob([bytes as BlobPart], { type: mime }), mime);
}

export function accesImportDepuisBase(
  base: BaseDesDecks,
  options: { maintenant?: () => number; stockerImage?: AccesImport["stockerImage"] } = {},
): AccesImport {
  const t = (table: string): TableName => table as TableName;
  return {
    valeurs: (table) => base.localDB.valeurs(t(table)) as Iterable<Ligne>,
    getSync: (table, id) => base.localDB.getSync(t(table), id) as Ligne | undefined,
    writeRow: async (table, id, patch) => {
      await base.writeRow(t(table), id, patch as db.Patch<TableName>);
    },
    localDelete: (table, id) => base.localDelete(t(table), id),
    withBulkWrites: (fn) => base.withBulkWrites(fn),
    notifierChangement: () => base.notifierChangement(),
    nouvelId: () => base.nouvelId(),
    maintenant: options.maintenant ?? Date.now,
    stockerImage: options.stockerImage ?? stockerImageFichier,
    traduire,
    ceder: cederAuRendu,
  };
}

export const { importParsedDeck, resetDeckProgress } = creerImportDecks(accesImportDepuisBase(db));
