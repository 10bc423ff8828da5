// The card browser's rules, apart from its drawing: a row's one-line
// summary, Shift-click ranges, and the search text each row is matched on.
import { texteDeHtml } from "../../lib/texte-html";
import { clozeToPlain } from "../rendu/cloze";
import { champsDe } from "../notes";

/** One line of a note: mask answers for an occlusion, else the plain text of text, front or back. */
export function resumeDeNote(type: string, fields: unknown, traduire: (cle: string, p?: Record<string, number>) => string): string {
  const f = champsDe(fields);
  if (type === "image_occlusion") {
    const masques = Array.isArray(f.occlusions) ? f.occlusions : [];
    const reponses = masques.map((m) => (typeof m?.answer === "string" ? m.answer.trim() : "")).filter((r) => r !== "");
    if (reponses.length > 0) return reponses.join(" · ");
    return traduire(masques.length > 1 ? "Schéma — {n} zones" : "Schéma — {n} zone", { n: masques.length });
  }
  const source = [f.text, f.front, f.back].find((v): v is string => typeof v === "string" && v.trim() !== "") ?? "";
  const texte = texteDeHtml(clozeToPlain(source));
  return texte === "" ? "—" : texte;
}

/**
 * The selection after a click on `index` (`ids` the loaded notes in order):
 * a plain click toggles it; a Shift-click gives every note between the last
 * clicked one and this one the new state of this one.
 */
export function selectionApresClic(
  selection: ReadonlySet<string>,
  ids: readonly string[],
  index: number,
  dernier: number | null,
  shift: boolean,
): Set<string> {
  const suivante = new Set(selection);
  const id = ids[index];
  if (id === undefined) return suivante;
  const etat = !selection.has(id);
  const [de, a] = shift && dernier !== null && ids[dernier] !== undefined ? [Math.min(dernier, index), Math.max(dernier, index)] : [index, index];
  for (let i = de; i <= a; i += 1) {
    if (etat) suivante.add(ids[i]!);
    else suivante.delete(ids[i]!);
  }
  return suivante;
}

/** Height of a row of the list in pixels (the stylesheet fixes it): only the rows in view are drawn. */
export const HAUTEUR_LIGNE = 32;
const LIGNES_EN_MARGE = 8;
/** The drawn rows start and end on multiples of this: a scroll inside a block redraws nothing. */
const LIGNES_PAR_BLOC = 8;
/** Height assumed for the list before it is laid out. */
const HAUTEUR_PAR_DEFAUT = 720;

/**
 * The rows to draw for a list scrolled to `haut` and `hauteur` high: [first,
 * end). The first is on a block boundary and, for a given height, the count
 * is fixed, so the range moves only when the view leaves a block.
 */
export function lignesEnVue(total: number, haut: number, hauteur: number): [number, number] {
  const premiere = Math.floor(haut / HAUTEUR_LIGNE) - LIGNES_EN_MARGE;
  const visibles = Math.ceil((hauteur > 0 ? hauteur : HAUTEUR_PAR_DEFAUT) / HAUTEUR_LIGNE) + 1;
  const debut = Math.max(0, Math.floor(premiere / LIGNES_PAR_BLOC) * LIGNES_PAR_BLOC);
  const nombre = Math.ceil((visibles + 2 * LIGNES_EN_MARGE + LIGNES_PAR_BLOC) / LIGNES_PAR_BLOC) * LIGNES_PAR_BLOC;
  return [Math.min(debut, total), Math.min(total, debut + nombre)];
}
