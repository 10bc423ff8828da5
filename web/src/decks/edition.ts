// Rules of the card editors that do not depend on the page: the line
// markers that start a list, writing and renumbering cloze markers in a
// text, the double press of the cloze key, tags, the fields a save sends,
// and the masks of the occlusion editor. Pure: no DOM, no clock (times come
// in as arguments).
import { texteDeHtml } from "../lib/texte-html";
import { numerosCloze, templateIndexes, type ChampContexte, type Masque, type ModeOcclusion, type NoteFields } from "./notes";

// ---- Automatic lists ----

export type MarqueurListe =
  | { readonly liste: "ul" }
  | { readonly liste: "ol"; readonly style: "decimal" | "lower-alpha" | "upper-alpha" };

/**
 * The list that the text before the caret starts when Space is typed at the
 * start of a line: "-", "*" or "•" a bulleted list; one or two digits, or one
 * letter, followed by ")" or "." a numbered one. Leading spaces are ignored;
 * anything longer than three characters starts nothing.
 */
export function marqueurListe(avant: string): MarqueurListe | null {
  const t = avant.replace(/^[\s\u00A0]+/, "");
  if (t.length < 1 || t.length > 3) return null;
  if (t === "-" || t === "*" || t === "•") return { liste: "ul" };
  if (/^\d{1,2}[).]$/.test(t)) return { liste: "ol", style: "decimal" };
  if (/^[a-z][).]$/.test(t)) return { liste: "ol", style: "lower-alpha" };
  if (/^[A-Z][).]$/.test(t)) return { liste: "ol", style: "upper-alpha" };
  return null;
}

// ---- Cloze markers ----

/** The marker that wraps a selection, and where the caret goes in it (from its start). */
export function marqueurCloze(numero: number, selection: string): { texte: string; caret: number } {
  const texte = `{{c${numero}::${selection}}}`;
  return { texte, caret: texte.length - 2 };
}

const TETE = /\{\{c(\d+)::/g;

/** The head of the marker the caret is inside: after "{{cN::" with no "}}" between it and the caret. */
export function teteSousCaret(texte: string, caret: number): { debut: number; fin: number; numero: number } | null {
  let trouvee: { debut: number; fin: number; numero: number } | null = null;
  for (const m of texte.matchAll(TETE)) {
    const fin = m.index + m[0].length;
    if (fin > caret) break;
    trouvee = { debut: m.index, fin, numero: Number(m[1]) };
  }
  if (!trouvee || texte.slice(trouvee.fin, caret).includes("}}")) return null;
  // Only inside a marker that is closed after the caret.
  return texte.indexOf("}}", caret) >= 0 ? trouvee : null;
}

/**
 * Steps the cloze number (never below 1). When the caret is inside a marker,
 * its head takes the new number and the caret keeps its place in the text
 * (shifted by the change of the number's length).
 */
export function pasCloze(
  texte: string,
  caret: number,
  numero: number,
  pas: 1 | -1,
): { numero: number; texte: string; caret: number; chiffres: { debut: number; fin: number } | null } {
  const nouveau = Math.max(1, numero + pas);
  const tete = teteSousCaret(texte, caret);
  if (!tete) return { numero: nouveau, texte, caret, chiffres: null };
  const debutChiffres = tete.debut + 3;
  const finChiffres = tete.fin - 2;
  const chiffres = String(nouveau);
  const apres = texte.slice(0, debutChiffres) + chiffres + texte.slice(finChiffres);
  return {
    numero: nouveau,
    texte: apres,
    caret: caret + chiffres.length - (finChiffres - debutChiffres),
    chiffres: { debut: debutChiffres, fin: finChiffres },
  };
}

/** Where Tab leaves the marker holding the caret: just after its "}}", when no "{{" comes first. */
export function sortieCloze(texte: string, caret: number): number | null {
  const fin = texte.indexOf("}}", caret);
  if (fin < 0 || texte.slice(caret, fin).includes("{{")) return null;
  if (!teteSousCaret(texte, caret)) return null;
  return fin + 2;
}

/** The number the editor starts from on a text: at least 1, else its highest marker. */
export function numeroDepart(texte: string): number {
  const n = numerosCloze(texte);
  return Math.max(1, n.length === 0 ? 1 : n[n.length - 1]!);
}

/** Tells a double press (two within 450 ms, key repeats ignored) from a single one. */
export class DoublePression {
  private derniere: number | null = null;
  constructor(private readonly fenetreMs = 450) {}

  /** "double" for the second press within the window; a repeat is "ignoree". */
  presser(instant: number, repetition = false): "simple" | "double" | "ignoree" {
    if (repetition) return "ignoree";
    if (this.derniere !== null && instant - this.derniere <= this.fenetreMs) {
      this.derniere = null;
      return "double";
    }
    this.derniere = instant;
    return "simple";
  }
}

// ---- Tags ----

/** The tags after adding the typed text: trimmed, a trailing comma dropped, never twice, never empty. */
export function ajouterTag(tags: readonly string[], saisi: string): string[] {
  const t = saisi.trim().replace(/,+$/, "").trim();
  if (t === "" || tags.includes(t)) return [...tags];
  return [...tags, t];
}

// ---- Fields of a save ----

/** The displayed types the text editor writes. */
export type TypeTexte = "cloze" | "basic" | "basic_reversed" | "basic_typein";
export const TYPES_TEXTE: readonly TypeTexte[] = ["cloze", "basic", "basic_reversed", "basic_typein"];

export function estTypeTexte(v: unknown): v is TypeTexte {
  return typeof v === "string" && (TYPES_TEXTE as readonly string[]).includes(v);
}

export interface DefinitionChamp {
  readonly cle: "text" | "front" | "back" | "extra";
  readonly libelle: string;
  readonly placeholder: string;
}

const EXTRA: DefinitionChamp = { cle: "extra", libelle: "Extra (verso)", placeholder: "Explication, source, mnémo…" };

/** The fields of the text editor for a type, the main one first. */
export function champsDuType(type: TypeTexte): readonly DefinitionChamp[] {
  if (type === "cloze") {
    return [{ cle: "text", libelle: "Texte", placeholder: "Le nerf {{c1::vague}} innerve le {{c2::cœur}}." }, EXTRA];
  }
  return [
    { cle: "front", libelle: "Recto", placeholder: "Question" },
    { cle: "back", libelle: "Verso", placeholder: "Réponse" },
    EXTRA,
  ];
}

/** The type stored for a displayed type ("basic" for the type-in variant). */
export function typeStocke(type: TypeTexte): "cloze" | "basic" | "basic_reversed" {
  return type === "basic_typein" ? "basic" : type;
}

/** Whether a field's HTML holds nothing: no text but spaces, and no picture. */
export function htmlVide(html: string): boolean {
  if (/<img\b/i.test(html)) return false;
  return texteDeHtml(html).replace(/[\s\u200B]+/g, "") === "";
}

export interface SaisieTexte {
  readonly type: TypeTexte;
  /** HTML by field key. */
  readonly html: Readonly<Record<string, string>>;
  readonly tags: readonly string[];
  readonly contexte: readonly { readonly nom: string; readonly html: string }[];
  readonly sourceNoteId?: string | null;
}

/**
 * The `fields` a save sends: the type's non-blank fields, `typein` for the
 * type-in variant, the tags when any, the named or filled context fields,
 * and the source note kept from an edited note.
 */
export function champsAEnregistrer(s: SaisieTexte): NoteFields {
  const out: NoteFields = {};
  for (const champ of champsDuType(s.type)) {
    const html = s.html[champ.cle] ?? "";
    if (!htmlVide(html)) out[champ.cle] = html;
  }
  if (s.type === "basic_typein") out.typein = true;
  if (s.tags.length > 0) out.tags = [...s.tags];
  const contexte: ChampContexte[] = [];
  for (const c of s.contexte) {
    const nom = c.nom.trim();
    if (nom !== "" || !htmlVide(c.html)) contexte.push({ label: nom, html: c.html });
  }
  if (contexte.length > 0) out.context = contexte;
  if (s.sourceNoteId) out.sourceNoteId = s.sourceNoteId;
  return out;
}

// ---- Occlusion masks ----

/** Smallest side of a mask, as a fraction of the picture. */
export const COTE_MIN = 0.01;

const borner = (v: number): number => Math.min(1, Math.max(0, v));

/**
 * The rectangle of a drag between two points given as fractions of the
 * picture, clamped to the picture; null when it is narrower or lower than
 * 1 % (a click).
 */
export function rectangleDuTrace(x0: number, y0: number, x1: number, y1: number): { x: number; y: number; w: number; h: number } | null {
  const ax = borner(x0);
  const ay = borner(y0);
  const bx = borner(x1);
  const by = borner(y1);
  const x = Math.min(ax, bx);
  const y = Math.min(ay, by);
  const w = Math.abs(bx - ax);
  const h = Math.abs(by - ay);
  if (w < COTE_MIN || h < COTE_MIN) return null;
  return { x, y, w, h };
}

/** The group numbers in use (above 0) and the current one, ascending. */
export function groupesAffiches(masques: readonly Masque[], courant: number): number[] {
  const g = new Set<number>([courant]);
  for (const m of masques) if (typeof m.g === "number" && m.g > 0) g.add(m.g);
  return [...g].sort((a, b) => a - b);
}

/** The cards a set of masks makes: its group keys in "group" mode, else one per mask. */
export function cartesDesMasques(masques: readonly Masque[], mode: ModeOcclusion): number {
  if (masques.length === 0) return 0;
  return templateIndexes("image_occlusion", { mode, occlusions: [...masques] }).length;
}
