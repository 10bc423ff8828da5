// Reading passes of a document (`doc_passes`): each time the student reads a
// course document again is one pass, numbered 1 to `PASSAGES_MAX`. These are
// the reads and writes the rest of the program builds on (the re-reading
// rhythm counts a followed document's passes as its first steps). They take
// the local database as an argument, so tests run them over a real vault.
// The rules of the six dots and their tooltip follow, pure; the dots
// themselves are RondsPassages.tsx, the chrono chrono.ts and Chrono.tsx.
import type { BaseLocale, LigneBrute } from "../db";
import { localeIntl, traduire } from "../lib/i18n";
import { SuiviTable, type Agregat } from "../lib/suivi";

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

/** A live pass with a document, as the follower of the table keeps it. */
interface EntreePassage {
  readonly doc: string;
  readonly row: LigneBrute;
  readonly passage: PassageLecture;
}

function entreeDe(r: LigneBrute): EntreePassage | null {
  if (!vivante(r) || typeof r.document_id !== "string" || r.document_id === "") return null;
  return { doc: r.document_id, row: r, passage: passageDe(r) };
}

// Each document's live passes in table order, from the table's changes. A
// pass that comes to a document by a change in place (moved, or deleted and
// restored) has its table place among that document's passes, unknown here:
// the document's list is then made again from the entries, in table order.
class PassagesParDocument implements Agregat<EntreePassage | null> {
  readonly parDoc = new Map<string, EntreePassage[]>();
  readonly aRefaire = new Set<string>();

  ajouter(e: EntreePassage | null): void {
    if (e === null) return;
    const liste = this.parDoc.get(e.doc);
    if (liste) liste.push(e);
    else this.parDoc.set(e.doc, [e]);
  }

  retirer(e: EntreePassage | null): void {
    if (e === null) return;
    const liste = this.parDoc.get(e.doc);
    const i = liste ? liste.indexOf(e) : -1;
    if (i < 0) this.aRefaire.add(e.doc);
    else if (liste!.length === 1) this.parDoc.delete(e.doc);
    else liste!.splice(i, 1);
  }

  remplacer(ancienne: EntreePassage | null, nouvelle: EntreePassage | null): void {
    const liste = ancienne && nouvelle && ancienne.doc === nouvelle.doc ? this.parDoc.get(ancienne.doc) : undefined;
    const i = liste ? liste.indexOf(ancienne as EntreePassage) : -1;
    if (i >= 0) {
      liste![i] = nouvelle as EntreePassage;
      return;
    }
    this.retirer(ancienne);
    if (nouvelle !== null) this.aRefaire.add(nouvelle.doc);
  }

  reconstruire(entrees: readonly (EntreePassage | null)[]): void {
    this.parDoc.clear();
    this.aRefaire.clear();
    for (const e of entrees) this.ajouter(e);
  }

  /** Makes the lists marked again from the entries, in table order. */
  refaire(entrees: readonly (EntreePassage | null)[]): void {
    if (this.aRefaire.size === 0) return;
    for (const doc of this.aRefaire) this.parDoc.delete(doc);
    for (const e of entrees) if (e !== null && this.aRefaire.has(e.doc)) this.ajouter(e);
    this.aRefaire.clear();
  }
}

export function creerPassages(base: BasePassages, maintenant: () => number = Date.now) {
  const { localDB } = base;
  // The library lists a pass count per document: each asks the table's
  // follower, never a walk of the table.
  const parDocument = new PassagesParDocument();
  const suivi = new SuiviTable<EntreePassage | null, LigneBrute>(
    {
      lignes: () => localDB.valeurs("doc_passes"),
      taille: () => localDB.count("doc_passes"),
      version: () => localDB.version("doc_passes"),
      touchees: (depuis) => localDB.touchees("doc_passes", depuis),
      ligne: (id) => localDB.getSync("doc_passes", id),
    },
    entreeDe,
    parDocument,
  );

  /** Each document's live passes in table order, up to date. */
  function listes(): ReadonlyMap<string, readonly EntreePassage[]> {
    suivi.aJour();
    if (parDocument.aRefaire.size > 0) parDocument.refaire(suivi.entrees());
    return parDocument.parDoc;
  }

  const parRang = (a: PassageLecture, b: PassageLecture): number => a.rank - b.rank;

  /** Document id → its live passes, by rank ascending (rows without a document are skipped). */
  function lirePassagesParDocument(): Map<string, PassageLecture[]> {
    listes();
    // Documents in the order of their first pass in the table, as a walk of it gives them.
    const parDoc = new Map<string, PassageLecture[]>();
    for (const e of suivi.entrees()) {
      if (e === null || parDoc.has(e.doc)) continue;
      parDoc.set(e.doc, (parDocument.parDoc.get(e.doc) ?? []).map((x) => x.passage).sort(parRang));
    }
    return parDoc;
  }

  function lignesDu(documentId: string): LigneBrute[] {
    return (listes().get(documentId) ?? []).map((e) => e.row);
  }

  function lirePassages(documentId: string): PassageLecture[] {
    return (listes().get(documentId) ?? []).map((e) => e.passage).sort(parRang);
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
