// Writes and deflates segments of the text of `progression.json` off the
// window's thread (texte-progression.ts): each segment is answered with its
// deflate stream, transferred.
import { texteEnSegments, type MessageTexte } from "./texte-progression";

const traiter = texteEnSegments((r, transfert) => self.postMessage(r, { transfer: transfert ?? [] }));
self.onmessage = (e: MessageEvent<MessageTexte>) => void traiter(e.data);
