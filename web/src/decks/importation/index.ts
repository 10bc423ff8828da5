// Decks that come from files: the one writer every reader hands its
// `ParsedDeck` to, and the deck reset, bound to the window's local database
// and the vault's picture store. `accesImportDepuisBase` builds the same over
// another local database (tests, benchmarks).
import * as db from "../../db";
import type { TableName } from "../../db";
import { traduire } from "../../lib/i18n";
import { enregistrerImages, supprimerImage } from "../images";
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


export function accesImportDepuisBase(
  base: BaseDesDecks & Pick<db.BaseLocale, "writeRows" | "sectionEnBloc" | "isBulkWriting">,
  options: { maintenant?: () => number; stockerImages?: AccesImport["stockerImages"] } = {},
): AccesImport {
  const t = (table: string): TableName => table as TableName;
  return {
    valeurs: (table) => base.localDB.valeurs(t(table)) as Iterable<Ligne>,
    getSync: (table, id) => base.localDB.getSync(t(table), id) as Ligne | undefined,
    writeRow: async (table, id, patch) => {
      await base.writeRow(t(table), id, patch as db.Patch<TableName>);
    },
    writeRows: (table, lignes) => base.writeRows(t(table), lignes as { id: string; patch: db.Patch<TableName> }[], { neuves: true }),
    localDelete: (table, id) => base.localDelete(t(table), id),
    withBulkWrites: (fn) => base.withBulkWrites(fn),
    sectionEnBloc: (fn, opts) => base.sectionEnBloc(fn, opts),
    isBulkWriting: () => base.isBulkWriting(),
    supprimerImage,
    notifierChangement: () => base.notifierChangement(),
    nouvelId: () => base.nouvelId(),
    maintenant: options.maintenant ?? Date.now,
    stockerImages: options.stockerImages ?? enregistrerImages,
    traduire,
    ceder: cederAuRendu,
  };
}

export const { importParsedDeck, resetDeckProgress } = creerImportDecks(accesImportDepuisBase(db));
