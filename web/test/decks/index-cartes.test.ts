// The queue's card entries kept per change, against a view made from the
// rows at once: after each random change of cards and notes (grades, cards
// set aside, deleted or added, notes moved to another deck or deleted, many
// rows at once), every question the queue asks gets the same answer, and so
// does the queue itself; and deck operations that trust change events answer
// as operations that read the tables each time.
import { describe, expect, it } from "vitest";
import {
  buildStudyQueue,
  lireEntreeCarte,
  vueDesLignes,
  type ContexteFile,
  type EntreeCarte,
  type QueueOptions,
  type VueCartes,
} from "../../src/decks/file";
import { CartesParDeck } from "../../src/decks/index-cartes";
import { creerOperationsDecks } from "../../src/decks/operations";
import type { AnnulationNote, Note } from "../../src/decks/planificateur";
import type { Ligne } from "../../src/decks/lignes";
import { defaultStudySettings } from "../../src/decks/reglages";
import { SuiviTable } from "../../src/lib/suivi";
import { coffre } from "./coffre";
import { hasardSeme as hasard } from "../hasard";

const MAINTENANT = Date.parse("2025-02-10T09:00:00.000Z");
const JOUR = 86_400_000;
const DECKS = ["d0", "d1", "d2", "d3"];

/** Tables as the local database keeps them: rows replaced, never changed in place; new ids last. */
function monde(graine: number) {
  const r = hasard(graine);
  const pick = <T>(xs: readonly T[]): T => xs[Math.floor(r() * xs.length)]!;
  const cartes = new Map<string, Ligne>();
  const notes = new Map<string, Ligne>();
  let n = 0;
  // Few distinct due dates, so that ties (kept in table order) are common.
  const due = (): string => new Date(MAINTENANT + (Math.floor(r() * 9) - 5) * JOUR).toISOString();
  const carte = (id: string, noteId: string): Ligne => {
    const neuve = r() < 0.4;
    return {
      id,
      note_id: noteId,
      template_index: 0,
      state: neuve ? "new" : pick(["review", "learning", "relearning", "bizarre"]),
      due: r() < 0.05 ? null : due(),
      reps: neuve ? 0 : 1 + Math.floor(r() * 5),
      difficulty: neuve ? null : 1 + r() * 9,
      stability: neuve ? null : 1 + r() * 30,
      suspended: r() < 0.1,
      deleted_at: r() < 0.05 ? "2025-01-01T00:00:00.000Z" : null,
    };
  };
  const nouvelleNote = (): string => {
    const id = `n${n++}`;
    notes.set(id, { id, deck_id: r() < 0.05 ? null : pick(DECKS), type: "basic", fields: {}, deleted_at: null });
    const k = 1 + Math.floor(r() * 3);
    for (let i = 0; i < k; i++) cartes.set(`${id}-${i}`, carte(`${id}-${i}`, id));
    return id;
  };
  for (let i = 0; i < 60; i++) nouvelleNote();

  const changer = (): void => {
    const ids = [...cartes.keys()];
    const noteIds = [...notes.keys()];
    const x = r();
    if (x < 0.35) {
      const id = pick(ids);
      cartes.set(id, { ...cartes.get(id)!, due: due(), state: "review", reps: 2, difficulty: 1 + r() * 9 });
    } else if (x < 0.45) {
      const id = pick(ids);
      cartes.set(id, { ...cartes.get(id)!, suspended: !cartes.get(id)!.suspended });
    } else if (x < 0.55) {
      cartes.delete(pick(ids));
    } else if (x < 0.65) {
      nouvelleNote();
    } else if (x < 0.75) {
      const id = pick(noteIds);
      notes.set(id, { ...notes.get(id)!, deck_id: pick(DECKS) });
    } else if (x < 0.8) {
      const id = pick(noteIds);
      notes.set(id, { ...notes.get(id)!, deleted_at: notes.get(id)!.deleted_at ? null : "2025-02-01T00:00:00.000Z" });
    } else if (x < 0.85) {
      // A card of a note that does not exist (yet).
      cartes.set(`orpheline-${n++}`, carte(`orpheline-${n}`, "n-absente"));
    } else if (x < 0.9) {
      // Many rows at once, as a reload: every card replaced.
      for (const [id, c] of cartes) cartes.set(id, { ...c });
    } else {
      // A deleted id written again goes last.
      const id = pick(ids);
      const c = cartes.get(id)!;
      cartes.delete(id);
      cartes.set(id, { ...c, due: due() });
    }
  };
  return { cartes, notes, changer, r };
}

/** The index as the deck operations wire it: the cards followed row by row, the notes for their changes. */
function suivre(w: ReturnType<typeof monde>): () => VueCartes {
  const vive = (id: unknown): Ligne | undefined => {
    const note = typeof id === "string" ? w.notes.get(id) : undefined;
    return note && !note.deleted_at ? note : undefined;
  };
  const groupes = new CartesParDeck((id) => vive(id));
  const cartes = new SuiviTable<EntreeCarte, Ligne>(
    { lignes: () => w.cartes.values(), taille: () => w.cartes.size },
    (c) => lireEntreeCarte(c, vive(c.note_id), 0),
    groupes,
  );
  const changees = new Set<string>();
  let toutes = false;
  const notes = new SuiviTable<string, Ligne>({ lignes: () => w.notes.values(), taille: () => w.notes.size }, (x) => x.id, {
    ajouter: (id) => changees.add(id),
    retirer: (id) => changees.add(id),
    reconstruire: () => {
      toutes = true;
    },
  });
  let premiere = true;
  return () => {
    cartes.marquer();
    notes.marquer();
    const entrees = cartes.entrees();
    notes.aJour();
    if (premiere) premiere = false;
    else if (toutes) groupes.toutesLesNotesChangees(entrees);
    else groupes.notesChangees(changees);
    toutes = false;
    changees.clear();
    return groupes;
  };
}

const ids = (xs: Iterable<EntreeCarte>): string[] => [...xs].map((e) => e.card.id);
const SCOPES: (ReadonlySet<string> | null)[] = [null, new Set(["d1"]), new Set(["d0", "d3"]), new Set(["inconnu"])];
const OPTIONS: QueueOptions[] = [
  {},
  { deckId: "d2" },
  { deckIds: ["d0", "d1"], limit: 7 },
  { cram: true, limit: 15 },
  { tranches: ["nouvelle", "difficile"] },
  { sansEnterrement: true, limit: 12 },
  { deckIds: ["d1", "d3"], shuffle: true, cram: true, limit: 9 },
];

/** The live note of an id in `w`, as the page's memory gives it. */
const viveDans =
  (w: ReturnType<typeof monde>) =>
  (id: string): Ligne | undefined => {
    const note = w.notes.get(id);
    return note && !note.deleted_at ? note : undefined;
  };

/** The queue's context over `w`'s rows, answered through `vue` (or from the rows without one). */
const contexteDeFile = (w: ReturnType<typeof monde>, vue: VueCartes | undefined, cartes: Iterable<Ligne> = [...w.cartes.values()]): ContexteFile => ({
  maintenant: MAINTENANT,
  cartes,
  vue,
  carte: (id) => w.cartes.get(id),
  note: viveDans(w),
  deck: (id) => (DECKS.includes(id) ? { id, name: id } : undefined),
  chapitre: () => undefined,
  evenements: () => [],
  logsDuJour: [],
  enterrees: new Set(["n1"]),
  reglages: () => defaultStudySettings(),
  hasard: hasard(7),
});

function comparer(w: ReturnType<typeof monde>, suivie: VueCartes): void {
  const vive = viveDans(w);
  const oracle = vueDesLignes(w.cartes.values(), vive);
  const maintenantIso = new Date(MAINTENANT).toISOString();
  for (const decks of SCOPES) {
    for (const nouvelles of [true, false]) expect(ids(suivie.enOrdre(decks, nouvelles))).toEqual(ids(oracle.enOrdre(decks, nouvelles)));
    expect(suivie.comptes(decks, maintenantIso)).toEqual(oracle.comptes(decks, maintenantIso));
    expect(suivie.neuvesVives(decks)).toBe(oracle.neuvesVives(decks));
    const vues: string[] = [];
    suivie.parcourir(decks, (e) => vues.push(e.card.id));
    const attendues: string[] = [];
    oracle.parcourir(decks, (e) => attendues.push(e.card.id));
    expect(vues.sort()).toEqual(attendues.sort());
  }
  for (const noteId of ["n0", "n3", "n7", "n-absente"]) expect(ids(suivie.deLaNote(noteId)).sort()).toEqual(ids(oracle.deLaNote(noteId)).sort());
  for (const options of OPTIONS) {
    const attendue = buildStudyQueue(contexteDeFile(w, undefined), options).map((i) => i.cardId);
    expect(buildStudyQueue(contexteDeFile(w, suivie, w.cartes.values()), options).map((i) => i.cardId), JSON.stringify(options)).toEqual(attendue);
  }
}

describe("queue entries kept per change", () => {
  it.each([1, 2, 3, 4, 5, 6])("answer as the rows do after random changes, seed %i", (graine) => {
    const w = monde(graine);
    const vue = suivre(w);
    comparer(w, vue());
    for (let pas = 0; pas < 120; pas++) {
      const k = 1 + Math.floor(w.r() * 3);
      for (let i = 0; i < k; i++) w.changer();
      comparer(w, vue());
    }
  });
});

describe("decks sorted a few at a time after a rebuild", () => {
  it.each([
    ["sorted ahead, then asked", false],
    ["asked halfway, then sorted ahead", true],
  ])("answer as sorted at once: %s", (_, milieu) => {
    const w = monde(21);
    const vive = viveDans(w);
    const vue = new CartesParDeck(vive);
    vue.reconstruire([...w.cartes.values()].map((c, rang) => lireEntreeCarte(c, vive(String(c.note_id)), rang)));
    // Slices of one deck's worth: more than one call, each sorting at least one deck.
    let appels = 1;
    expect(vue.trierEnAttente(1)).toBe(false);
    if (milieu) comparer(w, vue);
    while (!vue.trierEnAttente(1)) appels++;
    expect(appels).toBeGreaterThan(milieu ? 0 : 1);
    expect(vue.trierEnAttente(1)).toBe(true);
    comparer(w, vue);
  });
});

// A rebuilt view answers the queue before its decks are sorted: the lists in
// queue order off a heap (read whole or only their first entries), the
// counts and the queue itself as the rows give them, and nothing is sorted
// for it.
describe("decks not sorted yet", () => {
  it.each([21, 22, 23])("answer the queue's questions as the rows do, unsorted, seed %i", (graine) => {
    const w = monde(graine);
    const vive = viveDans(w);
    const vue = new CartesParDeck(vive);
    vue.reconstruire([...w.cartes.values()].map((c, rang) => lireEntreeCarte(c, vive(String(c.note_id)), rang)));
    const aTrier = vue.aTrier;
    expect(aTrier).toBeGreaterThan(100);
    const oracle = vueDesLignes(w.cartes.values(), vive);
    const maintenantIso = new Date(MAINTENANT).toISOString();
    for (const decks of SCOPES) {
      for (const nouvelles of [true, false]) {
        const attendus = ids(oracle.enOrdre(decks, nouvelles));
        expect(ids(vue.enOrdre(decks, nouvelles))).toEqual(attendus);
        const debut: string[] = [];
        for (const e of vue.enOrdre(decks, nouvelles)) if (debut.push(e.card.id) >= 5) break;
        expect(debut).toEqual(attendus.slice(0, 5));
      }
      expect(vue.comptes(decks, maintenantIso)).toEqual(oracle.comptes(decks, maintenantIso));
      expect(vue.neuvesVives(decks)).toBe(oracle.neuvesVives(decks));
    }
    // The counts as time moves on (grade after grade), and back.
    for (const heures of [-200, -1, 0, 3, 30, 31, 90, 400, 24, -300]) {
      const t = new Date(MAINTENANT + heures * 3_600_000).toISOString();
      for (const decks of SCOPES) expect(vue.comptes(decks, t), `${heures} h`).toEqual(oracle.comptes(decks, t));
    }
    for (const options of OPTIONS.filter((o) => !o.shuffle)) {
      expect(buildStudyQueue(contexteDeFile(w, vue), options).map((i) => i.cardId), JSON.stringify(options)).toEqual(buildStudyQueue(contexteDeFile(w, oracle), options).map((i) => i.cardId));
    }
    expect(vue.aTrier).toBe(aTrier);
    comparer(w, vue);
    expect(vue.aTrier).toBe(0);
  });
});

describe("the entries of a note", () => {
  it.each([
    ["asked for before the note comes back", true],
    ["first asked for once it is back", false],
  ])("take in cards whose note was missing at the rebuild, %s", (_, avant) => {
    const notes = new Map<string, Ligne>([["n1", { id: "n1", deck_id: "d0", deleted_at: null }]]);
    const carte = (id: string, noteId: string): Ligne => ({ id, note_id: noteId, state: "review", due: "2025-02-01T00:00:00.000Z", deleted_at: null });
    const vue = new CartesParDeck((id) => notes.get(id));
    vue.reconstruire([
      lireEntreeCarte(carte("c1", "n1"), notes.get("n1"), 0),
      lireEntreeCarte(carte("c2", "n2"), undefined, 0),
      lireEntreeCarte(carte("c3", "n2"), undefined, 0),
    ]);
    if (avant) expect([...vue.deLaNote("n2")]).toEqual([]);
    notes.set("n2", { id: "n2", deck_id: "d1", deleted_at: null });
    vue.notesChangees(["n2"]);
    expect([...vue.enOrdre(new Set(["d1"]), false)].map((e) => e.card.id)).toEqual(["c2", "c3"]);
    expect([...vue.deLaNote("n2")].map((e) => e.card.id).sort()).toEqual(["c2", "c3"]);
    // Gone again, then back in another deck.
    notes.delete("n2");
    vue.notesChangees(["n2"]);
    expect([...vue.enOrdre(null, false)].map((e) => e.card.id)).toEqual(["c1"]);
    notes.set("n2", { id: "n2", deck_id: "d0", deleted_at: null });
    vue.notesChangees(["n2"]);
    expect([...vue.enOrdre(new Set(["d0"]), false)].map((e) => e.card.id)).toEqual(["c1", "c2", "c3"]);
  });
});

describe("deck operations that follow change events", () => {
  it.each([11, 12, 13])("answer as operations that read the tables each time, seed %i", async (graine) => {
    const r = hasard(graine);
    const maintenant = Date.parse("2025-02-12T09:00:00.000Z");
    const v = coffre(maintenant);
    for (const d of DECKS) v.deck(d);
    // Writing order: both operations share one random source.
    v.reglages(null, { session_order: "redaction" });
    for (let i = 0; i < 40; i++) {
      v.note(`n${i}`, DECKS[i % DECKS.length]!, { type: i % 3 === 0 ? "cloze" : "basic" });
      for (let k = 0; k < 1 + (i % 3); k++) {
        v.carte(`c${i}-${k}`, `n${i}`, i % 2 === 0 ? { dueDans: -(1 + (i % 5)) * 3_600_000 } : { state: "review", stability: 4, difficulty: 1 + (i % 9), reps: 2, dueDans: ((i % 7) - 4) * JOUR });
      }
    }
    // The window's database: every write fires a change event, as localUpsert does.
    const cible = new EventTarget();
    const changer = (): void => void cible.dispatchEvent(new Event("changement"));
    const avecEvenements = {
      ...v.m,
      localUpsert: (table: string, id: string, row: Record<string, unknown>) => {
        v.m.localUpsert(table, id, row);
        changer();
      },
      localDelete: (table: string, id: string) => {
        v.m.localDelete(table, id);
        changer();
      },
      ecouterChangements: (rappel: () => void) => {
        cible.addEventListener("changement", rappel);
        return () => cible.removeEventListener("changement", rappel);
      },
      // The rows each table's changes touched, as the window's database keeps them.
      version: (table: string) => v.m.ecritures.filter((e) => e.table === table).length,
      touchees: (table: string, depuis: number) => {
        const ids = v.m.ecritures.filter((e) => e.table === table).map((e) => e.id);
        return { ids: ids.slice(depuis), suppressions: ids.slice(depuis).map(() => false) };
      },
    };
    const suivies = creerOperationsDecks(avecEvenements);
    const reference = creerOperationsDecks(v.m);
    const annulations: AnnulationNote[] = [];
    const cartes = () => v.m.table("cards").map((c) => c.id);
    for (let pas = 0; pas < 60; pas++) {
      const x = r();
      const id = cartes()[Math.floor(r() * cartes().length)]!;
      if (x < 0.4) {
        const resultat = await suivies.reviewCardLocal(id, (1 + Math.floor(r() * 4)) as Note, 3000);
        if (resultat) annulations.push(resultat.undo);
      } else if (x < 0.5 && annulations.length > 0) {
        await suivies.undoReviewLocal(annulations.pop()!);
      } else if (x < 0.6) {
        await suivies.suspendCardLocal(id, r() < 0.5);
      } else if (x < 0.7) {
        // Another window grades: rows replaced, then its change event.
        const c = v.m.getSync("cards", id)!;
        v.m.semer("cards", { ...c, due: new Date(maintenant + 3 * JOUR).toISOString(), state: "review", reps: 3, difficulty: 8 });
        v.m.semer("review_logs", { id: `ailleurs-${pas}`, card_id: id, rating: 3, state_before: "review", reviewed_at: new Date(maintenant - pas).toISOString() });
        v.m.ecritures.push({ kind: "put", table: "cards", id }, { kind: "put", table: "review_logs", id: `ailleurs-${pas}` });
        changer();
      } else if (x < 0.8) {
        // A note moved to another deck elsewhere.
        const n = `n${Math.floor(r() * 40)}`;
        v.m.semer("notes", { ...v.m.getSync("notes", n)!, deck_id: DECKS[Math.floor(r() * DECKS.length)] });
        v.m.ecritures.push({ kind: "put", table: "notes", id: n });
        changer();
      } else {
        v.m.horloge.maintenant += Math.floor(r() * 6) * 3_600_000;
      }
      for (const options of [{}, { deckId: "d1" }, { deckId: "d3", cram: true, limit: 8 }]) {
        const attendue = (await reference.buildStudyQueue(options)).map((i) => i.cardId);
        expect((await suivies.buildStudyQueue(options)).map((i) => i.cardId), `pas ${pas}`).toEqual(attendue);
      }
      expect(suivies.comptesParTranche({})).toEqual(reference.comptesParTranche({}));
      expect(suivies.plafondsDuJour("d2")).toEqual(reference.plafondsDuJour("d2"));
    }
  });
});
