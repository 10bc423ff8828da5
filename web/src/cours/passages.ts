// Reading passes of a document (`doc_passes`): each time the student reads a
// course document again is one pass, numbered 1 to `PASSAGES_MAX`. These are
// the reads and writes the rest of the program builds on (the re-reading
// rhythm counts a followed document's passes as its first steps). They take
// the local database as an argument, so tests run them over a real vault.
// The rules of the six dots and their tooltip follow, pure; the dots
// themselves are RondsPassages.tsx, the chrono chrono.ts and Chrono.tsx.
import type { BaseLocale, LigneBrute } from "../db";
import { localeIntl, traduire } from "../lib/i18n";

export const PASSAGES_MAX = 6;

export interface PassageLecture {
  readonly id: string;
  /** The pass's number; 0 when the stored value is not a number. */
  readonly rank: number;
  /** `done_at`, else `created_at`, else "". */
  readonly doneAt: string;
  readonly minutes: number | null;
}

export type BasePassages = Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "nouvelId">;

const vivante = (r: LigneBrute): boolean => r.deleted_at === null || r.deleted_at === undefined;

function passageDe(r: LigneBrute): PassageLecture {
  const rang = Number(r.rank);
  const minutes = Number(r.minutes);
  const doneAt = typeof r.done_at === "string" && r.done_at !== "" ? r.done_at : typeof r.created_at === "string" ? r.created_at : "";
  return {
    id: String(r.id),
    rank: typeof r.rank === "number" || (typeof r.rank === "string" && r.rank.trim() !== "") ? (Number.isFinite(rang) ? rang : 0) : 0,
    doneAt,
    minutes: r.minutes === null || r.minutes === undefined || !Number.isFinite(minutes) ? null : minutes,
  };
}

export function creerPassages(base: BasePassages, maintenant: () => number = Date.now) {
  const { localDB } = base;

  /** Document id → its live passes, by rank ascending (rows without a document are skipped). */
  function lirePassagesParDocument(): Map<string, PassageLecture[]> {
    const parDoc = new Map<string, PassageLecture[]>();
    for (const r of localDB.valeurs("doc_passes")) {
      if (!vivante(r) || typeof r.document_id !== "string" || r.document_id === "") continue;
      let liste = parDoc.get(r.document_id);
      if (!liste) parDoc.set(r.document_id, (liste = []));
      liste.push(passageDe(r));
    }
    for (const liste of parDoc.values()) liste.sort((a, b) => a.rank - b.rank);
    return parDoc;
  }

  function lignesDu(documentId: string): LigneBrute[] {
    const out: LigneBrute[] = [];
    for (const r of localDB.valeurs("doc_passes")) if (vivante(r) && r.document_id === documentId) out.push(r);
    return out;
  }

  function lirePassages(documentId: string): PassageLecture[] {
    return lignesDu(documentId)
      .map(passageDe)
      .sort((a, b) => a.rank - b.rank);
  }

  /**
   * Brings the document up to `nombre` passes (at most six): the new ones are
   * dated `instant` (else now) and only the last carries `minutes`. Answers
   * how many were added.
   */
  async function poserPassages(documentId: string, nombre: number, minutes?: number | null, instant?: string | null): Promise<number> {
    const existants = lignesDu(documentId).length;
    const cible = Math.min(PASSAGES_MAX, Math.max(0, Math.trunc(Number.isFinite(nombre) ? nombre : 0)));
    if (cible <= existants) return 0;
    const quand = instant ?? new Date(maintenant()).toISOString();
    for (let rang = existants + 1; rang <= cible; rang++) {
      await base.writeRow("doc_passes", base.nouvelId(), {
        document_id: documentId,
        rank: rang,
        done_at: quand,
        minutes: rang === cible && typeof minutes === "number" && Number.isFinite(minutes) ? minutes : null,
      });
    }
    return cible - existants;
  }

  /** Deletes the document's passes above `rang`; answers how many. */
  async function retirerPassagesAuDela(documentId: string, rang: number): Promise<number> {
    const seuil = Math.max(0, Math.trunc(Number.isFinite(rang) ? rang : 0));
    const aRetirer = lignesDu(documentId).filter((r) => passageDe(r).rank > seuil);
    for (const r of aRetirer) await base.removeRow("doc_passes", String(r.id));
    return aRetirer.length;
  }

  /** Deletes every pass of the document (the document is being deleted). */
  async function oublierPassages(documentId: string): Promise<void> {
    for (const r of lignesDu(documentId)) await base.removeRow("doc_passes", String(r.id));
  }

  return { lirePassagesParDocument, lirePassages, poserPassages, retirerPassagesAuDela, oublierPassages };
}

export type Passages = ReturnType<typeof creerPassages>;

// ---- The dots and their tooltip ----

/** What a click on dot `d` (1 to 6) does, with `nombre` passes stored. */
export type ClicRond =
  /** Remove the passes above `auDela`. */
  | { readonly action: "retirer"; readonly auDela: number }
  /** Ask before declaring `n` passes at once, up to `total`. */
  | { readonly action: "confirmer"; readonly n: number; readonly total: number }
  /** Add the next pass with these minutes. */
  | { readonly action: "poser"; readonly minutes: number | null }
  /** Add the next pass after asking how long it took. */
  | { readonly action: "demander" };

/**
 * The meaning of a click on a dot. Clicking a filled dot goes back to it,
 * except the last filled one, which removes its own pass; clicking beyond the
 * next one declares several at once; the next one takes the measured minutes
 * (the workshop's chrono; none under one minute) or asks for them (the library).
 */
export function clicSurRond(d: number, nombre: number, minutesMesurees?: number | null): ClicRond {
  const remplis = Math.min(PASSAGES_MAX, Math.max(0, nombre));
  if (d <= remplis) return { action: "retirer", auDela: d === remplis ? d - 1 : d };
  if (d > remplis + 1) return { action: "confirmer", n: d - remplis, total: d };
  if (minutesMesurees === undefined || minutesMesurees === null) return { action: "demander" };
  return { action: "poser", minutes: minutesMesurees >= 1 ? Math.round(minutesMesurees) : null };
}

/** The minutes typed in the prompt: a whole number above 0, else none (the pass counts anyway). */
export function minutesSaisies(reponse: string | null): number | null {
  if (reponse === null || !/^\s*\d+\s*$/.test(reponse)) return null;
  const n = Number.parseInt(reponse, 10);
  return n > 0 ? n : null;
}

/** A pass's duration: "45 min", "1 h", "1 h 05"; null for a missing or non-positive value. */
export function dureePassage(minutes: number | null | undefined): string | null {
  if (typeof minutes !== "number" || !Number.isFinite(minutes) || minutes <= 0) return null;
  const m = Math.round(minutes);
  if (m < 60) return traduire("{n} min", { n: m });
  const h = Math.floor(m / 60);
  const reste = m % 60;
  return reste === 0 ? traduire("{h} h", { h }) : traduire("{h} h {m}", { h, m: String(reste).padStart(2, "0") });
}

function jourCourt(instant: string): string {
  const d = new Date(instant);
  return instant === "" || Number.isNaN(d.getTime()) ? "?" : d.toLocaleDateString(localeIntl(), { day: "numeric", month: "short" });
}

/** The dots' tooltip: one line per pass, and the rhythm's hint as a last line when there is one. */
export function textePassages(passes: readonly PassageLecture[], indice?: string | null): string {
  const lignes =
    passes.length === 0
      ? [traduire("Jamais déclaré — clique un rond quand tu l'as relu.")]
      : passes.map((p) => {
          const duree = dureePassage(p.minutes);
          return duree === null ? `${p.rank}. ${jourCourt(p.doneAt)}` : `${p.rank}. ${jourCourt(p.doneAt)} — ${duree}`;
        });
  if (indice) lignes.push(indice);
  return lignes.join("\n");
}
