// @vitest-environment jsdom
// The deck file of a deck folder: its key order and media names, the field
// rewriting both ways, and a deck written then read back into the writer's
// record.
import { describe, expect, it } from "vitest";
import { composerDeckFile, composerTexteDeckParPas, nomMediaDeCle, parseDeckFile, texteDeckFile } from "../../src/decks/dossiers/fichier-deck";
import { safeName } from "../../src/lib/chemins";

const T = Date.UTC(2025, 0, 2, 10, 0, 0);
const UUID = "0b3c8f4e-1d2a-4e5b-9c6d-7e8f9a0b1c2d";

describe("media names of image keys", () => {
  it.each([
    [[`img:${UUID}.png`], [`img-${UUID}.png`]],
    [["local:photo"], ["photo.png"]],
    [["a/b/sch%C3%A9ma.jpg"], ["schéma.jpg"]],
    [["x/a.png", "y/a.png", "z/a.png"], ["a.png", "a-2.png", "a-3.png"]],
  ])("%j → %j", (cles, attendus) => {
    const pris = new Set<string>();
    expect(cles.map((c) => nomMediaDeCle(c, pris, T, safeName))).toEqual(attendus);
  });
});

describe("deck files", () => {
  const deck = { id: "d1", name: "Cardio" };
  const notes = [
    { id: "n2", deck_id: "d1", type: "image_occlusion", created_at: "2025-01-02", fields: { imageKey: `img:${UUID}.png`, occlusions: [{ x: 0, y: 0, w: 1, h: 1 }] } },
    {
      id: "n1", deck_id: "d1", type: "basic", created_at: "2025-01-01",
      fields: { front: `<img data-mkey="img:${UUID}.png" src="velunara://x/y.png" onerror="alert(1)"> et <img src="file:///home/a.png"><img src="https://w.org/a.png">`, back: "dos", tags: ["t1"] },
    },
    { id: "n3", deck_id: "d1", type: "basic", created_at: "2025-01-03", deleted_at: "2025-01-04", fields: { front: "effacée" } },
  ];
  const cartes = [
    { id: "c1", note_id: "n1", template_index: 0, state: "review", due: "2025-02-01", stability: 3, difficulty: 5, reps: 2, lapses: 0, elapsed_days: 1, scheduled_days: 3, last_review: "2025-01-29" },
  ];

  it("writes keys in order, notes by creation, pictures as media/ names, tags apart, scheduling only when asked", () => {
    const { file, medias } = composerDeckFile(deck, notes, cartes, { avecPlanification: true, maintenant: T, safeName });
    const texte = texteDeckFile(file);
    expect(Object.keys(JSON.parse(texte))).toEqual(["format", "version", "deck", "media", "notes", "exportedAt"]);
    expect(texte).toContain('\n  "format": "corvith-deck"');
    expect(file.media).toEqual([`img-${UUID}.png`]);
    expect(medias.get(`img:${UUID}.png`)).toBe(`img-${UUID}.png`);
    const [n1, n2] = file.notes;
    expect(file.notes).toHaveLength(2);
    expect(n1!.fields.front).toBe(`<img onerror="alert(1)" src="media/img-${UUID}.png"> et <img><img src="https://w.org/a.png">`);
    expect(n1!.tags).toEqual(["t1"]);
    expect("tags" in n1!.fields).toBe(false);
    expect(n1!.scheduling).toEqual([{ state: "review", due: "2025-02-01", stability: 3, difficulty: 5, reps: 2, lapses: 0, elapsedDays: 1, scheduledDays: 3, lastReview: "2025-01-29" }]);
    expect(n2!.fields).toMatchObject({ image: `media/img-${UUID}.png` });
    expect("imageKey" in n2!.fields).toBe(false);
    expect("scheduling" in n2!).toBe(false);
    expect("scheduling" in composerDeckFile(deck, notes, cartes, { avecPlanification: false, maintenant: T, safeName }).file.notes[0]!).toBe(false);
  });

  it("reads back what it wrote; unsafe or absent media count as missing", async () => {
    const { file } = composerDeckFile(deck, notes, cartes, { avecPlanification: true, maintenant: T, safeName });
    const valeur = JSON.parse(texteDeckFile({ ...file, media: [...file.media, "../secret.png", ".cache", "absent.png"] }));
    const demandes: string[] = [];
    const lu = await parseDeckFile(valeur, async (nom) => {
      demandes.push(nom);
      return nom === "absent.png" ? null : { name: nom, bytes: new Uint8Array([1]), mime: "image/png" };
    });
    expect(demandes).toEqual([`img-${UUID}.png`, "absent.png"]);
    expect(lu).toMatchObject({ name: "Cardio", mediaManquants: 3, source: "native" });
    expect([...lu.media.keys()]).toEqual([`img-${UUID}.png`]);
    expect(lu.notes.map((n) => [n.type, n.tags, n.scheduling?.length])).toEqual([["basic", ["t1"], 1], ["image_occlusion", undefined, undefined]]);
  });

  it.each([
    [{ format: "autre", notes: [] }, "ce fichier n'est pas un deck Velunara"],
    [{ format: "corvith-deck" }, "ce fichier n'est pas un deck Velunara"],
    [null, "ce fichier n'est pas un deck Velunara"],
    [{ format: "corvith-deck", version: 2, notes: [] }, "deck créé par une version plus récente de Velunara (v2)"],
  ])("refuses %j", async (valeur, message) => {
    await expect(parseDeckFile(valeur, async () => null)).rejects.toThrow(message);
  });

  // The file built a note at a time is the very text of the file built at
  // once: notes around the pieces' joins, sorted across the sort's runs
  // (equal creations keep their order), pictures named in the same order.
  const beaucoup = Array.from({ length: 2_600 }, (_, i) => ({
    id: `m${i}`,
    deck_id: "d1",
    type: i % 70 === 0 ? "image_occlusion" : "basic",
    created_at: `2025-01-${String(1 + ((i * 13) % 28)).padStart(2, "0")}`,
    deleted_at: i % 11 === 0 ? "2025-02-01" : null,
    fields:
      i % 70 === 0
        ? { imageKey: `dossier${i % 3}/img:x.png`, occlusions: [{ x: i, y: 0, w: 1, h: 1, answer: "é\n\"" }] }
        : { front: `n°${i} « ${"é".repeat(i % 50)} » 🫀\n<b>x</b>${i % 50 === 0 ? `<img data-mkey="k/img:${i % 4}.png">` : ""}`, back: i % 3 ? "dos" : 3, tags: i % 4 ? [] : ["a", 1, "b"] },
  }));
  const cartesDe = (ns: readonly { id: string }[]) =>
    ns.flatMap((n, i) => [0, 1].map((t) => ({ id: `${n.id}c${t}`, note_id: n.id, template_index: 1 - t, state: i % 2 ? "review" : 4, due: i % 3 ? "2025-03-01" : null, reps: i, deleted_at: i % 9 === 0 && t ? "x" : null })));
  it.each([
    ["the fixture, with scheduling", { name: "Cardio" }, notes, cartes, true],
    ["the fixture, without", { name: "Cardio" }, notes, cartes, false],
    ["no notes", { name: 'Vide "notes": []' }, [], [], false],
    ["only deleted notes, no name", { name: "" }, [notes[2]!], [], false],
    ["thousands of notes, pictures and cards", { name: "Grand\n« deck »" }, beaucoup, cartesDe(beaucoup), true],
  ])("the file made a note at a time is the file made at once: %s", (_, deckRow, ns, cs, avecPlanification) => {
    const options = { avecPlanification, maintenant: T, safeName };
    const attendu = composerDeckFile({ id: "d1", ...deckRow }, ns, cs, options);
    const pas = composerTexteDeckParPas({ id: "d1", ...deckRow }, ns, cs, options);
    let etapes = 0;
    let r = pas.next();
    for (; !r.done; r = pas.next()) etapes++;
    const texte = r.value.morceaux.join("");
    expect(texte).toBe(texteDeckFile(attendu.file));
    expect(r.value.longueur).toBe(texte.length);
    expect([...r.value.medias]).toEqual([...attendu.medias]);
    expect(etapes).toBeGreaterThanOrEqual(ns.filter((n) => !n.deleted_at).length);
  });
});
