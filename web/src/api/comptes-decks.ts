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
// entries (`reconstruire`).
import type { Agregat } from "./suivi";
import type { EntreeCarte } from "./statistiques";

export interface CompteDeck {
  total: number;
  fresh: number;
  leeches: number;
  /** Due instants of the unsuspended cards, ascending. */
  dues: number[];
}

/** The card entries this aggregate counted, and under which deck. */
const COMPTEE = Symbol("deck compté");
type Entree = EntreeCarte & { [COMPTEE]?: string };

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
      c = { total: 0, fresh: 0, leeches: 0, dues: [] };
      this.parDeck.set(deck, c);
    }
    return c;
  }

  private compter(e: Entree, trie: boolean): void {
    if (!e.vivante || e.noteId === null) return;
    const deck = this.deckDe(e.noteId);
    if (deck === null) return;
    e[COMPTEE] = deck;
    const c = this.compte(deck);
    c.total++;
    if (e.neuve) c.fresh++;
    if (e.sangsue) c.leeches++;
    if (e.suspendue) return;
    if (trie) c.dues.splice(apres(c.dues, e.dueMs), 0, e.dueMs);
    else c.dues.push(e.dueMs);
  }

  ajouter(e: EntreeCarte): void {
    this.compter(e as Entree, true);
  }

  retirer(e: EntreeCarte): void {
    const entree = e as Entree;
    const deck = entree[COMPTEE];
    if (deck === undefined) return;
    delete entree[COMPTEE];
    const c = this.parDeck.get(deck);
    if (!c) return;
    c.total--;
    if (entree.neuve) c.fresh--;
    if (entree.sangsue) c.leeches--;
    if (entree.suspendue) return;
    const i = apres(c.dues, entree.dueMs) - 1;
    if (i >= 0 && c.dues[i] === entree.dueMs) c.dues.splice(i, 1);
  }

  reconstruire(entrees: readonly EntreeCarte[]): void {
    this.parDeck = new Map();
    for (const e of entrees) {
      delete (e as Entree)[COMPTEE];
      this.compter(e as Entree, false);
    }
    for (const c of this.parDeck.values()) c.dues.sort((a, b) => a - b);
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
