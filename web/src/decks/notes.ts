// Note types and the cards they yield.
//
// A note yields one card per template index; the card, not the note, carries
// the memory state. The meaning of an index is fixed and shared by every
// reader (renderer, exporters, progression exchange): for a cloze note index
// i tests the i-th distinct cloze number in ascending order, for an
// occlusion note the i-th mask (or, in "group" mode, the i-th group key in
// drawing order), for a reversed note 0 is front→back and 1 back→front.
//
// Because an index names a position, an edit that adds or removes a cloze
// number, a mask or a group shifts what the later indexes test. `planCartes`
// therefore matches the existing cards to the new layout by content (the
// cloze number, the masks a card tests) and renumbers the survivors, so that
// each memory state stays with the content it was earned on.
import { defautsDe } from "../db/catalogue";
import type { Colonnes } from "./lignes";

/** The five stored note types. */
export const NOTE_TYPES = ["basic", "basic_reversed", "cloze", "image_occlusion", "latex"] as const;
export type NoteType = (typeof NOTE_TYPES)[number];

/** The interface's name of a type: the stored type, or "basic_typein". */
export type TypeAffiche = NoteType | "basic_typein";

/** Labels (French texts, translated where shown) of the displayed types. */
export const CARD_TYPE_LABELS: Readonly<Record<TypeAffiche, string>> = {
  cloze: "Cloze",
  basic: "Basique",
  basic_reversed: "Inversée",
  basic_typein: "Saisie",
  image_occlusion: "Occlusion",
  latex: "Formule",
};

/** Colours of the displayed types. */
export const CARD_TYPE_COLORS: Readonly<Record<TypeAffiche, string>> = {
  cloze: "var(--carte-1)",
  basic: "var(--carte-2)",
  basic_reversed: "var(--carte-3)",
  basic_typein: "var(--carte-4)",
  image_occlusion: "var(--carte-5)",
  latex: "var(--carte-6)",
};

/** Label of an unknown type. */
export const LIBELLE_TYPE_INCONNU = "Carte";
const COULEUR_TYPE_INCONNU = "var(--carte-2)";

/** One mask of an occlusion note; positions are fractions of the picture. */
export interface Masque {
  id?: string;
  x: number;
  y: number;
  w: number;
  h: number;
  answer?: string;
  hint?: string;
  /** Group number: above 0 puts the mask in that group; 0 or absent, alone. */
  g?: number;
}

export type ModeOcclusion = "hideAll" | "hideOne" | "group";

/** A named context field, hidden on the answer side until opened. */
export interface ChampContexte {
  label: string;
  html: string;
}

/** The `fields` record of a note. Every key is optional. */
export interface NoteFields {
  text?: string;
  front?: string;
  back?: string;
  extra?: string;
  latex?: string;
  typein?: boolean;
  tags?: string[];
  context?: ChampContexte[];
  sourceNoteId?: string;
  imageKey?: string;
  mode?: string;
  occlusions?: Masque[];
  occlusionsEnPixels?: unknown;
  [cle: string]: unknown;
}

export function estNoteType(v: unknown): v is NoteType {
  return typeof v === "string" && (NOTE_TYPES as readonly string[]).includes(v);
}

/** The fields of a stored note: its `fields` when it is a record, else empty. */
export function champsDe(v: unknown): NoteFields {
  return v !== null && typeof v === "object" && !Array.isArray(v) ? (v as NoteFields) : {};
}

/** The displayed type of a note (Saisie for a "basic" note with `typein`). */
export function typeAffiche(type: unknown, fields: NoteFields): string {
  if (type === "basic" && fields.typein === true) return "basic_typein";
  return typeof type === "string" ? type : "";
}

export function libelleDeType(affiche: string): string {
  return Object.hasOwn(CARD_TYPE_LABELS, affiche) ? CARD_TYPE_LABELS[affiche as TypeAffiche] : LIBELLE_TYPE_INCONNU;
}

export function couleurDeType(affiche: string): string {
  return Object.hasOwn(CARD_TYPE_COLORS, affiche) ? CARD_TYPE_COLORS[affiche as TypeAffiche] : COULEUR_TYPE_INCONNU;
}

/** The occlusion mode of a record; anything unknown reads as "hideAll". */
export function modeOcclusion(fields: NoteFields): ModeOcclusion {
  return fields.mode === "hideOne" || fields.mode === "group" ? fields.mode : "hideAll";
}

const OUVERTURE_CLOZE = /\{\{c(\d+)::/g;

/** The distinct cloze numbers of a text, ascending. */
export function numerosCloze(text: unknown): number[] {
  if (typeof text !== "string") return [];
  const vus = new Set<number>();
  for (const m of text.matchAll(OUVERTURE_CLOZE)) vus.add(Number(m[1]));
  return [...vus].sort((a, b) => a - b);
}

function masquesDe(fields: NoteFields): readonly unknown[] {
  return Array.isArray(fields.occlusions) ? fields.occlusions : [];
}

/** Group key of the mask at `position` in "group" mode. */
function cleDeGroupe(masque: unknown, position: number): number {
  const g = masque !== null && typeof masque === "object" ? (masque as { g?: unknown }).g : undefined;
  return typeof g === "number" && g > 0 ? g : -(position + 1);
}

/** Identity of a mask across edits: its id, else its position. */
function cleDeMasque(masque: unknown, position: number): string {
  const id = masque !== null && typeof masque === "object" ? (masque as { id?: unknown }).id : undefined;
  return typeof id === "string" && id !== "" ? `m:${id}` : `#${position}`;
}

/**
 * What each template index tests, as a list of content keys per index: the
 * cloze number, the masks of the card, or the index itself for the fixed
 * layouts. `templateIndexes` is the list of positions of this result.
 */
export function contenusDesCartes(type: unknown, fields: NoteFields): string[][] {
  switch (type) {
    case "basic":
    case "latex":
      return [["0"]];
    case "basic_reversed":
      return [["0"], ["1"]];
    case "cloze": {
      const numeros = numerosCloze(fields.text);
      // A text without markers still yields its one card; it keeps that card
      // when a first marker is added (see planCartes).
      return numeros.length === 0 ? [["sans-trou"]] : numeros.map((n) => [`c${n}`]);
    }
    case "image_occlusion": {
      const masques = masquesDe(fields);
      if (masques.length === 0) return [["sans-masque"]];
      if (modeOcclusion(fields) !== "group") return masques.map((m, i) => [cleDeMasque(m, i)]);
      const groupes = new Map<number, string[]>();
      masques.forEach((m, i) => {
        const cle = cleDeGroupe(m, i);
        const liste = groupes.get(cle);
        if (liste) liste.push(cleDeMasque(m, i));
        else groupes.set(cle, [cleDeMasque(m, i)]);
      });
      return [...groupes.values()];
    }
    default:
      return [];
  }
}

/** The template indexes of a note: [0 … cards − 1]; empty for an unknown type. */
export function templateIndexes(type: unknown, fields: NoteFields): number[] {
  return contenusDesCartes(type, fields).map((_, i) => i);
}

/** The memory columns of a card new at `maintenant` (ISO): the catalogue's card defaults, due then. */
export function colonnesCarteNeuve(maintenant: string): Colonnes {
  return { ...defautsDe("cards"), due: maintenant };
}

/** A new card row of a note at `maintenant` (ISO), under the id given. */
export function newCardRow(id: string, noteId: string, templateIndex: number, maintenant: string): Colonnes {
  return { id, note_id: noteId, template_index: templateIndex, ...colonnesCarteNeuve(maintenant), created_at: maintenant };
}

/** An existing card as `planCartes` sees it. */
export interface CarteExistante {
  id: string;
  /** The stored index (a missing or non-numeric value read as 0). */
  index: number;
}

/** What an edit does to the cards of a note. */
export interface PlanCartes {
  /** Cards that stay, with their new index (equal to the old one when unmoved). */
  gardees: { id: string; de: number; vers: number }[];
  /** Cards whose content is gone. */
  supprimees: string[];
  /** Indexes that need a new card, ascending. */
  nouvelles: number[];
}

/**
 * Matches the cards of a note to its new layout. Each old index is given the
 * new index that tests the most of its content (ties: the lowest old index,
 * then the lowest new index); each new index takes at most one old index.
 * A note with no usable old layout (`avant` null) keeps cards by index.
 * Every card of an old index follows that index, duplicates included.
 */
export function planCartes(
  type: unknown,
  avant: NoteFields | null,
  apres: NoteFields,
  cartes: readonly CarteExistante[],
): PlanCartes {
  const nouveaux = contenusDesCartes(type, apres);
  const anciens = avant === null ? nouveaux : contenusDesCartes(type, avant);

  const candidats: { de: number; vers: number; commun: number }[] = [];
  anciens.forEach((contenu, de) => {
    const cles = new Set(contenu);
    nouveaux.forEach((autre, vers) => {
      const commun = autre.reduce((n, cle) => n + (cles.has(cle) ? 1 : 0), 0);
      if (commun > 0) candidats.push({ de, vers, commun });
    });
  });
  // A note without markers (or masks) has one card that tests the whole
  // note; when the first marker arrives, or the last one goes, that card
  // stays as index 0 unless index 0 already matched by content.
  if (estSansContenu(anciens) || estSansContenu(nouveaux)) {
    if (anciens.length > 0 && nouveaux.length > 0 && !candidats.some((c) => c.de === 0 || c.vers === 0)) {
      candidats.push({ de: 0, vers: 0, commun: 1 });
    }
  }
  candidats.sort((a, b) => b.commun - a.commun || a.de - b.de || a.vers - b.vers);

  const versDe = new Map<number, number>();
  const prises = new Set<number>();
  for (const c of candidats) {
    if (versDe.has(c.de) || prises.has(c.vers)) continue;
    versDe.set(c.de, c.vers);
    prises.add(c.vers);
  }

  const plan: PlanCartes = { gardees: [], supprimees: [], nouvelles: [] };
  const couvertes = new Set<number>();
  for (const carte of cartes) {
    const vers = destination(carte.index, anciens.length, nouveaux.length, versDe, prises);
    if (vers === undefined) {
      plan.supprimees.push(carte.id);
    } else {
      plan.gardees.push({ id: carte.id, de: carte.index, vers });
      couvertes.add(vers);
    }
  }
  for (let i = 0; i < nouveaux.length; i++) if (!couvertes.has(i)) plan.nouvelles.push(i);
  return plan;
}

const SANS_CONTENU = new Set(["sans-trou", "sans-masque"]);

function estSansContenu(contenus: readonly string[][]): boolean {
  return contenus.length === 1 && SANS_CONTENU.has(contenus[0]![0]!);
}

/**
 * The new index of a card stored at `index`. An index outside the old layout
 * (a card written by hand, by an import or an older version) has no known
 * content: it stays where it is when that index is still wanted and free.
 */
function destination(
  index: number,
  avant: number,
  apres: number,
  versDe: ReadonlyMap<number, number>,
  prises: ReadonlySet<number>,
): number | undefined {
  if (Number.isInteger(index) && index >= 0 && index < avant) return versDe.get(index);
  return Number.isInteger(index) && index >= 0 && index < apres && !prises.has(index) ? index : undefined;
}

/**
 * The fields that each editor writes, by stored type. An edit replaces these
 * and keeps every other key of the stored record: the occlusion editor knows
 * nothing of tags, context, extra or the source note, and the text editor
 * does not show the TeX source of a "latex" note.
 */
export const CHAMPS_DE_L_EDITEUR: Readonly<Record<NoteType, readonly string[]>> = {
  cloze: ["text", "extra", "tags", "context", "sourceNoteId"],
  basic: ["front", "back", "extra", "typein", "tags", "context", "sourceNoteId"],
  basic_reversed: ["front", "back", "extra", "typein", "tags", "context", "sourceNoteId"],
  latex: ["front", "back", "extra", "typein", "tags", "context", "sourceNoteId"],
  image_occlusion: ["imageKey", "mode", "occlusions"],
};

/**
 * The record stored after an editor saved `edites` over `avant`: the
 * editor's keys as it sent them (absent ones removed), every other key of
 * `avant` kept. An unknown type is replaced whole.
 */
export function champsApresEdition(type: unknown, avant: NoteFields, edites: NoteFields): NoteFields {
  if (!estNoteType(type)) return { ...edites };
  const geres = new Set(CHAMPS_DE_L_EDITEUR[type]);
  const out: NoteFields = {};
  for (const [cle, valeur] of Object.entries(avant)) if (!geres.has(cle)) out[cle] = valeur;
  for (const [cle, valeur] of Object.entries(edites)) if (valeur !== undefined) out[cle] = valeur;
  return out;
}
