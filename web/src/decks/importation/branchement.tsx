// The import and export dialog, as the deck list's actions: "Importer un
// deck" opens its file chooser; sharing a deck and exporting a progression
// show their preparation and their report in it.
import * as db from "../../db";
import { exporterApkg } from "../anki";
import { exporterPartage, exporterProgression } from "../echange/fenetre";
import type { ActionsDecks } from "../paquets/actions";
import { ImportExportDeck, exporter, ouvrirImport, type ServicesDialogue } from "./ImportExportDeck";
import { importerDeckOuProgression } from "./importer";
import "./importation.css";

const SERVICES: ServicesDialogue = {
  importer: importerDeckOuProgression,
  partager: exporterPartage,
  exporterProgression,
  exporterAnki: exporterApkg,
  nomDuDeck: (deckId) => {
    const nom = deckId === null ? undefined : db.localDB.getSync("decks", deckId)?.name;
    return typeof nom === "string" && nom !== "" ? nom : "Deck";
  },
};

/** The deck list's import and export actions. */
export const actionsImportExport: ActionsDecks = {
  ouvrirImport,
  ImportExportDeck: ({ onChange }) => <ImportExportDeck services={SERVICES} onChange={onChange} />,
  partagerDeck: (deckId) => exporter(SERVICES, "partage", deckId),
  exporterProgression: (deckId) => exporter(SERVICES, "progression", deckId),
  exporterAnki: (deckId) => exporter(SERVICES, "anki", deckId),
};
