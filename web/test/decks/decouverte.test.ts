// @vitest-environment jsdom
// Deck folders and files found under the vault's Decks, over the real
// harness: an archive proposed under its bare name in its subject and then
// handled once, a copied folder with a taken name ignored, a former-layout
// folder removed only when it describes its deck.
import { existsSync } from "node:fs";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { strToU8, zipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { api } from "../../src/api";
import { writeDeckFolder } from "../../src/decks/dossiers";
import {
  CLE_ARCHIVES_VUES,
  importDeckFolderCandidate,
  importNewDeckFolders,
  listDeckFolderCandidates,
} from "../../src/decks/dossiers/decouverte";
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

const deckJson = (name: string, n: number) =>
  JSON.stringify({ format: "corvith-deck", version: 1, deck: { name }, media: [], notes: Array.from({ length: n }, (_, i) => ({ type: "basic", fields: { front: `q${i}` } })), exportedAt: "2025-01-01T00:00:00.000Z" });

describe("decks found under Decks", () => {
  it("an archive in a subject folder: proposed under its bare name there, a damaged one marked read, a real one imported once", async () => {
    await api.createSubject((await api.createSemester((await api.createYear("Y1")).id, "S1")).id, "Pneumo");
    await mkdir(join(racine, "Decks/Pneumo"), { recursive: true });
    await writeFile(join(racine, "Decks/Pneumo/Abime.velunara.zip"), "PK");
    const abime = (await listDeckFolderCandidates()).find((x) => x.nom === "Abime");
    expect(abime).toMatchObject({ rel: "Decks/Pneumo/Abime.velunara.zip", archive: true, destLabel: "Pneumo", nouvelleDest: false });
    await expect(importDeckFolderCandidate(abime!, { subjectId: abime!.subjectId, chapterId: null })).rejects.toThrow("archive illisible");
    expect((await listDeckFolderCandidates()).some((x) => x.nom === "Abime")).toBe(false);

    // The deck file in a subfolder finds its pictures in that subfolder's media/.
    const deck = JSON.parse(deckJson("Asthme", 1));
    deck.media = ["vems.png"];
    deck.notes[0].fields.back = '<img src="vems.png">';
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 1, 2, 3]);
    await writeFile(join(racine, "Decks/Pneumo/Asthme.velunara.zip"), zipSync({ "Asthme/deck.json": strToU8(JSON.stringify(deck)), "Asthme/media/vems.png": png }));
    const c = (await listDeckFolderCandidates()).find((x) => x.nom === "Asthme");
    expect(c).toMatchObject({ rel: "Decks/Pneumo/Asthme.velunara.zip", archive: true });
    expect(await importDeckFolderCandidate(c!, { subjectId: c!.subjectId, chapterId: null })).toMatchObject({ nom: "Asthme", notes: 1, imagesManquantes: 0 });
    expect(await db.localDB.getMeta(CLE_ARCHIVES_VUES)).toEqual(expect.arrayContaining(["Decks/Pneumo/Abime.velunara.zip|2", expect.stringMatching(/^Decks\/Pneumo\/Asthme\.velunara\.zip\|\d+$/)]));
    const ligne = db.localDB.getAllSync("decks").find((d) => d.name === "Asthme");
    expect(ligne?.subject_id).toBe(c!.subjectId);
    const note = db.localDB.getAllSync("notes").find((n) => n.deck_id === ligne?.id);
    expect(JSON.stringify(note?.fields)).not.toContain("vems.png");
    expect((await listDeckFolderCandidates()).some((x) => x.nom === "Asthme")).toBe(false);
  });

  it("a copied folder with a taken name is ignored; a former-layout folder goes only when it describes its deck", async () => {
    const cardio = await api.createDeck("Cardio", null);
    await db.writeRow("notes", "nc1", { deck_id: cardio.id, type: "basic", fields: { front: "x" } });
    await writeDeckFolder(cardio.id, false);
    // A copy elsewhere, a former-layout folder that describes the deck, one that does not.
    for (const [dossier, texte] of [["Decks/Autre/Cardio", deckJson("Cardio", 5)], ["Decks/Cardio", deckJson("Cardio", 1)], ["Decks/Souffles", deckJson("Autre chose", 3)]] as const) {
      await mkdir(join(racine, dossier), { recursive: true });
      await writeFile(join(racine, dossier, "deck.json"), texte);
    }
    await api.createDeck("Souffles", null);
    const r = await importNewDeckFolders();
    expect(r.ignores).toEqual(expect.arrayContaining([
      { nom: "Cardio", raison: "un paquet porte déjà ce nom" },
      { nom: "Souffles", raison: "un paquet porte déjà ce nom" },
    ]));
    expect(existsSync(join(racine, "Decks/Cardio"))).toBe(false);
    expect(existsSync(join(racine, "Decks/Autre/Cardio/deck.json"))).toBe(true);
    expect(existsSync(join(racine, "Decks/Souffles/deck.json"))).toBe(true);
    expect(r.erreurs).toEqual([]);
  });
});
