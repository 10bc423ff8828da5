// The guarded zip reader and the checks of a progression archive, over
// archives built here: bombs, doubtful names, wrong shapes and rows that
// must not be merged.
import { strToU8, zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import {
  cleMediaAcceptee,
  clesMedias,
  lieuDuSuivi,
  lireArchiveProgression,
  nomPartage,
  nomProgression,
  projeterLigne,
  segmentsRangement,
  typeMedia,
} from "../../src/decks/echange";
import { jsonEnMorceaux } from "../../src/decks/echange/archives";
import { lireArchive } from "../../src/decks/echange/archive-lue";
import { LIGNES_PAR_TRANCHE } from "../../src/decks/echange/lecture";
import { ecrireZip, lireZipGarde, lireZipParRepertoire } from "../../src/lib/zip";

const MIO = 1024 * 1024;
const json = (o: unknown): Uint8Array => strToU8(JSON.stringify(o));
const progression = (extra: Record<string, unknown> = {}): Record<string, unknown> => ({
  format: "velunara-progression", version: 1, exportedAt: "2025-03-10T23:30:00.000Z", portee: "tout",
  decks: [], notes: [], cards: [], review_logs: [], study_config: [], deck_deadlines: [], supprimes: {}, media: {},
  ...extra,
});
const MAINTENANT = Date.parse("2025-03-11T00:00:00Z");

describe("lireZipGarde", () => {
  it("reads stored and deflated entries by name, leaving out folders and doubtful names", async () => {
    const zip = zipSync({
      "progression.json": [json({ a: 1 }), { level: 6 }],
      "media/a.png": [new Uint8Array([1, 2, 3]), { level: 0 }],
      "../x.png": strToU8("x"),
      "/abs.png": strToU8("x"),
      "a\\b.png": strToU8("x"),
      "media/../../y": strToU8("x"),
      "vide/": new Uint8Array(0),
    });
    const entrees = await lireZipGarde(zip);
    expect([...entrees.keys()].sort()).toEqual(["media/a.png", "progression.json"]);
    expect([...entrees.get("media/a.png")!]).toEqual([1, 2, 3]);
  });

  it.each([
    ["a bomb past the ratio", () => zipSync({ "b.bin": [new Uint8Array(20 * MIO), { level: 9 }] }), {}],
    ["one entry past its cap", () => zipSync({ "a.bin": new Uint8Array(5000) }), { parEntree: 4096 }],
    ["a total past its cap", () => zipSync({ "a.bin": new Uint8Array(3000), "b.bin": new Uint8Array(3000) }), { total: 5000 }],
    ["too many entries", () => zipSync({ a: strToU8("1"), b: strToU8("2"), c: strToU8("3") }), { entrees: 2 }],
  ])("refuses %s on inflated bytes", async (_nom, fabriquer, limites) => {
    await expect(lireZipGarde(fabriquer(), limites)).rejects.toThrow("archive refusée : contenu décompressé trop grand");
  });

  it("refuses bytes that are no zip", async () => {
    await expect(lireZipGarde(strToU8("pas un zip du tout, vraiment pas"))).rejects.toThrow(/archive illisible/);
  });
});

describe("lireArchiveProgression", () => {
  const lire = (objet: unknown, media: Record<string, Uint8Array> = {}) =>
    lireArchive(zipSync({ "progression.json": json(objet), ...media })).then((a) => lireArchiveProgression(a, MAINTENANT));

  it.each([
    ["a newer version", progression({ version: 2 }), "progression créée par une version plus récente de Velunara (v2) : mets l'app à jour"],
    ["another format", progression({ format: "autre" }), "ce fichier n'est pas une progression Velunara"],
    ["cards as an object", progression({ cards: {} }), "progression illisible : cards"],
    ["notes as an object", progression({ notes: {} }), "progression illisible : notes"],
    ["review_logs missing", progression({ review_logs: undefined }), "progression illisible : review_logs"],
    ["media as a list", progression({ media: [] }), "progression illisible : media"],
  ])("refuses %s", async (_nom, objet, texte) => {
    await expect(lire(objet)).rejects.toThrow(texte);
  });

  it("refuses a progression.json that is not JSON", async () => {
    const archive = await lireArchive(zipSync({ "progression.json": strToU8("{pas du json") }));
    await expect(lireArchiveProgression(archive, MAINTENANT)).rejects.toThrow("progression illisible : progression.json");
  });

  it("checks a long table in slices, giving the event loop back between them, and keeps every row in order", async () => {
    const n = 2 * LIGNES_PAR_TRANCHE + 5;
    const cards = Array.from({ length: n }, (_, i) => (i === n - 1 ? { id: 7 } : { id: `c${i}`, note_id: "n" }));
    const archive = await lireArchive(zipSync({ "progression.json": json(progression({ cards })) }));
    // Timers queued before the read run during it, not only once it is done.
    const ticks: boolean[] = [];
    let fini = false;
    for (let i = 0; i < 2; i++) setTimeout(() => ticks.push(fini), 0);
    const lu = await lireArchiveProgression(archive, MAINTENANT).finally(() => (fini = true));
    expect(ticks).toEqual([false, false]);
    expect(lu.file.cards.map((c) => c.id)).toEqual(cards.slice(0, n - 1).map((c) => c.id));
    expect(lu.ecartees).toBe(1);
  });

  it("leaves out and counts rows without a text id, of the wrong kind or with a clock ahead", async () => {
    const lu = await lire(progression({
      decks: [{ id: "d", name: "D", updated_at: "2025-03-10T00:00:00Z" }, { id: 7, name: "num" }, { id: "n", name: 3 }],
      notes: [
        { id: "ok", deck_id: "d", fields: { front: "a" }, updated_at: "2025-03-11T12:00:00Z" },
        { id: "futur", deck_id: "d", fields: {}, updated_at: "9999-01-01T00:00:00Z" },
        { id: "champs", deck_id: "d", fields: "texte" },
      ],
      cards: [{ id: "c", note_id: "ok", template_index: "0" }],
    }));
    expect(lu.file.decks.map((d) => d.id)).toEqual(["d"]);
    expect(lu.file.notes.map((n) => n.id)).toEqual(["ok"]);
    expect(lu.file.cards).toEqual([]);
    expect(lu.ecartees).toBe(5);
  });

  it("gives a picture's bytes only by a plain name under media/", async () => {
    const lu = await lire(progression({ media: { "img:a.png": "a.png" } }), { "media/a.png": new Uint8Array([9]), "autre.png": new Uint8Array([8]) });
    expect([...(lu.octetsMedia("a.png") ?? [])]).toEqual([9]);
    expect(lu.octetsMedia("../autre.png")).toBeNull();
    expect(lu.octetsMedia("absent.png")).toBeNull();
  });
});

describe("names in and out of the archives", () => {
  it("finds the picture keys of fields at any depth", () => {
    const cles = clesMedias({
      front: `<img data-mkey="img:a.png" src="x"><span data-mkey='img:b.jpg'></span>`,
      masques: [{ imageKey: "img:c.webp" }, { imageKey: "" }],
      n: 4,
    });
    expect([...cles].sort()).toEqual(["img:a.png", "img:b.jpg", "img:c.webp"]);
  });

  it.each([
    ["img:a-1_b.png", true],
    ["img:../../x", false],
    ["img:.cache", false],
    ["img:a/b.png", false],
    ["img:" + "a".repeat(121), false],
    ["http://e.org/a.png", false],
  ])("key %s accepted: %s", (cle, accepte) => {
    expect(cleMediaAcceptee(cle)).toBe(accepte);
  });

  it.each([
    [["..", "a/b"], ["a-b"]],
    [["2025", "", "  ", "S1", "Cardio", "Valves", "trop"], ["2025", "S1", "Cardio", "Valves"]],
    ["pas une liste", []],
  ])("folder path of %j", (rangement, segments) => {
    expect(segmentsRangement(rangement)).toEqual(segments);
  });

  it("names archives by the UTC date and gives media types by extension", () => {
    expect(nomProgression("2025-03-10T23:30:00.000Z", null)).toBe("Tous les decks - progression 2025-03-10.velunara.zip");
    expect(nomProgression("2025-03-10T23:30:00.000Z", "Cardio: valves")).toBe("Cardio- valves - progression 2025-03-10.velunara.zip");
    expect(nomPartage("Pneumo")).toBe("Pneumo.velunara.zip");
    expect([typeMedia("a.JPEG"), typeMedia("b.m4a"), typeMedia("c"), typeMedia("d.exe")]).toEqual([
      "image/jpeg", "audio/mp4", "application/octet-stream", "application/octet-stream",
    ]);
  });
});

describe("rows as they travel", () => {
  it("projects id, clock and catalogue columns in order, without deletion or version", () => {
    const p = projeterLigne("doc_passes", { minutes: 5, id: "r", document_id: "d", deleted_at: "x", row_version: 3, extra: 1 });
    expect(Object.entries(p)).toEqual([
      ["id", "r"], ["updated_at", null], ["document_id", "d"], ["rank", null], ["done_at", null], ["minutes", 5], ["created_at", null],
    ]);
  });

  it.each([
    [{ cible_kind: "poly", cible_id: "doc" }, { matiere: "Cardio", chapitre: "Valves", poly: "Mitral" }],
    [{ cible_kind: "chapitre", cible_id: "ch" }, { matiere: "Cardio", chapitre: "Valves", poly: null }],
    [{ cible_kind: "item", cible_id: null, subject_id: "s" }, { matiere: "Cardio", chapitre: null, poly: null }],
    [{ cible_kind: "poly", cible_id: "absent" }, { matiere: null, chapitre: null, poly: null }],
  ])("place of %j", (suivi, lieu) => {
    const lignes = {
      subjects: new Map([["s", { id: "s", name: "Cardio" }]]),
      chapters: new Map([["ch", { id: "ch", name: "Valves", subject_id: "s" }]]),
      documents: new Map([["doc", { id: "doc", title: "Mitral", chapter_id: "ch" }]]),
    };
    expect(lieuDuSuivi(suivi, lignes)).toEqual(lieu);
  });
});

describe("writing an archive", () => {
  it("a file serialised in pieces is its JSON text, and the archive reads back whole", async () => {
    const logs = Array.from({ length: 12_345 }, (_, i) => ({ id: `l${i}`, rating: (i % 4) + 1, vide: undefined, t: "é\"" }));
    const file = { format: "velunara-progression", absent: undefined, review_logs: logs, media: { "img:a.png": "a.png" }, vide: [] };
    const zip = await ecrireZip([
      { nom: "progression.json", octets: () => jsonEnMorceaux(file) },
      { nom: "media/a.png", octets: new Uint8Array([1, 2, 3]), niveau: 0 },
      { nom: "media/vide.png", octets: new Uint8Array(0), niveau: 0 },
    ]);
    const entrees = await lireZipParRepertoire(zip);
    expect(new TextDecoder().decode(entrees.get("progression.json"))).toBe(JSON.stringify(file));
    expect([...entrees.get("media/a.png")!, ...entrees.get("media/vide.png")!]).toEqual([1, 2, 3]);
  });

  it("pictures whose bytes hold zip signatures read back whole (the sizes come from the directory)", async () => {
    const signatures = new Uint8Array([1, 0x50, 0x4b, 0x07, 0x08, 2, 0x50, 0x4b, 0x01, 0x02, 3, 0x50, 0x4b, 0x03, 0x04, 4, ...new Array(40).fill(9)]);
    const zip = await ecrireZip([
      { nom: "media/piege.png", octets: signatures, niveau: 0 },
      { nom: "progression.json", octets: () => jsonEnMorceaux({ a: 1 }) },
    ]);
    const entrees = await lireZipParRepertoire(zip);
    expect([...entrees.get("media/piege.png")!]).toEqual([...signatures]);
    expect(new TextDecoder().decode(entrees.get("progression.json"))).toBe('{"a":1}');
  });
});
