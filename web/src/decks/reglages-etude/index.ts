// The study settings screen and the rhythm shared by cards and courses, bound
// to this window: the deck list's settings dialog and the re-reading screens'
// agreement box are connected here at start-up. The screen itself is not on
// the first screen: its module loads when first drawn, or with the pages'
// modules when the window is idle (`ReglagesEtudeDeLaFenetre`).
import { createElement } from "react";
import { composantDiffere } from "../../lib/differe";
import { localDB } from "../../db";
import { brancherRythmePartage } from "../../cours/rythme/ecrans/partage";
import { poserSequenceParDefaut, sequenceParDefaut } from "../../cours/rythme";
import {
  dropOwnStudyConfig,
  ensureOwnStudyConfig,
  etalerLeRetard,
  globalStudyConfig,
  hasOwnStudyConfig,
  reporterEcheances,
  saveStudyConfig,
  studyConfigFor,
} from "../index";
import { brancherActionsDecks, type ProprietesDialogue } from "../paquets/actions";
import { creerRythmePartage } from "./rythme";
import type { ServicesReglages } from "./StudySettingsPanel";
import "./reglages-etude.css";

export type { ServicesReglages } from "./StudySettingsPanel";
export { creerRythmePartage, type AccesRythmePartage, type RythmePartageDecks } from "./rythme";

/** The shared rhythm of this window. */
export const rythmePartageDeLaFenetre = creerRythmePartage({
  lignes: (table) => localDB.valeurs(table),
  globalStudyConfig,
  saveStudyConfig,
  sequenceParDefaut,
  poserSequenceParDefaut,
});

/** The settings screen's operations in this window. */
export const servicesReglages: ServicesReglages = {
  globalStudyConfig,
  studyConfigFor,
  hasOwnStudyConfig,
  saveStudyConfig,
  ensureOwnStudyConfig,
  dropOwnStudyConfig,
  reporterEcheances,
  etalerLeRetard,
  rythme: rythmePartageDeLaFenetre,
};

const DialogueDeLaFenetre = composantDiffere<ProprietesDialogue & { readonly deckId: string | null }>(async () => {
  const { StudySettingsDialog: Dialogue } = await import("./StudySettingsDialog");
  return function DialogueDeLaFenetre({ deckId, onFermer }) {
    const deck = deckId === null ? undefined : localDB.getSync("decks", deckId);
    const nom = deck && typeof deck.name === "string" ? deck.name : null;
    return createElement(Dialogue, { deckId, deckName: nom, onFermer, services: servicesReglages });
  };
});

/** The study settings of every deck, for the settings dialog's "Étude" tab. */
export const ReglagesEtudeDeLaFenetre = composantDiffere(async () => {
  const { StudySettingsPanel } = await import("./StudySettingsPanel");
  return function ReglagesEtudeDeLaFenetre() {
    return createElement(StudySettingsPanel, { deckId: null, services: servicesReglages });
  };
});

/** Connects the shared rhythm and the deck list's settings dialog (the window's wiring list). */
export function brancherRythmePartageDeLaFenetre(): void {
  brancherRythmePartage(rythmePartageDeLaFenetre);
  brancherActionsDecks({ StudySettingsDialog: DialogueDeLaFenetre });
}
