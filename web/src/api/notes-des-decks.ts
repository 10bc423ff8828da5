// What the card browser reads on every page, search and reload, kept from the
// notes' and cards' changes instead of rebuilt from every row after each one:
// each note's live cards (and which notes have some paused), and each deck's
// live notes newest first. A pause changes one note's counts, a delete takes
// one note out of its deck's list; only a deck whose order cannot be told
// without the table (a note moved in among notes of the same instant) is read
// again, on its next request.
import type { LigneBrute } from "../db";
import type { EntreeCarte } from "./statistiques";
import type { Agregat } from "./suivi";

/** Several aggregates fed by one follower. */
export function agregatsEnsemble<E>(...liste: readonly Agregat<E>[]): Agregat<E> {
  return {
    ajouter: (e) => {
      for (const a of liste) a.ajouter(e);
    },
    retirer: (e) => {
      for (const a of liste) a.retirer(e);
    },
    remplacer: (avant, apres) => {
      for (const a of liste) {
        if (a.remplacer) a.remplacer(avant, apres);
        else {
          a.retirer(avant);
          a.ajouter(apres);
        }
      }
    },
    reconstruire: (entrees) => {
      for (const a of liste) a.reconstruire(entrees);
    },
    // Each made in steps in turn (or, without steps of its own, rebuilt at
    // the end from the entries read once), all put in place together.
    *reconstruireParPas(nombre, entree, pas = 4096) {
      const installations: (() => void)[] = [];
      let entrees: E[] | null = null;
      for (const a of liste) {
        if (a.reconstruireParPas) installations.push(yield* a.reconstruireParPas(nombre, entree, pas));
        else {
          if (entrees === null) {
            const lues: E[] = [];
            for (let k = 0; k < nombre; k++) {
              lues.push(entree(k));
              if (k % pas === pas - 1) yield;
            }
            entrees = lues;
          }
          const toutes = entrees;
          installations.push(() => a.reconstruire(toutes));
        }
      }
      return () => {
        for (const installer of installations) installer();
      };
    },
  };
}

export interface ComptesNote {
  cartes: number;
  suspendues: number;
}

/**
 * The live cards of each note. A rebuild only keeps the entries given (the
 * follower's own list, which it keeps up to date in place): they are sorted
 * by note on the first request, so that the first figures after loading do
 * not wait for it.
 */
export class CartesParNote implements Agregat<EntreeCarte> {
  private parNote = new Map<string, EntreeCarte[]>();
  private pauses = new Map<string, number>();
  /** The entries of the last rebuild, while they are not sorted by note yet. */
  private aRanger: readonly EntreeCarte[] | null = null;

  /** Notes with at least one paused live card: how many. */
  get enPause(): ReadonlyMap<string, number> {
    this.ranger();
    return this.pauses;
  }

  private ranger(): void {
    const entrees = this.aRanger;
    if (entrees === null) return;
    this.aRanger = null;
    for (const e of entrees) this.ajouter(e);
  }

  ajouter(e: EntreeCarte): void {
    // Not sorted yet: the list to sort holds it already.
    if (this.aRanger !== null) return;
    CartesParNote.rangerDans(this.parNote, this.pauses, e);
  }

  private static rangerDans(parNote: Map<string, EntreeCarte[]>, pauses: Map<string, number>, e: EntreeCarte): void {
    if (!e.vivante || e.noteId === null) return;
    const liste = parNote.get(e.noteId);
    if (liste) liste.push(e);
    else parNote.set(e.noteId, [e]);
    if (e.suspendue) pauses.set(e.noteId, (pauses.get(e.noteId) ?? 0) + 1);
  }

  retirer(e: EntreeCarte): void {
    if (this.aRanger !== null || !e.vivante || e.noteId === null) return;
    const liste = this.parNote.get(e.noteId);
    const i = liste ? liste.indexOf(e) : -1;
    if (!liste || i < 0) return;
    liste.splice(i, 1);
    if (liste.length === 0) this.parNote.delete(e.noteId);
    if (!e.suspendue) return;
    const n = (this.pauses.get(e.noteId) ?? 0) - 1;
    if (n > 0) this.pauses.set(e.noteId, n);
    else this.pauses.delete(e.noteId);
  }

  reconstruire(entrees: readonly EntreeCarte[]): void {
    this.parNote = new Map();
    this.pauses = new Map();
    this.aRanger = entrees;
  }

  /** The entries sorted by note a step at a time, beside the lists, which the answered function replaces. */
  *reconstruireParPas(nombre: number, entree: (k: number) => EntreeCarte, pas = 4096): Generator<void, () => void> {
    const parNote = new Map<string, EntreeCarte[]>();
    const pauses = new Map<string, number>();
    for (let k = 0; k < nombre; k++) {
      CartesParNote.rangerDans(parNote, pauses, entree(k));
      if (k % pas === pas - 1) yield;
    }
    return () => {
      this.parNote = parNote;
      this.pauses = pauses;
      this.aRanger = null;
    };
  }

  /** A note's live cards. */
  cartesDe(noteId: string): readonly EntreeCarte[] {
    this.ranger();
    return this.parNote.get(noteId) ?? [];
  }

  compte(noteId: string): ComptesNote {
    this.ranger();
    return { cartes: this.parNote.get(noteId)?.length ?? 0, suspendues: this.pauses.get(noteId) ?? 0 };
  }
}

/** A note as the deck lists read it. */
export interface EntreeNote {
  readonly id: string;
  readonly deck: string | null;
  readonly cree: string;
  readonly vivante: boolean;
  readonly row: LigneBrute;
  /** The searched text, once read. */
  texte?: string;
  /** The front as the duplicate check compares it, once read. */
  face?: string;
}

/**
 * Each deck's live notes, newest first by `created_at`, ties in the table's
 * order (a new row goes to the table's end, a replaced one keeps its place).
 * A deck's list is built on its first request, then kept from the changes;
 * the notes changed since the last `prendreChangees` are remembered.
 */
export class NotesParDeck implements Agregat<EntreeNote> {
  private listes = new Map<string, EntreeNote[]>();
  private changees = new Set<string>();
  private toutes = true;
  /** Grows with every change of the lists: what readers derive from them is redone. */
  version = 0;

  ajouter(e: EntreeNote): void {
    this.changees.add(e.id);
    this.version++;
    this.inserer(e, false);
  }

  retirer(e: EntreeNote): void {
    this.changees.add(e.id);
    this.version++;
    this.enlever(e);
  }

  remplacer(avant: EntreeNote, apres: EntreeNote): void {
    this.changees.add(avant.id);
    this.changees.add(apres.id);
    this.version++;
    const liste = avant.deck === null ? undefined : this.listes.get(avant.deck);
    if (liste && avant.vivante && apres.vivante && avant.deck === apres.deck && avant.cree === apres.cree) {
      const i = this.place(liste, avant);
      if (i >= 0) {
        liste[i] = apres;
        return;
      }
    }
    this.enlever(avant);
    // The row keeps its place in the table, which among notes of the same
    // instant the list cannot tell.
    this.inserer(apres, true);
  }

  reconstruire(): void {
    this.listes = new Map();
    this.changees.clear();
    this.toutes = true;
    this.version++;
  }

  /** Whether every note counts as changed (a rebuild since the last `prendreChangees`). */
  get toutesChangees(): boolean {
    return this.toutes;
  }

  /**
   * The counters were made from scratch since the last rebuild, reading each
   * note as it stood: the notes changed since it stay to be taken, not all.
   */
  toutesComptees(): void {
    this.toutes = false;
  }

  /** The notes changed since the last call (`"toutes"` after a rebuild), then forgets them. */
  prendreChangees(): ReadonlySet<string> | "toutes" {
    const sortie = this.toutes ? "toutes" : this.changees;
    this.toutes = false;
    this.changees = new Set();
    return sortie;
  }

  /** A deck's live notes, newest first; `entrees` (the table's, in its order) builds a list not kept yet. */
  liste(deck: string, entrees: () => readonly EntreeNote[]): readonly EntreeNote[] {
    let liste = this.listes.get(deck);
    if (!liste) {
      liste = entrees().filter((e) => e.vivante && e.deck === deck);
      liste.sort((a, b) => (a.cree < b.cree ? 1 : a.cree > b.cree ? -1 : 0));
      this.listes.set(deck, liste);
    }
    return liste;
  }

  /** First index whose note is older than `cree` (the list is newest first). */
  private static apres(liste: readonly EntreeNote[], cree: string): number {
    let bas = 0;
    let haut = liste.length;
    while (bas < haut) {
      const milieu = (bas + haut) >>> 1;
      if ((liste[milieu] as EntreeNote).cree >= cree) bas = milieu + 1;
      else haut = milieu;
    }
    return bas;
  }

  private place(liste: readonly EntreeNote[], e: EntreeNote): number {
    for (let i = NotesParDeck.apres(liste, e.cree) - 1; i >= 0 && (liste[i] as EntreeNote).cree === e.cree; i--) if (liste[i] === e) return i;
    return -1;
  }

  private inserer(e: EntreeNote, auMilieu: boolean): void {
    if (!e.vivante || e.deck === null) return;
    const liste = this.listes.get(e.deck);
    if (!liste) return;
    const i = NotesParDeck.apres(liste, e.cree);
    if (auMilieu && i > 0 && (liste[i - 1] as EntreeNote).cree === e.cree) this.listes.delete(e.deck);
    else liste.splice(i, 0, e);
  }

  private enlever(e: EntreeNote): void {
    if (!e.vivante || e.deck === null) return;
    const liste = this.listes.get(e.deck);
    if (!liste) return;
    const i = this.place(liste, e);
    if (i >= 0) liste.splice(i, 1);
    else this.listes.delete(e.deck);
  }
}
