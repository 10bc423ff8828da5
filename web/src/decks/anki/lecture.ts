// Anki packages read into a `ParsedDeck`: notes mapped to our note types
// (image occlusion, cloze, basic, reversed), pictures from the media map,
// and, when the package has history, each card's review log replayed
// through our FSRS-5 scheduler (notes-collection.ts, in the collection's
// worker in the window).
//
// The package is hostile until read: it is unpacked by paquet.ts (in a
// worker in the window) under one total for all its decompressed parts, only
// the media the notes name are decoded, the collection is opened in the page's own
// SQLite engine with its schema distrusted, and a query that fails on an
// odd collection yields nothing rather than an error, so that a partial
// package imports what it can. Nothing is written here.
import { TotalDecompresse } from "../../lib/zip";
import { traduire } from "../../lib/i18n";
import { remplacerBalisesImg } from "../../lib/texte-html";
import type { ParsedDeck, ParsedMedia, ParsedNote } from "../importation/ecrivain";
import { estObjet, nombre, notesDeLaCollection, parseJson, SEPARATEUR, texte } from "./notes-collection";
import { RequeteTropLongue, type CollectionAnki, type LigneAnki } from "./collection";
import { nomsDeMediasProtobuf } from "./protobuf";
import { decompresserZstd } from "./zstd";
import { COLLECTIONS, deballerCollection, deballerMedias, type CollectionDeballee, type MediasDeballes, type Partie } from "./paquet";
import { segmentMedia } from "../importation/ecrivain";
import { TYPES_MEDIAS_ANKI, typeParExtension } from "../types-media";

export const ERREUR_SANS_COLLECTION = "archive .apkg invalide : aucune collection Anki trouvée";
export { COLLECTIONS };
export { cartesParIndex, mapperNote, masquesOcclusion, premiereImage, rejouerHistorique } from "./notes-collection";

export function typeMediaAnki(nom: string): string {
  return typeParExtension(nom, TYPES_MEDIAS_ANKI);
}

export interface OptionsLectureApkg {
  /** Opens the collection bytes (a worker in the window, the engine itself in tests). */
  ouvrir: (octets: Uint8Array) => Promise<CollectionAnki>;
  /** Now, in milliseconds. */
  maintenant?: number;
  /** The native zstd decoder, for frames the page's decoder refuses. */
  zstdNatif?: (octets: Uint8Array) => Promise<Uint8Array>;
  /** Unpacks the package (a worker in the window, paquet.ts itself in tests). */
  deballer?: Deballage;
}

/** The two steps of unpacking a package: collection and media map, then the media asked for. */
export interface Deballage {
  collection(octets: Uint8Array): Promise<CollectionDeballee>;
  medias(octets: Uint8Array, noms: readonly string[], consomme: number): Promise<MediasDeballes>;
}

const DEBALLAGE_ICI: Deballage = { collection: deballerCollection, medias: deballerMedias };

// ---- Media ----

/** The bytes of a part, decoded by the native decoder when the page's could not, under the package's total. */
async function octetsDe(partie: Partie, total: TotalDecompresse, options: OptionsLectureApkg): Promise<Uint8Array> {
  return "octets" in partie ? partie.octets : decompresserZstd(partie.natif, { natif: options.zstdNatif, compte: total, natifSeulement: true });
}

const SRC = /\ssrc\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s>]+))/i;

/**
 * The media file names the notes name: their pictures' sources (raw, entity
 * decoded and as the importer reads them) and occlusion images. Other media
 * of the package are never decoded.
 */
export function mediasNommes(notes: readonly ParsedNote[]): Set<string> {
  const noms = new Set<string>();
  const ajouter = (src: string): void => {
    for (const v of [src, src.replace(/&amp;/g, "&").replace(/&quot;/g, '"').replace(/&#39;|&apos;/g, "'")]) {
      noms.add(v);
      noms.add(segmentMedia(v));
    }
  };
  for (const n of notes) {
    for (const [cle, v] of Object.entries(n.fields)) {
      if (typeof v !== "string") continue;
      if (cle === "image") ajouter(v);
      if (!/<img/i.test(v)) continue;
      remplacerBalisesImg(v, (balise) => {
        const m = SRC.exec(balise);
        if (m) ajouter(m[1] ?? m[2] ?? m[3] ?? "");
        return "";
      });
    }
  }
  return noms;
}

/** The pictures and sounds of a package that its notes name, by file name. */
export async function mediasDuPaquet(
  octets: Uint8Array,
  carte: Partie | null,
  nommes: ReadonlySet<string>,
  total: TotalDecompresse,
  options: OptionsLectureApkg,
): Promise<Map<string, ParsedMedia>> {
  const medias = new Map<string, ParsedMedia>();
  if (!carte) return medias;
  const brute = await octetsDe(carte, total, options);
  let paires: [string, string][];
  const json = parseJson(new TextDecoder().decode(brute));
  if (estObjet(json)) paires = Object.entries(json).map(([entree, nom]) => [entree, texte(nom)]);
  else paires = nomsDeMediasProtobuf(brute).map((nom, i) => [String(i), nom]);
  const nomDeLEntree = new Map<string, string>();
  for (const [entree, nom] of paires) if (nom !== "" && nommes.has(nom) && !nomDeLEntree.has(entree)) nomDeLEntree.set(entree, nom);
  if (nomDeLEntree.size === 0) return medias;
  const lus = await (options.deballer ?? DEBALLAGE_ICI).medias(octets, [...nomDeLEntree.keys()], total.octets);
  total.ajouter(lus.consomme - total.octets);
  for (const [entree, partie] of lus.medias) {
    const nom = nomDeLEntree.get(entree)!;
    medias.set(nom, { name: nom, bytes: await octetsDe(partie, total, options), mime: typeMediaAnki(nom) });
  }
  return medias;
}

// ---- The package ----

const nomPropre = (n: string): string => n.split(SEPARATEUR)[0].replaceAll("::", " / ").trim();

/** The name of the deck with the smallest id other than 1 in the collection's `decks` JSON. */
function nomDuDeckDansCol(decks: unknown): string | null {
  if (!estObjet(decks)) return null;
  const candidats = Object.values(decks)
    .filter(estObjet)
    .map((d) => ({ id: nombre(d.id), nom: nomPropre(texte(d.name)) }))
    .filter((d) => d.id !== 1 && d.nom !== "")
    .sort((a, b) => a.id - b.id);
  return candidats[0]?.nom ?? null;
}

function nomDuDeckParDefaut(lignes: readonly LigneAnki[], fichier: string): string {
  const parTable = lignes[0] ? nomPropre(texte(lignes[0].name)) : "";
  if (parTable !== "") return parTable;
  const base = (fichier.split(/[/\\]/).pop() ?? "").replace(/\.apkg$/i, "").trim();
  return base || "Deck Anki";
}

function nomsDesChampsParType(models: unknown, lignes: readonly LigneAnki[]): Map<string, string[]> {
  const noms = new Map<string, string[]>();
  if (estObjet(models)) {
    for (const [id, m] of Object.entries(models)) {
      if (!estObjet(m) || !Array.isArray(m.flds)) continue;
      const champs = m.flds.filter(estObjet).sort((a, b) => nombre(a.ord) - nombre(b.ord)).map((f) => texte(f.name));
      if (champs.length > 0) noms.set(String(nombre(m.id) || id), champs);
    }
  }
  if (noms.size === 0) {
    for (const l of lignes) {
      const cle = String(nombre(l.ntid));
      const liste = noms.get(cle) ?? [];
      liste.push(texte(l.name));
      noms.set(cle, liste);
    }
  }
  return noms;
}

/** Reads an Anki package. Throws a translated text when it holds no collection. */
export async function lireApkg(octets: Uint8Array, nomFichier: string, options: OptionsLectureApkg): Promise<ParsedDeck> {
  const maintenant = options.maintenant ?? Date.now();
  const deballe = await (options.deballer ?? DEBALLAGE_ICI).collection(octets);
  if (!deballe.collection) throw new Error(traduire(ERREUR_SANS_COLLECTION));
  const total = new TotalDecompresse(octets.length);
  total.ajouter(deballe.consomme);
  const base = await octetsDe(deballe.collection, total, options);

  const collection = await options.ouvrir(base);
  try {
    const lire = async (sql: string): Promise<LigneAnki[]> => {
      try {
        return await collection.requete(sql);
      } catch (e) {
        if (e instanceof RequeteTropLongue) throw new Error(traduire(e.message));
        return [];
      }
    };
    // Bytes that are not a database at all are no collection.
    try {
      await collection.requete("SELECT count(*) AS n FROM sqlite_master");
    } catch (e) {
      throw new Error(traduire(e instanceof RequeteTropLongue ? e.message : ERREUR_SANS_COLLECTION));
    }
    const [col] = await lire("SELECT ver, models, decks FROM col LIMIT 1");
    const [reglages] = await lire("SELECT crt, conf FROM col LIMIT 1");
    const crt = nombre(reglages?.crt);
    const conf = parseJson(texte(reglages?.conf));
    const ancienPlanificateur = estObjet(conf) && conf.schedVer === 1;
    const models = parseJson(texte(col?.models));
    let noms = nomsDesChampsParType(models, []);
    if (noms.size === 0) noms = nomsDesChampsParType(undefined, await lire("SELECT ntid, ord, name FROM fields ORDER BY ntid, ord"));

    const contexte = { noms, crt, ancienPlanificateur, maintenant };
    // The worker's collection reads and replays them where it holds the rows, away from the window.
    let parsed: ParsedNote[];
    try {
      parsed = collection.notes ? await collection.notes(contexte) : await notesDeLaCollection(lire, contexte);
    } catch (e) {
      throw e instanceof RequeteTropLongue ? new Error(traduire(e.message)) : e;
    }

    const media = await mediasDuPaquet(octets, deballe.carte, mediasNommes(parsed), total, options);
    const decks = parseJson(texte(col?.decks));
    const name = nomDuDeckDansCol(decks) ?? nomDuDeckParDefaut(await lire("SELECT name FROM decks WHERE id != 1 ORDER BY id LIMIT 1"), nomFichier);
    return { name, notes: parsed, media, source: "apkg" };
  } finally {
    collection.fermer();
  }
}
