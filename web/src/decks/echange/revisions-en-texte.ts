// The review logs of a progression read in parts, made by workers into the
// text the store's request carries, so that the window neither parses them
// nor writes them again. A large progression is mostly review logs (a
// million of 1.15 million rows), and their JSON decoded and parsed in the
// window, copied as stored, made into statements and written again as the
// request's text was most of the import's page work (bench/README.md). Pure:
// no store, no bridge, no clock.
//
// Per part, a worker (./revisions.worker.ts, a few side by side, each part
// on its own) sends each row's values in the store's column order as the
// JSON array a request carries ("[id,card_id,…]"), the rows joined by
// commas, and beside them what the merge decides on without reading those
// texts: each row's id, its clock (the window checks it against its own
// limit), and its card as a place among the part's card ids (the window
// looks each card id up once a part, not once a log).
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
import type { Ligne } from "./commun";
import type { PartieTexte } from "./archive-lue";
import { FICHIER_PROGRESSION, horlogeDeLigneSaine } from "./lecture";

const TABLE = "review_logs";
const COLONNES = colonnesCompletes(TABLE);
const RANG_CARTE = COLONNES.indexOf("card_id");
const RANG_HORLOGE = COLONNES.indexOf("updated_at");
// What each column of the stored row holds (`ligneAStocker`): its id, its
// clock (null when the file has none: the window writes the import's
// instant), null (deletion, version), or the file's value (null when
// absent). The table has no JSON column, so `encoderLigne` would give
// these values as they are.
const ID = 0;
const HORLOGE = 1;
const NUL = 2;
const sortes = COLONNES.map((col) =>
  col === "id" ? ID : col === "updated_at" ? HORLOGE : (SYNC_TABLE_DEFS[TABLE].cols as readonly string[]).includes(col) ? -1 : NUL,
);
if ("json" in SYNC_TABLE_DEFS[TABLE]) throw new Error(`${TABLE} : colonnes JSON`);

/** A row's card id is no text (the merge then writes the id of the card it found, as it writes a changed one). */
export const CARTE_SANS_TEXTE = 1;
/** Set by the window: a row the checks leave out (its clock too far ahead). */
export const REVISION_ECARTEE = 2;

/** A part of the review logs as a preparing worker hands it on. */
export interface RevisionsEnTexte {
  /** False when the part is no JSON array of UTF-8 text: the file is unreadable. */
  lisible: boolean;
  /** The rows kept by the shape checks. */
  nombre: number;
  /** Rows of the part left out by the shape checks. */
  ecartees: number;
  /** Each row's values as a JSON array, the rows joined by commas. */
  texte: string;
  /** Where each row's text starts in `texte`, then `texte.length + 1`. */
  debuts: Uint32Array;
  /** Each row's id. */
  ids: string[];
  /** Each row's clock (ms), NaN for a row without one. */
  horloges: Float64Array;
  /** Each row's card, as its place in `cartesDeLaPartie`. */
  cartes: Int32Array;
  /** The part's card ids (`String` of each row's `card_id`), each once. */
  cartesDeLaPartie: string[];
  /** Per row: `CARTE_SANS_TEXTE`, `REVISION_ECARTEE`. */
  drapeaux: Uint8Array;
}

/** The buffers of a part, to hand over rather than copy. */
export const buffersDe = (r: RevisionsEnTexte): ArrayBuffer[] => [r.debuts, r.horloges, r.cartes, r.drapeaux].map((t) => t.buffer as ArrayBuffer);

const illisible = (): RevisionsEnTexte => ({
  lisible: false,
  nombre: 0,
  ecartees: 0,
  texte: "",
  debuts: new Uint32Array(1),
  ids: [],
  horloges: new Float64Array(0),
  cartes: new Int32Array(0),
  cartesDeLaPartie: [],
  drapeaux: new Uint8Array(0),
});

/** Whether a part read from an archive holds a progression's review logs (the parts `preparerRevisions` takes). */
export const estPartieDeRevisions = (partie: PartieTexte): boolean => partie.cle === TABLE && partie.nom === FICHIER_PROGRESSION;

/**
 * Takes a part's text (a JSON array of the file's review logs) and answers
 * what the window merges. Each part on its own, so that several workers
 * share the parts.
 */
export function preparerRevisions(octets: Uint8Array): RevisionsEnTexte {
  let lignes: unknown;
  try {
    lignes = JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(octets));
  } catch {
    return illisible();
  }
  if (!Array.isArray(lignes)) return illisible();
  const total = lignes.length;
  const textes: string[] = [];
  const ids: string[] = [];
  const debuts = new Uint32Array(total + 1);
  const horloges = new Float64Array(total);
  const cartes = new Int32Array(total);
  const drapeaux = new Uint8Array(total);
  const numeros = new Map<string, number>();
  const cartesDeLaPartie: string[] = [];
  let n = 0;
  let position = 0;
  for (const brute of lignes) {
    const horloge = horlogeDeLigneSaine(brute);
    if (horloge === null) continue;
    const l = brute as Ligne;
    // The values of the row as `ligneAStocker` stores it, as `encoderLigne` gives them.
    const valeurs = new Array<unknown>(COLONNES.length);
    for (let c = 0; c < COLONNES.length; c++) {
      const sorte = sortes[c];
      valeurs[c] = sorte === ID ? l.id : sorte === HORLOGE ? (typeof l.updated_at === "string" ? l.updated_at : null) : sorte === NUL ? null : (l[COLONNES[c]!] ?? null);
    }
    const texte = JSON.stringify(valeurs);
    debuts[n] = position;
    horloges[n] = horloge;
    const cle = String(l.card_id);
    let carte = numeros.get(cle);
    if (carte === undefined) {
      carte = cartesDeLaPartie.length;
      numeros.set(cle, carte);
      cartesDeLaPartie.push(cle);
    }
    cartes[n] = carte;
    if (typeof l.card_id !== "string") drapeaux[n] = CARTE_SANS_TEXTE;
    ids.push(l.id as string);
    textes.push(texte);
    position += texte.length + 1;
    n += 1;
  }
  debuts[n] = position;
  return {
    lisible: true,
    nombre: n,
    ecartees: total - n,
    texte: textes.join(","),
    debuts: debuts.slice(0, n + 1),
    ids,
    horloges: horloges.slice(0, n),
    cartes: cartes.slice(0, n),
    cartesDeLaPartie,
    drapeaux: drapeaux.slice(0, n),
  };
}

/** The text of row `k` of a part: its values as a JSON array. */
export const texteDeRevision = (r: RevisionsEnTexte, k: number): string => r.texte.slice(r.debuts[k], r.debuts[k + 1]! - 1);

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
