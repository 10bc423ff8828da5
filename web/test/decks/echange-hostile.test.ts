// @vitest-environment jsdom
// Hostile progression archives against a real vault: each one gives its
// translated text or a counted skip, and every table, the meta store and
// the folders `_Images`, `Decks` and `Exports` are the same before and
// after. A store that refuses the import's one transaction part-way (after
// the pictures are written) leaves nothing either, and a retry succeeds.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { mkdir, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { strToU8, zipSync, type Zippable } from "fflate";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { api } from "../../src/api";
import { destFolder } from "../../src/cours";
import * as db from "../../src/db";
import { RAISON_CLE_IMAGE, RAISON_LIGNE_INVALIDE } from "../../src/decks/echange";
import { importerOctetsProgression } from "../../src/decks/echange/fenetre";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let racine: string;

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness({ panne: true });
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await db.initLocalDB()).status).toBe("ready");
  // Something already here, so that "unchanged" means something.
  const deck = await api.createDeck("Déjà là");
  await db.writeRow("notes", "n-ici", { deck_id: deck.id, type: "basic", fields: { front: "ici", back: "là" } });
  await mkdir(join(racine, "_Images"), { recursive: true });
  await writeFile(join(racine, "_Images", "ici.png"), "ici");
  await db.flushLocalWrites();
});
afterAll(async () => {
  langueDEssai(null);
  await rm(harness.panne, { force: true });
  await db.flushLocalWrites();
  installerTransport(null);
  await harness.fermer();
});

const T = "2025-01-01T00:00:00.000Z";
const json = (o: unknown): Uint8Array => strToU8(JSON.stringify(o));
const progression = (extra: Record<string, unknown> = {}): Record<string, unknown> => ({
  format: "velunara-progression", version: 1, exportedAt: T, portee: "tout",
  decks: [], notes: [], cards: [], review_logs: [], study_config: [], deck_deadlines: [], supprimes: {}, media: {},
  ...extra,
});
const archive = (file: unknown, autres: Zippable = {}): Uint8Array => zipSync({ "progression.json": json(file), ...autres });
/** A deck from another device with one note, its card and its picture. */
const deckVenu = (extra: Record<string, unknown> = {}) =>
  progression({
    decks: [{ id: "d-la", updated_at: T, name: "Venu", rangement: [] }],
    notes: [{ id: "n-la", updated_at: T, deck_id: "d-la", type: "basic", fields: { front: '<img data-mkey="img:h.png">', back: "b" } }],
    cards: [{ id: "c-la", updated_at: T, note_id: "n-la", template_index: 0, state: "new", due: T }],
    media: { "img:h.png": "h.png" },
    ...extra,
  });

function liste(dossier: string): string[] {
  const chemin = join(racine, dossier);
  if (!existsSync(chemin)) return [];
  return (readdirSync(chemin, { recursive: true }) as string[]).sort().map((f) => `${f}:${readFileSync(join(chemin, f), { flag: "r" }).length}`);
}

/** Every table and the meta store as the database holds them, and the three folders. */
async function etat() {
  const tables: Record<string, unknown> = {};
  for (const { table } of db.SYNC_TABLES) {
    tables[table] = await harness.appeler("db_query", { sql: `SELECT * FROM "${table}" ORDER BY id`, params: [] });
  }
  tables._meta = await harness.appeler("db_query", { sql: `SELECT * FROM "_meta" ORDER BY k`, params: [] });
  return { tables, dossiers: ["_Images", "Decks", "Exports"].map((d) => [d, liste(d)]) };
}

const MIO = 1024 * 1024;

describe("hostile progression archives", () => {
  it.each<[string, () => Uint8Array, string | { raison: string; nombre: number } | null]>([
    ["a zip bomb", () => zipSync({ "progression.json": [new Uint8Array(40 * MIO), { level: 9 }] }), "archive refusée : contenu décompressé trop grand"],
    ["bytes that are no zip", () => strToU8("pas une archive zip du tout, vraiment pas"), "archive illisible : ce n'est pas un fichier zip valide"],
    ['an entry "../x.png" named in media', () => archive(progression({ media: { "img:x.png": "../x.png" } }), { "../x.png": strToU8("x") }), null],
    ['the key "img:../../x"', () => archive(progression({ media: { "img:../../x": "x.png" } }), { "media/x.png": strToU8("x") }), { raison: RAISON_CLE_IMAGE, nombre: 1 }],
    ["a progression.json that is not JSON", () => zipSync({ "progression.json": strToU8("{pas du json") }), "progression illisible : progression.json"],
    ["cards as an object", () => archive(progression({ cards: { c1: {} } })), "progression illisible : cards"],
    ["notes as an object", () => archive(progression({ notes: { n1: {} } })), "progression illisible : notes"],
    ["media as a list", () => archive(progression({ media: ["x.png"] })), "progression illisible : media"],
    ["a numeric id", () => archive(progression({ decks: [{ id: 5, name: "Cinq", updated_at: T }] })), { raison: RAISON_LIGNE_INVALIDE, nombre: 1 }],
    ["an updated_at in 9999", () => archive(progression({ decks: [{ id: "d-9999", name: "Futur", updated_at: "9999-01-01T00:00:00.000Z" }] })), { raison: RAISON_LIGNE_INVALIDE, nombre: 1 }],
    ["version 2", () => archive(progression({ version: 2 })), "progression créée par une version plus récente de Velunara (v2) : mets l'app à jour"],
    ["another format", () => archive(progression({ format: "autre-chose" })), "ce fichier n'est pas une progression Velunara"],
  ])("%s: its text or a counted skip, and nothing changes", async (_nom, fabriquer, attendu) => {
    const avant = await etat();
    const octets = fabriquer();
    if (typeof attendu === "string") {
      await expect(importerOctetsProgression(octets)).rejects.toThrow(attendu);
    } else {
      const { bilan, medias } = await importerOctetsProgression(octets);
      expect(medias).toBe(0);
      expect(bilan.ecartees).toEqual(attendu ? [attendu] : []);
    }
    await db.flushLocalWrites();
    expect(await etat()).toEqual(avant);
  });

  it('a rangement [".." , "a/b"] places the deck under one safe folder name and writes no file', async () => {
    const avant = await etat();
    const { bilan } = await importerOctetsProgression(
      archive(progression({ decks: [{ id: "d-rang", updated_at: T, name: "Rangé", rangement: ["..", "a/b"] }] })),
    );
    expect(bilan.decksCrees).toEqual(["Rangé"]);
    const deck = db.localDB.getSync("decks", "d-rang")!;
    expect(destFolder(deck.subject_id as string | null, deck.chapter_id as string | null).split("/").at(-1)).toBe("a-b");
    expect((await etat()).dossiers).toEqual(avant.dossiers);
  });

  it("a store refusing the import leaves tables and pictures as they were and fires a change; a retry succeeds", async () => {
    const octets = archive(deckVenu(), { "media/h.png": strToU8("image venue") });
    const avant = await etat();
    let changements = 0;
    const compter = (): void => void (changements += 1);
    window.addEventListener("velunara:change", compter);
    await writeFile(harness.panne, "");
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await expect(importerOctetsProgression(octets)).rejects.toThrow("disk I/O error");
    } finally {
      erreurs.mockRestore();
      await rm(harness.panne);
    }
    expect(changements).toBeGreaterThanOrEqual(1);
    expect(await etat()).toEqual(avant);
    expect([db.localDB.getSync("decks", "d-la"), db.localDB.getSync("notes", "n-la")]).toEqual([undefined, undefined]);

    const { bilan, medias } = await importerOctetsProgression(octets);
    window.removeEventListener("velunara:change", compter);
    expect([bilan.decksCrees, bilan.notesAjoutees, bilan.cartesAjoutees, medias]).toEqual([["Venu"], 1, 1, 1]);
    expect(readFileSync(join(racine, "_Images", "h.png"), "utf8")).toBe("image venue");
    const stockees = (await harness.appeler("db_query", { sql: `SELECT id FROM "cards" WHERE id = 'c-la'`, params: [] })) as unknown[];
    expect(stockees).toHaveLength(1);
  });
});
