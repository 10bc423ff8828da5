// Unpacking an Anki package: its collection and media map first, then only
// the media its notes name. Run in a worker of its own by the window
// (paquet.worker.ts, ended after a delay), directly by tests.
//
// What must stay true:
//  1. Every decompressed byte of the package counts against one total, the
//     zip rule (lib/zip `totalRefuse`) over the package's size: zip entries as
//     they inflate and zstd parts as their blocks come out, so a package of
//     many parts each under its own cap is refused as a whole, and a single
//     zstd bomb as soon as its output passes the total.
//  2. An entry is inflated only when asked for: media that no note names are
//     never read.
//  3. A zstd frame the page's decoder cannot read is handed back compressed
//     (the native decoder is reached from the window only), and decoded
//     there under what is left of the same total.
import { lireEntreeZip, lireRepertoireZip, sourceZip, TotalDecompresse, ERREUR_ZIP_TROP_GRAND, type EntreeRepertoireZip, type SourceZip } from "../../lib/zip";
import { RefusTraduit } from "../../lib/travail";
import { decompresserZstd, estZstd } from "./zstd";

export const COLLECTIONS = ["collection.anki21b", "collection.anki21", "collection.anki2"] as const;

/** A zstd part the page's decoder refused: the window decodes it natively. */
export class NatifRequis extends Error {}

const natifAbsent = async (): Promise<Uint8Array> => {
  throw new NatifRequis();
};

/** A part: its bytes, or its compressed bytes when only the native decoder reads them. */
export type Partie = { octets: Uint8Array } | { natif: Uint8Array };

export interface CollectionDeballee {
  /** The collection entry's name, or null when the package has none. */
  nom: (typeof COLLECTIONS)[number] | null;
  collection: Partie | null;
  /** The media map's bytes (JSON or protobuf), or null. */
  carte: Partie | null;
  /** Decompressed bytes so far. */
  consomme: number;
}

export interface MediasDeballes {
  /** Zip entry name → part. */
  medias: [string, Partie][];
  consomme: number;
}

class Paquet {
  private constructor(
    private readonly source: SourceZip,
    private readonly entrees: Map<string, EntreeRepertoireZip>,
    readonly total: TotalDecompresse,
  ) {}

  static async ouvrir(octets: Uint8Array, consomme: number): Promise<Paquet> {
    const source = sourceZip(octets);
    const entrees = new Map<string, EntreeRepertoireZip>();
    for (const e of await lireRepertoireZip(source)) {
      if (!e.dossier && e.ignoree === null && !entrees.has(e.nom)) entrees.set(e.nom, e);
    }
    const total = new TotalDecompresse(octets.length);
    total.ajouter(consomme);
    return new Paquet(source, entrees, total);
  }

  a(nom: string): boolean {
    return this.entrees.has(nom);
  }

  /** An entry inflated, and decoded when it is zstd; null when absent. */
  async partie(nom: string, toujoursZstd = false): Promise<Partie | null> {
    const entree = this.entrees.get(nom);
    if (!entree) return null;
    const brut = await lireEntreeZip(this.source, entree);
    if (!this.total.ajouter(brut.length)) throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
    if (!toujoursZstd && !estZstd(brut)) return { octets: brut };
    try {
      return { octets: await decompresserZstd(brut, { natif: natifAbsent, compte: this.total }) };
    } catch (e) {
      if (e instanceof NatifRequis) return { natif: brut };
      throw e;
    }
  }
}

/** The collection and the media map of a package. */
export async function deballerCollection(octets: Uint8Array): Promise<CollectionDeballee> {
  const paquet = await Paquet.ouvrir(octets, 0);
  const nom = COLLECTIONS.find((n) => paquet.a(n)) ?? null;
  const collection = nom === null ? null : await paquet.partie(nom, nom === "collection.anki21b");
  const carte = await paquet.partie("media");
  return { nom, collection, carte, consomme: paquet.total.octets };
}

/** The media entries asked for (zip entry names), each decoded; after `consomme` bytes already counted. */
export async function deballerMedias(octets: Uint8Array, noms: readonly string[], consomme: number): Promise<MediasDeballes> {
  const paquet = await Paquet.ouvrir(octets, consomme);
  const medias: [string, Partie][] = [];
  for (const nom of new Set(noms)) {
    const partie = await paquet.partie(nom);
    if (partie) medias.push([nom, partie]);
  }
  return { medias, consomme: paquet.total.octets };
}
