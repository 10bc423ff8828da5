// A table held column-wise in memory, for the review logs (and the stored
// exam answers, forty per attempt): a vault holds a
// million of them, and one object per row plus a map entry cost more than a
// second to build and a few hundred megabytes at start-up, before any screen
// needs a single row. Here the loaded rows stay as the parts they arrived in
// (column snapshots, or rows when the store answered JSON rows), and a row
// object is made the first time someone asks for it.
//
// It answers like the `Map` (id → row) the other tables are held in, so every
// reader gets what a map would give:
//  1. `get` and the walk (`values`) answer plain row objects equal to the
//     rows the store gave (same keys in the same order, same values), and the
//     SAME object each time until the row is replaced: the indexes over the
//     table recognise unchanged rows by identity.
//  2. The order is a map's: loaded rows in load order; a replaced row keeps
//     its place; a new row, or one deleted and put again, goes to the end.
//  3. The id index (id → position) is not built at load: the program builds
//     it in slices while the window is idle (`preparerIndex`). A read or
//     write by id before it is whole looks the id up in the part built and
//     reads the ids of the rows not yet in it (`chercherApres`), so that no
//     lookup (the first grade writes a review log) builds it whole at once.
//     Ids held as UUID bytes or in a text column are indexed where they
//     lie (`IndexIds`), without making a string per id.
//
// Followers that only read each row and keep nothing (the home screen's
// figures) walk `jetons`: an unchanged loaded row is its position, read
// through `lecture` into an object reused for every row, so walking a million
// logs makes no object per row (the strings of a text column it reads are cut
// once and kept, see `lecteursDe`). The walk is made once per state of the
// table and shared by every follower; while no loaded row has been replaced
// or deleted (always, at start-up) its loaded part is the positions in order
// and costs nothing. Objects made for rows are kept per part, so a few rows
// asked for cost a part's slots, not the table's.
//
// Rows added since loading (a first pull brings a million of them) are held
// in blocks of `MORCEAU` slots, in insertion order, a deleted row leaving a
// hole: a walk shares the blocks instead of copying every row, so that taking
// it costs a pointer per block. A walk handed out must never change, so a
// block it shares is copied before one of its rows is replaced or deleted
// (rows appended past what the walk counted do not concern it), and a block
// with holes is handed to walks as a packed copy, kept until it changes.
import type { LigneBrute } from "./catalogue";
import { mesurer } from "./mesures";
import { modeleDeLigne, valeurColonne, type PartieColonnes } from "./colonnes";
import { fabriqueDeLignes } from "./formes";

/** What the local database asks of a table in memory (a `Map` is one). */
export interface TableMemoire {
  readonly size: number;
  get(id: string): LigneBrute | undefined;
  has(id: string): boolean;
  set(id: string, ligne: LigneBrute): unknown;
  /** Adds a row whose id was made just now (`nouvelId`), no row of it looked for; `set` where absent. */
  ajouterNeuve?(id: string, ligne: LigneBrute): unknown;
  delete(id: string): boolean;
  values(): IterableIterator<LigneBrute>;
}

/**
 * A walk of a table as it stood when it was taken: its `k`-th row is `at(k)`
 * (negative `k` counts from the end, as an array's). Never changed once made,
 * so followers may keep it and the table hands the same one to each of them
 * until it changes; an array of the same rows is one too.
 */
export interface Jetons<R = LigneBrute> extends Iterable<number | R> {
  readonly length: number;
  at(k: number): number | R | undefined;
}

/** The walk of a compact table for followers that keep nothing of a row (see the head comment). */
export interface VueCompacte {
  /** The rows in table order: a loaded row not replaced since is its position, any other row itself. */
  jetons(): Jetons;
  /** The loaded row at `position`, in an object reused by the next call: read it, never keep it. */
  lecture(position: number): LigneBrute;
  /** The loaded row at `position` as `get` answers it (made once, then the same object). */
  ligne(position: number): LigneBrute;
  /** The id of the loaded row at `position`. */
  id(position: number): unknown;
  /**
   * The milliseconds of the instant in column `nom` of the loaded row at
   * `position`, read without making its text; undefined when that column is
   * not held as instants there, or the value is null: read the row then.
   */
  instant(position: number, nom: string): number | undefined;
  /**
   * The instants of column `nom` in the loaded part that holds `position`:
   * that part's positions [`debut`, `fin`) and its milliseconds from `debut`
   * on (`v` null when the part does not hold that column as instants). A
   * walk of a million rows reads them in place, a part at a time, instead
   * of asking `instant` for each row.
   */
  instantsDe(position: number, nom: string): InstantsDePartie;
  /** Whether the loaded row at `position` is still the table's row of its id (neither replaced nor deleted). */
  inchangee(position: number): boolean;
  /**
   * The loaded parts as they are held, in load order: a worker given them
   * (cloned part by part) reads the rows of `jetons`' positions where they
   * lie, without a row object made here.
   */
  partiesChargees(): readonly PartieChargee[];
}

/** The instants of one column in a loaded part (see `VueCompacte.instantsDe`). */
export interface InstantsDePartie {
  readonly debut: number;
  readonly fin: number;
  readonly v: Float64Array | null;
  /** Non-zero at a null (then read the row). */
  readonly nuls: Uint8Array | null;
}

/** A loaded part of a column-wise table: its rows from position `debut`, held as columns or as rows. */
export interface PartieChargee {
  readonly debut: number;
  readonly colonnes: PartieColonnes | null;
  readonly lignes: readonly LigneBrute[] | null;
}

// Lookups answered by reading the rows the id index lacks (a few ms over a
// million) before each further one also adds a slice to it (a few ms).
const RECHERCHES_SANS_TRANCHE = 8;
const TRANCHE_PAR_RECHERCHE = 5_000;
// A slice with a deadline reads the clock every this many rows (a few
// hundredths of a millisecond of work), and adds at least that many.
export const LIGNES_ENTRE_HORLOGES = 256;
// Ids lately looked up before the index is whole, and their loaded position:
// a write asks for its id two or three times (the row before, then the put).
const RECHERCHES_RETENUES = 16;

// Slots per block of added rows (a power of two): a walk costs one pointer
// per block, a replaced or deleted row at most one block's copy.
const MORCEAU = 4096;

const CHARGEE = 0;
const REMPLACEE = 1;
const SUPPRIMEE = 2;

interface Partie {
  readonly debut: number;
  readonly fin: number;
  readonly lignes: readonly LigneBrute[] | null;
  readonly colonnes: PartieColonnes | null;
  // Makes a new row object holding every key (db/formes).
  readonly nouvelle: (() => LigneBrute) | null;
  lecteurs: Lecteur[] | null;
  readonly colonneId: number;
  // The id column when it holds UUID bytes (16 per row), and its nulls.
  readonly uuids: Uint8Array | null;
  readonly uuidsNuls: Uint8Array | null;
  // The id column when it is a text column.
  readonly ids: Extract<PartieColonnes["colonnes"][number], { sorte: "texte" }> | null;
  curseur: Curseur | null;
  // Column of each name (the later one for a repeated name), made on first use.
  rangs: Map<string, number> | null;
  // Per row of the part, the object `ligne` made for it or the row that
  // replaced it; made when the part's first one is.
  objets: (LigneBrute | undefined)[] | null;
}

// The walk of a column table (see `Jetons`). Its loaded rows are the
// positions 0 to `chargees` − 1 when `codes` is null; otherwise one code per
// live loaded row: its position, or −1 − k for the k-th of `remplacantes`.
// The rows added since loading follow, packed in `blocs`, the live rows
// before the end of block b being `fins[b]`.
class JetonsDeTable implements Jetons {
  readonly length: number;
  // The block of the last added row read: walks go in order.
  private bloc = 0;

  constructor(
    private readonly codes: Int32Array | null,
    private readonly chargees: number,
    private readonly remplacantes: readonly LigneBrute[],
    private readonly blocs: readonly (readonly LigneBrute[])[],
    private readonly fins: Int32Array,
  ) {
    this.length = chargees + (fins.length === 0 ? 0 : (fins[fins.length - 1] as number));
  }

  at(k: number): number | LigneBrute | undefined {
    if (k < 0) k += this.length;
    if (k < 0 || k >= this.length) return undefined;
    if (k >= this.chargees) return this.ajoutee(k - this.chargees);
    const codes = this.codes;
    if (codes === null) return k;
    const c = codes[k] as number;
    return c >= 0 ? c : this.remplacantes[-1 - c];
  }

  private ajoutee(j: number): LigneBrute | undefined {
    const fins = this.fins;
    let b = this.bloc;
    if (!(j < (fins[b] as number) && (b === 0 || j >= (fins[b - 1] as number)))) {
      let bas = 0;
      let haut = fins.length - 1;
      // The first block that ends past `j`.
      while (bas < haut) {
        const milieu = (bas + haut) >> 1;
        if ((fins[milieu] as number) > j) haut = milieu;
        else bas = milieu + 1;
      }
      b = this.bloc = bas;
    }
    return (this.blocs[b] as readonly LigneBrute[])[b === 0 ? j : j - (fins[b - 1] as number)];
  }

  *[Symbol.iterator](): IterableIterator<number | LigneBrute> {
    for (let k = 0; k < this.length; k++) yield this.at(k) as number | LigneBrute;
  }
}

// A reused row whose keys read the part's columns at `i` when read: a walk
// of a million rows then reads only the columns its reader asks for.
interface Curseur {
  readonly ligne: LigneBrute;
  i: number;
}

type Lecteur = (i: number) => unknown;

// How each column of a part is read. A text column keeps the strings it has
// once made: the home screen's figures read every review log's instant in
// several walks, and a string cut (or written from its instant) anew costs
// that again each time.
// Only the columns someone reads are kept, and a row made later shares them.
// A dictionary column makes each entry's string once, shared by its rows.
function lecteursDe(colonnes: PartieColonnes): Lecteur[] {
  return colonnes.colonnes.map((colonne): Lecteur => {
    if (colonne.sorte === "dico") {
      const entrees: (string | undefined)[] = [];
      return (i) => {
        const k = colonne.indices[i] as number;
        if (k === 0xffffffff) return null;
        let v = entrees[k];
        if (v === undefined) {
          v = colonne.texte.slice(colonne.debuts[k], colonne.debuts[k + 1]);
          entrees[k] = v;
        }
        return v;
      };
    }
    if (colonne.sorte !== "texte" && colonne.sorte !== "instant" && colonne.sorte !== "uuid") {
      return (i) => valeurColonne(colonne, i);
    }
    // Made on the first read: a walk reads a few of a part's columns.
    let coupees: (string | null)[] | null = null;
    return (i) => {
      coupees ??= new Array<string | null>(colonnes.lignes);
      let v = coupees[i];
      if (v === undefined) {
        v = valeurColonne(colonne, i) as string | null;
        coupees[i] = v;
      }
      return v;
    };
  });
}

/** Column name → place in a part (a repeated name: the later column, as in a row). */
function rangsDe(c: PartieColonnes): Map<string, number> {
  const rangs = new Map<string, number>();
  for (let k = 0; k < c.noms.length; k++) rangs.set(c.noms[k] as string, k);
  return rangs;
}

function curseurDe(noms: readonly string[], lecteurs: readonly Lecteur[]): Curseur {
  const curseur: Curseur = { ligne: {} as LigneBrute, i: 0 };
  noms.forEach((nom, c) => {
    const lire = lecteurs[c] as Lecteur;
    // A repeated name keeps the later column, in the first one's place, as in a row.
    Object.defineProperty(curseur.ligne, nom, {
      enumerable: true,
      configurable: true,
      get: () => lire(curseur.i),
    });
  });
  return curseur;
}

// The id index. A million ids as strings in a map cost about 130 MB (the
// strings and the map's entries) and the collector's time over them; ids held
// as UUID bytes, or in a text column, are found instead through tables of
// positions over those bytes or characters (open addressing, at most half
// full: 8 MB for a million), compared with the loaded ones where they lie.
// Any other id (a row part's, a null, another kind of column) goes to a map
// of its text. Positions are added in increasing order and a later row of
// the same id replaces the earlier one, in each, so the largest of the
// answers is the position a single map would hold.
interface TableIndexee {
  memeUuid(position: number, octets: Uint8Array, d: number): boolean;
  /** Whether the text id of the loaded row at `position` is `texte` from `d` to `f`. */
  memeTexte(position: number, texte: string, d: number, f: number): boolean;
}

class IndexIds {
  // Position + 1 per slot, 0 when free.
  private readonly cases: Int32Array;
  private readonly masque: number;
  private readonly casesTexte: Int32Array;
  private readonly masqueTexte: number;
  private readonly cle = new Uint8Array(16);
  readonly autres = new Map<string, number>();

  constructor(
    uuids: number,
    textes: number,
    private readonly table: TableIndexee,
  ) {
    const capacite = (n: number): number => {
      let c = 16;
      while (c < 2 * n) c *= 2;
      return c;
    };
    this.cases = new Int32Array(capacite(uuids));
    this.masque = this.cases.length - 1;
    this.casesTexte = new Int32Array(textes === 0 ? 1 : capacite(textes));
    this.masqueTexte = this.casesTexte.length - 1;
  }

  ajouterTexte(texte: string, d: number, f: number, position: number): void {
    const cases = this.casesTexte;
    for (let c = hacherTexte(texte, d, f) & this.masqueTexte; ; c = (c + 1) & this.masqueTexte) {
      const q = cases[c] as number;
      if (q === 0 || this.table.memeTexte(q - 1, texte, d, f)) {
        cases[c] = position + 1;
        return;
      }
    }
  }

  private chercherTexte(id: string): number {
    const cases = this.casesTexte;
    if (cases.length === 1) return -1;
    for (let c = hacherTexte(id, 0, id.length) & this.masqueTexte; ; c = (c + 1) & this.masqueTexte) {
      const q = cases[c] as number;
      if (q === 0) return -1;
      if (this.table.memeTexte(q - 1, id, 0, id.length)) return q - 1;
    }
  }

  ajouterUuid(octets: Uint8Array, d: number, position: number): void {
    const cases = this.cases;
    for (let c = hacherUuid(octets, d) & this.masque; ; c = (c + 1) & this.masque) {
      const q = cases[c] as number;
      if (q === 0 || this.table.memeUuid(q - 1, octets, d)) {
        cases[c] = position + 1;
        return;
      }
    }
  }

  /** The loaded position of `id`, or -1. */
  chercher(id: string): number {
    const autre = Math.max(this.autres.get(id) ?? -1, this.chercherTexte(id));
    const cle = this.cle;
    if (!lireUuid(id, cle)) return autre;
    const cases = this.cases;
    for (let c = hacherUuid(cle, 0) & this.masque; ; c = (c + 1) & this.masque) {
      const q = cases[c] as number;
      if (q === 0) return autre;
      if (this.table.memeUuid(q - 1, cle, 0)) return Math.max(q - 1, autre);
    }
  }
}

function hacherTexte(texte: string, d: number, f: number): number {
  let h = 0x811c9dc5 ^ (f - d);
  for (let k = d; k < f; k++) h = Math.imul(h ^ texte.charCodeAt(k), 0x01000193);
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return h ^ (h >>> 16);
}

function hacherUuid(o: Uint8Array, d: number): number {
  let h = 0x9747b28c;
  for (let k = d; k < d + 16; k += 4) {
    const mot = (o[k] as number) | ((o[k + 1] as number) << 8) | ((o[k + 2] as number) << 16) | ((o[k + 3] as number) << 24);
    h = Math.imul(h ^ mot, 0x5bd1e995);
    h ^= h >>> 15;
  }
  h = Math.imul(h ^ (h >>> 13), 0xc2b2ae35);
  return h ^ (h >>> 16);
}

// Value of a lowercase hexadecimal digit's code, -1 for any other code.
const HEXA = new Int8Array(128).fill(-1);
for (let v = 0; v < 16; v++) HEXA["0123456789abcdef".charCodeAt(v)] = v;

/**
 * The 16 bytes of a UUID in the canonical text a UUID column answers
 * (lowercase, dashes at 8, 13, 18 and 23) into `cle`; false for any other
 * text, which no row held as UUID bytes can have as its id.
 */
function lireUuid(texte: string, cle: Uint8Array): boolean {
  if (texte.length !== 36) return false;
  let c = 0;
  for (let k = 0; k < 16; k++) {
    if (c === 8 || c === 13 || c === 18 || c === 23) {
      if (texte.charCodeAt(c) !== 45) return false;
      c++;
    }
    const a = texte.charCodeAt(c);
    const b = texte.charCodeAt(c + 1);
    const fort = a < 128 ? (HEXA[a] as number) : -1;
    const faible = b < 128 ? (HEXA[b] as number) : -1;
    if (fort < 0 || faible < 0) return false;
    cle[k] = (fort << 4) | faible;
    c += 2;
  }
  return true;
}

export class TableColonnes implements TableMemoire, VueCompacte {
  private readonly parties: Partie[] = [];
  private derniere: Partie | null = null;
  private chargees = 0;
  private scellee = false;
  // Per loaded position: CHARGEE, REMPLACEE or SUPPRIMEE (its object, once
  // made, is in its part's `objets`), and how many are in the last two.
  private etats = new Uint8Array(0);
  private remplacees = 0;
  private supprimees = 0;
  // The walk of the table as it stands, once asked for.
  private parcours: JetonsDeTable | null = null;
  private index: IndexIds | null = null;
  private readonly cle = new Uint8Array(16);
  // Lookups answered by reading the rows the index lacks since the last idle slice.
  private recherches = 0;
  // The index while it is built in slices, and the next position to add.
  private enCours: IndexIds | null = null;
  private suivante = 0;
  // Id → last loaded position of that id (−1: none), whatever its state:
  // loaded rows never change, so an answer stays true (see `position`).
  private readonly retenues = new Map<string, number>();
  // Rows whose id is not a live loaded row: id → its slot, `s` being slot
  // `s % morceau` of block `s / morceau`; slots are given in insertion order.
  private readonly ajoutees = new Map<string, number>();
  private readonly blocs: (LigneBrute | undefined)[][] = [];
  // Per block: its live rows, whether a walk holds it as it is, and its
  // packed copy for walks while it has holes (null until asked, or changed).
  private readonly vivantes: number[] = [];
  private readonly partages: boolean[] = [];
  private readonly packes: (LigneBrute[] | null)[] = [];
  private prochaine = 0;
  // The last id looked up among the added rows and its slot (undefined: not
  // there): a write reads the row it replaces, then puts it, and a million
  // puts would look each id up twice in a map of a million.
  private vueCle: string | null = null;
  private vueSlot: number | undefined = undefined;
  private readonly decalage: number;
  private readonly masque: number;
  private taille = 0;

  /**
   * `horloge`: milliseconds, for the deadline of a slice (`preparerIndex`);
   * `morceau`: slots per block of added rows, a power of two (small in tests).
   */
  constructor(
    private readonly horloge: () => number = () => performance.now(),
    morceau = MORCEAU,
  ) {
    this.decalage = Math.log2(morceau);
    if (!Number.isInteger(this.decalage)) throw new Error("blocs d'une puissance de deux");
    this.masque = morceau - 1;
  }

  /** The slot of an added row's id, or undefined. */
  private slotDe(id: string): number | undefined {
    if (id === this.vueCle) return this.vueSlot;
    const s = this.ajoutees.get(id);
    this.vueCle = id;
    this.vueSlot = s;
    return s;
  }

  /** The added row in slot `s`. */
  private ajoutee(s: number): LigneBrute {
    return (this.blocs[s >>> this.decalage] as LigneBrute[])[s & this.masque] as LigneBrute;
  }

  private ajouterEnFin(id: string, ligne: LigneBrute): void {
    const s = this.prochaine++;
    const b = s >>> this.decalage;
    if (b === this.blocs.length) {
      this.blocs.push([]);
      this.vivantes.push(0);
      this.partages.push(false);
      this.packes.push(null);
    }
    // Past what any walk counted of the block: a walk holding it sees no change.
    (this.blocs[b] as (LigneBrute | undefined)[]).push(ligne);
    this.packes[b] = null;
    this.vivantes[b]++;
    this.ajoutees.set(id, s);
    if (id === this.vueCle) this.vueSlot = s;
  }

  /** Block `b` to change in place: copied first when a walk holds it. */
  private blocAChanger(b: number): (LigneBrute | undefined)[] {
    this.packes[b] = null;
    if (this.partages[b]) {
      this.blocs[b] = (this.blocs[b] as (LigneBrute | undefined)[]).slice();
      this.partages[b] = false;
    }
    return this.blocs[b] as (LigneBrute | undefined)[];
  }

  /** Appends a loaded part (before any read or write). */
  ajouterPartie(partie: readonly LigneBrute[] | PartieColonnes): void {
    if (this.scellee) throw new Error("table déjà en service");
    const debut = this.chargees;
    if (Array.isArray(partie)) {
      const lignes = partie as readonly LigneBrute[];
      if (lignes.length === 0) return;
      this.parties.push({
        debut,
        fin: debut + lignes.length,
        lignes,
        colonnes: null,
        nouvelle: null,
        lecteurs: null,
        colonneId: -1,
        uuids: null,
        uuidsNuls: null,
        ids: null,
        curseur: null,
        rangs: null,
        objets: null,
      });
      this.chargees += lignes.length;
    } else {
      const colonnes = partie as PartieColonnes;
      if (colonnes.lignes === 0) return;
      const nouvelle = fabriqueDeLignes(colonnes.noms, modeleDeLigne(colonnes.noms));
      // A repeated column name keeps the later column's value, as in a row.
      const colonneId = colonnes.noms.lastIndexOf("id");
      const colonne = colonnes.colonnes[colonneId];
      const uuid = colonne?.sorte === "uuid" ? colonne : null;
      this.parties.push({
        debut,
        fin: debut + colonnes.lignes,
        lignes: null,
        colonnes,
        nouvelle,
        lecteurs: null,
        colonneId,
        uuids: uuid?.octets ?? null,
        uuidsNuls: uuid?.nuls ?? null,
        ids: colonne?.sorte === "texte" ? colonne : null,
        curseur: null,
        rangs: null,
        objets: null,
      });
      this.chargees += colonnes.lignes;
    }
    this.taille = this.chargees;
  }

  private sceller(): void {
    if (this.scellee) return;
    this.scellee = true;
    this.etats = new Uint8Array(this.chargees);
  }

  /** The object held for the loaded row at `position` (made, or replacing it). */
  private objet(position: number): LigneBrute | undefined {
    const p = this.partieDe(position);
    return p.objets === null ? undefined : p.objets[position - p.debut];
  }

  private poserObjet(position: number, ligne: LigneBrute | undefined): void {
    const p = this.partieDe(position);
    if (p.objets === null) {
      if (ligne === undefined) return;
      p.objets = new Array<LigneBrute | undefined>(p.fin - p.debut);
    }
    p.objets[position - p.debut] = ligne;
  }

  private partieDe(position: number): Partie {
    // Walks go in order: the part of the last position is checked first.
    const derniere = this.derniere;
    if (derniere !== null && position >= derniere.debut && position < derniere.fin) return derniere;
    const parties = this.parties;
    let bas = 0;
    let haut = parties.length - 1;
    while (bas < haut) {
      const milieu = (bas + haut + 1) >> 1;
      if ((parties[milieu] as Partie).debut <= position) bas = milieu;
      else haut = milieu - 1;
    }
    const partie = parties[bas] as Partie;
    this.derniere = partie;
    return partie;
  }

  private fabriquer(position: number): LigneBrute {
    const p = this.partieDe(position);
    const i = position - p.debut;
    if (p.lignes) return p.lignes[i] as LigneBrute;
    const c = p.colonnes as PartieColonnes;
    const lecteurs = (p.lecteurs ??= lecteursDe(c));
    const ligne = (p.nouvelle as () => LigneBrute)();
    for (let k = 0; k < c.noms.length; k++) ligne[c.noms[k] as string] = (lecteurs[k] as Lecteur)(i);
    return ligne;
  }

  /** The object of the loaded row at `position`, made once. */
  ligne(position: number): LigneBrute {
    let ligne = this.objet(position);
    if (ligne === undefined) {
      ligne = this.fabriquer(position);
      this.poserObjet(position, ligne);
    }
    return ligne;
  }

  /**
   * Adds up to `max` loaded rows to the id index; true once it is whole.
   * With `echeance` (a time of `horloge`), the slice also stops once that
   * time has passed, checked every `LIGNES_ENTRE_HORLOGES` rows: a busy
   * machine then gets a shorter slice, not a longer task. Loaded positions
   * never change once the table is in service, so slices taken between
   * writes build the index a single pass would.
   */
  preparerIndex(max: number, echeance = Number.POSITIVE_INFINITY): boolean {
    this.recherches = 0;
    return this.ajouterAIndex(max, echeance);
  }

  private ajouterAIndex(max: number, echeance = Number.POSITIVE_INFINITY): boolean {
    this.sceller();
    if (this.index) return true;
    const debut = performance.now();
    const index = (this.enCours ??= new IndexIds(
      this.parties.reduce((n, p) => n + (p.uuids === null ? 0 : p.fin - p.debut), 0),
      this.parties.reduce((n, p) => n + (p.ids === null ? 0 : p.fin - p.debut), 0),
      this,
    ));
    const premiere = this.suivante;
    const limite = Math.min(this.chargees, premiere + max);
    let fin = premiere;
    for (; fin < limite; fin++) {
      const p = fin;
      if (p !== premiere && (p - premiere) % LIGNES_ENTRE_HORLOGES === 0 && this.horloge() >= echeance) break;
      const partie = this.partieDe(p);
      const i = p - partie.debut;
      const ids = partie.ids;
      if (partie.uuids !== null && (partie.uuidsNuls === null || partie.uuidsNuls[i] === 0)) index.ajouterUuid(partie.uuids, 16 * i, p);
      else if (ids !== null && (ids.nuls === null || ids.nuls[i] === 0)) index.ajouterTexte(ids.texte, ids.debuts[i] as number, ids.debuts[i + 1] as number, p);
      else index.autres.set(String(this.id(p)), p);
    }
    this.suivante = fin;
    mesurer("index des identifiants", debut);
    if (fin < this.chargees) return false;
    this.index = index;
    this.enCours = null;
    this.retenues.clear();
    return true;
  }

  /** The live loaded position of `id`, or -1. */
  private position(id: string): number {
    this.sceller();
    let p: number;
    if (this.index) p = this.index.chercher(id);
    else {
      // Not whole yet: the rows it lacks are read for this id alone, and
      // the slices go on while the window is idle. Every position past
      // `suivante` is larger than any indexed one, so a row found there is
      // the later row of that id, as the whole index would answer.
      // Many lookups in a row (a batch of writes from elsewhere) would each
      // read that rest: past a few, each lookup also adds a slice, so that
      // a burst costs about what building the index would.
      const retenue = this.retenues.get(id);
      if (retenue !== undefined) p = retenue;
      else {
        if (++this.recherches > RECHERCHES_SANS_TRANCHE) this.ajouterAIndex(TRANCHE_PAR_RECHERCHE);
        if (this.index) return this.position(id);
        p = this.chercherApres(id, this.suivante);
        if (p < 0 && this.enCours) p = this.enCours.chercher(id);
        // The loaded rows never change (only their states do): the answer
        // holds until the index is whole, which answers alike.
        if (this.retenues.size >= RECHERCHES_RETENUES) this.retenues.delete(this.retenues.keys().next().value as string);
        this.retenues.set(id, p);
      }
    }
    return p < 0 || this.etats[p] === SUPPRIMEE ? -1 : p;
  }

  /**
   * The last loaded position from `debut` on whose id reads as `id`, or -1,
   * found by reading the ids where they lie (UUID bytes, a text column's
   * string) without making a string per row: a few milliseconds over a
   * million review logs, where building their index costs most of a second.
   */
  private chercherApres(id: string, debut: number): number {
    const cle = this.cle;
    const estUuid = lireUuid(id, cle);
    const k0 = cle[0] as number;
    for (let n = this.parties.length - 1; n >= 0; n--) {
      const partie = this.parties[n] as Partie;
      if (partie.fin <= debut) break;
      const bas = Math.max(partie.debut, debut) - partie.debut;
      const uuids = partie.uuids;
      if (uuids !== null) {
        const nuls = partie.uuidsNuls;
        const nul = id === "null";
        for (let i = partie.fin - partie.debut - 1; i >= bas; i--) {
          if (nuls !== null && nuls[i] !== 0) {
            if (nul) return partie.debut + i;
            continue;
          }
          if (!estUuid || uuids[16 * i] !== k0) continue;
          let k = 1;
          while (k < 16 && uuids[16 * i + k] === cle[k]) k++;
          if (k === 16) return partie.debut + i;
        }
        continue;
      }
      const colonne = partie.colonnes !== null && partie.colonneId >= 0 ? partie.colonnes.colonnes[partie.colonneId] : undefined;
      if (colonne?.sorte === "texte") {
        const { texte, debuts, nuls } = colonne;
        // The last characters of ids differ most (NaN for "": no character to compare).
        const dernier = id.length > 0 ? id.charCodeAt(id.length - 1) : Number.NaN;
        for (let i = partie.fin - partie.debut - 1; i >= bas; i--) {
          if (nuls !== null && nuls[i] !== 0) {
            if (id === "null") return partie.debut + i;
            continue;
          }
          const f = debuts[i + 1] as number;
          const d = debuts[i] as number;
          if (f - d !== id.length) continue;
          if (f === d || (texte.charCodeAt(f - 1) === dernier && texte.startsWith(id, d))) return partie.debut + i;
        }
        continue;
      }
      for (let i = partie.fin - partie.debut - 1; i >= bas; i--) {
        if (String(this.id(partie.debut + i)) === id) return partie.debut + i;
      }
    }
    return -1;
  }

  memeTexte(position: number, texte: string, d: number, f: number): boolean {
    const p = this.partieDe(position);
    const ids = p.ids;
    if (ids === null) return false;
    const i = position - p.debut;
    const e = ids.debuts[i] as number;
    if ((ids.debuts[i + 1] as number) - e !== f - d) return false;
    if (ids.texte === texte && e === d) return true;
    for (let k = 0; k < f - d; k++) if (ids.texte.charCodeAt(e + k) !== texte.charCodeAt(d + k)) return false;
    return true;
  }

  /** Whether the id of the loaded row at `position` is held as the UUID bytes of `octets` at `d`. */
  memeUuid(position: number, octets: Uint8Array, d: number): boolean {
    const p = this.partieDe(position);
    const uuids = p.uuids;
    if (uuids === null) return false;
    const e = 16 * (position - p.debut);
    for (let k = 0; k < 16; k++) if (uuids[e + k] !== octets[d + k]) return false;
    return true;
  }

  get size(): number {
    return this.taille;
  }

  get(id: string): LigneBrute | undefined {
    const s = this.slotDe(id);
    if (s !== undefined) return this.ajoutee(s);
    const p = this.position(id);
    if (p < 0) return undefined;
    return this.etats[p] === REMPLACEE ? this.objet(p) : this.ligne(p);
  }

  has(id: string): boolean {
    return this.slotDe(id) !== undefined || this.position(id) >= 0;
  }

  set(id: string, ligne: LigneBrute): this {
    this.parcours = null;
    const s = this.slotDe(id);
    if (s !== undefined) {
      this.blocAChanger(s >>> this.decalage)[s & this.masque] = ligne;
      return this;
    }
    const p = this.position(id);
    if (p >= 0) {
      if (this.etats[p] === CHARGEE) this.remplacees++;
      this.etats[p] = REMPLACEE;
      this.poserObjet(p, ligne);
    } else {
      this.ajouterEnFin(id, ligne);
      this.taille++;
    }
    return this;
  }

  ajouterNeuve(id: string, ligne: LigneBrute): this {
    // An id made just now is in no loaded part: no lookup in the id index,
    // which a table whose index is not whole yet would pay by reading ids.
    this.parcours = null;
    this.ajouterEnFin(id, ligne);
    this.taille++;
    return this;
  }

  delete(id: string): boolean {
    const s = this.slotDe(id);
    if (s !== undefined) {
      this.ajoutees.delete(id);
      this.vueSlot = undefined;
      const b = s >>> this.decalage;
      this.blocAChanger(b)[s & this.masque] = undefined;
      this.vivantes[b]--;
      this.parcours = null;
      this.taille--;
      return true;
    }
    const p = this.position(id);
    if (p < 0) return false;
    this.parcours = null;
    if (this.etats[p] === REMPLACEE) this.remplacees--;
    this.supprimees++;
    this.etats[p] = SUPPRIMEE;
    this.poserObjet(p, undefined);
    this.taille--;
    return true;
  }

  *values(): IterableIterator<LigneBrute> {
    this.sceller();
    for (let p = 0; p < this.chargees; p++) {
      const etat = this.etats[p];
      if (etat === SUPPRIMEE) continue;
      yield etat === REMPLACEE ? (this.objet(p) as LigneBrute) : this.ligne(p);
    }
    // Slots in order; rows added during the walk are reached, as a map's walk reaches them.
    for (let s = 0; s < this.prochaine; s++) {
      const ligne = (this.blocs[s >>> this.decalage] as (LigneBrute | undefined)[])[s & this.masque];
      if (ligne !== undefined) yield ligne;
    }
  }

  jetons(): Jetons {
    this.sceller();
    if (this.parcours !== null) return this.parcours;
    let codes: Int32Array | null = null;
    const remplacantes: LigneBrute[] = [];
    if (this.remplacees + this.supprimees > 0) {
      codes = new Int32Array(this.chargees - this.supprimees);
      let n = 0;
      for (let p = 0; p < this.chargees; p++) {
        const etat = this.etats[p];
        if (etat === CHARGEE) codes[n++] = p;
        else if (etat === REMPLACEE) {
          codes[n++] = -1 - remplacantes.length;
          remplacantes.push(this.objet(p) as LigneBrute);
        }
      }
    }
    // The added rows: each block as it is, or its packed copy while it has holes.
    const blocs: (readonly LigneBrute[])[] = [];
    const fins = new Int32Array(this.blocs.length);
    let n = 0;
    for (let b = 0; b < this.blocs.length; b++) {
      const bloc = this.blocs[b] as (LigneBrute | undefined)[];
      if (this.vivantes[b] === bloc.length) {
        this.partages[b] = true;
        blocs.push(bloc as LigneBrute[]);
      } else blocs.push((this.packes[b] ??= bloc.filter((l): l is LigneBrute => l !== undefined)));
      n += this.vivantes[b] as number;
      fins[b] = n;
    }
    this.parcours = new JetonsDeTable(codes, codes === null ? this.chargees : codes.length, remplacantes, blocs, fins);
    return this.parcours;
  }

  lecture(position: number): LigneBrute {
    const p = this.partieDe(position);
    const i = position - p.debut;
    if (p.lignes) return p.lignes[i] as LigneBrute;
    p.curseur ??= curseurDe((p.colonnes as PartieColonnes).noms, (p.lecteurs ??= lecteursDe(p.colonnes as PartieColonnes)));
    p.curseur.i = i;
    return p.curseur.ligne;
  }

  instant(position: number, nom: string): number | undefined {
    const p = this.partieDe(position);
    const c = p.colonnes;
    if (c === null) return undefined;
    // No closure here: one over `p` would make this call allocate its scope
    // each time, about 40 bytes per row of a walk (a million per walk).
    const k = (p.rangs ??= rangsDe(c)).get(nom);
    const colonne = k === undefined ? undefined : c.colonnes[k];
    if (colonne === undefined || colonne.sorte !== "instant") return undefined;
    const i = position - p.debut;
    if (colonne.nuls !== null && colonne.nuls[i] !== 0) return undefined;
    return colonne.v[i];
  }

  inchangee(position: number): boolean {
    this.sceller();
    return position >= 0 && position < this.chargees && this.etats[position] === CHARGEE;
  }

  instantsDe(position: number, nom: string): InstantsDePartie {
    const p = this.partieDe(position);
    const c = p.colonnes;
    const k = c === null ? undefined : (p.rangs ??= rangsDe(c)).get(nom);
    const colonne = c === null || k === undefined ? undefined : c.colonnes[k];
    return colonne?.sorte === "instant"
      ? { debut: p.debut, fin: p.fin, v: colonne.v, nuls: colonne.nuls }
      : { debut: p.debut, fin: p.fin, v: null, nuls: null };
  }

  partiesChargees(): readonly PartieChargee[] {
    return this.parties.map(({ debut, colonnes, lignes }) => ({ debut, colonnes, lignes }));
  }

  id(position: number): unknown {
    const p = this.partieDe(position);
    const i = position - p.debut;
    if (p.lignes) return (p.lignes[i] as LigneBrute).id;
    if (p.colonneId < 0) return undefined;
    return (p.lecteurs ??= lecteursDe(p.colonnes as PartieColonnes))[p.colonneId]!(i);
  }
}
