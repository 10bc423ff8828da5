// The finger on a touch screen: does it scroll the document or hold the
// workshop's tool? The student's choice is kept under "corvith.atelier.doigt";
// without one, the finger holds the tool on a coarse-pointer device where no
// stylus was ever seen ("corvith.stylet.vu"), and scrolls otherwise. The
// root element carries "doigt-outil" while the finger holds the tool, so the
// stylesheet lets touch gestures through to the page.
//
// Events (no payload): "velunara:stylet-vu" on the first stylus press of the
// device, "velunara:doigt" when the mode changes, "velunara:doigt-refuse"
// when a finger was refused on a page because it scrolls.
import { pointeurGrossier } from "../lib/appareil";
import { ecrireStockage, lireStockage } from "../lib/stockage";

export type ModeDoigt = "outil" | "defile";
export const CLE_STYLET = "corvith.stylet.vu";
export const CLE_DOIGT = "corvith.atelier.doigt";
export const EVENEMENT_STYLET = "velunara:stylet-vu";
export const EVENEMENT_DOIGT = "velunara:doigt";
export const EVENEMENT_REFUS = "velunara:doigt-refuse";
export const CLASSE_DOIGT_OUTIL = "doigt-outil";

const envoyer = (nom: string): void => {
  if (typeof window !== "undefined") window.dispatchEvent(new Event(nom));
};

function choixStocke(): ModeDoigt | null {
  const v = lireStockage(CLE_DOIGT);
  return v === "outil" || v === "defile" ? v : null;
}

export const styletVu = (): boolean => lireStockage(CLE_STYLET) === "1";

/** The finger's mode: the stored choice, else "outil" on a coarse pointer with no stylus seen, else "defile". */
export function modeDoigt(): ModeDoigt {
  return choixStocke() ?? (pointeurGrossier() && !styletVu() ? "outil" : "defile");
}

/** Sets or clears the root element's class for a mode (the current one by default). */
export function appliquerModeDoigt(mode: ModeDoigt = modeDoigt()): void {
  if (typeof document === "undefined") return;
  document.documentElement.classList.toggle(CLASSE_DOIGT_OUTIL, mode === "outil");
}

export function choisirModeDoigt(mode: ModeDoigt): void {
  ecrireStockage(CLE_DOIGT, mode);
  appliquerModeDoigt(mode);
  envoyer(EVENEMENT_DOIGT);
}

/** A mouse or a stylus always draws; a finger only while it holds the tool. */
export function peutTracer(genre: string): boolean {
  if (genre === "mouse" || genre === "pen") return true;
  return modeDoigt() === "outil";
}

export function signalerRefus(genre: string): void {
  if (genre === "touch") envoyer(EVENEMENT_REFUS);
}

/**
 * Called for every pointer press: the first stylus of the device is stored,
 * announced once, and, when the student never chose, moves the default to
 * "defile".
 */
export function noterPointeur(genre: string): void {
  if (genre !== "pen" || styletVu()) return;
  ecrireStockage(CLE_STYLET, "1");
  envoyer(EVENEMENT_STYLET);
  if (choixStocke() === null) {
    appliquerModeDoigt();
    envoyer(EVENEMENT_DOIGT);
  }
}

export function ecouterModeDoigt(rappel: () => void): () => void {
  if (typeof window === "undefined") return () => undefined;
  window.addEventListener(EVENEMENT_DOIGT, rappel);
  window.addEventListener(EVENEMENT_STYLET, rappel);
  return () => {
    window.removeEventListener(EVENEMENT_DOIGT, rappel);
    window.removeEventListener(EVENEMENT_STYLET, rappel);
  };
}
