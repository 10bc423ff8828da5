// Where the subject tree says a file belongs, computed from the rows alone:
// the course folder of a subject or chapter, the folders of the whole tree,
// the target path of a document's file, the signature that tells the
// projection whether anything that decides a place has changed, and the
// placement plan read back from folder names.
//
// Everything here reads rows through `LectureArbre` and compares labels
// through the comparator it is given; nothing writes or touches the disk.
import { safeName } from "../lib/chemins";
import { traduire } from "../lib/i18n";
import {
  COURSES_DIR,
  DOSSIER_SANS_MATIERE,
  avecExtension,
  dossierDe,
  estDossierDeTitre,
  extensionDe,
  extensionSure,
  nomDe,
  nomDeTitre,
  sansExtension,
} from "./noms";

export type Ligne = Readonly<Record<string, unknown>> & { readonly id: string };

export type TableArbre = "academic_years" | "semesters" | "subjects" | "chapters" | "documents";

/** What the tree rules read of the local database. */
export interface LectureArbre {
  getSync(table: TableArbre, id: string): Ligne | undefined;
  getAllSync(table: TableArbre): Ligne[];
}

export type ClasseLibelle = "academic_years" | "semesters" | "nom";
export type Equivalence = "egal" | "probable" | null | undefined;
/** Label equivalence of the subject tree: "egal" is a match. */
export type ComparerLibelles = (classe: ClasseLibelle, a: string, b: string) => Equivalence;

export const vivante = (l: Ligne | undefined): l is Ligne => l !== undefined && l.deleted_at == null;

export function texte(valeur: unknown): string {
  return typeof valeur === "string" ? valeur : valeur == null ? "" : String(valeur);
}

function idOuNull(valeur: unknown): string | null {
  return valeur == null || valeur === "" ? null : String(valeur);
}

// ---- Course folders ----

/**
 * The course folder of a subject and chapter below "Cours": year / semester /
 * subject [/ chapter], each `safeName` of the row's text, rows read whether
 * removed or not. No subject row: "Sans matière".
 */
export function destFolder(lecture: LectureArbre, subjectId: unknown, chapterId: unknown): string {
  const chapitre = idOuNull(chapterId) === null ? undefined : lecture.getSync("chapters", String(chapterId));
  const idMatiere = idOuNull(subjectId) ?? idOuNull(chapitre?.subject_id);
  const matiere = idMatiere === null ? undefined : lecture.getSync("subjects", idMatiere);
  if (!matiere) return DOSSIER_SANS_MATIERE;
  const segments = [safeName(texte(matiere.name) || DOSSIER_SANS_MATIERE)];
  const idSemestre = idOuNull(matiere.semester_id);
  const semestre = idSemestre === null ? undefined : lecture.getSync("semesters", idSemestre);
  if (semestre) {
    segments.unshift(safeName(texte(semestre.label)));
    const idAnnee = idOuNull(semestre.year_id);
    const annee = idAnnee === null ? undefined : lecture.getSync("academic_years", idAnnee);
    if (annee) segments.unshift(safeName(texte(annee.label)));
  }
  if (chapitre) segments.push(safeName(texte(chapitre.name)));
  return segments.join("/");
}

/** "Cours/" + the course folder of every live subject and of every live chapter of a live subject. */
export function dossiersDeLArborescence(lecture: LectureArbre): Set<string> {
  const dossiers = new Set<string>();
  const ajouter = (d: string): void => {
    if (d !== DOSSIER_SANS_MATIERE) dossiers.add(`${COURSES_DIR}/${d}`);
  };
  const matieres = new Set<string>();
  for (const m of lecture.getAllSync("subjects")) {
    if (!vivante(m)) continue;
    matieres.add(m.id);
    ajouter(destFolder(lecture, m.id, null));
  }
  for (const c of lecture.getAllSync("chapters")) {
    const parent = idOuNull(c.subject_id);
    if (vivante(c) && parent !== null && matieres.has(parent)) ajouter(destFolder(lecture, parent, c.id));
  }
  return dossiers;
}

/**
 * Everything that decides where files go, as one text: each live document's
 * id, title, subject and chapter, then each live tree row's id, label and
 * parent. The parent is part of it so that moving a subject to another
 * semester (or a semester to another year) moves its files too.
 */
export function signatureArborescence(lecture: LectureArbre): string {
  const docs = lecture
    .getAllSync("documents")
    .filter(vivante)
    .map((d) => `${d.id}:${texte(d.title)}:${texte(d.subject_id)}:${texte(d.chapter_id)}`)
    .sort();
  const arbre: string[] = [];
  const niveaux: [TableArbre, string, string | null][] = [
    ["subjects", "name", "semester_id"],
    ["chapters", "name", "subject_id"],
    ["semesters", "label", "year_id"],
    ["academic_years", "label", null],
  ];
  for (const [table, libelle, parent] of niveaux) {
    for (const l of lecture.getAllSync(table)) {
      if (vivante(l)) arbre.push(`${l.id}:${texte(l[libelle])}:${parent === null ? "" : texte(l[parent])}`);
    }
  }
  return `${docs.join("|")}##${arbre.sort().join("|")}`;
}

// ---- Target of a document's file ----

/**
 * Where a document's file belongs, given its current path. A document with a
 * chapter goes to its chapter folder; one without keeps the sub-folder of its
 * subject folder it lies in (one the user made), else its subject folder.
 * Inside, the title folder and the file share one name.
 */
export function cibleDuFichier(lecture: LectureArbre, doc: Ligne, courant: string): string {
  const idChapitre = idOuNull(doc.chapter_id);
  const chapitre = idChapitre === null ? undefined : lecture.getSync("chapters", idChapitre);
  // A row with a chapter but no subject is placed under the chapter's subject, as an import would.
  const idMatiere = idOuNull(doc.subject_id) ?? idOuNull(chapitre?.subject_id);
  const dossierMatiere = `${COURSES_DIR}/${destFolder(lecture, idMatiere, null)}`;

  const nomCourant = nomDe(courant);
  let dossierCourant = dossierDe(courant);
  if (estDossierDeTitre(nomDe(dossierCourant), sansExtension(nomCourant))) dossierCourant = dossierDe(dossierCourant);

  let placement: string;
  if (chapitre) placement = `${dossierMatiere}/${safeName(texte(chapitre.name))}`;
  else if (dossierCourant === dossierMatiere || dossierCourant.startsWith(`${dossierMatiere}/`)) placement = dossierCourant;
  else placement = dossierMatiere;

  const titre = nomDeTitre(doc.title);
  return `${placement}/${titre}/${avecExtension(titre, extensionSure(extensionDe(nomCourant)))}`;
}

// ---- Placement from folder names ----

export interface PlanPlacement {
  yearId: string | null;
  semesterId: string | null;
  subjectId: string | null;
  chapterId: string | null;
  /** Labels still to create, each present only when needed. */
  create: { year?: string; semester?: string; subject?: string; chapter?: string };
  /** The subject and chapter as the user reads them, joined by " › ". */
  label: string;
}

/**
 * The placement that folder names give: one segment is a subject; two a
 * subject and a chapter; three a year, a semester and a subject; four or more
 * a year, a semester, a subject and a chapter. Existing live rows whose label
 * is equivalent ("egal") are reused; the rest is to create.
 */
export function planDepuisSegmentsAvec(
  lecture: LectureArbre,
  comparer: ComparerLibelles,
  segments: readonly string[],
): PlanPlacement {
  let annee: string | undefined;
  let semestre: string | undefined;
  let matiere: string | undefined;
  let chapitre: string | undefined;
  if (segments.length === 1) [matiere] = segments;
  else if (segments.length === 2) [matiere, chapitre] = segments;
  else if (segments.length === 3) [annee, semestre, matiere] = segments;
  else if (segments.length >= 4) [annee, semestre, matiere, chapitre] = segments;

  const plan: PlanPlacement = {
    yearId: null,
    semesterId: null,
    subjectId: null,
    chapterId: null,
    create: {},
    label: traduire("Sans matière"),
  };
  if (matiere === undefined) return plan;

  const vivantes = (t: TableArbre): Ligne[] => lecture.getAllSync(t).filter(vivante);
  const egal = (classe: ClasseLibelle, a: unknown, b: string): boolean => comparer(classe, texte(a), b) === "egal";

  if (annee !== undefined) {
    const a = vivantes("academic_years").find((l) => egal("academic_years", l.label, annee));
    if (a) plan.yearId = a.id;
    else plan.create.year = annee;
  }
  if (semestre !== undefined) {
    const s = vivantes("semesters").find(
      (l) => egal("semesters", l.label, semestre) && (plan.yearId === null || texte(l.year_id) === plan.yearId),
    );
    if (s) plan.semesterId = s.id;
    else plan.create.semester = semestre;
  }
  const matieres = vivantes("subjects").filter((l) => egal("nom", l.name, matiere));
  const trouvee =
    (plan.semesterId === null ? undefined : matieres.find((l) => texte(l.semester_id) === plan.semesterId)) ?? matieres[0];
  if (trouvee) plan.subjectId = trouvee.id;
  else plan.create.subject = matiere;

  let trouve: Ligne | undefined;
  if (chapitre !== undefined) {
    trouve =
      trouvee === undefined
        ? undefined
        : vivantes("chapters").find((l) => texte(l.subject_id) === trouvee.id && egal("nom", l.name, chapitre));
    if (trouve) plan.chapterId = trouve.id;
    else plan.create.chapter = chapitre;
  }

  plan.label = [trouvee ? texte(trouvee.name) : matiere, trouve ? texte(trouve.name) : (chapitre ?? "")]
    .filter((x) => x !== "")
    .join(" › ");
  return plan;
}
