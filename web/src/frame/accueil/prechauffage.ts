// The home title's date format, asked once ahead by a short worker. The first
// date format a page asks for costs its thread some 10 ms (the date library
// loads its language data and its patterns), and the home title is that first
// one, in the middle of the home screen's first draw. That data is held once
// for the whole web process: a worker that asks for the same format while the
// database loads leaves the title's own format about 1 ms of work. Nothing
// waits for it and nothing reads its answer: where workers are missing or
// refused, the title simply pays the 10 ms as before.
import { localeIntl } from "../../lib/i18n";
import { OPTIONS_TITRE } from "./titre";

/** Starts the worker; `locale` is the one the title will use. */
export function prechaufferTitreDuJour(locale: string = localeIntl()): void {
  if (typeof Worker !== "function" || typeof Blob !== "function" || typeof URL.createObjectURL !== "function") return;
  // Classic script, from memory: no request, no module of the bundle to load.
  const source = `try { new Intl.DateTimeFormat(${JSON.stringify(locale)}, ${JSON.stringify(OPTIONS_TITRE)}).format(0); } catch {} postMessage(0);`;
  const adresse = URL.createObjectURL(new Blob([source], { type: "text/javascript" }));
  let worker: Worker;
  try {
    worker = new Worker(adresse);
  } catch {
    URL.revokeObjectURL(adresse);
    return;
  }
  const fin = (): void => {
    worker.terminate();
    URL.revokeObjectURL(adresse);
  };
  worker.onmessage = fin;
  worker.onerror = fin;
}
