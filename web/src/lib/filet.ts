// The start-up error net of the boot page. When the main bundle fails while
// loading, a window would stay blank with no message and no developer console
// to look in; the net writes the first error into the page, in the user's
// language, so that the student can send that one line.
//
// It runs before the main bundle, from its own file (see outils/filet-vite.ts,
// which compiles this file and the language rule it imports into the
// self-contained /boot.js that index.html loads first). It therefore imports
// only what has no dependency of its own: the device language rule of
// i18n/langue.ts (one rule for the net and the page) and the English area of
// the shared modules, where its three texts live.
//
// It acts only while "root" has no child element: once the application has
// drawn anything, or an earlier error is shown, later errors leave the page
// alone. Everything is written as text, never as HTML.
import { lib } from "./i18n/en/lib";
import { langueAuChargement, type Langue } from "./i18n/langue";

export const TITRE_FILET = "Velunara n'a pas pu démarrer";
export const LIGNE_FILET = "Cette ligne dit pourquoi : envoie-la, elle suffit à corriger.";
export const SANS_MESSAGE = "erreur au chargement";

function dans(langue: Langue, cle: string): string {
  return langue === "en" && Object.hasOwn(lib, cle) ? lib[cle] : cle;
}

/** The language of the net: the page's own rule, applied to this window's storage and languages. */
export function langueDuFilet(fenetre: Window): Langue {
  let stockage: Storage | undefined;
  try {
    stockage = fenetre.localStorage;
  } catch {
    stockage = undefined; // a refused storage is ignored
  }
  return langueAuChargement(stockage, fenetre.navigator);
}

function nomDeFichier(adresse: string): string {
  const sansSuite = adresse.split(/[?#]/, 1)[0];
  return sansSuite.slice(sansSuite.lastIndexOf("/") + 1);
}

function fichierDeRessource(cible: EventTarget | null): string | null {
  if (typeof HTMLScriptElement !== "undefined" && cible instanceof HTMLScriptElement) return cible.src || null;
  if (typeof HTMLLinkElement !== "undefined" && cible instanceof HTMLLinkElement) {
    const sortes = cible.rel.toLowerCase().split(/\s+/);
    return sortes.includes("stylesheet") || sortes.includes("modulepreload") ? cible.href || null : null;
  }
  return null;
}

/**
 * The text the net shows for an error event: an uncaught error's message and
 * the file and line it names, or a script or style sheet that failed to load.
 * Null for events the net leaves alone (an image that did not load…).
 */
export function texteDeLErreur(e: Event, langue: Langue): string | null {
  // An ErrorEvent, told by its fields (the net may run in another realm than the event's).
  if ("message" in e && "filename" in e) {
    const erreur = e as ErrorEvent;
    let texte = erreur.message || dans(langue, SANS_MESSAGE);
    if (erreur.filename) texte += `\n${nomDeFichier(erreur.filename)}:${erreur.lineno}`;
    return texte;
  }
  const fichier = fichierDeRessource(e.target);
  if (fichier === null) return null;
  return `${dans(langue, SANS_MESSAGE)}\n${nomDeFichier(fichier)}`;
}

/** The text the net shows for an unhandled promise rejection. */
export function texteDuRejet(raison: unknown): string {
  if (raison instanceof Object) {
    const { stack, message } = raison as { stack?: unknown; message?: unknown };
    if (typeof stack === "string" && stack !== "") return stack;
    if (typeof message === "string" && message !== "") return message;
  }
  return String(raison);
}

/** Writes the error box into "root", unless the application (or an earlier error) is there already. */
export function afficherErreur(doc: Document, texte: string, langue: Langue): boolean {
  const racine = doc.getElementById("root");
  if (!racine || racine.firstElementChild) return false;
  const boite = doc.createElement("div");
  boite.setAttribute("role", "alert");
  Object.assign(boite.style, {
    font: "14px/1.6 system-ui, -apple-system, sans-serif",
    color: "#18181b",
    maxWidth: "64ch",
    margin: "0 auto",
    padding: "40px 24px",
  });
  const titre = doc.createElement("div");
  titre.style.fontSize = "18px";
  titre.textContent = dans(langue, TITRE_FILET);
  const ligne = doc.createElement("div");
  ligne.style.color = "#52525b";
  ligne.textContent = dans(langue, LIGNE_FILET);
  const detail = doc.createElement("pre");
  Object.assign(detail.style, {
    whiteSpace: "pre-wrap",
    overflowWrap: "anywhere",
    wordBreak: "break-word",
    background: "#f4f4f5",
    borderRadius: "8px",
    padding: "12px",
    font: "12px/1.5 ui-monospace, monospace",
  });
  detail.textContent = texte;
  boite.append(titre, ligne, detail);
  racine.append(boite);
  return true;
}

/** Installs the net on a window for the page's whole life; returns its removal (for tests). */
export function installerFilet(fenetre: Window): () => void {
  const montrer = (texte: string | null): void => {
    if (texte === null) return;
    try {
      afficherErreur(fenetre.document, texte, langueDuFilet(fenetre));
    } catch {
      // The net itself must never throw into the page.
    }
  };
  // Capture phase: a script or style sheet that fails to load fires its error
  // on the element, and only a capturing listener on the window sees it.
  const surErreur = (e: Event): void => montrer(texteDeLErreur(e, langueDuFilet(fenetre)));
  const surRejet = (e: PromiseRejectionEvent): void => montrer(texteDuRejet(e.reason));
  fenetre.addEventListener("error", surErreur, true);
  fenetre.addEventListener("unhandledrejection", surRejet);
  return () => {
    fenetre.removeEventListener("error", surErreur, true);
    fenetre.removeEventListener("unhandledrejection", surRejet);
  };
}
