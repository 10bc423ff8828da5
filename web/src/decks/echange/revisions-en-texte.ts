// The review logs of a progression read in parts, made by the reader's
// worker into the text the store's request carries, so that the window
// neither parses them nor writes them again. A large progression is mostly
// review logs (a million of 1.15 million rows), and their JSON decoded and
// parsed in the window, copied as stored, made into statements and written
// again as the request's text was most of the import's page work
// (bench/README.md). Pure: no store, no bridge, no clock.
//
// Per part, the worker sends each row's values in the store's column order
// as the JSON array a request carries ("[id,card_id,…]"), the rows joined by
// commas, and beside them what the merge decides on without reading those
// texts: each row's clock (the window checks it against its own limit), its
// card as a number among the file's card ids (the window looks each card id
// up once, not once per log), and the number of the file's last row before
// it with the same id (the window keeps which rows it wrote, not a set of a
// million ids).
//
// What must stay true: a row's text is what `encoderLigne` makes of the row
// the import stores (`ligneAStocker` in ./archives), except two values only
// the window knows, which it writes in itself (`revisionReecrite`): the card
// when the merge matched the file's card to another id, and the import's
// instant for a row without a clock (both rare). Rows whose shape the checks
// refuse are counted, not sent; a part that does not parse as an array of
// UTF-8 JSON is sent as unreadable, as the window's own parse would have
// found it.
import { SYNC_TABLE_DEFS, colonnesCompletes } from "../../db/catalogue";
import { encoderLigne } from "../../db/store-sqlite";
import type { Ligne } from "./commun";
import type { PartieTexte } from "./archive-lue";
import { FICHIER_PROGRESSION, horlogeDeLigneSaine } from "./lecture";

const TABLE = "review_logs";
const COLONNES = colonnesCompletes(TABLE);
const RANG_CARTE = COLONNES.indexOf("card_id");
const RANG_HORLOGE = COLONNES.indexOf("updated_at");

/** A row's card id is no text (the merge then writes the id of the card it found, as it writes a changed one). */
export const CARTE_SANS_TEXTE = 1;
/** Set by the window: a row the checks leave out (its clock too far ahead). */
export const REVISION_ECARTEE = 2;

/** A part of the review logs as the reader's worker hands it on. */
export interface RevisionsEnTexte {
  /** False when the part is no JSON array of UTF-8 text: the file is unreadable. */
  lisible: boolean;
  /** The rows kept by the shape checks. */
  nombre: number;
  /** The file's rows kept before this part's first: the rows' numbers start there. */
  premier: number;
  /** Rows of the part left out by the shape checks. */
  ecartees: number;
  /** Each row's values as a JSON array, the rows joined by commas. */
  texte: string;
  /** Where each row's text starts in `texte`, then `texte.length + 1`. */
  debuts: Uint32Array;
  /** Where each row's id (its JSON text, after the bracket) ends in `texte`. */
  finsId: Uint32Array;
  /** Each row's clock (ms), NaN for a row without one. */
  horloges: Float64Array;
  /** Each row's card, as its number among the file's card ids. */
  cartes: Int32Array;
  /** The card ids first met in this part, numbered on from those of the parts before. */
  cartesNouvelles: string[];
  /** The number of the file's last row before each one with the same id, or -1. */
  precedentes: Int32Array;
  /** Per row: `CARTE_SANS_TEXTE`, `REVISION_ECARTEE`. */
  drapeaux: Uint8Array;
}

/** The buffers of a part, to hand over rather than copy. */
export const buffersDe = (r: RevisionsEnTexte): ArrayBuffer[] =>
  [r.debuts, r.finsId, r.horloges, r.cartes, r.precedentes, r.drapeaux].map((t) => t.buffer as ArrayBuffer);

const illisible = (premier: number): RevisionsEnTexte => ({
  lisible: false,
  nombre: 0,
  premier,
  ecartees: 0,
  texte: "",
  debuts: new Uint32Array(1),
  finsId: new Uint32Array(0),
  horloges: new Float64Array(0),
  cartes: new Int32Array(0),
  cartesNouvelles: [],
  precedentes: new Int32Array(0),
  drapeaux: new Uint8Array(0),
});

/**
 * The worker's side: one per file read, since the rows' and cards' numbers
 * run across its parts. Each call takes a part's text (a JSON array of the
 * file's review logs) and answers what the window merges.
 */
export function preparateurDeRevisions(): (octets: Uint8Array) => RevisionsEnTexte {
  const decodeur = new TextDecoder("utf-8", { fatal: true });
  const rangsParId = new Map<string, number>();
  const numerosDeCartes = new Map<string, number>();
  let rangs = 0;
  const colonnes = SYNC_TABLE_DEFS[TABLE].cols;
  return (octets) => {
    let lignes: unknown;
    try {
      lignes = JSON.parse(decodeur.decode(octets));
    } catch {
      return illisible(rangs);
    }
    if (!Array.isArray(lignes)) return illisible(rangs);
    const total = lignes.length;
    const textes: string[] = [];
    const debuts = new Uint32Array(total + 1);
    const finsId = new Uint32Array(total);
    const horloges = new Float64Array(total);
    const cartes = new Int32Array(total);
    const precedentes = new Int32Array(total);
    const drapeaux = new Uint8Array(total);
    const cartesNouvelles: string[] = [];
    const premier = rangs;
    let n = 0;
    let position = 0;
    for (const brute of lignes) {
      const horloge = horlogeDeLigneSaine(brute);
      if (horloge === null) continue;
      const l = brute as Ligne;
      // The row as `ligneAStocker` stores it; a missing clock is the window's to write.
      const stockee: Ligne = { id: l.id, updated_at: typeof l.updated_at === "string" ? l.updated_at : null, deleted_at: null };
      for (const col of colonnes) stockee[col] = l[col] ?? null;
      const texte = JSON.stringify(encoderLigne(TABLE, stockee));
      debuts[n] = position;
      finsId[n] = position + 1 + JSON.stringify(l.id).length;
      horloges[n] = horloge;
      const cle = String(l.card_id);
      let carte = numerosDeCartes.get(cle);
      if (carte === undefined) {
        carte = numerosDeCartes.size;
        numerosDeCartes.set(cle, carte);
        cartesNouvelles.push(cle);
      }
      cartes[n] = carte;
      if (typeof l.card_id !== "string") drapeaux[n] = CARTE_SANS_TEXTE;
      const id = l.id as string;
      precedentes[n] = rangsParId.get(id) ?? -1;
      rangsParId.set(id, rangs);
      rangs += 1;
      textes.push(texte);
      position += texte.length + 1;
      n += 1;
    }
    debuts[n] = position;
    return {
      lisible: true,
      nombre: n,
      premier,
      ecartees: total - n,
      texte: textes.join(","),
      debuts: debuts.slice(0, n + 1),
      finsId: finsId.slice(0, n),
      horloges: horloges.slice(0, n),
      cartes: cartes.slice(0, n),
      cartesNouvelles,
      precedentes: precedentes.slice(0, n),
      drapeaux: drapeaux.slice(0, n),
    };
  };
}

/**
 * One per file read: the review logs' parts of a progression's file made
 * into `RevisionsEnTexte`; null for any other part, which goes as it is.
 */
export function partieDeRevisions(): (partie: PartieTexte) => RevisionsEnTexte | null {
  let preparer: ((octets: Uint8Array) => RevisionsEnTexte) | null = null;
  return (partie) => {
    if (partie.cle !== TABLE || partie.nom !== FICHIER_PROGRESSION) return null;
    preparer ??= preparateurDeRevisions();
    return preparer(partie.octets);
  };
}

/** The text of row `k` of a part: its values as a JSON array. */
export const texteDeRevision = (r: RevisionsEnTexte, k: number): string => r.texte.slice(r.debuts[k], r.debuts[k + 1]! - 1);

/** The id of row `k` of a part. */
export const idDeRevision = (r: RevisionsEnTexte, k: number): string => JSON.parse(r.texte.slice(r.debuts[k]! + 1, r.finsId[k])) as string;

/** A row's text with the card (when not null) and the clock (when not null) written in. */
export function revisionReecrite(texte: string, carte: string | null, horloge: string | null): string {
  const valeurs = JSON.parse(texte) as unknown[];
  if (carte !== null) valeurs[RANG_CARTE] = carte;
  if (horloge !== null) valeurs[RANG_HORLOGE] = horloge;
  return JSON.stringify(valeurs);
}

/** The row a text stands for, as `ligneAStocker` makes it (for a caller that stores rows). */
export function ligneDeRevision(texte: string): Ligne {
  const valeurs = JSON.parse(texte) as unknown[];
  const ligne: Ligne = { id: valeurs[0], updated_at: valeurs[RANG_HORLOGE], deleted_at: null };
  for (const col of SYNC_TABLE_DEFS[TABLE].cols) ligne[col] = valeurs[COLONNES.indexOf(col)];
  return ligne;
}
