// The arithmetic of the workshop overlay, apart from React so that each rule
// is tested alone: the split ratio read from page storage and set by the
// pointer, where a dragged tab of the document strip would land, the strip's
// new order and the rangement a moved document takes, and the course picker's
// candidates grouped into sections in course-tree order.

// ---- Split ----

export const CLE_DUO = "corvith.atelier.duo";
export const RATIO_MIN = 0.25;
export const RATIO_MAX = 0.75;

const borne = (r: number): number => Math.min(RATIO_MAX, Math.max(RATIO_MIN, r));

/** The stored ratio: absent, unreadable or not positive gives 0.5; otherwise clamped to [0.25, 0.75]. */
export function lireRatio(texte: string | null): number {
  const r = texte === null || texte.trim() === "" ? Number.NaN : Number(texte);
  return Number.isFinite(r) && r > 0 ? borne(r) : 0.5;
}

/** The left pane's share under the pointer at `x`, for a split starting at `gauche` and `largeur` wide. */
export function ratioDuPointeur(x: number, gauche: number, largeur: number): number {
  if (!(largeur > 0)) return 0.5;
  return borne((x - gauche) / largeur);
}

// ---- Dragging a tab ----

/** A press becomes a drag past this distance, in pixels. */
export const SEUIL_GLISSER = 7;
/** The strip's box is widened by this much above and below for reordering. */
export const MARGE_BARRE = 6;

export type CibleGlisser = "barre" | "cote" | "fenetre";

export interface Boite {
  readonly left: number;
  readonly top: number;
  readonly right: number;
  readonly bottom: number;
}

export function glisserCommence(x0: number, y0: number, x: number, y: number): boolean {
  return Math.hypot(x - x0, y - y0) > SEUIL_GLISSER;
}

/**
 * Where a tab dragged to (x, y) would land: out of the window (`largeur` ×
 * `hauteur`), in a window of its own, or beside when windows cannot be
 * opened; within the strip's box widened by 6 px, the strip at the index of
 * the first tab whose centre lies right of the pointer; elsewhere, beside.
 */
export function cibleDuGlisser(
  x: number,
  y: number,
  fenetre: { readonly largeur: number; readonly hauteur: number },
  barre: Boite | null,
  centres: readonly number[],
  fenetresPossibles: boolean,
): { cible: CibleGlisser; index: number } {
  if (x < 0 || y < 0 || x >= fenetre.largeur || y >= fenetre.hauteur) return { cible: fenetresPossibles ? "fenetre" : "cote", index: -1 };
  if (barre && x >= barre.left && x <= barre.right && y >= barre.top - MARGE_BARRE && y <= barre.bottom + MARGE_BARRE) {
    return { cible: "barre", index: centres.filter((c) => c < x).length };
  }
  return { cible: "cote", index: -1 };
}

/**
 * The order after moving `id` to `index` (counted before its removal, so an
 * index past its old place is decreased by one); null when nothing changes.
 */
export function nouvelOrdre(ids: readonly string[], id: string, index: number): string[] | null {
  const ancien = ids.indexOf(id);
  if (ancien < 0) return null;
  const reste = ids.filter((x) => x !== id);
  const place = Math.max(0, Math.min(reste.length, index > ancien ? index - 1 : index));
  reste.splice(place, 0, id);
  return reste.every((x, i) => x === ids[i]) ? null : reste;
}

/**
 * The rangement a moved document takes: its new left neighbour's, or when it
 * is first its right neighbour's; undefined when it is alone (unchanged).
 */
export function rangementDuVoisin(ordre: readonly string[], id: string, rangementDe: (id: string) => string | null): string | null | undefined {
  const i = ordre.indexOf(id);
  if (i < 0) return undefined;
  const voisin = i > 0 ? ordre[i - 1] : ordre[1];
  return voisin === undefined ? undefined : rangementDe(voisin);
}

// ---- Course picker ----

export const CANDIDATS_MAX = 300;

/** Trimmed, decomposed, without diacritics, in lower case. */
export function formeCherchee(texte: string): string {
  return texte.trim().normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

export interface DocumentChoix {
  readonly id: string;
  readonly title: string;
  readonly kind: string;
  readonly chapterId: string | null;
}

export interface ChapitreOrdonne {
  readonly id: string;
  readonly nom: string;
  readonly matiere: string;
}

export interface GroupeChoix<D> {
  readonly chapitre: string | null;
  readonly nomChapitre: string;
  readonly documents: D[];
}

export interface SectionChoix<D> {
  /** Its key: the subject's name and the place of its first group. */
  readonly cle: string;
  readonly matiere: string;
  readonly total: number;
  readonly groupes: GroupeChoix<D>[];
}

export const NON_CLASSES = "Non classés";
export const SANS_MATIERE = "Sans matière";

/**
 * The picker's sections: live PDF and image documents but the excluded one,
 * kept when the query occurs in their title or in "subject chapter" (at most
 * 300), grouped by chapter in tree order (unknown chapters last, as "Non
 * classés" under "Sans matière"), consecutive groups of one subject name
 * making one section.
 */
export function sectionsDuChoix<D extends DocumentChoix>(
  documents: readonly D[],
  chapitres: readonly ChapitreOrdonne[],
  quete: string,
  exclu: string | null,
  noms: { readonly nonClasses: string; readonly sansMatiere: string } = { nonClasses: NON_CLASSES, sansMatiere: SANS_MATIERE },
): SectionChoix<D>[] {
  const place = new Map<string, number>();
  chapitres.forEach((c, i) => place.set(c.id, i));
  const q = formeCherchee(quete);
  const gardes: D[] = [];
  for (const d of documents) {
    if (gardes.length >= CANDIDATS_MAX) break;
    if (d.id === exclu || (d.kind !== "pdf" && d.kind !== "image")) continue;
    const c = d.chapterId !== null && place.has(d.chapterId) ? chapitres[place.get(d.chapterId) as number] : undefined;
    if (q !== "" && !formeCherchee(d.title).includes(q) && !(c && formeCherchee(`${c.matiere} ${c.nom}`).includes(q))) continue;
    gardes.push(d);
  }
  const parPlace = new Map<number, D[]>();
  for (const d of gardes) {
    const p = d.chapterId !== null ? (place.get(d.chapterId) ?? chapitres.length) : chapitres.length;
    const l = parPlace.get(p);
    if (l) l.push(d);
    else parPlace.set(p, [d]);
  }
  const sections: SectionChoix<D>[] = [];
  for (const p of [...parPlace.keys()].sort((a, b) => a - b)) {
    const c = chapitres[p];
    const matiere = c ? c.matiere : noms.sansMatiere;
    const groupe: GroupeChoix<D> = { chapitre: c?.id ?? null, nomChapitre: c ? c.nom : noms.nonClasses, documents: parPlace.get(p) as D[] };
    const derniere = sections[sections.length - 1];
    if (derniere && derniere.matiere === matiere) {
      derniere.groupes.push(groupe);
      sections[sections.length - 1] = { ...derniere, total: derniere.total + groupe.documents.length };
    } else sections.push({ cle: `${matiere}#${p}`, matiere, total: groupe.documents.length, groupes: [groupe] });
  }
  return sections;
}

/** The document Enter chooses: the first of the first section not collapsed. */
export function premierChoix<D>(sections: readonly SectionChoix<D>[], replies: ReadonlySet<string>): D | null {
  const s = sections.find((x) => !replies.has(x.cle));
  return s?.groupes[0]?.documents[0] ?? null;
}

/** The chapters of a course tree in tree order (years, semesters, subjects, chapters). */
export function chapitresDansLOrdre(arbre: {
  readonly years: readonly { readonly semesters: readonly { readonly subjects: readonly { readonly name: string; readonly chapters: readonly { readonly id: string; readonly name: string }[] }[] }[] }[];
}): ChapitreOrdonne[] {
  const out: ChapitreOrdonne[] = [];
  for (const a of arbre.years) for (const s of a.semesters) for (const m of s.subjects) for (const c of m.chapters) out.push({ id: c.id, nom: c.name, matiere: m.name });
  return out;
}
