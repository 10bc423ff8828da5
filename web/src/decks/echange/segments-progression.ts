// The window's side of the text of `progression.json` made and deflated in
// workers (texte-progression.ts): it walks the text's sections, groups their
// steps into segments, sends each segment to a worker, and puts the deflated
// segments end to end in the text's order as the entry's one deflate
// stream, with the CRC-32 of the whole. The segments need not be made in
// that order: the review logs' are sent first.
//
// A segment's rows are written where their data lies: review logs by the
// worker holding their part of the table, so a segment ends where the next
// rows belong to another worker; notes and cards (rows sent with the
// segment) go to the worker with the least work given so far, and a part is
// given to the worker with the least at its turn, so that the workers end
// near together. A segment holds at most a few tens of thousands of rows,
// and a worker at most `SEGMENTS_PAR_WORKER` segments not yet answered, so
// that the rows sent ahead stay few while each worker always has the next
// one waiting.
import { blocStocke, combinerCrc, crc32 } from "../../lib/jointure-deflate";
import type { DeflateeEnPieces } from "../../lib/zip";
import { mesurer } from "../../db/mesures";
import type { ElementTexte, MessageTexte, ReponseTexte, SegmentTexte } from "./texte-progression";

/**
 * A section of the text: its steps, walked when its turn comes. A section
 * `dAbord` is walked before the others (the review logs, whose segments
 * cost the window least and the workers most), the others in the text's
 * order; a segment never spans two sections.
 */
export interface SectionTexte {
  etapes(): AsyncIterable<EtapeTexte>;
  dAbord?: boolean;
}

/** A step of the text: text written as it is, a message to a worker, or rows (for `worker`, or any where null). */
export type EtapeTexte =
  | { texte: string }
  | { worker: number; message: MessageTexte }
  | { element: ElementTexte; worker: number | null; lignes: number };

/** Rows of a segment, at most (a part of the review logs is some 50,000). */
const LIGNES_PAR_SEGMENT = 60_000;
/** Rows of a segment that any worker may write (notes, cards), at most: they are sent with it. */
const LIGNES_LIBRES_PAR_SEGMENT = 10_000;
/** Segments sent to a worker and not answered yet, at most. */
const SEGMENTS_PAR_WORKER = 8;
/** Segments of a section, at most: their places in the text are counted by section. */
const PLACES_PAR_SECTION = 1 << 20;

const VIRGULE = new Uint8Array([0x2c]);

/** How work is spread over `n` workers: each rows given so far. */
export class Repartition {
  private readonly charges: number[];
  constructor(readonly n: number) {
    this.charges = new Array<number>(n).fill(0);
  }

  /** The worker with the least rows given so far (the first of equals), now given `lignes` more. */
  choisir(lignes: number): number {
    let w = 0;
    for (let i = 1; i < this.n; i++) if (this.charges[i]! < this.charges[w]!) w = i;
    this.donner(w, lignes);
    return w;
  }

  donner(w: number, lignes: number): void {
    this.charges[w] = this.charges[w]! + lignes;
  }
}

/**
 * The deflate stream of the text made of `sections` in their order, made by
 * `workers` (progression.worker.ts), in segments: each segment's stream is
 * handed to `surSegment` as soon as made (in any order: the very pieces
 * answered), and `compter` gets each segment's review logs. A failing worker
 * fails the whole; the caller ends the workers.
 */
export async function deflaterTexteEnWorkers(
  workers: readonly Worker[],
  repartition: Repartition,
  sections: readonly SectionTexte[],
  compter: (n: number) => void,
  surSegment?: (octets: Uint8Array) => void,
): Promise<DeflateeEnPieces> {
  const faits: SegmentTexte[] = [];
  /** Each worker's segments sent and not answered. */
  const ouverts = workers.map(() => new Set<number>());
  const occupe = workers.map(() => 0);
  let echec: Error | null = null;
  let reveil: (() => void) | null = null;
  const reveiller = (): void => {
    const r = reveil;
    reveil = null;
    r?.();
  };
  const echouer = (e: Error): void => {
    echec ??= e;
    reveiller();
  };
  workers.forEach((w, i) => {
    w.onmessage = (e: MessageEvent<ReponseTexte>) => {
      const r = e.data;
      if ("segment" in r) {
        ouverts[i]!.delete(r.segment);
        faits[r.segment] = r.ok;
        occupe[i] = occupe[i]! + r.ok.totalMs;
        compter(r.ok.nombre);
        surSegment?.(r.ok.octets);
      } else echouer(new Error("err" in r ? r.err : r.cle));
      reveiller();
    };
    w.onerror = (e) => echouer(new Error(e.message || "worker"));
  });
  const depart = performance.now();
  let attendu = 0;
  const attendre = async (pret: () => boolean): Promise<void> => {
    const t = performance.now();
    while (echec === null && !pret()) await new Promise<void>((r) => (reveil = r));
    attendu += performance.now() - t;
    if (echec !== null) throw echec;
  };

  let numero = 0;
  /** Each segment's place in the text: its section, then its rank there. */
  const places: number[] = [];
  let section = 0;
  let rang = 0;
  let elements: ElementTexte[] = [];
  let proprietaire: number | null = null;
  let lignes = 0;
  let libres = 0;
  const envoyer = async (dernier: boolean): Promise<void> => {
    if (elements.length === 0) return;
    const w = proprietaire ?? repartition.choisir(libres);
    if (proprietaire !== null) repartition.donner(w, libres);
    await attendre(() => ouverts[w]!.size < SEGMENTS_PAR_WORKER);
    const segment = numero++;
    ouverts[w]!.add(segment);
    places[segment] = section * PLACES_PAR_SECTION + rang++;
    workers[w]!.postMessage({ segment, elements, dernier } satisfies MessageTexte);
    elements = [];
    proprietaire = null;
    lignes = 0;
    libres = 0;
  };
  // The sections asked first, then the others in the text's order: the
  // last one always last, its last segment the entry's last.
  const ordre = [...sections.keys()].sort((a, b) => Number(!sections[a]!.dAbord) - Number(!sections[b]!.dAbord) || a - b);
  for (const k of ordre) {
    section = k;
    rang = 0;
    for await (const e of sections[k]!.etapes()) {
      if (echec !== null) throw echec;
      if ("texte" in e) {
        // Consecutive texts go as one element.
        const dernier = elements[elements.length - 1];
        if (dernier !== undefined && "texte" in dernier) dernier.texte += e.texte;
        else elements.push({ texte: e.texte });
        continue;
      }
      if ("message" in e) {
        workers[e.worker]!.postMessage(e.message);
        continue;
      }
      const ailleurs = e.worker !== null && proprietaire !== null && e.worker !== proprietaire;
      const plein = lignes > 0 && (lignes + e.lignes > LIGNES_PAR_SEGMENT || (e.worker === null && libres + e.lignes > LIGNES_LIBRES_PAR_SEGMENT));
      if (lignes > 0 && (ailleurs || plein)) await envoyer(false);
      proprietaire ??= e.worker;
      elements.push(e.element);
      lignes += e.lignes;
      if (e.worker === null) libres += e.lignes;
    }
    await envoyer(k === sections.length - 1);
  }
  mesurer("zip: segments tous envoyés (fenêtre)", depart);
  await attendre(() => ouverts.every((o) => o.size === 0));

  // The segments end to end, with a comma between two where the rows go on.
  const pieces: Uint8Array[] = [];
  let crc = 0;
  let taille = 0;
  let apresTexte = true;
  const enOrdre = [...faits.keys()].sort((a, b) => places[a]! - places[b]!).map((k) => faits[k]!);
  for (const s of enOrdre) {
    if (s.virgule && !apresTexte) {
      pieces.push(blocStocke(VIRGULE));
      crc = combinerCrc(crc, crc32(VIRGULE), 1);
      taille += 1;
    }
    pieces.push(s.octets);
    crc = combinerCrc(crc, s.crc, s.size);
    taille += s.size;
    if (s.fin !== "rien") apresTexte = s.fin === "texte";
  }
  const somme = (f: (s: SegmentTexte) => number): number => faits.reduce((n, s) => n + f(s), 0);
  mesurer("zip: lignes écrites en texte (workers, cumulé)", depart, depart + somme((s) => s.texteMs));
  mesurer("zip: parcours des segments (workers, cumulé)", depart, depart + somme((s) => s.parcoursMs ?? 0));
  mesurer("zip: segments faits (workers, cumulé)", depart, depart + somme((s) => s.totalMs));
  mesurer("zip: worker le plus occupé", depart, depart + Math.max(...occupe));
  mesurer("zip: worker le moins occupé", depart, depart + Math.min(...occupe));
  mesurer("zip: attente des workers (fenêtre)", depart, depart + attendu);
  return { size: taille, crc, pieces };
}
