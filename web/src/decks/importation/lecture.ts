// Every deck file enters here and is read by its extension: an Anki package,
// our own deck archive or bare `deck.json`, or a plain card list. Reading
// never writes: the result is a `ParsedDeck` the one writer then imports.
// Archives go through the guarded zip reader; their entry names are lookup
// keys only.
import { nomsDe, verifierDensiteJson } from "../echange/archive-lue";
import { lireArchiveAParte } from "../echange/archive-travail";
import { traduire } from "../../lib/i18n";
import { ErreurDeckFile, parseDeckFile } from "../dossiers/fichier-deck";
import { FICHIER_PROGRESSION } from "../echange/lecture";
import type { ImportReport, ParsedDeck, ParsedMedia } from "./ecrivain";
import { importParsedDeck } from "./index";
import { readCsv } from "./liste-cartes";
import { TYPES_IMAGES, typeParExtension } from "../types-media";

/** What the import file chooser accepts. */
export const IMPORT_ACCEPT = ".apkg,.zip,.json,.csv,.tsv,.txt";

export const ERREUR_FORMAT_INCONNU = "format non reconnu : {nom} (attendu .apkg, .zip, .json, .csv, .tsv ou .txt)";
export const ERREUR_C_EST_UNE_PROGRESSION = "c'est un fichier de progression : ouvre-le avec « Importer » dans les flashcards";
export const ERREUR_SANS_DECK_JSON = "archive sans deck.json";

/** Progress of an import: notes written so far out of the total. */
export type Progres = (fait: number, total: number) => void;

/** The media type of a file name, by its extension. */
export function typeMedia(nom: string): string {
  return typeParExtension(nom, TYPES_IMAGES);
}

const extension = (nom: string): string => {
  const point = nom.lastIndexOf(".");
  return point >= 0 ? nom.slice(point + 1).toLowerCase() : "";
};

const dernierSegment = (nom: string): string => nom.slice(Math.max(nom.lastIndexOf("/"), nom.lastIndexOf("\\")) + 1);

/** Whether the entry names of an archive hold a progression file. */
export function tientUneProgression(noms: Iterable<string>): boolean {
  for (const nom of noms) if (dernierSegment(nom) === FICHIER_PROGRESSION) return true;
  return false;
}

async function lireDeck(valeur: unknown, charger: (nom: string) => Promise<ParsedMedia | null>): Promise<ParsedDeck> {
  try {
    return await parseDeckFile(valeur, charger);
  } catch (e) {
    if (e instanceof ErreurDeckFile) throw new Error(traduire(e.cle, e.params));
    throw e;
  }
}

/** Our own deck: a bare `deck.json` (no pictures), or an archive holding one with its "media/" folder beside it. */
export async function readDeckArchive(octets: Uint8Array, nom: string): Promise<ParsedDeck> {
  if (extension(nom) === "json") {
    // Rows are counted on the text before it becomes objects, as in an archive.
    verifierDensiteJson(octets);
    const valeur: unknown = JSON.parse(new TextDecoder().decode(octets));
    return lireDeck(valeur, async () => null);
  }
  const archive = await lireArchiveAParte(octets);
  const entrees = archive.entrees;
  const nomDeck = [...archive.json.keys()].find((n) => n.endsWith("deck.json"));
  if (nomDeck === undefined) {
    throw new Error(traduire(tientUneProgression(nomsDe(archive)) ? ERREUR_C_EST_UNE_PROGRESSION : ERREUR_SANS_DECK_JSON));
  }
  const prefixe = nomDeck.slice(0, -"deck.json".length);
  const lu = archive.json.get(nomDeck)!;
  if (!("valeur" in lu)) throw new SyntaxError(lu.erreur);
  const valeur = lu.valeur;
  return lireDeck(valeur, async (media) => {
    const bytes = entrees.get(`${prefixe}media/${media}`);
    return bytes === undefined ? null : { name: media, bytes, mime: typeMedia(media) };
  });
}

/** Any deck file, by the extension of its name (any case). */
export async function readDeckFile(octets: Uint8Array, nom: string): Promise<ParsedDeck> {
  switch (extension(nom)) {
    case "apkg":
      // The package reader (SQLite in a worker, zstd) loads with the first package.
      return (await import("../anki")).readApkg(octets, nom);
    case "zip":
    case "json":
      return readDeckArchive(octets, nom);
    case "csv":
    case "tsv":
    case "txt":
      return readCsv(new TextDecoder().decode(octets), nom);
    default:
      throw new Error(traduire(ERREUR_FORMAT_INCONNU, { nom: dernierSegment(nom) }));
  }
}

/** Reads a deck file and imports it as a new deck. */
export async function importDeckFile(octets: Uint8Array, nom: string, progres?: Progres): Promise<ImportReport> {
  return importParsedDeck(await readDeckFile(octets, nom), progres);
}
