// Converts a Word document to HTML away from the window, so that a hostile
// or huge file never freezes it (the page ends this worker after a delay).
// Images come out as data addresses of the file's own bytes; files outside
// the document are never read.
import mammoth from "mammoth";

self.onmessage = async (e: MessageEvent<ArrayBuffer>) => {
  try {
    const r = await mammoth.convertToHtml({ arrayBuffer: e.data }, { externalFileAccess: false });
    self.postMessage({ ok: r.value });
  } catch (erreur) {
    self.postMessage({ err: erreur instanceof Error ? erreur.message : String(erreur) });
  }
};
