// What a group's page counts: the work made on each of its documents
// (mistakes, post-its, attachments, card notes) and the progress tree of
// subjects › groups › (rangements ›) documents with passes read, MCQ rate and
// the cards' recall. Pure over the rows it is given and the time `now`.
//
// Recall is FSRS-5's retrievability (ts-fsrs 4.7.1's forgetting curve): a card
// reviewed on schedule, `stability` days ago, counts 0.9 — not the 37 % an
// exponential exp(−t/S) would give, which would mark every card due today as
// forgotten.
import { forgetting_curve } from "ts-fsrs";
import { tauxReussite } from "../decks/qcm";

type Ligne = Readonly<Record<string, unknown>> & { readonly id: string };

export interface LectureSuivi {
  lignes(table: string): Iterable<Ligne>;
  ligne(table: string, id: string): Ligne | undefined;
}

const vivante = (l: Ligne | undefined): l is Ligne => l !== undefined && l.deleted_at == null;
const texte = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));
const nombre = (v: unknown): number => {
  const n = typeof v === "number" ? v : Number(v);
  return Number.isFinite(n) ? n : 0;
};

export interface TravauxDocument {
  erreursOuvertes: number;
  erreurs: number;
  notes: number;
  pieces: number;
  cartes: number;
}

export interface TravauxGroupe {
  readonly parDocument: ReadonlyMap<string, TravauxDocument>;
  /** Mistakes of the group that belong to none of its documents. */
  readonly sansDocument: number;
}

const vide = (): TravauxDocument => ({ erreursOuvertes: 0, erreurs: 0, notes: 0, pieces: 0, cartes: 0 });

/** The work counts of a group's documents. */
export function travauxDuGroupe(lecture: LectureSuivi, chapterId: string, documentIds: readonly string[]): TravauxGroupe {
  const parDocument = new Map<string, TravauxDocument>(documentIds.map((id) => [id, vide()]));
  let sansDocument = 0;
  for (const m of lecture.lignes("mistakes")) {
    if (m.deleted_at != null || texte(m.chapter_id) !== chapterId) continue;
    const t = parDocument.get(texte(m.document_id));
    if (!t) {
      sansDocument += 1;
      continue;
    }
    t.erreurs += 1;
    if (m.status !== "archive") t.erreursOuvertes += 1;
  }
  if (parDocument.size > 0) {
    for (const a of lecture.lignes("doc_annotations")) {
      if (a.kind !== "postit" || a.deleted_at != null) continue;
      const t = parDocument.get(texte(a.document_id));
      if (t) t.notes += 1;
    }
    for (const p of lecture.lignes("doc_attachments")) {
      if (p.deleted_at != null) continue;
      const t = parDocument.get(texte(p.document_id));
      if (t) t.pieces += 1;
    }
    for (const n of lecture.lignes("notes")) {
      if (n.deleted_at != null) continue;
      const t = parDocument.get(texte(n.source_document_id));
      if (t) t.cartes += 1;
    }
  }
  return { parDocument, sansDocument };
}

/** The recall of one card `now` (ms): FSRS-5 retrievability, 0 without stability or review. */
export function rappelDeCarte(carte: Readonly<Record<string, unknown>>, now: number): number {
  const s = nombre(carte.stability);
  const derniere = typeof carte.last_review === "string" || typeof carte.last_review === "number" ? new Date(carte.last_review).getTime() : NaN;
  if (!(s > 0) || !Number.isFinite(derniere)) return 0;
  const jours = Math.max(0, (now - derniere) / 86_400_000);
  return forgetting_curve(jours, Math.max(0.5, s));
}

export interface Vu {
  total: number;
  polys: number;
  minutes: number;
  moyenne: number;
}
export interface Taux {
  taux: number | null;
  n: number;
}
export interface NoeudSuivi {
  readonly id: string;
  readonly nom: string;
  readonly genre: "matiere" | "groupe" | "rangement" | "document";
  readonly vu: Vu;
  readonly qcm: Taux | null;
  readonly cartes: Taux;
  readonly enfants: readonly NoeudSuivi[];
}
export interface ArbreDeSuivi {
  readonly arbre: readonly NoeudSuivi[];
  readonly semestres: readonly { id: string; subjectIds: readonly string[] }[];
}

const PASSES_COMPTEES = 6;

interface Somme {
  somme: number;
  n: number;
}
const ajouter = (map: Map<string, Somme>, cle: string, v: number): void => {
  const s = map.get(cle);
  if (s) {
    s.somme += v;
    s.n += 1;
  } else map.set(cle, { somme: v, n: 1 });
};
const taux = (s: Somme | undefined): Taux => ({ taux: s && s.n > 0 ? s.somme / s.n : null, n: s?.n ?? 0 });
const parPosition = (a: Ligne, b: Ligne): number => nombre(a.position) - nombre(b.position);

/**
 * The progress tree of every live subject, computed from live rows at `now`
 * (ms); with `matiere`, of that subject alone (a group's page needs no more,
 * and its cards' recall is then computed for that subject's cards only).
 */
export function arbreDeSuivi(lecture: LectureSuivi, now: number, options: { matiere?: string } = {}): ArbreDeSuivi {
  const vivantes = (t: string): Ligne[] => [...lecture.lignes(t)].filter(vivante);
  const annees = new Set(vivantes("academic_years").map((a) => a.id));
  const semestres = vivantes("semesters")
    .filter((s) => annees.has(texte(s.year_id)))
    .sort(parPosition);
  const matieres = vivantes("subjects")
    .filter((m) => options.matiere === undefined || m.id === options.matiere)
    .sort(parPosition);
  const retenue = (matiere: string): boolean => options.matiere === undefined || matiere === options.matiere;
  const chapitres = vivantes("chapters").sort(parPosition);
  const docs = vivantes("documents").sort(parPosition);
  const rangements = vivantes("doc_groups").sort(parPosition);
  const matiereDuChapitre = new Map(chapitres.map((c) => [c.id, texte(c.subject_id)]));

  // Passes read, per document.
  const passes = new Map<string, { n: number; minutes: number }>();
  for (const p of lecture.lignes("doc_passes")) {
    if (p.deleted_at != null) continue;
    const d = texte(p.document_id);
    const x = passes.get(d) ?? { n: 0, minutes: 0 };
    x.n += 1;
    x.minutes += nombre(p.minutes);
    passes.set(d, x);
  }

  // MCQ attempts, per group and per subject (a group's attempts count for its subject).
  // The rate is the one of the exam screens: questions right over questions asked.
  const qcm = new Map<string, { justes: number; questions: number; n: number }>();
  const noterQcm = (cle: string, justes: number, questions: number): void => {
    const x = qcm.get(cle) ?? { justes: 0, questions: 0, n: 0 };
    x.justes += justes;
    x.questions += questions;
    x.n += 1;
    qcm.set(cle, x);
  };
  for (const a of lecture.lignes("qcm_attempts")) {
    if (a.deleted_at != null) continue;
    const chapitre = texte(a.chapter_id);
    const matiere = texte(a.subject_id) || matiereDuChapitre.get(chapitre) || "";
    if (chapitre) noterQcm(`c:${chapitre}`, nombre(a.correct_count), nombre(a.question_count));
    if (matiere) noterQcm(`m:${matiere}`, nombre(a.correct_count), nombre(a.question_count));
  }
  const tauxQcm = (cle: string): Taux => {
    const x = qcm.get(cle);
    return { taux: x ? tauxReussite(x.justes, x.questions) : null, n: x?.n ?? 0 };
  };

  // Cards: each counts for its source document, the group and the subject of its deck (or of that document).
  const docsVivants = new Map(docs.map((d) => [d.id, d]));
  // Each note once, read in place: where its cards count (document, group,
  // subject), or nowhere outside the subject asked for.
  const decks = new Map(vivantes("decks").map((d) => [d.id, d]));
  const notes = new Map<string, { doc: Ligne | undefined; chapitre: string; matiere: string }>();
  for (const n of lecture.lignes("notes")) {
    if (n.deleted_at != null) continue;
    const deck = decks.get(texte(n.deck_id));
    const doc = docsVivants.get(texte(n.source_document_id));
    const chapitre = texte(deck?.chapter_id) || texte(doc?.chapter_id);
    const matiere =
      texte(deck?.subject_id) || matiereDuChapitre.get(texte(deck?.chapter_id)) || texte(doc?.subject_id) || matiereDuChapitre.get(chapitre) || "";
    if (retenue(matiere)) notes.set(n.id, { doc, chapitre, matiere });
  }
  const rappels = new Map<string, Somme>();
  for (const c of lecture.lignes("cards")) {
    if (c.deleted_at != null) continue;
    const note = notes.get(texte(c.note_id));
    if (!note) continue;
    const r = rappelDeCarte(c, now);
    const { chapitre, matiere } = note;
    if (note.doc) ajouter(rappels, `d:${note.doc.id}`, r);
    if (chapitre) ajouter(rappels, `c:${chapitre}`, r);
    if (matiere) ajouter(rappels, `m:${matiere}`, r);
  }

  const somme = (enfants: readonly NoeudSuivi[]): Vu => {
    const total = enfants.reduce((s, e) => s + e.vu.total, 0);
    const polys = enfants.reduce((s, e) => s + e.vu.polys, 0);
    const minutes = enfants.reduce((s, e) => s + e.vu.minutes, 0);
    return { total, polys, minutes, moyenne: polys > 0 ? total / polys : 0 };
  };
  const noeudDoc = (d: Ligne): NoeudSuivi => {
    const p = passes.get(d.id);
    const total = Math.min(PASSES_COMPTEES, p?.n ?? 0);
    return {
      id: d.id,
      nom: texte(d.title),
      genre: "document",
      vu: { total, polys: 1, minutes: p?.minutes ?? 0, moyenne: total },
      qcm: null,
      cartes: taux(rappels.get(`d:${d.id}`)),
      enfants: [],
    };
  };
  const docsParChapitre = new Map<string, Ligne[]>();
  for (const d of docs) {
    const c = texte(d.chapter_id);
    if (!c) continue;
    const liste = docsParChapitre.get(c) ?? [];
    liste.push(d);
    docsParChapitre.set(c, liste);
  }
  const rangementsParChapitre = new Map<string, Ligne[]>();
  for (const r of rangements) {
    const liste = rangementsParChapitre.get(texte(r.chapter_id)) ?? [];
    liste.push(r);
    rangementsParChapitre.set(texte(r.chapter_id), liste);
  }
  const noeudGroupe = (c: Ligne): NoeudSuivi => {
    const sesDocs = docsParChapitre.get(c.id) ?? [];
    const sesRangements = rangementsParChapitre.get(c.id) ?? [];
    const ids = new Set(sesRangements.map((r) => r.id));
    const enfants: NoeudSuivi[] = sesRangements.map((r) => {
      const dedans = sesDocs.filter((d) => texte(d.group_id) === r.id).map(noeudDoc);
      const cartes = dedans.reduce<Somme>(
        (s, e) => {
          const x = rappels.get(`d:${e.id}`);
          return x ? { somme: s.somme + x.somme, n: s.n + x.n } : s;
        },
        { somme: 0, n: 0 },
      );
      return { id: r.id, nom: texte(r.name), genre: "rangement", vu: somme(dedans), qcm: null, cartes: taux(cartes.n > 0 ? cartes : undefined), enfants: dedans };
    });
    for (const d of sesDocs) if (!ids.has(texte(d.group_id))) enfants.push(noeudDoc(d));
    return { id: c.id, nom: texte(c.name), genre: "groupe", vu: somme(enfants), qcm: tauxQcm(`c:${c.id}`), cartes: taux(rappels.get(`c:${c.id}`)), enfants };
  };
  const arbre = matieres.map((m): NoeudSuivi => {
    const enfants = chapitres.filter((c) => texte(c.subject_id) === m.id).map(noeudGroupe);
    const sansGroupe = docs.filter((d) => !texte(d.chapter_id) && texte(d.subject_id) === m.id).map(noeudDoc);
    const tous = [...enfants, ...sansGroupe];
    return { id: m.id, nom: texte(m.name), genre: "matiere", vu: somme(tous), qcm: tauxQcm(`m:${m.id}`), cartes: taux(rappels.get(`m:${m.id}`)), enfants: tous };
  });
  return {
    arbre,
    semestres: semestres
      .map((s) => ({ id: s.id, subjectIds: matieres.filter((m) => texte(m.semester_id) === s.id).map((m) => m.id) }))
      .filter((s) => s.subjectIds.length > 0),
  };
}

/** A node anywhere in the tree, by id. */
export function noeudDe(arbre: readonly NoeudSuivi[], id: string): NoeudSuivi | null {
  for (const n of arbre) {
    if (n.id === id) return n;
    const dedans = noeudDe(n.enfants, id);
    if (dedans) return dedans;
  }
  return null;
}
