// The sides of the queued cards, rendered ahead of their showing.
//
// For each queue item: its recto, verso and extra, and its context items,
// each made safe and typeset (`htmlCarte`), with the addresses of its
// pictures; and, for a type-in card, the expected answer. In the background,
// item after item, the pictures an item uses are looked up and decoded first
// (the occlusion picture and every `data-mkey` of its text fields), then its
// sides are rendered with their addresses. A card shown before its turn came
// is rendered at once, typeset but with only the addresses already known.
import { mesurer } from "../../db/mesures";
import type { StudyQueueItem } from "../file";
import { cardFaces, clesImages, htmlCarte, prechaufferImages, texteDeCote, urlsConnues, type HtmlSur } from "../rendu";

export interface ContexteRendu {
  readonly label: string;
  readonly html: HtmlSur;
}

export interface CarteRendue {
  readonly recto: HtmlSur;
  readonly verso: HtmlSur;
  readonly extra: HtmlSur;
  readonly contexte: readonly ContexteRendu[];
  /** The expected answer of a type-in card; null for the other cards. */
  readonly attendu: string | null;
  /** Rendered with the addresses of all its pictures. */
  readonly complete: boolean;
}

function texte(v: unknown): string {
  return typeof v === "string" ? v : "";
}

function contextes(item: StudyQueueItem): { label: string; html: string }[] {
  const brut: unknown = item.fields.context;
  if (!Array.isArray(brut)) return [];
  return (brut as unknown[])
    .filter((c): c is { label?: unknown; html?: unknown } => c !== null && typeof c === "object")
    .map((c) => ({ label: texte(c.label), html: texte(c.html) }));
}

/** Type-in applies to a "basic" note with `typein` only. */
export function estSaisie(item: StudyQueueItem): boolean {
  return item.noteType === "basic" && item.fields.typein === true;
}

/** The image keys an item shows: its occlusion picture and the pictures of its text fields. */
export function clesDeLItem(item: StudyQueueItem): string[] {
  const cles = new Set<string>();
  if (item.noteType === "image_occlusion" && typeof item.fields.imageKey === "string" && item.fields.imageKey !== "") {
    cles.add(item.fields.imageKey);
  }
  for (const cle of ["text", "front", "back", "extra", "latex"] as const) for (const k of clesImages(texte(item.fields[cle]))) cles.add(k);
  for (const c of contextes(item)) for (const k of clesImages(c.html)) cles.add(k);
  return [...cles];
}

/** Renders an item's sides with the picture addresses given. */
export function rendreItem(item: StudyQueueItem, urls: ReadonlyMap<string, string>, complete: boolean): CarteRendue {
  const etapes = etapesDeRendu(item, urls, complete);
  for (;;) {
    const r = etapes.next();
    if (r.done) return r.value;
  }
}

/**
 * The same, one side per step (TeX makes a side cost tens of milliseconds
 * on a busy machine): the background rendering hands the page back between
 * steps, so that a key never waits for a whole card.
 */
function* etapesDeRendu(item: StudyQueueItem, urls: ReadonlyMap<string, string>, complete: boolean): Generator<void, CarteRendue> {
  const faces = cardFaces(item.noteType, item.fields, item.templateIndex);
  const recto = htmlCarte(faces.recto, urls);
  yield;
  const verso = htmlCarte(faces.verso, urls);
  yield;
  const extra = htmlCarte(texte(item.fields.extra), urls);
  const contexte = contextes(item).map((c) => ({ label: c.label, html: htmlCarte(c.html, urls) }));
  return { recto, verso, extra, contexte, attendu: estSaisie(item) ? texteDeCote(texte(item.fields.back)) : null, complete };
}

/**
 * How many items, from the current one on, are rendered ahead. A student
 * grades one card in a few seconds at best, and one renders in a few tasks:
 * rendering the whole fetch (fifty cards, three sides each) filled the first
 * grades of a session with tasks of 10–50 ms that a key waited for, and with
 * garbage for the collector.
 */
export const CARTES_EN_AVANCE = 4;

/** The rendered sides of a session's cards, by card id, filled in the background. */
export class RendusDeSeance {
  private readonly rendus = new Map<string, CarteRendue>();
  private readonly attente: StudyQueueItem[] = [];
  private readonly vus = new Set<string>();
  private actif = false;
  private ferme = false;
  private readonly abonnes = new Set<() => void>();
  private version = 0;

  constructor(private readonly pause: (fn: () => void) => void = (fn) => setTimeout(fn, 0)) {}

  abonner = (rappel: () => void): (() => void) => {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  };

  /** Changes each time an item has been rendered in the background. */
  versionCourante = (): number => this.version;

  /** The sides of an item: rendered ahead, else at once with the addresses already known. */
  de(item: StudyQueueItem): CarteRendue {
    const connu = this.rendus.get(item.cardId);
    if (connu) return connu;
    const immediat = rendreItem(item, urlsConnues(clesDeLItem(item)), false);
    this.rendus.set(item.cardId, immediat);
    return immediat;
  }

  /** Queues the items not rendered yet, in queue order from `depuis` (the current card first), `CARTES_EN_AVANCE` of them. */
  preparer(file: readonly StudyQueueItem[], depuis: number): void {
    for (const item of file.slice(depuis, depuis + CARTES_EN_AVANCE)) {
      if (this.vus.has(item.cardId)) continue;
      this.vus.add(item.cardId);
      this.attente.push(item);
    }
    this.relancer();
  }

  /** Stops the background work (the screen is gone); what was queued is kept for `ouvrir`. */
  fermer(): void {
    this.ferme = true;
  }

  /** Resumes the background work (the screen is drawn again). */
  ouvrir(): void {
    this.ferme = false;
    this.relancer();
  }

  private relancer(): void {
    if (this.actif || this.ferme || this.attente.length === 0) return;
    this.actif = true;
    this.pause(() => void this.suivant());
  }

  private async suivant(): Promise<void> {
    if (this.ferme) {
      this.actif = false;
      return;
    }
    const item = this.attente.shift();
    if (!item) {
      this.actif = false;
      return;
    }
    try {
      const cles = clesDeLItem(item);
      const urls = cles.length > 0 ? await prechaufferImages(cles) : new Map<string, string>();
      const deja = this.rendus.get(item.cardId);
      // A card without pictures rendered at once is already complete.
      if (!deja || cles.length > 0) {
        const etapes = etapesDeRendu(item, urls, true);
        let rendu: CarteRendue | null = null;
        while (rendu === null) {
          const debut = performance.now();
          const r = etapes.next();
          mesurer("rendu d'avance", debut);
          if (r.done) rendu = r.value;
          else await new Promise<void>((suite) => this.pause(suite));
          if (this.ferme) {
            // Taken up again from the start when the screen comes back.
            this.attente.unshift(item);
            this.actif = false;
            return;
          }
        }
        // Rendered at once meanwhile (the screen reached it): without
        // pictures that rendering is the same, and stays.
        const montre = this.rendus.get(item.cardId);
        if (!montre || cles.length > 0) {
          this.rendus.set(item.cardId, rendu);
          this.version++;
          if (montre) for (const rappel of this.abonnes) rappel();
        }
      }
    } catch (erreur) {
      console.warn("[images]", erreur);
    }
    this.actif = false;
    this.relancer();
  }
}
