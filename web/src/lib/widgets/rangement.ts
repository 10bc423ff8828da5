// How lists of documents, decks and series are arranged: one flat section, or
// one section per subject (in the subjects' order) with sub-sections per
// chapter, and a "no subject" / "no chapter" section last. Items whose subject
// or chapter no longer exists land in those last sections rather than
// vanishing. Pure: no React, no storage.
import { traduire } from "../i18n";

/** Key of the one section that holds everything. */
export const SECTION_TOUT = "__tous__";
/** Key of the section of items without a subject (or a sub-section without a chapter). */
export const SECTION_SANS = "__sans__";

export interface SousSection<T> {
  readonly cle: string;
  readonly nom: string;
  readonly items: T[];
}

export interface Section<T> {
  readonly cle: string;
  readonly nom: string;
  readonly items: T[];
  readonly sousSections: SousSection<T>[];
}

export interface OptionsRegrouper<T> {
  /** Group by subject; false gives one flat section. */
  readonly groupe: boolean;
  /** The subjects, in the order their sections follow. */
  readonly matieres: readonly { readonly id: string; readonly name: string }[];
  readonly matiereDe: (item: T) => string | null | undefined;
  readonly chapitreDe?: (item: T) => string | null | undefined;
  /** Chapter id → name, in the order the sub-sections follow. */
  readonly chapitres?: ReadonlyMap<string, string>;
  /** Default "Sans chapitre". */
  readonly nomSansChapitre?: string;
  /** Default "Sans matière". */
  readonly nomSans?: string;
  /** Default "Tout". */
  readonly nomPlat?: string;
  /** Keep the sections of subjects without items, and the "no subject" one. */
  readonly toutesLesSections?: boolean;
}

/** The text in NFD form without combining accents, in lower case: the form filters compare. */
export function normaliser(texte: string): string {
  return texte.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

function sousSections<T>(items: T[], options: OptionsRegrouper<T>, nomSansChapitre: string): SousSection<T>[] {
  const { chapitreDe, chapitres } = options;
  if (!chapitreDe) return [{ cle: SECTION_SANS, nom: nomSansChapitre, items }];
  const parChapitre = new Map<string, T[]>();
  const sans: T[] = [];
  for (const item of items) {
    const id = chapitreDe(item);
    if (id != null && chapitres?.has(id)) {
      const liste = parChapitre.get(id);
      if (liste) liste.push(item);
      else parChapitre.set(id, [item]);
    } else {
      sans.push(item);
    }
  }
  const resultat: SousSection<T>[] = [];
  for (const [id, nom] of chapitres ?? []) {
    const liste = parChapitre.get(id);
    if (liste) resultat.push({ cle: id, nom, items: liste });
  }
  if (sans.length > 0) resultat.push({ cle: SECTION_SANS, nom: nomSansChapitre, items: sans });
  return resultat;
}

/** The sections of a list. */
export function regrouper<T>(items: readonly T[], options: OptionsRegrouper<T>): Section<T>[] {
  const nomSansChapitre = options.nomSansChapitre ?? traduire("Sans chapitre");
  const nomSans = options.nomSans ?? traduire("Sans matière");
  const nomPlat = options.nomPlat ?? traduire("Tout");
  if (!options.groupe || options.matieres.length === 0) {
    const tous = [...items];
    return [{ cle: SECTION_TOUT, nom: nomPlat, items: tous, sousSections: [{ cle: SECTION_SANS, nom: nomSansChapitre, items: tous }] }];
  }
  const connues = new Set(options.matieres.map((m) => m.id));
  const parMatiere = new Map<string, T[]>();
  const sans: T[] = [];
  for (const item of items) {
    const id = options.matiereDe(item);
    if (id != null && connues.has(id)) {
      const liste = parMatiere.get(id);
      if (liste) liste.push(item);
      else parMatiere.set(id, [item]);
    } else {
      sans.push(item);
    }
  }
  const sections: Section<T>[] = [];
  const vues = new Set<string>();
  for (const matiere of options.matieres) {
    // A subject listed twice gets one section.
    if (vues.has(matiere.id)) continue;
    vues.add(matiere.id);
    const liste = parMatiere.get(matiere.id) ?? [];
    if (liste.length === 0 && !options.toutesLesSections) continue;
    sections.push({ cle: matiere.id, nom: matiere.name, items: liste, sousSections: sousSections(liste, options, nomSansChapitre) });
  }
  if (sans.length > 0 || options.toutesLesSections) {
    sections.push({ cle: SECTION_SANS, nom: nomSans, items: sans, sousSections: sousSections(sans, options, nomSansChapitre) });
  }
  return sections;
}
