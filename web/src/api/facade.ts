// The data facade: the one object through which screens read and change the
// subject tree, documents, decks, notes, calendar and figures. Reads compute
// plain records from the in-memory tables at the time of the call; writes go
// through `writeRow`, `removeRow` and the cascades, awaited one after another,
// and so fire the change event on which screens read again.
//
// Conventions of every answer: live rows only (no `deleted_at`); lists by
// `position` ascending (missing or not a number counts as 0; ties keep the
// table's order); a field "text or null" answers null for a missing value.
//
// Some operations belong to other parts of the program (deck cascades and
// note edits, document files, reading passes, moving notes): they are handed
// on through `relais`, which those parts fill. An operation whose part is not
// there fails with a clear `ApiError`; none pretends to have worked.
//
// Figures (`stats`, `dashboard`, deck counters) read per-change indexes of the
// cards and review logs (see suivi.ts), brought up to date after each change
// event instead of rescanning the tables per call.
import type { BaseLocale, LigneBrute, NiveauArbre, TableName } from "../db";
import { traduire } from "../lib/i18n";
import { texteDeHtml } from "../lib/texte-html";
import type { Niveau, TableArbre } from "../lib/libelles";
import { ApiError } from "./erreur";
import { AgregatRevisions, instantDe, lireCarte, lireRevision, lireRevisionEnPlace, vivante, vrai, type EntreeCarte } from "./statistiques";
import { ComptesDecks, type JaugeDecks } from "./comptes-decks";
import { SuiviTable, type ToucheesSuivies, type VueCompacteSuivie } from "./suivi";
import { agregatsEnsemble, CartesParNote, NotesParDeck, type ComptesNote, type EntreeNote } from "./notes-des-decks";
import { noterPrisesDe } from "../lib/prises";
import { executerParTranches } from "../lib/tranches";

// ---- What the facade needs ----

/** The local database as the facade uses it. */
export interface AccesFacade {
  localDB: {
    getSync(table: TableName, id: string): LigneBrute | undefined;
    getAllSync(table: TableName): LigneBrute[];
    /** The rows without a copy, where the database offers it. */
    valeurs?(table: TableName): Iterable<LigneBrute>;
    /** A column-wise table's walk (db/table-colonnes), for followers that keep nothing of a row. */
    compacte?(table: TableName): VueCompacteSuivie<LigneBrute> | undefined;
    count(table: TableName): number;
    /** A number that grows with every change of the table, where the database keeps one. */
    version?(table: TableName): number;
    /** With `version`: the rows touched since a version of the table (null: it no longer knows). */
    touchees?(table: TableName, depuis: number): ToucheesSuivies | null;
  };
  writeRow(table: TableName, id: string, patch: Record<string, unknown>): Promise<unknown>;
  removeRow(table: TableName, id: string): Promise<void>;
  removeTreeCascade(table: NiveauArbre, id: string): Promise<void>;
  nouvelId(): string;
  /** Holds store writes back and sends them in chunks when `fn` ends (no change event). */
  withBulkWrites?<R>(fn: () => Promise<R>): Promise<R>;
  /** Fires "velunara:change" (after a bulk section). */
  notifierChangement?(): void;
}

/** What a local database gives the facade (the window's, or one a test builds). */
export function accesFacadeDe(
  base: Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "removeTreeCascade" | "nouvelId"> &
    Partial<Pick<BaseLocale, "withBulkWrites" | "notifierChangement">>,
): AccesFacade {
  const { localDB } = base;
  return {
    localDB: {
      getSync: (table, id) => localDB.getSync(table, id),
      getAllSync: (table) => localDB.getAllSync(table),
      valeurs: (table) => localDB.valeurs(table),
      compacte: (table) => localDB.compacte(table),
      count: (table) => localDB.count(table),
      version: (table) => localDB.version(table),
      touchees: (table, depuis) => localDB.touchees(table, depuis),
    },
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    removeTreeCascade: (table, id) => base.removeTreeCascade(table, id),
    nouvelId: () => base.nouvelId(),
    withBulkWrites: base.withBulkWrites ? (fn) => base.withBulkWrites!(fn) : undefined,
    notifierChangement: base.notifierChangement ? () => base.notifierChangement!() : undefined,
  };
}

/** Finds the sibling a new tree row should reuse (label equivalence). */
export interface Equivalence {
  equivalentExistant(
    table: TableArbre,
    parentId: string | null | undefined,
    libelle: string,
  ): { row: LigneBrute; niveau: Niveau } | null;
}

/** Note fields as the deck editors write them. */
export type ChampsNote = Record<string, unknown>;

/** Operations of other parts that the facade hands on to. */
export interface Relais {
  // Decks: notes and their cards.
  upsertFlashNote?(noteId: string, deckId: string, type: string, fields: ChampsNote, sourceDocumentId?: string | null): Promise<number>;
  updateFlashNoteFields?(noteId: string, fields: ChampsNote): Promise<void>;
  removeFlashNote?(noteId: string): Promise<void>;
  removeDeckCascade?(deckId: string): Promise<void>;
  suspendNoteLocal?(noteId: string, suspendre: boolean): Promise<number>;
  // Courses: document files, reading passes, found files.
  importDocument?(file: Blob, target: unknown): Promise<unknown>;
  forgetDocumentFile?(documentId: string): Promise<void>;
  oublierPassages?(documentId: string): Promise<void>;
  reattachNotes?(noteIds: readonly string[], deckId: string): Promise<number>;
}

export interface OptionsFacade {
  base: AccesFacade;
  equivalence: Equivalence;
  /** The web-service request for a stored image's address. */
  noteMediaUrl(key: string): Promise<{ url: string }>;
  relais?: Relais;
  /** Where "velunara:change" arrives (default: the window); the indexes follow it. */
  cible?: EventTarget | null;
  /** The current time in milliseconds (default: the system clock). */
  maintenant?: () => number;
}

// ---- Answers ----

export interface ChapitreArbre {
  id: string;
  name: string;
  subjectId: string;
  position: number;
}
export interface MatiereArbre {
  id: string;
  name: string;
  color: string | null;
  chapters: ChapitreArbre[];
}
export interface SemestreArbre {
  id: string;
  label: string;
  subjects: MatiereArbre[];
}
export interface AnneeArbre {
  id: string;
  label: string;
  semesters: SemestreArbre[];
}
export interface Arbre {
  years: AnneeArbre[];
}

export interface DeckResume {
  id: string;
  name: string;
  chapterId: string | null;
  subjectId: string | null;
  badge: string | null;
  badgeCouleur: string | null;
  total: number;
  due: number;
  fresh: number;
}

export interface NoteResume {
  id: string;
  type: string;
  fields: ChampsNote;
  aiGenerated: boolean;
  createdAt: string;
  cardCount: number;
  suspendedCount: number;
  sourceDocumentId: string | null;
}

export interface DocumentResume {
  id: string;
  title: string;
  kind: string;
  chapterId: string | null;
  groupId: string | null;
  courseDate: string | null;
  pageCount: number | null;
  sizeBytes: number | null;
  importedAt: string;
  ocr: string;
}

export interface Evenement {
  id: string;
  title: string;
  startsAt: string | null;
  endsAt: string | null;
  allDay: boolean;
  isExam: boolean;
  subjectId: string | null;
  typeId: string | null;
  color: string | null;
  location: string | null;
  notes: string | null;
  googleId: string | null;
}

export interface TypeEvenement {
  id: string;
  name: string;
  color: string;
  position: number;
}

export interface NouvelEvenement {
  title: string;
  startsAt: string | null;
  endsAt: string | null;
  allDay?: boolean;
  isExam?: boolean;
  subjectId?: string | null;
  typeId?: string | null;
  color?: string | null;
  location?: string | null;
  notes?: string | null;
}

export interface Stats {
  total: number;
  due: number;
  fresh: number;
  leeches: number;
}

/** The card statistics of a subject: its documents, and the gauge of its decks' unsuspended cards. */
export interface StatsMatiere extends JaugeDecks {
  polys: number;
}

export interface Dashboard {
  counts: { total: number; due: number; fresh: number };
  retention: number | null;
  reviews: { d7: number };
  streak: number;
  nextExam: { title: string; examDate: string } | null;
  content: { docs: number };
}

export interface OptionsNotes {
  q?: string;
  onlySuspended?: boolean;
  offset?: number;
  limit?: number;
}

const OK = { ok: true } as const;

/** The translated failure of a hand-off whose part is not built into this program yet. */
function indisponible(operation: string): ApiError {
  return new ApiError(traduire("Cette opération n'est pas encore disponible : {operation}", { operation }));
}

function introuvable(): ApiError {
  return new ApiError(traduire("Cet élément n'existe plus."));
}

function texteOuNull(v: unknown): string | null {
  return v === null || v === undefined ? null : String(v);
}

function texte(v: unknown): string {
  return v === null || v === undefined ? "" : String(v);
}

function nombreOuNull(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

function position(row: LigneBrute): number {
  return typeof row.position === "number" && Number.isFinite(row.position) ? row.position : 0;
}

/** By position, ties in the table's order (the sort is stable). */
function parPosition<R extends LigneBrute>(rows: R[]): R[] {
  return rows.sort((a, b) => position(a) - position(b));
}

/** A note front without markup, entities of non-breaking spaces, runs of spaces or capitals. */
export function normaliserPourDoublon(s: string): string {
  return texteDeHtml(s).toLowerCase();
}

function faceDeLaNote(row: LigneBrute): string {
  const champs = row.fields;
  if (champs === null || typeof champs !== "object") return "";
  const { front, text } = champs as { front?: unknown; text?: unknown };
  if (typeof front === "string") return front;
  if (typeof text === "string") return text;
  return "";
}

/** A label given by the user: trimmed, and refused when empty. */
function libelleRequis(libelle: unknown): string {
  const t = typeof libelle === "string" ? libelle.trim() : "";
  if (t === "") throw new ApiError(traduire("Il faut un nom."));
  return t;
}

const COLONNES_EVENEMENT: readonly (readonly [keyof NouvelEvenement, string])[] = [
  ["title", "title"],
  ["startsAt", "starts_at"],
  ["endsAt", "ends_at"],
  ["allDay", "all_day"],
  ["isExam", "is_exam"],
  ["subjectId", "subject_id"],
  ["typeId", "type_id"],
  ["color", "color"],
  ["location", "location"],
  ["notes", "notes"],
];

export function creerFacade(options: OptionsFacade) {
  const { base, equivalence } = options;
  const { localDB } = base;
  const maintenant = options.maintenant ?? Date.now;
  const relais: Relais = options.relais ?? {};

  const vivantes = (table: TableName): LigneBrute[] => localDB.getAllSync(table).filter(vivante);
  const vive = (table: TableName, id: unknown): LigneBrute | undefined => {
    if (id === null || id === undefined) return undefined;
    const row = localDB.getSync(table, String(id));
    return vivante(row) ? row : undefined;
  };

  // ---- Indexes ----

  const version = localDB.version?.bind(localDB);
  const touchees = localDB.touchees?.bind(localDB);
  const source = (table: TableName) => ({
    lignes: (): Iterable<LigneBrute> => (localDB.valeurs ? localDB.valeurs(table) : localDB.getAllSync(table)),
    taille: () => localDB.count(table),
    compacte: () => localDB.compacte?.(table),
    ...(version ? { version: () => version(table) } : {}),
    ...(version && touchees
      ? { touchees: (depuis: number) => touchees(table, depuis), ligne: (id: string) => localDB.getSync(table, id) }
      : {}),
  });
  const comptes = new ComptesDecks((noteId) => {
    const note = vive("notes", noteId);
    return note ? texteOuNull(note.deck_id) : null;
  });
  const parNote = new CartesParNote();
  const cartes = new SuiviTable(source("cards"), lireCarte, agregatsEnsemble(comptes, parNote));
  const revisions = new AgregatRevisions();
  const logs = new SuiviTable(source("review_logs"), lireRevision, revisions, {
    lectureEphemere: true,
    lirePosition: lireRevisionEnPlace,
    lectureStable: true,
  });
  const notesParDeck = new NotesParDeck();
  const notes = new SuiviTable<EntreeNote>(
    source("notes"),
    (row) => ({ id: String(row.id), deck: texteOuNull(row.deck_id), cree: texte(row.created_at), vivante: vivante(row), row }),
    notesParDeck,
  );
  const decks = new SuiviTable(source("decks"), () => null);
  const suivis = [cartes, logs, notes, decks];

  /**
   * The per-deck counters, up to date: the card index hands them each card
   * change; the cards of a changed note (moved to another deck, removed) are
   * counted again, all of them after many changes at once.
   */
  function comptesAJour(): ComptesDecks {
    const reconstructions = cartes.reconstructions;
    cartes.aJour();
    notes.aJour();
    const changees = notesParDeck.prendreChangees();
    if (changees === "toutes") {
      // Counted whole just now (reading each card's note as it stands) when the card index was rebuilt.
      if (cartes.reconstructions === reconstructions) comptes.reconstruire(cartes.entrees());
    } else {
      for (const id of changees) {
        for (const e of parNote.cartesDe(id)) {
          comptes.retirer(e);
          comptes.ajouter(e);
        }
      }
    }
    return comptes;
  }

  /**
   * What `comptesAJour` does, made a step at a time: after a first pull,
   * 100,000 new cards and 50,000 notes are read and counted in short tasks
   * beside the counters, which answer as before until each follower puts
   * its new state in place. `comptesAJour` then has little or nothing left.
   */
  function* comptesParPas(pas?: number): Generator<void, void> {
    // A change signalled during the steps is taken in too (a few times at most).
    for (let n = 0; n < 3; n++) {
      yield* notes.aJourParPas(pas);
      const notesPretes = notes.estAJour();
      const versionNotes = notesParDeck.version;
      const reconstructions = cartes.reconstructions;
      yield* cartes.aJourParPas(pas);
      // The notes' table unchanged since before the cards' steps: the decks they read hold.
      if (!(notesPretes && notes.estAJour() && notesParDeck.version === versionNotes && cartes.estAJour())) continue;
      if (cartes.reconstructions !== reconstructions) {
        // Counted whole just now, reading each card's note as it stands.
        notesParDeck.prendreChangees();
        return;
      }
      // A few changed notes are recounted by `comptesAJour`; every note, here in steps.
      if (!notesParDeck.toutesChangees) return;
      const entrees = cartes.entrees();
      const versionCartes = cartes.version;
      const installer = yield* comptes.reconstruireParPas(entrees.length, (k) => entrees[k] as EntreeCarte, pas);
      if (cartes.version !== versionCartes || !cartes.estAJour() || !notes.estAJour() || notesParDeck.version !== versionNotes) continue;
      installer();
      notesParDeck.prendreChangees();
      return;
    }
  }

  /** Rows read between two looks at the clock in `preparerComptes`. */
  const LIGNES_PAR_PAS = 512;
  // The rebuilds of both followers when the counters' first build came to the
  // cards, once the notes were built (see `preparerComptes`).
  let debutDesCartes: { cartes: number; notes: number } | null = null;

  /**
   * A slice of the counters' first build, until `echeance` by `horloge`:
   * the notes follower, then the card follower and the counters, each read a
   * few hundred rows at a time over the table as it stood at its first slice
   * (`SuiviTable.preparer`). A question asked meanwhile finishes the build at
   * once; a write meanwhile (a grade) is taken in by the next question, by
   * the rows it touched, and never starts it again. Answers whether the
   * counters are built.
   */
  function preparerComptes(echeance: number, horloge: () => number, pas = LIGNES_PAR_PAS): boolean {
    while (!notes.preparer(pas)) if (horloge() >= echeance) return false;
    debutDesCartes ??= { cartes: cartes.reconstructions, notes: notes.reconstructions };
    while (!cartes.preparer(pas)) if (horloge() >= echeance) return false;
    // The counters were made from scratch after the notes' rebuild, each
    // note's deck read as it stood then: the next question recounts the
    // notes changed since, not every card again.
    if (cartes.reconstructions !== debutDesCartes.cartes && notes.reconstructions === debutDesCartes.notes) notesParDeck.toutesComptees();
    debutDesCartes = null;
    // What was written since the slices began is taken in by the next
    // question, as after any change: not here, where the rows of a run of
    // grades (slices wait while keys come) would be looked for in one task.
    return true;
  }

  // The stepped update under way, which every caller waits for.
  let comptesEnCours: Promise<void> | null = null;
  /** The per-deck counters, up to date, brought there in short tasks when much changed. */
  async function comptesParTranches(): Promise<ComptesDecks> {
    comptesEnCours ??= executerParTranches(comptesParPas()).finally(() => {
      comptesEnCours = null;
    });
    await comptesEnCours;
    return comptesAJour();
  }

  const cible = options.cible !== undefined ? options.cible : typeof window !== "undefined" ? window : null;
  const surChangement = (): void => {
    for (const s of suivis) s.marquer();
  };
  cible?.addEventListener("velunara:change", surChangement);

  // ---- Tree ----

  function enfantsPar(table: TableName, colonne: string): Map<string, LigneBrute[]> {
    const groupes = new Map<string, LigneBrute[]>();
    for (const row of parPosition(vivantes(table))) {
      const parent = row[colonne];
      if (parent === null || parent === undefined) continue;
      const cle = String(parent);
      const groupe = groupes.get(cle);
      if (groupe) groupe.push(row);
      else groupes.set(cle, [row]);
    }
    return groupes;
  }

  function construireArbre(): Arbre {
    const semestres = enfantsPar("semesters", "year_id");
    const matieres = enfantsPar("subjects", "semester_id");
    const chapitres = enfantsPar("chapters", "subject_id");
    const chapitresDe = (matiere: string): ChapitreArbre[] =>
      (chapitres.get(matiere) ?? []).map((c) => ({ id: c.id as string, name: texte(c.name), subjectId: matiere, position: position(c) }));
    const matieresDe = (semestre: string): MatiereArbre[] =>
      (matieres.get(semestre) ?? []).map((m) => ({
        id: m.id as string,
        name: texte(m.name),
        color: texteOuNull(m.color),
        chapters: chapitresDe(String(m.id)),
      }));
    const semestresDe = (annee: string): SemestreArbre[] =>
      (semestres.get(annee) ?? []).map((s) => ({ id: s.id as string, label: texte(s.label), subjects: matieresDe(String(s.id)) }));
    return {
      years: parPosition(vivantes("academic_years")).map((a) => ({
        id: a.id as string,
        label: texte(a.label),
        semesters: semestresDe(String(a.id)),
      })),
    };
  }

  /** 1 + the highest position among the live rows under the same parent (1 when there is none). */
  function positionSuivante(table: TableArbre, colonneParent: string | null, parentId: string | null): number {
    let max: number | null = null;
    for (const row of vivantes(table)) {
      if (colonneParent !== null && texteOuNull(row[colonneParent]) !== parentId) continue;
      const p = position(row);
      if (max === null || p > max) max = p;
    }
    return max === null ? 1 : max + 1;
  }

  /** An equivalent sibling to reuse: only an "egal" match is taken without asking. */
  function aReutiliser(table: TableArbre, parentId: string | null, libelle: string): LigneBrute | null {
    const trouve = equivalence.equivalentExistant(table, parentId, libelle);
    return trouve && trouve.niveau === "egal" ? trouve.row : null;
  }

  async function creerDansArbre(
    table: TableArbre,
    colonneParent: string | null,
    parentId: string | null,
    colonneLibelle: "label" | "name",
    libelle: string,
    extra: Record<string, unknown> = {},
  ): Promise<{ row: LigneBrute; reutilisee: boolean }> {
    const existante = aReutiliser(table, parentId, libelle);
    if (existante) return { row: existante, reutilisee: true };
    const id = base.nouvelId();
    const patch: Record<string, unknown> = { [colonneLibelle]: libelle, position: positionSuivante(table, colonneParent, parentId), ...extra };
    if (colonneParent !== null) patch[colonneParent] = parentId;
    await base.writeRow(table, id, patch);
    return { row: localDB.getSync(table, id) ?? { id, ...patch }, reutilisee: false };
  }

  async function creerAnnee(label: string): Promise<AnneeArbre> {
    const l = libelleRequis(label);
    const { row, reutilisee } = await creerDansArbre("academic_years", null, null, "label", l);
    const id = String(row.id);
    return { id, label: texte(row.label), semesters: reutilisee ? (construireArbre().years.find((a) => a.id === id)?.semesters ?? []) : [] };
  }

  async function creerSemestre(yearId: string, label: string): Promise<SemestreArbre> {
    const l = libelleRequis(label);
    const { row, reutilisee } = await creerDansArbre("semesters", "year_id", String(yearId), "label", l);
    const id = String(row.id);
    const subjects = reutilisee
      ? (construireArbre().years.flatMap((a) => a.semesters).find((s) => s.id === id)?.subjects ?? [])
      : [];
    return { id, label: texte(row.label), subjects };
  }

  async function creerMatiere(semesterId: string, name: string, color?: string | null): Promise<MatiereArbre> {
    const n = libelleRequis(name);
    const { row, reutilisee } = await creerDansArbre("subjects", "semester_id", String(semesterId), "name", n, {
      color: color === undefined || color === "" ? null : color,
    });
    const id = String(row.id);
    const chapters = reutilisee ? enfantsPar("chapters", "subject_id").get(id)?.map((c) => ({
      id: c.id as string,
      name: texte(c.name),
      subjectId: id,
      position: position(c),
    })) ?? [] : [];
    return { id, name: texte(row.name), color: texteOuNull(row.color), chapters };
  }

  async function creerChapitre(subjectId: string, name: string): Promise<ChapitreArbre> {
    const n = libelleRequis(name);
    const { row } = await creerDansArbre("chapters", "subject_id", String(subjectId), "name", n);
    // The position it stored (or holds, when reused), so that the caller places it where the tree will.
    return { id: String(row.id), name: texte(row.name), subjectId: texte(row.subject_id), position: position(row) };
  }

  /** Writes a patch to an existing row; a row that is gone is not brought back half-empty. */
  async function modifier(table: TableName, id: string, patch: Record<string, unknown>): Promise<typeof OK> {
    if (!vive(table, id)) throw introuvable();
    if (Object.keys(patch).length > 0) await base.writeRow(table, String(id), patch);
    return OK;
  }

  /** Gives each listed row its index as position; rows already there are not written again. */
  async function reordonner(table: TableName, ids: readonly string[]): Promise<typeof OK> {
    for (let i = 0; i < ids.length; i++) {
      const id = ids[i] as string;
      const row = vive(table, id);
      if (row && row.position !== i) await base.writeRow(table, String(id), { position: i });
    }
    return OK;
  }

  // ---- Documents ----

  function resumeDocument(row: LigneBrute): DocumentResume {
    return {
      id: String(row.id),
      title: texte(row.title),
      kind: texte(row.kind),
      chapterId: texteOuNull(row.chapter_id),
      groupId: texteOuNull(row.group_id),
      courseDate: texteOuNull(row.course_date),
      pageCount: nombreOuNull(row.page_count),
      sizeBytes: nombreOuNull(row.size_bytes),
      importedAt: texte(row.imported_at ?? row.created_at),
      ocr: row.ocr === null || row.ocr === undefined ? "none" : String(row.ocr),
    };
  }

  // The live documents by group, and those in no group by subject, each in
  // position order, kept while the documents' table keeps its version: a
  // subject page reads one list per group at each visit, each a walk of every
  // document otherwise.
  let rangesSelon: { version: number; parGroupe: Map<string, LigneBrute[]>; parMatiere: Map<string, LigneBrute[]> } | null = null;
  function documentsRanges(): typeof rangesSelon {
    const v = version?.("documents");
    if (v === undefined) return null;
    if (rangesSelon?.version === v) return rangesSelon;
    const parGroupe = new Map<string, LigneBrute[]>();
    const parMatiere = new Map<string, LigneBrute[]>();
    const ajouter = (m: Map<string, LigneBrute[]>, cle: string, d: LigneBrute) => {
      const liste = m.get(cle);
      if (liste) liste.push(d);
      else m.set(cle, [d]);
    };
    for (const d of vivantes("documents")) {
      const groupe = texteOuNull(d.chapter_id);
      if (groupe !== null) ajouter(parGroupe, groupe, d);
      const matiere = texteOuNull(d.subject_id);
      if (matiere !== null && (groupe === null || groupe === "")) ajouter(parMatiere, matiere, d);
    }
    for (const liste of parGroupe.values()) parPosition(liste);
    for (const liste of parMatiere.values()) parPosition(liste);
    return (rangesSelon = { version: v, parGroupe, parMatiere });
  }

  function listerDocuments(filtre?: { chapterId?: string | null; subjectId?: string | null }): { documents: DocumentResume[] } {
    const chapitre = filtre?.chapterId;
    const matiere = filtre?.subjectId;
    const ranges = (chapitre !== undefined && chapitre !== null) || (matiere !== undefined && matiere !== null) ? documentsRanges() : null;
    if (ranges && chapitre !== undefined && chapitre !== null) return { documents: (ranges.parGroupe.get(String(chapitre)) ?? []).map(resumeDocument) };
    if (ranges && matiere !== undefined && matiere !== null) return { documents: (ranges.parMatiere.get(String(matiere)) ?? []).map(resumeDocument) };
    let rows = vivantes("documents");
    if (chapitre !== undefined && chapitre !== null) rows = rows.filter((d) => texteOuNull(d.chapter_id) === String(chapitre));
    else if (matiere !== undefined && matiere !== null) {
      rows = rows.filter((d) => texteOuNull(d.subject_id) === String(matiere) && (d.chapter_id === null || d.chapter_id === undefined || d.chapter_id === ""));
    }
    return { documents: parPosition(rows).map(resumeDocument) };
  }

  // ---- Decks and notes ----

  function sujetDuDeck(deck: LigneBrute): string | null {
    const propre = texteOuNull(deck.subject_id);
    if (propre !== null) return propre;
    const chapitre = vive("chapters", deck.chapter_id);
    return chapitre ? texteOuNull(chapitre.subject_id) : null;
  }

  function listerDecks(parDeck = comptesAJour()): { decks: DeckResume[] } {
    const instant = maintenant();
    return {
      decks: parPosition(vivantes("decks")).map((d) => {
        const { total, due, fresh } = parDeck.de(String(d.id), instant);
        return {
          id: String(d.id),
          name: texte(d.name),
          chapterId: texteOuNull(d.chapter_id),
          subjectId: sujetDuDeck(d),
          badge: texteOuNull(d.badge),
          badgeCouleur: texteOuNull(d.badge_couleur),
          total,
          due,
          fresh,
        };
      }),
    };
  }

  /**
   * Every subject's statistics, from the per-deck counters (a grade moves one
   * card in them): each live deck is asked once, never each card. A document
   * or deck without a subject counts under its chapter's subject.
   */
  function calculerStatsMatieres(finDuJour: number, parDeck = comptesAJour()): Record<string, StatsMatiere> {
    const stats: Record<string, StatsMatiere> = {};
    const de = (m: string): StatsMatiere =>
      (stats[m] ??= { polys: 0, total: 0, neuves: 0, apprentissage: 0, jeunes: 0, mures: 0, aRevoir: 0 });
    for (const deck of vivantes("decks")) {
      const m = sujetDuDeck(deck);
      if (m !== null) parDeck.ajouterJauge(String(deck.id), finDuJour, () => de(m));
    }
    for (const d of vivantes("documents")) {
      const m = sujetDuDeck(d);
      if (m !== null) de(m).polys++;
    }
    return stats;
  }

  // The card browser asks for a deck's notes page after page and after each
  // keystroke of its search: the card counts and each deck's notes newest
  // first are kept from the changes (notes-des-decks.ts), a note's searched
  // text with its entry (rows are replaced, never changed in place), and the
  // last search's matches until a note changes.
  let derniereRecherche: { deck: string; q: string; version: number; notes: readonly EntreeNote[] } | null = null;

  /** Card counts of a note, up to date. */
  function comptesDe(noteId: string): ComptesNote {
    cartes.aJour();
    return parNote.compte(noteId);
  }

  /** A deck's live notes, newest first (ties in table order). */
  function notesDuDeck(deckId: string): readonly EntreeNote[] {
    notes.aJour();
    return notesParDeck.liste(deckId, () => notes.entrees());
  }

  /** A note's lower-cased fields as JSON, what a search is matched on. */
  function texteCherchable(n: LigneBrute): string {
    return (JSON.stringify(n.fields ?? null) ?? "").toLowerCase();
  }

  function resumeNote(row: LigneBrute, n: ComptesNote | undefined): NoteResume {
    const champs = row.fields;
    return {
      id: String(row.id),
      type: texte(row.type),
      fields: champs !== null && typeof champs === "object" && !Array.isArray(champs) ? (champs as ChampsNote) : {},
      aiGenerated: vrai(row.ai_generated),
      createdAt: texte(row.created_at),
      cardCount: n?.cartes ?? 0,
      suspendedCount: n?.suspendues ?? 0,
      sourceDocumentId: texteOuNull(row.source_document_id),
    };
  }

  function listerNotesDuDeck(deckId: string, options: OptionsNotes = {}): { total: number; suspended: number; notes: NoteResume[] } {
    const deck = String(deckId);
    cartes.aJour();
    let liste = notesDuDeck(deck);
    const q = options.q;
    const cherche = q === undefined ? "" : q.toLowerCase();
    if (cherche !== "") {
      const r = derniereRecherche;
      if (r !== null && r.deck === deck && r.q === cherche && r.version === notesParDeck.version) liste = r.notes;
      else {
        liste = liste.filter((n) => (n.texte ??= texteCherchable(n.row)).includes(cherche));
        derniereRecherche = { deck, q: cherche, version: notesParDeck.version, notes: liste };
      }
    }
    // The paused notes are few: counted from their own list, not from the deck's.
    let suspended = 0;
    if (cherche !== "" && liste.length <= parNote.enPause.size) {
      for (const n of liste) if (parNote.enPause.has(n.id)) suspended++;
    } else {
      for (const id of parNote.enPause.keys()) {
        const n = vive("notes", id);
        if (n && texteOuNull(n.deck_id) === deck && (cherche === "" || texteCherchable(n).includes(cherche))) suspended++;
      }
    }
    if (options.onlySuspended) liste = liste.filter((n) => parNote.enPause.has(n.id));
    const debut = Math.max(0, Math.floor(options.offset ?? 0));
    const tranche = options.limit === undefined ? liste.slice(debut) : liste.slice(debut, debut + Math.max(0, Math.floor(options.limit)));
    return { total: liste.length, suspended, notes: tranche.map((n) => resumeNote(n.row, parNote.compte(n.id))) };
  }

  function lireNote(noteId: string): { note: NoteResume } {
    const note = vive("notes", noteId);
    if (!note) throw new ApiError(traduire("Cette carte n'existe plus."));
    return { note: resumeNote(note, comptesDe(String(note.id))) };
  }

  function doublon(texteNote: string, sauf?: string | null): { duplicate: boolean } {
    const cherche = normaliserPourDoublon(texteNote);
    if (cherche === "") return { duplicate: false };
    for (const n of notes.entrees()) {
      if (!n.vivante || (n.face ??= normaliserPourDoublon(faceDeLaNote(n.row))) !== cherche) continue;
      if (sauf !== undefined && sauf !== null && n.id === String(sauf)) continue;
      return { duplicate: true };
    }
    return { duplicate: false };
  }

  // ---- Figures ----

  /** Over the live decks' counters: each deck is asked once, never each card. */
  function calculerStats(parDeck = comptesAJour()): Stats {
    const instant = maintenant();
    const s: Stats = { total: 0, due: 0, fresh: 0, leeches: 0 };
    for (const deck of parDeck.decks()) {
      if (!vive("decks", deck)) continue;
      const c = parDeck.de(deck, instant);
      s.total += c.total;
      s.due += c.due;
      s.fresh += c.fresh;
      s.leeches += c.leeches;
    }
    return s;
  }

  function prochainExamen(instant: number): { title: string; examDate: string } | null {
    let meilleur: LigneBrute | null = null;
    for (const e of vivantes("calendar_events")) {
      if (!vrai(e.is_exam) || typeof e.starts_at !== "string") continue;
      const debut = instantDe(e.starts_at);
      if (!(debut >= instant)) continue;
      if (meilleur === null || e.starts_at < String(meilleur.starts_at)) meilleur = e;
    }
    return meilleur ? { title: texte(meilleur.title), examDate: String(meilleur.starts_at).slice(0, 10) } : null;
  }

  function calculerDashboard(): Dashboard {
    const instant = maintenant();
    const { total, due, fresh } = calculerStats();
    logs.aJour();
    let docs = 0;
    for (const d of localDB.getAllSync("documents")) if (vivante(d)) docs++;
    return {
      counts: { total, due, fresh },
      retention: revisions.retention(),
      reviews: { d7: revisions.septJours(instant) },
      streak: revisions.serie(instant),
      nextExam: prochainExamen(instant),
      content: { docs },
    };
  }

  // ---- Calendar ----

  function evenementDe(row: LigneBrute): Evenement {
    return {
      id: String(row.id),
      title: texte(row.title),
      startsAt: texteOuNull(row.starts_at),
      endsAt: texteOuNull(row.ends_at),
      allDay: vrai(row.all_day),
      isExam: vrai(row.is_exam),
      subjectId: texteOuNull(row.subject_id),
      typeId: texteOuNull(row.type_id),
      color: texteOuNull(row.color),
      location: texteOuNull(row.location),
      notes: texteOuNull(row.notes),
      googleId: texteOuNull(row.google_id),
    };
  }

  function patchEvenement(champs: Partial<NouvelEvenement>): Record<string, unknown> {
    const patch: Record<string, unknown> = {};
    for (const [cle, colonne] of COLONNES_EVENEMENT) if (champs[cle] !== undefined) patch[colonne] = champs[cle];
    return patch;
  }

  async function creerEvenement(e: NouvelEvenement): Promise<Evenement> {
    const id = base.nouvelId();
    await base.writeRow("calendar_events", id, {
      title: e.title,
      starts_at: e.startsAt ?? null,
      ends_at: e.endsAt ?? null,
      all_day: e.allDay ?? false,
      is_exam: e.isExam ?? false,
      subject_id: e.subjectId ?? null,
      type_id: e.typeId ?? null,
      color: e.color ?? null,
      location: e.location ?? null,
      notes: e.notes ?? null,
    });
    return evenementDe(localDB.getSync("calendar_events", id) ?? { id });
  }

  function typeDe(row: LigneBrute): TypeEvenement {
    return {
      id: String(row.id),
      name: texte(row.name),
      color: row.color === null || row.color === undefined ? "#3f51b5" : String(row.color),
      position: position(row),
    };
  }

  function relaisRequis<K extends keyof Relais>(nom: K): NonNullable<Relais[K]> {
    const f = relais[nom];
    if (!f) throw indisponible(nom);
    return f as NonNullable<Relais[K]>;
  }

  const api = {
    // Tree
    tree: async (): Promise<Arbre> => construireArbre(),
    createYear: creerAnnee,
    createSemester: creerSemestre,
    createSubject: creerMatiere,
    createChapter: creerChapitre,
    updateSubject: async (id: string, champs: { name?: string; color?: string | null }) => {
      const patch: Record<string, unknown> = {};
      if (champs.name !== undefined) patch.name = libelleRequis(champs.name);
      if (champs.color !== undefined) patch.color = champs.color === "" ? null : champs.color;
      return modifier("subjects", id, patch);
    },
    renameYear: async (id: string, label: string) => modifier("academic_years", id, { label: libelleRequis(label) }),
    renameSemester: async (id: string, label: string) => modifier("semesters", id, { label: libelleRequis(label) }),
    renameSubject: async (id: string, name: string) => modifier("subjects", id, { name: libelleRequis(name) }),
    renameChapter: async (id: string, name: string) => modifier("chapters", id, { name: libelleRequis(name) }),
    reorderChapters: async (_subjectId: string | null, ids: readonly string[]) => reordonner("chapters", ids),
    reorderSubjects: async (_semesterId: string | null, ids: readonly string[]) => reordonner("subjects", ids),
    deleteYear: async (id: string) => (await base.removeTreeCascade("academic_years", id), OK),
    deleteSemester: async (id: string) => (await base.removeTreeCascade("semesters", id), OK),
    deleteSubject: async (id: string) => (await base.removeTreeCascade("subjects", id), OK),
    deleteChapter: async (id: string) => (await base.removeTreeCascade("chapters", id), OK),

    // Documents
    listDocuments: async (filtre?: { chapterId?: string | null; subjectId?: string | null }) => listerDocuments(filtre),
    uploadDocument: async (file: Blob, target: unknown): Promise<unknown> => relaisRequis("importDocument")(file, target),
    updateDocument: async (id: string, champs: { title?: string; chapterId?: string | null; subjectId?: string | null }) => {
      const patch: Record<string, unknown> = {};
      if (champs.title !== undefined) patch.title = champs.title;
      if (champs.chapterId !== undefined) patch.chapter_id = champs.chapterId;
      if (champs.subjectId !== undefined) patch.subject_id = champs.subjectId;
      return modifier("documents", id, patch);
    },
    reorderDocuments: async (ids: readonly string[]) => reordonner("documents", ids),
    deleteDocument: async (id: string) => {
      const oublierFichier = relaisRequis("forgetDocumentFile");
      const oublierPassages = relaisRequis("oublierPassages");
      await oublierFichier(id);
      await oublierPassages(id);
      await base.removeRow("documents", id);
      return OK;
    },

    // Decks
    listDecks: async () => listerDecks(await comptesParTranches()),
    createDeck: async (name: string, chapterId?: string | null): Promise<DeckResume> => {
      const n = libelleRequis(name);
      const id = base.nouvelId();
      await base.writeRow("decks", id, { name: n, chapter_id: chapterId ?? null });
      return { id, name: n, chapterId: chapterId ?? null, subjectId: null, badge: null, badgeCouleur: null, total: 0, due: 0, fresh: 0 };
    },
    renameDeck: async (id: string, name: string) => modifier("decks", id, { name: libelleRequis(name) }),
    updateDeck: async (
      id: string,
      champs: { name?: string; subjectId?: string | null; chapterId?: string | null; badge?: string | null; badgeCouleur?: string | null },
    ) => {
      const patch: Record<string, unknown> = {};
      if (champs.name !== undefined) patch.name = libelleRequis(champs.name);
      if (champs.subjectId !== undefined) patch.subject_id = champs.subjectId;
      if (champs.chapterId !== undefined) patch.chapter_id = champs.chapterId;
      if (champs.badge !== undefined) {
        const b = typeof champs.badge === "string" ? champs.badge.trim() : "";
        patch.badge = b === "" ? null : b;
      }
      if (champs.badgeCouleur !== undefined) patch.badge_couleur = champs.badgeCouleur === "" ? null : champs.badgeCouleur;
      return modifier("decks", id, patch);
    },
    reorderDecks: async (ids: readonly string[]) => reordonner("decks", ids),
    deleteDeck: async (id: string) => (await relaisRequis("removeDeckCascade")(id), OK),

    // Notes
    listDeckNotes: async (deckId: string, opts?: OptionsNotes) => listerNotesDuDeck(deckId, opts),
    getNote: async (noteId: string) => lireNote(noteId),
    createNote: async (deckId: string, type: string, fields: ChampsNote, sourceDocumentId?: string | null) => {
      const upsert = relaisRequis("upsertFlashNote");
      const id = base.nouvelId();
      const n = await upsert(id, deckId, type, fields, sourceDocumentId ?? null);
      return { note: { id }, cards: n };
    },
    updateNote: async (noteId: string, fields: ChampsNote) => (await relaisRequis("updateFlashNoteFields")(noteId, fields), OK),
    deleteNote: async (noteId: string) => (await relaisRequis("removeFlashNote")(noteId), OK),
    setNoteSuspended: async (noteId: string, suspended: boolean) => ({
      changed: await relaisRequis("suspendNoteLocal")(noteId, suspended),
    }),
    moveNotes: async (noteIds: readonly string[], deckId: string) => ({ moved: await relaisRequis("reattachNotes")(noteIds, deckId) }),
    checkDuplicate: async (texteNote: string, sauf?: string | null) => doublon(texteNote, sauf),
    noteMediaUrl: (key: string): Promise<{ url: string }> => options.noteMediaUrl(key),

    // Figures
    stats: async (): Promise<Stats> => calculerStats(await comptesParTranches()),
    /** Per subject id; cards seen before count as due when due at or before `finDuJour` (a local day's end). */
    subjectStats: async (finDuJour: number): Promise<Record<string, StatsMatiere>> =>
      calculerStatsMatieres(finDuJour, await comptesParTranches()),
    dashboard: async (): Promise<Dashboard> => calculerDashboard(),

    // Calendar
    listEvents: async (from: string, to: string): Promise<{ events: Evenement[] }> => {
      const debut = instantDe(from);
      const fin = instantDe(to);
      const events: Evenement[] = [];
      for (const row of vivantes("calendar_events")) {
        if (typeof row.starts_at !== "string") continue;
        const t = instantDe(row.starts_at);
        if (t >= debut && t <= fin) events.push(evenementDe(row));
      }
      return { events };
    },
    createEvent: creerEvenement,
    // One bulk section: the rows reach the store in chunks and one change event follows.
    createEventsBulk: async (liste: readonly NouvelEvenement[]) => {
      const { withBulkWrites, notifierChangement } = base;
      if (!withBulkWrites || liste.length < 2) {
        for (const e of liste) await creerEvenement(e);
        return { created: liste.length };
      }
      await withBulkWrites(async () => {
        for (const e of liste) await creerEvenement(e);
      });
      notifierChangement?.();
      return { created: liste.length };
    },
    updateEvent: async (id: string, champs: Partial<NouvelEvenement>) => modifier("calendar_events", id, patchEvenement(champs)),
    deleteEvent: async (id: string) => (await base.removeRow("calendar_events", id), OK),
    listEventTypes: async (): Promise<{ types: TypeEvenement[] }> => ({ types: parPosition(vivantes("event_types")).map(typeDe) }),
    // `id` is given only for the base types, whose ids are fixed so that devices seed the same rows.
    createEventType: async (t: { name: string; color?: string | null; position?: number; id?: string }): Promise<TypeEvenement> => {
      const id = t.id ?? base.nouvelId();
      await base.writeRow("event_types", id, {
        name: libelleRequis(t.name),
        color: t.color ?? "#3f51b5",
        position: t.position ?? 9999,
      });
      return typeDe(localDB.getSync("event_types", id) ?? { id });
    },
    updateEventType: async (id: string, champs: { name?: string; color?: string | null; position?: number }) => {
      const patch: Record<string, unknown> = {};
      if (champs.name !== undefined) patch.name = libelleRequis(champs.name);
      if (champs.color !== undefined) patch.color = champs.color;
      if (champs.position !== undefined) patch.position = champs.position;
      return modifier("event_types", id, patch);
    },
    deleteEventType: async (id: string) => (await base.removeRow("event_types", id), OK),
  };

  return {
    api,
    /**
     * Builds the deck counters ahead (after loading), a slice until
     * `echeance` by `horloge` (default: all at once), reading `pas` rows
     * between two looks at the clock (tests), so that neither the
     * first screen nor a key pressed meanwhile waits for them; answers
     * whether they are built. The review logs' index is built by the first
     * call that reads it (`dashboard`), off the home screen's path.
     */
    prechauffer(echeance = Number.POSITIVE_INFINITY, horloge: () => number = () => 0, pas?: number): boolean {
      return preparerComptes(echeance, horloge, pas);
    },
    /**
     * `stats`, `listDecks` and `tree` answered at once, the same values: for
     * a screen's first draw, which must not show a figure before it has one.
     */
    immediat: {
      stats: (): Stats => calculerStats(),
      listDecks: (): { decks: DeckResume[] } => listerDecks(),
      tree: (): Arbre => construireArbre(),
    },
    /** Fills hand-offs to other parts (each part calls it once at start). */
    brancherRelais(autres: Relais): void {
      noterPrisesDe("api.relais", autres);
      Object.assign(relais, autres);
    },
    /** Stops following the change events (tests; the page's facade lives as long as the page). */
    fermer(): void {
      cible?.removeEventListener("velunara:change", surChangement);
    },
    /** The indexes, for tests and benchmarks. */
    index: { cartes, logs, notes, decks },
    /** The per-deck counters' update in steps of `pas` rows, run by hand (tests). */
    comptesParPas,
  };
}

export type Facade = ReturnType<typeof creerFacade>;
export type Api = Facade["api"];
