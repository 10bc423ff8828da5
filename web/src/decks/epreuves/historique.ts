// The history of attempts and the exam page's lists, decided without React:
// attempts grouped by exam with their progression and best, the gap between
// two attempts in local calendar days, the list filters and their counts,
// and the reordering of one sub-section inside the whole list.
//
// Everything runs over the whole history at every change event (10,000
// attempts), so each function is one pass over its input.
import { pourcentTentative, type Tentative } from "./tentatives";

export interface GroupeDeCopies {
  readonly cle: string;
  readonly titre: string;
  readonly serieId: string | null;
  readonly subjectId: string | null;
  /** Oldest first. */
  readonly tentatives: readonly Tentative[];
  /** Last percentage minus the one before, or null with a single attempt. */
  readonly progression: number | null;
  readonly meilleure: number;
}

/** An attempt's start as an instant (ms), 0 when unknown; parsed once per text. */
const instants = new Map<string, number>();
function debut(t: Tentative): number {
  const texte = t.debutLe;
  if (!texte) return 0;
  let ms = instants.get(texte);
  if (ms === undefined) {
    ms = Date.parse(texte) || 0;
    if (instants.size > 100_000) instants.clear();
    instants.set(texte, ms);
  }
  return ms;
}

/**
 * Attempts grouped by series, attempts without series by subject
 * ("tirage:" + subject id); each group oldest first, groups by the start of
 * their last attempt, newest first.
 */
export function grouperCopies(
  tentatives: readonly Tentative[],
  titreSerie: (id: string) => string | undefined,
  nomMatiere: (id: string) => string | undefined,
  textes: { readonly tirages: string; readonly tiragesDe: (matiere: string) => string },
): GroupeDeCopies[] {
  const groupes = new Map<string, Tentative[]>();
  for (const t of tentatives) {
    const cle = t.serieId !== null ? `serie:${t.serieId}` : `tirage:${t.subjectId ?? ""}`;
    let g = groupes.get(cle);
    if (!g) groupes.set(cle, (g = []));
    g.push(t);
  }
  const resultat: (GroupeDeCopies & { dernier: number })[] = [];
  for (const [cle, liste] of groupes) {
    liste.sort((a, b) => debut(a) - debut(b));
    const premiere = liste[0]!;
    const matiere = premiere.subjectId !== null ? nomMatiere(premiere.subjectId) : undefined;
    const titre =
      premiere.serieId !== null
        ? (titreSerie(premiere.serieId) ?? liste[liste.length - 1]!.titre)
        : matiere !== undefined
          ? textes.tiragesDe(matiere)
          : textes.tirages;
    let meilleure = 0;
    for (const t of liste) meilleure = Math.max(meilleure, pourcentTentative(t));
    const n = liste.length;
    resultat.push({
      cle,
      titre,
      serieId: premiere.serieId,
      subjectId: premiere.subjectId,
      tentatives: liste,
      progression: n > 1 ? pourcentTentative(liste[n - 1]!) - pourcentTentative(liste[n - 2]!) : null,
      meilleure,
      dernier: debut(liste[n - 1]!),
    });
  }
  resultat.sort((a, b) => b.dernier - a.dernier);
  return resultat.map(({ dernier: _d, ...g }) => g);
}

/** The local calendar day of an instant, as a day number. */
export function jourLocal(ms: number): number {
  const d = new Date(ms);
  return Math.round(Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / 86_400_000);
}

/** Days between two instants counted on the local calendar (two attempts of one evening: 0). */
export function ecartJoursLocaux(avant: number, apres: number): number {
  return jourLocal(apres) - jourLocal(avant);
}

/** "bon" from 70 %, "moyen" from 50 %, else "faible". */
export function tonPourcent(pct: number): "bon" | "moyen" | "faible" {
  return pct >= 70 ? "bon" : pct >= 50 ? "moyen" : "faible";
}

// ---- List filters of the exam page ----

export const SANS_MATIERE = "__sans__";

export type FiltreListe =
  | { readonly type: "toutes" }
  | { readonly type: "jamais" }
  | { readonly type: "refaire" }
  | { readonly type: "matiere"; readonly id: string };

export interface ComptesFiltres {
  readonly toutes: number;
  readonly jamais: number;
  readonly refaire: number;
  /** Per subject id of the tree, and `SANS_MATIERE` for no or an unknown subject. */
  readonly parMatiere: ReadonlyMap<string, number>;
}

/** The subject key of an exam: its subject when the tree knows it, else `SANS_MATIERE`. */
export function cleMatiere(subjectId: string | null, matieresConnues: ReadonlySet<string>): string {
  return subjectId !== null && matieresConnues.has(subjectId) ? subjectId : SANS_MATIERE;
}

/** Attempts per series id, oldest first, in one pass. */
export function tentativesParSerie(tentatives: readonly Tentative[]): Map<string, Tentative[]> {
  const m = new Map<string, Tentative[]>();
  for (const t of tentatives) {
    if (t.serieId === null) continue;
    let l = m.get(t.serieId);
    if (!l) m.set(t.serieId, (l = []));
    l.push(t);
  }
  for (const l of m.values()) l.sort((a, b) => debut(a) - debut(b));
  return m;
}

/** Whether an exam passes a list filter. */
export function passeFiltre(
  filtre: FiltreListe,
  serie: { readonly id: string; readonly subjectId: string | null },
  copies: ReadonlyMap<string, readonly Tentative[]>,
  matieresConnues: ReadonlySet<string>,
): boolean {
  switch (filtre.type) {
    case "toutes":
      return true;
    case "jamais":
      return (copies.get(serie.id)?.length ?? 0) === 0;
    case "refaire": {
      const l = copies.get(serie.id);
      return l !== undefined && l.length > 0 && pourcentTentative(l[l.length - 1]!) < 50;
    }
    case "matiere":
      return cleMatiere(serie.subjectId, matieresConnues) === filtre.id;
  }
}

export function comptesFiltres(
  series: readonly { readonly id: string; readonly subjectId: string | null }[],
  copies: ReadonlyMap<string, readonly Tentative[]>,
  matieresConnues: ReadonlySet<string>,
): ComptesFiltres {
  let jamais = 0;
  let refaire = 0;
  const parMatiere = new Map<string, number>();
  for (const s of series) {
    if (passeFiltre({ type: "jamais" }, s, copies, matieresConnues)) jamais += 1;
    else if (passeFiltre({ type: "refaire" }, s, copies, matieresConnues)) refaire += 1;
    const m = cleMatiere(s.subjectId, matieresConnues);
    parMatiere.set(m, (parMatiere.get(m) ?? 0) + 1);
  }
  return { toutes: series.length, jamais, refaire, parMatiere };
}

// ---- Reordering ----

/**
 * One sub-section reordered inside the whole list: the slots its exams hold
 * in the whole list keep their places and receive them in the new order.
 * Answers the exams whose index changed, with their new position.
 */
export function reordonnerDansListe(
  liste: readonly string[],
  sousSection: readonly string[],
  deplace: string,
  cible: string,
): { readonly id: string; readonly position: number }[] {
  const de = sousSection.indexOf(deplace);
  const vers = sousSection.indexOf(cible);
  if (de < 0 || vers < 0 || de === vers) return [];
  const nouvelle = [...sousSection];
  nouvelle.splice(de, 1);
  nouvelle.splice(vers, 0, deplace);
  const membres = new Set(sousSection);
  const resultat = [...liste];
  let k = 0;
  for (let i = 0; i < resultat.length; i++) if (membres.has(resultat[i]!)) resultat[i] = nouvelle[k++]!;
  const changes: { id: string; position: number }[] = [];
  for (let i = 0; i < resultat.length; i++) if (resultat[i] !== liste[i]) changes.push({ id: resultat[i]!, position: i });
  return changes;
}
