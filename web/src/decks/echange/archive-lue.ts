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
import { ERREUR_ZIP_TROP_GRAND, lireEntreeZip, lireRepertoireZip, nomDEntreeDouteux, sourceZip } from "../../lib/zip";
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
 * Refuses a JSON text that holds an array of more than `lignes` elements or
 * more than `conteneurs` objects and arrays. Strings are skipped whole.
 */
export function verifierDensiteJson(texte: Uint8Array, limites: Readonly<LimitesJson> = LIMITES_JSON): void {
  // Per open container: -1 for an object, else the elements of the array so far.
  const pile: number[] = [];
  let conteneurs = 0;
  // Whether the innermost array waits for the first byte of an element.
  let attend = false;
  for (let i = 0; i < texte.length; i++) {
    const o = texte[i]!;
    if (o === 0x20 || o === 0x0a || o === 0x0d || o === 0x09) continue;
    const haut = pile.length - 1;
    if (attend && o !== 0x5d) {
      attend = false;
      if (++pile[haut]! > limites.lignes) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
    }
    if (o === 0x22) {
      // Skip the string, escapes included.
      for (i++; i < texte.length && texte[i] !== 0x22; i++) if (texte[i] === 0x5c) i++;
    } else if (o === 0x7b || o === 0x5b) {
      if (++conteneurs > limites.conteneurs) throw new RefusTraduit(ERREUR_TROP_DE_LIGNES, { n: limites.lignes.toLocaleString("fr-FR") });
      pile.push(o === 0x7b ? -1 : 0);
      attend = o === 0x5b;
    } else if (o === 0x7d || o === 0x5d) {
      pile.pop();
      attend = false;
    } else if (o === 0x2c) {
      attend = haut >= 0 && pile[haut]! >= 0;
    }
  }
}

/** The names of an archive's entries, JSON files included. */
export const nomsDe = (a: ArchiveLue): string[] => [...a.entrees.keys(), ...a.json.keys()];

/** The entries of an archive, its JSON files parsed under `limites`. Throws translated texts. */
export async function lireArchive(octets: Uint8Array, limites: Readonly<LimitesJson> = LIMITES_JSON): Promise<ArchiveLue> {
  const source = sourceZip(octets);
  const lue: ArchiveLue = { entrees: new Map(), json: new Map() };
  for (const entree of await lireRepertoireZip(source)) {
    const nom = entree.nom;
    if (entree.dossier || entree.ignoree !== null || nomDEntreeDouteux(nom) || lue.entrees.has(nom) || lue.json.has(nom)) continue;
    if (!nom.toLowerCase().endsWith(".json")) {
      lue.entrees.set(nom, await lireEntreeZip(source, entree));
      continue;
    }
    if (entree.tailleDeclaree > limites.seuil && entree.tailleDeclaree > limites.ratio * entree.tailleCompressee) {
      throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
    }
    const texte = await lireEntreeZip(source, entree);
    verifierDensiteJson(texte, limites);
    let lu: JsonLu;
    try {
      // A progression must be UTF-8; a deck file is read as the browser reads text.
      lu = { valeur: JSON.parse(new TextDecoder("utf-8", { fatal: dernierSegment(nom) === "progression.json" }).decode(texte)) };
    } catch (e) {
      lu = { erreur: e instanceof Error ? e.message : String(e) };
    }
    lue.json.set(nom, lu);
  }
  return lue;
}

/** Rows of one table of a JSON file, sent apart from the rest of the archive. */
export interface PartieLignes {
  nom: string;
  cle: string;
  lignes: unknown[];
}

/** Rows per part: some tens of milliseconds for the window to take in. */
export const LIGNES_PAR_PARTIE = 20_000;

const estObjetJson = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);

/**
 * Takes the long tables (top-level arrays of more than `pas` elements) out of
 * the archive's JSON objects, in parts of `pas` rows, leaving each an empty
 * array: the worker posts the parts one message each, then the rest, and
 * `recomposer` puts the rows back in order.
 */
export function* partiesDe(lue: ArchiveLue, pas = LIGNES_PAR_PARTIE): Generator<PartieLignes> {
  for (const [nom, lu] of lue.json) {
    if (!("valeur" in lu) || !estObjetJson(lu.valeur)) continue;
    const objet = lu.valeur;
    for (const cle of Object.keys(objet)) {
      const lignes = objet[cle];
      if (cle === "__proto__" || !Array.isArray(lignes) || lignes.length <= pas) continue;
      objet[cle] = [];
      for (let i = 0; i < lignes.length; i += pas) yield { nom, cle, lignes: lignes.slice(i, i + pas) };
    }
  }
}

/** Gathers the parts as they come, then gives the archive its tables back. */
export function recomposition(): { ajouter(p: PartieLignes): void; recomposer(lue: ArchiveLue): ArchiveLue } {
  const tables = new Map<string, Map<string, unknown[]>>();
  return {
    ajouter(p) {
      let parCle = tables.get(p.nom);
      if (!parCle) tables.set(p.nom, (parCle = new Map()));
      const lignes = parCle.get(p.cle);
      if (!lignes) parCle.set(p.cle, p.lignes);
      else for (const l of p.lignes) lignes.push(l);
    },
    recomposer(lue) {
      for (const [nom, parCle] of tables) {
        const lu = lue.json.get(nom);
        if (!lu || !("valeur" in lu) || !estObjetJson(lu.valeur)) continue;
        for (const [cle, lignes] of parCle) if (cle !== "__proto__") lu.valeur[cle] = lignes;
      }
      return lue;
    },
  };
}
