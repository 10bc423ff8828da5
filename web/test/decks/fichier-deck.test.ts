// @vitest-environment jsdom
// The deck file of a deck folder: its key order and media names, the field
// rewriting both ways, and a deck written then read back into the writer's
// record.
import { describe, expect, it } from "vitest";
import { composerDeckFile, nomMediaDeCle, parseDeckFile, texteDeckFile } from "../../src/decks/dossiers/fichier-deck";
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
});
