// The window's side of the archive reader: the bytes go to a worker of their
// own, ended after `DELAI_ARCHIVE_MS` without a word from it; its long tables
// come back as texts in parts. `lireArchiveAParte` parses them and puts the
// archive back together; `ouvrirArchiveEnFlux` hands them on one at a time,
// for an import that merges each as it comes. Where there are no workers
// (the test runner), the same reader runs in this thread.
import { RefusTraduit, dansUnWorkerBorne, type ReponseTravail } from "../../lib/travail";
import { traduire } from "../../lib/i18n";
import { lireArchive, recomposition, type ArchiveLue, type PartieTexte, type TeteTexte } from "./archive-lue";
import { estPartieDeRevisions, preparerRevisions, type RevisionsEnTexte } from "./revisions-en-texte";

export const DELAI_ARCHIVE_MS = 120_000;
const TEXTE_DELAI = "lecture de l'archive trop longue, arrêtée";
/** Parts sent and not yet taken: a few, so that the reader works while the window merges, never the whole file. */
const PARTIES_EN_VOL = 8;
/**
 * The same when the review logs' parts go through the workers making their
 * texts: a part then goes from the reader to the window, to a worker and
 * back before it is taken, and with eight in flight the merge waited for
 * them 7 s of 19 at a load of 11 (bench/README.md).
 */
const PARTIES_EN_VOL_PREPAREES = 24;
/** Rows per part of a file merged as it is read: each part is parsed, checked and merged in one task of the window. */
export const LIGNES_PAR_PARTIE_EN_FLUX = 2_000;

const creerWorker = (): Worker => new Worker(new URL("./archive.worker.ts", import.meta.url), { type: "module" });

/**
 * Workers making review logs' parts into texts (./revisions.worker.ts), a
 * few side by side: the reader's worker inflates and cuts the file, and the
 * parts' parse and texts, done there too, made it the import's pace. Each
 * part goes to the next worker in turn; its answer is awaited in order by
 * `suivant`. Without workers, each part is made here.
 */
function preparateurs(): { preparer(octets: Uint8Array): Promise<RevisionsEnTexte>; arreter(): void } {
  if (typeof Worker !== "function") return { preparer: async (octets) => preparerRevisions(octets), arreter: () => undefined };
  const nombre = Math.min(3, Math.max(1, (navigator.hardwareConcurrency || 2) - 3));
  const workers: { worker: Worker; attentes: { resoudre(r: RevisionsEnTexte): void; rejeter(e: unknown): void }[] }[] = [];
  let tour = 0;
  return {
    preparer(octets) {
      if (workers.length < nombre) {
        const w = { worker: new Worker(new URL("./revisions.worker.ts", import.meta.url), { type: "module" }), attentes: [] as (typeof workers)[number]["attentes"] };
        w.worker.onmessage = (e: MessageEvent<RevisionsEnTexte>) => w.attentes.shift()?.resoudre(e.data);
        w.worker.onerror = (e) => {
          for (const a of w.attentes.splice(0)) a.rejeter(new Error(e.message || "worker"));
        };
        workers.push(w);
      }
      const w = workers[tour++ % workers.length]!;
      return new Promise<RevisionsEnTexte>((resoudre, rejeter) => {
        w.attentes.push({ resoudre, rejeter });
        w.worker.postMessage(octets, [octets.buffer as ArrayBuffer]);
      });
    },
    arreter() {
      for (const { worker } of workers.splice(0)) worker.terminate();
    },
  };
}

export async function lireArchiveAParte(octets: Uint8Array, creer?: () => Worker): Promise<ArchiveLue> {
  if (!creer && typeof Worker !== "function") return lireArchive(octets);
  const parties = recomposition();
  const lue = await dansUnWorkerBorne<ArchiveLue>(
    creer ?? creerWorker,
    octets,
    [],
    DELAI_ARCHIVE_MS,
    TEXTE_DELAI,
    (p) => parties.ajouter(p as PartieTexte),
  );
  return parties.recomposer(lue);
}

/**
 * What the reader of an archive read in parts hands on, in this order: the
 * names, then for each file cut in parts its rest and its parts, then the
 * archive without them, with the archive's bytes when they were handed over.
 * Names that come with the bytes (or the file) end the read (the entry asked
 * for is not there): nothing more comes.
 */
export type EvenementArchive =
  | { noms: string[]; octets?: Uint8Array | Blob }
  | { tete: TeteTexte }
  | { partie: PartieLue }
  | { fin: ArchiveLue; octets?: Uint8Array };

/** A part as the reader hands it on: its text, or (a progression's review logs) the rows as the store's request carries them, its text then empty. */
export type PartieLue = PartieTexte & { revisions?: RevisionsEnTexte };

export interface ArchiveEnFlux {
  /** The next event; throws the reader's failure. After `fin`, nothing more comes. */
  suivant(): Promise<EvenementArchive>;
  /** Stops the reader. */
  arreter(): void;
}

/**
 * Reads an archive whose long tables are handed on one part at a time (the
 * long tables of its JSON files are left empty in `fin`'s values): at most
 * `PARTIES_EN_VOL` parts wait to be taken, so the window holds a few parts,
 * never the whole file. Given a picked file (`Blob`), the worker reads it
 * itself by slices: neither the window nor the worker ever holds the archive
 * whole. Given bytes with `ceder`, they are handed to the worker rather than
 * copied (`octets` is then empty here) and come back with `fin`: a large
 * archive is held once, not twice. With `exiger` (and a file, or `ceder`),
 * an archive that holds no entry of that name (last segment) is not read:
 * its bytes or its file come back with the names. Unless `revisions` is
 * false, the parts of a progression's review logs come as `revisions`
 * (./revisions-en-texte).
 */
export function ouvrirArchiveEnFlux(
  octets: Uint8Array | Blob,
  options: { creer?: () => Worker; pas?: number; ceder?: boolean; exiger?: string; revisions?: boolean } = {},
): ArchiveEnFlux {
  const revisions = options.revisions !== false;
  // An event, or a part whose review logs are being made into texts.
  const file: (EvenementArchive | Promise<EvenementArchive>)[] = [];
  const faiseurs = revisions ? preparateurs() : null;
  const enPartie = (partie: PartieTexte): EvenementArchive | Promise<EvenementArchive> =>
    faiseurs && estPartieDeRevisions(partie)
      ? faiseurs.preparer(partie.octets).then((r) => ({ partie: { nom: partie.nom, cle: partie.cle, octets: new Uint8Array(0), revisions: r } }))
      : { partie };
  let echec: unknown = null;
  let arrete = false;
  let attente: (() => void) | null = null;
  const reveiller = (): void => {
    const a = attente;
    attente = null;
    a?.();
  };
  const pousser = (e: EvenementArchive | Promise<EvenementArchive>): void => {
    // A failed part fails the read where it comes; until then it must not count as unhandled.
    if (e instanceof Promise) e.catch(() => undefined);
    file.push(e);
    reveiller();
  };
  const echouer = (erreur: unknown): void => {
    echec ??= erreur;
    reveiller();
  };
  // Told each time a part is taken, and when the reader is stopped.
  let partiePrise: () => void;
  let arreter: () => void;
  if (!options.creer && typeof Worker !== "function") {
    let prises: (() => void) | null = null;
    let enAttente = 0;
    const liberer = (): void => {
      const p = prises;
      prises = null;
      p?.();
    };
    partiePrise = () => {
      enAttente -= 1;
      liberer();
    };
    arreter = liberer;
    lireArchive(octets, undefined, {
      pas: options.pas ?? LIGNES_PAR_PARTIE_EN_FLUX,
      noms: (noms) => pousser({ noms }),
      tete: (tete) => pousser({ tete }),
      partie: async (partie) => {
        while (enAttente >= PARTIES_EN_VOL && !arrete) await new Promise<void>((r) => (prises = r));
        if (arrete) throw new Error(traduire(TEXTE_DELAI));
        enAttente += 1;
        pousser(enPartie(partie));
      },
    }).then((lue) => pousser({ fin: lue }), echouer);
  } else {
    const worker = (options.creer ?? creerWorker)();
    let minuteur: ReturnType<typeof setTimeout> | undefined;
    const armer = (): void => {
      clearTimeout(minuteur);
      minuteur = setTimeout(() => {
        worker.terminate();
        echouer(new Error(traduire(TEXTE_DELAI)));
      }, DELAI_ARCHIVE_MS);
    };
    const finir = (): void => {
      clearTimeout(minuteur);
      worker.terminate();
    };
    const toutArreter = (): void => {
      finir();
      faiseurs?.arreter();
    };
    arreter = toutArreter;
    partiePrise = () => {
      armer();
      worker.postMessage({ encore: 1 });
    };
    worker.onmessage = (e: MessageEvent<ReponseTravail<ArchiveLue> & { noms?: string[]; rendus?: Uint8Array | Blob; tete?: TeteTexte; octets?: Uint8Array }>) => {
      const r = e.data;
      if (r.noms && r.rendus) {
        finir();
        pousser({ noms: r.noms, octets: r.rendus });
        return;
      }
      if (r.noms) pousser({ noms: r.noms });
      else if (r.tete) pousser({ tete: r.tete });
      else if (r.partie) pousser(enPartie(r.partie as PartieTexte));
      else {
        finir();
        if (r.ok) pousser(r.octets ? { fin: r.ok, octets: r.octets } : { fin: r.ok });
        else echouer(typeof r.cle === "string" ? new RefusTraduit(r.cle, r.params) : new Error(r.err ?? "?"));
        return;
      }
      armer();
    };
    worker.onerror = (e) => {
      finir();
      echouer(new Error(e.message || "worker"));
    };
    armer();
    // A file crosses as a handle on it, never its bytes.
    const fichier = !ArrayBuffer.isView(octets);
    const ceder = options.ceder === true && !fichier;
    const exiger = (ceder || fichier) && options.exiger ? { exiger: options.exiger } : {};
    const message = { octets, enVol: faiseurs ? PARTIES_EN_VOL_PREPAREES : PARTIES_EN_VOL, pas: options.pas ?? LIGNES_PAR_PARTIE_EN_FLUX, rendre: ceder, ...exiger };
    // A view on part of a larger buffer is copied: handing the buffer over would empty its other views.
    const entiere = !fichier && octets.byteOffset === 0 && octets.byteLength === octets.buffer.byteLength;
    if (ceder && entiere) worker.postMessage(message, [octets.buffer as ArrayBuffer]);
    else worker.postMessage(message);
  }

  return {
    async suivant() {
      for (;;) {
        const suivante = file.shift();
        if (suivante) {
          const e = await suivante;
          if ("partie" in e) partiePrise();
          // Every part came before the end: the workers making texts are done, and their heaps go now, not after the import.
          if ("fin" in e) faiseurs?.arreter();
          return e;
        }
        if (echec !== null) throw echec;
        if (arrete) throw new Error(traduire(TEXTE_DELAI));
        await new Promise<void>((r) => (attente = r));
      }
    },
    arreter() {
      arrete = true;
      arreter();
    },
  };
}
