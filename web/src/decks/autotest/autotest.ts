// Self-tests: a batch of cards drawn from chosen decks, each answered "I knew
// it" or not, and a mark out of 20. Nothing is rescheduled and no review is
// logged: a self-test writes only its own `autotests` row.
//
// The drawing and the mark are pure; the random source and the clock come in
// as arguments, so a test or a benchmark can fix them.
// The store writes through the local database, which announces the change.
import type { AccesEpreuves, LigneQcm } from "../epreuves/acces";
import { estObjet, nombreFini, texteDe } from "../qcm";

export interface PaquetChoisi {
  readonly id: string;
  readonly nom: string;
}

export interface CarteTiree {
  readonly cardId: string;
  readonly noteId: string;
  readonly noteType: string;
  readonly templateIndex: number;
  readonly fields: Readonly<Record<string, unknown>>;
  readonly badge?: string;
  readonly badgeCouleur?: string | null;
}

export interface Autotest {
  readonly id: string;
  readonly paquets: readonly PaquetChoisi[];
  readonly total: number;
  readonly justes: number;
  readonly debut: string | null;
  readonly fin: string | null;
  readonly dureeMs: number | null;
}

export type Mention = "séance vide" | "excellent" | "solide" | "correct" | "juste la moyenne" | "à reprendre";

export interface NoteAutotest {
  readonly sur20: number;
  readonly pourcent: number;
  readonly mention: Mention;
}

export function noteAutotest(justes: number, total: number): NoteAutotest {
  if (!(total > 0)) return { sur20: 0, pourcent: 0, mention: "séance vide" };
  const pourcent = Math.round((justes / total) * 100);
  const sur20 = Math.round((justes / total) * 200) / 10;
  const mention: Mention =
    pourcent >= 90 ? "excellent" : pourcent >= 75 ? "solide" : pourcent >= 60 ? "correct" : pourcent >= 50 ? "juste la moyenne" : "à reprendre";
  return { sur20, pourcent, mention };
}

export const TAILLE_LOT_MAX = 500;

/** A typed size: rounded and kept within 1..500, anything unreadable giving 1. */
export function tailleSaisie(texte: string): number {
  const n = Math.round(Number(texte.trim() === "" ? NaN : texte));
  if (!Number.isFinite(n)) return 1;
  return Math.min(TAILLE_LOT_MAX, Math.max(1, n));
}

/** The `size` of a session's address: 50 when missing, unreadable or 0, at least 1. */
export function tailleParametre(texte: string | null): number {
  const n = Math.round(Number(texte ?? ""));
  if (texte === null || texte.trim() === "" || !Number.isFinite(n) || n === 0) return 50;
  return Math.max(1, n);
}

/** The deck ids of an address: split at commas, trimmed, empty ones dropped. */
export function paquetsParametre(texte: string | null): string[] {
  return (texte ?? "")
    .split(",")
    .map((s) => s.trim())
    .filter((s) => s !== "");
}

/** Fisher–Yates over a copy, with `aleatoire` giving numbers in [0, 1). */
export function melanger<T>(liste: readonly T[], aleatoire: () => number): T[] {
  const a = [...liste];
  for (let i = a.length - 1; i > 0; i--) {
    const j = Math.floor(aleatoire() * (i + 1));
    const t = a[i]!;
    a[i] = a[j]!;
    a[j] = t;
  }
  return a;
}

/**
 * The first `k` items of a uniform Fisher–Yates shuffle, drawing only those
 * `k` positions (the same distribution as shuffling all and cutting).
 */
export function premiersMelanges<T>(liste: T[], k: number, aleatoire: () => number): T[] {
  const n = Math.min(k, liste.length);
  for (let i = 0; i < n; i++) {
    const j = i + Math.floor(aleatoire() * (liste.length - i));
    const t = liste[i]!;
    liste[i] = liste[j]!;
    liste[j] = t;
  }
  return liste.slice(0, n);
}

const vivante = (l: LigneQcm | undefined): l is LigneQcm => l !== undefined && l.deleted_at == null;

export function creerAutotest(acces: AccesEpreuves) {
  /** Every live, unsuspended card of a live note in a live chosen deck, shuffled, the first max(1, size) kept. */
  function tirerLot(deckIds: readonly string[], taille: number, aleatoire: () => number): CarteTiree[] {
    if (deckIds.length === 0) return [];
    const paquets = new Map<string, LigneQcm>();
    for (const id of deckIds) {
      const d = acces.getSync("decks", id);
      if (vivante(d)) paquets.set(id, d);
    }
    if (paquets.size === 0) return [];
    // The live notes of the chosen decks in one pass, then their cards. The
    // walk over 100,000 cards keeps only the candidate rows (no object per
    // card): only the drawn ones read their note and deck again.
    const paquetDeNote = new Map<string, LigneQcm>();
    for (const note of acces.valeurs("notes")) {
      if (note.deleted_at != null) continue;
      const paquet = paquets.get(note.deck_id as string);
      if (paquet) paquetDeNote.set(note.id, paquet);
    }
    const candidates: LigneQcm[] = [];
    if (paquetDeNote.size > 0) {
      for (const c of acces.valeurs("cards")) {
        if (c.deleted_at != null || c.suspended === true || c.suspended === 1) continue;
        if (paquetDeNote.has(c.note_id as string)) candidates.push(c);
      }
    }
    return premiersMelanges(candidates, Math.max(1, taille), aleatoire).map((carte) => {
      const note = acces.getSync("notes", carte.note_id as string) as LigneQcm;
      const paquet = paquetDeNote.get(note.id) as LigneQcm;
      const badge = texteDe(paquet.badge).trim();
      return {
        cardId: carte.id,
        noteId: texteDe(carte.note_id),
        noteType: texteDe(note.type),
        templateIndex: nombreFini(carte.template_index) ?? 0,
        fields: estObjet(note.fields) ? note.fields : {},
        ...(badge !== "" ? { badge, badgeCouleur: typeof paquet.badge_couleur === "string" ? paquet.badge_couleur : null } : {}),
      };
    });
  }

  async function enregistrerAutotest(e: {
    readonly paquets: readonly PaquetChoisi[];
    readonly total: number;
    readonly justes: number;
    readonly debut: number;
    readonly fin: number;
  }): Promise<string> {
    const id = acces.nouvelId();
    const duree = Math.max(0, e.fin - e.debut);
    await acces.writeRow("autotests", id, {
      decks: e.paquets.map((p) => ({ id: p.id, nom: p.nom })),
      started_at: new Date(e.debut).toISOString(),
      finished_at: new Date(e.fin).toISOString(),
      total: e.total,
      justes: e.justes,
      duration_ms: duree === 0 ? null : duree,
      created_at: new Date(acces.maintenant()).toISOString(),
    });
    return id;
  }

  function listerAutotests(): Autotest[] {
    const liste: Autotest[] = [];
    for (const l of acces.valeurs("autotests")) {
      if (l.deleted_at != null) continue;
      const cree = typeof l.created_at === "string" ? l.created_at : null;
      liste.push({
        id: l.id,
        paquets: Array.isArray(l.decks)
          ? l.decks.filter(estObjet).map((p) => ({ id: texteDe(p.id), nom: texteDe(p.nom) }))
          : [],
        total: nombreFini(l.total) ?? 0,
        justes: nombreFini(l.justes) ?? 0,
        debut: typeof l.started_at === "string" ? l.started_at : cree,
        fin: typeof l.finished_at === "string" ? l.finished_at : cree,
        dureeMs: nombreFini(l.duration_ms),
      });
    }
    return liste.sort((a, b) => (b.fin ?? "").localeCompare(a.fin ?? ""));
  }

  async function oublierAutotest(id: string): Promise<void> {
    await acces.removeRow("autotests", id);
  }

  return { tirerLot, enregistrerAutotest, listerAutotests, oublierAutotest, noteAutotest };
}

export type AutotestStore = ReturnType<typeof creerAutotest>;
