// The recognition state of one document open in the workshop: its stored
// results, the pages done, the automatic queue and the one run under way.
//
//  new document ─▶ loading ─▶ ready ──signalerPageVide──▶ queue (≤ 24, nearest first)
//                                │  ◀── each run ends, the queue is served again
//                                ├─ reconnaitreUne / reconnaitreTout: clear the suspension, run
//                                │    (the whole document done: `liberer`, the engine goes soon)
//                                ├─ arreter: the page under way finishes, nothing more; suspended
//                                └─ oublier: as arreter, and every result forgotten
//
// What must stay true:
//  1. One run at a time (a scan for pages without text counts as one). What
//     the student asks while a stopped run finishes its page is done after it.
//  2. A result that ends after `oublier` (or after the document changed) is
//     neither stored nor shown.
//  3. A page cut short because the engine stopped is not marked done, so it
//     is recognised again later; any other failure marks it done, without words.
import { MoteurArrete } from "./moteur";
import { ajouterALaFile, prochaineDeLaFile, RESULTAT_VIDE, sansTexte, type ResultatOcr } from "./regles";

export interface AvanceOcr {
  faites: number;
  total: number;
  auto?: true;
  reperage?: true;
}

export interface InstantaneOcr {
  pages: ReadonlyMap<number, ResultatOcr>;
  pret: boolean;
  avance: AvanceOcr | null;
  suspendu: boolean;
  faites: ReadonlySet<number>;
  file: readonly number[];
}

/** What the state needs of the open PDF. */
export interface SourceOcr {
  readonly pages: number;
  reconnaitre(page: number, garder: () => boolean): Promise<ResultatOcr>;
  texteDePage(page: number): Promise<string>;
  /** The whole document is done: the engine's memory can go back soon, nothing is left to read. */
  liberer?(): void;
}

export interface ServicesEtatOcr {
  lire(documentId: string): Promise<Map<number, ResultatOcr>>;
  oublier(documentId: string): Promise<void>;
}

export interface EtatOcr {
  instantane(): InstantaneOcr;
  ecouter(rappel: () => void): () => void;
  changerDocument(documentId: string | null): void;
  changerSource(source: SourceOcr | null): void;
  changerPageCourante(page: number): void;
  signalerPageVide(page: number): void;
  reconnaitreUne(page: number): void;
  reconnaitreTout(): void;
  arreter(): void;
  oublier(): void;
  /** The screen leaves: the run stops before its next page and nothing more is shown. */
  fermer(): void;
}

export function creerEtatOcr(services: ServicesEtatOcr): EtatOcr {
  let documentId: string | null = null;
  let source: SourceOcr | null = null;
  let courante = 1;
  // Bumped by a document change, `oublier` and closing: a run of an older
  // generation stops and its results are dropped.
  let generation = 0;
  let enCours: { arret: boolean } | null = null;
  // What the student asked while a stopped run finishes its page: done when it ends.
  let enAttente: (() => void) | null = null;
  let etat: InstantaneOcr = { pages: new Map(), pret: false, avance: null, suspendu: false, faites: new Set(), file: [] };
  const ecouteurs = new Set<() => void>();

  const poser = (patch: Partial<InstantaneOcr>): void => {
    etat = { ...etat, ...patch };
    for (const e of [...ecouteurs]) e();
  };

  /** Runs pages; `document`: the run of the whole document, which leaves nothing to read when it ends. */
  async function lancer(pages: readonly number[], auto: boolean, document = false): Promise<void> {
    if (!source || !documentId || enCours || pages.length === 0) return;
    const run = { arret: false };
    const gen = generation;
    const src = source;
    enCours = run;
    poser({ avance: { faites: 0, total: pages.length, ...(auto ? { auto: true as const } : {}) } });
    let faites = 0;
    try {
      for (const page of pages) {
        if (run.arret || gen !== generation) break;
        let resultat: ResultatOcr;
        try {
          resultat = await src.reconnaitre(page, () => gen === generation);
        } catch (e) {
          if (e instanceof MoteurArrete) break;
          console.error(`[ocr] page ${page} :`, e);
          resultat = RESULTAT_VIDE;
        }
        if (gen !== generation) break;
        faites++;
        const pagesSuite = new Map(etat.pages).set(page, resultat);
        const faitesSuite = new Set(etat.faites).add(page);
        poser({
          pages: pagesSuite,
          faites: faitesSuite,
          avance: run.arret || !etat.avance ? etat.avance : { ...etat.avance, faites },
        });
      }
    } catch (e) {
      console.error("[ocr] reconnaissance impossible :", e);
    } finally {
      if (enCours === run) {
        enCours = null;
        if (gen === generation) poser({ avance: null });
        if (document && faites === pages.length && gen === generation) src.liberer?.();
        apresRun();
      }
    }
  }

  function apresRun(): void {
    const suite = enAttente;
    enAttente = null;
    if (suite) suite();
    else traiterFile();
  }

  /** A request made while a stopped run finishes: kept for its end. Answers whether it was kept. */
  function differer(f: () => void): boolean {
    if (!enCours) return false;
    if (enCours.arret) enAttente = f;
    return true;
  }

  function traiterFile(): void {
    if (enCours || etat.suspendu || !documentId || !etat.pret || !source) return;
    const file = etat.file.filter((p) => !etat.faites.has(p));
    const page = prochaineDeLaFile(file, courante);
    if (page === null) {
      if (file.length !== etat.file.length) poser({ file });
      return;
    }
    poser({ file: file.filter((p) => p !== page) });
    void lancer([page], true);
  }

  async function charger(id: string, gen: number): Promise<void> {
    try {
      const pages = await services.lire(id);
      if (gen !== generation) return;
      poser({ pages, faites: new Set(pages.keys()), pret: true });
    } catch (e) {
      if (gen !== generation) return;
      console.error("[ocr] résultats illisibles :", e);
      poser({ pret: true });
    }
    traiterFile();
  }

  function arreterRun(): void {
    if (enCours) enCours.arret = true;
  }

  return {
    instantane: () => etat,
    ecouter(rappel) {
      ecouteurs.add(rappel);
      return () => ecouteurs.delete(rappel);
    },
    changerDocument(id) {
      if (id === documentId) return;
      enAttente = null;
      documentId = id;
      generation++;
      arreterRun();
      enCours = null;
      courante = 1;
      poser({ pages: new Map(), pret: false, avance: null, suspendu: false, faites: new Set(), file: [] });
      if (id) void charger(id, generation);
    },
    changerSource(s) {
      source = s;
      traiterFile();
    },
    changerPageCourante(page) {
      courante = page;
    },
    signalerPageVide(page) {
      if (etat.suspendu || etat.faites.has(page) || etat.file.includes(page)) return;
      poser({ file: ajouterALaFile(etat.file, page, courante) });
      traiterFile();
    },
    reconnaitreUne(page) {
      if (etat.faites.has(page)) return;
      if (differer(() => this.reconnaitreUne(page))) return;
      if (etat.suspendu) poser({ suspendu: false });
      void lancer([page], false);
    },
    reconnaitreTout() {
      if (differer(() => this.reconnaitreTout()) || !source || !documentId) return;
      const src = source;
      const gen = generation;
      const run = { arret: false };
      enCours = run;
      poser({ suspendu: false, avance: { faites: 0, total: src.pages, reperage: true } });
      void (async () => {
        const liste: number[] = [];
        try {
          for (let p = 1; p <= src.pages; p++) {
            if (run.arret || gen !== generation) return;
            if (!etat.faites.has(p) && sansTexte(await src.texteDePage(p))) liste.push(p);
            if (!run.arret && gen === generation) poser({ avance: { faites: p, total: src.pages, reperage: true } });
          }
        } catch (e) {
          console.error("[ocr] repérage impossible :", e);
          return;
        } finally {
          if (enCours === run) {
            enCours = null;
            if (gen === generation) poser({ avance: null });
            if (run.arret) apresRun();
          }
        }
        if (run.arret || gen !== generation) return;
        poser({ file: etat.file.filter((p) => !liste.includes(p)) });
        await lancer(liste, false, true);
      })();
    },
    arreter() {
      enAttente = null;
      arreterRun();
      poser({ suspendu: true, file: [], avance: null });
    },
    oublier() {
      enAttente = null;
      arreterRun();
      generation++;
      enCours = null;
      const id = documentId;
      poser({ suspendu: true, file: [], avance: null, faites: new Set(), pages: new Map() });
      if (id) services.oublier(id).catch((e: unknown) => console.error("[ocr] oubli impossible :", e));
    },
    fermer() {
      enAttente = null;
      arreterRun();
      generation++;
      enCours = null;
      documentId = null;
      source = null;
      ecouteurs.clear();
    },
  };
}
