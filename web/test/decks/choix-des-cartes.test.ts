// The cards a queue chooses and their order, against the rules read the
// plain way: every card row checked, the candidates of each list sorted in
// queue order, and each one asked for all its siblings (a card is kept only
// when no candidate sibling comes before it). Seeded vaults of several decks
// with siblings across the new and the review lists, notes buried or seen
// today, daily caps partly or wholly used, band filters, limits, cram and
// shuffled sessions; the queue is asked through the deck operations (the
// card entries they keep) and from the rows at once.
import { describe, expect, it } from "vitest";
import { bandOfCard, buildStudyQueue, cleDeDue, estNouvelle, limiteDe, type ContexteFile, type QueueOptions } from "../../src/decks/file";
import type { Ligne } from "../../src/decks/lignes";
import { CLE_ENTERREES, creerOperationsDecks } from "../../src/decks/operations";
import type { StudySettings } from "../../src/decks/reglages";
import { dateLocale } from "../../src/decks/temps";
import { hasardSeme } from "../hasard";
import { JOUR, MIN, coffre, isoDe, type Coffre } from "./coffre";

const MAINTENANT = Date.parse("2025-03-12T15:00:00.000Z");
const DECKS = ["d0", "d1", "d2", "d3", "d4"];
const ETATS = ["new", "new", "review", "review", "learning", "relearning", "bizarre"];

interface Vault {
  v: Coffre;
  enterrees: Set<string>;
}

function vault(graine: number): Vault {
  const r = hasardSeme(graine);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(r() * xs.length)]!;
  const v = coffre(MAINTENANT);
  for (const d of DECKS) v.deck(d);
  const plafond = (): number | null => (r() < 0.15 ? null : Math.floor(r() * 14));
  v.reglages(null, { new_per_day: plafond(), reviews_per_day: plafond(), bury_siblings: r() < 0.75, session_order: r() < 0.5 ? "redaction" : "melange" });
  v.reglages("d1", { new_per_day: plafond(), reviews_per_day: plafond(), bury_siblings: r() < 0.5 });
  // Few distinct due dates (hours apart), so that ties, kept in table order, are common.
  const due = (): string | null => {
    const x = r();
    if (x < 0.03) return null;
    if (x < 0.06) return pick(["2025-03-10", "pas une date", "2025-03-11T09:00:00Z"]);
    return isoDe(MAINTENANT + (Math.floor(r() * 40) - 28) * 6 * 60 * MIN);
  };
  const cartes: string[] = [];
  for (let n = 0; n < 220; n++) {
    const noteId = `n${n}`;
    v.note(noteId, r() < 0.04 ? (null as unknown as string) : pick(DECKS), {
      created_at: isoDe(MAINTENANT - Math.floor(r() * 5) * JOUR),
      deleted_at: r() < 0.04 ? isoDe(MAINTENANT - JOUR) : null,
    });
    const k = r() < 0.4 ? 1 : r() < 0.7 ? 2 : 3;
    for (let i = 0; i < k; i++) {
      const etat = pick(ETATS);
      const neuve = etat === "new";
      const id = `c${n}-${i}`;
      cartes.push(id);
      v.carte(id, noteId, {
        template_index: i,
        state: etat,
        due: due(),
        reps: neuve ? 0 : 1 + Math.floor(r() * 6),
        difficulty: neuve ? null : 1 + r() * 9,
        stability: neuve ? null : 1 + r() * 40,
        suspended: r() < 0.08,
        deleted_at: r() < 0.04 ? isoDe(MAINTENANT - JOUR) : null,
      });
    }
  }
  // Cards of a note that does not exist, and a few cards written again later (last in table order).
  v.carte("orpheline", "n-absente", { dueDans: -JOUR });
  for (let i = 0; i < 6; i++) {
    const id = pick(cartes);
    const row = v.m.getSync("cards", id)!;
    v.m.tables.get("cards")!.delete(id);
    v.m.semer("cards", { ...row });
  }
  // Today's logs (they use up the caps and, siblings buried, hold their notes back), and yesterday's.
  const minuit = new Date(MAINTENANT).setHours(0, 0, 0, 0);
  for (let i = 0; i < 14; i++) {
    const jour = r() < 0.7 ? minuit + Math.floor(r() * (MAINTENANT - minuit)) : minuit - 1 - Math.floor(r() * JOUR);
    v.log(pick(cartes), jour, { state_before: r() < 0.5 ? "new" : "review" });
  }
  const enterrees = new Set<string>();
  for (let i = 0; i < 10; i++) enterrees.add(`n${Math.floor(r() * 220)}`);
  v.m.meta.set(CLE_ENTERREES, { jour: dateLocale(MAINTENANT), noteIds: [...enterrees] });
  return { v, enterrees };
}

/** The queue as the rules say, from the rows: the card ids in the order served. */
function fileAttendue(w: Vault, reglages: StudySettings, options: QueueOptions, hasard: () => number): string[] {
  const { v } = w;
  const limite = limiteDe(options.limit);
  if (limite === 0) return [];
  const vive = (row: Ligne | undefined): Ligne | undefined => (row && !row.deleted_at ? row : undefined);
  const noteDe = (c: Ligne): Ligne | undefined => vive(typeof c.note_id === "string" ? v.m.getSync("notes", c.note_id) : undefined);
  const deckDe = (note: Ligne): string | null => (typeof note.deck_id === "string" ? note.deck_id : null);
  const decks = options.deckId ? new Set([options.deckId]) : options.deckIds?.length ? new Set(options.deckIds) : null;
  const dansLaPortee = (c: Ligne): boolean => {
    const note = noteDe(c);
    return note !== undefined && (decks === null || decks.has(deckDe(note)!));
  };
  const minuit = new Date(MAINTENANT).setHours(0, 0, 0, 0);
  const logsDuJour = v.m.table("review_logs").filter((l) => Date.parse(String(l.reviewed_at)) >= minuit);
  const cartes = v.m.table("cards");
  const rang = new Map(cartes.map((c, i) => [c.id, i]));
  const avant = (a: Ligne, b: Ligne): number => {
    const da = cleDeDue(a);
    const db = cleDeDue(b);
    return da < db ? -1 : da > db ? 1 : rang.get(a.id)! - rang.get(b.id)!;
  };
  const enterrement = !options.sansEnterrement;
  const soeurs = enterrement && reglages.enterrerLesSoeurs;
  const vuesAujourdhui = new Set(
    soeurs ? logsDuJour.map((l) => v.m.getSync("cards", String(l.card_id))?.note_id).filter((n) => typeof n === "string") : [],
  );
  const maintenantIso = isoDe(MAINTENANT);
  const tranches = options.tranches ? new Set(options.tranches) : null;
  const candidate = (c: Ligne): boolean => {
    const note = noteDe(c);
    if (!vive(c) || c.suspended === true || !note || !dansLaPortee(c)) return false;
    if (!options.cram && cleDeDue(c) > maintenantIso) return false;
    if (tranches && tranches.size < 5 && !tranches.has(bandOfCard(c))) return false;
    if (enterrement && w.enterrees.has(note.id)) return false;
    return !vuesAujourdhui.has(note.id);
  };
  const candidates = cartes.filter(candidate);
  const premiere = (c: Ligne): boolean => !candidates.some((s) => s !== c && s.note_id === c.note_id && avant(s, c) < 0);

  if (options.shuffle) {
    const tous = candidates.filter((c) => !soeurs || premiere(c));
    const n = Math.min(limite, tous.length);
    for (let i = 0; i < n; i++) {
      const j = i + Math.floor(hasard() * (tous.length - i));
      [tous[i], tous[j]] = [tous[j]!, tous[i]!];
    }
    return tous.slice(0, n).map((c) => c.id);
  }

  let maxNouvelles = limite;
  let maxRevisions = limite;
  if (!options.cram) {
    const faits = (nouvelle: boolean): number =>
      logsDuJour.filter((l) => {
        const c = vive(v.m.getSync("cards", String(l.card_id)));
        return c !== undefined && dansLaPortee(c) && (l.state_before === "new") === nouvelle;
      }).length;
    if (reglages.nouvellesParJour !== null) maxNouvelles = Math.min(limite, Math.max(0, reglages.nouvellesParJour - faits(true)));
    if (reglages.revisionsParJour !== null) maxRevisions = Math.min(limite, Math.max(0, reglages.revisionsParJour - faits(false)));
  }
  const liste = (nouvelles: boolean, cap: number): Ligne[] =>
    candidates
      .filter((c) => estNouvelle(c) === nouvelles && (!soeurs || premiere(c)))
      .sort(avant)
      .slice(0, cap);
  const retenues = [...liste(false, maxRevisions), ...liste(true, maxNouvelles)].sort(avant).slice(0, limite);
  if (reglages.ordreSeance === "redaction") {
    const cle = (c: Ligne): [string, string, number] => [String(noteDe(c)!.created_at ?? c.created_at ?? ""), noteDe(c)!.id, Number(c.template_index)];
    retenues.sort((a, b) => {
      const [ca, na, ia] = cle(a);
      const [cb, nb, ib] = cle(b);
      return ca !== cb ? (ca < cb ? -1 : 1) : na !== nb ? (na < nb ? -1 : 1) : ia - ib;
    });
  } else {
    for (let i = retenues.length - 1; i > 0; i--) {
      const j = Math.floor(hasard() * (i + 1));
      [retenues[i], retenues[j]] = [retenues[j]!, retenues[i]!];
    }
  }
  return retenues.map((c) => c.id);
}

const OPTIONS: QueueOptions[] = [
  {},
  { limit: 4 },
  { deckId: "d1" },
  { deckId: "d3", limit: 6 },
  { deckIds: ["d0", "d2"], limit: 7 },
  { cram: true, limit: 40 },
  { deckId: "d2", cram: true },
  { tranches: ["nouvelle", "difficile", "tres_difficile"] },
  { tranches: ["facile", "moyenne"], deckIds: ["d1", "d4"] },
  { sansEnterrement: true, limit: 12 },
  { deckIds: ["d1", "d3"], shuffle: true, cram: true, limit: 9 },
  { shuffle: true, cram: true, limit: 500 },
  { deckId: "inconnu" },
];

describe("the queue's choice of cards against the rules read the plain way", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])("the same cards in the same order, seed %i", async (graine) => {
    const w = vault(graine);
    const { v } = w;
    let hasard = hasardSeme(0);
    const ops = creerOperationsDecks({ ...v.m, hasard: () => hasard() });
    let tailles = 0;
    for (const [k, options] of OPTIONS.entries()) {
      const reglages = ops.studyConfigFor(options.deckId ?? null);
      const attendue = fileAttendue(w, reglages, options, hasardSeme(100 + k));
      tailles += attendue.length;
      hasard = hasardSeme(100 + k);
      expect((await ops.buildStudyQueue(options)).map((i) => i.cardId), JSON.stringify(options)).toEqual(attendue);
      // From the rows at once, without the kept entries.
      const minuit = new Date(MAINTENANT).setHours(0, 0, 0, 0);
      const ctx: ContexteFile = {
        maintenant: MAINTENANT,
        cartes: v.m.table("cards"),
        carte: (id) => v.m.getSync("cards", id),
        note: (id) => {
          const note = v.m.getSync("notes", id);
          return note && !note.deleted_at ? note : undefined;
        },
        deck: (id) => v.m.getSync("decks", id),
        chapitre: () => undefined,
        evenements: () => [],
        logsDuJour: v.m.table("review_logs").filter((l) => Date.parse(String(l.reviewed_at)) >= minuit),
        enterrees: options.sansEnterrement ? new Set() : w.enterrees,
        reglages: (deckId) => ops.studyConfigFor(deckId),
        hasard: hasardSeme(100 + k),
      };
      expect(buildStudyQueue(ctx, options).map((i) => i.cardId), JSON.stringify(options)).toEqual(attendue);
    }
    // The vaults do give queues to compare.
    expect(tailles).toBeGreaterThan(40);
  });
});
