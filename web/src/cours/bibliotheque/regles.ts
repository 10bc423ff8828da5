// The library's decisions, apart from its screens: where a page sits in the
// subject tree (the breadcrumb and the navigation column read it), the recent
// documents list, the card statistics of each subject and the status line they
// give, and the order after a drag. Pure: rows, the tree and the time come in
// as arguments; nothing here reads storage, the database or the clock.
import type { Arbre, AnneeArbre, ChapitreArbre, MatiereArbre, SemestreArbre } from "../../api";

// ---- Place in the tree ----

export interface Place {
  readonly annee: AnneeArbre | null;
  readonly semestre: SemestreArbre | null;
  readonly matiere: MatiereArbre | null;
  readonly groupe: ChapitreArbre | null;
}

const NULLE_PART: Place = { annee: null, semestre: null, matiere: null, groupe: null };

export type Cible =
  | { readonly niveau: "annee"; readonly id: string }
  | { readonly niveau: "semestre"; readonly id: string }
  | { readonly niveau: "matiere"; readonly id: string }
  | { readonly niveau: "groupe"; readonly id: string }
  | { readonly niveau: "racine" };

/** Where `cible` sits in `arbre`; every level null when it is not there. */
export function placeDans(arbre: Arbre | null | undefined, cible: Cible): Place {
  if (!arbre || cible.niveau === "racine") return NULLE_PART;
  for (const annee of arbre.years) {
    if (cible.niveau === "annee" && annee.id === cible.id) return { ...NULLE_PART, annee };
    for (const semestre of annee.semesters) {
      if (cible.niveau === "semestre" && semestre.id === cible.id) return { ...NULLE_PART, annee, semestre };
      for (const matiere of semestre.subjects) {
        if (cible.niveau === "matiere" && matiere.id === cible.id) return { annee, semestre, matiere, groupe: null };
        if (cible.niveau !== "groupe") continue;
        const groupe = matiere.chapters.find((c) => c.id === cible.id);
        if (groupe) return { annee, semestre, matiere, groupe };
      }
    }
  }
  return NULLE_PART;
}

export interface Miette {
  readonly libelle: string;
  /** Null for the last item of a trail of more than one. */
  readonly lien: string | null;
}

/** The link of a tree level's page; ids are URI-encoded, they may come from another device. */
export function lienDe(niveau: "annee" | "semestre" | "matiere" | "groupe", id: string): string {
  return `/library/${niveau}/${encodeURIComponent(id)}`;
}

/** The breadcrumb: "Cours", then each level the place reaches; the last of several is plain text. */
export function miettes(place: Place, cours: string): Miette[] {
  const liste: Miette[] = [{ libelle: cours, lien: "/library" }];
  if (place.annee) liste.push({ libelle: place.annee.label, lien: lienDe("annee", place.annee.id) });
  if (place.semestre) liste.push({ libelle: place.semestre.label, lien: lienDe("semestre", place.semestre.id) });
  if (place.matiere) liste.push({ libelle: place.matiere.name, lien: lienDe("matiere", place.matiere.id) });
  if (place.groupe) liste.push({ libelle: place.groupe.name, lien: lienDe("groupe", place.groupe.id) });
  if (liste.length > 1) liste[liste.length - 1] = { ...liste[liste.length - 1]!, lien: null };
  return liste;
}

// ---- Recent documents ----

export interface Recent {
  readonly doc: string;
  readonly groupe: string;
}

export const RECENTS_MAX = 4;

/** The stored list as read: only objects with text `doc` and `groupe`; anything else reads as empty. */
export function lireRecents(valeur: unknown): Recent[] {
  if (!Array.isArray(valeur)) return [];
  const liste: Recent[] = [];
  for (const e of valeur) {
    if (e === null || typeof e !== "object") continue;
    const { doc, groupe } = e as { doc?: unknown; groupe?: unknown };
    if (typeof doc === "string" && typeof groupe === "string") liste.push({ doc, groupe });
  }
  return liste;
}

/** `entree` first, any older entry of the same document removed, at most four kept. */
export function ajouterRecent(liste: readonly Recent[], entree: Recent): Recent[] {
  return [entree, ...liste.filter((r) => r.doc !== entree.doc)].slice(0, RECENTS_MAX);
}

/**
 * The recents to list: only documents still in `documents`, each opened in
 * the group it is in now (a document moved since keeps its stored group in
 * storage, but the link follows it); a document now without group is left out.
 */
export function recentsAffiches(
  liste: readonly Recent[],
  documents: readonly { readonly id: string; readonly title: string; readonly chapterId: string | null }[],
): { doc: string; groupe: string; titre: string }[] {
  const parId = new Map(documents.map((d) => [d.id, d]));
  const affiches: { doc: string; groupe: string; titre: string }[] = [];
  for (const r of liste) {
    const d = parId.get(r.doc);
    if (!d || !d.chapterId) continue;
    affiches.push({ doc: r.doc, groupe: d.chapterId, titre: d.title });
  }
  return affiches;
}

// ---- Card statistics of the subjects ----

export interface StatsMatiere {
  polys: number;
  total: number;
  neuves: number;
  apprentissage: number;
  jeunes: number;
  mures: number;
  aRevoir: number;
}

type Ligne = Readonly<Record<string, unknown>>;

export interface TablesStats {
  readonly chapters: Iterable<Ligne>;
  readonly documents: Iterable<Ligne>;
  readonly decks: Iterable<Ligne>;
  readonly notes: Iterable<Ligne>;
  readonly cards: Iterable<Ligne>;
}

/** Cards with a schedule of at least this many days count as mature. */
export const JOURS_MURE = 21;

export function statsVides(): StatsMatiere {
  return { polys: 0, total: 0, neuves: 0, apprentissage: 0, jeunes: 0, mures: 0, aRevoir: 0 };
}

function vive(row: Ligne): boolean {
  return row.deleted_at === null || row.deleted_at === undefined;
}

function texte(v: unknown): string | null {
  return v === null || v === undefined || v === "" ? null : String(v);
}

function suspendue(v: unknown): boolean {
  return v === true || v === 1 || v === "1" || v === "true";
}

/** The last millisecond of the local day of `instant` (23:59:59.999). */
export function finDuJourLocal(instant: number): number {
  const d = new Date(instant);
  d.setHours(23, 59, 59, 999);
  return d.getTime();
}

/**
 * The statistics of every subject, over the live rows, in one pass over each
 * table. A document or deck without a subject of its own counts under its
 * chapter's subject. Suspended cards are left out; cards other than new ones
 * due at or before `finDuJour` are to be reviewed today.
 */
export function statistiquesMatieres(tables: TablesStats, finDuJour: number): Map<string, StatsMatiere> {
  const stats = new Map<string, StatsMatiere>();
  const de = (matiere: string): StatsMatiere => {
    let s = stats.get(matiere);
    if (!s) stats.set(matiere, (s = statsVides()));
    return s;
  };
  const matiereDuChapitre = new Map<string, string>();
  for (const c of tables.chapters) {
    const m = texte(c.subject_id);
    if (vive(c) && m !== null) matiereDuChapitre.set(String(c.id), m);
  }
  const matiereDe = (row: Ligne): string | null => {
    const propre = texte(row.subject_id);
    if (propre !== null) return propre;
    const chapitre = texte(row.chapter_id);
    return chapitre === null ? null : (matiereDuChapitre.get(chapitre) ?? null);
  };
  for (const d of tables.documents) {
    if (!vive(d)) continue;
    const m = matiereDe(d);
    if (m !== null) de(m).polys++;
  }
  const matiereDuDeck = new Map<string, string>();
  for (const d of tables.decks) {
    if (!vive(d)) continue;
    const m = matiereDe(d);
    if (m !== null) matiereDuDeck.set(String(d.id), m);
  }
  const matiereDeLaNote = new Map<string, string>();
  for (const n of tables.notes) {
    if (!vive(n)) continue;
    const m = matiereDuDeck.get(String(n.deck_id));
    if (m !== undefined) matiereDeLaNote.set(String(n.id), m);
  }
  for (const c of tables.cards) {
    if (!vive(c) || suspendue(c.suspended)) continue;
    const m = matiereDeLaNote.get(String(c.note_id));
    if (m === undefined) continue;
    const s = de(m);
    s.total++;
    const etat = String(c.state ?? "new");
    if (etat === "new") {
      s.neuves++;
      continue;
    }
    if (etat === "learning" || etat === "relearning") s.apprentissage++;
    else if (Number(c.scheduled_days) >= JOURS_MURE) s.mures++;
    else s.jeunes++;
    const due = typeof c.due === "string" ? Date.parse(c.due) : typeof c.due === "number" ? c.due : 0;
    // An unreadable instant counts as due, as everywhere else.
    if (!(due > finDuJour)) s.aRevoir++;
  }
  return stats;
}

export type StatutMatiere =
  | { readonly cle: "aRevoir"; readonly n: number }
  | { readonly cle: "nouvelles"; readonly n: number }
  | { readonly cle: "aJour" }
  | { readonly cle: "sansCartes" }
  | { readonly cle: "pasCommencee" };

/** The status line of a subject's card. */
export function statutMatiere(s: StatsMatiere): StatutMatiere {
  if (s.total > 0) {
    if (s.aRevoir > 0) return { cle: "aRevoir", n: s.aRevoir };
    if (s.neuves === s.total) return { cle: "nouvelles", n: s.neuves };
    return { cle: "aJour" };
  }
  return s.polys > 0 ? { cle: "sansCartes" } : { cle: "pasCommencee" };
}

// ---- Order after a drag ----

/** `ids` with `actif` moved to the place of `cible`; the same list when either is missing. */
export function deplacer<T>(ids: readonly T[], actif: T, cible: T): T[] {
  const de = ids.indexOf(actif);
  const vers = ids.indexOf(cible);
  if (de < 0 || vers < 0 || de === vers) return [...ids];
  const liste = [...ids];
  liste.splice(de, 1);
  liste.splice(vers, 0, actif);
  return liste;
}

// ---- Changes shown before the facade answers ----

/** The tree without the row `id`, at whatever level it is. */
export function sansLigne(arbre: Arbre, id: string): Arbre {
  return {
    years: arbre.years
      .filter((a) => a.id !== id)
      .map((a) => ({
        ...a,
        semesters: a.semesters
          .filter((s) => s.id !== id)
          .map((s) => ({
            ...s,
            subjects: s.subjects
              .filter((m) => m.id !== id)
              .map((m) => ({ ...m, chapters: m.chapters.filter((c) => c.id !== id) })),
          })),
      })),
  };
}

/** The tree with the subjects of `semesterId`, or the groups of `subjectId`, in the order of `ids`. */
export function arbreReordonne(arbre: Arbre, parent: { semesterId: string } | { subjectId: string }, ids: readonly string[]): Arbre {
  const rang = new Map(ids.map((id, i) => [id, i]));
  const trier = <T extends { id: string }>(liste: readonly T[]): T[] =>
    [...liste].sort((a, b) => (rang.get(a.id) ?? Infinity) - (rang.get(b.id) ?? Infinity));
  return {
    years: arbre.years.map((a) => ({
      ...a,
      semesters: a.semesters.map((s) => {
        if ("semesterId" in parent) return s.id === parent.semesterId ? { ...s, subjects: trier(s.subjects) } : s;
        return { ...s, subjects: s.subjects.map((m) => (m.id === parent.subjectId ? { ...m, chapters: trier(m.chapters) } : m)) };
      }),
    })),
  };
}
