// @vitest-environment jsdom
// What the import of a progression archive leaves in the vault's database,
// every table row for row, over a vault that already holds some of its rows:
// decks matched by id and by name, notes matched by id and by content key,
// updated or kept by their clocks, a note whose layout changed (a card made,
// a card retired), cards advanced or matched by their place, review logs
// already here, logs whose card was matched, rows the checks leave out, a
// deck deleted here. The rows stored are kept beside this file; a change in
// how the import reads, merges or sends its rows must leave them as they are.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { zipSync } from "fflate";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import * as db from "../../src/db";
import { removeDeckCascade } from "../../src/decks";
import { ouvrirArchiveEnFlux } from "../../src/decks/echange/archive-travail";
import { importerOctetsProgression } from "../../src/decks/echange/fenetre";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let h: Harness;
let coffres = 0;

beforeAll(async () => {
  langueDEssai("fr");
  h = await installerHarness();
});
afterAll(async () => {
  langueDEssai(null);
  await db.flushLocalWrites();
  installerTransport(null);
  await h.fermer();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const MAINTENANT = Date.parse("2025-03-10T08:00:00.000Z");
const jour = (j: number, h = 0): string => new Date(Date.parse("2025-01-01T00:00:00.000Z") + j * 86_400_000 + h * 3_600_000).toISOString();

type Ligne = Record<string, unknown>;
const deck = (id: string, name: string, u: string): Ligne => ({ id, name, badge: null, position: 1, updated_at: u, created_at: jour(0) });
const note = (id: string, deck_id: string, front: string, u: string, type = "basic", back = `dos ${front}`): Ligne => ({
  id, deck_id, type, fields: { front, back }, updated_at: u, created_at: jour(0),
});
const carte = (id: string, note_id: string, template_index: number, revue: string, u: string, extra: Ligne = {}): Ligne => ({
  id, note_id, template_index, state: "review", due: jour(40), stability: 4.5, difficulty: 5.25, elapsed_days: 3,
  scheduled_days: 6, reps: 4, lapses: 1, last_review: revue, is_leech: false, suspended: false, updated_at: u,
  created_at: jour(0), ...extra,
});
const log = (id: string, card_id: string, j: number, note = 3): Ligne => ({
  id, card_id, rating: note, state_before: "review", stability: 3.5, difficulty: 5, elapsed_days: 2,
  scheduled_days: 4, duration_ms: 4200 + j, reviewed_at: jour(j, 9), updated_at: jour(j, 9),
});

/** A progression file: the tables given, the rest empty. */
const progression = (t: Partial<Record<string, unknown>>): Record<string, unknown> => ({
  format: "velunara-progression", version: 1, exportedAt: jour(60), portee: "tout",
  decks: [], notes: [], cards: [], review_logs: [], study_config: [], deck_deadlines: [],
  supprimes: { decks: [], notes: [] }, media: {}, ...t,
});
const archive = (objet: unknown): Uint8Array => zipSync({ "progression.json": new TextEncoder().encode(JSON.stringify(objet)) });

/** What this device holds first: an earlier export of the same decks, older or newer row by row. */
function ici(): Record<string, unknown> {
  const notes = [
    note("n1", "d1", "Cœur", jour(5)), // the file's is newer
    note("n2", "d1", "Rein", jour(30)), // the file's is older
    note("n3", "d1", "Foie", jour(5)), // becomes reversed there: a card to make
    note("n4", "d1", "Rate", jour(5), "basic_reversed"), // becomes basic there: a card to retire
    note("na1", "dA", "Le  Fémur", jour(2)), // matched by content from the file's deck of the same name
    note("na2", "dA", "Tibia", jour(2)),
    note("nx", "dX", "Perdu", jour(2)),
  ];
  const cards = [
    carte("c1", "n1", 0, jour(10), jour(10)), // reviewed later there, its clock later here
    carte("c2", "n2", 0, jour(20), jour(20)), // reviewed later here
    carte("c3", "n3", 0, jour(10), jour(10)),
    carte("c4", "n4", 0, jour(10), jour(10)),
    carte("c4b", "n4", 1, jour(10), jour(10)),
    carte("ca1", "na1", 0, jour(10), jour(10)),
    carte("ca2", "na2", 0, jour(10), jour(10)),
    carte("cx", "nx", 0, jour(10), jour(10)),
  ];
  return progression({
    decks: [deck("d1", "Cardio", jour(1)), deck("dA", "Anatomie", jour(1)), deck("dX", "Supprimé", jour(1))],
    notes,
    cards,
    review_logs: [log("r1", "c1", 8), log("r2", "c2", 18), log("ra1", "ca1", 9), log("rx", "cx", 9)],
    study_config: [{ id: "sc1", deck_id: "d1", new_per_day: 15, reviews_per_day: 100, updated_at: jour(20) }],
    deck_deadlines: [{ id: "dl1", deck_id: "d1", due_on: "2025-06-01", cible_kind: "deck", cible_id: "d1", updated_at: jour(3) }],
  });
}

/** The file imported over it. */
function fichier(): Record<string, unknown> {
  const notes = [
    note("n1", "d1", "Cœur (mis à jour)", jour(25)),
    note("n2", "d1", "Rein (ancien)", jour(4)),
    note("n3", "d1", "Foie", jour(25), "basic_reversed"),
    note("n4", "d1", "Rate", jour(25)),
    note("n5", "d1", "Poumon", jour(12)),
    note("nb1", "dB", "le fémur", jour(3)), // same content as na1 here
    note("nb2", "dB", "Péroné", jour(3)),
    note("nbx", "dZ", "Sans deck", jour(3)), // its deck is not in the file
    note("nxx", "dX", "Dans le deck supprimé", jour(3)),
  ];
  const cards = [
    carte("c1", "n1", 0, jour(15), jour(9), { reps: 7, stability: 9.75 }),
    carte("c2", "n2", 0, jour(12), jour(26), { suspended: true }),
    carte("c3", "n3", 0, jour(10), jour(10)),
    carte("c4", "n4", 0, jour(10), jour(10)),
    carte("c5", "n5", 0, jour(13), jour(13)),
    carte("c5x", "n5", 3, jour(13), jour(13)), // an index the note does not have
    carte("cb1", "nb1", 0, jour(14), jour(14), { reps: 9 }), // meets ca1 at its place
    carte("cb2", "nb2", 0, jour(14), jour(14)),
    carte("cbx", "nbx", 0, jour(14), jour(14)),
    { note_id: "n5", template_index: 0 }, // no id: left out
  ];
  const review_logs = [
    log("r1", "c1", 8), // here already
    log("r1b", "c1", 14),
    log("r2b", "c2", 11),
    log("r5", "c5", 13, 4),
    log("r5", "c5", 13, 4), // given twice
    log("rb1", "cb1", 14), // its card met ca1
    log("rb2", "cb2", 14, 1),
    log("rbx", "cbx", 14), // its card was dropped
    log("rperdu", "c-inconnue", 14),
    { ...log("rfutur", "c5", 13), updated_at: "2999-01-01T00:00:00.000Z" }, // a clock far ahead: left out
  ];
  return progression({
    decks: [
      deck("d1", "Cardio (2)", jour(24)),
      { ...deck("dB", "anatomie", jour(3)) },
      { ...deck("dC", "Neuro", jour(3)), rangement: [] },
      deck("dX", "Supprimé", jour(3)),
    ],
    notes,
    cards: [...cards, carte("c6", "n6", 0, jour(13), jour(13))],
    review_logs,
    study_config: [
      { id: "sc1-la", deck_id: "d1", new_per_day: 25, reviews_per_day: 80, updated_at: jour(10) }, // older than here
      { id: "scC", deck_id: "dC", new_per_day: 5, updated_at: jour(10) },
      { id: "scG", deck_id: null, new_per_day: 30, updated_at: jour(10) },
    ],
    deck_deadlines: [
      { id: "dl1-la", deck_id: "d1", due_on: "2025-07-01", updated_at: jour(11) }, // newer than here
      { id: "dlC", deck_id: "dC", due_on: "2025-05-01", updated_at: jour(11) },
    ],
    supprimes: { decks: [], notes: ["n2"] },
  });
}

/** Every table of the vault's database, row for row (in id order, or in the order of their text without ids). */
async function toutesLesTables(): Promise<Record<string, unknown[]>> {
  await db.flushLocalWrites();
  const tables = (await h.appeler("db_query", {
    sql: "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) != 'sqlite_' ORDER BY name",
    params: [],
  })) as { name: string }[];
  const sortie: Record<string, unknown[]> = {};
  for (const { name } of tables) {
    const lignes = (await h.appeler("db_query", { sql: `SELECT * FROM "${name}"`, params: [] })) as Record<string, unknown>[];
    const cle = (l: Record<string, unknown>): string => ("id" in l ? String(l.id) : JSON.stringify(l));
    sortie[name] = lignes.sort((a, b) => (cle(a) < cle(b) ? -1 : cle(a) > cle(b) ? 1 : 0));
  }
  return sortie;
}

describe("the rows a progression import stores", () => {
  it.each([
    { nom: "merged part by part", pas: 2 },
    { nom: "merged in one part", pas: 5_000 },
  ])("over a vault holding some of them: $nom", async ({ pas }) => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(MAINTENANT);
    let n = 0;
    vi.spyOn(crypto, "randomUUID").mockImplementation(() => `00000000-0000-4000-8000-${String(++n).padStart(12, "0")}`);
    await db.flushLocalWrites();
    const racine = join(h.home, `coffre-${++coffres}`);
    await mkdir(racine);
    setVaultRoot(racine);
    expect((await db.initLocalDB()).status).toBe("ready");

    const importer = async (octets: Uint8Array) => (await importerOctetsProgression(octets, {}, ouvrirArchiveEnFlux(octets, { pas }))).bilan;
    await importer(archive(ici()));
    await removeDeckCascade("dX");
    const bilan = await importer(archive(fichier()));

    const tables = await toutesLesTables();
    // The deletion log's own stamps come from the deletion made here, not from the import.
    for (const m of tables._meta as { v: string }[]) m.v = m.v.replace(/"at":"[^"]*"/g, '"at":"…"');
    // The merge met each kind of row it decides on.
    expect(bilan).toMatchObject({
      decksCrees: ["Neuro"],
      notesAjoutees: 2,
      notesMisesAJour: 3,
      revisionsAjoutees: 5,
      supprimesIci: { decks: ["dX"], notes: [] },
      supprimesLaBas: { notes: ["n2"] },
    });
    expect(bilan.cartesAvancees).toBeGreaterThan(0);
    expect(bilan.ecartees.map((e) => e.raison).sort()).toEqual(["ligne invalide dans le fichier", "note sans deck dans le fichier"]);
    await expect(JSON.stringify(tables, null, 1)).toMatchFileSnapshot("./import-lignes-stockees.json");
  });
});
