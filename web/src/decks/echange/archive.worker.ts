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
// the answer.
import { reponseDEchec } from "../../lib/travail";
import { LIMITES_JSON, lireArchive, type Decoupe } from "./archive-lue";

let credits = 0;
let reveil: (() => void) | null = null;

const poster = (message: unknown, octets: Uint8Array): void => self.postMessage(message, { transfer: [octets.buffer as ArrayBuffer] });

self.onmessage = async (e: MessageEvent<Uint8Array | { octets: Uint8Array; enVol: number; pas?: number; rendre?: boolean } | { encore: number }>) => {
  const m = e.data;
  if (!(m instanceof Uint8Array) && "encore" in m) {
    credits += m.encore;
    reveil?.();
    return;
  }
  try {
    let octets: Uint8Array;
    let decoupe: Decoupe;
    let rendre = false;
    if (m instanceof Uint8Array) {
      octets = m;
      decoupe = { partie: (partie) => poster({ partie }, partie.octets) };
    } else {
      octets = m.octets;
      rendre = m.rendre === true;
      credits = m.enVol;
      decoupe = {
        pas: m.pas,
        noms: (noms) => self.postMessage({ noms }),
        tete: (tete) => poster({ tete }, tete.octets),
        partie: async (partie) => {
          while (credits <= 0) await new Promise<void>((r) => (reveil = r));
          credits -= 1;
          poster({ partie }, partie.octets);
        },
      };
    }
    const lue = await lireArchive(octets, LIMITES_JSON, decoupe);
    const vues = [...lue.entrees.values(), ...(rendre ? [octets] : [])];
    // A stored picture is a view on the archive's bytes: each buffer goes once.
    self.postMessage(rendre ? { ok: lue, octets } : { ok: lue }, { transfer: [...new Set(vues.map((o) => o.buffer as ArrayBuffer))] });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
