// What no screen can reach any more: documents with neither subject nor
// group, notes whose deck is gone, tree rows whose parent is gone. The home
// page lists them, then re-attaches the notes or removes everything.
//
// What must stay true:
//  1. A purge removes exactly the items it is given, each on its own: one
//     failure is recorded and the next item is still tried.
//  2. A card image goes with its note only when no remaining note uses it:
//     imports share image keys between notes.
//  3. Re-attaching to a deck that is not live writes nothing.
//  4. Every live document that no library page shows is listed, whether its
//     ids are empty or point at removed rows.
import { traduire } from "../lib/i18n";
import { BUDGET_TRANCHE, executerParTranches } from "../lib/tranches";
import { texte, vivante, type Ligne } from "./arbre";

export interface DocInvisible {
  readonly id: string;
  readonly title: string;
  readonly sizeBytes: number | null;
  readonly onDisk: boolean;
}
export interface NoteInvisible {
  readonly id: string;
  readonly type: string;
  readonly cardIds: readonly string[];
  readonly mediaKeys: readonly string[];
}
export interface NoeudInvisible {
  readonly table: "semesters" | "subjects" | "chapters";
  readonly id: string;
  readonly name: string;
  readonly kindLabel: string;
}
export interface ListesInvisibles {
  readonly docs: readonly DocInvisible[];
  readonly notes: readonly NoteInvisible[];
  readonly nodes: readonly NoeudInvisible[];
  readonly cards: number;
  readonly total: number;
}
export interface BilanPurge {
  docs: number;
  notes: number;
  nodes: number;
  cards: number;
  media: number;
  failures: { what: string; reason: string }[];
}

export interface AccesNettoyage {
  lignes(table: string): Iterable<Ligne>;
  ligne(table: string, id: string): Ligne | undefined;
  /** The document's stored path, if any. */
  cheminDuDocument(id: string): Promise<string | undefined>;
  vaultExists(rel: string): Promise<boolean>;
  forgetDocumentFile(id: string): Promise<void>;
  deleteDocument(id: string): Promise<unknown>;
  removeRow(table: string, id: string): Promise<unknown>;
  writeRow(table: string, id: string, patch: Record<string, unknown>): Promise<unknown>;
  supprimerImage(cle: string): Promise<void>;
  removeFlashNote(id: string): Promise<void>;
  /** A number that grows with every change of the rows, when the rows keep one. */
  version?(): number;
}

export interface OptionsNettoyage {
  /** Rows read between two checks of the task's time. */
  pas?: number;
  /** A task's time, in milliseconds (see `executerParTranches`). */
  budget?: number;
}

const MKEY = /data-mkey="([^"]*)"/g;

/** The image keys a note's fields use: its `imageKey`, then every `data-mkey` of its texts, without repeats. */
export function clesMediaDeNote(fields: unknown): string[] {
  const cles = new Set<string>();
  if (fields === null || typeof fields !== "object" || Array.isArray(fields)) return [];
  const f = fields as Record<string, unknown>;
  if (typeof f.imageKey === "string" && f.imageKey !== "") cles.add(f.imageKey);
  for (const valeur of Object.values(f)) {
    if (typeof valeur !== "string") continue;
    for (const m of valeur.matchAll(MKEY)) if (m[1]) cles.add(m[1]);
  }
  return [...cles];
}

function message(erreur: unknown): string {
  return erreur instanceof Error ? erreur.message : String(erreur);
}

export function creerNettoyage(acces: AccesNettoyage, options: OptionsNettoyage = {}) {
  const pas = Math.max(1, options.pas ?? 512);
  const budget = options.budget ?? BUDGET_TRANCHE;
  const vivantes = (table: string): Ligne[] => [...acces.lignes(table)].filter(vivante);
  const estVivante = (table: string, id: unknown): boolean =>
    typeof id === "string" && id !== "" && vivante(acces.ligne(table, id));

  // The walks below, made a step at a time: after a first pull, 100,000
  // cards and 50,000 notes read in one task held the window for hundreds of
  // milliseconds. Answers the documents to look at on disk and the lists.
  function* listesParPas(): Generator<void, { docs: Ligne[]; notes: NoteInvisible[]; nodes: NoeudInvisible[] }> {
    let compte = 0;
    // True every `pas` rows read: the caller's task ends there.
    const pause = (): boolean => ++compte % pas === 0;
    // A document shows on a group page (its chapter) or on its subject's page
    // (without chapter), and a page shows only below a live year and semester:
    // a document whose ids point at removed rows is as lost as one without.
    const matiereVisible = (id: unknown): boolean => {
      const m = typeof id === "string" ? acces.ligne("subjects", id) : undefined;
      if (!vivante(m)) return false;
      const s = typeof m.semester_id === "string" ? acces.ligne("semesters", m.semester_id) : undefined;
      return vivante(s) && estVivante("academic_years", s.year_id);
    };
    const docVisible = (d: Ligne): boolean => {
      if (d.chapter_id != null) {
        const c = typeof d.chapter_id === "string" ? acces.ligne("chapters", d.chapter_id) : undefined;
        return vivante(c) && matiereVisible(c.subject_id);
      }
      return d.subject_id != null && matiereVisible(d.subject_id);
    };
    const docs: Ligne[] = [];
    for (const d of acces.lignes("documents")) {
      if (vivante(d) && !docVisible(d)) docs.push(d);
      if (pause()) yield;
    }

    // The notes whose deck is gone first (few), then only their cards.
    const perdues: Ligne[] = [];
    for (const n of acces.lignes("notes")) {
      if (vivante(n) && !estVivante("decks", n.deck_id)) perdues.push(n);
      if (pause()) yield;
    }
    const cartesParNote = new Map<string, string[]>(perdues.map((n) => [n.id, []]));
    if (perdues.length > 0) {
      for (const c of acces.lignes("cards")) {
        if (vivante(c)) cartesParNote.get(texte(c.note_id))?.push(c.id);
        if (pause()) yield;
      }
    }
    const notes = perdues.map((n) => ({ id: n.id, type: texte(n.type), cardIds: cartesParNote.get(n.id) ?? [], mediaKeys: clesMediaDeNote(n.fields) }));

    const nodes: NoeudInvisible[] = [];
    const orphelins = function* (table: NoeudInvisible["table"], parent: string, tableParent: string, champ: string, genre: string) {
      for (const l of acces.lignes(table)) {
        if (vivante(l) && !estVivante(tableParent, l[parent])) nodes.push({ table, id: l.id, name: texte(l[champ]), kindLabel: traduire(genre) });
        if (pause()) yield;
      }
    };
    yield* orphelins("semesters", "year_id", "academic_years", "label", "semestre sans année");
    yield* orphelins("subjects", "semester_id", "semesters", "name", "matière sans semestre");
    yield* orphelins("chapters", "subject_id", "subjects", "name", "chapitre sans matière");
    return { docs, notes, nodes };
  }

  async function findInvisible(): Promise<ListesInvisibles> {
    // A change met between two steps may have been read half: walked again
    // (a few times at most), so the lists are those of one state of the rows.
    let avant = acces.version?.();
    let listes = await executerParTranches(listesParPas(), undefined, budget);
    for (let n = 0; n < 3 && acces.version && acces.version() !== avant; n++) {
      avant = acces.version();
      listes = await executerParTranches(listesParPas(), undefined, budget);
    }
    const docs: DocInvisible[] = [];
    for (const d of listes.docs) {
      const rel = await acces.cheminDuDocument(d.id).catch(() => undefined);
      const onDisk = rel !== undefined && (await acces.vaultExists(rel).catch(() => false));
      const taille = typeof d.size_bytes === "number" && Number.isFinite(d.size_bytes) ? d.size_bytes : null;
      docs.push({ id: d.id, title: texte(d.title), sizeBytes: taille, onDisk });
    }
    const { notes, nodes } = listes;
    const cards = notes.reduce((s, n) => s + n.cardIds.length, 0);
    return { docs, notes, nodes, cards, total: docs.length + notes.length + nodes.length };
  }

  async function purgeInvisible(listes: Pick<ListesInvisibles, "docs" | "notes" | "nodes">): Promise<BilanPurge> {
    const bilan: BilanPurge = { docs: 0, notes: 0, nodes: 0, cards: 0, media: 0, failures: [] };
    const echec = (what: string, erreur: unknown): void => void bilan.failures.push({ what, reason: message(erreur) });

    for (const d of listes.docs) {
      try {
        await acces.forgetDocumentFile(d.id);
        await acces.deleteDocument(d.id);
        bilan.docs += 1;
      } catch (erreur) {
        echec(d.title || d.id, erreur);
      }
    }
    for (const n of listes.nodes) {
      try {
        await acces.removeRow(n.table, n.id);
        bilan.nodes += 1;
      } catch (erreur) {
        echec(traduire("{type} « {nom} »", { type: n.kindLabel, nom: n.name }), erreur);
      }
    }
    // Images still used by a note that stays are kept.
    const partantes = new Set(listes.notes.map((n) => n.id));
    const utilisees = new Set<string>();
    for (const n of vivantes("notes")) {
      if (!partantes.has(n.id)) for (const cle of clesMediaDeNote(n.fields)) utilisees.add(cle);
    }
    const retirees = new Set<string>();
    for (const n of listes.notes) {
      for (const cle of n.mediaKeys) {
        if (utilisees.has(cle) || retirees.has(cle)) continue;
        try {
          await acces.supprimerImage(cle);
          retirees.add(cle);
          bilan.media += 1;
        } catch (erreur) {
          echec(traduire("image {cle}", { cle }), erreur);
        }
      }
      try {
        await acces.removeFlashNote(n.id);
        bilan.notes += 1;
        bilan.cards += n.cardIds.length;
      } catch (erreur) {
        echec(traduire("note {id}", { id: n.id }), erreur);
      }
    }
    return bilan;
  }

  /** Moves notes into a live deck; answers how many were written. */
  async function reattachNotes(noteIds: readonly string[], deckId: string): Promise<number> {
    if (!estVivante("decks", deckId)) throw new Error(traduire("Deck de destination inexistant."));
    let n = 0;
    for (const id of noteIds) {
      // A note removed meanwhile is not brought back.
      if (!estVivante("notes", id)) continue;
      await acces.writeRow("notes", id, { deck_id: deckId });
      n += 1;
    }
    return n;
  }

  return { findInvisible, purgeInvisible, reattachNotes };
}

export type Nettoyage = ReturnType<typeof creerNettoyage>;
