// @vitest-environment jsdom
// The deck import writer and the deck reset over a real window database on
// the native handlers, pictures written into the vault's `_Images`.
import { existsSync, readdirSync } from "node:fs";
import { rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { accesImportDepuisBase, creerImportDecks, type ParsedDeck, type ParsedNote } from "../../src/decks/importation";
import { langueDEssai } from "../../src/lib/i18n";
import { vaultWrite } from "../../src/lib/bridge";
import { installerTransport, texteDErreur } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier } from "../db/outils";

let harness: Harness;
beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness({ panne: true });
});
afterAll(async () => {
  langueDEssai(null);
  installerTransport(null);
  await harness.fermer();
});

const T = Date.UTC(2025, 2, 1, 9, 0, 0);
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

async function coffre() {
  const racine = await nouveauDossier(harness);
  const f = fenetre(racine, { maintenant: horlogeEssai(T).maintenant });
  await f.base.initLocalDB();
  const imp = creerImportDecks(accesImportDepuisBase(f.base, { maintenant: () => T }));
  const vivantes = (table: string) => f.base.localDB.getAllSync(table as never).filter((l) => l.deleted_at == null);
  return { racine, f, imp, vivantes };
}

const paquet = (name: string, notes: ParsedNote[], media: [string, Uint8Array][] = []): ParsedDeck => ({
  name,
  notes,
  media: new Map(media.map(([n, b]) => [n, { name: n, bytes: b, mime: "image/png" }])),
  source: "native",
});

describe("importing a parsed deck", () => {
  it("takes a free name each time and the next position", async () => {
    const { f, imp } = await coffre();
    await f.base.writeRow("decks", "d0", { name: "Cardio", position: 7 });
    const noms: string[] = [];
    for (const nom of ["  Cardio ", "Cardio", "", ""]) noms.push((await imp.importParsedDeck(paquet(nom, []))).deckName);
    expect(noms).toEqual(["Cardio (2)", "Cardio (3)", "Deck importé", "Deck importé (2)"]);
    const positions = f.base.localDB.getAllSync("decks").map((d) => d.position).sort((a, b) => Number(a) - Number(b));
    expect(positions).toEqual([7, 8, 9, 10, 11]);
  });

  it("writes notes, cards with their scheduling, logs and shared pictures; skips by reason", async () => {
    const { racine, f, imp, vivantes } = await coffre();
    const suivis: number[] = [];
    const planif = {
      state: "review", due: "2025-03-10T00:00:00.000Z", stability: 12, difficulty: 4.5, reps: 3, lapses: 1,
      elapsedDays: 5, scheduledDays: 12, lastReview: "2025-02-26T00:00:00.000Z", suspended: true,
      reviews: [{ rating: 3, stateBefore: "learning", stability: 2, difficulty: 5, elapsedDays: 1, scheduledDays: 4, durationMs: 3000, reviewedAt: "2025-02-26T00:00:00.000Z" }],
    };
    const avant = f.changements();
    const r = await imp.importParsedDeck(
      paquet("Anat", [
        { type: "cloze", fields: { text: "{{c1::a}} {{c2::b}} {{c3::c}}" }, tags: ["cœur"], scheduling: [planif] },
        { type: "basic", fields: { front: '<p>x <img src="media/a%20b.png" onerror="globalThis.__corrompu=1"></p>', back: '<img src="https://x.org/y.png">' } },
        { type: "basic", fields: { front: '<img src="a b.png"><img src="absent.png">' } },
        { type: "image_occlusion", fields: { image: "media/occ.png", occlusionsEnPixels: [{ x: 10 }] } },
        { type: "image_occlusion", fields: { image: "media/occ.png", occlusions: [{ x: 0.1, y: 0.1, w: 0.2, h: 0.2 }] } },
        { type: "cloze", fields: { text: "rien" } },
        { type: "mystere", fields: { front: "x" } },
        { type: "basic", fields: { front: "  " } },
        { type: "cloze", fields: { text: "sans {{c1::}} rien" } },
      ], [["a b.png", PNG], ["occ.png", PNG]]),
      (pos, total) => suivis.push(pos * 100 + total),
    );
    await f.base.flushLocalWrites();
    expect((globalThis as { __corrompu?: number }).__corrompu).toBeUndefined();
    expect(f.changements() - avant).toBe(1);
    expect(r).toMatchObject({ deckName: "Anat", notes: 5, cards: 7, media: 2, cartesEtudiees: 1, revisions: 1, mediaManquants: 0 });
    expect(r.skipped).toEqual([
      { reason: "occlusion d'Anki 23.10 en pixels (réenregistre-la dans un Anki récent)", count: 1 },
      { reason: "cloze sans aucun trou {{c1::…}}", count: 1 },
      { reason: "type de carte inconnu (mystere)", count: 1 },
      { reason: "carte sans recto", count: 1 },
    ]);
    expect(suivis).toEqual([109, 209, 309, 509, 909]);

    const notes = await lignesStockees(harness, "notes");
    const champs = [...notes.values()].map((n) => JSON.parse(String(n.fields)) as Record<string, unknown>);
    // Shared media file: one key; unknown and web pictures untouched; no handler survives a src rewrite.
    const cleDe = (html: unknown) => /data-mkey="([^"]+)"/.exec(String(html))?.[1];
    const cles = champs.flatMap((c) => [cleDe(c.front), c.imageKey]).filter(Boolean);
    expect(new Set(cles).size).toBe(2);
    const tout = JSON.stringify(champs);
    expect(tout).toContain('src=\\"absent.png\\"');
    expect(tout).toContain("https://x.org/y.png");
    expect(tout).not.toContain("media/a%20b.png");
    expect(champs.some((c) => "image" in c)).toBe(false);
    expect(champs.find((c) => typeof c.text === "string" && c.text.includes("c3"))).toMatchObject({ tags: ["cœur"] });
    // Pixel occlusion skipped, its picture stored all the same (two files in all).
    expect(readdirSync(join(racine, "_Images"))).toHaveLength(2);

    const cartes = [...(await lignesStockees(harness, "cards")).values()];
    const etudiee = cartes.filter((c) => c.state === "review");
    expect(etudiee).toEqual([expect.objectContaining({ template_index: 0, stability: 12, reps: 3, suspended: 1, due: planif.due })]);
    // The short scheduling list: the other two cloze cards are new, due now.
    const soeurs = cartes.filter((c) => c.note_id === etudiee[0]!.note_id && c.state === "new");
    expect(soeurs.map((c) => [c.template_index, c.due])).toEqual([[1, new Date(T).toISOString()], [2, new Date(T).toISOString()]]);
    const logs = [...(await lignesStockees(harness, "review_logs")).values()];
    expect(logs).toEqual([expect.objectContaining({ card_id: etudiee[0]!.id, rating: 3, state_before: "learning", duration_ms: 3000 })]);
    expect(vivantes("decks")).toHaveLength(1);
  });

  it("a picture that cannot be written fails the import with its message and leaves no deck; a retry keeps the name", async () => {
    const { racine, f, imp, vivantes } = await coffre();
    await writeFile(join(racine, "_Images"), "pas un dossier");
    const deck = paquet("Neuro", [
      { type: "basic", fields: { front: "avant" }, scheduling: [{ state: "review", due: "2025-03-02T00:00:00.000Z", stability: 1, difficulty: 5, reps: 1, lapses: 0, elapsedDays: 0, scheduledDays: 1, lastReview: null, reviews: [{ rating: 3, stateBefore: "new", stability: 1, difficulty: 5, elapsedDays: 0, scheduledDays: 1, durationMs: 1, reviewedAt: "2025-03-01T00:00:00.000Z" }] }] },
      { type: "basic", fields: { front: '<img src="p.png">' } },
    ], [["p.png", PNG]]);
    const echec = await imp.importParsedDeck(deck).then(() => null, (e: unknown) => String(e instanceof Error ? e.message : e));
    // The write's own text, as a single write of that picture gives it.
    expect(echec).toBe(await vaultWrite("_Images/p.png", PNG).then(() => "écrit", (e: unknown) => texteDErreur(e)));
    await f.base.flushLocalWrites();
    for (const t of ["decks", "notes", "cards", "review_logs"]) {
      expect(vivantes(t), t).toHaveLength(0);
      expect((await lignesStockees(harness, t)).size, t).toBe(0);
    }
    const { unlink } = await import("node:fs/promises");
    await unlink(join(racine, "_Images"));
    expect((await imp.importParsedDeck(deck)).deckName).toBe("Neuro");
    expect(existsSync(join(racine, "_Images"))).toBe(true);
  });

  it("an import that starts while another bulk write runs joins it instead of failing", async () => {
    const { f, imp } = await coffre();
    const r = await f.base.withBulkWrites(() => imp.importParsedDeck(paquet("Hémato", [{ type: "basic", fields: { front: "x" } }])));
    await f.base.flushLocalWrites();
    expect(r).toMatchObject({ deckName: "Hémato", notes: 1, cards: 1 });
    expect((await lignesStockees(harness, "notes")).size).toBe(1);
  });

  it("a deck the database refuses is written as one batch: nothing stays, its pictures go, a retry keeps the name", async () => {
    const { racine, f, imp, vivantes } = await coffre();
    const deck = paquet("Pneumo", [
      { type: "basic", fields: { front: '<img src="p.png">', back: "b" }, scheduling: [{ state: "review", due: "2025-03-02T00:00:00.000Z", stability: 1, difficulty: 5, reps: 1, lapses: 0, elapsedDays: 0, scheduledDays: 1, lastReview: null, reviews: [{ rating: 3, stateBefore: "new", stability: 1, difficulty: 5, elapsedDays: 0, scheduledDays: 1, durationMs: 1, reviewedAt: "2025-03-01T00:00:00.000Z" }] }] },
      { type: "cloze", fields: { text: "{{c1::x}}" } },
    ], [["p.png", PNG]]);
    const avant = harness.envois.filter((e) => e.cmd === "db_batch").length;
    await writeFile(harness.panne, "");
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await expect(imp.importParsedDeck(deck)).rejects.toThrow("disk I/O error");
    } finally {
      erreurs.mockRestore();
      await rm(harness.panne);
    }
    expect(harness.envois.filter((e) => e.cmd === "db_batch").length).toBe(avant + 1);
    for (const t of ["decks", "notes", "cards", "review_logs"]) {
      expect(vivantes(t), t).toHaveLength(0);
      expect((await lignesStockees(harness, t)).size, t).toBe(0);
    }
    expect(readdirSync(join(racine, "_Images"))).toEqual([]);
    const r = await imp.importParsedDeck(deck);
    await f.base.flushLocalWrites();
    expect(r).toMatchObject({ deckName: "Pneumo", notes: 2, cards: 2, revisions: 1, media: 1 });
    expect((await lignesStockees(harness, "cards")).size).toBe(2);
    expect(readdirSync(join(racine, "_Images"))).toHaveLength(1);
  });
});

describe("resetting a deck", () => {
  it("puts every card back to new (suspended and leeches too), deletes their logs, leaves notes and other decks", async () => {
    const { f, imp } = await coffre();
    const b = f.base;
    await b.writeRow("decks", "d1", { name: "A" });
    await b.writeRow("decks", "d2", { name: "B" });
    await b.writeRow("notes", "n1", { deck_id: "d1", type: "basic", fields: { front: "garde" } });
    await b.writeRow("notes", "n2", { deck_id: "d2", type: "basic", fields: { front: "autre" } });
    const etudiee = { state: "review", stability: 9, difficulty: 6, reps: 8, lapses: 3, elapsed_days: 4, scheduled_days: 9, last_review: "2025-02-01T00:00:00.000Z", due: "2025-04-01T00:00:00.000Z" };
    await b.writeRow("cards", "c1", { note_id: "n1", template_index: 0, ...etudiee, suspended: true });
    await b.writeRow("cards", "c2", { note_id: "n1", template_index: 1, ...etudiee, is_leech: true });
    await b.writeRow("cards", "c3", { note_id: "n2", template_index: 0, ...etudiee });
    for (const [id, carte] of [["l1", "c1"], ["l2", "c2"], ["l3", "c3"]]) await b.writeRow("review_logs", id!, { card_id: carte, rating: 1, reviewed_at: "2025-02-01T00:00:00.000Z" });
    await b.flushLocalWrites();
    const avant = f.changements();
    await imp.resetDeckProgress("d1");
    await b.flushLocalWrites();
    expect(f.changements() - avant).toBe(1);
    const cartes = await lignesStockees(harness, "cards");
    for (const id of ["c1", "c2"]) {
      expect(cartes.get(id)).toMatchObject({ state: "new", due: new Date(T).toISOString(), stability: null, difficulty: null, reps: 0, lapses: 0, elapsed_days: 0, scheduled_days: 0, last_review: null, is_leech: 0, suspended: 0 });
    }
    expect(cartes.get("c3")).toMatchObject({ state: "review", reps: 8 });
    expect([...(await lignesStockees(harness, "review_logs")).keys()]).toEqual(["l3"]);
    expect(JSON.parse(String((await lignesStockees(harness, "notes")).get("n1")!.fields))).toEqual({ front: "garde" });
  });
});
