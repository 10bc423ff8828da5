// Where the PDF renderer's bytes come from: a vault file through the asset
// scheme, read by HTTP ranges, or a blob of the device's cache, read by slices.
//
// The renderer sends range requests only for http(s) addresses; given our
// asset scheme as a plain address it would read the whole file before
// drawing anything. So a document is opened through a range transport whose
// first read (the first chunk) also tells the file's length from the answer's
// Content-Range, and whose later reads are `Range: bytes=a-b` requests of one
// chunk. No renderer here: this module only reads bytes, so it is tested alone.

/** The renderer's chunk size: every read asks for whole chunks of this many bytes. */
export const TAILLE_MORCEAU = 65536;

export interface SourceOctets {
  /** The file's length in bytes. */
  readonly taille: number;
  /** The first bytes (the whole file when it is smaller than one chunk). */
  readonly debut: Uint8Array;
  /** The bytes [debut, fin) of the file. */
  lire(debut: number, fin: number): Promise<Uint8Array>;
}

/** The total length of a `Content-Range` value ("bytes 0-65535/1234567"), or null. */
export function longueurDeContentRange(valeur: string | null): number | null {
  const m = /^\s*bytes\s+(?:\d+-\d+|\*)\s*\/\s*(\d+)\s*$/i.exec(valeur ?? "");
  if (!m) return null;
  const n = Number(m[1]);
  return Number.isSafeInteger(n) ? n : null;
}

export type Lecteur = (adresse: string, init?: RequestInit) => Promise<Response>;

/**
 * Opens a page address for reading by ranges: `blob:` addresses by slicing
 * the blob, any other by HTTP range requests. Fails with the renderer's
 * "document illisible" reason when the file cannot be read.
 */
export async function ouvrirOctets(adresse: string, lecteur: Lecteur = fetch): Promise<SourceOctets> {
  if (adresse.startsWith("blob:")) {
    const blob = await (await lecteur(adresse)).blob();
    const debut = new Uint8Array(await blob.slice(0, TAILLE_MORCEAU).arrayBuffer());
    return {
      taille: blob.size,
      debut,
      lire: async (a, b) => new Uint8Array(await blob.slice(a, b).arrayBuffer()),
    };
  }
  const reponse = await lecteur(adresse, { headers: { Range: `bytes=0-${TAILLE_MORCEAU - 1}` } });
  if (reponse.status === 416) return { taille: 0, debut: new Uint8Array(0), lire: async () => new Uint8Array(0) };
  if (!reponse.ok) throw new Error(`lecture refusée (${reponse.status}) : ${await reponse.text().catch(() => "")}`);
  const debut = new Uint8Array(await reponse.arrayBuffer());
  const total = reponse.status === 206 ? longueurDeContentRange(reponse.headers.get("Content-Range")) : null;
  // A full answer (200) is the whole file: nothing more to read.
  if (total === null || total <= debut.length) {
    return { taille: debut.length, debut, lire: async (a, b) => debut.slice(a, b) };
  }
  return {
    taille: total,
    debut,
    async lire(a, b) {
      const r = await lecteur(adresse, { headers: { Range: `bytes=${a}-${b - 1}` } });
      if (r.status !== 206 && r.status !== 200) throw new Error(`lecture refusée (${r.status})`);
      const octets = new Uint8Array(await r.arrayBuffer());
      // A server that ignores the range answers the whole file.
      return r.status === 200 ? octets.slice(a, b) : octets;
    },
  };
}
