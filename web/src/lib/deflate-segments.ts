// What a deflating worker does (deflate.worker.ts): it deflates the pieces
// the window hands over, segment after segment, each with a stream of the
// engine's zlib of its own. A segment that more segments follow is made to
// go on (see jointure-deflate.ts), so that the window puts the segments of
// several workers end to end as one deflate stream. Each piece is
// acknowledged once written, so the window never holds many ahead; each
// segment is answered, in order, with its deflated bytes, size and CRC-32.
import { ouvrirFin, parcourirDeflate, DeflateIllisible } from "./jointure-deflate";
import { boutABout } from "./octets";
import { reponseDEchec, type ReponseTravail } from "./travail";
import { depuisGzip, type Deflatee } from "./zip";

export type MessageDeflate = { morceau: Uint8Array } | { finSegment: true; dernier: boolean };
export type ReponseDeflate = ReponseTravail<Deflatee>;

interface Segment {
  ecrivain: WritableStreamDefaultWriter<BufferSource>;
  gzip: Promise<Uint8Array>;
  taille: number;
}

function ouvrir(): Segment {
  // The gzip form: the same deflate stream, with the CRC-32 of the bytes
  // computed by zlib in its trailer.
  const flux = new CompressionStream("gzip");
  const gzip = (async () => {
    const lecteur = flux.readable.getReader();
    const morceaux: Uint8Array[] = [];
    let longueur = 0;
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) break;
      morceaux.push(value);
      longueur += value.length;
    }
    return boutABout(morceaux, longueur);
  })();
  gzip.catch(() => undefined);
  return { ecrivain: flux.writable.getWriter(), gzip, taille: 0 };
}

/** The deflate of one segment, made to go on unless it is the entry's last. */
async function fermer(s: Segment, dernier: boolean): Promise<Deflatee> {
  await s.ecrivain.close();
  const d = depuisGzip(await s.gzip, s.taille);
  if (dernier) return d;
  const t = performance.now();
  const parcours = parcourirDeflate(d.octets);
  if (parcours.taille !== s.taille) throw new DeflateIllisible(`${parcours.taille} octets au lieu de ${s.taille}`);
  return { ...d, octets: ouvrirFin(d.octets, parcours), parcoursMs: performance.now() - t };
}

/**
 * The handler of a deflating worker's messages, answering through `poster`.
 * Messages are handled one after the other, each awaited: a segment's end
 * is awaited before the next segment's pieces are written.
 */
export function deflateurDeSegments(poster: (r: ReponseDeflate, transfert?: Transferable[]) => void): (m: MessageDeflate) => Promise<void> {
  let courant: Segment | null = null;
  let file: Promise<void> = Promise.resolve();
  let echoue = false;
  const traiter = async (m: MessageDeflate): Promise<void> => {
    if (echoue) return;
    try {
      courant ??= ouvrir();
      if ("morceau" in m) {
        courant.taille += m.morceau.length;
        await courant.ecrivain.write(m.morceau as Uint8Array<ArrayBuffer>);
        poster({ partie: "pris" });
        return;
      }
      const s = courant;
      courant = null;
      const d = await fermer(s, m.dernier);
      poster({ ok: d }, [d.octets.buffer as ArrayBuffer]);
    } catch (erreur) {
      echoue = true;
      poster(reponseDEchec(erreur));
    }
  };
  return (m) => (file = file.then(() => traiter(m)));
}
