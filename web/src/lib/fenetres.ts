// Secondary windows: a second window of the application opened on a route or
// on one workshop document. It is a full instance of the page that recognises
// itself from its address:
//
//   workshop  /?fenetre=atelier&doc=<id>[&page=<n>]   keeps its address
//   route     /?fenetre=route&chemin=<path and query> rewritten to its route at start
//
// A route window no longer reads as secondary once its address is rewritten,
// so start-up marks it; the shell's label ("fenetre-…", never "main") says
// the same thing and survives a reload, which the mark does not (a language
// change reloads every window).
import { creerFenetre, etiquetteFenetre, fermerFenetreCourante } from "./shell";

export type VueFenetre =
  | { readonly type: "atelier"; readonly doc: string; readonly page?: number }
  | { readonly type: "route"; readonly chemin: string };

/** Size of a new secondary window, in pixels. */
export const LARGEUR_FENETRE = 1100;
export const HAUTEUR_FENETRE = 900;
/** How long `ouvrirFenetre` waits for the shell before presuming the window opened. */
export const ATTENTE_FENETRE_MS = 4000;

/** The page address of a secondary window showing `vue`. */
export function urlFenetre(vue: VueFenetre): string {
  const params = new URLSearchParams();
  if (vue.type === "atelier") {
    params.set("fenetre", "atelier");
    params.set("doc", vue.doc);
    if (vue.page !== undefined) params.set("page", String(vue.page));
  } else {
    params.set("fenetre", "route");
    params.set("chemin", vue.chemin);
  }
  return `/?${params.toString()}`;
}

/** A route path the window may go to: inside this page ("/…"), never another host ("//…"). */
function cheminAccepte(chemin: string | null): chemin is string {
  return chemin !== null && chemin.startsWith("/") && !chemin.startsWith("//");
}

/** Reads a secondary-window address from the current (or given) query; null when it is none. */
export function lireFenetre(search: string = typeof location === "undefined" ? "" : location.search): VueFenetre | null {
  const params = new URLSearchParams(search);
  switch (params.get("fenetre")) {
    case "atelier": {
      const doc = params.get("doc");
      if (!doc) return null;
      const texte = params.get("page");
      const page = texte === null || texte.trim() === "" ? Number.NaN : Number(texte);
      return Number.isFinite(page) && page > 0 ? { type: "atelier", doc, page } : { type: "atelier", doc };
    }
    case "route": {
      const chemin = params.get("chemin");
      return cheminAccepte(chemin) ? { type: "route", chemin } : null;
    }
    default:
      return null;
  }
}

let marquee = false;

/** Marks this page as a secondary window (start-up of a route window, before its address is rewritten). */
export function marquerSecondaire(): void {
  marquee = true;
}

/** This page is a secondary window: marked, addressed as one, or labelled so by the shell. */
export function estFenetreSecondaire(): boolean {
  if (marquee || lireFenetre() !== null) return true;
  return etiquetteFenetre()?.startsWith("fenetre-") ?? false;
}

/**
 * First step of start-up: in a route window, marks it secondary and puts its
 * route in place of the address, without a history entry. An address whose
 * `chemin` is not a path of this page is left alone (never applied). Returns
 * the route view applied, or null.
 */
export function preparerFenetreRoute(): VueFenetre | null {
  const vue = lireFenetre();
  if (vue?.type !== "route") return null;
  marquerSecondaire();
  history.replaceState(history.state, "", vue.chemin);
  return vue;
}

let compteur = 0;

function partAleatoire(): string {
  const octets = new Uint8Array(4);
  crypto.getRandomValues(octets);
  return Array.from(octets, (o) => o.toString(36).padStart(2, "0")).join("");
}

/**
 * A new window label: "fenetre-", the time in base 36, "-", the page's
 * counter, "-" and a random part. The counter keeps labels of one page apart
 * even within a millisecond; the random part keeps apart labels made by two
 * pages (each counting from 0) in the same millisecond.
 */
export function nouvelleEtiquette(maintenant: number = Date.now()): string {
  return `fenetre-${maintenant.toString(36)}-${compteur++}-${partAleatoire()}`;
}

/**
 * Opens a secondary window on `vue`. Resolves true once the shell reports the
 * window created, or when it says nothing for 4 s (presumed opened); false
 * when it refuses or the request cannot be made.
 */
export async function ouvrirFenetre(vue: VueFenetre, titre: string): Promise<boolean> {
  try {
    const creation = creerFenetre({
      label: nouvelleEtiquette(),
      url: urlFenetre(vue),
      title: titre,
      width: LARGEUR_FENETRE,
      height: HAUTEUR_FENETRE,
      resizable: true,
      // As the main window: drops reach the page, not the shell.
      dragDropEnabled: false,
    });
    return await new Promise<boolean>((resoudre) => {
      const minuteur = setTimeout(() => resoudre(true), ATTENTE_FENETRE_MS);
      creation.then(
        () => {
          clearTimeout(minuteur);
          resoudre(true);
        },
        (erreur: unknown) => {
          clearTimeout(minuteur);
          console.error("[fenetres] création refusée", erreur);
          resoudre(false);
        },
      );
    });
  } catch (erreur) {
    console.error("[fenetres] ouverture impossible", erreur);
    return false;
  }
}

/** Closes this window through the shell, or directly when the shell cannot. */
export async function fermerFenetre(): Promise<void> {
  try {
    await fermerFenetreCourante();
  } catch {
    window.close();
  }
}
