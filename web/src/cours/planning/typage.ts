// Automatic typing of calendar events from their titles, and the colours the
// planner draws them in. Every comparison works on folded text: decomposed,
// combining marks removed, lower-cased, so "Épreuve" and "epreuve" match.
// Pure: no React, no storage, no clock.

export const COULEUR_EXAMEN = "#d50000";
export const COULEUR_SANS_TYPE = "#94a3b8";
/** The colour of an imported event that gets no type: the third palette colour. */
export const COULEUR_IMPORT = "#039be5";

export const CLE_EXAMEN = "__exam__";
export const CLE_METHODE_J = "__methode_j__";
export const CLE_SANS_TYPE = "__none__";

export type Nature = "cm" | "ed" | "tp";

export interface TypeDeBase {
  readonly nature: Nature;
  readonly name: string;
  readonly color: string;
  /** Fixed, so that two devices seed the same rows. */
  readonly id: string;
}

export const TYPES_DE_BASE: readonly TypeDeBase[] = [
  { nature: "cm", name: "CM", color: "#3f51b5", id: "type-base-cm" },
  { nature: "ed", name: "ED", color: "#8e24aa", id: "type-base-ed" },
  { nature: "tp", name: "TP", color: "#039be5", id: "type-base-tp" },
];

export const MOTS_EPREUVE: readonly string[] = [
  "examen", "partiel", "concours", "colle", "khôlle", "kholle", "ds ", "ds:", "controle", "contrôle", "epreuve", "épreuve",
  "ecn", "edn",
];

/** The type fields the typing reads. */
export interface TypeLu {
  readonly id: string;
  readonly name: string;
  readonly color: string;
}

const pliesParCaractere = new Map<string, string>();

/**
 * Folds a text: decomposed, combining marks removed, lower-cased. Titles are
 * folded by the thousand on an import, so each non-ASCII character is folded
 * once and remembered; ASCII only needs lower-casing.
 */
export function plier(texte: string): string {
  let ascii = true;
  for (let i = 0; i < texte.length; i++) {
    if (texte.charCodeAt(i) > 0x7f) {
      ascii = false;
      break;
    }
  }
  if (ascii) return texte.toLowerCase();
  let sortie = "";
  for (const c of texte) {
    if (c.charCodeAt(0) <= 0x7f) {
      sortie += c;
      continue;
    }
    let plie = pliesParCaractere.get(c);
    if (plie === undefined) {
      plie = c.normalize("NFD").replace(/[\u0300-\u036f]/g, "");
      pliesParCaractere.set(c, plie);
    }
    sortie += plie;
  }
  return sortie.toLowerCase();
}

const MOTS_PLIES = MOTS_EPREUVE.map(plier);

export function estEpreuve(titre: string): boolean {
  const p = plier(titre);
  return MOTS_PLIES.some((mot) => p.includes(mot));
}

// A boundary is the start or end of the title or any character other than a to z.
const borne = (motif: string): RegExp => new RegExp(`(?:^|[^a-z])(?:${motif})(?=$|[^a-z])`);
const NATURES: readonly [Nature, RegExp][] = [
  ["cm", borne("cm|cours magistral|cours magistraux")],
  ["tp", borne("tp|travaux pratiques?|travail pratique")],
  ["ed", borne("ed|td|enseignements?\\s+diriges?|travaux diriges?")],
];

export function natureDuTitre(titre: string): Nature | null {
  const p = plier(titre);
  for (const [nature, motif] of NATURES) if (motif.test(p)) return nature;
  return null;
}

export function typeDeBase<T extends TypeLu>(nature: Nature | null, types: readonly T[]): T | null {
  const base = TYPES_DE_BASE.find((b) => b.nature === nature);
  if (!base) return null;
  const nom = base.name.toLowerCase();
  return types.find((t) => t.name.trim().toLowerCase() === nom) ?? null;
}

export function typeDuTitre<T extends TypeLu>(titre: string, types: readonly T[]): T | null {
  return typeDeBase(natureDuTitre(titre), types);
}

/** The subject whose folded name (3 characters or more) the title contains, longest names first. */
export function matiereDuTitre(titre: string, matieres: readonly { readonly id: string; readonly name: string }[]): string | null {
  const p = plier(titre);
  const candidates = matieres
    .map((m) => ({ id: m.id, nom: m.name.trim() }))
    .filter((m) => m.nom.length >= 3)
    .sort((a, b) => b.nom.length - a.nom.length);
  return candidates.find((m) => p.includes(plier(m.nom)))?.id ?? null;
}

/** What the editor's automatic typing gives for a title. */
export function typageAutomatique<T extends TypeLu>(titre: string, types: readonly T[]): { isExam: boolean; typeId: string | null } {
  if (estEpreuve(titre)) return { isExam: true, typeId: null };
  return { isExam: false, typeId: typeDuTitre(titre, types)?.id ?? null };
}

/** The event fields that decide its key and colour. */
export interface EvenementType {
  readonly isExam: boolean;
  readonly typeId: string | null;
  readonly color: string | null;
}

/** "__exam__" for an exam, the type id when that type exists, else null (never hidden). */
export function cleTypeEvenement(e: EvenementType, types: ReadonlyMap<string, TypeLu> | readonly TypeLu[]): string | null {
  if (e.isExam) return CLE_EXAMEN;
  if (e.typeId === null) return null;
  const existe = Array.isArray(types) ? types.some((t) => t.id === e.typeId) : (types as ReadonlyMap<string, TypeLu>).has(e.typeId);
  return existe ? e.typeId : null;
}

export function couleurAffichage(e: EvenementType, types: ReadonlyMap<string, TypeLu>): string {
  if (e.isExam) return COULEUR_EXAMEN;
  const type = e.typeId === null ? undefined : types.get(e.typeId);
  return type?.color ?? e.color ?? COULEUR_SANS_TYPE;
}

/** Relative luminance of "#rrggbb" or "#rgb" (0 for anything unreadable). */
export function luminance(couleur: string): number {
  let hex = couleur.trim().replace(/^#/, "");
  if (/^[0-9a-f]{3}$/i.test(hex)) hex = [...hex].map((c) => c + c).join("");
  if (!/^[0-9a-f]{6}$/i.test(hex)) return 0;
  const canal = (i: number): number => {
    const c = parseInt(hex.slice(i, i + 2), 16) / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * canal(0) + 0.7152 * canal(2) + 0.0722 * canal(4);
}

/** The check mark drawn on a coloured box: dark on light colours, white on dark ones. */
export function couleurCoche(couleur: string): string {
  return luminance(couleur) > 0.45 ? "#1d1d1f" : "#ffffff";
}
