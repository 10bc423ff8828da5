// The worker of a pull that makes its files' puts into their values' text
// (./ops.worker.ts, `textesDesOps`): one per pull, its files answered in the
// order given, ended with the pull. Without workers there is none, and the
// window encodes the rows itself, as it always could.
import type { PreparateurTextes } from "./lien";

export function preparateurDeTextes(): PreparateurTextes | null {
  if (typeof Worker !== "function") return null;
  let worker: Worker | null = null;
  const attentes: { resoudre(r: (string | null)[] | null): void }[] = [];
  const echouer = (): void => {
    // A worker that fails leaves its files without texts: the window encodes them.
    for (const a of attentes.splice(0)) a.resoudre(null);
  };
  return {
    preparer(texte, tables) {
      if (!worker) {
        worker = new Worker(new URL("./ops.worker.ts", import.meta.url), { type: "module" });
        worker.onmessage = (e: MessageEvent<(string | null)[] | null>) => attentes.shift()?.resoudre(e.data);
        worker.onerror = echouer;
        worker.onmessageerror = echouer;
      }
      const w = worker;
      return new Promise((resoudre) => {
        attentes.push({ resoudre });
        w.postMessage({ texte, tables: [...tables] });
      });
    },
    arreter() {
      worker?.terminate();
      worker = null;
      echouer();
    },
  };
}
