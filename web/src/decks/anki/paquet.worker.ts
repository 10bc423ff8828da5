// Unpacks an Anki package away from the window (the page ends this worker
// after a delay): inflating and zstd-decoding its parts never freezes it.
import { reponseDEchec } from "../../lib/travail";
import { deballerCollection, deballerMedias, type Partie } from "./paquet";

type Message = { etape: "collection"; octets: Uint8Array } | { etape: "medias"; octets: Uint8Array; noms: string[]; consomme: number };

const tampons = (parties: readonly (Partie | null)[]): ArrayBuffer[] => {
  const vus = new Set<ArrayBuffer>();
  for (const p of parties) if (p) vus.add(("octets" in p ? p.octets : p.natif).buffer as ArrayBuffer);
  return [...vus];
};

self.onmessage = async (e: MessageEvent<Message>) => {
  const m = e.data;
  try {
    if (m.etape === "collection") {
      const r = await deballerCollection(m.octets);
      self.postMessage({ ok: r }, { transfer: tampons([r.collection, r.carte]) });
    } else {
      const r = await deballerMedias(m.octets, m.noms, m.consomme);
      self.postMessage({ ok: r }, { transfer: tampons(r.medias.map(([, p]) => p)) });
    }
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
