// The Anki package reader over packages generated from the documented
// format and opened in the real sql.js engine: collection preference, media
// maps in their three forms, note mapping and masks, and the replay of a
// card's history through our scheduler.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RequeteTropLongue, collectionSqlJs, lireApkg, mapperNote, masquesOcclusion, type CollectionAnki } from "../../../src/decks/anki";
import { langueDEssai } from "../../../src/lib/i18n";
import { isoDe } from "../../../src/decks/anki/notes-collection";
import { lectureDirecte, lignesDe, ouvrirBase } from "../../../src/decks/anki/collection";
import { carteProtobuf, collection, paquet, sqlJs, zstd, MODELE_BASIQUE } from "./paquets";

beforeEach(() => langueDEssai("fr"));
afterEach(() => langueDEssai(null));

const MAINTENANT = Date.UTC(2026, 0, 10);
const ouvrir = async (o: Uint8Array): Promise<CollectionAnki> => collectionSqlJs(await sqlJs(), o);
const lire = (octets: Uint8Array, nom = "Paquet.apkg") => lireApkg(octets, nom, { ouvrir, maintenant: MAINTENANT, zstdNatif: async () => { throw new Error("natif non attendu"); } });
const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

describe("reading a package", () => {
  it("prefers collection.anki21b, decompressed, over collection.anki2", async () => {
    const neuf = await collection({ decks: { 1: { id: 1, name: "Default" }, 5: { id: 5, name: "Cardio::Souffles\u001fx" } }, notes: [{ id: 1, mid: 1, flds: ["Q", "R"] }] });
    const vieux = await collection({ decks: { 7: { id: 7, name: "Vieux" } } });
    const deck = await lire(paquet({ "collection.anki2": vieux, "collection.anki21b": zstd(neuf) }));
    expect(deck.name).toBe("Cardio / Souffles");
    expect(deck.source).toBe("apkg");
  });

  it.each([
    ["no collection entry", paquet({ media: "{}" })],
    ["a collection that is not a database", paquet({ "collection.anki21": "ceci n'est pas une base SQLite, loin de là" })],
  ])("refuses %s with its text", async (_cas, octets) => {
    await expect(lire(octets)).rejects.toThrow("archive .apkg invalide : aucune collection Anki trouvée");
  });

  it("stops on a query the watchdog ended, with the translated text", async () => {
    const octets = paquet({ "collection.anki2": await collection({}) });
    const bloquee = async (): Promise<CollectionAnki> => ({ requete: async () => { throw new RequeteTropLongue("requête trop longue, arrêtée"); }, fermer: () => {} });
    await expect(lireApkg(octets, "x.apkg", { ouvrir: bloquee })).rejects.toThrow("requête trop longue, arrêtée");
  });

  it("imports new unsuspended cards without scheduling; a basic note with a card 2 is reversed; extra fields are named", async () => {
    const octets = paquet({
      "collection.anki2": await collection({
        models: MODELE_BASIQUE,
        notes: [
          { id: 1, mid: 1, flds: ["Q", "R", "manuel p. 3"], tags: " cardio  souffle " },
          { id: 2, mid: 1, flds: ["Q2", "", "R2"] },
          { id: 3, mid: 1, flds: [" ", "&nbsp;", ""] },
        ],
        cartes: [{ id: 10, nid: 1, ord: 0 }, { id: 11, nid: 1, ord: 1 }, { id: 20, nid: 2, ord: 0 }],
      }),
    });
    const deck = await lire(octets, "dossier/Mon deck.APKG");
    expect(deck.name).toBe("Mon deck");
    expect(deck.notes).toEqual([
      { type: "basic_reversed", fields: { front: "Q", back: "R", extra: "<b>Source</b> : manuel p. 3" }, tags: ["cardio", "souffle"] },
      { type: "basic", fields: { front: "Q2", back: "R2" } },
    ]);
  });

  it("forces scheduling for a suspended new card, which arrives suspended", async () => {
    const octets = paquet({
      "collection.anki2": await collection({ notes: [{ id: 1, mid: 1, flds: ["Q", "R"] }, { id: 2, mid: 1, flds: ["Q2", "R2"] }], cartes: [{ id: 10, nid: 1, ord: 0, queue: -1 }, { id: 20, nid: 2, ord: 0 }] }),
    });
    const [a, b] = (await lire(octets)).notes;
    expect(a.scheduling?.[0]).toMatchObject({ state: "new", suspended: true, reps: 0, stability: null });
    expect(b.scheduling?.[0]).toMatchObject({ state: "new", suspended: false });
  });

  it("replays the kept reviews: old-scheduler learning answers count one more, manual and rescheduled entries are dropped", async () => {
    const crt = Date.UTC(2025, 0, 1) / 1000;
    const t0 = Date.UTC(2025, 5, 1, 8);
    const octets = paquet({
      "collection.anki2": await collection({
        crt,
        conf: { schedVer: 1 },
        notes: [{ id: 1, mid: 1, flds: ["Q", "R"] }],
        cartes: [{ id: 10, nid: 1, ord: 0, type: 2, queue: 2, due: 200, ivl: 30, factor: 2500, reps: 3, lapses: 0 }],
        revlog: [
          { id: t0, cid: 10, ease: 2, type: 0, time: 4000 },
          { id: t0 + 3_600_000, cid: 10, ease: 3, type: 4 },
          { id: t0 + 86_400_000, cid: 10, ease: 1, type: 5 },
          { id: t0 + 2 * 86_400_000, cid: 10, ease: 3, type: 1, time: 0 },
          { id: t0 + 3 * 86_400_000, cid: 10, ease: 9, type: 1 },
        ],
      }),
    });
    const s = (await lire(octets)).notes[0].scheduling?.[0];
    expect(s?.reviews?.map((r) => [r.rating, r.stateBefore, r.durationMs])).toEqual([[3, "new", 4000], [3, "review", null]]);
    expect(s?.reviews?.[1].stability).toBeGreaterThan(0);
    expect(s).toMatchObject({
      state: "review",
      due: new Date((crt + 200 * 86400) * 1000).toISOString(),
      lastReview: new Date(t0 + 2 * 86_400_000).toISOString(),
      scheduledDays: 30,
      reps: 3,
      suspended: false,
    });
    // Memory comes from the replay when the card holds none of its own.
    expect(s?.stability).toBeGreaterThan(0);
  });

  it("takes the card's own memory, else derives it from the ease factor", async () => {
    const octets = paquet({
      "collection.anki2": await collection({
        notes: [{ id: 1, mid: 1, flds: ["Q", "R"] }, { id: 2, mid: 1, flds: ["Q2", "R2"] }],
        cartes: [
          { id: 10, nid: 1, ord: 0, type: 2, queue: 2, ivl: 12, factor: 2500, data: '{"s":17.5,"d":6.25}' },
          { id: 20, nid: 2, ord: 0, type: 2, queue: 2, ivl: 0, factor: 1300 },
        ],
      }),
    });
    const [a, b] = (await lire(octets)).notes.map((n) => n.scheduling?.[0]);
    expect([a?.stability, a?.difficulty]).toEqual([17.5, 6.25]);
    expect(b?.stability).toBe(1);
    expect(b?.difficulty).toBeCloseTo(10, 6);
  });

  it.each([
    ["a JSON map", (o: Uint8Array) => ({ media: JSON.stringify({ 0: "coeur.png" }), 0: o })],
    ["a protobuf map", (o: Uint8Array) => ({ media: carteProtobuf(["coeur.png"]), 0: o })],
    ["a compressed map and entry", (o: Uint8Array) => ({ media: zstd(carteProtobuf(["coeur.png"])), 0: zstd(o) })],
  ])("finds the pictures of %s", async (_cas, medias) => {
    const octets = paquet({ "collection.anki21": await collection({ notes: [{ id: 1, mid: 1, flds: ['<img src="coeur.png">', "R"] }] }), ...medias(PNG) });
    const deck = await lire(octets);
    expect(deck.media.get("coeur.png")).toEqual({ name: "coeur.png", bytes: PNG, mime: "image/png" });
  });
});

describe("a collection's rows", () => {
  it("reads every kind of value through the engine's calls as sql.js's own statements read it, and throws its errors", async () => {
    const SQL = await sqlJs();
    const source = new SQL.Database();
    source.run("CREATE TABLE t (a, b, c)");
    source.run("INSERT INTO t VALUES (1700000000123, 'é😀 漢字', NULL), (-2.5, 'a' || char(0) || 'b', x'00ff10'), (9007199254740993, '', 4), (0, NULL, 'z')");
    const db = ouvrirBase(SQL, source.export());
    source.close();
    try {
      const requetes = ["SELECT a, b, c FROM t", "SELECT count(*) AS n, max(a) AS m FROM t", "SELECT a FROM t WHERE 0"];
      const directes = requetes.map((q) => lignesDe(db, q));
      lectureDirecte.active = false;
      let parSqlJs: unknown[];
      try {
        parSqlJs = requetes.map((q) => lignesDe(db, q));
      } finally {
        lectureDirecte.active = true;
      }
      expect(directes).toEqual(parSqlJs);
      expect(directes[0]![1]).toEqual({ a: -2.5, b: "a\u0000b", c: new Uint8Array([0, 255, 16]) });
      expect(directes[0]![0]).toEqual({ a: 1700000000123, b: "é😀 漢字", c: null });
      // An error met while stepping (an integer overflow on the second row) throws the engine's text.
      expect(() => lignesDe(db, "SELECT abs(a) * 2 FROM (SELECT 1 AS a UNION ALL SELECT -9223372036854775808)")).toThrow(/overflow/);
    } finally {
      db.close();
    }
  });
});

describe("notes of other types", () => {
  it("maps a cloze field and keeps the others as extra", () => {
    expect(mapperNote(["Avant", "{{c1::VEMS}} bas", "", "Note"].join("\u001f"), "", [])).toEqual({ type: "cloze", fields: { text: "{{c1::VEMS}} bas", extra: "Avant<br>Note" } });
  });

  it("reads rect, ellipse and polygon masks, and drops unreadable ones", () => {
    const champ = [
      "{{c2::image-occlusion:ellipse:left=.5:top=.5:rx=.1:ry=.05:oi=1}}",
      "{{c1::image-occlusion:rect:left=.1:top=.2:width=.3:height=.4:oi=1}}",
      "{{c3::image-occlusion:polygon:left=.1:top=.1:points=0.1,0.2 0.4,0.1 0.3,0.5:oi=1}}",
      "{{c4::image-occlusion:rect:left=x:top=.2:width=.3:height=.4}}",
      "{{c5::image-occlusion:text:left=.1:top=.2:text=bonjour}}",
    ].join("<br>");
    const m = masquesOcclusion(champ);
    expect(m.map((x) => x.n)).toEqual([1, 2, 3]);
    expect(m[0]).toEqual({ n: 1, x: 0.1, y: 0.2, w: 0.3, h: 0.4 });
    expect(m[1]).toMatchObject({ n: 2, x: 0.5, y: 0.5, w: 0.2, h: 0.1 });
    expect(m[2].x).toBeCloseTo(0.1);
    expect(m[2].w).toBeCloseTo(0.3);
    expect(m[2].h).toBeCloseTo(0.4);
  });

  it.each([
    ["two masks of one number: group", "{{c1::image-occlusion:rect:left=.1:top=.1:width=.1:height=.1}}{{c1::image-occlusion:rect:left=.5:top=.1:width=.1:height=.1}}", "group"],
    ["hide all", "{{c1::image-occlusion:rect:left=.1:top=.1:width=.1:height=.1:oi=1}}", "hideAll"],
    ["hide one", "{{c1::image-occlusion:rect:left=.1:top=.1:width=.1:height=.1}}", "hideOne"],
  ])("occlusion mode: %s", (_cas, champ, mode) => {
    const note = mapperNote([champ, '<img src="sch%C3%A9ma.png">', "En-tête", "", "Commentaire"].join("\u001f"), "", []);
    expect(note?.type).toBe("image_occlusion");
    expect(note?.fields).toMatchObject({ mode, image: "schéma.png", extra: "En-tête" });
    expect(note?.fields.occlusions?.[0]).toMatchObject({ id: "a1", g: 1 });
    expect(note?.fields.occlusionsEnPixels).toBeUndefined();
  });

  it("flags masks given in pixels", () => {
    const note = mapperNote(["{{c1::image-occlusion:rect:left=120:top=40:width=60:height=30}}", '<img src="a.png">'].join("\u001f"), "", []);
    expect(note?.fields.occlusionsEnPixels).toBe(true);
  });
});

describe("isoDe, a review's time as text", () => {
  it("writes what the date library writes, and refuses what it refuses", () => {
    const temps = [0, -1, 1.9, -1.9, 86_399_999, Date.UTC(2025, 5, 30, 23, 59, 59, 999), Date.UTC(1969, 11, 31, 12), Date.UTC(-50, 0, 1, 3), Date.UTC(12000, 1, 29, 1, 2, 3, 4), 8.64e15, -8.64e15];
    for (let i = 0; i < 2_000; i += 1) temps.push(Math.round((Math.sin(i) * 4e12)) + i * 0.25);
    for (const t of temps) expect(isoDe(t), String(t)).toBe(new Date(t).toISOString());
    for (const t of [8.64e15 + 1, -8.64e15 - 1, NaN, Infinity]) expect(() => isoDe(t)).toThrow(RangeError);
  });
});
