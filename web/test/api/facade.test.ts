// The data facade over a real local database: the tree with its positions and
// reuse of equivalent rows, documents, decks and notes with their counters and
// hand-offs, the duplicate check, the figures and their indexes following
// changes (this window's and another's), and the calendar.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { accesFacadeDe, ApiError, creerFacade } from "../../src/api";
import { accesArbreDe, creerArbre } from "../../src/sync";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { canalEssai, lignesStockees, nouveauDossier } from "../db/outils";
import { JOUR, MAINTENANT, facadeEssai, iso, type FacadeEssai } from "./outils";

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
// The harness keeps one database connection, the last vault opened: every
// write of a test must land before the next test opens its own vault.
afterEach(async () => {
  await e.base.flushLocalWrites();
  expect(e.base.localWriteError()).toBeNull();
});

const db = () => e.base.localDB;
const w = (table: Parameters<FacadeEssai["base"]["writeRow"]>[0], id: string, patch: Record<string, unknown>) =>
  e.base.writeRow(table, id, patch);

describe("tree", () => {
  it("creates each level at the next position and answers the position it stored", async () => {
    const y1 = await e.api.createYear("PASS 2024-2025");
    const y2 = await e.api.createYear("DFGSM2");
    expect(y1).toEqual({ id: y1.id, label: "PASS 2024-2025", semesters: [] });
    expect([db().getSync("academic_years", y1.id)?.position, db().getSync("academic_years", y2.id)?.position]).toEqual([1, 2]);
    const s = await e.api.createSemester(y1.id, "S1");
    const m = await e.api.createSubject(s.id, "Cardiologie", "#ff0000");
    expect(m).toEqual({ id: m.id, name: "Cardiologie", color: "#ff0000", chapters: [] });
    expect(await e.api.createChapter(m.id, "Souffles")).toMatchObject({ subjectId: m.id, position: 1 });

    for (const [id, p] of [["c0", 0], ["c1", 1], ["c4", 4]] as const) await w("chapters", id, { subject_id: m.id, name: id, position: p });
    const c = await e.api.createChapter(m.id, "Valvulopathies");
    expect(c).toEqual({ id: c.id, name: "Valvulopathies", subjectId: m.id, position: 5 });
    expect(db().getSync("chapters", c.id)?.position).toBe(5);

    const arbre = await e.api.tree();
    expect(arbre.years.map((a) => a.label)).toEqual(["PASS 2024-2025", "DFGSM2"]);
    const matiere = arbre.years[0]?.semesters[0]?.subjects[0];
    expect(matiere?.chapters.map((x) => [x.name, x.position])).toEqual([
      ["c0", 0],
      ["Souffles", 1],
      ["c1", 1],
      ["c4", 4],
      ["Valvulopathies", 5],
    ]);
  });

  it("reuses an equal sibling without writing anything, with its own label, colour and children", async () => {
    const y = await e.api.createYear("PASS");
    const s = await e.api.createSemester(y.id, "Semestre 1");
    const m = await e.api.createSubject(s.id, "Cardiologie", "#123456");
    const ch = await e.api.createChapter(m.id, "Souffles");
    await e.base.flushLocalWrites();
    const avant = e.changements();

    expect(await e.api.createYear("P1")).toMatchObject({ id: y.id, label: "PASS", semesters: [{ id: s.id }] });
    expect(await e.api.createSemester(y.id, "S1")).toMatchObject({ id: s.id, label: "Semestre 1" });
    expect(await e.api.createSubject(s.id, "cardio", "#000000")).toEqual({
      id: m.id,
      name: "Cardiologie",
      color: "#123456",
      chapters: [{ id: ch.id, name: "Souffles", subjectId: m.id, position: 1 }],
    });
    expect(await e.api.createChapter(m.id, "souffles")).toEqual({ id: ch.id, name: "Souffles", subjectId: m.id, position: 1 });
    expect(e.changements()).toBe(avant);
    expect(db().count("subjects")).toBe(1);
  });

  it.each([
    ["a probable match", "Chapitre 1", "Chapitre 2"],
    ["a typo", "Pharmacologie", "Pharmacolgie"],
  ])("creates a new row for %s: it is offered, never reused alone", async (_cas, existant, nouveau) => {
    await w("chapters", "c1", { subject_id: "m", name: existant, position: 1 });
    const c = await e.api.createChapter("m", nouveau);
    expect(c.id).not.toBe("c1");
    expect(c).toMatchObject({ name: nouveau, position: 2 });
    expect(db().getAllSync("chapters").map((x) => x.name)).toEqual([existant, nouveau]);
  });

  it("creates the same label again under another parent", async () => {
    await w("chapters", "c1", { subject_id: "m1", name: "Souffles", position: 3 });
    expect(await e.api.createChapter("m2", "Souffles")).toMatchObject({ subjectId: "m2", position: 1 });
  });

  it("refuses an empty label, translated, and writes nothing", async () => {
    langueDEssai("en");
    await expect(e.api.createYear("   ")).rejects.toMatchObject({ name: "ApiError", message: "A name is required." });
    await expect(e.api.renameChapter("c", "")).rejects.toBeInstanceOf(ApiError);
    expect(db().count("academic_years")).toBe(0);
  });

  it("renames and updates existing rows, and never brings a removed one back", async () => {
    await w("subjects", "m", { semester_id: "s", name: "Cardio", color: "#111111" });
    expect(await e.api.updateSubject("m", { name: " Cardiologie " })).toEqual({ ok: true });
    expect(db().getSync("subjects", "m")).toMatchObject({ name: "Cardiologie", color: "#111111", semester_id: "s" });
    await e.api.updateSubject("m", { color: "" });
    expect(db().getSync("subjects", "m")?.color).toBeNull();

    await expect(e.api.renameChapter("absent", "X")).rejects.toMatchObject({ message: "Cet élément n'existe plus." });
    await expect(e.api.updateDocument("absent", { title: "X" })).rejects.toBeInstanceOf(ApiError);
    await expect(e.api.updateEvent("absent", { title: "X" })).rejects.toBeInstanceOf(ApiError);
    expect([db().count("chapters"), db().count("documents"), db().count("calendar_events")]).toEqual([0, 0, 0]);
  });

  it("reorders by the list's indexes, skipping ids that are gone", async () => {
    for (const id of ["a", "b", "c"]) await w("chapters", id, { subject_id: "m", name: id, position: 7 });
    await e.api.reorderChapters("ignoré", ["c", "absent", "a", "b"]);
    expect(["a", "b", "c"].map((id) => db().getSync("chapters", id)?.position)).toEqual([2, 3, 0]);
    expect(db().getSync("chapters", "absent")).toBeUndefined();
  });

  it("deletes a branch, keeping its documents and decks detached", async () => {
    await w("subjects", "m", { semester_id: "s", name: "Cardio" });
    await w("chapters", "c", { subject_id: "m", name: "Souffles" });
    await w("documents", "d", { chapter_id: "c", subject_id: "m", title: "Cours" });
    await w("decks", "k", { chapter_id: "c", name: "Deck" });
    expect(await e.api.deleteSubject("m")).toEqual({ ok: true });
    expect(db().count("chapters") + db().count("subjects")).toBe(0);
    expect(db().getSync("documents", "d")).toMatchObject({ chapter_id: null, subject_id: null });
    expect(db().getSync("decks", "k")?.chapter_id).toBeNull();
  });
});

describe("documents", () => {
  beforeEach(async () => {
    await w("documents", "d2", { chapter_id: "c", subject_id: "m", title: "Deux", position: 2, page_count: 12, size_bytes: 4096, imported_at: "2025-01-02T00:00:00.000Z" });
    await w("documents", "d1", { chapter_id: "c", subject_id: "m", title: "Un", position: 1 });
    await w("documents", "libre", { subject_id: "m", title: "Sans chapitre", kind: "docx", ocr: null });
    await db().put("documents", { id: "vieux", subject_id: "m", title: "Ancien", created_at: "2020-01-01T00:00:00.000Z", updated_at: null, deleted_at: null });
    await db().put("documents", { id: "mort", chapter_id: "c", title: "Supprimé", updated_at: null, deleted_at: "2025-01-01T00:00:00.000Z" });
  });

  it.each([
    [{ chapterId: "c" }, ["d1", "d2"]],
    [{ subjectId: "m" }, ["libre", "vieux"]],
    [undefined, ["libre", "vieux", "d1", "d2"]],
  ])("lists %j", async (filtre, attendus) => {
    expect((await e.api.listDocuments(filtre)).documents.map((d) => d.id)).toEqual(attendus);
  });

  it("lists a group's and a subject's documents again after each write, in their order", async () => {
    const ids = async (filtre: { chapterId?: string; subjectId?: string }) => (await e.api.listDocuments(filtre)).documents.map((d) => d.id);
    const listes = async () => [await ids({ chapterId: "c" }), await ids({ subjectId: "m" }), await ids({ chapterId: "autre" })];
    expect(await listes()).toEqual([["d1", "d2"], ["libre", "vieux"], []]);
    await e.api.updateDocument("d1", { chapterId: null });
    expect(await listes()).toEqual([["d2"], ["libre", "vieux", "d1"], []]);
    await e.api.updateDocument("libre", { chapterId: "autre" });
    await e.api.reorderDocuments(["vieux", "d1"]);
    expect(await listes()).toEqual([["d2"], ["vieux", "d1"], ["libre"]]);
    await e.base.removeRow("documents", "d2");
    expect(await listes()).toEqual([[], ["vieux", "d1"], ["libre"]]);
    await e.api.updateDocument("libre", { title: "Renommé" });
    expect((await e.api.listDocuments({ chapterId: "autre" })).documents[0]?.title).toBe("Renommé");
  });

  it("answers summaries with their defaults", async () => {
    const docs = Object.fromEntries((await e.api.listDocuments()).documents.map((d) => [d.id, d]));
    expect(docs.d2).toEqual({
      id: "d2", title: "Deux", kind: "pdf", chapterId: "c", groupId: null, courseDate: null,
      pageCount: 12, sizeBytes: 4096, importedAt: "2025-01-02T00:00:00.000Z", ocr: "none",
    });
    expect(docs.libre).toMatchObject({ kind: "docx", ocr: "none", importedAt: "", pageCount: null });
    expect(docs.vieux?.importedAt).toBe("2020-01-01T00:00:00.000Z");
  });

  it("writes the fields given, and reorders", async () => {
    await e.api.updateDocument("d1", { title: "Premier", chapterId: null });
    expect(db().getSync("documents", "d1")).toMatchObject({ title: "Premier", chapter_id: null, subject_id: "m" });
    await e.api.reorderDocuments(["d2", "d1"]);
    expect([db().getSync("documents", "d2")?.position, db().getSync("documents", "d1")?.position]).toEqual([0, 1]);
  });

  it("hands the file operations on, and fails clearly while their part is missing", async () => {
    await e.base.flushLocalWrites();
    const sans = await facadeEssai(harness, { relais: null });
    await sans.base.writeRow("documents", "d", { title: "X" });
    await expect(sans.api.deleteDocument("d")).rejects.toMatchObject({
      name: "ApiError",
      message: "Cette opération n'est pas encore disponible : forgetDocumentFile",
    });
    await expect(sans.api.uploadDocument(new Blob(["x"]), {})).rejects.toBeInstanceOf(ApiError);
    expect(sans.base.localDB.getSync("documents", "d")).toBeDefined();

    const appels: string[] = [];
    sans.facade.brancherRelais({
      forgetDocumentFile: async (id) => void appels.push(`fichier ${id}`),
      oublierPassages: async (id) => void appels.push(`passages ${id}`),
    });
    expect(await sans.api.deleteDocument("d")).toEqual({ ok: true });
    expect(appels).toEqual(["fichier d", "passages d"]);
    expect(sans.base.localDB.getSync("documents", "d")).toBeUndefined();
    await sans.base.flushLocalWrites();
  });
});

/** A deck with notes and cards written as the deck editor would. */
async function semerDeck(): Promise<void> {
  await w("subjects", "m", { semester_id: "s", name: "Cardio" });
  await w("chapters", "c", { subject_id: "m", name: "Souffles" });
  await w("decks", "k", { chapter_id: "c", name: "ECG", position: 2 });
  await w("decks", "k2", { subject_id: "autre", name: "Vide", position: 1 });
  const cartes: [string, string, Record<string, unknown>][] = [
    ["c1", "n1", { state: "new", due: null }],
    ["c2", "n1", { state: "review", due: iso(MAINTENANT - JOUR) }],
    ["c3", "n2", { state: "review", due: iso(MAINTENANT + JOUR) }],
    ["c4", "n2", { state: "review", due: iso(MAINTENANT - JOUR), suspended: true, is_leech: true }],
    ["c5", "n3", { state: "new", due: iso(MAINTENANT) }],
    ["c6", "morte", { state: "new", due: null }],
  ];
  await w("notes", "n1", { deck_id: "k", type: "basic", fields: { front: "<b>Onde</b>&nbsp;P", back: "auriculaire" }, created_at: "2025-01-01T00:00:00.000Z" });
  await w("notes", "n2", { deck_id: "k", type: "basic_reversed", fields: { front: "QRS", back: "ventricules" }, created_at: "2025-01-03T00:00:00.000Z" });
  await w("notes", "n3", { deck_id: "k", type: "cloze", fields: { text: "Le {{c1::sinus}}" }, created_at: "2025-01-02T00:00:00.000Z" });
  for (const [id, note, col] of cartes) await w("cards", id, { note_id: note, template_index: 0, suspended: false, is_leech: false, ...col });
}

describe("decks", () => {
  beforeEach(semerDeck);

  it("lists decks by position with their counters over live cards of live notes", async () => {
    expect((await e.api.listDecks()).decks).toEqual([
      { id: "k2", name: "Vide", chapterId: null, subjectId: "autre", badge: null, badgeCouleur: null, total: 0, due: 0, fresh: 0 },
      // due: c1 (no due date), c2 (yesterday) and c5 (now); c4 is set aside, c3 tomorrow.
      { id: "k", name: "ECG", chapterId: "c", subjectId: "m", badge: null, badgeCouleur: null, total: 5, due: 3, fresh: 2 },
    ]);
  });

  it("follows a note moved to another deck, and a deck removed, in its counters", async () => {
    expect((await e.api.stats()).total).toBe(5);
    await w("notes", "n1", { deck_id: "k2" });
    const parId = Object.fromEntries((await e.api.listDecks()).decks.map((d) => [d.id, d.total]));
    expect(parId).toEqual({ k: 3, k2: 2 });
    await e.base.removeRow("decks", "k2");
    expect((await e.api.stats()).total).toBe(3);
    await w("decks", "k2", { name: "Revenu" });
    expect((await e.api.stats()).total).toBe(5);
  });

  it("creates, updates and deletes decks", async () => {
    const d = await e.api.createDeck("Nouveau", "c");
    expect(d).toEqual({ id: d.id, name: "Nouveau", chapterId: "c", subjectId: null, badge: null, badgeCouleur: null, total: 0, due: 0, fresh: 0 });
    expect(db().getSync("decks", d.id)?.position).toBe(0);
    await e.api.updateDeck(d.id, { badge: "  EDN ", badgeCouleur: "" });
    expect(db().getSync("decks", d.id)).toMatchObject({ badge: "EDN", badge_couleur: null });
    await e.api.updateDeck(d.id, { badge: " " });
    expect(db().getSync("decks", d.id)?.badge).toBeNull();
    await e.api.renameDeck(d.id, "Renommé");
    expect(db().getSync("decks", d.id)?.name).toBe("Renommé");
    await e.api.deleteDeck("k");
    expect([db().getSync("decks", "k"), db().getSync("notes", "n1"), db().getSync("cards", "c1")]).toEqual([undefined, undefined, undefined]);
  });
});

describe("notes", () => {
  beforeEach(semerDeck);

  it("lists a deck's notes newest first, filtered, sliced, with their card counts", async () => {
    const tout = await e.api.listDeckNotes("k");
    expect(tout.total).toBe(3);
    expect(tout.suspended).toBe(1);
    expect(tout.notes.map((n) => [n.id, n.cardCount, n.suspendedCount])).toEqual([
      ["n2", 2, 1],
      ["n3", 1, 0],
      ["n1", 2, 0],
    ]);
    expect(tout.notes[2]).toEqual({
      id: "n1", type: "basic", fields: { front: "<b>Onde</b>&nbsp;P", back: "auriculaire" }, aiGenerated: false,
      createdAt: "2025-01-01T00:00:00.000Z", cardCount: 2, suspendedCount: 0, sourceDocumentId: null,
    });
    expect((await e.api.listDeckNotes("k", { q: "SINUS" })).notes.map((n) => n.id)).toEqual(["n3"]);
    expect((await e.api.listDeckNotes("k", { offset: 1, limit: 1 })).notes.map((n) => n.id)).toEqual(["n3"]);
    const suspendues = await e.api.listDeckNotes("k", { onlySuspended: true });
    expect(suspendues.suspended).toBe(suspendues.total);
    expect(suspendues.notes.map((n) => n.id)).toEqual(["n2"]);
  });

  it("creates, reads, edits, suspends and deletes notes through the deck operations", async () => {
    const cree = await e.api.createNote("k", "basic_reversed", { front: "PR", back: "conduction" });
    expect(cree).toEqual({ note: { id: cree.note.id }, cards: 2 });
    expect((await e.api.getNote(cree.note.id)).note).toMatchObject({ type: "basic_reversed", cardCount: 2, suspendedCount: 0 });
    expect(await e.api.setNoteSuspended(cree.note.id, true)).toEqual({ changed: 2 });
    expect(await e.api.setNoteSuspended(cree.note.id, true)).toEqual({ changed: 0 });
    expect((await e.api.getNote(cree.note.id)).note.suspendedCount).toBe(2);
    await e.api.updateNote(cree.note.id, { front: "PR long", back: "conduction" });
    expect((await e.api.getNote(cree.note.id)).note.fields).toMatchObject({ front: "PR long" });
    await e.api.deleteNote(cree.note.id);
    await expect(e.api.getNote(cree.note.id)).rejects.toMatchObject({ name: "ApiError", message: "Cette carte n'existe plus." });
  });

  it("counts each note's cards and pauses right when they are first asked for after changes made since the counters were built", async () => {
    expect((await e.api.stats()).total).toBe(5);
    await w("cards", "c1", { suspended: true });
    await w("cards", "c8", { note_id: "n3", template_index: 1, state: "new", due: null, suspended: true, is_leech: false });
    await e.base.removeRow("cards", "c4");
    const notes = (await e.api.listDeckNotes("k")).notes.map((n) => [n.id, n.cardCount, n.suspendedCount]);
    expect(notes).toEqual([
      ["n2", 1, 0],
      ["n3", 2, 1],
      ["n1", 2, 1],
    ]);
    expect((await e.api.listDeckNotes("k", { onlySuspended: true })).notes.map((n) => n.id)).toEqual(["n3", "n1"]);
  });

  it("keeps deck lists, searches and counters in step with each change, as a fresh facade reads them", async () => {
    const A = "2025-01-02T00:00:00.000Z";
    const lire = async (api: FacadeEssai["api"]) => {
      const sortie: unknown[] = [(await api.listDecks()).decks];
      for (const deck of ["k", "k2"]) {
        for (const options of [{}, { q: "sinus" }, { onlySuspended: true }, { q: "e", offset: 1, limit: 2 }]) sortie.push(await api.listDeckNotes(deck, options));
      }
      return sortie;
    };
    const changements: [string, () => Promise<unknown>][] = [
      ["pause", () => e.api.setNoteSuspended("n3", true)],
      ["same instant, added", () => w("notes", "n4", { deck_id: "k", type: "cloze", fields: { text: "Le {{c1::sinus}} bis" }, created_at: A })],
      ["its card", () => w("cards", "c7", { note_id: "n4", template_index: 0, state: "new", due: null, suspended: true })],
      ["edited", () => w("notes", "n3", { fields: { text: "Le {{c1::sinus}} coronaire" } })],
      ["moved among its instant's notes, then back", async () => {
        await w("notes", "n3", { deck_id: "k2" });
        await lire(e.api);
        await w("notes", "n3", { deck_id: "k" });
      }],
      ["moved, newer", () => w("notes", "n2", { deck_id: "k2", created_at: "2025-02-01T00:00:00.000Z" })],
      ["a card gone", () => e.base.removeRow("cards", "c3")],
      ["resumed", () => e.api.setNoteSuspended("n3", false)],
      ["deleted", () => e.api.deleteNote("n4")],
      ["deleted then written again", async () => {
        await e.base.removeRow("notes", "n1");
        await lire(e.api);
        await w("notes", "n1", { deck_id: "k", type: "basic", fields: { front: "Onde P" }, created_at: A });
      }],
    ];
    await lire(e.api);
    for (const [nom, changer] of changements) {
      await changer();
      const fraiche = creerFacade({ base: accesFacadeDe(e.base), equivalence: creerArbre(accesArbreDe(e.base)), noteMediaUrl: async () => ({ url: "" }), cible: null, maintenant: e.horloge.maintenant });
      expect(await lire(e.api), nom).toEqual(await lire(fraiche.api));
    }
    expect((await e.api.listDeckNotes("k")).notes.map((n) => n.id)).toEqual(["n3", "n1"]);
  });

  it("says a missing note no longer exists, in the page's language", async () => {
    langueDEssai("en");
    await expect(e.api.getNote("absente")).rejects.toMatchObject({ message: "This card no longer exists." });
  });

  it("fails clearly to move notes while the found-files part is missing", async () => {
    await expect(e.api.moveNotes(["n1"], "k2")).rejects.toMatchObject({
      message: "Cette opération n'est pas encore disponible : reattachNotes",
    });
    expect(db().getSync("notes", "n1")?.deck_id).toBe("k");
  });

  it.each([
    ["onde p", null, true],
    ["  <i>ONDE</i>   P ", null, true],
    ["Onde&nbsp;P", null, true],
    ["onde p", "n1", false],
    ["le {{c1::sinus}}", null, true],
    ["Onde Q", null, false],
    ["<br>", null, false],
    ["", null, false],
  ])("checkDuplicate(%j, except %j) → %j", async (texte, sauf, attendu) => {
    expect(await e.api.checkDuplicate(texte, sauf)).toEqual({ duplicate: attendu });
  });

  it("sees a note written after the first check", async () => {
    expect(await e.api.checkDuplicate("nouvelle face")).toEqual({ duplicate: false });
    await w("notes", "n9", { deck_id: "k", type: "basic", fields: { front: "Nouvelle face" } });
    expect(await e.api.checkDuplicate("nouvelle face")).toEqual({ duplicate: true });
    await e.base.removeRow("notes", "n9");
    expect(await e.api.checkDuplicate("nouvelle face")).toEqual({ duplicate: false });
  });

  it("asks the web service for media addresses", async () => {
    expect(await e.api.noteMediaUrl("cle")).toEqual({ url: "https://cdn.exemple.test/cle" });
    expect(e.medias).toEqual(["cle"]);
  });
});

describe("figures", () => {
  beforeEach(semerDeck);

  async function revue(id: string, quand: number, col: Record<string, unknown> = {}): Promise<void> {
    await w("review_logs", id, { card_id: "c2", rating: 3, state_before: "review", reviewed_at: iso(quand), ...col });
  }

  it("counts cards of live notes in live decks", async () => {
    await w("decks", "mort", { name: "Mort" });
    await w("notes", "n4", { deck_id: "mort", type: "basic", fields: { front: "x" } });
    await w("cards", "c7", { note_id: "n4", state: "new", due: null });
    await e.base.removeRow("decks", "mort");
    expect(await e.api.stats()).toEqual({ total: 5, due: 3, fresh: 2, leeches: 1 });
    e.horloge.ms += 2 * JOUR;
    expect((await e.api.stats()).due).toBe(4);
  });

  it("answers the dashboard: streak, seven days, retention, next exam, content", async () => {
    // No review today, one on each of the three days before, one a week and a half ago.
    await revue("l1", MAINTENANT - JOUR, { rating: 1 });
    await revue("l2", MAINTENANT - 2 * JOUR);
    await revue("l3", MAINTENANT - 3 * JOUR, { state_before: "new", rating: 1 });
    await revue("l4", MAINTENANT - 10 * JOUR);
    await revue("l5", MAINTENANT, { reviewed_at: "pas une date" });
    await w("calendar_events", "x1", { title: "Partiel passé", is_exam: true, starts_at: iso(MAINTENANT - JOUR) });
    await w("calendar_events", "x2", { title: "Partiel final", is_exam: true, starts_at: iso(MAINTENANT + 20 * JOUR) });
    await w("calendar_events", "x3", { title: "Partiel blanc", is_exam: true, starts_at: iso(MAINTENANT + 5 * JOUR) });
    await w("calendar_events", "x4", { title: "Cours", is_exam: false, starts_at: iso(MAINTENANT + JOUR) });
    await w("documents", "d", { title: "Cours" });

    expect(await e.api.dashboard()).toEqual({
      counts: { total: 5, due: 3, fresh: 2 },
      retention: 2 / 3,
      reviews: { d7: 3 },
      streak: 3,
      nextExam: { title: "Partiel blanc", examDate: iso(MAINTENANT + 5 * JOUR).slice(0, 10) },
      content: { docs: 1 },
    });

    // A review today extends the streak; removing yesterday's breaks it.
    await revue("l6", MAINTENANT - 60_000);
    expect(await e.api.dashboard()).toMatchObject({ streak: 4, reviews: { d7: 4 }, retention: 3 / 4 });
    await e.base.removeRow("review_logs", "l1");
    expect(await e.api.dashboard()).toMatchObject({ streak: 1, reviews: { d7: 3 }, retention: 1 });
  });

  it("has no retention without reviews from the review state, and no exam to come", async () => {
    expect(await e.api.dashboard()).toMatchObject({ retention: null, streak: 0, reviews: { d7: 0 }, nextExam: null, content: { docs: 0 } });
  });

  it("follows grades, and another window's writes, without rebuilding its indexes", async () => {
    await revue("l1", MAINTENANT - JOUR);
    expect((await e.api.dashboard()).reviews.d7).toBe(1);
    const { logs, cartes } = e.facade.index;
    const reconstructions = [logs.reconstructions, cartes.reconstructions];

    // A grade through the deck operations writes the card and a log.
    const decks = (await import("../../src/decks")).creerOperationsDecks(
      (await import("../../src/decks")).accesDepuisBase(e.base, { maintenant: e.horloge.maintenant, hasard: () => 0.5 }),
    );
    await decks.reviewCardLocal("c2", 3, 5000);
    expect(await e.api.dashboard()).toMatchObject({ reviews: { d7: 2 }, streak: 2, counts: { due: 2 } });
    expect([logs.reconstructions, cartes.reconstructions]).toEqual(reconstructions);
  });
});

describe("windows", () => {
  it("sees another window's writes once the change event arrives", async () => {
    await e.base.flushLocalWrites();
    const { canal } = canalEssai();
    const racine = await nouveauDossier(harness);
    const a = await facadeEssai(harness, { racine, canal });
    const b = await facadeEssai(harness, { racine, canal });
    expect((await a.api.dashboard()).reviews.d7).toBe(0);
    await b.base.writeRow("review_logs", "l", { card_id: "c", rating: 4, state_before: "review", reviewed_at: iso(MAINTENANT - 1000) });
    expect(await a.api.dashboard()).toMatchObject({ reviews: { d7: 1 }, retention: 1, streak: 1 });
    await b.base.removeRow("review_logs", "l");
    expect(await a.api.dashboard()).toMatchObject({ reviews: { d7: 0 }, retention: null });
    await b.base.flushLocalWrites();
    await a.base.flushLocalWrites();
    expect((await lignesStockees(harness, "review_logs")).size).toBe(0);
  });
});

describe("calendar", () => {
  it("lists the events whose start lies between two instants, both included, in table order", async () => {
    await w("calendar_events", "e2", { title: "Deux", starts_at: iso(MAINTENANT + JOUR) });
    await w("calendar_events", "e1", { title: "Un", starts_at: iso(MAINTENANT) });
    await w("calendar_events", "e3", { title: "Trois", starts_at: iso(MAINTENANT + 3 * JOUR) });
    await w("calendar_events", "e0", { title: "Sans début" });
    const { events } = await e.api.listEvents(iso(MAINTENANT), iso(MAINTENANT + JOUR));
    expect(events.map((x) => x.id)).toEqual(["e2", "e1"]);
  });

  it("creates events with their defaults, in bulk too, and updates the fields given", async () => {
    const ev = await e.api.createEvent({ title: "Partiel", startsAt: iso(MAINTENANT), endsAt: null, isExam: true });
    expect(ev).toEqual({
      id: ev.id, title: "Partiel", startsAt: iso(MAINTENANT), endsAt: null, allDay: false, isExam: true,
      subjectId: null, typeId: null, color: null, location: null, notes: null, googleId: null,
    });
    expect(await e.api.createEventsBulk([
      { title: "A", startsAt: iso(MAINTENANT), endsAt: null },
      { title: "B", startsAt: iso(MAINTENANT), endsAt: null, allDay: true },
    ])).toEqual({ created: 2 });
    expect(db().count("calendar_events")).toBe(3);
    await e.api.updateEvent(ev.id, { location: "Amphi B", isExam: false });
    expect(db().getSync("calendar_events", ev.id)).toMatchObject({ title: "Partiel", location: "Amphi B", is_exam: false });
    await e.api.deleteEvent(ev.id);
    expect(db().getSync("calendar_events", ev.id)).toBeUndefined();
  });

  it("keeps event types by position with their defaults", async () => {
    const t = await e.api.createEventType({ name: "Cours" });
    expect(t).toEqual({ id: t.id, name: "Cours", color: "#3f51b5", position: 9999 });
    const u = await e.api.createEventType({ name: "TD", color: "#00ff00", position: 1 });
    expect((await e.api.listEventTypes()).types.map((x) => x.id)).toEqual([u.id, t.id]);
    await e.api.updateEventType(t.id, { position: 0 });
    expect((await e.api.listEventTypes()).types.map((x) => x.id)).toEqual([t.id, u.id]);
    await e.api.deleteEventType(t.id);
    expect((await e.api.listEventTypes()).types.map((x) => x.name)).toEqual(["TD"]);
  });
});
