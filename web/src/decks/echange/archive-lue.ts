// Reading a deck or progression archive before anything is merged: its
// entries through the guarded zip reader, and its JSON files parsed only
// when the page can hold what they would become. Run in a worker of its own
// by the window (archive.worker.ts, ended after a delay).
//
// Parsed JSON costs far more than its text when its rows are tiny: 64 MiB of
// empty rows ("{},") become tens of millions of objects, gigabytes, from an
// archive of a few hundred kilobytes. So before parsing, a JSON entry must
// not inflate past `ratio` times its own compressed bytes (once past a
// floor; real rows hold ids and dates, which compress a few times, not a
// thousand), and one scan of its text counts the elements of every array
// (the rows of each table) and every object and array, refused past
// `lignes` and `conteneurs`.
//
// A file whose long tables are handed on in parts (a progression of 400 MB)
// is never held whole, inflated or not: the scan runs on its pieces as they
// are inflated, and the parts are cut from a second inflate of the entry.
import {
  ERREUR_FICHIER_RELU,
  ERREUR_ZIP_ILLISIBLE,
  ERREUR_ZIP_TROP_GRAND,
  inflerEntreeZip,
  lireEntreeZip,
  lireRepertoireZip,
  nomDEntreeDouteux,
  sourceZip,
  type EntreeRepertoireZip,
  type SourceZip,
} from "../../lib/zip";
import { RefusTraduit } from "../../lib/travail";

export const ERREUR_TROP_DE_LIGNES = "archive refusée : plus de {n} lignes dans une table";

export interface LimitesJson {
  /** Inflated bytes of a JSON entry per compressed byte, past `seuil`. */
  ratio: number;
  seuil: number;
  /** Elements of one array. */
  lignes: number;
  /** Objects and arrays of one file. */
  conteneurs: number;
}

export const LIMITES_JSON: Readonly<LimitesJson> = {
  ratio: 50,
  seuil: 4 * 1024 * 1024,
  lignes: 2_000_000,
  conteneurs: 8_000_000,
};

/** A JSON entry: its value, or the parser's text when it is no JSON. */
export type JsonLu = { valeur: unknown } | { erreur: string };

export interface ArchiveLue {
  /** The entries that are not JSON files, name → bytes. */
  entrees: Map<string, Uint8Array>;
  /** The JSON files ("….json"), name → value. */
  json: Map<string, JsonLu>;
}

const dernierSegment = (nom: string): string => nom.slice(nom.lastIndexOf("/") + 1);

/**
 * Where the long tables of a JSON object lie in its text, as the scan of
 * `verifierDensiteJson` finds them: each top-level member whose value is an
 * array, its brackets, and the comma before every `pas`-th element.
 */
export interface TablesJson {
  pas: number;
  /** The byte ranges of the top-level keys (quotes included). */
  cles: [number, number][];
  tables: { cle: [number, number]; ouverture: number; fermeture: number; virgules: number[] }[];
  /** False when the text's brackets do not pair: nothing is cut then. */
  equilibre: boolean;
}

/**
 * Refuses a JSON text that holds an array of more than `lignes` elements or
 * more than `conteneurs` objects and arrays. Strings are skipped whole.
 * With `tables`, also notes where the arrays of a top-level object lie.
 */
export function verifierDensiteJson(texte: Uint8Array, limites: Readonly<LimitesJson> = LIMITES_JSON, tables?: TablesJson): void {
  // Per open container: -1 for an object, else the elements of the array so far.
  const pile: number[] = [];
  let conteneurs = 0;
  // Whether the innermost array waits for the first byte of an element.
  let attend = false;
  // The top-level object's last string (a key when a colon follows) and open table.
  let chaine: [number, number] | null = null;
  let cle: [number, number] | null = null;
  let table: TablesJson["tables"][number] | null = null;
  let virgule = -1;
  for (let i = 0; i < texte.length; i++) {
    const o = texte[i]!;
    if (o === 0x20 || o === 0x0a || o === 0x0d || o === 0x09) continue;
    const haut = pile.length - 1;
    if (attend && o !== 0x5d) {
      attend = false;
      const n = ++pile[haut]!;
      if (n > limites.lignes) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
      if (table !== null && haut === 1 && n > 1 && (n - 1) % tables!.pas === 0) table.virgules.push(virgule);
    }
    if (o === 0x22) {
      const debut = i;
      // Skip the string, escapes included.
      for (i++; i < texte.length && texte[i] !== 0x22; i++) if (texte[i] === 0x5c) i++;
      if (tables && haut === 0 && pile[0] === -1) chaine = [debut, i + 1];
    } else if (o === 0x7b || o === 0x5b) {
      if (++conteneurs > limites.conteneurs) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
      if (tables && haut === 0 && pile[0] === -1 && o === 0x5b && cle !== null) {
        table = { cle, ouverture: i, fermeture: -1, virgules: [] };
        tables.tables.push(table);
      }
      if (haut === 0) cle = null;
      pile.push(o === 0x7b ? -1 : 0);
      attend = o === 0x5b;
    } else if (o === 0x7d || o === 0x5d) {
      if (table !== null && haut === 1) {
        if (o === 0x5d) table.fermeture = i;
        else if (tables) tables.equilibre = false;
        table = null;
      }
      pile.pop();
      attend = false;
    } else if (o === 0x2c) {
      attend = haut >= 0 && pile[haut]! >= 0;
      if (haut === 1) virgule = i;
      else if (haut === 0) cle = null;
    } else if (o === 0x3a && tables && haut === 0 && chaine !== null) {
      tables.cles.push((cle = chaine));
      chaine = null;
    }
  }
  if (tables && pile.length !== 0) tables.equilibre = false;
}

/** The names of an archive's entries, JSON files included. */
export const nomsDe = (a: ArchiveLue): string[] => [...a.entrees.keys(), ...a.json.keys()];

/** The long tables of a JSON file, as texts of `pas` rows at most, sent apart from the rest of the archive. */
export interface PartieTexte {
  nom: string;
  cle: string;
  /** A JSON array of rows, UTF-8. */
  octets: Uint8Array;
}

/** Rows per part: some tens of milliseconds for the window to parse. */
export const LIGNES_PAR_PARTIE = 5_000;

/** Past this many top-level keys, nothing is cut (a progression has about a dozen). */
const CLES_AU_PLUS = 1_000;

/**
 * What a JSON file cut into parts is without them, handed before its parts:
 * its text with an empty array in place of each long table, and those
 * tables' keys in the order of the text, with how many parts each comes in.
 */
export interface TeteTexte {
  nom: string;
  tables: { cle: string; parties: number }[];
  /** The rest of the text, UTF-8. */
  octets: Uint8Array;
}

/** How `lireArchive` hands a file's long tables on. A promise answered by a callback is waited for before the next part. */
export interface Decoupe {
  partie(p: PartieTexte): void | Promise<void>;
  /** The rest of a file, before its parts. */
  tete?(t: TeteTexte): void | Promise<void>;
  /** The names of the entries `nomsDe` will answer, before any entry is read. */
  noms?(noms: string[]): void;
  /** Rows per part (`LIGNES_PAR_PARTIE`). */
  pas?: number;
}

/**
 * The keys of a text's objects, each read from its place (null when it is no
 * JSON string), and how many times each is given: a table is cut apart only
 * under a key given once.
 */
function lireCles(
  texte: Uint8Array,
  cles: readonly [number, number][],
): { cleDe: (place: [number, number]) => string | null; compte: Map<string | null, number> } {
  const decodeur = new TextDecoder();
  const cleDe = ([a, b]: [number, number]): string | null => {
    try {
      const v: unknown = JSON.parse(decodeur.decode(texte.subarray(a, b)));
      return typeof v === "string" ? v : null;
    } catch {
      return null;
    }
  };
  const compte = new Map<string | null, number>();
  for (const c of cles) {
    const k = cleDe(c);
    compte.set(k, (compte.get(k) ?? 0) + 1);
  }
  return { cleDe, compte };
}

/**
 * Cuts the long tables (top-level arrays of more than `pas` elements, under
 * a key given once and not `__proto__`) out of a JSON object's text: hands
 * the rest of the text, with an empty array in their place, to `tete`, then
 * each table to `partie` in texts of `pas` rows, and answers the rest. The
 * rows stay text: parsing them and copying the objects to the window cost
 * far more than parsing them there. Joined back at the commas where they
 * were cut, the parts and the rest are the text itself, so they parse to
 * the same value or one of them fails.
 */
async function couperTables(texte: Uint8Array, tables: TablesJson, nom: string, decoupe: Decoupe): Promise<Uint8Array> {
  if (!tables.equilibre || tables.cles.length > CLES_AU_PLUS) return texte;
  const { cleDe, compte } = lireCles(texte, tables.cles);
  const coupees = tables.tables.filter((t) => {
    const k = cleDe(t.cle);
    return t.virgules.length > 0 && t.fermeture > t.ouverture && k !== null && k !== "__proto__" && compte.get(k) === 1;
  });
  if (coupees.length === 0) return texte;
  const morceaux: Uint8Array[] = [];
  let depuis = 0;
  for (const t of coupees) {
    morceaux.push(texte.subarray(depuis, t.ouverture + 1));
    depuis = t.fermeture;
  }
  morceaux.push(texte.subarray(depuis));
  const reste = new Uint8Array(morceaux.reduce((n, m) => n + m.length, 0));
  let position = 0;
  for (const m of morceaux) {
    reste.set(m, position);
    position += m.length;
  }
  await decoupe.tete?.({ nom, tables: coupees.map((t) => ({ cle: cleDe(t.cle)!, parties: t.virgules.length + 1 })), octets: reste.slice() });
  for (const t of coupees) {
    const cle = cleDe(t.cle)!;
    const bornes = [t.ouverture, ...t.virgules, t.fermeture];
    for (let k = 0; k + 1 < bornes.length; k++) {
      const corps = texte.subarray(bornes[k]! + 1, bornes[k + 1]!);
      const octets = new Uint8Array(corps.length + 2);
      octets[0] = 0x5b;
      octets.set(corps, 1);
      octets[octets.length - 1] = 0x5d;
      await decoupe.partie({ nom, cle, octets });
    }
  }
  return reste;
}

/** A growing run of bytes, joined once at the end. */
class Octets {
  private morceaux: Uint8Array[] = [];
  longueur = 0;

  ajouter(m: Uint8Array): void {
    if (m.length === 0) return;
    // The piece may be a view on a buffer the inflater reuses: it is copied.
    this.morceaux.push(m.slice());
    this.longueur += m.length;
  }

  vider(): void {
    this.morceaux = [];
    this.longueur = 0;
  }

  joindre(): Uint8Array {
    const tout = new Uint8Array(this.longueur);
    let pos = 0;
    for (const m of this.morceaux) {
      tout.set(m, pos);
      pos += m.length;
    }
    this.morceaux = [tout];
    return tout;
  }
}

/** A long table as the streaming scan found it: its key's bytes and its cuts, as offsets in the whole text. */
export interface TableLongue {
  cle: Uint8Array;
  /** The opening bracket, the comma before every `pas`-th row after the first part, the closing bracket. */
  bornes: number[];
}

/** What `ExplorateurJson` found once the whole text went through it. */
export interface Exploration {
  /** The text without the long tables' rows (each left as "[]"); the whole text when there is none. */
  reste: Uint8Array;
  /** The long tables (more than `pas` rows, top-level members of an object), in the order of the text. */
  tables: TableLongue[];
  /**
   * Whether the long tables can be handed on apart: the brackets pair, the
   * keys are few, and each table's key is a text met once, not `__proto__`.
   * When not, the text must be read whole.
   */
  coupable: boolean;
}

/**
 * `verifierDensiteJson`'s scan fed a text in pieces of any size, as they are
 * inflated: it refuses the same texts with the same message, and keeps only
 * the text without its long tables' rows, with where their parts begin and
 * end. A table is known to be long only once its `pas + 1`-th row starts:
 * until then its rows are held, then dropped.
 */
export class ExplorateurJson {
  private readonly reste = new Octets();
  private readonly tampon = new Octets();
  private readonly tables: { cle: [number, number]; bornes: number[]; longue: boolean }[] = [];
  private readonly cles: [number, number][] = [];
  private readonly pile: number[] = [];
  private conteneurs = 0;
  private attend = false;
  private dansChaine = false;
  private echappe = false;
  /** Where the top-level object's current string began in `reste`, and its last one. */
  private debutChaine = -1;
  private chaine: [number, number] | null = null;
  private cle: [number, number] | null = null;
  /** The top-level array being read under a key, whose bytes go to `tampon` (or nowhere once long). */
  private table: ExplorateurJson["tables"][number] | null = null;
  private virgule = -1;
  private equilibre = true;
  /** Bytes of the text before the current piece. */
  private position = 0;

  constructor(
    private readonly limites: Readonly<LimitesJson> = LIMITES_JSON,
    private readonly pas: number = LIGNES_PAR_PARTIE,
  ) {}

  pousser(morceau: Uint8Array): void {
    const { pile, limites, pas } = this;
    // The state read into locals for the byte loop, written back at the end.
    let dansChaine = this.dansChaine;
    let echappe = this.echappe;
    let attend = this.attend;
    let virgule = this.virgule;
    let table = this.table;
    const position = this.position;
    // Bytes from `debut` on go where the current byte goes: the rest, or the open table.
    let debut = 0;
    const verser = (fin: number): void => {
      if (table === null) this.reste.ajouter(morceau.subarray(debut, fin));
      else if (!table.longue) this.tampon.ajouter(morceau.subarray(debut, fin));
      debut = fin;
    };
    const longueur = morceau.length;
    let i = 0;
    if (dansChaine) {
      // A string left open by the piece before.
      if (echappe) {
        echappe = false;
        i = 1;
      }
    }
    for (; i < longueur; i++) {
      if (!dansChaine) {
        const o = morceau[i]!;
        if (o === 0x20 || o === 0x0a || o === 0x0d || o === 0x09) continue;
        const haut = pile.length - 1;
        if (attend && o !== 0x5d) {
          attend = false;
          const n = ++pile[haut]!;
          if (n > limites.lignes) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
          if (table !== null && haut === 1 && n > 1 && (n - 1) % pas === 0) {
            table.bornes.push(virgule);
            if (!table.longue) {
              // Long after all: its rows so far are dropped, and those to come never kept.
              table.longue = true;
              this.tampon.vider();
              debut = i;
            }
          }
        }
        if (o === 0x22) {
          dansChaine = true;
          if (haut === 0 && pile[0] === -1) this.debutChaine = this.reste.longueur + (i - debut);
          i += 1;
        } else {
          if (o === 0x7b || o === 0x5b) {
            if (++this.conteneurs > limites.conteneurs) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
            if (haut === 0 && pile[0] === -1 && o === 0x5b && this.cle !== null) {
              verser(i + 1);
              table = { cle: this.cle, bornes: [position + i], longue: false };
              this.tables.push(table);
            }
            if (haut === 0) this.cle = null;
            pile.push(o === 0x7b ? -1 : 0);
            attend = o === 0x5b;
          } else if (o === 0x7d || o === 0x5d) {
            if (table !== null && haut === 1) {
              verser(i);
              if (o === 0x5d) table.bornes.push(position + i);
              else this.equilibre = false;
              if (!table.longue) {
                // A short table stays in the rest as it was.
                this.reste.ajouter(this.tampon.joindre());
                this.tampon.vider();
              }
              table = null;
            }
            pile.pop();
            attend = false;
          } else if (o === 0x2c) {
            attend = haut >= 0 && pile[haut]! >= 0;
            if (haut === 1) virgule = position + i;
            else if (haut === 0) this.cle = null;
          } else if (o === 0x3a && haut === 0 && this.chaine !== null) {
            this.cles.push((this.cle = this.chaine));
            this.chaine = null;
          }
          continue;
        }
      }
      // Inside a string from byte `i`: skip to its closing quote, escapes included.
      for (; i < longueur; i++) {
        const c = morceau[i]!;
        if (c === 0x22) break;
        if (c === 0x5c && ++i === longueur) echappe = true;
      }
      if (i < longueur) {
        dansChaine = false;
        if (this.debutChaine >= 0) {
          this.chaine = [this.debutChaine, this.reste.longueur + (i + 1 - debut)];
          this.debutChaine = -1;
        }
      }
    }
    verser(longueur);
    this.position += longueur;
    this.dansChaine = dansChaine;
    this.echappe = echappe;
    this.attend = attend;
    this.virgule = virgule;
    this.table = table;
  }

  terminer(): Exploration {
    if (this.pile.length !== 0 || this.dansChaine) this.equilibre = false;
    const reste = this.reste.joindre();
    const longues = this.tables.filter((t) => t.longue);
    const { cleDe, compte } = lireCles(reste, this.cles);
    const coupable =
      this.equilibre &&
      this.cles.length <= CLES_AU_PLUS &&
      longues.every((t) => {
        const k = cleDe(t.cle);
        return t.bornes.length >= 3 && k !== null && k !== "__proto__" && compte.get(k) === 1;
      });
    return { reste, tables: longues.map((t) => ({ cle: reste.slice(t.cle[0], t.cle[1]), bornes: t.bornes })), coupable };
  }
}

/**
 * Cuts the parts of the long tables `tables` (as `ExplorateurJson` found
 * them) out of the same text fed again in pieces of any size: each part is
 * handed on as a JSON array of its rows, in the order of the text, as soon
 * as its last byte came.
 */
export class TrancheurJson {
  /** Each part's first byte after its opening bound, its closing bound, and its table's key. */
  private readonly parts: { debut: number; fin: number; cle: string }[] = [];
  private k = 0;
  private courante: Uint8Array | null = null;
  private position = 0;

  constructor(
    tables: readonly { cle: string; bornes: readonly number[] }[],
    private readonly rendre: (cle: string, octets: Uint8Array) => void | Promise<void>,
  ) {
    for (const t of tables) for (let j = 0; j + 1 < t.bornes.length; j++) this.parts.push({ debut: t.bornes[j]! + 1, fin: t.bornes[j + 1]!, cle: t.cle });
  }

  async pousser(morceau: Uint8Array): Promise<void> {
    const base = this.position;
    this.position += morceau.length;
    while (this.k < this.parts.length) {
      const p = this.parts[this.k]!;
      if (p.debut >= this.position) return;
      if (this.courante === null) {
        this.courante = new Uint8Array(p.fin - p.debut + 2);
        this.courante[0] = 0x5b;
        this.courante[this.courante.length - 1] = 0x5d;
      }
      const de = Math.max(p.debut, base);
      const a = Math.min(p.fin, this.position);
      this.courante.set(morceau.subarray(de - base, a - base), 1 + de - p.debut);
      if (p.fin > this.position) return;
      const octets = this.courante;
      this.courante = null;
      this.k += 1;
      await this.rendre(p.cle, octets);
    }
  }

  /** Whether every part was handed on. */
  get complet(): boolean {
    return this.k === this.parts.length;
  }
}

/** Whether a JSON file's text must be UTF-8: a progression must; a deck file is read as the browser reads text. */
const utf8Strict = (nom: string): boolean => dernierSegment(nom) === "progression.json";

/** Inflated bytes scanned at a time. */
const LOT_SCAN = 1 << 20;

/**
 * A JSON entry whose long tables are handed to `decoupe`: inflated twice as
 * a stream, never whole. The first pass checks its density and keeps the
 * text without the long tables' rows (`ExplorateurJson`), handed to `tete`;
 * the second cuts their parts (`TrancheurJson`), each handed on as soon as
 * it is inflated. A text whose tables cannot be cut apart (unpaired
 * brackets, a key given twice) is read whole, as `couperTables` reads it.
 * Answers the text left to parse.
 */
async function lireJsonEnParties(source: SourceZip, entree: EntreeRepertoireZip, limites: Readonly<LimitesJson>, decoupe: Decoupe): Promise<Uint8Array> {
  const nom = entree.nom;
  const pas = decoupe.pas ?? LIGNES_PAR_PARTIE;
  const explorateur = new ExplorateurJson(limites, pas);
  // The scan costs per call as much as per byte: the inflater's small pieces go to it by the megabyte.
  const lot = new Uint8Array(Math.max(1, Math.min(LOT_SCAN, entree.tailleDeclaree)));
  let dansLot = 0;
  await inflerEntreeZip(source, entree, (m) => {
    for (let de = 0; de < m.length; ) {
      const n = Math.min(m.length - de, lot.length - dansLot);
      lot.set(m.subarray(de, de + n), dansLot);
      dansLot += n;
      de += n;
      if (dansLot === lot.length) {
        explorateur.pousser(lot);
        dansLot = 0;
      }
    }
  });
  explorateur.pousser(lot.subarray(0, dansLot));
  const { reste, tables, coupable } = explorateur.terminer();
  if (!coupable) {
    const texte = await lireEntreeZip(source, entree);
    const reperes: TablesJson = { pas, cles: [], tables: [], equilibre: true };
    verifierDensiteJson(texte, limites, reperes);
    return couperTables(texte, reperes, nom, decoupe);
  }
  if (tables.length === 0) return reste;
  const decodeur = new TextDecoder();
  const longues = tables.map((t) => ({ cle: JSON.parse(decodeur.decode(t.cle)) as string, bornes: t.bornes }));
  await decoupe.tete?.({ nom, tables: longues.map((t) => ({ cle: t.cle, parties: t.bornes.length - 1 })), octets: reste.slice() });
  const trancheur = new TrancheurJson(longues, (cle, octets) => decoupe.partie({ nom, cle, octets }));
  await inflerEntreeZip(source, entree, (m) => trancheur.pousser(m));
  // The same bytes inflate the same way; anything else is a damaged archive.
  if (!trancheur.complet) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  return reste;
}

/** The entries `lireArchive` reads: files, names neither doubtful nor given twice. */
async function entreesLues(source: SourceZip): Promise<EntreeRepertoireZip[]> {
  const vus = new Set<string>();
  return (await lireRepertoireZip(source)).filter((entree) => {
    const nom = entree.nom;
    if (entree.dossier || entree.ignoree !== null || nomDEntreeDouteux(nom) || vus.has(nom)) return false;
    vus.add(nom);
    return true;
  });
}

/** Reads of a picked file under `PETITE_LECTURE` bytes (headers, pictures) are served from blocks of `AVANCE` bytes. */
const PETITE_LECTURE = 1 << 20;
const AVANCE = 8 << 20;

/**
 * A picked file read ahead: each read of a file in a worker is a request
 * that waits on the window's thread, and an archive of 2,000 pictures would
 * make 4,000 of them. Small reads are views on the block around them; large
 * ones go through, and let the block go (the header read before a large
 * entry is not kept for all the time the entry is read).
 */
function sourceAvecAvance(fichier: Blob): SourceZip {
  const brute = sourceZip(fichier);
  // The file is read again at each slice, and by "Les remettre" after the
  // import: gone or changed meanwhile, the engine's own untranslated text
  // would come up.
  const source: SourceZip = {
    taille: brute.taille,
    lire: (debut, fin) =>
      brute.lire(debut, fin).catch(() => {
        throw new RefusTraduit(ERREUR_FICHIER_RELU);
      }),
  };
  let bloc: Uint8Array = new Uint8Array(0);
  let debutBloc = 0;
  return {
    taille: source.taille,
    async lire(debut, fin) {
      if (fin - debut >= PETITE_LECTURE) {
        bloc = new Uint8Array(0);
        return source.lire(debut, fin);
      }
      if (debut < debutBloc || fin > debutBloc + bloc.length) {
        bloc = await source.lire(debut, Math.min(source.taille, debut + AVANCE));
        debutBloc = debut;
      }
      return bloc.subarray(debut - debutBloc, Math.min(fin, debutBloc + bloc.length) - debutBloc);
    },
  };
}

/**
 * The entries of an archive (its bytes, or a picked file read by slices,
 * never whole), its JSON files parsed under `limites`. Throws translated
 * texts. With `parties` (a `Decoupe`, or its `partie` alone), the long
 * tables of JSON objects are handed to it as texts (`couperTables`), each
 * file's rest first when it asks for it, and left empty in the values;
 * `recomposition` puts them back.
 */
export async function lireArchive(
  donnees: Uint8Array | Blob,
  limites: Readonly<LimitesJson> = LIMITES_JSON,
  parties?: Decoupe | ((p: PartieTexte) => void),
): Promise<ArchiveLue> {
  const decoupe: Decoupe | undefined = typeof parties === "function" ? { partie: parties } : parties;
  const source = ArrayBuffer.isView(donnees) ? sourceZip(donnees) : sourceAvecAvance(donnees);
  const lue: ArchiveLue = { entrees: new Map(), json: new Map() };
  const entrees = await entreesLues(source);
  decoupe?.noms?.(entrees.map((e) => e.nom));
  for (const entree of entrees) {
    const nom = entree.nom;
    if (!nom.toLowerCase().endsWith(".json")) {
      lue.entrees.set(nom, await lireEntreeZip(source, entree));
      continue;
    }
    if (entree.tailleDeclaree > limites.seuil && entree.tailleDeclaree > limites.ratio * entree.tailleCompressee) {
      throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
    }
    const texte = decoupe ? await lireJsonEnParties(source, entree, limites, decoupe) : await lireEntreeZip(source, entree);
    if (!decoupe) verifierDensiteJson(texte, limites);
    let lu: JsonLu;
    try {
      lu = { valeur: JSON.parse(new TextDecoder("utf-8", { fatal: utf8Strict(nom) }).decode(texte)) };
    } catch (e) {
      lu = { erreur: e instanceof Error ? e.message : String(e) };
    }
    lue.json.set(nom, lu);
  }
  return lue;
}

const estObjetJson = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * Parses the parts as they come, then gives the archive its tables back. A
 * part that does not parse makes its file unreadable, as the whole text
 * would have been.
 */
export function recomposition(): { ajouter(p: PartieTexte): void; recomposer(lue: ArchiveLue): ArchiveLue } {
  const tables = new Map<string, Map<string, unknown[]>>();
  const erreurs = new Map<string, string>();
  return {
    ajouter(p) {
      if (erreurs.has(p.nom)) return;
      let lignes: unknown;
      try {
        lignes = JSON.parse(new TextDecoder("utf-8", { fatal: utf8Strict(p.nom) }).decode(p.octets));
      } catch (e) {
        erreurs.set(p.nom, e instanceof Error ? e.message : String(e));
        tables.delete(p.nom);
        return;
      }
      if (!Array.isArray(lignes)) return;
      let parCle = tables.get(p.nom);
      if (!parCle) tables.set(p.nom, (parCle = new Map()));
      const liste = parCle.get(p.cle);
      if (!liste) parCle.set(p.cle, lignes);
      else for (const l of lignes) liste.push(l);
    },
    recomposer(lue) {
      for (const [nom, erreur] of erreurs) if (lue.json.has(nom)) lue.json.set(nom, { erreur });
      for (const [nom, parCle] of tables) {
        const lu = lue.json.get(nom);
        if (!lu || !("valeur" in lu) || !estObjetJson(lu.valeur)) continue;
        for (const [cle, lignes] of parCle) if (cle !== "__proto__") lu.valeur[cle] = lignes;
      }
      return lue;
    },
  };
}
