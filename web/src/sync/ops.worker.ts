// Makes a pulled journal file's puts into their values' text
// (./ops-en-texte), away from the window.
import { textesDesOps } from "./ops-en-texte";

self.onmessage = (e: MessageEvent<{ texte: string; tables: string[] }>) => {
  self.postMessage(textesDesOps(e.data.texte, e.data.tables));
};
