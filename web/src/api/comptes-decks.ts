// The counters of each deck (cards, new, leeches, and due now), kept from the
// card index's changes so that the deck list and the figures need not walk
// every card after a grade. A card counts under the deck of its live note;
// whether that deck is alive is asked when reading, so that a deck removed or
// brought back needs no recount.
//
// Due cards depend on the time as well as on the cards: each deck keeps the
// due instants of its unsuspended cards sorted, and the number due now is
// found by bisection. A grade moves one instant; a change of notes (a card
// moved to another deck, a note removed) makes the owner rebuild from the
// entries (`reconstruire`), or a step at a time beside the counters it has
// (`reconstruireParPas`) after a hundred thousand new cards.
import type { Agregat } from "./suivi";
import type { EntreeCarte } from "./statistiques";

export interface CompteDeck {
  total: number;
  fresh: number;
  leeches: number;
  /** Due instants of the unsuspended cards, ascending. */
  dues: number[];
  /** Unsuspended cards by class (new, learning, young, mature). */
  classes: [number, number, number, number];
  /** Due instants of the unsuspended cards other than new ones, ascending. */
  duesVues: number[];
}

/** The memory gauge of some decks: unsuspended cards by class, and those seen before that are due. */
export interface JaugeDecks {
  total: number;
  neuves: number;
  apprentissage: number;
  jeunes: number;
  mures: number;
  aRevoir: number;
}

/** The card entries this aggregate counted, and under which deck. */
const COMPTEE = Symbol("deck compté");
type Entree = EntreeCarte & { [COMPTEE]?: string | undefined };

/** Index of the first value above `v` in an ascending array. */
function apres(valeurs: readonly number[], v: number): number {
  let bas = 0;
  let haut = valeurs.length;
  while (bas < haut) {
    const milieu = (bas + haut) >>> 1;
    if ((valeurs[milieu] as number) <= v) bas = milieu + 1;
    else haut = milieu;
  }
  return bas;
}

/** The same numbers in ascending order (a typed array sorts numbers natively, without a comparison callback). */
function trier(valeurs: readonly number[]): number[] {
  const tableau = Float64Array.from(valeurs).sort();
  const triees = new Array<number>(tableau.length);
  for (let i = 0; i < tableau.length; i++) triees[i] = tableau[i] as number;
  return triees;
}

export class ComptesDecks implements Agregat<EntreeCarte> {
  private parDeck = new Map<string, CompteDeck>();
  /** The deck of a note, when the note is alive. */
  private readonly deckDe: (noteId: string) => string | null;

  constructor(deckDe: (noteId: string) => string | null) {
    this.deckDe = deckDe;
  }

  private compte(deck: string): CompteDeck {
    let c = this.parDeck.get(deck);
    if (!c) {
      c = { total: 0, fresh: 0, leeches: 0, dues: [], classes: [0, 0, 0, 0], duesVues: [] };
      this.parDeck.set(deck, c);
    }
    return c;
  }

  private compter(e: Entree, trie: boolean, deck: string | null = e.noteId === null ? null : this.deckDe(e.noteId)): void {
    if (!e.vivante || deck === null) return;
    e[COMPTEE] = deck;
    ComptesDecks.compterDans(this.compte(deck), e, trie);
  }

  private static compterDans(c: CompteDeck, e: EntreeCarte, trie: boolean): void {
    c.total++;
    if (e.neuve) c.fresh++;
    if (e.sangsue) c.leeches++;
    if (e.suspendue) return;
    c.classes[e.classe]++;
    if (trie) c.dues.splice(apres(c.dues, e.dueMs), 0, e.dueMs);
    else c.dues.push(e.dueMs);
    if (e.classe === 0) return;
    if (trie) c.duesVues.splice(apres(c.duesVues, e.dueMs), 0, e.dueMs);
    else c.duesVues.push(e.dueMs);
  }

  private static enlever(valeurs: number[], v: number): void {
    const i = apres(valeurs, v) - 1;
    if (i >= 0 && valeurs[i] === v) valeurs.splice(i, 1);
  }

  ajouter(e: EntreeCarte): void {
    this.compter(e as Entree, true);
  }

  retirer(e: EntreeCarte): void {
    const entree = e as Entree;
    const deck = entree[COMPTEE];
    if (deck === undefined) return;
    entree[COMPTEE] = undefined;
    const c = this.parDeck.get(deck);
    if (!c) return;
    c.total--;
    if (entree.neuve) c.fresh--;
    if (entree.sangsue) c.leeches--;
    if (entree.suspendue) return;
    c.classes[entree.classe]--;
    ComptesDecks.enlever(c.dues, entree.dueMs);
    if (entree.classe !== 0) ComptesDecks.enlever(c.duesVues, entree.dueMs);
  }

  reconstruire(entrees: readonly EntreeCarte[]): void {
    this.parDeck = new Map();
    // The cards of a note are mostly next to each other: its deck is asked once for them.
    let note: string | null = null;
    let deck: string | null = null;
    for (const e of entrees as readonly Entree[]) {
      // Left undefined rather than deleted: an object that loses a property gets slower to read.
      e[COMPTEE] = undefined;
      if (!e.vivante || e.noteId === null) continue;
      if (e.noteId !== note) {
        note = e.noteId;
        deck = this.deckDe(note);
      }
      this.compter(e, false, deck);
    }
    for (const c of this.parDeck.values()) {
      c.dues = trier(c.dues);
      c.duesVues = trier(c.duesVues);
    }
  }

  /**
   * What `reconstruire` does, a step every `pas` entries, beside the
   * counters, which answer as before until the answered function puts the
   * new ones in their place (in one short step: marking each entry with its
   * deck). The decks of notes are read as they stand at each step: a caller
   * whose notes changed meanwhile drops the result.
   */
  *reconstruireParPas(nombre: number, entree: (k: number) => EntreeCarte, pas = 4096): Generator<void, () => void> {
    const parDeck = new Map<string, CompteDeck>();
    const decks = new Array<string | undefined>(nombre);
    let note: string | null = null;
    let deck: string | null = null;
    for (let k = 0; k < nombre; k++) {
      const e = entree(k);
      decks[k] = undefined;
      if (e.vivante && e.noteId !== null) {
        if (e.noteId !== note) {
          note = e.noteId;
          deck = this.deckDe(note);
        }
        if (deck !== null) {
          decks[k] = deck;
          let c = parDeck.get(deck);
          if (!c) parDeck.set(deck, (c = { total: 0, fresh: 0, leeches: 0, dues: [], classes: [0, 0, 0, 0], duesVues: [] }));
          ComptesDecks.compterDans(c, e, false);
        }
      }
      if (k % pas === pas - 1) yield;
    }
    for (const c of parDeck.values()) {
      c.dues = trier(c.dues);
      c.duesVues = trier(c.duesVues);
      yield;
    }
    return () => {
      for (let k = 0; k < nombre; k++) (entree(k) as Entree)[COMPTEE] = decks[k];
      this.parDeck = parDeck;
    };
  }

  /** Adds the gauge of `deck` at `finDuJour` (cards seen before and due by then) to `vers()`, when it has cards. */
  ajouterJauge(deck: string, finDuJour: number, vers: () => JaugeDecks): void {
    const c = this.parDeck.get(deck);
    if (!c) return;
    const j = vers();
    const [neuves, apprentissage, jeunes, mures] = c.classes;
    j.total += neuves + apprentissage + jeunes + mures;
    j.neuves += neuves;
    j.apprentissage += apprentissage;
    j.jeunes += jeunes;
    j.mures += mures;
    j.aRevoir += apres(c.duesVues, finDuJour);
  }

  /** The counters of a deck at `instant`. */
  de(deck: string, instant: number): { total: number; due: number; fresh: number; leeches: number } {
    const c = this.parDeck.get(deck);
    if (!c) return { total: 0, due: 0, fresh: 0, leeches: 0 };
    return { total: c.total, due: apres(c.dues, instant), fresh: c.fresh, leeches: c.leeches };
  }

  /** The decks that have counted cards. */
  decks(): IterableIterator<string> {
    return this.parDeck.keys();
  }
}
