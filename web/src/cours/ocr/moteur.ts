// The window's one recognition engine (Tesseract with its French model, in a
// worker of the web view), created on first use and released 60 s after the
// last recognition ends, or when the window's last workshop screen closes.
//
//   (none) ──moteurOcr()──▶ starting ──ok──▶ ready ◀──use── (timer cancelled)
//      ▲                       │ failed: forgotten, the next use tries again
//      └──── 60 s idle, or the last workshop closes: terminated; every
//            recognition under way then fails with `MoteurArrete`
//
// Every file the engine reads comes from the program's own files under
// /tesseract/ (worker, single-file cores, French model): nothing is fetched
// from elsewhere, and a missing file is an error, not a download.

/** The engine's page analysis, as far as we read it. */
export interface PageMoteur {
  blocks: readonly { paragraphs: readonly { lines: readonly import("./regles").LigneMoteur[] }[] }[] | null;
}

/** What the engine library offers once started. */
export interface TravailleurOcr {
  recognize(image: Uint8Array): Promise<PageMoteur>;
  terminate(): Promise<unknown>;
}

export interface MoteurOcr {
  reconnaitre(image: Uint8Array): Promise<PageMoteur>;
}

/** A recognition cut short because the engine was terminated: the page is not done. */
export class MoteurArrete extends Error {
  constructor() {
    super("moteur de reconnaissance arrêté");
    this.name = "MoteurArrete";
  }
}

export const DELAI_LIBERATION_MS = 60_000;
export const DOSSIER_MOTEUR = "/tesseract/";

/** Starts the real engine from the program's files. */
async function demarrerTesseract(): Promise<TravailleurOcr> {
  const { createWorker, OEM } = await import("tesseract.js");
  const base = new URL(DOSSIER_MOTEUR, window.location.href).href;
  const travailleur = await createWorker("fra", OEM.LSTM_ONLY, {
    workerPath: `${base}worker.min.js`,
    corePath: base,
    langPath: base.replace(/\/$/, ""),
    gzip: true,
    cacheMethod: "none",
    workerBlobURL: false,
    errorHandler: (e: unknown) => console.error("[ocr] moteur :", e),
  });
  await travailleur.setParameters({ user_defined_dpi: "300", preserve_interword_spaces: "1" });
  return {
    recognize: async (image) => (await travailleur.recognize(image as unknown as Parameters<typeof travailleur.recognize>[0], {}, { blocks: true, text: false })).data as PageMoteur,
    terminate: () => travailleur.terminate(),
  };
}

let demarrer: () => Promise<TravailleurOcr> = demarrerTesseract;
let courant: Promise<TravailleurOcr> | null = null;
let minuteur: ReturnType<typeof setTimeout> | null = null;
const enVol = new Set<(e: Error) => void>();
let ateliers = 0;

function annulerLiberation(): void {
  if (minuteur !== null) clearTimeout(minuteur);
  minuteur = null;
}

function programmerLiberation(): void {
  annulerLiberation();
  if (enVol.size > 0 || !courant) return;
  minuteur = setTimeout(() => void terminerMoteur(), DELAI_LIBERATION_MS);
}

/** Terminates the engine now; recognitions under way fail with `MoteurArrete`. */
export async function terminerMoteur(): Promise<void> {
  annulerLiberation();
  const moteur = courant;
  courant = null;
  for (const rejeter of [...enVol]) rejeter(new MoteurArrete());
  enVol.clear();
  if (!moteur) return;
  try {
    await (await moteur).terminate();
  } catch {
    // A start that failed has nothing to terminate.
  }
}

/** The shared engine, started on first use; a failed start is not kept. */
export function moteurOcr(): Promise<MoteurOcr> {
  annulerLiberation();
  if (!courant) {
    const t0 = performance.now();
    const debut = demarrer();
    // A measure the benchmarks read (the engine's start, files and model included).
    void debut.then(() => performance.measure("velunara:ocr:demarrage", { start: t0, end: performance.now() }), () => undefined);
    courant = debut;
    debut.catch(() => {
      if (courant === debut) courant = null;
    });
  }
  const moteur = courant;
  return moteur.then((t) => ({
    reconnaitre(image) {
      annulerLiberation();
      if (courant !== moteur) return Promise.reject(new MoteurArrete());
      return new Promise<PageMoteur>((resolve, reject) => {
        const rejeter = (e: Error): void => reject(e);
        enVol.add(rejeter);
        t.recognize(image).then(
          (page) => {
            if (!enVol.delete(rejeter)) return;
            resolve(page);
            programmerLiberation();
          },
          (e: unknown) => {
            if (!enVol.delete(rejeter)) return;
            reject(e instanceof Error ? e : new Error(String(e)));
            programmerLiberation();
          },
        );
      });
    },
  }));
}

/**
 * A workshop screen opens: answers its closing. The engine is terminated
 * when the window's last workshop screen closes, not before, so that closing
 * one of two panes does not cut the other one's run.
 */
export function ouvrirAtelierOcr(): () => void {
  ateliers++;
  let ferme = false;
  return () => {
    if (ferme) return;
    ferme = true;
    ateliers--;
    if (ateliers === 0) void terminerMoteur();
  };
}

/** For tests: the engine's start, and a clean slate. */
export function remplacerDemarrageMoteur(f: (() => Promise<TravailleurOcr>) | null): void {
  void terminerMoteur();
  ateliers = 0;
  demarrer = f ?? demarrerTesseract;
}
