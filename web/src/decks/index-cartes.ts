// The card entries of the study queue, grouped by deck and kept in queue
// order, per change.
//
// A vault holds a hundred thousand cards in tens of decks. A session asks
// for the first 50 due cards of one deck or of all of them, and for the band
// counts after each grade. Reading every card for each of these questions is
// what made the first queue of a session slow; here each question reads only
// what it keeps:
//   - per deck, the entries in queue order (due date, then table order), new
//     cards and the others apart: a queue reads each list from its start and
//     stops at its cap, or at the first card not due yet;
//   - per deck and band, the sorted due dates of the servable entries: the
//     band counts are two lengths and a binary search per band;
//   - per deck, the live cards in the state "new" (the exam cap);
//   - per note id, its entries (the cards a note change moves), made on the
//     first such question: about 6 MB for 100,000 cards that a session does
//     not need (the queue finds a card's siblings by reading its lists in
//     queue order, see `buildStudyQueue`).
//
// The caller follows the cards table (a table follower hands `ajouter`,
// `remplacer` and `retirer` the entries of added, replaced and removed rows,
// or `reconstruire` all of them in table order) and tells which notes changed (`notesChangees`),
// since a note that moves to another deck, or is deleted, moves its cards.
//
// What stays true: an entry with a live note is in the structures of its
// deck, and no other entry is; `rang` follows the table's order (a replaced
// row keeps the place of the row it replaces, a new id comes after every
// other, and so does an id removed and written again), so that equal due
// dates keep the order a walk of the table gives.
import {
  BANDS,
  avantDansLaFile,
  emptyBandCounts,
  type Band,
  type BandCounts,
  type ComptesParTranche,
  type EntreeCarte,
  type VueCartes,
} from "./file";
import type { Ligne } from "./lignes";

/** First position in a list in queue order whose entry is not before `e`. */
function place(liste: readonly EntreeCarte[], e: EntreeCarte): number {
  let bas = 0;
  let haut = liste.length;
  while (bas < haut) {
    const m = (bas + haut) >>> 1;
    if (avantDansLaFile(liste[m]!, e) < 0) bas = m + 1;
    else haut = m;
  }
  return bas;
}

/** Number of texts of a sorted list that are below `v` (or at most `v`, `inclus`). */
function rangTexte(liste: readonly string[], v: string, inclus: boolean): number {
  let bas = 0;
  let haut = liste.length;
  while (bas < haut) {
    const m = (bas + haut) >>> 1;
    const x = liste[m]!;
    if (x < v || (inclus && x === v)) bas = m + 1;
    else haut = m;
  }
  return bas;
}

// A deck's entries in queue order. Filled whole (`remplir`), it sorts them on
// first use, so that a rebuild of every deck can be sorted a few decks at a
// time while the window is idle (`CartesParDeck.trierEnAttente`).
class Paquet {
  private readonly _nouvelles: EntreeCarte[] = [];
  private readonly _autres: EntreeCarte[] = [];
  private readonly _dues: Record<Band, string[]> = { nouvelle: [], facile: [], moyenne: [], difficile: [], tres_difficile: [] };
  private _neuvesVives = 0;
  // Entries given to `remplir`, not sorted yet.
  private enAttente: readonly EntreeCarte[] | null = null;
  // Whether those entries are in their lists (new cards or the others), unsorted.
  private fendu = false;
  // While unsorted, the band counts (see `compter`).
  private comptesEnAttente: ComptesEnAttente | null = null;

  get nouvelles(): EntreeCarte[] {
    this.pret();
    return this._nouvelles;
  }
  get autres(): EntreeCarte[] {
    this.pret();
    return this._autres;
  }
  get dues(): Record<Band, string[]> {
    this.pret();
    return this._dues;
  }
  get neuvesVives(): number {
    this.fendre();
    return this._neuvesVives;
  }
  /** The number of entries still to sort (0 once sorted). */
  get aTrier(): number {
    return this.enAttente?.length ?? 0;
  }

  private liste(e: EntreeCarte): EntreeCarte[] {
    return e.nouvelle ? this._nouvelles : this._autres;
  }

  ajouter(e: EntreeCarte): void {
    this.pret();
    const liste = this.liste(e);
    liste.splice(place(liste, e), 0, e);
    if (e.servable) {
      const dues = this._dues[e.bande];
      dues.splice(rangTexte(dues, e.due, false), 0, e.due);
    }
    if (e.vive && e.etatNew) this._neuvesVives++;
  }

  retirer(e: EntreeCarte): void {
    this.pret();
    const liste = this.liste(e);
    const i = place(liste, e);
    if (liste[i] === e) liste.splice(i, 1);
    if (e.servable) {
      const dues = this._dues[e.bande];
      const j = rangTexte(dues, e.due, false);
      if (dues[j] === e.due) dues.splice(j, 1);
    }
    if (e.vive && e.etatNew) this._neuvesVives--;
  }

  /**
   * The entries of one list (the new cards' or the others') in queue order:
   * the sorted list, or, while the deck waits to be sorted, its entries read
   * off a heap as far as they are read. A queue reads a few dozen of them:
   * sorting every deck's lists for the first queue of a session (a hundred
   * thousand entries in forty decks) was most of its choice, and the sort is
   * left to `trierEnAttente`. The order is the same: `avantDansLaFile` ties
   * no two entries (their places in the table differ).
   */
  enOrdre(nouvelles: boolean): Iterable<EntreeCarte> {
    if (this.enAttente === null) return nouvelles ? this._nouvelles : this._autres;
    this.fendre();
    return parTas((nouvelles ? this._nouvelles : this._autres).slice());
  }

  /** Visits every entry, in any order (as given, while unsorted). */
  parcourir(visite: (e: EntreeCarte) => void): void {
    const entrees = this.enAttente;
    if (entrees !== null) entrees.forEach((e) => visite(e));
    else {
      this._nouvelles.forEach((e) => visite(e));
      this._autres.forEach((e) => visite(e));
    }
  }

  /**
   * Adds per band its servable entries, and those due at `maintenantIso` or
   * earlier. While unsorted, they are counted in one walk, the due dates still
   * to come kept per band in a heap: the counts asked after each grade (the
   * time moving on) then take off the heaps the dates passed since, instead of
   * walking every deck again.
   */
  compter(parTranche: BandCounts, parTrancheDues: BandCounts, maintenantIso: string): void {
    const entrees = this.enAttente;
    if (entrees !== null) {
      let c = this.comptesEnAttente;
      if (c === null || maintenantIso < c.jusqua) {
        c = { parTranche: emptyBandCounts(), dues: emptyBandCounts(), aVenir: { nouvelle: [], facile: [], moyenne: [], difficile: [], tres_difficile: [] }, jusqua: maintenantIso };
        for (const e of entrees) {
          if (!e.servable) continue;
          c.parTranche[e.bande]++;
          if (e.due <= maintenantIso) c.dues[e.bande]++;
          else c.aVenir[e.bande].push(e.due);
        }
        for (const b of BANDS) entasserTextes(c.aVenir[b]);
        this.comptesEnAttente = c;
      } else {
        for (const b of BANDS) c.dues[b] += retirerJusqua(c.aVenir[b], maintenantIso);
        c.jusqua = maintenantIso;
      }
      for (const b of BANDS) {
        parTranche[b] += c.parTranche[b];
        parTrancheDues[b] += c.dues[b];
      }
      return;
    }
    for (const b of BANDS) {
      parTranche[b] += this._dues[b].length;
      parTrancheDues[b] += rangTexte(this._dues[b], maintenantIso, true);
    }
  }

  /** Takes the entries of a new deck, in any order: sorted on first use (`pret`). */
  remplir(entrees: readonly EntreeCarte[]): void {
    this.enAttente = entrees;
  }

  /** Puts the entries given to `remplir` into their lists, unsorted, if not done yet. */
  private fendre(): void {
    const entrees = this.enAttente;
    if (entrees === null || this.fendu) return;
    this.fendu = true;
    for (const e of entrees) {
      this.liste(e).push(e);
      if (e.vive && e.etatNew) this._neuvesVives++;
    }
  }

  /** Sorts the entries given to `remplir`, if not done yet. */
  pret(): void {
    if (this.enAttente === null) return;
    this.fendre();
    this.enAttente = null;
    this.comptesEnAttente = null;
    this._nouvelles.sort(avantDansLaFile);
    this._autres.sort(avantDansLaFile);
    // The due dates per band, sorted, from the two sorted lists merged.
    const nouvelles = this._nouvelles;
    const autres = this._autres;
    let i = 0;
    let j = 0;
    while (i < nouvelles.length || j < autres.length) {
      const e = j >= autres.length || (i < nouvelles.length && nouvelles[i]!.due <= autres[j]!.due) ? nouvelles[i++]! : autres[j++]!;
      if (e.servable) this._dues[e.bande].push(e.due);
    }
  }
}

/** An unsorted deck's band counts at `jusqua`, and per band the due dates after it, each list a heap (`entasserTextes`). */
interface ComptesEnAttente {
  readonly parTranche: BandCounts;
  readonly dues: BandCounts;
  readonly aVenir: Record<Band, string[]>;
  jusqua: string;
}

function descendreTexte(tas: string[], i: number, n: number): void {
  const x = tas[i]!;
  for (;;) {
    let min = 2 * i + 1;
    if (min >= n) break;
    if (min + 1 < n && tas[min + 1]! < tas[min]!) min++;
    if (tas[min]! >= x) break;
    tas[i] = tas[min]!;
    i = min;
  }
  tas[i] = x;
}

/** Makes `tas` a heap of its texts, the smallest first. */
function entasserTextes(tas: string[]): void {
  for (let i = (tas.length >> 1) - 1; i >= 0; i--) descendreTexte(tas, i, tas.length);
}

/** Takes the texts at most `v` off the heap `tas`; answers how many. */
function retirerJusqua(tas: string[], v: string): number {
  let n = 0;
  while (tas.length > 0 && tas[0]! <= v) {
    const dernier = tas.pop()!;
    if (tas.length > 0) {
      tas[0] = dernier;
      descendreTexte(tas, 0, tas.length);
    }
    n++;
  }
  return n;
}

/** `tas` (taken over) in queue order, made a heap when first read, then taken off it one entry at a time. */
function* parTas(tas: EntreeCarte[]): Generator<EntreeCarte> {
  const descendre = (i: number, n: number): void => {
    const e = tas[i]!;
    for (;;) {
      let min = 2 * i + 1;
      if (min >= n) break;
      if (min + 1 < n && avantDansLaFile(tas[min + 1]!, tas[min]!) < 0) min++;
      if (avantDansLaFile(tas[min]!, e) >= 0) break;
      tas[i] = tas[min]!;
      i = min;
    }
    tas[i] = e;
  };
  for (let i = (tas.length >> 1) - 1; i >= 0; i--) descendre(i, tas.length);
  for (let n = tas.length; n > 0; n--) {
    const premiere = tas[0]!;
    tas[0] = tas[n - 1]!;
    descendre(0, n - 1);
    yield premiere;
  }
}

/** Entries of several lists, each in queue order, merged in queue order, read lazily (a heap of one cursor per list). */
function* fusion(listes: readonly Iterable<EntreeCarte>[]): Generator<EntreeCarte> {
  const curseurs: { suite: Iterator<EntreeCarte>; tete: EntreeCarte }[] = [];
  for (const liste of listes) {
    const suite = liste[Symbol.iterator]();
    const r = suite.next();
    if (!r.done) curseurs.push({ suite, tete: r.value });
  }
  if (curseurs.length === 1) {
    const { suite, tete } = curseurs[0]!;
    yield tete;
    for (let r = suite.next(); !r.done; r = suite.next()) yield r.value;
    return;
  }
  const plusPetit = (a: number, b: number): boolean => avantDansLaFile(curseurs[a]!.tete, curseurs[b]!.tete) < 0;
  const descendre = (i: number): void => {
    for (;;) {
      const g = 2 * i + 1;
      const d = g + 1;
      let min = i;
      if (g < curseurs.length && plusPetit(g, min)) min = g;
      if (d < curseurs.length && plusPetit(d, min)) min = d;
      if (min === i) return;
      [curseurs[i], curseurs[min]] = [curseurs[min]!, curseurs[i]!];
      i = min;
    }
  };
  for (let i = (curseurs.length >> 1) - 1; i >= 0; i--) descendre(i);
  while (curseurs.length > 0) {
    const c = curseurs[0]!;
    yield c.tete;
    const r = c.suite.next();
    if (!r.done) c.tete = r.value;
    else {
      const dernier = curseurs.pop()!;
      if (curseurs.length === 0) return;
      curseurs[0] = dernier;
    }
    descendre(0);
  }
}

export class CartesParDeck implements VueCartes {
  private paquets = new Map<string | null, Paquet>();
  /** Every entry by the note id of its card, with a live note or not; made on first use (`lesNotes`). */
  private parNote: Map<string, EntreeCarte[]> | null = null;
  /** The entries without a live note (in no deck's lists). */
  private sansNote = new Set<EntreeCarte>();
  private prochain = 0;

  constructor(
    /** The live note of a card row (undefined: missing or deleted). */
    private readonly noteVive: (noteId: string) => Ligne | undefined,
  ) {}

  private paquet(deck: string | null): Paquet {
    let p = this.paquets.get(deck);
    if (!p) {
      p = new Paquet();
      this.paquets.set(deck, p);
    }
    return p;
  }

  /** The entries by note id, made from the decks' lists and the entries without a note when first asked for. */
  private lesNotes(): Map<string, EntreeCarte[]> {
    if (this.parNote === null) {
      const parNote = new Map<string, EntreeCarte[]>();
      this.parNote = parNote;
      for (const p of this.paquets.values()) {
        for (const e of p.nouvelles) this.noter(parNote, e);
        for (const e of p.autres) this.noter(parNote, e);
      }
      for (const e of this.sansNote) this.noter(parNote, e);
    }
    return this.parNote;
  }

  private noter(parNote: Map<string, EntreeCarte[]>, e: EntreeCarte): void {
    const noteId = e.card.note_id;
    if (typeof noteId !== "string") return;
    const soeurs = parNote.get(noteId);
    if (soeurs) soeurs.push(e);
    else parNote.set(noteId, [e]);
  }

  private oter(e: EntreeCarte): void {
    const noteId = e.card.note_id;
    if (typeof noteId === "string" && this.parNote !== null) {
      const soeurs = this.parNote.get(noteId);
      const i = soeurs ? soeurs.indexOf(e) : -1;
      if (i >= 0) soeurs!.splice(i, 1);
      if (soeurs?.length === 0) this.parNote.delete(noteId);
    }
    if (e.note) this.paquets.get(e.deck)?.retirer(e);
    else this.sansNote.delete(e);
  }

  private placer(e: EntreeCarte, rang: number): void {
    e.rang = rang;
    if (this.parNote !== null) this.noter(this.parNote, e);
    if (e.note) this.paquet(e.deck).ajouter(e);
    else this.sansNote.add(e);
  }

  /** The entry of a row added since the last update (after every other row). */
  ajouter(e: EntreeCarte): void {
    this.placer(e, this.prochain++);
  }

  /** A row replaced in place: the new entry takes the old one's place in the table. */
  remplacer(avant: EntreeCarte, apres: EntreeCarte): void {
    this.oter(avant);
    this.placer(apres, avant.rang);
  }

  /** The entry of a row removed since the last update. */
  retirer(e: EntreeCarte): void {
    this.oter(e);
  }

  /** Every entry, in table order. */
  reconstruire(entrees: readonly EntreeCarte[]): void {
    this.paquets = new Map();
    this.parNote = null;
    this.sansNote = new Set();
    this.prochain = entrees.length;
    const parDeck = new Map<string | null, EntreeCarte[]>();
    entrees.forEach((e, rang) => {
      e.rang = rang;
      if (!e.note) {
        this.sansNote.add(e);
        return;
      }
      const liste = parDeck.get(e.deck);
      if (liste) liste.push(e);
      else parDeck.set(e.deck, [e]);
    });
    for (const [deck, liste] of parDeck) this.paquet(deck).remplir(liste);
  }

  /** The entries left to sort from the last rebuild (0 once every deck is sorted). */
  get aTrier(): number {
    let n = 0;
    for (const p of this.paquets.values()) n += p.aTrier;
    return n;
  }

  /**
   * Sorts the decks' entries left from the last rebuild, whole decks until
   * about `max` entries are sorted; answers whether none is left. A deck
   * asked for before then is sorted when asked.
   */
  trierEnAttente(max: number): boolean {
    let fait = 0;
    for (const p of this.paquets.values()) {
      const n = p.aTrier;
      if (n === 0) continue;
      if (fait > 0 && fait + n > max) return false;
      p.pret();
      fait += n;
    }
    return true;
  }

  /** Notes changed (edited, moved, deleted or back): their cards are looked up again. */
  notesChangees(noteIds: Iterable<string>): void {
    const parNote = this.lesNotes();
    for (const noteId of noteIds) {
      const soeurs = parNote.get(noteId);
      if (!soeurs) continue;
      const note = this.noteVive(noteId);
      const deck = note && typeof note.deck_id === "string" ? note.deck_id : null;
      for (const e of soeurs) {
        if (e.note === note && e.deck === deck) continue;
        if (e.note) this.paquets.get(e.deck)?.retirer(e);
        else this.sansNote.delete(e);
        e.note = note;
        e.deck = note ? deck : null;
        if (e.note) this.paquet(e.deck).ajouter(e);
        else this.sansNote.add(e);
      }
    }
  }

  /** Every entry's note looked up again (many notes changed at once). */
  toutesLesNotesChangees(entrees: readonly EntreeCarte[]): void {
    for (const e of entrees) {
      const noteId = e.card.note_id;
      e.note = typeof noteId === "string" ? this.noteVive(noteId) : undefined;
      e.deck = e.note && typeof e.note.deck_id === "string" ? e.note.deck_id : null;
    }
    this.reconstruire(entrees);
  }

  private choisis(decks: ReadonlySet<string> | null): Paquet[] {
    if (decks === null) return [...this.paquets.values()];
    const out: Paquet[] = [];
    for (const d of decks) {
      const p = this.paquets.get(d);
      if (p) out.push(p);
    }
    return out;
  }

  parcourir(decks: ReadonlySet<string> | null, visite: (e: EntreeCarte) => void): void {
    for (const p of this.choisis(decks)) p.parcourir(visite);
  }

  enOrdre(decks: ReadonlySet<string> | null, nouvelles: boolean): Iterable<EntreeCarte> {
    return fusion(this.choisis(decks).map((p) => p.enOrdre(nouvelles)));
  }

  deLaNote(noteId: string): Iterable<EntreeCarte> {
    return (this.lesNotes().get(noteId) ?? []).filter((e) => e.note !== undefined);
  }

  comptes(decks: ReadonlySet<string> | null, maintenantIso: string): ComptesParTranche {
    const parTranche = emptyBandCounts();
    const parTrancheDues = emptyBandCounts();
    for (const p of this.choisis(decks)) p.compter(parTranche, parTrancheDues, maintenantIso);
    return { parTranche, parTrancheDues };
  }

  neuvesVives(decks: ReadonlySet<string> | null): number {
    let n = 0;
    for (const p of this.choisis(decks)) n += p.neuvesVives;
    return n;
  }

  *decks(): Iterable<string> {
    for (const d of this.paquets.keys()) if (d !== null) yield d;
  }
}
