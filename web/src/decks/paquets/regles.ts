// Rules of the deck list page, apart from React: which decks a list shows,
// how they are split into sections and whether grouping can be switched,
// the navigation entries and their counts, the order after a drop inside a
// section (each section keeps the slots it holds in the whole list), and the
// patches of a subject move, a badge and a rename.
import { normaliser, regrouper, SECTION_SANS, type Section } from "../../lib/widgets/rangement";

/** What the page reads of a deck (the facade's deck summary). */
export interface DeckDeListe {
  readonly id: string;
  readonly name: string;
  readonly chapterId: string | null;
  readonly subjectId: string | null;
  readonly badge: string | null;
  readonly badgeCouleur: string | null;
  readonly total: number;
  readonly due: number;
  readonly fresh: number;
}

export type FiltreListe =
  | { readonly genre: "tous" }
  | { readonly genre: "dus" }
  | { readonly genre: "butoir" }
  | { readonly genre: "matiere"; readonly id: string };

export const TOUS: FiltreListe = { genre: "tous" };

export interface MatiereConnue {
  readonly id: string;
  readonly name: string;
}

/** The deck's subject when the tree knows it, else null ("Sans matière"). */
export function matiereConnue(deck: Pick<DeckDeListe, "subjectId">, connues: ReadonlySet<string>): string | null {
  return deck.subjectId !== null && connues.has(deck.subjectId) ? deck.subjectId : null;
}

/** Whether a deck passes the list filter. */
export function passeLeFiltre(
  deck: DeckDeListe,
  filtre: FiltreListe,
  connues: ReadonlySet<string>,
  avecButoir: ReadonlySet<string>,
): boolean {
  switch (filtre.genre) {
    case "tous":
      return true;
    case "dus":
      return deck.due > 0;
    case "butoir":
      return avecButoir.has(deck.id);
    case "matiere": {
      const m = matiereConnue(deck, connues);
      return filtre.id === SECTION_SANS ? m === null : m === filtre.id;
    }
  }
}

/** The decks shown: the list filter, then the name filter in `normaliser` form. */
export function decksAffiches(
  decks: readonly DeckDeListe[],
  filtre: FiltreListe,
  nom: string,
  connues: ReadonlySet<string>,
  avecButoir: ReadonlySet<string>,
): DeckDeListe[] {
  const cherche = normaliser(nom.trim());
  return decks.filter((d) => passeLeFiltre(d, filtre, connues, avecButoir) && (cherche === "" || normaliser(d.name).includes(cherche)));
}

/** The heading of the deck panel for a filter (a French text, translated where shown). */
export function titreDuFiltre(filtre: FiltreListe, matieres: readonly MatiereConnue[]): string {
  switch (filtre.genre) {
    case "tous":
      return "Mes decks";
    case "dus":
      return "À réviser aujourd'hui";
    case "butoir":
      return "Avec une date butoir";
    case "matiere": {
      if (filtre.id === SECTION_SANS) return "Sans matière";
      return matieres.find((m) => m.id === filtre.id)?.name ?? "Mes decks";
    }
  }
}

export interface Disposition {
  /** Whether the "by subject / flat" switch is offered. */
  readonly switchOffert: boolean;
  /** Whether the shown list is grouped. */
  readonly groupe: boolean;
  readonly sections: Section<DeckDeListe>[];
  /** Whether section headers are drawn. */
  readonly entetes: boolean;
  /** Whether the list is flat (each deck then shows its subject tag). */
  readonly plate: boolean;
}

/**
 * How the shown decks are laid out. The switch is offered only when all
 * decks grouped would give more than one section and the filter is not a
 * subject; without it, grouping is on except under a subject filter. While a
 * deck is dragged every section is listed, so that any can take the drop.
 */
export function disposition(entree: {
  readonly tous: readonly DeckDeListe[];
  readonly affiches: readonly DeckDeListe[];
  readonly filtre: FiltreListe;
  readonly matieres: readonly MatiereConnue[];
  readonly choixGroupe: boolean;
  readonly glisse: boolean;
  readonly noms: { readonly plat: string; readonly sans: string };
}): Disposition {
  const { tous, affiches, filtre, matieres, choixGroupe, glisse, noms } = entree;
  const matiereDe = (d: DeckDeListe) => d.subjectId;
  const sousMatiere = filtre.genre === "matiere";
  const switchOffert =
    !sousMatiere && regrouper(tous, { groupe: true, matieres, matiereDe, nomPlat: noms.plat, nomSans: noms.sans }).length > 1;
  const groupe = switchOffert ? choixGroupe : !sousMatiere;
  const sections = regrouper(affiches, {
    groupe,
    matieres,
    matiereDe,
    nomPlat: noms.plat,
    nomSans: noms.sans,
    toutesLesSections: glisse && groupe,
  });
  return {
    switchOffert,
    groupe,
    sections,
    entetes: sections.length > 1 || groupe,
    plate: !sousMatiere && !groupe,
  };
}

export interface EntreeNavigation {
  readonly filtre: FiltreListe;
  readonly nom: string;
  readonly compte: number;
  readonly couleur?: string;
}

/** The navigation panel: lists, then the subjects that have decks, then "Sans matière". */
export function entreesNavigation(entree: {
  readonly decks: readonly DeckDeListe[];
  readonly matieres: readonly MatiereConnue[];
  readonly couleurs: ReadonlyMap<string, string>;
  readonly avecButoir: ReadonlySet<string>;
}): { listes: EntreeNavigation[]; matieres: EntreeNavigation[] } {
  const { decks, matieres, couleurs, avecButoir } = entree;
  const connues = new Set(matieres.map((m) => m.id));
  const listes: EntreeNavigation[] = [
    { filtre: TOUS, nom: "Tous les paquets", compte: 0 },
    { filtre: { genre: "dus" }, nom: "À réviser aujourd'hui", compte: decks.reduce((s, d) => s + Math.max(0, d.due), 0) },
  ];
  if (decks.some((d) => avecButoir.has(d.id))) listes.push({ filtre: { genre: "butoir" }, nom: "Avec une date butoir", compte: 0 });
  const dus = new Map<string | null, number>();
  const presentes = new Set<string | null>();
  for (const d of decks) {
    const m = matiereConnue(d, connues);
    presentes.add(m);
    dus.set(m, (dus.get(m) ?? 0) + Math.max(0, d.due));
  }
  const parMatiere: EntreeNavigation[] = [];
  const vues = new Set<string>();
  for (const m of matieres) {
    if (vues.has(m.id) || !presentes.has(m.id)) continue;
    vues.add(m.id);
    parMatiere.push({ filtre: { genre: "matiere", id: m.id }, nom: m.name, compte: dus.get(m.id) ?? 0, couleur: couleurs.get(m.id) ?? "var(--muted)" });
  }
  if (presentes.has(null)) {
    parMatiere.push({ filtre: { genre: "matiere", id: SECTION_SANS }, nom: "Sans matière", compte: dus.get(null) ?? 0, couleur: "var(--disabled)" });
  }
  return { listes, matieres: parMatiere };
}

export function memeFiltre(a: FiltreListe, b: FiltreListe): boolean {
  return a.genre === b.genre && (a.genre !== "matiere" || (b.genre === "matiere" && a.id === b.id));
}

/** Clicking the active entry (other than all decks) goes back to all decks. */
export function filtreApresClic(actif: FiltreListe, clique: FiltreListe): FiltreListe {
  return memeFiltre(actif, clique) && clique.genre !== "tous" ? TOUS : clique;
}

/**
 * The whole order after `deplace` is dropped on `cible` of the same section:
 * the section's decks are reordered (the moved deck takes the target's
 * place) and put back, in order, into the slots that the section's decks
 * hold in the whole list; decks of other sections do not move. The same
 * order when the drop changes nothing.
 */
export function ordreApresDepot(tous: readonly string[], section: ReadonlySet<string>, deplace: string, cible: string): string[] {
  const membres = tous.filter((id) => section.has(id));
  const de = membres.indexOf(deplace);
  const vers = membres.indexOf(cible);
  if (de < 0 || vers < 0 || de === vers) return [...tous];
  const reordonnes = [...membres];
  reordonnes.splice(de, 1);
  reordonnes.splice(vers, 0, deplace);
  let i = 0;
  return tous.map((id) => (section.has(id) ? reordonnes[i++]! : id));
}

/** The ids whose index changed between two orders (the positions a reorder must write). */
export function positionsChangees(avant: readonly string[], apres: readonly string[]): string[] {
  return apres.filter((id, i) => avant[i] !== id);
}

/**
 * The patch of a move to another subject (null: no subject). A deck whose
 * chapter is not under the new subject leaves that chapter, else the deck
 * would follow its chapter's subject back (or keep a chapter of another
 * subject).
 */
export function patchMatiere(
  deck: Pick<DeckDeListe, "chapterId">,
  matiere: string | null,
  matiereDuChapitre: ReadonlyMap<string, string>,
): { subjectId: string | null; chapterId?: null } {
  if (deck.chapterId === null) return { subjectId: matiere };
  const sienne = matiereDuChapitre.get(deck.chapterId);
  return sienne !== undefined && sienne === matiere ? { subjectId: matiere } : { subjectId: matiere, chapterId: null };
}

/** The patch of the badge editor: an empty text clears the badge and its colour. */
export function patchBadge(texte: string, couleur: string): { badge: string | null; badgeCouleur: string | null } {
  const t = texte.trim();
  return t === "" ? { badge: null, badgeCouleur: null } : { badge: t, badgeCouleur: couleur };
}

/** The name a rename writes; null when the trimmed text is empty or unchanged. */
export function nomARenommer(ancien: string, saisi: string): string | null {
  const t = saisi.trim();
  return t === "" || t === ancien ? null : t;
}
