// Deck deadlines: "the cards of this deck (chapter, subject, exam's subject)
// must all have been seen again by that day". Applying one pulls forward the
// reviewed cards that would fall due after the day and spreads them over the
// days left, at most a daily review cap a day; it never touches new or
// suspended cards, never delays a card, and leaves alone a card reviewed
// since the deadline was set (once pulled and reviewed, a card follows its
// schedule again: pulling it again at every session would pile the whole
// deck onto the last day).
//
// Deadlines are `deck_deadlines` rows; the days are local calendar days and
// the pulled cards come back at 04:00 local time. Nothing here reads the
// clock: `now` always comes in. Card writes run in one bulk section followed
// by one change event.
import { lireInstant } from "./temps";
import type { StudySettings } from "./reglages";
import { vivante, vrai, type Colonnes, type Ligne } from "./lignes";

export type PorteeEcheance = "deck" | "chapitre" | "matiere" | "examen";
export const PORTEES: readonly PorteeEcheance[] = ["deck", "chapitre", "matiere", "examen"];

export interface Deadline {
  readonly id: string;
  readonly portee: PorteeEcheance;
  readonly cibleId: string;
  /** "YYYY-MM-DD". */
  readonly date: string;
}

export interface DeadlineReport {
  avancees: number;
  refusees: number;
  joursRestants: number;
  parJour: number;
  neuves: number;
  neuvesParJour: number;
  tenable: boolean;
}

export const RAPPORT_VIDE: Readonly<DeadlineReport> = Object.freeze({
  avancees: 0,
  refusees: 0,
  joursRestants: 0,
  parJour: 0,
  neuves: 0,
  neuvesParJour: 0,
  tenable: true,
});

/** What the deadlines take of a local database and of the study settings. */
export interface AccesEcheances {
  getSync(table: string, id: string): Ligne | undefined;
  valeurs(table: string): Iterable<Ligne>;
  writeRow(table: string, id: string, patch: Colonnes): Promise<unknown>;
  removeRow(table: string, id: string): Promise<unknown>;
  withBulkWrites<R>(fn: () => R | Promise<R>): Promise<R>;
  notifierChangement(): void;
  nouvelId(): string;
  studyConfigFor(deckId: string): StudySettings;
  /** The current instant, for the writes' own stamps. */
  maintenant(): number;
}

const JOUR_MS = 86_400_000;
const deux = (n: number): string => String(n).padStart(2, "0");

/** The local date of an instant. */
export function jourLocal(ms: number): string {
  const d = new Date(ms);
  return `${d.getFullYear()}-${deux(d.getMonth() + 1)}-${deux(d.getDate())}`;
}

/** Local midnight of a day "YYYY-MM-DD" (NaN when unreadable). */
function minuitLocal(jour: string): number {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(jour);
  if (!m) return Number.NaN;
  return new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3])).getTime();
}

/** Days from today to `jour` (both at local midnight; a daylight-saving day still counts one). */
export function joursAvant(jour: string, now: number): number {
  const aujourdhui = minuitLocal(jourLocal(now));
  return Math.round((minuitLocal(jour) - aujourdhui) / JOUR_MS);
}

const texte = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** The record of a live row, or null (rows written before targets existed count as deck targets). */
export function deadlineDe(row: Ligne): Deadline | null {
  if (!vivante(row) || typeof row.due_on !== "string") return null;
  const date = row.due_on.slice(0, 10);
  const genre = row.cible_kind;
  const cible = texte(row.cible_id);
  if (typeof genre === "string" && (PORTEES as readonly string[]).includes(genre) && cible !== null) {
    return { id: row.id, portee: genre as PorteeEcheance, cibleId: cible, date };
  }
  const deck = texte(row.deck_id);
  return deck !== null ? { id: row.id, portee: "deck", cibleId: deck, date } : null;
}

/**
 * How `total` cards spread over `n` days, at most `cap` a day (none: no cap):
 * round robin from the first day, so the first days take the extra card.
 */
export function repartir(total: number, n: number, cap: number | null): number[] {
  const jours = new Array<number>(n).fill(0);
  if (n <= 0) return jours;
  let reste = total;
  const tours = n * (cap ?? total + 1);
  for (let t = 0; t < tours && reste > 0; t++) {
    let donnes = 0;
    for (let i = 0; i < n && reste > 0; i++) {
      if (cap !== null && jours[i]! >= cap) continue;
      jours[i]! += 1;
      reste -= 1;
      donnes += 1;
    }
    if (donnes === 0) break;
  }
  return jours;
}

/** The smallest non-null cap, or null when every one is null. */
function plusPetit(valeurs: Iterable<number | null>): number | null {
  let min: number | null = null;
  for (const v of valeurs) if (v !== null && (min === null || v < min)) min = v;
  return min;
}

export function creerEcheances(acces: AccesEcheances) {
  function lignes(): Ligne[] {
    const out: Ligne[] = [];
    for (const r of acces.valeurs("deck_deadlines")) if (vivante(r)) out.push(r);
    return out;
  }

  function listDeadlines(): Deadline[] {
    const out: Deadline[] = [];
    for (const r of lignes()) {
      const d = deadlineDe(r);
      if (d) out.push(d);
    }
    return out;
  }

  function deckDeadlineMap(): Record<string, string> {
    const out: Record<string, string> = {};
    for (const d of listDeadlines()) if (d.portee === "deck") out[d.cibleId] = d.date;
    return out;
  }

  function lignesDe(portee: PorteeEcheance, cibleId: string): Ligne[] {
    return lignes().filter((r) => {
      const d = deadlineDe(r);
      return d !== null && d.portee === portee && d.cibleId === cibleId;
    });
  }

  function deadlineFor(portee: PorteeEcheance, cibleId: string): boolean {
    return lignesDe(portee, cibleId).length > 0;
  }

  /**
   * Writes the deadline of a target (its existing row, else a new one). A new
   * date starts a new plan: the row's `created_at` moves with it, so that the
   * cards reviewed since the former date count again.
   */
  async function setDeadline(portee: PorteeEcheance, cibleId: string, date: string): Promise<string> {
    const existante = lignesDe(portee, cibleId)[0];
    const id = existante ? existante.id : acces.nouvelId();
    const jour = date.slice(0, 10);
    const patch: Colonnes = { deck_id: portee === "deck" ? cibleId : null, cible_kind: portee, cible_id: cibleId, due_on: jour };
    if (existante && String(existante.due_on ?? "").slice(0, 10) !== jour) patch.created_at = new Date(acces.maintenant()).toISOString();
    await acces.writeRow("deck_deadlines", id, patch);
    return id;
  }

  async function removeDeadline(portee: PorteeEcheance, cibleId: string): Promise<number> {
    const a = lignesDe(portee, cibleId);
    for (const r of a) await acces.removeRow("deck_deadlines", r.id);
    return a.length;
  }

  const setDeckDeadline = (deckId: string, date: string) => setDeadline("deck", deckId, date);
  const removeDeckDeadline = (deckId: string) => removeDeadline("deck", deckId);

  // ---- Targets ----

  const deckVivant = (id: unknown): boolean => typeof id === "string" && vivante(acces.getSync("decks", id));

  function decksDesChapitres(chapitres: ReadonlySet<string>, out: Set<string>): void {
    if (chapitres.size === 0) return;
    for (const d of acces.valeurs("decks")) {
      if (vivante(d) && typeof d.chapter_id === "string" && chapitres.has(d.chapter_id)) out.add(d.id);
    }
    // Decks whose notes were written from a document of these chapters.
    const docs = new Map<string, boolean>();
    for (const n of acces.valeurs("notes")) {
      const source = n.source_document_id;
      if (typeof source !== "string" || !vivante(n) || out.has(String(n.deck_id))) continue;
      let dedans = docs.get(source);
      if (dedans === undefined) {
        const doc = acces.getSync("documents", source);
        dedans = vivante(doc) && typeof doc!.chapter_id === "string" && chapitres.has(doc!.chapter_id);
        docs.set(source, dedans);
      }
      if (dedans && deckVivant(n.deck_id)) out.add(String(n.deck_id));
    }
  }

  function decksDeLaMatiere(matiereId: string, out: Set<string>): void {
    const chapitres = new Set<string>();
    for (const c of acces.valeurs("chapters")) if (vivante(c) && c.subject_id === matiereId) chapitres.add(c.id);
    decksDesChapitres(chapitres, out);
    for (const d of acces.valeurs("decks")) if (vivante(d) && d.subject_id === matiereId) out.add(d.id);
  }

  function decksForTarget(portee: PorteeEcheance, cibleId: string): string[] {
    const out = new Set<string>();
    if (portee === "deck") {
      if (deckVivant(cibleId)) out.add(cibleId);
    } else if (portee === "chapitre") {
      decksDesChapitres(new Set([cibleId]), out);
    } else if (portee === "matiere") {
      decksDeLaMatiere(cibleId, out);
    } else {
      const ev = acces.getSync("calendar_events", cibleId);
      if (vivante(ev) && typeof ev!.subject_id === "string" && ev!.subject_id !== "") decksDeLaMatiere(ev!.subject_id, out);
    }
    return [...out];
  }

  // ---- Applying ----

  /** Live, unsuspended cards of live notes, by deck, for the given decks. */
  function cartesParDeck(decks: ReadonlySet<string>): Map<string, Ligne[]> {
    const noteDeck = new Map<string, string>();
    for (const n of acces.valeurs("notes")) {
      if (vivante(n) && typeof n.deck_id === "string" && decks.has(n.deck_id)) noteDeck.set(n.id, n.deck_id);
    }
    const out = new Map<string, Ligne[]>();
    for (const d of decks) out.set(d, []);
    if (noteDeck.size === 0) return out;
    for (const c of acces.valeurs("cards")) {
      const deck = typeof c.note_id === "string" ? noteDeck.get(c.note_id) : undefined;
      if (deck === undefined || !vivante(c) || vrai(c.suspended)) continue;
      out.get(deck)!.push(c);
    }
    return out;
  }

  /**
   * Pulls the late cards of `deckIds` before `date`. `depuis` gives per deck
   * the instant the deadline was set: a card reviewed at or after it is left
   * alone. `cartes` lets a caller share one read of the cards.
   */
  async function applyDeadline(
    deckIds: readonly string[],
    date: string,
    now: number,
    depuis: ReadonlyMap<string, number> = new Map(),
    cartes?: ReadonlyMap<string, readonly Ligne[]>,
    ecrites?: Set<string>,
  ): Promise<DeadlineReport> {
    const decks = [...new Set(deckIds)];
    if (decks.length === 0) return { ...RAPPORT_VIDE };
    const n = joursAvant(date, now);
    if (!(n > 0)) return { ...RAPPORT_VIDE };
    const parDeck = cartes ?? cartesParDeck(new Set(decks));

    const reglages = decks.map((d) => acces.studyConfigFor(d));
    const capR = plusPetit(reglages.map((r) => r.revisionsParJour));
    const capN = plusPetit(reglages.map((r) => r.nouvellesParJour));
    const finDuJour = minuitLocal(date) + JOUR_MS - 1;

    let neuves = 0;
    const enRetard: { id: string; due: number }[] = [];
    for (const deck of decks) {
      const limite = depuis.get(deck);
      for (const lue of parDeck.get(deck) ?? []) {
        // A card moved by an earlier date of the same pass is read again.
        const c = ecrites?.has(lue.id) ? (acces.getSync("cards", lue.id) ?? lue) : lue;
        const reps = Number(c.reps);
        if (c.state === "new" || !(reps > 0)) {
          neuves += 1;
          continue;
        }
        if (typeof c.due !== "string") continue;
        const due = lireInstant(c.due);
        if (due === null || due <= finDuJour) continue;
        if (limite !== undefined) {
          const vue = lireInstant(c.last_review);
          if (vue !== null && vue >= limite) continue;
        }
        enRetard.push({ id: c.id, due });
      }
    }
    enRetard.sort((a, b) => b.due - a.due);

    const parJourDonne = repartir(enRetard.length, n, capR);
    const donnes = parJourDonne.reduce((s, x) => s + x, 0);
    if (donnes > 0) {
      const base = new Date(minuitLocal(jourLocal(now)));
      await acces.withBulkWrites(async () => {
        let k = 0;
        for (let i = 0; i < n; i++) {
          const jour = new Date(base.getFullYear(), base.getMonth(), base.getDate() + i + 1, 4, 0, 0, 0).toISOString();
          for (let j = 0; j < parJourDonne[i]!; j++) {
            const id = enRetard[k++]!.id;
            ecrites?.add(id);
            await acces.writeRow("cards", id, { due: jour });
          }
        }
      });
      acces.notifierChangement();
    }
    const avancees = Math.min(donnes, enRetard.length);
    const neuvesParJour = neuves > 0 ? Math.ceil(neuves / n) : 0;
    return {
      avancees,
      refusees: Math.max(0, enRetard.length - donnes),
      joursRestants: n,
      parJour: Math.ceil(avancees / n),
      neuves,
      neuvesParJour,
      tenable: donnes >= enRetard.length && (capN === null || neuvesParJour <= capN),
    };
  }

  function creeLe(id: string): number | undefined {
    const ms = lireInstant(acces.getSync("deck_deadlines", id)?.created_at);
    return ms ?? undefined;
  }

  /** The date of a deadline: an exam target follows its event's start. */
  function dateEffective(d: Deadline): string {
    if (d.portee !== "examen") return d.date;
    const ev = acces.getSync("calendar_events", d.cibleId);
    const debut = vivante(ev) ? lireInstant(ev!.starts_at) : null;
    return debut !== null ? jourLocal(debut) : d.date;
  }

  async function applyTargetDeadline(portee: PorteeEcheance, cibleId: string, date: string, now: number): Promise<DeadlineReport> {
    const decks = decksForTarget(portee, cibleId);
    if (decks.length === 0) return { ...RAPPORT_VIDE };
    const ligne = lignesDe(portee, cibleId)[0];
    const depuis = new Map<string, number>();
    const cree = ligne ? creeLe(ligne.id) : undefined;
    if (cree !== undefined) for (const d of decks) depuis.set(d, cree);
    return applyDeadline(decks, date, now, depuis);
  }

  /** Applies every deadline not in the past, grouped by date; answers the reports by date. */
  async function applyAllDeadlines(now: number): Promise<Map<string, DeadlineReport>> {
    const rapports = new Map<string, DeadlineReport>();
    const liste = listDeadlines();
    if (liste.length === 0) return rapports;
    const aujourdhui = jourLocal(now);
    const groupes = new Map<string, { decks: Set<string>; depuis: Map<string, number> }>();
    for (const d of liste) {
      const date = dateEffective(d);
      if (date < aujourdhui) continue;
      const decks = decksForTarget(d.portee, d.cibleId);
      if (decks.length === 0) continue;
      let g = groupes.get(date);
      if (!g) groupes.set(date, (g = { decks: new Set(), depuis: new Map() }));
      const cree = creeLe(d.id);
      for (const deck of decks) {
        g.decks.add(deck);
        // Under several deadlines of one day, the newest one decides what was reviewed since.
        if (cree !== undefined && (g.depuis.get(deck) ?? -Infinity) < cree) g.depuis.set(deck, cree);
      }
    }
    if (groupes.size === 0) return rapports;
    const tous = new Set<string>();
    for (const g of groupes.values()) for (const d of g.decks) tous.add(d);
    const cartes = cartesParDeck(tous);
    const ecrites = new Set<string>();
    for (const [date, g] of groupes) rapports.set(date, await applyDeadline([...g.decks], date, now, g.depuis, cartes, ecrites));
    return rapports;
  }

  return {
    listDeadlines,
    deckDeadlineMap,
    deadlineFor,
    setDeadline,
    removeDeadline,
    setDeckDeadline,
    removeDeckDeadline,
    decksForTarget,
    applyDeadline,
    applyTargetDeadline,
    applyAllDeadlines,
  };
}

export type Echeances = ReturnType<typeof creerEcheances>;
