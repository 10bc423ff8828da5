// The workshop's rules that need no screen: tools and their order, the
// choice of a tool, zoom steps, the post-it box, the band highlight, badges
// and the white space of stored passages. Pure: no React, no DOM.
import { EXTRAIT_MAX, PALETTES_ANNOTATION, type Rect } from "../annotations/modele";

export type Outil = "lecture" | "surligneur" | "remarque" | "crayon" | "postit" | "gomme" | "erreur";

/** The six tools of the toolbar's first group, in order, with their label and title. */
export const OUTILS: readonly { outil: Outil; libelle: string; titre: string }[] = [
  { outil: "lecture", libelle: "Lire", titre: "Lire et sélectionner le texte" },
  { outil: "surligneur", libelle: "Surligner", titre: "Sélectionne du texte pour le surligner" },
  { outil: "remarque", libelle: "Remarque", titre: "Sélectionne un passage : ta note s'écrit dans la marge" },
  { outil: "crayon", libelle: "Crayon", titre: "Écrire à main levée sur la page" },
  { outil: "postit", libelle: "Post-it", titre: "Poser une note sur la page" },
  { outil: "gomme", libelle: "Gomme", titre: "Effacer une annotation" },
];

/** The names of the palettes' colours, as the swatches' titles read them. */
const NOMS_COULEURS: Readonly<Record<string, string>> = {
  "#185452": "vert sapin",
  "#DC2626": "rouge",
  "#1D4ED8": "bleu",
  "#111827": "noir",
  "#FDE68A": "jaune",
  "#BBF7D0": "vert",
  "#BFDBFE": "bleu clair",
  "#FBCFE8": "rose",
  "#FED7AA": "orange",
  "#DDD6FE": "lavande",
  "#FEF3C7": "crème",
  "#FFE4E6": "rose pâle",
  "#EDE9FE": "lilas",
  "#D1FAE5": "menthe",
  "#E9D5FF": "mauve",
};

export const nomCouleur = (couleur: string): string => NOMS_COULEURS[couleur] ?? couleur;

/** The ink colours: the stroke palette of the model (a colour outside it would be refused on writing). */
export const COULEURS_ENCRE: readonly { couleur: string; nom: string }[] = PALETTES_ANNOTATION.trace.map((couleur) => ({
  couleur,
  nom: nomCouleur(couleur),
}));

/** Tools whose pages need their text layer. */
export const OUTILS_TEXTE: ReadonlySet<Outil> = new Set(["lecture", "surligneur", "remarque"]);
/** Tools under the touch guard. */
export const OUTILS_GARDES: ReadonlySet<Outil> = new Set(["crayon", "surligneur", "remarque", "erreur", "gomme"]);

/** Pressing a tool's button: the active one (other than reading) goes back to reading. */
export function outilApresClic(actif: Outil, presse: Outil): Outil {
  return presse === actif && presse !== "lecture" ? "lecture" : presse;
}

export const ZOOM_MIN = 0.5;
export const ZOOM_MAX = 3;
export const PAS_ZOOM = 0.15;

const deuxDecimales = (v: number): number => Math.round(v * 100) / 100;

/**
 * One zoom step (+1 in, −1 out) within [0.5, 3], to two decimals. A zoom
 * already outside the range (Ctrl + wheel reaches 4) never moves the wrong
 * way: a step in from 3.5 keeps 3.5, a step out from 0.4 keeps 0.4.
 */
export function pasDeZoom(zoom: number, sens: 1 | -1): number {
  const voulu = deuxDecimales(Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + sens * PAS_ZOOM)));
  return sens > 0 ? Math.max(zoom, voulu) : Math.min(zoom, voulu);
}

/** The box of a post-it put at a click, in page percent. */
export function boitePostit(x: number, y: number): Rect {
  return { x: Math.min(x, 78), y: Math.min(y, 92), l: 22, h: 8 };
}

/** The band drawn from a press to the pointer on a page without text, in page percent. */
export function bandeSurlignage(depart: { x: number; y: number }, point: { x: number; y: number }): Rect {
  return {
    x: Math.min(depart.x, point.x),
    y: Math.min(depart.y, point.y),
    l: Math.abs(point.x - depart.x),
    h: Math.min(12, Math.max(2.2, Math.abs(point.y - depart.y))),
  };
}

/** A band is kept only when dragged wider than 1.5 percent. */
export const bandeGardee = (depart: { x: number }, point: { x: number }): boolean => Math.abs(point.x - depart.x) > 1.5;

/** A stroke's next point is kept unless within 0.15 percent of the last one on both axes. */
export function pointGarde(dernier: { x: number; y: number } | undefined, p: { x: number; y: number }): boolean {
  return !dernier || Math.abs(p.x - dernier.x) > 0.15 || Math.abs(p.y - dernier.y) > 0.15;
}

export const badge = (n: number): string => (n > 99 ? "99+" : String(n));

/** The passage of a highlight or a remark: white space collapsed, trimmed, cut to 300 characters. */
export function passage(texte: string): string {
  return texte.replace(/\s+/g, " ").trim().slice(0, EXTRAIT_MAX);
}

/** The page typed in the header's field, digits only; null when there is none. */
export function pageSaisie(saisie: string, total: number): number | null {
  const n = Number.parseInt(saisie.replace(/\D/g, ""), 10);
  if (!Number.isFinite(n)) return null;
  return Math.min(Math.max(1, n), Math.max(1, total));
}
