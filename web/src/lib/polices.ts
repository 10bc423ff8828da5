// The body's list of font families, kept to those this system has.
//
// The list names the usual interface font of every desktop (Apple's, Windows',
// Roboto, Noto, Ubuntu, Cantarell) before `sans-serif`. The web view looks a
// family up in fontconfig again for every size, weight and style it meets,
// and a family the system lacks costs as much as one it has (about 2 ms each
// on the bench machine), so every new size walked the ten names in vain:
// about 20 ms a size, which made the first drawing of a page with new sizes
// (a stored sheet: 400 ms against 60 ms on later visits) mostly font
// look-ups, and so was much of the first screen's. At start-up, while the
// vault opens (and at later idle moments while the page cannot tell yet),
// each named family is measured against two fallbacks; those that draw like
// both are absent and leave the list. The first family found, and so every
// glyph, stays the same: nothing drawn changes.

import { quandInactif } from "./inactivite";

/** Family names that are keywords of the engine, never looked up as such. */
const GENERIQUES = new Set([
  "serif",
  "sans-serif",
  "monospace",
  "cursive",
  "fantasy",
  "system-ui",
  "ui-serif",
  "ui-sans-serif",
  "ui-monospace",
  "ui-rounded",
  "math",
  "emoji",
  "fangsong",
]);

/** The families of a CSS `font-family` list, as written (quotes kept), in order. */
export function famillesDeListe(liste: string): string[] {
  const familles: string[] = [];
  let courante = "";
  let guillemet: string | null = null;
  for (const c of liste) {
    if (guillemet !== null) {
      if (c === guillemet) guillemet = null;
      courante += c;
    } else if (c === '"' || c === "'") {
      guillemet = c;
      courante += c;
    } else if (c === ",") {
      familles.push(courante.trim());
      courante = "";
    } else {
      courante += c;
    }
  }
  familles.push(courante.trim());
  return familles.filter((f) => f !== "");
}

// The fallbacks a family is measured against.
const REPERES = ["monospace", "serif"] as const;

const estGenerique = (famille: string): boolean => GENERIQUES.has(famille.toLowerCase());

/**
 * The list without the named families that `largeur` finds absent: a family
 * drawn exactly like `monospace` and like `serif` when each follows it is
 * not there. `largeur(liste)` answers the width of one sample text in that
 * list. Generic families stay. Answers null when the two fallbacks measure
 * alike (a page not laid out yet, a system with one font) and so cannot tell.
 */
export function listeAllegee(liste: string, largeur: (liste: string) => number): string | null {
  const familles = famillesDeListe(liste);
  const reperes = REPERES.map((r) => [r, largeur(r)] as const);
  if (!(reperes[0][1] > 0) || reperes[0][1] === reperes[1][1]) return null;
  const absentes = new Set(familles.filter((f) => !estGenerique(f) && reperes.every(([r, l]) => largeur(`${f}, ${r}`) === l)));
  return familles.filter((f) => !absentes.has(f)).join(", ");
}

// Wide and narrow letters, an accent and figures: two fonts hardly draw it
// the same width.
const ECHANTILLON = "mmmmmmmmmmlli Wé 0123456789";

/** The widths of every list `listeAllegee` asks, measured in one layout. */
function largeursEnUneMiseEnPage(doc: Document, liste: string): (liste: string) => number {
  const nommees = famillesDeListe(liste).filter((f) => !estGenerique(f));
  const demandes = [...REPERES, ...nommees.flatMap((f) => REPERES.map((r) => `${f}, ${r}`))];
  const boite = doc.createElement("div");
  boite.setAttribute("aria-hidden", "true");
  boite.style.cssText = "position:absolute;left:-10000px;top:0;visibility:hidden;white-space:nowrap;font-size:16px;contain:layout style";
  const spans = new Map<string, HTMLSpanElement>();
  for (const l of demandes) {
    if (spans.has(l)) continue;
    const span = doc.createElement("span");
    span.style.fontFamily = l;
    span.textContent = ECHANTILLON;
    boite.append(doc.createElement("br"), span);
    spans.set(l, span);
  }
  doc.body.append(boite);
  const largeurs = new Map([...spans].map(([l, s]) => [l, s.getBoundingClientRect().width]));
  boite.remove();
  return (l) => largeurs.get(l) ?? Number.NaN;
}

const PROPRIETE = "--font-body";
let fait = false;

/**
 * Drops the absent families from the body's list (`--font-body`, which the
 * display and fixed-width lists follow). Answers false when the page could
 * not tell yet (not laid out), true once done.
 */
export function allegerPolices(doc: Document = document): boolean {
  if (fait) return true;
  const racine = doc.documentElement;
  const liste = getComputedStyle(racine).getPropertyValue(PROPRIETE).trim();
  if (liste === "" || !doc.body) return false;
  const allegee = listeAllegee(liste, largeursEnUneMiseEnPage(doc, liste));
  if (allegee === null) return false;
  fait = true;
  if (allegee !== famillesDeListe(liste).join(", ")) racine.style.setProperty(PROPRIETE, allegee);
  return true;
}

// Tries at idle moments, a while apart, while the page cannot tell.
const ESSAIS = 5;
const ENTRE_ESSAIS_MS = 2000;

/** `allegerPolices` at the window's next idle moments, until it is done. Answers the cancellation. */
export function allegerPolicesAuRepos(): () => void {
  let essais = 0;
  let minuteur: ReturnType<typeof setTimeout> | undefined;
  let attente: (() => void) | undefined;
  const essayer = (): void => {
    if (allegerPolices() || ++essais >= ESSAIS) return;
    minuteur = setTimeout(() => (attente = quandInactif(essayer)), ENTRE_ESSAIS_MS);
  };
  attente = quandInactif(essayer);
  return () => {
    clearTimeout(minuteur);
    attente?.();
  };
}
