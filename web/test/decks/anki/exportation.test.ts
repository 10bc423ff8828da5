// Anki packages written from our rows: checked by a reader of the format
// written with Python's standard library, then read back by our own reader:
// the same notes, states, due days, memory, counters and history.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { collectionSqlJs, lireApkg } from "../../../src/decks/anki";
import {
  appelsDirects,
  ecrireCollection,
  texteOcclusion,
  convertirTexte,
  facteurDeDifficulte,
  HEURE_EN_MS,
  NOTES_PAR_LOT_DE_SOMMES,
  pourEnvoi,
  preparerCollection,
  SOMMES_A_LA_FOIS,
  sommesDeControle,
  tailleEstimee,
  type Ligne,
  type Preparation,
} from "../../../src/decks/anki/ecriture";
import { construireApkg, exporterApkg, historiqueDesCartes, type AccesExportAnki } from "../../../src/decks/anki/exportation";
import { compterFichiers } from "../fichiers-faits";
import { TableColonnes } from "../../../src/db/table-colonnes";
import { MODELES } from "../../../src/decks/anki/modeles";
import { instantDe } from "../../../src/decks/temps";
import { safeName } from "../../../src/lib/chemins";
import { langueDEssai } from "../../../src/lib/i18n";
import { sqlJs } from "./paquets";

beforeEach(() => langueDEssai("fr"));
afterEach(() => langueDEssai(null));

const VERIFICATEUR = join(__dirname, "../../../../scripts/verifier_apkg.py");
const MAINTENANT = Date.UTC(2026, 2, 1, 10);
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9, 9]);
const T = "2026-01-01T00:00:00.000Z";

// Every call to read pictures, with the keys it asked for.
const lectures: string[][] = [];

function acces(tables: Record<string, Ligne[]>, images: Record<string, Uint8Array> = {}): AccesExportAnki {
  return {
    lignes: (t) => tables[t] ?? [],
    cheminDuDeck: (d) => (d.subject_id ? ["S1", "Cardio::Rythme"] : []),
    nomImage: (cle) => (cle.startsWith("img:") ? cle.slice(4) : null),
    lireImages: async (cles) => {
      lectures.push([...cles]);
      return new Map(cles.flatMap((c): [string, Uint8Array][] => (images[c] ? [[c, images[c]]] : [])));
    },
    ecrire: async (p) => ecrireCollection(await sqlJs(), p),
    safeName,
    maintenant: () => MAINTENANT,
  };
}

const jour = (iso: string): string => iso.slice(0, 10);

describe("an exported package", () => {
  it("passes the format checker and reads back the same cards", async () => {
    const tables: Record<string, Ligne[]> = {
      decks: [{ id: "d1", name: "Souffles", subject_id: "m1", is_dynamic: false, deleted_at: null }],
      notes: [
        { id: "n1", deck_id: "d1", type: "basic", fields: { front: 'Le <b>VEMS</b> <img data-mkey="img:v.png" src="asset://x">', back: "bas", extra: "$x^2$", tags: ["pneumo", "a b"] }, updated_at: T },
        { id: "n2", deck_id: "d1", type: "basic_reversed", fields: { front: "A", back: "B" }, updated_at: T },
        { id: "n3", deck_id: "d1", type: "cloze", fields: { text: "{{c2::un}} et {{c5::deux}}" }, updated_at: T },
        { id: "n4", deck_id: "d1", type: "image_occlusion", fields: { imageKey: "img:schema.png", mode: "hideAll", occlusions: [{ x: 0.1, y: 0.2, w: 0.30001, h: 0.4 }] }, updated_at: T },
        { id: "n5", deck_id: "d1", type: "image_occlusion", fields: { mode: "hideAll", occlusions: [] }, updated_at: T },
      ],
      cards: [
        { id: "c1", note_id: "n1", template_index: 0, state: "review", due: "2026-03-20T08:00:00.000Z", stability: 21.123456, difficulty: 6.5, scheduled_days: 19, reps: 4, lapses: 1, last_review: "2026-03-01T08:00:00.000Z", suspended: false, updated_at: T },
        { id: "c2", note_id: "n2", template_index: 0, state: "new", due: T, reps: 0, lapses: 0, suspended: false, updated_at: T },
        { id: "c3", note_id: "n2", template_index: 1, state: "new", due: T, reps: 0, lapses: 0, suspended: true, updated_at: T },
        { id: "c4", note_id: "n3", template_index: 1, state: "new", due: T, reps: 0, lapses: 0, suspended: false, updated_at: T },
        { id: "c5", note_id: "n4", template_index: 0, state: "new", due: T, reps: 0, lapses: 0, suspended: false, updated_at: T },
      ],
      review_logs: [
        { id: "r2", card_id: "c1", rating: 3, state_before: "review", stability: 8, difficulty: 6.4, elapsed_days: 9, scheduled_days: 9, duration_ms: 90_000, reviewed_at: "2026-03-01T08:00:00.000Z" },
        { id: "r1", card_id: "c1", rating: 3, state_before: "new", stability: 0, difficulty: 0, elapsed_days: 0, scheduled_days: 0, duration_ms: 3000, reviewed_at: "2026-02-20T08:00:00.000Z" },
        { id: "r3", card_id: "c1", rating: 1, state_before: "review", stability: 2, difficulty: 7, elapsed_days: 0, scheduled_days: 0, duration_ms: 5, reviewed_at: "2026-03-01T08:00:00.000Z" },
      ],
    };
    lectures.length = 0;
    const r = await construireApkg(acces(tables, { "img:v.png": PNG }), "d1");
    expect(r).toMatchObject({ notes: 4, cartes: 5, revisions: 3, medias: 1, manquantes: 1, ecartees: [{ raison: "occlusion sans image ni masque", nombre: 1 }] });
    // The pictures are read together, in one call.
    expect(lectures.map((l) => [...l].sort())).toEqual([["img:schema.png", "img:v.png"]]);
    expect(r.fichier.name).toBe("Souffles.apkg");

    const octets = new Uint8Array(await r.fichier.arrayBuffer());
    const dossier = mkdtempSync(join(tmpdir(), "velunara-apkg-"));
    try {
      writeFileSync(join(dossier, "Souffles.apkg"), octets);
      expect(execFileSync("python3", [VERIFICATEUR, join(dossier, "Souffles.apkg")], { encoding: "utf8" }).trim()).toBe("ok");
    } finally {
      rmSync(dossier, { recursive: true, force: true });
    }

    const relu = await lireApkg(octets, "Souffles.apkg", { ouvrir: async (o) => collectionSqlJs(await sqlJs(), o), maintenant: MAINTENANT });
    expect(relu.name).toBe("S1 / Cardio:Rythme / Souffles");
    expect(relu.notes.map((n) => n.type)).toEqual(["basic", "basic_reversed", "cloze", "image_occlusion"]);
    expect(relu.notes[0].fields.front).toBe('Le <b>VEMS</b> <img src="v.png">');
    expect(relu.notes[0].fields.back).toBe("bas<br><br>\\(x^2\\)");
    expect(relu.notes[0].tags).toEqual(["pneumo", "a_b"]);
    expect(relu.media.get("v.png")?.bytes).toEqual(PNG);
    const [s1] = relu.notes[0].scheduling!;
    expect(s1).toMatchObject({ state: "review", reps: 4, lapses: 1, scheduledDays: 19 });
    expect(jour(s1!.due)).toBe("2026-03-20");
    expect(s1!.stability).toBeCloseTo(21.1235, 4);
    expect(s1!.difficulty).toBeCloseTo(6.5, 4);
    expect(s1!.reviews?.map((x) => x.reviewedAt)).toEqual(["2026-02-20T08:00:00.000Z", "2026-03-01T08:00:00.000Z", "2026-03-01T08:00:00.001Z"]);
    expect(relu.notes[1].scheduling?.map((s) => s?.suspended)).toEqual([false, true]);
    // The second cloze number's card keeps its place.
    expect(relu.notes[2].scheduling).toHaveLength(2);
  });

  it("on the desktop, writes the package's bytes into Exports and makes its file only when read", async () => {
    const tables = {
      decks: [{ id: "d1", name: "Souffles", is_dynamic: false }],
      notes: [{ id: "n1", deck_id: "d1", type: "basic", fields: { front: "A", back: "B" }, updated_at: T }],
      cards: [{ id: "c1", note_id: "n1", template_index: 0, state: "new", due: T, reps: 0, lapses: 0, suspended: false, updated_at: T }],
    };
    const ecrits = new Map<string, Uint8Array>();
    const fichiers = compterFichiers();
    const r = await exporterApkg(
      {
        ...acces(tables),
        bureau: () => true,
        ouvertureHorsApp: () => false,
        vaultWrite: async (rel, octets) => void ecrits.set(rel, octets.slice()),
        vaultPath: async (rel) => `/coffre/${rel}`,
        revealPath: async () => undefined,
      },
      "d1",
    );
    expect([r.nom, r.chemin, [...ecrits.keys()]]).toEqual(["Souffles.apkg", "/coffre/Exports/Souffles.apkg", ["Exports/Souffles.apkg"]]);
    expect(fichiers.faits).toBe(0);
    expect(new Uint8Array(await r.fichier.arrayBuffer())).toEqual(ecrits.get("Exports/Souffles.apkg"));
    expect((await lireApkg(ecrits.get("Exports/Souffles.apkg")!, r.nom, { ouvrir: async (o) => collectionSqlJs(await sqlJs(), o), maintenant: MAINTENANT })).notes).toHaveLength(1);
  });

  it("refuses an unknown deck and a deck without cards", async () => {
    const tables = { decks: [{ id: "d1", name: "Vide", is_dynamic: false }] };
    await expect(construireApkg(acces(tables), "zz")).rejects.toThrow("deck introuvable");
    await expect(construireApkg(acces(tables), "d1")).rejects.toThrow("aucune carte à exporter");
  });
});

describe("a package made in short tasks", () => {
  // A seeded collection: notes of every kind, cards, and review logs of few
  // distinct times (ties, and one instant written two ways) given out of order.
  function collectionSemee(): Record<string, Ligne[]> {
    let graine = 53;
    const tirer = (n: number) => ((graine = (graine * 1_103_515_245 + 12_345) % 2 ** 31), graine % n);
    const types = ["basic", "basic_reversed", "cloze"];
    const notes = Array.from({ length: 300 }, (_, i): Ligne => {
      const type = types[i % 3]!;
      const fields = type === "cloze" ? { text: `{{c1::a${i}}} {{c2::b${i}}}`, extra: "" } : { front: `Q${i} é`, back: `R${i}`, tags: [`t${i % 5}`] };
      return { id: `n${i}`, deck_id: i % 4 ? "d1" : "d2", type, fields, updated_at: T, deleted_at: i === 9 ? T : null };
    });
    const cards = notes.flatMap((n, i) =>
      (n.type === "basic" ? [0] : [0, 1]).map((k): Ligne => ({
        id: `c${i}-${k}`,
        note_id: n.id,
        template_index: k,
        state: ["new", "learning", "review", "relearning"][tirer(4)],
        due: T,
        stability: 1 + tirer(50),
        difficulty: 1 + tirer(9),
        scheduled_days: tirer(40),
        last_review: T,
        updated_at: T,
      })),
    );
    const review_logs = Array.from({ length: 12_000 }, (_, i): Ligne => {
      const ms = Date.UTC(2025, 0, 1) + tirer(400) * 3_600_000;
      const texte = new Date(ms).toISOString();
      return {
        card_id: cards[tirer(cards.length)]!.id,
        rating: 1 + tirer(4),
        state_before: ["new", "learning", "review", "relearning"][tirer(4)],
        // Each log's own, to find it again in the package's order.
        scheduled_days: i,
        difficulty: 1 + tirer(9),
        duration_ms: tirer(90_000),
        // One in ten written otherwise: one form sorts before the instant's own text, the other after.
        reviewed_at: [texte.replace(".000Z", "+00:00"), texte.replace(".000Z", "Z")][tirer(20)] ?? texte,
      };
    });
    return { decks: [{ id: "d1", name: "Un" }, { id: "d2", name: "Deux", subject_id: "s" }], notes, cards, review_logs };
  }

  it("is the package made in one task, byte for byte, while other tasks run among its steps", async () => {
    // The archive's entries carry the time they were zipped, to two seconds: both packages are made at one instant.
    const horloge = vi.spyOn(Date, "now").mockReturnValue(MAINTENANT);
    onTestFinished(() => horloge.mockRestore());
    const tables = collectionSemee();
    const total = tables.review_logs!.length;
    let lus = 0;
    const compte = (t: Record<string, Ligne[]>): Record<string, Ligne[]> => ({
      ...t,
      get review_logs() {
        return (function* () {
          for (const l of t.review_logs!) {
            lus += 1;
            yield l;
          }
        })() as unknown as Ligne[];
      },
    });
    const enUneFois = await construireApkg({ ...acces(compte(tables)), budget: Infinity }, null);
    expect(lus).toBe(total);
    lus = 0;
    let pendant = -1;
    setTimeout(() => (pendant = lus), 0);
    const enTaches = await construireApkg({ ...acces(compte(tables)), budget: 0 }, null);
    expect(pendant).toBeGreaterThan(0);
    expect(pendant).toBeLessThan(total);
    expect(enTaches.revisions).toBeGreaterThan(10_000);
    expect(enTaches.cartes).toBe(enUneFois.cartes);
    expect(new Uint8Array(await enTaches.fichier.arrayBuffer())).toEqual(new Uint8Array(await enUneFois.fichier.arrayBuffer()));
  });

  it("orders the review logs as one stable sort on their time, then their text, would", async () => {
    const tables = collectionSemee();
    const cartes = new Set(tables.cards!.map((c) => String(c.id)));
    const attendu = tables.review_logs!
      .filter((l) => cartes.has(String(l.card_id)))
      .map((l) => ({ t: Date.parse(String(l.reviewed_at)), cle: String(l.reviewed_at), rang: Number(l.scheduled_days) }))
      .sort((a, b) => a.t - b.t || (a.cle < b.cle ? -1 : a.cle > b.cle ? 1 : 0))
      .map((x) => x.rang);
    const p = await preparerCollection(
      { decks: tables.decks!.map((ligne) => ({ ligne, chemin: [] })), notes: tables.notes!, cartes: tables.cards!, logs: tables.review_logs! },
      MAINTENANT,
      () => null,
      undefined,
      0,
    );
    expect(p.revlog.map((l) => l.lastIvl)).toEqual(attendu);
    // The same logs, those whose text is the instant's own given as milliseconds, as a table held column-wise gives them.
    let enMs = 0;
    const logs = tables.review_logs!.map(({ reviewed_at, ...l }) => {
      const ms = Date.parse(String(reviewed_at));
      if (new Date(ms).toISOString() !== reviewed_at || enMs++ % 2) return { ...l, reviewed_at };
      return { ...l, [HEURE_EN_MS]: ms };
    });
    expect(enMs).toBeGreaterThan(1_000);
    const q = await preparerCollection({ decks: tables.decks!.map((ligne) => ({ ligne, chemin: [] })), notes: tables.notes!, cartes: tables.cards!, logs }, MAINTENANT, () => null, undefined, 0);
    expect(q.revlog).toEqual(p.revlog);
  });
});

describe("the review logs of the exported cards", () => {
  it("are the table's rows of those cards in its order, with the package's columns, walked column-wise or not", () => {
    const noms = ["card_id", "deleted_at", "difficulty", "duration_ms", "id", "rating", "reviewed_at", "scheduled_days", "stability", "state_before"];
    const log = (i: number): Ligne => ({
      id: `l${i}`,
      card_id: `c${i % 7}`,
      rating: 1 + (i % 4),
      state_before: i % 3 ? "review" : "new",
      stability: i / 3,
      difficulty: i % 10,
      scheduled_days: i % 30,
      duration_ms: 1000 * i,
      reviewed_at: new Date(Date.UTC(2025, 0, 1) + i * 3_600_000).toISOString(),
      deleted_at: null,
    });
    const logs = Array.from({ length: 120 }, (_, i) => log(i));
    const table = new TableColonnes();
    // A part held column by column (its times as instants), then one of rows.
    const partie = logs.slice(0, 80);
    table.ajouterPartie({
      lignes: partie.length,
      noms,
      colonnes: noms.map((nom) =>
        nom === "reviewed_at"
          ? { sorte: "instant", v: Float64Array.from(partie, (r) => Date.parse(r.reviewed_at as string)), nuls: new Uint8Array(partie.length) }
          : { sorte: "valeurs", v: partie.map((r) => r[nom]) },
      ),
    });
    table.ajouterPartie(logs.slice(80));
    // One loaded row replaced, one removed, one added.
    table.set("l5", { ...logs[5], rating: 4, card_id: "c1" });
    table.delete("l12");
    table.set("l999", { ...log(999), card_id: "c3" });
    const cartes = new Set(["c1", "c3"]);
    const attendu = [...table.values()]
      .filter((r) => cartes.has(String(r.card_id)))
      .map((r) => ({ card_id: r.card_id, rating: r.rating, state_before: r.state_before, scheduled_days: r.scheduled_days, difficulty: r.difficulty, duration_ms: r.duration_ms, reviewed_at: r.reviewed_at }));
    expect(attendu.length).toBeGreaterThan(30);
    expect(attendu.find((r) => r.rating === 4 && r.card_id === "c1")).toBeDefined();
    // The times the column part holds as instants come as milliseconds: the same instants.
    const enTexte = ({ [HEURE_EN_MS]: ms, ...l }: Ligne): Ligne => (typeof ms === "number" ? { ...l, reviewed_at: new Date(ms).toISOString() } : l);
    const parColonnes = historiqueDesCartes(table, () => table.values(), cartes);
    expect(parColonnes.filter((l) => typeof l[HEURE_EN_MS] === "number" && l.reviewed_at === undefined).length).toBeGreaterThan(10);
    expect(parColonnes.map(enTexte)).toEqual(attendu);
    expect(historiqueDesCartes(undefined, () => table.values(), cartes)).toEqual(attendu);
  });
});

describe("collection details", () => {
  it("writes the revlog interval after the answer and the one before", async () => {
    const { preparerCollection } = await import("../../../src/decks/anki/ecriture");
    const p = await preparerCollection(
      {
        decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
        notes: [{ id: "n", deck_id: "d", type: "basic", fields: { front: "Q" } }],
        cartes: [{ id: "c", note_id: "n", template_index: 0, state: "review", due: T, stability: 30, difficulty: 5, scheduled_days: 30 }],
        logs: [
          { card_id: "c", rating: 3, state_before: "new", scheduled_days: 0, reviewed_at: "2026-01-01T00:00:00.000Z" },
          { card_id: "c", rating: 3, state_before: "review", scheduled_days: 4, reviewed_at: "2026-01-05T00:00:00.000Z" },
        ],
      },
      MAINTENANT,
      () => null,
    );
    expect(p.revlog.map((l) => [l.ivl, l.lastIvl, l.type])).toEqual([[4, 0, 0], [30, 4, 1]]);
  });

  it("writes each card's fields, and its memory as the JSON text of its rounded values", async () => {
    const { preparerCollection, quatreDecimales } = await import("../../../src/decks/anki/ecriture");
    const cas = [
      { state: "review", stability: 21.123456, difficulty: 6.49995, last_review: "2026-03-01T08:00:00.123Z" },
      { state: "review", stability: 0.00004, difficulty: -0.00004, last_review: null },
      { state: "relearning", stability: 1e21, difficulty: 10, last_review: "1969-12-31T23:59:59.500Z", suspended: true },
      { state: "learning", stability: 2.5, difficulty: 5, last_review: T },
      { state: "review", stability: null, difficulty: 5, last_review: T },
      { state: "new", stability: 3, difficulty: 5, last_review: T },
    ];
    const p = await preparerCollection(
      {
        decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
        notes: cas.map((_, i) => ({ id: `n${i}`, deck_id: "d", type: "basic", fields: { front: "Q" } })),
        cartes: cas.map((c, i) => ({ id: `c${i}`, note_id: `n${i}`, template_index: 0, due: T, scheduled_days: 7, ...c })),
        logs: [],
      },
      MAINTENANT,
      () => null,
    );
    // The text the memory's object gives `JSON.stringify`, its numbers read back from `quatreDecimales`.
    const memoire = (c: (typeof cas)[number]): string => {
      if (c.state === "new" || c.stability === null) return "{}";
      const m: Record<string, number> = { s: Number(quatreDecimales(c.stability)), d: Number(quatreDecimales(c.difficulty)) };
      if (c.last_review !== null) m.lrt = Math.floor(instantDe(c.last_review) / 1000);
      return JSON.stringify(m);
    };
    expect(p.cartes.map((c) => c.data)).toEqual(cas.map(memoire));
    expect(p.cartes.map((c) => [c.type, c.queue, c.ivl, c.left, c.factor > 0])).toEqual([
      [2, 2, 7, 0, true],
      [2, 2, 7, 0, true],
      [3, -1, 7, 1, true],
      [1, 1, 0, 1, false],
      [2, 2, 7, 0, true],
      [0, 0, 0, 0, false],
    ]);
  });

  it("gives review logs of the same time the next free ids, in the order of their time", async () => {
    const t = Date.UTC(2026, 0, 5, 8);
    const iso = (ms: number) => new Date(ms).toISOString();
    // Given out of order: three at t, one at t+1 (taken by then), one at t+5.
    const temps = [t + 5, t, t + 1, t, t];
    const p = await preparerCollection(
      {
        decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
        notes: [{ id: "n", deck_id: "d", type: "basic", fields: { front: "Q" } }],
        cartes: [{ id: "c", note_id: "n", template_index: 0, state: "review", due: T, stability: 30, difficulty: 5, scheduled_days: 30 }],
        logs: temps.map((ms, i) => ({ card_id: "c", rating: 1 + (i % 4), state_before: "review", scheduled_days: i, reviewed_at: iso(ms) })),
      },
      MAINTENANT,
      () => null,
    );
    expect(p.revlog.map((l) => l.id - t)).toEqual([0, 1, 2, 3, 5]);
    // The logs at t keep the order they were given in.
    expect(p.revlog.slice(0, 3).map((l) => l.lastIvl)).toEqual([1, 3, 4]);
  });

  it("reads stored times as Date.parse does", () => {
    const textes = [
      "2026-01-01T00:00:00.000Z",
      "1970-01-01T00:00:00.000Z",
      "1969-12-31T23:59:59.999Z",
      "0000-01-01T00:00:00.000Z",
      "0000-03-01T12:00:00.000Z",
      "9999-12-31T23:59:59.999Z",
      "2024-02-29T10:20:30.456Z",
      "2000-02-29T00:00:00.000Z",
      // Out of the usual ranges or another form: Date.parse's answer, whatever it is.
      "2023-02-29T00:00:00.000Z",
      "1900-02-29T00:00:00.000Z",
      "2026-04-31T00:00:00.000Z",
      "2026-13-01T00:00:00.000Z",
      "2026-00-10T00:00:00.000Z",
      "2026-01-00T00:00:00.000Z",
      "2026-01-01T24:00:00.000Z",
      "2026-01-01T23:60:00.000Z",
      "2026-01-01T23:59:60.000Z",
      "2026-01-01T00:00:00.000+01:00",
      "+002026-01-01T00:00:00.000Z",
      "2026-01-01T00:00:00Z",
      "2026-01-01",
      "2026-01-01T0a:00:00.000Z",
      "2026-01-01 00:00:00.000Z",
      "2026/01/01T00:00:00.000Z",
      "",
      "hier",
    ];
    for (const x of textes) expect(instantDe(x), x).toBe(Date.parse(x));
    // Times of every era, each as toISOString writes it.
    const debut = Date.parse("0000-01-01T00:00:00.000Z");
    const fin = Date.parse("9999-12-31T23:59:59.999Z");
    let graine = 11;
    const ecarts: string[] = [];
    for (let i = 0; i < 20_000; i += 1) {
      graine = (graine * 1103515245 + 12345) & 0x7fffffff;
      const ms = debut + Math.floor((graine / 0x7fffffff) * (fin - debut));
      const iso = new Date(ms).toISOString();
      if (instantDe(iso) !== ms) ecarts.push(iso);
    }
    expect(ecarts).toEqual([]);
  });

  it("gives each text's checksum, asked by groups, as its own SHA-1 gives it", async () => {
    const textes = ["", "Question", "Réponse à l'œsophage", "Le VEMS", "<b>gras</b> &amp; <img src=\"x.png\">", "ß∑😀 漢字", "a\u001fb", "x".repeat(10_000), "Question"];
    const une = (t: string) => createHash("sha1").update(t, "utf8").digest().readUInt32BE(0);
    expect(await sommesDeControle(textes)).toEqual(textes.map(une));
    // Across groups, and a last group cut short: each in its place.
    const nombreux = Array.from({ length: 2 * SOMMES_A_LA_FOIS + 3 }, (_, i) => `Note ${i} é`);
    expect(await sommesDeControle(nombreux)).toEqual(nombreux.map(une));
    // The note's checksum is that of its sort field, the front as text.
    const p = await preparerCollection(
      {
        decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
        notes: [
          { id: "n1", deck_id: "d", type: "basic", fields: { front: "<b>Éponge</b> &amp; <i>mer</i>" } },
          { id: "n2", deck_id: "d", type: "cloze", fields: { text: "Le {{c1::cœur}}" } },
        ],
        cartes: [],
        logs: [],
      },
      MAINTENANT,
      () => null,
    );
    expect(p.notes.map((n) => n.sfld)).toEqual(["Éponge & mer", "Le {{c1::cœur}}"]);
    expect(p.notes.map((n) => n.csum)).toEqual(p.notes.map((n) => une(n.sfld)));
  });

  it("asks the checksums by batches and gives each note its own, across the batches", async () => {
    const n = 2 * NOTES_PAR_LOT_DE_SOMMES + 3;
    const lots: number[] = [];
    const p = await preparerCollection(
      {
        decks: [{ ligne: { id: "d", name: "D" }, chemin: [] }],
        // An incomplete occlusion among them is left out and takes no checksum.
        notes: Array.from({ length: n }, (_, i) => (i === 7 ? { id: "vide", deck_id: "d", type: "image_occlusion", fields: {} } : { id: `n${i}`, deck_id: "d", type: "basic", fields: { front: `é${i}` } })),
        cartes: [],
        logs: [],
      },
      MAINTENANT,
      () => null,
      // The batches answer in the reverse order of their asking.
      async (textes) => {
        lots.push(textes.length);
        await new Promise((r) => setTimeout(r, 5 * (3 - lots.length)));
        return textes.map((t) => createHash("sha1").update(t, "utf8").digest().readUInt32BE(0));
      },
    );
    expect(lots).toEqual([NOTES_PAR_LOT_DE_SOMMES, NOTES_PAR_LOT_DE_SOMMES, 2]);
    expect(p.notes).toHaveLength(n - 1);
    expect(p.notes.every((x) => x.csum === createHash("sha1").update(x.sfld, "utf8").digest().readUInt32BE(0))).toBe(true);
  });

  it("writes every row of every table, many to a statement and the rest one by one", async () => {
    // 250 of each: two full statements of 100 rows, then 50 alone.
    const n = 250;
    const p: Preparation = {
      crt: 1_700_000_000,
      maintenant: MAINTENANT,
      decks: [{ id: 1, nom: "D" }],
      // Texts of several bytes a character, one holding a NUL, and numbers past 32 bits.
      notes: Array.from({ length: n }, (_, i) => ({ id: 1_000 + i, guid: `g${i}`, mid: 1, mod: i, tags: i % 2 ? " t " : "", flds: `Q${i}\u001fR'${i} é😀${i === 7 ? "\u0000x" : ""}`, sfld: `Q${i}`, csum: i * 7 + 2 ** 31 })),
      cartes: Array.from({ length: n }, (_, i) => ({ id: 5_000 + i, nid: 1_000 + i, did: 1, ord: 0, mod: i, type: 2, queue: i % 3 ? 2 : -1, due: 400 + i, ivl: 1 + i, factor: 2500, reps: 3, lapses: i % 4, left: 0, data: `{"s":${i}}` })),
      revlog: Array.from({ length: n }, (_, i) => ({ id: 1_700_000_000_000 + i, cid: 5_000 + i, ease: 1 + (i % 4), ivl: i, lastIvl: i - 1, factor: 2500, time: 4_000 + i, type: i % 3 })),
      images: [],
      ecartees: [],
    };
    const SQL = await sqlJs();
    const avant = appelsDirects.executions;
    const octets = ecrireCollection(SQL, p);
    // Bound through the engine's calls, the same bytes as through sql.js's statements.
    expect(appelsDirects.executions - avant).toBe(3 * (2 + 50));
    appelsDirects.actifs = false;
    try {
      expect(ecrireCollection(SQL, p)).toEqual(octets);
    } finally {
      appelsDirects.actifs = true;
    }
    expect(appelsDirects.executions - avant).toBe(3 * (2 + 50));
    const db = new SQL.Database(octets);
    try {
      const lignes = (sql: string) => db.exec(sql)[0]!.values;
      expect(lignes("SELECT id, guid, mid, mod, tags, flds, sfld, csum FROM notes ORDER BY id")).toEqual(p.notes.map((x) => [x.id, x.guid, x.mid, x.mod, x.tags, x.flds, x.sfld, x.csum]));
      expect(lignes("SELECT id, nid, did, ord, mod, type, queue, due, ivl, factor, reps, lapses, left, data FROM cards ORDER BY id")).toEqual(
        p.cartes.map((x) => [x.id, x.nid, x.did, x.ord, x.mod, x.type, x.queue, x.due, x.ivl, x.factor, x.reps, x.lapses, x.left, x.data]),
      );
      expect(lignes("SELECT id, cid, ease, ivl, lastIvl, factor, time, type FROM revlog ORDER BY id")).toEqual(p.revlog.map((x) => [x.id, x.cid, x.ease, x.ivl, x.lastIvl, x.factor, x.time, x.type]));
    } finally {
      db.close();
    }
    // The same preparation as sent to a worker, its cards and review logs packed: the same bytes, the same rows, stored as integers.
    expect(ecrireCollection(SQL, pourEnvoi(p))).toEqual(ecrireCollection(SQL, p));
    const envoyee = new SQL.Database(ecrireCollection(SQL, pourEnvoi(p)));
    try {
      const lignes = (sql: string) => envoyee.exec(sql)[0]!.values;
      expect(lignes("SELECT id, cid, ease, ivl, lastIvl, factor, time, type FROM revlog ORDER BY id")).toEqual(p.revlog.map((x) => [x.id, x.cid, x.ease, x.ivl, x.lastIvl, x.factor, x.time, x.type]));
      expect(lignes("SELECT id, nid, did, ord, mod, type, queue, due, ivl, factor, reps, lapses, left, data FROM cards ORDER BY id")).toEqual(
        p.cartes.map((x) => [x.id, x.nid, x.did, x.ord, x.mod, x.type, x.queue, x.due, x.ivl, x.factor, x.reps, x.lapses, x.left, x.data]),
      );
      expect(lignes("SELECT count(*) FROM revlog WHERE typeof(ivl) != 'integer' OR typeof(time) != 'integer' OR typeof(lastIvl) != 'integer'")).toEqual([[0]]);
      expect(lignes("SELECT count(*) FROM cards WHERE typeof(due) != 'integer' OR typeof(queue) != 'integer' OR typeof(nid) != 'integer'")).toEqual([[0]]);
      expect(lignes("SELECT count(*) FROM notes")).toEqual([[n]]);
    } finally {
      envoyee.close();
    }
  });

  it.each([
    ["Latin texts, under the estimate", "Question et réponse ", 1, 2_000, false],
    // 4 MB, under the estimate.
    ["a larger one, under the estimate", "Question and answer ", 2, 8_000, false],
    ["texts of 3 bytes a character, past it", "問題と答え", 8, 2_000, true],
  ])("a collection written into its file made ahead: %s", async (_cas, motif, fois, n, passe) => {
    const p: Preparation = {
      crt: 1_700_000_000,
      maintenant: MAINTENANT,
      decks: [{ id: 1, nom: "D" }],
      notes: Array.from({ length: n }, (_, i) => ({ id: 1_000 + i, guid: `g${i}`, mid: 1, mod: i, tags: "", flds: `${motif.repeat(fois * 10)}${i}\u001fR`, sfld: `Q${i}`, csum: i })),
      cartes: Array.from({ length: n }, (_, i) => ({ id: 50_000 + i, nid: 1_000 + i, did: 1, ord: 0, mod: i, type: 2, queue: 2, due: i, ivl: 1, factor: 2500, reps: 1, lapses: 0, left: 0, data: "{}" })),
      revlog: Array.from({ length: 3 * n }, (_, i) => ({ id: 1_700_000_000_000 + i, cid: 50_000 + (i % n), ease: 3, ivl: i, lastIvl: 0, factor: 2500, time: 4_000, type: 1 })),
      images: [],
      ecartees: [],
    };
    const SQL = await sqlJs();
    const octets = ecrireCollection(SQL, p);
    // The second case holds more than was made ahead: the file grew past it.
    expect(octets.length > tailleEstimee(p)).toBe(passe);
    const db = new SQL.Database(octets);
    try {
      const valeur = (sql: string) => db.exec(sql)[0]!.values[0]![0];
      expect(valeur("PRAGMA integrity_check")).toBe("ok");
      // Its pages and nothing after them.
      expect(Number(valeur("PRAGMA page_count")) * Number(valeur("PRAGMA page_size"))).toBe(octets.length);
      expect(valeur("PRAGMA freelist_count")).toBe(0);
      expect(db.exec("SELECT flds FROM notes ORDER BY id")[0]!.values.map((l) => l[0])).toEqual(p.notes.map((x) => x.flds));
      expect(valeur("SELECT count(*) FROM revlog")).toBe(3 * n);
      expect(valeur("SELECT count(*) FROM cards")).toBe(n);
    } finally {
      db.close();
    }
  });

  it.each([
    [["hideAll", [{ x: 0.1, y: 0.25, w: 0.5, h: 0.123456 }]], "{{c1::image-occlusion:rect:left=0.1:top=0.25:width=0.5:height=0.1235:oi=1}}"],
    [["hideOne", [{ x: 0, y: 0, w: 1, h: 1 }, { x: 0, y: 0, w: 1, h: 1 }]], "{{c1::image-occlusion:rect:left=0:top=0:width=1:height=1}}<br>{{c2::image-occlusion:rect:left=0:top=0:width=1:height=1}}"],
    [["group", [{ x: 0, y: 0, w: 1, h: 1, g: 7 }, { x: 0, y: 0, w: 1, h: 1 }, { x: 0, y: 0, w: 1, h: 1, g: 7 }]], "{{c1::image-occlusion:rect:left=0:top=0:width=1:height=1:oi=1}}<br>{{c2::image-occlusion:rect:left=0:top=0:width=1:height=1:oi=1}}<br>{{c1::image-occlusion:rect:left=0:top=0:width=1:height=1:oi=1}}"],
  ] as const)("occlusion text %#", ([mode, masques], attendu) => {
    expect(texteOcclusion(masques as never, mode)).toBe(attendu);
  });

  it("converts pictures and TeX, and maps difficulty to a factor", () => {
    const images: string[] = [];
    expect(convertirTexte('<img src="file:///x.png"><img src="https://e.org/a.png"> $$a$$ et $b$', () => "n.png", images)).toBe('<img src="https://e.org/a.png"> \\[a\\] et \\(b\\)');
    expect(facteurDeDifficulte(null)).toBe(2500);
    expect(facteurDeDifficulte(5)).toBe(2500);
    expect(facteurDeDifficulte(10)).toBe(1300);
    expect(facteurDeDifficulte(1)).toBe(3000);
    expect(MODELES.rectoVerso.stock).toBe(2);
  });
});
