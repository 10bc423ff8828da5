// Subject colours and the small readings of the subject tree that lists,
// tags and calendars share. A subject without a colour of its own takes the
// palette colour of its position within its semester, so the same subject
// keeps the same colour on every screen without anything being stored.
// Pure: no React, no storage.

/** Subject colours, in order. */
export const PALETTE_MATIERES: readonly string[] = [
  "#3f51b5",
  "#8e24aa",
  "#039be5",
  "#e67c73",
  "#f4511e",
  "#0b8043",
  "#d50000",
  "#7986cb",
];

/** The parts of the facade's subject tree that these helpers read. */
export interface ChapitreArbre {
  readonly id: string;
  readonly name: string;
}

export interface MatiereArbre {
  readonly id: string;
  readonly name: string;
  readonly color?: string | null;
  readonly chapters?: readonly ChapitreArbre[];
}

export interface SemestreArbre {
  readonly label: string;
  readonly subjects: readonly MatiereArbre[];
}

export interface AnneeArbre {
  readonly label: string;
  readonly semesters: readonly SemestreArbre[];
}

export interface ArbreMatieres {
  readonly years: readonly AnneeArbre[];
}

/** A subject in a flat list, with "year · semester" as its group. */
export interface MatiereListee {
  readonly id: string;
  readonly name: string;
  readonly group: string;
}

/** `color` when set, else the palette colour at `index` (modulo the palette's length). */
export function couleurMatiere(color: string | null | undefined, index: number): string {
  if (color) return color;
  const n = PALETTE_MATIERES.length;
  const i = Number.isFinite(index) ? Math.trunc(index) : 0;
  return PALETTE_MATIERES[((i % n) + n) % n];
}

function* matieresAvecIndex(arbre: ArbreMatieres | null | undefined) {
  for (const annee of arbre?.years ?? []) {
    for (const semestre of annee.semesters) {
      let index = 0;
      for (const matiere of semestre.subjects) yield { annee, semestre, matiere, index: index++ };
    }
  }
}

/** Subject id → colour; a subject's index is its position within its semester. */
export function couleursParMatiere(arbre: ArbreMatieres | null | undefined): Map<string, string> {
  const couleurs = new Map<string, string>();
  for (const { matiere, index } of matieresAvecIndex(arbre)) couleurs.set(matiere.id, couleurMatiere(matiere.color, index));
  return couleurs;
}

/** Chapter id → its subject's colour. */
export function couleursParChapitre(arbre: ArbreMatieres | null | undefined): Map<string, string> {
  const couleurs = new Map<string, string>();
  for (const { matiere, index } of matieresAvecIndex(arbre)) {
    const couleur = couleurMatiere(matiere.color, index);
    for (const chapitre of matiere.chapters ?? []) couleurs.set(chapitre.id, couleur);
  }
  return couleurs;
}

/** Every subject of the tree, in tree order, grouped by "year · semester". */
export function listeMatieres(arbre: ArbreMatieres | null | undefined): MatiereListee[] {
  return [...matieresAvecIndex(arbre)].map(({ annee, semestre, matiere }) => ({
    id: matiere.id,
    name: matiere.name,
    group: `${annee.label} · ${semestre.label}`,
  }));
}
