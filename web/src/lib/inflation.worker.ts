// Inflates the deflated byte replies of the native side (a start-up's large
// table snapshots) off the window's thread; see shell.ts.
import { type DemandeInflation, octetsInflates, type ReponseInflation } from "./inflation";

self.onmessage = (e: MessageEvent<DemandeInflation>) => {
  const { n, charge } = e.data;
  octetsInflates(charge).then(
    (octets) => self.postMessage({ n, octets } satisfies ReponseInflation, { transfer: [octets] }),
    (erreur: unknown) => self.postMessage({ n, erreur: erreur instanceof Error ? erreur.message : String(erreur) } satisfies ReponseInflation),
  );
};
