// @vitest-environment jsdom
// A progression archive whose long tables are merged part by part as the
// reader hands them on stores exactly what the same archive merged whole
// stores, whatever the size of the parts and the order of the tables in the
// text; and a part that cannot be read, even the last one, after rows went
// to the store, leaves nothing of the import.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { zipSync } from "fflate";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import * as db from "../../src/db";
import { TRANCHE_EN_FLUX } from "../../src/db/store-sqlite";
import { lireArchive } from "../../src/decks/echange/archive-lue";
import { ouvrirArchiveEnFlux } from "../../src/decks/echange/archive-travail";
import { importerOctetsProgression, importerProgression } from "../../src/decks/echange/fenetre";
import { lireArchiveProgression } from "../../src/decks/echange/lecture";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { envoisDe } from "../db/outils";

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

/** The page on a new, empty vault. */
async function nouveauCoffre(): Promise<void> {
  await db.flushLocalWrites();
  const racine = join(h.home, `coffre-${++coffres}`);
  await mkdir(racine);
  setVaultRoot(racine);
  expect((await db.initLocalDB()).status).toBe("ready");
}

const TABLES = ["decks", "notes", "cards", "review_logs", "study_config", "deck_deadlines"] as const;

/** Every row of the merged tables as the vault's database holds them. */
async function stockees(): Promise<Record<string, unknown[]>> {
  await db.flushLocalWrites();
  const sortie: Record<string, unknown[]> = {};
  for (const t of TABLES) sortie[t] = (await h.appeler("db_query", { sql: `SELECT * FROM "${t}" ORDER BY id`, params: [] })) as unknown[];
  return sortie;
}

function hasard(graine: number): () => number {
  let s = graine >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

const JOUR = 86_400_000;
const T0 = Date.parse("2025-01-01T00:00:00Z");

/**
 * A progression of `n` notes with their cards and several logs per card, its
 * keys in the order given; a share of rows that the checks leave out, logs
 * given twice, study settings and deadlines. Every row carries its clock, so
 * that two imports of it store the same rows.
 */
function progression(graine: number, n: number, ordre: readonly string[]): Record<string, unknown> {
  const r = hasard(graine);
  const quand = (): string => new Date(T0 + Math.floor(r() * 60) * JOUR + Math.floor(r() * JOUR)).toISOString();
  const decks = Array.from({ length: 4 }, (_, i) => ({ id: `d${graine}-${i}`, name: `Paquet ${graine}-${i}`, updated_at: quand() }));
  const notes: unknown[] = [];
  const cards: unknown[] = [];
  const logs: unknown[] = [];
  for (let i = 0; i < n; i++) {
    const deck = decks[Math.floor(r() * decks.length)]!;
    const inverse = r() < 0.3;
    notes.push({ id: `n${i}`, deck_id: deck.id, type: inverse ? "basic_reversed" : "basic", fields: { front: `Q${i}`, back: `R${i}` }, updated_at: quand() });
    for (let k = 0; k < (inverse ? 2 : 1); k++) {
      const carte = `c${i}-${k}`;
      cards.push({ id: carte, note_id: `n${i}`, template_index: k, state: "review", reps: 3, last_review: quand(), updated_at: quand() });
      for (let l = 0; l < 1 + Math.floor(r() * 4); l++) {
        const log = { id: `r${i}-${k}-${l}`, card_id: carte, rating: 1 + Math.floor(r() * 4), reviewed_at: quand(), updated_at: quand() };
        logs.push(log);
        if (r() < 0.05) logs.push(log);
      }
    }
    // Rows left out by the checks: no id, a clock far ahead.
    if (r() < 0.03) cards.push({ note_id: `n${i}`, template_index: 0 });
    if (r() < 0.03) logs.push({ id: `futur${i}`, card_id: `c${i}-0`, updated_at: "2999-01-01T00:00:00.000Z" });
  }
  const valeurs: Record<string, unknown> = {
    format: "velunara-progression",
    version: 1,
    exportedAt: "2025-03-01T00:00:00.000Z",
    portee: "tout",
    decks,
    notes,
    cards,
    review_logs: logs,
    study_config: [{ id: `sc${graine}`, deck_id: decks[0]!.id, new_per_day: 12, updated_at: quand() }],
    deck_deadlines: [{ id: `dl${graine}`, deck_id: decks[1]!.id, date: "2025-06-01", updated_at: quand() }],
    supprimes: { decks: [], notes: [] },
    media: {},
  };
  return Object.fromEntries(ordre.map((cle) => [cle, valeurs[cle]]));
}

const ORDRE_EXPORT = ["format", "version", "exportedAt", "portee", "decks", "notes", "cards", "review_logs", "study_config", "deck_deadlines", "supprimes", "media"];
// Every table after the ones it needs, the decks last.
const ORDRE_RENVERSE = ["media", "supprimes", "review_logs", "deck_deadlines", "cards", "study_config", "notes", "format", "version", "portee", "decks"];

const archive = (objet: unknown): Uint8Array => zipSync({ "progression.json": new TextEncoder().encode(JSON.stringify(objet)) });

async function importerEntiere(octets: Uint8Array) {
  return (await importerProgression(await lireArchiveProgression(await lireArchive(octets), Date.now()))).bilan;
}

async function importerEnParties(octets: Uint8Array, pas: number) {
  return (await importerOctetsProgression(octets, {}, ouvrirArchiveEnFlux(octets, { pas }))).bilan;
}

describe("a progression merged part by part", () => {
  it.each([
    { graine: 1, n: 40, pas: 1, ordre: ORDRE_EXPORT, avant: null },
    { graine: 2, n: 60, pas: 3, ordre: ORDRE_RENVERSE, avant: null },
    { graine: 3, n: 120, pas: 7, ordre: ORDRE_EXPORT, avant: 4 },
    { graine: 4, n: 90, pas: 50, ordre: ORDRE_RENVERSE, avant: 5 },
  ])("stores what the whole merge stores (seed $graine, parts of $pas rows, over a vault holding another export: $avant)", async ({ graine, n, pas, ordre, avant }) => {
    const octets = archive(progression(graine, n, ordre));
    // An earlier import of some of the same rows (same ids, other clocks) gives the merge something to match.
    const deja = avant === null ? null : archive({ ...progression(avant, Math.floor(n / 2), ORDRE_EXPORT), decks: progression(graine, 0, ORDRE_EXPORT).decks });

    await nouveauCoffre();
    if (deja) await importerEntiere(deja);
    const bilanEntier = await importerEntiere(octets);
    const attendues = await stockees();

    await nouveauCoffre();
    if (deja) await importerEntiere(deja);
    const depuis = h.envois.length;
    const bilanParties = await importerEnParties(octets, pas);
    expect(bilanParties).toEqual(bilanEntier);
    expect(await stockees()).toEqual(attendues);
    // Memory holds what the store holds.
    for (const t of TABLES) expect(db.localDB.getAllSync(t).length, t).toBe(attendues[t]!.length);
    expect(attendues.review_logs!.length).toBeGreaterThan(n);
    expect(bilanEntier.ecartees.find((e) => e.raison === "ligne invalide dans le fichier")?.nombre).toBeGreaterThan(0);
    expect(envoisDe(h, "db_batch", depuis).length + envoisDe(h, "db_write_commit", depuis).length).toBeGreaterThan(0);
  });

  it("leaves no row when the last part cannot be read, once earlier parts were written to the store", async () => {
    await nouveauCoffre();
    const n = 2 * TRANCHE_EN_FLUX;
    const objet = progression(9, 10, ORDRE_EXPORT);
    const cartes = objet.cards as { id: string }[];
    objet.review_logs = Array.from({ length: n }, (_, i) => ({ id: `log${String(i).padStart(6, "0")}`, card_id: cartes[i % cartes.length]!.id, rating: 3, updated_at: "2025-02-01T00:00:00.000Z" }));
    const texte = JSON.stringify(objet);
    // The last log broken: the text stays balanced, so the reader cuts it into parts and only that part fails.
    const casse = texte.replace(`{"id":"log${String(n - 1).padStart(6, "0")}",`, `{"id":,`);
    expect(casse).not.toBe(texte);
    const octets = zipSync({ "progression.json": new TextEncoder().encode(casse) });
    const depuis = h.envois.length;
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    try {
      await expect(importerEnParties(octets, 1_000)).rejects.toThrow("progression illisible : progression.json");
    } finally {
      erreurs.mockRestore();
    }
    // Rows had gone to the store in the one transaction before the failure.
    expect(envoisDe(h, "db_write_chunk", depuis).length).toBeGreaterThan(0);
    expect(envoisDe(h, "db_write_commit", depuis)).toHaveLength(0);
    const apres = await stockees();
    for (const t of TABLES) expect(apres[t], t).toEqual([]);
    for (const t of TABLES) expect(db.localDB.getAllSync(t), t).toEqual([]);
  });
});
