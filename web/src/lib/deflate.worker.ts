// Deflates, off the window's thread, segments of one large zip entry that
// the window hands over in pieces (the text of a progression, made in
// workers of its own, see decks/echange/texte-progression.ts); several such
// workers deflate the segments of one entry at once (zip.ts, `deflaterAParte`).
import { deflateurDeSegments, type MessageDeflate } from "./deflate-segments";

const traiter = deflateurDeSegments((r, transfert) => self.postMessage(r, { transfer: transfert ?? [] }));
self.onmessage = (e: MessageEvent<MessageDeflate>) => void traiter(e.data);
