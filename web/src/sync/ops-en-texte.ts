// A pulled journal file's puts made into the text of the values the store's
// request carries, away from the window: a worker (./ops.worker.ts) parses
// the file's text and checks its operations as the window does, and answers
// each put's values (`encoderLigne`'s array as JSON), so that the window
// sends them as they are rather than encoding and writing a million rows
// again (a tenth of its work in a first pull, bench/README.md). Pure.
//
// What must stay true: the text of the k-th operation of the file is what
// the window's store would make of the row the window's own check keeps of
// that operation; the window still parses, checks and merges the file
// itself and decides on its own rows, so a text only ever stands for a row
// the window holds (`PutEtTexte`). Anything else (an operation refused, a
// deletion, a meta entry) has no text.
import { encoderLigne } from "../db/store-sqlite";
import { validerOp } from "./ops";

/**
 * Per operation of a journal file's text, in file order, the values' text
 * of a put the checks keep, else null; null when the text is no file of
 * this format (the window finds it so too, and sends no row of it).
 */
export function textesDesOps(texte: string, tables: readonly string[]): (string | null)[] | null {
  let corps: unknown;
  try {
    corps = JSON.parse(texte);
  } catch {
    return null;
  }
  if (corps === null || typeof corps !== "object" || Array.isArray(corps)) return null;
  const { v, ops } = corps as { v?: unknown; ops?: unknown };
  if (v !== 1 || !Array.isArray(ops)) return null;
  const permises = new Set(tables);
  const textes = new Array<string | null>(ops.length);
  for (let k = 0; k < ops.length; k++) {
    const op = validerOp(ops[k], permises);
    textes[k] = op?.t === "put" ? JSON.stringify(encoderLigne(op.table, op.row)) : null;
  }
  return textes;
}
