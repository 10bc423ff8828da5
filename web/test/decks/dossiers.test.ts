// @vitest-environment jsdom
// Deck folders bound to the window, over the real harness: a deck written as
// its folder and read back, a moved deck's folder following it, and the
// folders that must never be removed.
import { existsSync, readFileSync, readdirSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "../../src/api";
import {
  CLE_DECK_DIRS,
  DELAI_PROJECTION,
  brancherAdoptionPermise,
  buildDeckFile,
  importDeckFolder,
  signatureDuDeck,
  signaturesDesDecks,
  signaturesDesDecksParPas,
  signaturesDesDecksParTranches,
  startDeckProjection,
  grouperNotesParDeck,
  texteDeckFile,
  writeAllDeckFolders,
  writeDeckFolder,
} from "../../src/decks/dossiers";
import { poserImage } from "../../src/decks/images";
import { importParsedDeck } from "../../src/decks/importation";
import * as db from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let racine: string;

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await db.initLocalDB()).status).toBe("ready");
});
afterAll(async () => {
  langueDEssai(null);
  await db.flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 9, 8, 7]);

async function place() {
  const annee = await api.createYear(`A${Math.random().toString(36).slice(2, 6)}`);
  const semestre = await api.createSemester(annee.id, "S1");
  const matiere = await api.createSubject(semestre.id, "Cardio");
  const c1 = await api.createChapter(matiere.id, "Valves");
  const c2 = await api.createChapter(matiere.id, "Rythme");
  return { matiere, c1, c2 };
}

describe("deck folders", () => {
  it("writes deck.json and media, reads the folder back as the same notes and pictures", async () => {
    const r = await importParsedDeck({
      name: "Souffles",
      notes: [
        { type: "basic", fields: { front: 'Foyer <img src="s.png">', back: "mitral" }, tags: ["auscult"] },
        { type: "image_occlusion", fields: { image: "s.png", occlusions: [{ x: 0.1, y: 0.1, w: 0.2, h: 0.2, answer: "apex" }] } },
      ],
      media: new Map([["s.png", { name: "s.png", bytes: PNG, mime: "image/png" }]]),
      source: "native",
    });
    const ecrit = (await writeDeckFolder(r.deckId, false))!;
    expect(ecrit).toMatchObject({ dir: "Decks/Sans matière/Souffles", medias: 1, manquantes: [] });
    const texte = readFileSync(join(racine, ecrit.dir, "deck.json"), "utf8");
    const fichier = JSON.parse(texte) as { media: string[] };
    expect(Object.keys(fichier)).toEqual(["format", "version", "deck", "media", "notes", "exportedAt"]);
    expect(fichier.media).toHaveLength(1);
    expect(fichier.media[0]).toMatch(/^img-[0-9a-f-]{36}\.png$/);
    expect(readFileSync(join(racine, ecrit.dir, "media", fichier.media[0]!))).toEqual(Buffer.from(PNG));
    expect((await db.localDB.getMeta(CLE_DECK_DIRS)) as Record<string, string>).toMatchObject({ [r.deckId]: ecrit.dir });

    const relu = await importDeckFolder(`${ecrit.dir}/deck.json`);
    expect(relu).toMatchObject({ nom: "Souffles (2)", notes: 2, cartes: 2, imagesManquantes: 0 });
    const champs = (id: string) =>
      db.localDB.getAllSync("notes").filter((n) => n.deck_id === id && n.deleted_at == null).map((n) => JSON.stringify(n.fields).replace(/img:[0-9a-f-]+\.png/g, "K"));
    expect(champs(relu.rapport.deckId).sort()).toEqual(champs(r.deckId).sort());
  });

  it("a large deck's text (sent as its bytes) lands as the same UTF-8 text, accents and all", async () => {
    const r = await importParsedDeck({
      name: "Grand souffle",
      notes: Array.from({ length: 400 }, (_, i) => ({
        type: "basic",
        fields: { front: `Élément n°${i} « ${"é".repeat(40)} » 🫀`, back: `réponse\n"${i}"\u0001 ${"x".repeat(120)}` },
      })),
      media: new Map(),
      source: "native",
    });
    const ecrit = (await writeDeckFolder(r.deckId, false))!;
    const texte = readFileSync(join(racine, ecrit.dir, "deck.json"), "utf8");
    const attendu = texteDeckFile(buildDeckFile(r.deckId, false)!.file);
    expect(attendu.length).toBeGreaterThan(64 * 1024);
    const sansDate = (t: string) => t.replace(/"exportedAt": "[^"]*"/, "");
    expect(sansDate(texte)).toBe(sansDate(attendu));
    expect(texte).toContain("🫀");
  });

  // A deck's file is built in several tasks: what is written meanwhile (a
  // note edited, deleted or added, the deck renamed) is not in it, nor half
  // of it; a deck deleted meanwhile gets no folder.
  it("a deck's file built over several tasks is the deck as it stood at its start", async () => {
    const sansDate = (t: string) => t.replace(/"exportedAt": "[^"]*"/, "");
    const deck = await api.createDeck("Entre deux", null);
    const ids: string[] = [];
    for (let i = 0; i < 12; i++) ids.push((await api.createNote(deck.id, "basic", { front: `q${i}`, back: "r" })).note.id);
    const avant = texteDeckFile(buildDeckFile(deck.id, false)!.file);
    let etapes = 0;
    const ecrit = await writeDeckFolder(deck.id, false, undefined, async (pas) => {
      let r = pas.next();
      await db.writeRow("notes", ids[3]!, { fields: { front: "édité entre deux", back: "r" } });
      await api.deleteNote(ids[7]!);
      await api.createNote(deck.id, "basic", { front: "ajoutée entre deux", back: "r" });
      await db.writeRow("decks", deck.id, { name: "Renommé entre deux" });
      for (; !r.done; r = pas.next()) etapes++;
      return r.value;
    });
    expect(etapes).toBeGreaterThanOrEqual(12);
    expect(ecrit?.dir).toBe("Decks/Sans matière/Entre deux");
    expect(sansDate(readFileSync(join(racine, ecrit!.dir, "deck.json"), "utf8"))).toBe(sansDate(avant));

    const parti = await api.createDeck("Parti entre deux", null);
    await api.createNote(parti.id, "basic", { front: "x", back: "y" });
    const rien = await writeDeckFolder(parti.id, false, undefined, async (pas) => {
      let r = pas.next();
      await db.removeRow("decks", parti.id);
      for (; !r.done; r = pas.next());
      return r.value;
    });
    expect(rien).toBeNull();
    expect(existsSync(join(racine, "Decks/Sans matière/Parti entre deux"))).toBe(false);
  });

  it("a moved deck's folder follows it; a folder another live deck names, or outside Decks, stays", async () => {
    const { matiere, c1, c2 } = await place();
    const a = await api.createDeck("Souffles", c1.id);
    const b = await api.createDeck("Souffles", c1.id);
    const dirA = (await writeDeckFolder(a.id, false))!.dir;
    expect((await writeDeckFolder(b.id, false))!.dir).toBe(dirA);
    expect(dirA).toMatch(/\/Cardio\/Valves\/Souffles$/);

    // A moves to another chapter: the shared folder stays, B's.
    await db.writeRow("decks", a.id, { chapter_id: c2.id, subject_id: matiere.id });
    const nouveau = (await writeDeckFolder(a.id, false))!.dir;
    expect(nouveau).toMatch(/\/Cardio\/Rythme\/Souffles$/);
    expect(existsSync(join(racine, nouveau, "deck.json"))).toBe(true);
    expect(existsSync(join(racine, dirA, "deck.json"))).toBe(true);

    // B moves too: now nobody names the old folder, it goes.
    await db.writeRow("decks", b.id, { chapter_id: c2.id, subject_id: matiere.id });
    await writeDeckFolder(b.id, false);
    expect(existsSync(join(racine, dirA))).toBe(false);

    // An entry from elsewhere that points outside Decks is never acted upon.
    await mkdir(join(racine, "Cours"), { recursive: true });
    await writeFile(join(racine, "Cours", "garde.txt"), "x");
    await db.localDB.setMeta(CLE_DECK_DIRS, { ...((await db.localDB.getMeta(CLE_DECK_DIRS)) as object), [a.id]: "Cours" });
    await writeDeckFolder(a.id, false);
    expect(readdirSync(join(racine, "Cours"))).toContain("garde.txt");
  });

  it("refuses a deck file of a newer version with its text", async () => {
    await mkdir(join(racine, "Decks", "Futur"), { recursive: true });
    await writeFile(join(racine, "Decks", "Futur", "deck.json"), JSON.stringify({ format: "corvith-deck", version: 2, notes: [] }));
    await expect(importDeckFolder("Decks/Futur/deck.json")).rejects.toThrow("deck créé par une version plus récente de Velunara (v2)");
  });

  it("the projection writes a renamed deck's folder after a change, and removes a deleted deck's", async () => {
    const deck = await api.createDeck("Projeté", null);
    const cible = new EventTarget();
    const arreter = startDeckProjection(cible);
    try {
      await vi.waitFor(() => expect(existsSync(join(racine, "Decks/Sans matière/Projeté/deck.json"))).toBe(true), { timeout: 6000, interval: 100 });
      await db.writeRow("decks", deck.id, { name: "Renommé" });
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
      await vi.waitFor(
        () => expect([existsSync(join(racine, "Decks/Sans matière/Renommé/deck.json")), existsSync(join(racine, "Decks/Sans matière/Projeté"))]).toEqual([true, false]),
        { timeout: 6000, interval: 100 },
      );
      await db.removeRow("decks", deck.id);
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
      await vi.waitFor(() => expect(existsSync(join(racine, "Decks/Sans matière/Renommé"))).toBe(false), { timeout: 6000, interval: 100 });
      await vi.waitFor(async () => expect(Object.keys(((await db.localDB.getMeta(CLE_DECK_DIRS)) ?? {}) as object)).not.toContain(deck.id), { timeout: 6000, interval: 100 });
    } finally {
      arreter();
    }
  });

  // Each deck's file waits for a calm moment (no input, by default); a change
  // made while a pass waits is written by the pass that follows it.
  it("the projection writes a deck only once calm, and a deck made meanwhile by the pass after", async () => {
    await api.createDeck("Au calme", null);
    const dossier = (nom: string) => join(racine, `Decks/Sans matière/${nom}/deck.json`);
    const attentes: (() => void)[] = [];
    const calme = () => new Promise<void>((fait) => attentes.push(fait));
    const cible = new EventTarget();
    const arreter = startDeckProjection(cible, calme);
    try {
      await vi.waitFor(() => expect(attentes.length).toBeGreaterThan(0), { timeout: 6000, interval: 50 });
      expect(existsSync(dossier("Au calme"))).toBe(false);
      await api.createDeck("Venu pendant", null);
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
      // The pass this change asks for comes (its timer is due before this
      // one) while the first still waits.
      await new Promise((fin) => setTimeout(fin, DELAI_PROJECTION + 100));
      expect(existsSync(dossier("Venu pendant"))).toBe(false);
      // Calm from now on: every wait, the present ones and those to come.
      const relacher = setInterval(() => attentes.splice(0).forEach((fait) => fait()), 20);
      try {
        await vi.waitFor(() => expect([existsSync(dossier("Au calme")), existsSync(dossier("Venu pendant"))]).toEqual([true, true]), {
          timeout: 8000,
          interval: 100,
        });
      } finally {
        clearInterval(relacher);
      }
    } finally {
      arreter();
    }
  });

  // The projection groups the notes once for every deck it writes: each
  // deck.json holds that deck's live notes only, as a file built alone would.
  it("the projection writes each deck's notes only, as its file built alone", async () => {
    const T = "2025-01-01T00:00:00.000Z";
    const decks = ["pa", "pb", "pc"];
    for (const d of decks) await db.writeRow("decks", d, { name: `Groupé ${d}`, position: 0, created_at: T });
    for (let i = 0; i < 9; i++) {
      await db.writeRow("notes", `pn${i}`, { deck_id: decks[i % 2], type: "basic", fields: { front: `g${i}`, back: "v" }, created_at: `2025-01-0${1 + (i % 3)}T00:00:00.000Z` });
    }
    await db.removeRow("notes", "pn2");
    await db.writeRow("notes", "pn3", { deck_id: "pc" });
    const sansDate = (texte: string) => {
      const { exportedAt: _, ...reste } = JSON.parse(texte) as { exportedAt: string };
      return reste;
    };
    const attendus = decks.map((d) => sansDate(texteDeckFile(buildDeckFile(d, false)!.file)));
    expect(attendus.map((f) => (f as { notes: unknown[] }).notes.length)).toEqual([4, 3, 1]);
    const cible = new EventTarget();
    const arreter = startDeckProjection(cible);
    const chemin = (d: string) => join(racine, `Decks/Sans matière/Groupé ${d}/deck.json`);
    try {
      await vi.waitFor(() => expect(decks.every((d) => existsSync(chemin(d)))).toBe(true), { timeout: 6000, interval: 100 });
      expect(decks.map((d) => sansDate(readFileSync(chemin(d), "utf8")))).toEqual(attendus);
    } finally {
      arreter();
    }
  });

  // Each task of a deck's file waits for calm: a note edited between two of
  // them is not in that file (written whole, as the deck stood), and is in
  // the file the pass after writes.
  it("a note edited while the projection builds its deck's file is written by the pass after", async () => {
    await writeAllDeckFolders();
    const deck = await api.createDeck("Pendant le fichier", null);
    const ids: string[] = [];
    for (let i = 0; i < 6; i++) ids.push((await api.createNote(deck.id, "basic", { front: `p${i}`, back: "r" })).note.id);
    const chemin = join(racine, "Decks/Sans matière/Pendant le fichier/deck.json");
    const fronts = () => (JSON.parse(readFileSync(chemin, "utf8")) as { notes: { fields: { front: string } }[] }).notes.map((n) => n.fields.front);
    const cible = new EventTarget();
    let appels = 0;
    // The first wait is the deck's, the next ones its file's tasks (one step each).
    const calme = async (): Promise<void> => {
      if (++appels !== 4) return;
      await db.writeRow("notes", ids[2]!, { fields: { front: "édité pendant", back: "r" } });
      cible.dispatchEvent(new Event(db.EVENEMENT_CHANGEMENT));
    };
    const arreter = startDeckProjection(cible, calme, 0);
    try {
      await vi.waitFor(() => expect(existsSync(chemin)).toBe(true), { timeout: 6000, interval: 20 });
      expect(fronts()).toEqual(["p0", "p1", "p2", "p3", "p4", "p5"]);
      await vi.waitFor(() => expect(fronts()).toEqual(["p0", "p1", "édité pendant", "p3", "p4", "p5"]), { timeout: 6000, interval: 100 });
      expect(appels).toBeGreaterThan(4);
    } finally {
      arreter();
    }
  });

  // The projection groups the notes in steps between which the window
  // works (and may write): taken a step at a time, the grouping is the
  // table's live notes of each deck in table order.
  it("groups the live notes by deck a few at a time as in one walk", async () => {
    for (const d of ["ga", "gb"]) await db.writeRow("decks", d, { name: `Pas ${d}`, position: 0 });
    for (let i = 0; i < 7; i++) await db.writeRow("notes", `gn${i}`, { deck_id: i % 3 === 0 ? "gb" : "ga", type: "basic", fields: { front: `f${i}` } });
    await db.removeRow("notes", "gn4");
    await db.writeRow("notes", "gn1", { deck_id: "gb" });
    let pas = 0;
    const marche = grouperNotesParDeck(2);
    let r = marche.next();
    for (; !r.done; r = marche.next()) pas++;
    const oracle = (d: string) =>
      (db.localDB.getAllSync("notes") as unknown as { id: string; deck_id: unknown; deleted_at?: unknown }[])
        .filter((n) => n.deck_id === d && n.deleted_at == null)
        .map((n) => n.id);
    expect(pas).toBeGreaterThanOrEqual(3);
    for (const d of ["ga", "gb"]) expect((r.value.get(d) ?? []).map((n) => n.id)).toEqual(oracle(d));
    expect(r.value.get("gb")?.map((n) => n.id)).toContain("gn1");
    expect(r.value.get("ga")?.map((n) => n.id) ?? []).not.toContain("gn4");
  });

  it("each deck's signature follows its notes' edits, removals and moves, as read from its notes", async () => {
    const T = "2025-01-01T00:00:00.000Z";
    for (const d of ["sa", "sb"]) await db.writeRow("decks", d, { name: `Signé ${d}`, position: 0, created_at: T });
    for (let i = 0; i < 6; i++) await db.writeRow("notes", `sn${i}`, { deck_id: i < 4 ? "sa" : "sb", type: "basic", fields: { front: `q${i}` }, created_at: T });
    const attendue = (d: string) => {
      const notes = db.localDB.getAllSync("notes").filter((n) => n.deck_id === d && !n.deleted_at);
      return signatureDuDeck(db.localDB.getSync("decks", d)!, notes);
    };
    const verifier = (etape: string) => {
      const s = signaturesDesDecks();
      expect([s.get("sa"), s.get("sb")], etape).toEqual([attendue("sa"), attendue("sb")]);
    };
    verifier("first reading");
    const etapes: [string, () => Promise<unknown>][] = [
      ["an edit", () => db.writeRow("notes", "sn1", { fields: { front: "q1 bis" } })],
      ["the latest note removed", () => db.removeRow("notes", "sn1")],
      ["a note moved", () => db.writeRow("notes", "sn2", { deck_id: "sb" })],
      ["the latest note moved back", () => db.writeRow("notes", "sn2", { deck_id: "sa" })],
      ["a note put straight into memory", async () => db.localDB.put("notes", { ...db.localDB.getSync("notes", "sn4")!, updated_at: "2099-01-01T00:00:00.000Z" })],
      [
        "an edit stamped with the clock of the deck's latest note",
        async () => {
          const derniere = db.localDB.getAllSync("notes").filter((n) => n.deck_id === "sa").map((n) => String(n.updated_at)).sort().at(-1);
          await db.localDB.put("notes", { ...db.localDB.getSync("notes", "sn0")!, fields: { front: "q0 bis" }, updated_at: derniere });
        },
      ],
    ];
    for (const [nom, changer] of etapes) {
      const avant = signaturesDesDecks();
      await changer();
      verifier(nom);
      expect(signaturesDesDecks(), nom).not.toEqual(avant);
    }
  });

  it("signatures brought up to date in steps after thousands of notes arrive at once are those read from the notes", async () => {
    const T = "2025-01-01T00:00:00.000Z";
    for (const d of ["ta", "tb"]) await db.writeRow("decks", d, { name: `Tiré ${d}`, position: 0, created_at: T });
    const avant = await signaturesDesDecksParTranches();
    // As a pull brings them: one remote write of more notes than a step reads.
    await db.appliquerDistant(
      Array.from({ length: 5_000 }, (_, i) => ({
        kind: "put" as const,
        table: "notes" as const,
        row: { id: `tn${i}`, deck_id: i % 3 ? "ta" : "tb", type: "basic", fields: { front: `t${i}` }, created_at: T, updated_at: T },
      })),
    );
    const attendue = (d: string) => signatureDuDeck(db.localDB.getSync("decks", d)!, db.localDB.getAllSync("notes").filter((n) => n.deck_id === d && !n.deleted_at));
    const apres = await signaturesDesDecksParTranches();
    expect([apres.get("ta"), apres.get("tb")]).toEqual([attendue("ta"), attendue("tb")]);
    expect(apres.get("ta")).not.toEqual(avant.get("ta"));
    expect(signaturesDesDecks()).toEqual(apres);
  });

  it("the signatures read in steps answer what a whole reading answers, a change met during the steps included", async () => {
    const T = "2025-01-01T00:00:00.000Z";
    for (const d of ["pa", "pb"]) await db.writeRow("decks", d, { name: `Pas ${d}`, position: 0, created_at: T });
    const attendue = (d: string) => {
      const notes = db.localDB.getAllSync("notes").filter((n) => n.deck_id === d && !n.deleted_at);
      return signatureDuDeck(db.localDB.getSync("decks", d)!, notes);
    };
    signaturesDesDecks();
    const note = (i: number, deck: string) => ({ id: `pn${i}`, deck_id: deck, type: "basic", fields: { front: `p${i}` }, created_at: T, updated_at: `2025-01-0${1 + (i % 9)}T00:00:00.000Z` });
    const cas: [string, () => void, (() => void) | null][] = [
      ["twelve notes added", () => { for (let i = 0; i < 12; i++) db.localDB.put("notes", note(i, i % 3 ? "pa" : "pb")); }, null],
      ["five moved, one removed", () => {
        for (let i = 0; i < 5; i++) db.localDB.put("notes", { ...note(i, "pb"), updated_at: "2026-01-01T00:00:00.000Z" });
        db.localDB.put("notes", { ...note(7, "pa"), deleted_at: "2026-01-01T00:00:00.000Z" });
      }, null],
      ["a note edited while the steps run", () => { for (let i = 0; i < 6; i++) db.localDB.put("notes", { ...note(i, "pa"), fields: { front: "bis" }, updated_at: "2026-02-01T00:00:00.000Z" }); },
        () => db.localDB.put("notes", { ...note(11, "pb"), updated_at: "2026-03-01T00:00:00.000Z" })],
    ];
    for (const [nom, changer, pendant] of cas) {
      changer();
      const pas = signaturesDesDecksParPas(2);
      let r = pas.next();
      let etapes = 0;
      for (; !r.done; r = pas.next()) {
        if (etapes++ === 1) pendant?.();
      }
      expect(etapes, nom).toBeGreaterThanOrEqual(2);
      expect([r.value.get("pa"), r.value.get("pb")], nom).toEqual([attendue("pa"), attendue("pb")]);
      expect(r.value, nom).toEqual(signaturesDesDecks());
    }
  });

  it("a media name freed by a deleted note is rewritten with the picture that now holds it", async () => {
    const deck = await api.createDeck("Homonymes", null);
    // Two keys whose file names collide: "img-x.png", then "img-x-2.png".
    const [k1, k2] = ["img:x.png", "ailleurs/img:x.png"];
    const [octets1, octets2] = [new Uint8Array([1, 1, 1]), new Uint8Array([2, 2, 2])];
    await poserImage(k1, octets1, "image/png");
    await poserImage(k2, octets2, "image/png");
    const n1 = await api.createNote(deck.id, "basic", { front: `<img data-mkey="${k1}">`, back: "un" });
    await new Promise((r) => setTimeout(r, 5)); // distinct created_at, so the file order is known
    await api.createNote(deck.id, "basic", { front: `<img data-mkey="${k2}">`, back: "deux" });
    const dir = (await writeDeckFolder(deck.id, false))!.dir;
    const media = (nom: string) => readFileSync(join(racine, dir, "media", nom));
    expect([media("img-x.png"), media("img-x-2.png")]).toEqual([Buffer.from(octets1), Buffer.from(octets2)]);

    await api.deleteNote(n1.note.id);
    expect(await writeDeckFolder(deck.id, false)).toMatchObject({ medias: 1, manquantes: [] });
    const fichier = JSON.parse(readFileSync(join(racine, dir, "deck.json"), "utf8")) as { media: string[]; notes: { fields: { front: string } }[] };
    expect(fichier.media).toEqual(["img-x.png"]);
    expect(fichier.notes[0]!.fields.front).toContain('src="media/img-x.png"');
    expect(media("img-x.png")).toEqual(Buffer.from(octets2));
  });

  it("writeAllDeckFolders writes every live deck, lists missing pictures, and clears gone decks only when adoption is allowed", async () => {
    const garde = await api.createDeck("Garde", null);
    await api.createNote(garde.id, "basic", { front: '<img data-mkey="img:absente.png">', back: "x" });
    const dynamique = await api.createDeck("Filtré", null);
    await db.writeRow("decks", dynamique.id, { is_dynamic: true });
    const parti = await api.createDeck("Parti", null);
    const dirParti = (await writeDeckFolder(parti.id, false))!.dir;
    await db.removeRow("decks", parti.id);

    const attendus = db.localDB.getAllSync("decks").filter((d) => d.deleted_at == null && !d.is_dynamic).length;
    try {
      brancherAdoptionPermise(() => ({ ok: false }));
      const r = await writeAllDeckFolders();
      expect(r.ecrits).toBe(attendus);
      expect(r.manquantes).toContain("Garde › img-absente.png");
      expect(existsSync(join(racine, "Decks/Sans matière/Garde/deck.json"))).toBe(true);
      expect(existsSync(join(racine, "Decks/Sans matière/Filtré"))).toBe(false);
      expect(existsSync(join(racine, dirParti))).toBe(true);

      brancherAdoptionPermise(() => ({ ok: true }));
      await writeAllDeckFolders();
      expect(existsSync(join(racine, dirParti))).toBe(false);
      expect(Object.keys((await db.localDB.getMeta(CLE_DECK_DIRS)) as object)).not.toContain(parti.id);
    } finally {
      brancherAdoptionPermise(() => ({ ok: true }));
    }
  });
});
