// Makes parts of a progression's review logs into the text the store's
// request carries (./revisions-en-texte), away from the window: given a
// part's text (handed over), answers the part made, its buffers handed back.
import { buffersDe, preparerRevisions } from "./revisions-en-texte";

self.onmessage = (e: MessageEvent<Uint8Array>) => {
  const revisions = preparerRevisions(e.data);
  self.postMessage(revisions, { transfer: buffersDe(revisions) });
};
