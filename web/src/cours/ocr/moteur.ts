// The window's one recognition engine: a worker of ours that draws the pages,
// makes the grey picture and runs Tesseract with its French model (in
// workers of its own, which it starts: one a core but one, at most four,
// each reading a band of the page), so that neither the page's pixels nor
// the engine's analysis ever cross the window's thread; only the word table
// comes back. Created on first use and released 60 s after the last
// recognition ends (2 s once a whole document is done), or when the window's
// last workshop screen closes.
//
//   (none) ──moteurOcr()──▶ starting ──ok──▶ ready ◀──use── (timer cancelled)
//      ▲                       │ failed: forgotten, the next use tries again
//      └──── 60 s idle (2 s after a whole document), or the last workshop
//            closes: terminated; every
//            recognition under way then fails with `MoteurArrete`
//
// Every file the engine reads comes from the program's own files under
// /tesseract/ (worker, single-file cores, French model): nothing is fetched
// from elsewhere, and a missing file is an error, not a download.
import { nombreDeMoteurs } from "./decoupe";
import type { ResultatOcr } from "./regles";

/** A page to recognise: the address its document was opened from, that document's fingerprint, the page. */
export interface DemandeOcr {
  adresse: string;
  empreinte: string | null;
  page: number;
}

/** A page recognised: its word table, how long the worker drew and the engines read, and each band's engine. */
export interface PageReconnue {
  resultat: ResultatOcr;
  dessinMs: number;
  moteurMs: number;
  bandesMs?: number[];
}

/** What the recognition worker offers once started. */
export interface TravailleurOcr {
  recognize(demande: DemandeOcr): Promise<PageReconnue>;
  terminate(): unknown;
}

export interface MoteurOcr {
  reconnaitre(demande: DemandeOcr): Promise<PageReconnue>;
}

/** A recognition cut short because the engine was terminated: the page is not done. */
export class MoteurArrete extends Error {
  constructor() {
    super("moteur de reconnaissance arrêté");
    this.name = "MoteurArrete";
  }
}

export const DELAI_LIBERATION_MS = 60_000;
/**
 * The delay once a whole document is done: the engine and its worker hold
 * 0.5 GB or more by then, and nothing is left to read (a use meanwhile, by
 * another workshop, keeps the engine).
 */
export const DELAI_LIBERATION_DOCUMENT_MS = 2_000;
export const DOSSIER_MOTEUR = "/tesseract/";

/** The messages of the recognition worker, both ways. */
export type MessageVersOcr = { id: number; demarrer: string; moteurs: number } | ({ id: number } & DemandeOcr);
export type MessageDeOcr = { id: number; ok: PageReconnue | true } | { id: number; err: string };

/** Starts the recognition worker, and the engine in it, from the program's files. */
async function demarrerTravailleur(): Promise<TravailleurOcr> {
  const worker = new Worker(new URL("./reconnaissance.worker.ts", import.meta.url), { type: "module" });
  const attentes = new Map<number, { resoudre: (v: PageReconnue | true) => void; rejeter: (e: Error) => void }>();
  let suivant = 0;
  const toutRejeter = (e: Error): void => {
    for (const a of attentes.values()) a.rejeter(e);
    attentes.clear();
  };
  worker.onmessage = (e: MessageEvent<MessageDeOcr>) => {
    const r = e.data;
    const a = attentes.get(r.id);
    if (!a) return;
    attentes.delete(r.id);
    if ("ok" in r) a.resoudre(r.ok);
    else a.rejeter(new Error(r.err));
  };
  worker.onerror = (e) => {
    e.preventDefault();
    console.error("[ocr] moteur :", e.message);
    toutRejeter(new Error(e.message || "moteur de reconnaissance en échec"));
  };
  const demander = (m: Omit<MessageVersOcr, "id">): Promise<PageReconnue | true> =>
    new Promise((resoudre, rejeter) => {
      const id = ++suivant;
      attentes.set(id, { resoudre, rejeter });
      worker.postMessage({ ...m, id });
    });
  try {
    await demander({ demarrer: new URL(DOSSIER_MOTEUR, window.location.href).href, moteurs: nombreDeMoteurs(navigator.hardwareConcurrency) });
  } catch (e) {
    worker.terminate();
    throw e;
  }
  return {
    recognize: async (demande) => (await demander(demande)) as PageReconnue,
    terminate: () => {
      worker.terminate();
      toutRejeter(new MoteurArrete());
    },
  };
}

let demarrer: () => Promise<TravailleurOcr> = demarrerTravailleur;
let courant: Promise<TravailleurOcr> | null = null;
let minuteur: ReturnType<typeof setTimeout> | null = null;
const enVol = new Set<(e: Error) => void>();
let ateliers = 0;

function annulerLiberation(): void {
  if (minuteur !== null) clearTimeout(minuteur);
  minuteur = null;
}

function programmerLiberation(delai = DELAI_LIBERATION_MS): void {
  annulerLiberation();
  if (enVol.size > 0 || !courant) return;
  minuteur = setTimeout(() => void terminerMoteur(), delai);
}

/** A whole document is done: the engine is released shortly unless used meanwhile. */
export function libererMoteurBientot(): void {
  programmerLiberation(DELAI_LIBERATION_DOCUMENT_MS);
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
    reconnaitre(demande) {
      annulerLiberation();
      if (courant !== moteur) return Promise.reject(new MoteurArrete());
      return new Promise<PageReconnue>((resolve, reject) => {
        const rejeter = (e: Error): void => reject(e);
        enVol.add(rejeter);
        t.recognize(demande).then(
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
  demarrer = f ?? demarrerTravailleur;
}
