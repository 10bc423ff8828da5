// Converts a Word document to HTML away from the window, so that a hostile
// or huge file never freezes it (the page ends this worker after a delay).
// The converter gets an archive rebuilt from the entries our zip reader
// inflated under the caps (word-archive.ts), never the file itself. Images
// come out as data addresses of the file's own bytes; files outside the
// document are never read.
import mammoth from "mammoth";
import { reponseDEchec } from "../lib/travail";
import { convertirSousCaps } from "./word-archive";

self.onmessage = async (e: MessageEvent<ArrayBuffer>) => {
  try {
    const html = await convertirSousCaps(new Uint8Array(e.data), async (archive) =>
      (await mammoth.convertToHtml({ arrayBuffer: archive }, { externalFileAccess: false })).value,
    );
    self.postMessage({ ok: html });
  } catch (erreur) {
    self.postMessage(reponseDEchec(erreur));
  }
};
