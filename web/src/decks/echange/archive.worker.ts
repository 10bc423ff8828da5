// Reads a deck or progression archive away from the window (the page ends
// this worker after a delay): inflating and checking never freeze it. Its
// long tables go back as texts of a few thousand rows, one message each,
// parsed by the window as they come: a million rows parsed here would have
// to be copied there again, and in one go.
//
// Given the bytes alone, it sends every part as soon as it is cut. Given
// `{ octets, enVol }` (the window merges each part as it comes), it first
// sends the entries' names (`{ noms }`) and the rest of each file cut into
// parts (`{ tete }`), and keeps at most `enVol` parts unanswered: the window
// answers `{ encore: n }` as it takes them, so parts never pile up there.
// With `rendre`, the archive's bytes (handed over, not copied) go back with
// the answer. With `exiger`, an archive holding no entry of that name is not
// read further: its names go back with its bytes (`{ noms, rendus }`).
// Given a picked file instead of bytes, it reads the file itself, by slices:
// the window never holds the archive, and nothing goes back but the file.
import { reponseDEchec } from "../../lib/travail";
import { LIMITES_JSON, lireArchive, type Decoupe } from "./archive-lue";

let credits = 0;
let reveil: (() => void) | null = null;

const poster = (message: unknown, octets: Uint8Array): void => self.postMessage(message, { transfer: [octets.buffer as ArrayBuffer] });
const buffers = (donnees: Uint8Array | Blob): ArrayBuffer[] => (ArrayBuffer.isView(donnees) ? [donnees.buffer as ArrayBuffer] : []);

/** Stops the read of an archive that lacks the entry asked for. */
class SansLEntree {
  constructor(readonly noms: string[]) {}
}

interface Demande {
  octets: Uint8Array | Blob;
  enVol: number;
  pas?: number;
  rendre?: boolean;
  exiger?: string;
}

self.onmessage = async (e: MessageEvent<Uint8Array | Demande | { encore: number }>) => {
  const m = e.data;
  if (!(m instanceof Uint8Array) && "encore" in m) {
    credits += m.encore;
    reveil?.();
    return;
  }
  const octets = m instanceof Uint8Array ? m : m.octets;
  try {
    let decoupe: Decoupe;
    let rendre = false;
    if (m instanceof Uint8Array) {
      decoupe = { partie: (partie) => poster({ partie }, partie.octets) };
    } else {
      rendre = m.rendre === true && ArrayBuffer.isView(octets);
      credits = m.enVol;
      const exiger = m.exiger;
      decoupe = {
        pas: m.pas,
        noms: (noms) => {
          if (exiger !== undefined && !noms.some((n) => n.slice(n.lastIndexOf("/") + 1) === exiger)) throw new SansLEntree(noms);
          self.postMessage({ noms });
        },
        tete: (tete) => poster({ tete }, tete.octets),
        partie: async (partie) => {
          while (credits <= 0) await new Promise<void>((r) => (reveil = r));
          credits -= 1;
          poster({ partie }, partie.octets);
        },
      };
    }
    const lue = await lireArchive(octets, LIMITES_JSON, decoupe);
    const vues = [...lue.entrees.values()].map((o) => o.buffer as ArrayBuffer);
    // A stored picture is a view on the archive's bytes, or on a slice read of its file: each buffer goes once.
    self.postMessage(rendre ? { ok: lue, octets } : { ok: lue }, { transfer: [...new Set([...vues, ...(rendre ? buffers(octets) : [])])] });
  } catch (erreur) {
    if (erreur instanceof SansLEntree) self.postMessage({ noms: erreur.noms, rendus: octets }, { transfer: buffers(octets) });
    else self.postMessage(reponseDEchec(erreur));
  }
};
