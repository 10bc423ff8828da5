// What an annotation on a course document is: its four kinds, the geometry
// each kind stores in page percentages, the validator every geometry passes
// before it is stored or drawn, the colour palettes, the annotation types
// (named intents with a colour) and the statuses of the mistakes notebook.
//
// Pure: no React, no bridge, no clock. Positions are percentages of the page
// box (x and l of its width, y and h of its height, origin top left), each in
// [0, 100] with at most two decimals, so nothing here depends on the page's
// size in pixels or points. The validator never repairs a row in the table:
// a row that no longer passes it is simply not handed out.
import { traduire } from "../../lib/i18n";

export type KindAnnotation = "surlignage" | "trace" | "postit" | "remarque";
export const KINDS_ANNOTATION: readonly KindAnnotation[] = ["surlignage", "trace", "postit", "remarque"];

/** The kinds that have types; every kind other than post-it and remark counts as a highlight. */
export type FamilleType = "surlignage" | "postit" | "remarque";

export interface Rect {
  x: number;
  y: number;
  l: number;
  h: number;
}

export interface Point {
  x: number;
  y: number;
}

export interface GeometrieSurlignage {
  rects: Rect[];
}
export interface GeometrieRemarque {
  rects: Rect[];
  extrait?: string;
  decalage?: number;
}
export interface GeometrieTrace {
  traits: Point[][];
  epaisseur: number;
}
export interface GeometriePostit {
  boite: Rect;
}

export interface GeometrieDe {
  surlignage: GeometrieSurlignage;
  remarque: GeometrieRemarque;
  trace: GeometrieTrace;
  postit: GeometriePostit;
}
export type Geometrie = GeometrieDe[KindAnnotation];

/** An annotation as the store hands it out and the work bundle writes it. */
export type Annotation = {
  [K in KindAnnotation]: {
    id: string;
    /** Empty when the row has none. */
    documentId: string;
    page: number;
    kind: K;
    geometrie: GeometrieDe[K];
    /** Empty when none. */
    couleur: string;
    texte: string | null;
    intention: string | null;
    /** The row's `created_at`, empty when none. */
    creeLe: string;
  };
}[KindAnnotation];

export const RECTS_MAX = 200;
export const TRAITS_MAX = 60;
export const POINTS_MAX = 2000;
export const EXTRAIT_MAX = 300;
export const EPAISSEUR_DEFAUT = 2;
export const TEXTE_MAX = 2000;
export const INTENTION_MAX = 40;

export const PALETTES_ANNOTATION: Readonly<Record<KindAnnotation, readonly string[]>> = (() => {
  const notes = ["#FEF3C7", "#FFE4E6", "#EDE9FE", "#D1FAE5", "#E9D5FF"] as const;
  return Object.freeze({
    surlignage: Object.freeze(["#FDE68A", "#BBF7D0", "#BFDBFE", "#FBCFE8", "#FED7AA", "#DDD6FE"]),
    trace: Object.freeze(["#185452", "#DC2626", "#1D4ED8", "#111827"]),
    postit: Object.freeze([...notes]),
    remarque: Object.freeze([...notes]),
  });
})();

export interface TypeAnnotation {
  cle: string;
  libelle: string;
  couleur: string;
}

export interface TypeIntegre extends TypeAnnotation {
  famille: FamilleType;
}

/** The built-in types, in this order; the first is the one armed when the workshop opens. */
export const TYPES_INTEGRES: readonly TypeIntegre[] = Object.freeze([
  { famille: "postit", cle: "remarque", libelle: "Remarque", couleur: "#FEF3C7" },
  { famille: "postit", cle: "piege", libelle: "Piège", couleur: "#FFE4E6" },
  { famille: "postit", cle: "memo", libelle: "Mémo", couleur: "#EDE9FE" },
  { famille: "surlignage", cle: "important", libelle: "Important", couleur: "#FDE68A" },
  { famille: "surlignage", cle: "definition", libelle: "Définition", couleur: "#BBF7D0" },
  { famille: "surlignage", cle: "aretenir", libelle: "À retenir", couleur: "#BFDBFE" },
  { famille: "surlignage", cle: "piege-s", libelle: "Piège", couleur: "#FBCFE8" },
  { famille: "remarque", cle: "question", libelle: "Question", couleur: "#EDE9FE" },
  { famille: "remarque", cle: "remarque", libelle: "Remarque", couleur: "#FEF3C7" },
  { famille: "remarque", cle: "piege-r", libelle: "Piège", couleur: "#FFE4E6" },
  { famille: "remarque", cle: "adire", libelle: "À demander au prof", couleur: "#D1FAE5" },
] satisfies TypeIntegre[]);

export type StatutErreur = "a_voir" | "archive";

export interface DefinitionStatut {
  statut: StatutErreur;
  libelle: string;
  aide: string;
  fond: string;
  encre: string;
}

/** The statuses of the mistakes notebook, in their sort order; the first is the default. */
export const STATUTS_ERREUR: readonly DefinitionStatut[] = Object.freeze([
  { statut: "a_voir", libelle: "À voir", aide: "À reprendre au calme", fond: "#FEF3C7", encre: "#92400E" },
  {
    statut: "archive",
    libelle: "Archivé",
    aide: "Compris — rangé, mais toujours relisible",
    fond: "#DCFCE7",
    encre: "#15803D",
  },
] satisfies DefinitionStatut[]);

/** Any stored value other than a known status reads as `a_voir`. */
export function lireStatut(valeur: unknown): StatutErreur {
  return STATUTS_ERREUR.some((s) => s.statut === valeur) ? (valeur as StatutErreur) : "a_voir";
}

export function estKind(valeur: unknown): valeur is KindAnnotation {
  return typeof valeur === "string" && (KINDS_ANNOTATION as readonly string[]).includes(valeur);
}

export function familleDe(kind: string): FamilleType {
  return kind === "postit" || kind === "remarque" ? kind : "surlignage";
}

// ---- Geometry ----

function fini(v: unknown): v is number {
  return typeof v === "number" && Number.isFinite(v);
}

function objet(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/** Two decimals, halves upwards (Math.round rounds −0.5 towards +∞, which is what we want). */
function deuxDecimales(v: number): number {
  const r = Math.round(v * 100) / 100;
  return r === 0 ? 0 : r; // no −0 in stored JSON
}

function coordonnee(v: number): number {
  return Math.min(100, Math.max(0, deuxDecimales(v)));
}

function rectangle(v: unknown): Rect | null {
  if (!objet(v)) return null;
  const { x, y, l, h } = v;
  if (!fini(x) || !fini(y) || !fini(l) || !fini(h) || l <= 0 || h <= 0) return null;
  return { x: coordonnee(x), y: coordonnee(y), l: coordonnee(l), h: coordonnee(h) };
}

function rectangles(v: unknown): Rect[] | null {
  if (!Array.isArray(v)) return null;
  const gardes = v.slice(0, RECTS_MAX).map(rectangle).filter((r): r is Rect => r !== null);
  return gardes.length > 0 ? gardes : null;
}

/** The cleaned geometry of a kind, or null when the value is unusable. */
export function validerGeometrie<K extends KindAnnotation>(kind: K, valeur: unknown): GeometrieDe[K] | null;
export function validerGeometrie(kind: string, valeur: unknown): Geometrie | null;
export function validerGeometrie(kind: string, valeur: unknown): Geometrie | null {
  if (!objet(valeur)) return null;
  if (kind === "surlignage" || kind === "remarque") {
    const rects = rectangles(valeur.rects);
    if (!rects) return null;
    if (kind === "surlignage") return { rects };
    const resultat: GeometrieRemarque = { rects };
    if (typeof valeur.extrait === "string") {
      const extrait = valeur.extrait.slice(0, EXTRAIT_MAX);
      if (extrait !== "") resultat.extrait = extrait;
    }
    if (fini(valeur.decalage)) {
      const decalage = Math.min(100, Math.max(-100, deuxDecimales(valeur.decalage)));
      if (decalage !== 0) resultat.decalage = decalage;
    }
    return resultat;
  }
  if (kind === "trace") {
    if (!Array.isArray(valeur.traits)) return null;
    const traits = valeur.traits
      .slice(0, TRAITS_MAX)
      .map((trait) =>
        Array.isArray(trait)
          ? trait
              .slice(0, POINTS_MAX)
              .filter((p): p is { x: number; y: number } => objet(p) && fini(p.x) && fini(p.y))
              .map((p) => ({ x: coordonnee(p.x), y: coordonnee(p.y) }))
          : [],
      )
      .filter((trait) => trait.length >= 2);
    if (traits.length === 0) return null;
    const epaisseur = Math.min(12, Math.max(1, fini(valeur.epaisseur) ? valeur.epaisseur : EPAISSEUR_DEFAUT));
    return { traits, epaisseur };
  }
  const boite = rectangle(valeur.boite);
  return boite ? { boite } : null;
}

/** True when the colour is, as an exact text, one of the kind's palette colours. */
export function couleurPermise(kind: string, couleur: unknown): boolean {
  return estKind(kind) && typeof couleur === "string" && PALETTES_ANNOTATION[kind].includes(couleur);
}

/**
 * The translucent colour that shows the given opaque tint over white: each
 * channel c solves c = a·c' + (1 − a)·255. A text that is not "#" and six
 * hexadecimal digits, or an alpha that is not a positive number (which would
 * divide by zero), gives the colour back unchanged.
 */
export function couleurTransparente(couleur: string, alpha = 0.5): string {
  const hex = couleur.trim();
  if (!/^#[0-9a-fA-F]{6}$/.test(hex) || !(alpha > 0)) return couleur;
  const canal = (i: number): number => {
    const c = parseInt(hex.slice(i, i + 2), 16);
    return Math.round(Math.min(255, Math.max(0, (c - (1 - alpha) * 255) / alpha)));
  };
  return `rgba(${canal(1)}, ${canal(3)}, ${canal(5)}, ${alpha})`;
}

/** The vertical anchor of a remark's margin card, in percent of the page height. */
export function ancreRemarque(annotation: { geometrie: unknown }): number {
  const g = objet(annotation.geometrie) ? annotation.geometrie : {};
  const ys = Array.isArray(g.rects) ? g.rects.filter(objet).map((r) => r.y).filter(fini) : [];
  const haut = ys.length > 0 ? Math.min(...ys) : 0;
  return haut + (fini(g.decalage) ? g.decalage : 0);
}

// ---- Types ----

export function estTypeIntegre(famille: FamilleType, cle: string): boolean {
  return TYPES_INTEGRES.some((t) => t.famille === famille && t.cle === cle);
}

/** The label shown for an intent: built-in labels translated, other keys as they are. */
export function libelleType(famille: FamilleType, cle: string | null | undefined): string {
  if (cle === null || cle === undefined || cle === "") {
    if (famille === "postit") return traduire("Remarque");
    if (famille === "remarque") return traduire("Question");
    return traduire("Surligné");
  }
  const integre = TYPES_INTEGRES.find((t) => t.famille === famille && t.cle === cle);
  return integre ? traduire(integre.libelle) : cle;
}

/** Entries of a stored list of created types that have the right shape (anything else is left out). */
export function lireTypesStockes(valeur: unknown): TypeAnnotation[] {
  if (!Array.isArray(valeur)) return [];
  return valeur.filter(
    (e): e is TypeAnnotation =>
      objet(e) && typeof e.cle === "string" && e.cle !== "" && typeof e.libelle === "string" && typeof e.couleur === "string",
  ).map((e) => ({ cle: e.cle, libelle: e.libelle, couleur: e.couleur }));
}

/** What `typesDeFamille` reads of an annotation: its kind, intent and colour. */
export interface UsageType {
  kind?: unknown;
  intent?: unknown;
  color?: unknown;
}

/**
 * The types offered for a family: the built-in ones in table order, then the
 * student's (an existing key keeps its place and takes the stored value),
 * then every intent found only on live annotations of that kind, with the
 * colour of the first such annotation.
 */
export function composerTypes(
  famille: FamilleType,
  stockes: readonly TypeAnnotation[],
  annotations: Iterable<UsageType>,
): TypeAnnotation[] {
  const carte = new Map<string, TypeAnnotation>();
  for (const t of TYPES_INTEGRES) {
    if (t.famille === famille) carte.set(t.cle, { cle: t.cle, libelle: t.libelle, couleur: t.couleur });
  }
  for (const t of stockes) carte.set(t.cle, { ...t });
  for (const a of annotations) {
    if (a.kind !== famille || typeof a.intent !== "string" || a.intent === "" || carte.has(a.intent)) continue;
    const couleur = typeof a.color === "string" && a.color !== "" ? a.color : couleurParDefaut(famille, a.intent);
    carte.set(a.intent, { cle: a.intent, libelle: libelleType(famille, a.intent), couleur });
  }
  return [...carte.values()];
}

function couleurParDefaut(famille: FamilleType, cle: string): string {
  return TYPES_INTEGRES.find((t) => t.famille === famille && t.cle === cle)?.couleur ?? PALETTES_ANNOTATION[famille][0];
}

/** The entry of a key among the offered types, else one made from its label and its default colour. */
export function typeParmi(famille: FamilleType, types: readonly TypeAnnotation[], cle: string): TypeAnnotation {
  return types.find((t) => t.cle === cle) ?? { cle, libelle: libelleType(famille, cle), couleur: couleurParDefaut(famille, cle) };
}

/** A type label as the student typed it: white space runs made one blank, trimmed, 40 characters at most. */
export function nettoyerLibelle(libelle: string): string {
  return libelle.replace(/\s+/g, " ").trim().slice(0, INTENTION_MAX);
}

// ---- Reading rows ----

function texteOuVide(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function texteOuNul(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

/**
 * The record of an annotation row, or null when its kind is not one of the
 * four or its geometry fails the validator (such a row stays in the table but
 * is shown nowhere).
 */
export function annotationDepuisLigne(ligne: Readonly<Record<string, unknown>>): Annotation | null {
  const kind = ligne.kind;
  if (!estKind(kind)) return null;
  const geometrie = validerGeometrie(kind, ligne.geometry);
  if (!geometrie) return null;
  const page = ligne.page;
  return {
    id: String(ligne.id),
    documentId: texteOuVide(ligne.document_id),
    page: typeof page === "number" && Number.isFinite(page) && page !== 0 ? page : 1,
    kind,
    geometrie,
    couleur: texteOuVide(ligne.color),
    texte: texteOuNul(ligne.body),
    intention: texteOuNul(ligne.intent),
    creeLe: texteOuVide(ligne.created_at),
  } as Annotation;
}
