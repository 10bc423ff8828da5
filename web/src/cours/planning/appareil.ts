// What the planner keeps per device: the base types already offered here,
// the hidden type keys, and whether the rhythm's pseudo-type has been hidden
// by default once. Storage may refuse or hold damaged values; either leaves
// the default in force. The storage comes in as an argument (`Stockage`).
import { CLE_METHODE_J, TYPES_DE_BASE, typeDeBase, type Nature, type TypeLu } from "./typage";

export const CLE_TYPES_MASQUES = "corvith.planning.hiddenTypes";
export const CLE_J_PAGE_MIGRE = "velunara.planning.jPageMigre";
export const CLE_TYPES_DE_BASE = "corvith.planning.typesDeBase";
export const CLE_PAGE = "velunara.planning.page";
export const CLE_J_REPLIES = "velunara.planning.j-replies";

export interface Stockage {
  lire(cle: string): string | null;
  /** True when the value was stored. */
  ecrire(cle: string, valeur: string): boolean;
}

/** A JSON array of texts, or [] for anything else. */
export function listeDeTextes(texte: string | null): string[] {
  if (texte === null) return [];
  try {
    const v: unknown = JSON.parse(texte);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

/**
 * The hidden keys at the planner's opening. The first time on a device the
 * rhythm's pseudo-type is added and the marker set; when storage refuses, it
 * is hidden for this visit only.
 */
export function lireTypesMasques(stockage: Stockage): string[] {
  const liste = listeDeTextes(stockage.lire(CLE_TYPES_MASQUES));
  if (stockage.lire(CLE_J_PAGE_MIGRE) !== null) return liste;
  const avecJ = liste.includes(CLE_METHODE_J) ? liste : [...liste, CLE_METHODE_J];
  if (stockage.ecrire(CLE_TYPES_MASQUES, JSON.stringify(avecJ))) stockage.ecrire(CLE_J_PAGE_MIGRE, "1");
  return avecJ;
}

export function ecrireTypesMasques(stockage: Stockage, liste: readonly string[]): void {
  stockage.ecrire(CLE_TYPES_MASQUES, JSON.stringify(liste));
}

export interface AccesTypesDeBase {
  /** A type id that exists or existed (live, or in the deletion log). */
  idConnu(id: string): boolean;
  createEventType(t: { id: string; name: string; color: string; position: number }): Promise<unknown>;
}

/**
 * Offers the base types once per device: natures already offered here are
 * skipped, and a base type is created (with its fixed id) only when no type
 * of its name exists and its id was never used. The key is written before the
 * creations, so a base type deleted or renamed later is not offered again.
 * Answers the number of types created.
 */
export async function assurerTypesDeBase(types: readonly TypeLu[], stockage: Stockage, acces: AccesTypesDeBase): Promise<number> {
  const offerts = new Set(listeDeTextes(stockage.lire(CLE_TYPES_DE_BASE)));
  const aCreer = TYPES_DE_BASE.filter(
    (b) => !offerts.has(b.nature) && typeDeBase(b.nature, types) === null && !acces.idConnu(b.id),
  );
  if (TYPES_DE_BASE.every((b) => offerts.has(b.nature))) return 0;
  stockage.ecrire(CLE_TYPES_DE_BASE, JSON.stringify(TYPES_DE_BASE.map((b) => b.nature satisfies Nature)));
  for (const b of aCreer) {
    await acces.createEventType({ id: b.id, name: b.name, color: b.color, position: TYPES_DE_BASE.indexOf(b) });
  }
  return aCreer.length;
}
