// The later steps of the linking plan (notes, cards, tables matched by a
// natural key) against a straightforward reference: each key made as one
// text and looked up in a map, on seeded sides whose keys are often told
// twice and whose offers include keys of one hash. The plan is checked
// after each tick of a kept memo, as the panel plans.
import { describe, expect, it } from "vitest";
import { cleDeContenu } from "../../src/decks/echange/commun";
import { SYNC_TABLE_NAMES } from "../../src/db";
import { CLES_NATURELLES, cleNaturelle, hacherCle, memoDeLiaison, planDeLiaison, type EtatCote, type PlanLiaison } from "../../src/sync";
import { hasardSeme } from "../hasard";

type L = Record<string, unknown>;
const T0 = "2026-01-01T00:00:00.000Z";
const vivante = (l: L): boolean => l.deleted_at === null || l.deleted_at === undefined || l.deleted_at === "";
const texte = (v: unknown): string => (v === null || v === undefined ? "" : String(v));
const champs = (v: unknown): unknown => {
  if (typeof v !== "string") return v;
  try {
    return JSON.parse(v) as unknown;
  } catch {
    return v;
  }
};

/**
 * Every match of the plan, from its matches of the tree, documents and decks
 * (taken as given) and keys made as texts: the local rows of a key take its
 * offers in turn; notes offer every row of a key, other tables the last.
 */
function reference(plan: PlanLiaison, ici: EtatCote, icloud: EtatCote): Map<string, string> {
  const remap = new Map<string, string>();
  for (const r of plan.rapprochements) remap.set(r.localId, r.distantId);
  const decks = new Set(plan.decksReunis);
  const etapes: { table: string; tous: boolean; distante: (d: L) => string | null; locale: (l: L) => string | null }[] = [
    {
      table: "notes",
      tous: true,
      distante: (d) => JSON.stringify([texte(d.deck_id), cleDeContenu(d.type, champs(d.fields))]),
      locale: (l) => (decks.has(texte(l.deck_id)) ? JSON.stringify([remap.get(texte(l.deck_id)), cleDeContenu(l.type, champs(l.fields))]) : null),
    },
    {
      table: "cards",
      tous: false,
      distante: (d) => JSON.stringify([texte(d.note_id), texte(d.template_index)]),
      locale: (l) => (remap.has(texte(l.note_id)) ? JSON.stringify([remap.get(texte(l.note_id)), texte(l.template_index)]) : null),
    },
    ...SYNC_TABLE_NAMES.filter((t) => CLES_NATURELLES[t]).map((table) => {
      const cle = (l: L, par: ((id: string) => string | undefined) | null): string | null => {
        const c = cleNaturelle(table, l, par);
        return c === null ? null : JSON.stringify(c);
      };
      return { table, tous: false, distante: (d: L) => cle(d, null), locale: (l: L) => cle(l, (id) => remap.get(id)) };
    }),
  ];
  for (const { table, tous, distante, locale } of etapes) {
    const offres = new Map<string, L[]>();
    for (const d of (icloud.tables[table] ?? []).filter(vivante)) {
      const k = distante(d);
      if (k === null) continue;
      if (tous) offres.set(k, [...(offres.get(k) ?? []), d]);
      else offres.set(k, [d]);
    }
    const pris = new Map<string, number>();
    const trouves: [string, string][] = [];
    for (const l of (ici.tables[table] ?? []).filter(vivante)) {
      const k = locale(l);
      if (k === null) continue;
      const rang = pris.get(k) ?? 0;
      pris.set(k, rang + 1);
      const d = offres.get(k)?.[rang];
      if (d) trouves.push([texte(l.id), texte(d.id)]);
    }
    // A key reads the matches of earlier steps only.
    for (const [l, d] of trouves) remap.set(l, d);
  }
  return remap;
}

/** Two texts of one hash as the second text of a key whose first is `premier`. */
function collision(premier: string, texteDe: (i: number) => string): [string, string] {
  const vus = new Map<number, string>();
  for (let i = 0; ; i++) {
    const t = texteDe(i);
    const h = hacherCle([premier, t], 2);
    const avant = vus.get(h);
    if (avant !== undefined && avant !== t) return [avant, t];
    vus.set(h, t);
  }
}

describe("the plan's later steps against keys made as texts", () => {
  // Subjects come first among the other side's tree rows (no years): the
  // first iCloud subject's match reads as the lowest place.
  const contenu = (i: number): L => ({ Recto: `Q${i}`, Verso: "R" });
  const deckDistant = "iK0";
  const [c1, c2] = collision(deckDistant, (i) => cleDeContenu("basic", contenu(i)));
  const [e1, e2] = collision("partiel", (i) => `2026-05-${String(i).padStart(6, "0")}`);

  function cotes(h: () => number): [EtatCote, EtatCote] {
    const un = <T>(xs: readonly T[]): T => xs[Math.floor(h() * xs.length)] as T;
    const t = (k: number): string => new Date(Date.parse(T0) + k * 60_000).toISOString();
    // Contents and instants from small pools, with the pairs of one hash among them.
    const contenus = [JSON.parse(c1.slice("basic|".length)) as L, JSON.parse(c2.slice("basic|".length)) as L, { Recto: "Cœur", Verso: "r" }, { recto: "cœur ", verso: "R" }, contenu(1)];
    const debuts = [e1, e2, "2026-06-01", "2026-06-02"];
    const sujets = ["Anatomie", "Physio", "Chimie"];
    const notes = Array.from({ length: 40 }, (_, i) => ({ i, k: Math.floor(h() * 3), f: un(contenus) }));
    const cartes = notes.flatMap((n) => [0, 1].map((ti) => ({ n: n.i, ti })));
    const logs = Array.from({ length: 120 }, () => ({ c: Math.floor(h() * cartes.length), at: Math.floor(h() * 3) }));
    // Some cards keep one id on both sides (a card both devices already
    // hold): the other side's review logs name it, whether it is matched or not.
    const carte = (p: string, k: number): string => `${cartes[k]!.n % 5 === 0 ? "" : p}C${cartes[k]!.n}-${cartes[k]!.ti}`;
    const faire = (p: string): EtatCote => {
      const autre = (): boolean => h() < 0.2;
      const supprimee = (): string | null => (h() < 0.05 ? T0 : null);
      return {
        meta: {},
        tables: {
          // A year over the first two subjects: unticked, all that is under them goes.
          academic_years: [{ id: `${p}A`, label: "PASS 2024-2025", updated_at: T0 }],
          semesters: [{ id: `${p}S`, year_id: `${p}A`, label: "S1", updated_at: T0 }],
          subjects: sujets.map((name, i) => ({ id: `${p}M${i}`, semester_id: i < 2 ? `${p}S` : null, name: autre() ? `${name} ${p}` : name, updated_at: T0 })),
          decks: [0, 1, 2].map((i) => ({ id: `${p}K${i}`, subject_id: `${p}M${i}`, chapter_id: null, name: autre() ? "Autre" : `Deck ${i}`, updated_at: T0 })),
          documents: [0, 1].map((i) => ({ id: `${p}D${i}`, subject_id: `${p}M0`, title: `Cours ${i}`, size_bytes: 100 + i, original_filename: null, updated_at: T0 })),
          doc_passes: Array.from({ length: 6 }, (_, i) => ({ id: `${p}P${i}`, document_id: `${p}D${i % 2}`, rank: Math.floor(h() * 2), updated_at: t(i) })),
          notes: notes.map((x) => ({ id: `${p}N${x.i}`, deck_id: `${p}K${x.k}`, type: "basic", fields: autre() ? contenu(99) : x.f, updated_at: T0, deleted_at: supprimee() })),
          cards: cartes.map((x, k) => ({ id: carte(p, k), note_id: `${p}N${x.n}`, template_index: x.ti, last_review: t(Math.floor(h() * 4)), updated_at: T0 })),
          review_logs: logs.map((x, i) => ({ id: `${p}R${i}`, card_id: carte(p, x.c), reviewed_at: t(x.at), updated_at: T0, deleted_at: supprimee() })),
          exams: Array.from({ length: 8 }, (_, i) => ({ id: `${p}E${i}`, subject_id: `${p}M${i % 3}`, title: "Partiel", exam_date: un(["2026-05-01", "2026-05-02"]), updated_at: t(i) })),
          calendar_events: Array.from({ length: 10 }, (_, i) => ({ id: `${p}V${i}`, title: "Partiel", starts_at: un(debuts), updated_at: t(i) })),
        },
      };
    };
    return [faire("l"), faire("i")];
  }

  it.each(Array.from({ length: 10 }, (_, i) => i + 1))("seed %i: the same pairs after every tick", (graine) => {
    const h = hasardSeme(graine);
    const [ici, icloud] = cotes(h);
    const memo = memoDeLiaison();
    let plan = planDeLiaison(ici, icloud, new Set(), memo);
    // Some later rows meet their offers, so that the comparison means something.
    expect(plan.cartes.reunies).toBeGreaterThan(0);
    expect(plan.cartes.revisions).toBeLessThan(ici.tables.review_logs!.filter(vivante).length);
    expect([...plan.remap.keys()].some((id) => id.startsWith("lV"))).toBe(true);
    expect([...plan.remap]).toEqual([...reference(plan, ici, icloud)]);
    expect(plan.rapprochements.some((r) => r.localId === "lA")).toBe(true);
    const cartesReunies = plan.cartes.reunies;
    // Untick and tick again the year (first alone, then with a deck), the
    // first subject, a deck, a document, in turns.
    const premiers = ["lA", "lA", "lK0", "lA", "lK0", "lA"];
    const offerts = ["lA", "lS", "lM0", "lK0", "lK1", "lD0", "lM1"];
    let decoches = new Set<string>();
    for (let pas = 0; pas < 20; pas++) {
      decoches = new Set(decoches);
      const id = premiers[pas] ?? (offerts[Math.floor(h() * offerts.length)] as string);
      if (decoches.has(id)) decoches.delete(id);
      else decoches.add(id);
      plan = planDeLiaison(ici, icloud, decoches, memo);
      expect([...plan.remap].sort(), `pas ${pas}: ${[...decoches].join(", ")}`).toEqual([...reference(plan, ici, icloud)].sort());
      if (pas === 0) {
        // The year unticked takes the matches of the notes and cards under it.
        expect(plan.cartes.reunies).toBeLessThan(cartesReunies);
        // A review log whose card lost its match may still meet the other
        // side's log of that card, under the id both sides give it.
        const { remap } = plan;
        const logs = ici.tables.review_logs!.filter((l) => vivante(l) && remap.has(texte(l.id)));
        expect(logs.some((l) => !remap.has(texte(l.card_id)))).toBe(true);
      }
    }
  });
});
