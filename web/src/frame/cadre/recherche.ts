// Finding a course document by its title. Scores favour a match at the very
// start of the title, then at the start of a word, then anywhere, plus a
// bonus for short titles; the ranking is done over the tables as they are in
// memory, on every keystroke, with no index. Pure: the tables come in as
// arguments (`chercher` in donnees.ts hands over the local database's).
import { normaliser } from "../../lib/widgets/rangement";

/** Characters after which a match counts as the start of a word (white space too). */
const SEPARATEURS = new Set([..."'’\"«»-–—_:;,./(["]);

/** The match score of `requete` in `texte` (0: not found). */
export function scoreRecherche(texte: string, requete: string): number {
  const t = normaliser(texte);
  const q = normaliser(requete);
  if (q === "") return 0;
  const index = t.indexOf(q);
  if (index < 0) return 0;
  const base = index === 0 ? 100 : /\s/.test(t[index - 1]) || SEPARATEURS.has(t[index - 1]) ? 70 : 40;
  return base + Math.max(0, 20 - t.length / 8);
}

export interface ResultatRecherche {
  readonly kind: "document";
  readonly id: string;
  readonly label: string;
  /** Where the document is filed, as names joined by " › ". */
  readonly context: string;
  /** The page that shows it. */
  readonly href: string;
  readonly score: number;
}

/** The rows the search reads (the local database's columns). */
interface LigneVivante {
  readonly id: string;
  readonly deleted_at?: string | null;
}

export interface TablesRecherche {
  readonly academic_years: readonly (LigneVivante & { readonly label?: unknown })[];
  readonly semesters: readonly (LigneVivante & { readonly label?: unknown; readonly year_id?: unknown })[];
  readonly subjects: readonly (LigneVivante & { readonly name?: unknown; readonly semester_id?: unknown })[];
  readonly chapters: readonly (LigneVivante & { readonly name?: unknown; readonly subject_id?: unknown })[];
  readonly documents: readonly (LigneVivante & { readonly title?: unknown; readonly chapter_id?: unknown; readonly subject_id?: unknown })[];
}

/** Fewer characters than this (after trimming) find nothing. */
export const LONGUEUR_MIN = 2;

function texte(valeur: unknown): string {
  return typeof valeur === "string" ? valeur : valeur == null ? "" : String(valeur);
}

function vivantes<L extends LigneVivante>(lignes: readonly L[]): Map<string, L> {
  const carte = new Map<string, L>();
  for (const ligne of lignes) if (!ligne.deleted_at) carte.set(String(ligne.id), ligne);
  return carte;
}

/**
 * The ranked documents whose title matches `requete`: score descending, equal
 * scores by title in `locale`'s alphabetical order, at most `limite`.
 */
export function rechercherDocuments(tables: TablesRecherche, requete: string, limite: number, locale?: string): ResultatRecherche[] {
  const q = requete.trim();
  if (q.length < LONGUEUR_MIN) return [];
  const annees = vivantes(tables.academic_years);
  const semestres = vivantes(tables.semesters);
  const matieres = vivantes(tables.subjects);
  const chapitres = vivantes(tables.chapters);

  // The names above a subject: year, semester, subject.
  const cheminMatiere = (idMatiere: string): string[] => {
    const matiere = matieres.get(idMatiere);
    if (!matiere) return [];
    const semestre = semestres.get(texte(matiere.semester_id));
    const annee = semestre ? annees.get(texte(semestre.year_id)) : undefined;
    return [texte(annee?.label), texte(semestre?.label), texte(matiere.name)];
  };

  const resultats: ResultatRecherche[] = [];
  for (const doc of tables.documents) {
    if (doc.deleted_at) continue;
    const label = texte(doc.title);
    const score = scoreRecherche(label, q);
    if (score <= 0) continue;
    const chapitre = doc.chapter_id != null ? chapitres.get(texte(doc.chapter_id)) : undefined;
    const idMatiere = chapitre ? texte(chapitre.subject_id) : texte(doc.subject_id);
    let parties: string[];
    let href: string;
    if (chapitre) {
      parties = [...cheminMatiere(idMatiere), texte(chapitre.name)];
      href = `/library/groupe/${chapitre.id}?doc=${encodeURIComponent(doc.id)}`;
    } else if (idMatiere !== "" && matieres.has(idMatiere)) {
      parties = cheminMatiere(idMatiere);
      href = `/library/matiere/${idMatiere}`;
    } else {
      parties = [];
      href = "/library";
    }
    resultats.push({
      kind: "document",
      id: String(doc.id),
      label,
      context: parties.filter((p) => p.trim() !== "").join(" › "),
      href,
      score,
    });
  }
  const comparer = new Intl.Collator(locale).compare;
  resultats.sort((a, b) => b.score - a.score || comparer(a.label, b.label));
  return resultats.slice(0, Math.max(0, limite));
}
