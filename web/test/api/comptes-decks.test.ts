// The deck counters kept from the card index's changes, against a count made
// from scratch over the same rows after every step of seeded random writes:
// grades (due and state moved), cards set aside, marked leeches, removed and
// added, notes moved to another deck or removed, decks removed and brought
// back, and the clock moving on. After many changes at once (a first pull),
// the counters are brought up to date in steps: what the steps end with must
// equal the count from scratch, whatever is read or written between them.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { ComptesDecks } from "../../src/api/comptes-decks";
import { installerTransport } from "../../src/lib/shell";
import { langueDEssai } from "../../src/lib/i18n";
import { installerHarness, type Harness } from "../harness";
import { JOUR, MAINTENANT, facadeEssai, iso, type FacadeEssai } from "./outils";
import { hasardSeme as hasard } from "../hasard";

let harness: Harness;
let e: FacadeEssai;
beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  langueDEssai("fr");
  e = await facadeEssai(harness);
});
afterEach(async () => {
  await e.base.flushLocalWrites();
});

const vivant = (r: Record<string, unknown> | undefined): boolean => !!r && (r.deleted_at === null || r.deleted_at === undefined);

/** The counters from scratch: live cards of live notes of live decks. */
function oracle(maintenant: number) {
  const db = e.base.localDB;
  const parDeck = new Map<string, { total: number; due: number; fresh: number }>();
  const stats = { total: 0, due: 0, fresh: 0, leeches: 0 };
  for (const c of db.getAllSync("cards")) {
    if (!vivant(c)) continue;
    const note = db.getSync("notes", String(c.note_id));
    if (!vivant(note)) continue;
    const deck = String(note!.deck_id);
    if (!vivant(db.getSync("decks", deck))) continue;
    const due = typeof c.due === "string" ? Date.parse(c.due) : 0;
    const estDue = !c.suspended && due <= maintenant;
    const compte = parDeck.get(deck) ?? { total: 0, due: 0, fresh: 0 };
    compte.total++;
    if (estDue) compte.due++;
    if (c.state === "new") compte.fresh++;
    parDeck.set(deck, compte);
    stats.total++;
    if (estDue) stats.due++;
    if (c.state === "new") stats.fresh++;
    if (c.is_leech) stats.leeches++;
  }
  return { parDeck, stats };
}

describe("deck counters", () => {
  it.each([1, 2, 3])("follow seeded random writes (seed %i)", async (graine) => {
    const r = hasard(graine);
    const pick = <T,>(l: readonly T[]): T => l[Math.floor(r() * l.length)]!;
    const decks = ["d1", "d2", "d3"];
    const w = (table: Parameters<FacadeEssai["base"]["writeRow"]>[0], id: string, patch: Record<string, unknown>) => e.base.writeRow(table, id, patch);
    for (const d of decks) await w("decks", d, { name: d });
    const notes: string[] = [];
    const cartes: string[] = [];
    for (let n = 0; n < 12; n++) {
      notes.push(`n${n}`);
      await w("notes", `n${n}`, { deck_id: pick(decks), type: "basic", fields: { front: `q${n}` } });
      for (let c = 0; c < 3; c++) {
        cartes.push(`c${n}-${c}`);
        await w("cards", `c${n}-${c}`, { note_id: `n${n}`, state: r() < 0.4 ? "new" : "review", due: iso(MAINTENANT + (r() * 6 - 3) * JOUR), suspended: false, is_leech: false });
      }
    }
    for (let pas = 0; pas < 80; pas++) {
      const x = r();
      if (x < 0.4) await w("cards", pick(cartes), { state: "review", due: iso(e.horloge.ms + (r() * 6 - 2) * JOUR) });
      else if (x < 0.5) await w("cards", pick(cartes), { suspended: r() < 0.5 });
      else if (x < 0.55) await w("cards", pick(cartes), { is_leech: true });
      else if (x < 0.62) await e.base.removeRow("cards", pick(cartes));
      else if (x < 0.68) {
        const id = `c+${pas}`;
        cartes.push(id);
        await w("cards", id, { note_id: pick(notes), state: "new", due: iso(e.horloge.ms), suspended: false, is_leech: false });
      } else if (x < 0.78) await w("notes", pick(notes), { deck_id: pick(decks) });
      else if (x < 0.82) await e.base.removeRow("notes", pick(notes));
      else if (x < 0.86) await e.base.removeRow("decks", pick(decks));
      else if (x < 0.9) await w("decks", pick(decks), { name: "revenu" });
      else e.horloge.ms += r() * JOUR;

      const attendu = oracle(e.horloge.ms);
      const { decks: liste } = await e.api.listDecks();
      for (const d of liste) expect([pas, d.id, d.total, d.due, d.fresh]).toEqual([pas, d.id, ...Object.values(attendu.parDeck.get(d.id) ?? { total: 0, due: 0, fresh: 0 })]);
      expect([pas, await e.api.stats()]).toEqual([pas, attendu.stats]);
    }
  });
});

describe("deck counters brought up to date in steps", () => {
  // Enough changes at once for the followers to rebuild (more than a thousand rows).
  const NOTES = 1100;
  const decks = ["d1", "d2", "d3"];

  async function remplir(cartes: number): Promise<void> {
    await e.base.withBulkWrites(async () => {
      for (let n = 0; n < NOTES; n++) {
        await e.base.writeRow("notes", `n${n}`, { deck_id: decks[n % 3], type: "basic", fields: { front: `q${n}` } });
        for (let c = 0; c < cartes; c++) {
          const due = iso(MAINTENANT + ((n * cartes + c) % 7 - 3) * JOUR);
          await e.base.writeRow("cards", `c${n}-${c}`, { note_id: `n${n}`, state: c === 0 ? "new" : "review", due, suspended: n % 11 === 0, is_leech: false });
        }
      }
    });
  }

  const attenduDe = (liste: readonly { id: string; total: number; due: number; fresh: number }[]) =>
    liste.map((d) => [d.id, d.total, d.due, d.fresh]);
  const oracleDe = () => {
    const o = oracle(e.horloge.ms).parDeck;
    return decks.map((d) => [d, ...Object.values(o.get(d) ?? { total: 0, due: 0, fresh: 0 })]);
  };

  type Cas = readonly [string, (() => Promise<unknown>) | null, "cartes" | "notes"];
  const cas: readonly Cas[] = [
    ["nothing between the steps", null, "cartes"],
    ["a read between the steps, answered from the tables as they stand", async () => expect(attenduDe(e.facade.immediat.listDecks().decks)).toEqual(oracleDe()), "cartes"],
    ["a note moved to another deck between the steps", () => e.base.writeRow("notes", "n4", { deck_id: "d3" }), "cartes"],
    ["a card added between the steps", () => e.base.writeRow("cards", "c+", { note_id: "n7", state: "new", due: iso(MAINTENANT), suspended: false, is_leech: false }), "cartes"],
    ["notes moved in bulk, their cards unchanged", null, "notes"],
    ["notes moved in bulk, and a read between the steps", async () => expect(attenduDe(e.facade.immediat.listDecks().decks)).toEqual(oracleDe()), "notes"],
  ];

  it.each(cas)("%s", async (_nom, entre, quoi) => {
    for (const d of decks) await e.base.writeRow("decks", d, { name: d, position: Number(d.slice(1)) });
    if (quoi === "notes") await remplir(1);
    // Counted once: the changes below are the many at once.
    await e.api.listDecks();
    const { cartes, notes } = e.facade.index;
    if (quoi === "cartes") await remplir(2);
    else {
      await e.base.withBulkWrites(async () => {
        for (let n = 0; n < NOTES; n += 1) await e.base.writeRow("notes", `n${n}`, { deck_id: decks[(n + 1) % 3] });
      });
    }
    const avant = [cartes.reconstructions, notes.reconstructions];
    // Steps of 97 rows, the action after the fourth.
    const pas = e.facade.comptesParPas(97);
    let etapes = 0;
    while (!pas.next().done) {
      if (++etapes === 4 && entre) await entre();
    }
    // A read between the steps brings everything up to date: the steps then end at once.
    expect(etapes).toBeGreaterThan(entre ? 3 : 10);
    // Whatever happened between, the steps end up where a count from scratch does,
    const reconstructions = [cartes.reconstructions, notes.reconstructions];
    const entiere = vi.spyOn(ComptesDecks.prototype, "reconstruire");
    expect(attenduDe(e.facade.immediat.listDecks().decks)).toEqual(oracleDe());
    // and left nothing for the read to rebuild.
    expect([cartes.reconstructions, notes.reconstructions, entiere.mock.calls.length]).toEqual([...reconstructions, 0]);
    entiere.mockRestore();
    if (!entre) expect(reconstructions).not.toEqual(avant);
    expect(await e.api.stats()).toEqual(oracle(e.horloge.ms).stats);
    // The counters the steps put in place follow the next changes one by one.
    await e.base.writeRow("cards", "c5-0", { state: "review", due: iso(MAINTENANT + 9 * JOUR) });
    await e.base.removeRow("cards", "c8-0");
    expect(attenduDe((await e.api.listDecks()).decks)).toEqual(oracleDe());
  });
});

describe("deck counters built ahead in slices", () => {
  // Slices of two steps of 7 rows: the notes, the cards and the counters
  // each take several, so that a write or a question lands inside each.
  const PAS = 7;
  const decks = ["d1", "d2", "d3"];
  const attendus = () => {
    const o = oracle(e.horloge.ms);
    return { decks: decks.map((d) => [d, ...Object.values(o.parDeck.get(d) ?? { total: 0, due: 0, fresh: 0 })]), stats: o.stats };
  };
  const lus = () => {
    const liste = e.facade.immediat.listDecks().decks.filter((d) => decks.includes(d.id));
    const parId = new Map(liste.map((d) => [d.id, [d.id, d.total, d.due, d.fresh]]));
    return { decks: decks.map((d) => parId.get(d) ?? [d, 0, 0, 0]), stats: e.facade.immediat.stats() };
  };

  it.each([1, 2, 3, 4, 5, 6, 7, 8, 9, 10])(
    "answer as counted from the tables before, during and after the slices, a write landing midway (seed %i)",
    async (graine) => {
      const r = hasard(graine);
      const pick = <T,>(l: readonly T[]): T => l[Math.floor(r() * l.length)]!;
      const w = (table: Parameters<FacadeEssai["base"]["writeRow"]>[0], id: string, patch: Record<string, unknown>) => e.base.writeRow(table, id, patch);
      for (const d of decks) await w("decks", d, { name: d });
      const notes: string[] = [];
      const cartes: string[] = [];
      for (let n = 0; n < 30; n++) {
        notes.push(`n${n}`);
        await w("notes", `n${n}`, { deck_id: pick(decks), type: "basic", fields: { front: `q${n}` } });
        for (let c = 0; c < 1 + Math.floor(r() * 3); c++) {
          cartes.push(`c${n}-${c}`);
          await w("cards", `c${n}-${c}`, { note_id: `n${n}`, state: r() < 0.4 ? "new" : "review", due: iso(MAINTENANT + (r() * 6 - 3) * JOUR), suspended: r() < 0.1, is_leech: r() < 0.1 });
        }
      }
      const ecrire = async (x: number): Promise<void> => {
        if (x < 0.35) await w("cards", pick(cartes), { state: "review", due: iso(e.horloge.ms + (r() * 6 - 2) * JOUR) });
        else if (x < 0.45) await w("cards", pick(cartes), { suspended: true });
        else if (x < 0.55) await e.base.removeRow("cards", pick(cartes));
        else if (x < 0.65) await w("cards", `c+${cartes.length}`, { note_id: pick(notes), state: "new", due: iso(e.horloge.ms), suspended: false, is_leech: false });
        else if (x < 0.85) await w("notes", pick(notes), { deck_id: pick(decks) });
        else if (x < 0.95) await e.base.removeRow("notes", pick(notes));
        else await e.base.removeRow("decks", pick(decks));
      };

      const copies = vi.spyOn(e.base.localDB, "valeurs");
      const entiere = vi.spyOn(ComptesDecks.prototype, "reconstruire");
      // The slices' own clock: each look moves it one step.
      let t = 0;
      const horloge = () => t++;
      const ecriture = Math.floor(r() * 30);
      const question = r() < 0.5 ? Math.floor(r() * 30) : null;
      // The tables copied by the slices that left work (the last one takes in what changed, by a walk after a deletion).
      const copiees: string[] = [];
      let tranches = 0;
      for (let fini = false; !fini; tranches++) {
        if (tranches === ecriture) await ecrire(r());
        if (tranches === question) expect([tranches, lus()]).toEqual([tranches, attendus()]);
        copies.mockClear();
        fini = e.facade.prechauffer(t + 1, horloge, PAS);
        if (!fini) copiees.push(...copies.mock.calls.map(([table]) => String(table)));
        expect(tranches).toBeLessThan(100);
      }
      // A question before the end finished the build at once.
      const sansQuestion = question === null || question >= tranches;
      if (sansQuestion) expect(tranches).toBeGreaterThan(10);
      if (ecriture >= tranches) await ecrire(r());
      expect(lus()).toEqual(attendus());
      // Each table copied once at most: a write midway never sent the build round again;
      const parTable = (table: string) => copiees.filter((nom) => nom === table).length;
      if (sansQuestion) expect([parTable("cards"), parTable("notes")]).toEqual([1, 1]);
      else expect(Math.max(parTable("cards"), parTable("notes"))).toBeLessThanOrEqual(1);
      // and unless a question finished the build at once, the counters were made in steps only.
      if (sansQuestion) expect(entiere).not.toHaveBeenCalled();
      entiere.mockRestore();
      copies.mockRestore();
      // From there they follow each change.
      for (let i = 0; i < 4; i++) {
        await ecrire(r());
        expect(lus()).toEqual(attendus());
      }
    },
  );
});
