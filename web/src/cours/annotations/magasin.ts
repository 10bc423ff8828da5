// The one module that writes a student's work on course documents: the
// annotations (`doc_annotations`), the mistakes notebook (`mistakes`) and the
// attachments (`doc_attachments`). It turns rows into records, validates what
// is written, stores a mistake's capture and an attachment's file as notebook
// files, and asks for the document's work bundle after each change of a
// mistake or an attachment (never of an annotation: the workshop writes the
// bundle when it closes).
//
// What must stay true:
//  1. `listerAnnotations` is synchronous and never rescans the table: the
//     records are indexed by document and follow the table's changes (a table
//     follower walks the rows by identity after a change event, and only the
//     documents whose rows changed get a new list). A document's list keeps
//     its identity until one of its annotations changes, so a screen can
//     compare lists by reference.
//  2. A row that no longer reads as a record (unknown kind, geometry that
//     fails the validator) stays in the table and is handed out nowhere.
//  3. A refused annotation writes nothing; a notebook file that cannot be
//     stored never stops its mistake or attachment row.
//  4. A link attachment is kept only when its address is http, https or
//     mailto. Rows also arrive from other devices: whoever opens a link checks
//     it again with `lienPermis`.
import { noterPrise } from "../../lib/prises";
import { traduire } from "../../lib/i18n";
import { SuiviTable, type Agregat, type LigneSuivie, type ToucheesSuivies } from "../../lib/suivi";
import { cleErreur, clePiece, type FichierCarnet } from "../carnet";
import {
  annotationDepuisLigne,
  couleurPermise,
  estKind,
  INTENTION_MAX,
  lireStatut,
  PALETTES_ANNOTATION,
  STATUTS_ERREUR,
  TEXTE_MAX,
  validerGeometrie,
  type Annotation,
  type GeometrieRemarque,
  type KindAnnotation,
  type Rect,
  type StatutErreur,
} from "./modele";

export const TITRE_ERREUR_MAX = 140;
export const TEXTE_ERREUR_MAX = 4000;
export const EXTRAIT_ERREUR_MAX = 2000;
export const LIBELLE_PIECE_MAX = 140;

export const LOG_ANNOTATION_REFUSEE = "[atelier] annotation refusée (géométrie ou couleur hors bornes)";
export const LOG_CAPTURE_PERDUE = "[carnet] capture non enregistrée, l'erreur est gardée sans image";

export type TableTravail = "doc_annotations" | "mistakes" | "doc_attachments";
type TableLue = TableTravail | "documents" | "chapters";
type Ligne = Readonly<Record<string, unknown>>;

/** What the store needs of the window: its local database, clock, change events and notebook files. */
export interface AccesMagasin {
  getSync(table: TableLue, id: string): Ligne | undefined;
  /** The rows of a table in its order, read at once (deleted rows may be among them). */
  valeurs(table: TableTravail): Iterable<Ligne>;
  taille(table: TableTravail): number;
  /** A number that grows with every change of the table, when the database keeps one. */
  version?(table: TableTravail): number;
  /** With `version`: the rows touched since a version of the table (null: it no longer knows). */
  touchees?(table: TableTravail, depuis: number): ToucheesSuivies | null;
  writeRow(table: TableTravail, id: string, patch: Record<string, unknown>): Promise<unknown>;
  removeRow(table: TableTravail, id: string): Promise<void>;
  nouvelId(): string;
  maintenant(): number;
  /** Listens to the window's change events; answers the removal. */
  ecouterChangements(rappel: () => void): () => void;
  rangerFichierCarnet(fichier: FichierCarnet): Promise<void>;
  oublierFichierCarnet(cle: string): Promise<void>;
}

// ---- Records ----

export interface Erreur {
  id: string;
  documentId: string | null;
  /** The title of the live document of that id, else null. */
  documentTitre: string | null;
  page: number | null;
  subjectId: string | null;
  chapterId: string | null;
  titre: string;
  texte: string | null;
  extrait: string | null;
  avecImage: boolean;
  imageR2Key: string | null;
  statut: StatutErreur;
  creeLe: string;
  majLe: string;
}

export type GenrePiece = "link" | "file" | "audio" | "image";
const GENRES_PIECE: readonly GenrePiece[] = ["link", "file", "audio", "image"];

export interface Piece {
  id: string;
  documentId: string | null;
  chapterId: string | null;
  subjectId: string | null;
  genre: GenrePiece;
  libelle: string;
  url: string | null;
  r2Key: string | null;
  mime: string | null;
  taille: number | null;
  creeLe: string;
}

export type PorteeErreurs = { documentId: string } | { chapterId: string } | { subjectId: string } | { tout: true };
export type PorteePieces = { documentId: string } | { chapterId: string };

export interface NouvelleAnnotation {
  page: number;
  kind: string;
  geometrie: unknown;
  couleur: string;
  texte?: string | null;
  intention?: string | null;
}

export interface PatchAnnotation {
  texte?: string | null;
  boite?: Rect;
  remarque?: Partial<GeometrieRemarque>;
  page?: number;
  intention?: string | null;
  couleur?: string;
}

export interface NouvelleErreur {
  documentId?: string | null;
  subjectId?: string | null;
  chapterId?: string | null;
  page?: number | null;
  titre?: string | null;
  texte?: string | null;
  extrait?: string | null;
  statut?: string | null;
  /** A PNG picture. */
  capture?: Blob | null;
}

export interface NouvellePiece {
  documentId?: string | null;
  subjectId?: string | null;
  chapterId?: string | null;
  genre?: string | null;
  libelle?: string | null;
  url?: string | null;
  /** The file's bytes with its media type; none for a link. */
  fichier?: Blob | null;
  ext?: string | null;
}

function texte(v: unknown): string | null {
  return typeof v === "string" ? v : null;
}

function texteNonVide(v: unknown): string | null {
  return typeof v === "string" && v !== "" ? v : null;
}

function nombre(v: unknown): number | null {
  return typeof v === "number" && Number.isFinite(v) ? v : null;
}

const vivante = (ligne: Ligne | undefined): ligne is Ligne => ligne !== undefined && ligne.deleted_at == null;

/** A page number as stored: at least 1, whole; anything that is not a finite number is page 1. */
export function pageStockee(page: unknown): number {
  return typeof page === "number" && Number.isFinite(page) ? Math.max(1, Math.round(page)) : 1;
}

/** Text trimmed and cut; null when nothing is left. */
function propre(v: unknown, max: number): string | null {
  if (typeof v !== "string") return null;
  const t = v.trim().slice(0, max);
  return t === "" ? null : t;
}

/** True for an address a link attachment may keep: http, https or mailto. */
export function lienPermis(url: unknown): boolean {
  if (typeof url !== "string") return false;
  try {
    const { protocol } = new URL(url.trim());
    return protocol === "http:" || protocol === "https:" || protocol === "mailto:";
  } catch {
    return false;
  }
}

/** The title a mistake gets when none is typed; always French, whatever the interface language. */
export function titreParDefaut(documentTitre: string | null | undefined, page: number | null | undefined): string {
  const titre = typeof documentTitre === "string" ? documentTitre.trim() : "";
  const p = typeof page === "number" && Number.isFinite(page) ? page : null;
  if (titre !== "" && p !== null) return `${titre} — p. ${p}`;
  if (titre !== "") return titre;
  if (p !== null) return `Page ${p}`;
  return "Erreur sans titre";
}

/** Sort of mistakes: `a_voir` before `archive`, then newest first. */
const RANGS_STATUT: ReadonlyMap<string, number> = new Map(STATUTS_ERREUR.map((d, i) => [d.statut, i]));

export function comparerErreurs(a: Erreur, b: Erreur): number {
  const r = (RANGS_STATUT.get(a.statut) ?? 0) - (RANGS_STATUT.get(b.statut) ?? 0);
  if (r !== 0) return r;
  return a.creeLe < b.creeLe ? 1 : a.creeLe > b.creeLe ? -1 : 0;
}

// ---- Annotations by document ----

/** A table entry: the record (null when the row is not handed out) and its document. */
interface EntreeAnnotation {
  record: Annotation | null;
}

class AnnotationsParDocument implements Agregat<EntreeAnnotation> {
  readonly listes = new Map<string, readonly Annotation[]>();
  // Documents a row came to by a change in place (moved, restored): its
  // place among their annotations is the table's, unknown here.
  readonly aRefaire = new Set<string>();

  ajouter(e: EntreeAnnotation): void {
    const r = e.record;
    if (!r) return;
    this.listes.set(r.documentId, [...(this.listes.get(r.documentId) ?? []), r]);
  }

  retirer(e: EntreeAnnotation): void {
    const r = e.record;
    if (!r) return;
    const liste = this.listes.get(r.documentId);
    if (!liste) return;
    const reste = liste.filter((x) => x !== r);
    if (reste.length === 0) this.listes.delete(r.documentId);
    else this.listes.set(r.documentId, reste);
  }

  // A replaced row keeps its place in its document's list.
  remplacer(ancienne: EntreeAnnotation, nouvelle: EntreeAnnotation): void {
    const a = ancienne.record;
    const n = nouvelle.record;
    if (a && n && a.documentId === n.documentId) {
      const liste = this.listes.get(a.documentId);
      const i = liste ? liste.indexOf(a) : -1;
      if (liste && i >= 0) {
        const copie = liste.slice();
        copie[i] = n;
        this.listes.set(a.documentId, copie);
        return;
      }
    }
    this.retirer(ancienne);
    if (n) this.aRefaire.add(n.documentId);
  }

  /** Makes the marked documents' lists again from the entries, in table order. */
  refaire(entrees: readonly EntreeAnnotation[]): void {
    if (this.aRefaire.size === 0) return;
    const listes = new Map<string, Annotation[]>();
    for (const { record } of entrees) {
      if (!record || !this.aRefaire.has(record.documentId)) continue;
      const liste = listes.get(record.documentId);
      if (liste) liste.push(record);
      else listes.set(record.documentId, [record]);
    }
    for (const doc of this.aRefaire) {
      const liste = listes.get(doc);
      if (liste) this.listes.set(doc, liste);
      else this.listes.delete(doc);
    }
    this.aRefaire.clear();
  }

  reconstruire(entrees: readonly EntreeAnnotation[]): void {
    this.aRefaire.clear();
    const listes = new Map<string, Annotation[]>();
    for (const { record } of entrees) {
      if (!record) continue;
      const liste = listes.get(record.documentId);
      if (liste) liste.push(record);
      else listes.set(record.documentId, [record]);
    }
    this.listes.clear();
    for (const [doc, liste] of listes) this.listes.set(doc, liste);
  }
}

const AUCUNE: readonly Annotation[] = Object.freeze([]);

function lireAnnotation(ligne: LigneSuivie): EntreeAnnotation {
  return { record: ligne.deleted_at == null ? annotationDepuisLigne(ligne) : null };
}

// ---- The store ----

export function creerMagasin(acces: AccesMagasin) {
  const { version, touchees } = acces;
  const source = (table: TableTravail) => ({
    lignes: () => acces.valeurs(table),
    taille: () => acces.taille(table),
    ...(version && touchees
      ? {
          version: () => version.call(acces, table),
          touchees: (depuis: number) => touchees.call(acces, table, depuis),
          ligne: (id: string) => acces.getSync(table, id),
        }
      : {}),
  });
  const parDocument = new AnnotationsParDocument();
  const annotations = new SuiviTable(source("doc_annotations"), lireAnnotation, parDocument);
  // Records of live mistakes without their document's title (which follows
  // the documents table), and their sorted list, redone only when a mistake changed.
  const erreurs = new SuiviTable(source("mistakes"), (l) => (l.deleted_at == null ? erreurDepuisLigne(l) : null));
  let triees: { version: number; liste: Erreur[] } | null = null;
  const arreter = acces.ecouterChangements(() => {
    annotations.marquer();
    erreurs.marquer();
  });

  let planifierPaquet: (documentId: string) => void = () => undefined;
  const planifier = (documentId: unknown): void => {
    if (typeof documentId !== "string" || documentId === "") return;
    try {
      planifierPaquet(documentId);
    } catch (erreur) {
      console.error("[carnet] paquet de travail non planifié", erreur);
    }
  };

  const maintenantIso = (): string => new Date(acces.maintenant()).toISOString();

  // ---- Annotations ----

  function listerAnnotations(documentId: string): readonly Annotation[] {
    annotations.aJour();
    if (parDocument.aRefaire.size > 0) parDocument.refaire(annotations.entrees());
    return parDocument.listes.get(documentId) ?? AUCUNE;
  }

  async function ajouterAnnotation(documentId: string, a: NouvelleAnnotation): Promise<string | null> {
    const geometrie = estKind(a.kind) ? validerGeometrie(a.kind, a.geometrie) : null;
    if (!geometrie || !couleurPermise(a.kind, a.couleur)) {
      console.warn(LOG_ANNOTATION_REFUSEE);
      return null;
    }
    const id = acces.nouvelId();
    await acces.writeRow("doc_annotations", id, {
      document_id: documentId,
      page: pageStockee(a.page),
      kind: a.kind,
      geometry: geometrie,
      color: a.couleur,
      body: typeof a.texte === "string" && a.texte !== "" ? a.texte.slice(0, TEXTE_MAX) : null,
      intent: texteNonVide(a.intention),
      created_at: maintenantIso(),
    });
    return id;
  }

  /** Writes the row back under the record's own id with all its fields (undo of a deletion, redo of an addition). */
  async function restaurerAnnotation(r: Annotation): Promise<void> {
    await acces.writeRow("doc_annotations", r.id, {
      document_id: r.documentId === "" ? null : r.documentId,
      page: pageStockee(r.page),
      kind: r.kind,
      geometry: r.geometrie,
      color: r.couleur === "" ? null : r.couleur,
      body: r.texte,
      intent: r.intention,
      created_at: r.creeLe === "" ? maintenantIso() : r.creeLe,
    });
  }

  async function modifierAnnotation(id: string, patch: PatchAnnotation): Promise<void> {
    const ligne = acces.getSync("doc_annotations", id);
    if (!vivante(ligne) || !estKind(ligne.kind)) return;
    const kind: KindAnnotation = ligne.kind;
    const partiel: Record<string, unknown> = {};
    if (patch.texte !== undefined) {
      partiel.body = typeof patch.texte === "string" && patch.texte !== "" ? patch.texte.slice(0, TEXTE_MAX) : null;
    }
    if (patch.boite !== undefined && kind === "postit") {
      const g = validerGeometrie("postit", { boite: patch.boite });
      if (g) partiel.geometry = g;
    }
    if (patch.remarque !== undefined && kind === "remarque") {
      const actuelle = typeof ligne.geometry === "object" && ligne.geometry !== null ? ligne.geometry : {};
      const g = validerGeometrie("remarque", { ...actuelle, ...patch.remarque });
      if (g) partiel.geometry = g;
    }
    if (patch.page !== undefined) partiel.page = pageStockee(patch.page);
    if (patch.intention !== undefined) {
      partiel.intent = patch.intention === null ? null : propre(patch.intention, INTENTION_MAX);
    }
    if (patch.couleur !== undefined && PALETTES_ANNOTATION[kind].includes(patch.couleur)) partiel.color = patch.couleur;
    if (Object.keys(partiel).length === 0) return;
    await acces.writeRow("doc_annotations", id, partiel);
  }

  async function supprimerAnnotation(id: string): Promise<void> {
    await acces.removeRow("doc_annotations", id);
  }

  // ---- Context of mistakes and attachments ----

  function contexte(documentId: string | null, subjectId: string | null, chapterId: string | null) {
    let sujet = subjectId;
    let chapitre = chapterId;
    if (documentId !== null && (sujet === null || chapitre === null)) {
      const doc = acces.getSync("documents", documentId);
      if (doc) {
        chapitre ??= texteNonVide(doc.chapter_id);
        sujet ??= texteNonVide(doc.subject_id);
      }
    }
    if (chapitre !== null && sujet === null) sujet = texteNonVide(acces.getSync("chapters", chapitre)?.subject_id);
    return { subject_id: sujet, chapter_id: chapitre };
  }

  // ---- Mistakes ----

  function erreurDepuisLigne(l: Ligne): Erreur {
    return {
      id: String(l.id),
      documentId: texte(l.document_id),
      documentTitre: null,
      page: nombre(l.page),
      subjectId: texte(l.subject_id),
      chapterId: texte(l.chapter_id),
      titre: texte(l.title) ?? "",
      texte: texteNonVide(l.body),
      extrait: texteNonVide(l.excerpt),
      avecImage: l.has_image === true || l.has_image === 1,
      imageR2Key: texteNonVide(l.image_r2_key),
      statut: lireStatut(l.status),
      creeLe: texte(l.created_at) ?? "",
      majLe: texte(l.updated_at) ?? "",
    };
  }

  function listerErreurs(portee: PorteeErreurs): Erreur[] {
    let garder: (e: Erreur) => boolean;
    if ("documentId" in portee) garder = (e) => e.documentId === portee.documentId;
    else if ("chapterId" in portee) garder = (e) => e.chapterId === portee.chapterId;
    else if ("subjectId" in portee) garder = (e) => e.subjectId === portee.subjectId;
    else garder = () => true;
    const toutes = erreurs.entrees();
    if (!triees || triees.version !== erreurs.version) {
      triees = { version: erreurs.version, liste: toutes.filter((e): e is Erreur => e !== null).sort(comparerErreurs) };
    }
    const titres = new Map<string, string | null>();
    const titreDe = (documentId: string): string | null => {
      let titre = titres.get(documentId);
      if (titre === undefined) {
        const doc = acces.getSync("documents", documentId);
        titre = vivante(doc) ? texte(doc.title) : null;
        titres.set(documentId, titre);
      }
      return titre;
    };
    const liste: Erreur[] = [];
    for (const e of triees.liste) {
      if (garder(e)) liste.push({ ...e, documentTitre: e.documentId !== null ? titreDe(e.documentId) : null });
    }
    return liste;
  }

  async function ajouterErreur(e: NouvelleErreur): Promise<string> {
    const id = acces.nouvelId();
    const documentId = texteNonVide(e.documentId);
    const ctx = contexte(documentId, texteNonVide(e.subjectId), texteNonVide(e.chapterId));
    const page = nombre(e.page);
    let avecImage = false;
    if (e.capture) {
      try {
        await acces.rangerFichierCarnet({
          cle: cleErreur(id),
          blob: e.capture,
          dest: { subjectId: ctx.subject_id, chapterId: ctx.chapter_id },
          nom: `p${page ?? 1}-${id.slice(0, 8)}`,
          ext: "png",
        });
        avecImage = true;
      } catch (erreur) {
        console.error(LOG_CAPTURE_PERDUE, erreur);
      }
    }
    const doc = documentId !== null ? acces.getSync("documents", documentId) : undefined;
    const titre = propre(e.titre, TITRE_ERREUR_MAX) ?? titreParDefaut(vivante(doc) ? texte(doc.title) : null, page);
    await acces.writeRow("mistakes", id, {
      document_id: documentId,
      ...ctx,
      page,
      title: titre,
      body: propre(e.texte, TEXTE_ERREUR_MAX),
      excerpt: propre(e.extrait, EXTRAIT_ERREUR_MAX),
      status: lireStatut(e.statut),
      has_image: avecImage,
      image_r2_key: null,
      created_at: maintenantIso(),
    });
    planifier(documentId);
    return id;
  }

  async function modifierErreur(id: string, patch: { titre?: string; texte?: string | null; statut?: string }): Promise<void> {
    const ligne = acces.getSync("mistakes", id);
    if (!vivante(ligne)) return;
    const partiel: Record<string, unknown> = {};
    if (typeof patch.titre === "string") partiel.title = patch.titre.trim().slice(0, TITRE_ERREUR_MAX);
    if (patch.texte !== undefined) partiel.body = propre(patch.texte, TEXTE_ERREUR_MAX);
    if (patch.statut !== undefined && STATUTS_ERREUR.some((s) => s.statut === patch.statut)) partiel.status = patch.statut;
    if (Object.keys(partiel).length === 0) return;
    await acces.writeRow("mistakes", id, partiel);
    planifier(ligne.document_id);
  }

  async function supprimerErreur(id: string): Promise<void> {
    const ligne = acces.getSync("mistakes", id);
    await acces.removeRow("mistakes", id);
    await acces.oublierFichierCarnet(cleErreur(id)).catch(() => undefined);
    planifier(ligne?.document_id);
  }

  // ---- Attachments ----

  function pieceDepuisLigne(l: Ligne): Piece {
    const genre = GENRES_PIECE.includes(l.kind as GenrePiece) ? (l.kind as GenrePiece) : "file";
    return {
      id: String(l.id),
      documentId: texte(l.document_id),
      chapterId: texte(l.chapter_id),
      subjectId: texte(l.subject_id),
      genre,
      libelle: texte(l.label) ?? "",
      url: texte(l.url),
      r2Key: texte(l.r2_key),
      mime: texte(l.mime),
      taille: nombre(l.size_bytes),
      creeLe: texte(l.created_at) ?? "",
    };
  }

  function listerPieces(portee: PorteePieces): Piece[] {
    const [colonne, valeur] = "documentId" in portee ? ["document_id", portee.documentId] : ["chapter_id", portee.chapterId];
    const liste: Piece[] = [];
    for (const l of acces.valeurs("doc_attachments")) {
      if (l.deleted_at == null && l[colonne] === valeur) liste.push(pieceDepuisLigne(l));
    }
    return liste.sort((a, b) => (a.creeLe < b.creeLe ? 1 : a.creeLe > b.creeLe ? -1 : 0));
  }

  async function ajouterPiece(p: NouvellePiece): Promise<string> {
    const genre: GenrePiece = GENRES_PIECE.includes(p.genre as GenrePiece) ? (p.genre as GenrePiece) : "file";
    const url = texteNonVide(p.url?.trim());
    if (genre === "link" || url !== null) {
      if (!lienPermis(url)) throw new Error(traduire("Ce lien n'est pas gardé : seules les adresses http, https et mailto sont acceptées."));
    }
    const id = acces.nouvelId();
    const documentId = texteNonVide(p.documentId);
    const ctx = contexte(documentId, texteNonVide(p.subjectId), texteNonVide(p.chapterId));
    const libelle = typeof p.libelle === "string" ? p.libelle.trim().slice(0, LIBELLE_PIECE_MAX) : "";
    if (p.fichier) {
      // Storing never fails outward: a file the vault refuses stays in the blob cache.
      await acces
        .rangerFichierCarnet({
          cle: clePiece(id),
          blob: p.fichier,
          dest: { subjectId: ctx.subject_id, chapterId: ctx.chapter_id },
          nom: libelle !== "" ? libelle : `piece-${id.slice(0, 8)}`,
          ext: texteNonVide(p.ext) ?? "bin",
        })
        .catch((erreur: unknown) => console.error("[carnet] pièce non enregistrée sur le disque", erreur));
    }
    await acces.writeRow("doc_attachments", id, {
      document_id: documentId,
      ...ctx,
      kind: genre,
      label: libelle !== "" ? libelle : "Sans nom",
      url,
      r2_key: null,
      mime: p.fichier ? texteNonVide(p.fichier.type) : null,
      size_bytes: p.fichier ? p.fichier.size : null,
      created_at: maintenantIso(),
    });
    planifier(documentId);
    return id;
  }

  async function supprimerPiece(id: string): Promise<void> {
    const ligne = acces.getSync("doc_attachments", id);
    await acces.removeRow("doc_attachments", id);
    await acces.oublierFichierCarnet(clePiece(id)).catch(() => undefined);
    planifier(ligne?.document_id);
  }

  return {
    listerAnnotations,
    ajouterAnnotation,
    restaurerAnnotation,
    modifierAnnotation,
    supprimerAnnotation,
    listerErreurs,
    ajouterErreur,
    modifierErreur,
    supprimerErreur,
    listerPieces,
    ajouterPiece,
    supprimerPiece,
    /** Connects the work bundles: called with the document after each change of a mistake or attachment that has one. */
    brancherPaquets(planifierLe: ((documentId: string) => void) | null): void {
      if (planifierLe) noterPrise("cours.paquets");
      planifierPaquet = planifierLe ?? (() => undefined);
    },
    /** Changes whenever the annotation rows changed (read after following the table). */
    versionAnnotations(): number {
      annotations.aJour();
      return annotations.version;
    },
    /** Stops following the change events (a store that is dropped: tests, benchmarks). */
    arreter,
  };
}

export type Magasin = ReturnType<typeof creerMagasin>;
