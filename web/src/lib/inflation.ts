// Bytes the native side answered in base64, plain or deflated: decoded here,
// on the page's thread or in the worker that inflates large snapshots
// (inflation.worker.ts, see shell.ts). No DOM: it runs in both.

// Base64 to bytes: natively where the engine has it (a start-up decodes a
// hundred megabytes of table snapshots so in about a tenth of a second).
type AvecBase64 = typeof Uint8Array & { fromBase64?: (texte: string) => Uint8Array };
export function octetsDeBase64(texte: string): ArrayBuffer {
  const natif = (Uint8Array as AvecBase64).fromBase64;
  if (natif) return natif.call(Uint8Array, texte).buffer as ArrayBuffer;
  const binaire = atob(texte);
  const octets = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i += 1) octets[i] = binaire.charCodeAt(i);
  return octets.buffer;
}

// A "z" reply's bytes: "<size>\n" and a zlib stream in base64, inflated by
// the engine's own DecompressionStream (its native zlib). The stream's
// checksum and the announced size make a damaged or cut body fail here
// rather than decode into wrong rows.
export async function octetsInflates(charge: string): Promise<ArrayBuffer> {
  const saut = charge.indexOf("\n");
  const taille = saut > 0 ? Number(charge.slice(0, saut)) : Number.NaN;
  if (!Number.isSafeInteger(taille) || taille < 0) throw new Error("taille du corps inconnue");
  const flux = new DecompressionStream("deflate");
  const ecrivain = flux.writable.getWriter();
  const ecrit = ecrivain.write(new Uint8Array(octetsDeBase64(charge.slice(saut + 1)))).then(() => ecrivain.close());
  ecrit.catch(() => undefined); // the same failure reaches the reader
  const lecteur = flux.readable.getReader();
  const morceaux: Uint8Array[] = [];
  let recus = 0;
  for (;;) {
    const { done, value } = await lecteur.read();
    if (done) break;
    recus += value.byteLength;
    if (recus > taille) {
      void lecteur.cancel();
      throw new Error("corps plus long qu'annoncé");
    }
    morceaux.push(value);
  }
  await ecrit;
  if (recus !== taille) throw new Error("corps tronqué");
  // One piece that is its whole buffer is kept as it is, not copied.
  const seul = morceaux[0];
  if (morceaux.length === 1 && seul && seul.byteOffset === 0 && seul.buffer.byteLength === taille) return seul.buffer as ArrayBuffer;
  const octets = new Uint8Array(taille);
  let n = 0;
  for (const m of morceaux) {
    octets.set(m, n);
    n += m.byteLength;
  }
  return octets.buffer;
}

/** What the page asks the inflating worker: a "z" reply's payload, numbered. */
export interface DemandeInflation {
  readonly n: number;
  readonly charge: string;
}
/** Its answer: the bytes (transferred), or why they cannot be read. */
export type ReponseInflation = { readonly n: number; readonly octets: ArrayBuffer } | { readonly n: number; readonly erreur: string };
