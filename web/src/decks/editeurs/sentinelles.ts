// Removing a text colour, a highlight or a font from a selection. The
// editing commands can set a style on a selection but not remove one, so
// the editor applies a sentinel value (the colour #010203, the font
// "VelunaraSansPolice") and then clears, inside the field, that property
// (and any font face) from every element carrying the sentinel, drops the
// empty style attributes and unwraps the spans and font elements left bare.

export const COULEUR_SENTINELLE = "#010203";
export const POLICE_SENTINELLE = "VelunaraSansPolice";

const RGB_SENTINELLE = /^rgba?\(\s*1\s*,\s*2\s*,\s*3\s*(,\s*1\s*)?\)$/i;

function estCouleurSentinelle(v: string | null): boolean {
  if (!v) return false;
  const t = v.trim().toLowerCase();
  return t === COULEUR_SENTINELLE || RGB_SENTINELLE.test(t);
}

function estPoliceSentinelle(v: string | null): boolean {
  return !!v && v.replace(/["']/g, "").split(",").some((p) => p.trim() === POLICE_SENTINELLE);
}

/** Clears the sentinels under `racine`; answers the number of elements changed. */
export function nettoyerSentinelles(racine: HTMLElement): number {
  let changes = 0;
  for (const el of [...racine.querySelectorAll<HTMLElement>("[style], font")]) {
    let touche = false;
    const s = el.style;
    if (estCouleurSentinelle(s.color)) {
      s.removeProperty("color");
      touche = true;
    }
    if (estCouleurSentinelle(s.backgroundColor)) {
      s.removeProperty("background-color");
      touche = true;
    }
    if (estPoliceSentinelle(s.fontFamily)) {
      s.removeProperty("font-family");
      el.removeAttribute("face");
      touche = true;
    }
    if (el.tagName === "FONT") {
      if (estCouleurSentinelle(el.getAttribute("color"))) {
        el.removeAttribute("color");
        touche = true;
      }
      if (estPoliceSentinelle(el.getAttribute("face"))) {
        el.removeAttribute("face");
        touche = true;
      }
    }
    if (!touche) continue;
    changes++;
    if (el.getAttribute("style")?.trim() === "") el.removeAttribute("style");
    if ((el.tagName === "SPAN" || el.tagName === "FONT") && el.attributes.length === 0) {
      el.replaceWith(...el.childNodes);
    }
  }
  return changes;
}

/** Sizes of the "Écriture" menu: the command's size step and the size written. */
export const TAILLES: readonly { readonly nom: string; readonly pas: number; readonly em: string }[] = [
  { nom: "Petit", pas: 2, em: "0.85em" },
  { nom: "Normal", pas: 3, em: "1em" },
  { nom: "Grand", pas: 5, em: "1.25em" },
  { nom: "Très grand", pas: 6, em: "1.5em" },
];

/** Turns the font elements of a size step into spans of the size in em. */
export function taillesEnEm(racine: HTMLElement): void {
  for (const font of [...racine.querySelectorAll<HTMLElement>("font[size]")]) {
    const pas = Number(font.getAttribute("size"));
    const taille = TAILLES.find((t) => t.pas === pas);
    if (!taille) continue;
    font.removeAttribute("size");
    const span = document.createElement("span");
    for (const a of [...font.attributes]) {
      if (a.name === "color") span.style.color = a.value;
      else if (a.name === "face") span.style.fontFamily = a.value;
      else span.setAttribute(a.name, a.value);
    }
    span.style.fontSize = taille.em;
    span.append(...font.childNodes);
    font.replaceWith(span);
  }
}
