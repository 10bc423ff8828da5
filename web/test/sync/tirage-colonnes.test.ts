// The review logs a pull adds are made into column parts once stored (full
// blocks of added rows, `TableColonnes.compacterUnBloc`): the pulls of a
// small journal of logs, notes, cards and deletions, some of them deleting,
// replacing and putting again logs already made into columns, must leave in
// memory and in the store exactly what the same pulls leave without it
// (blocks too large to fill here), row for row and in the same order, with
// no row dropped or doubled.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it, vi } from "vitest";
import { creerBaseLocale, type LigneBrute } from "../../src/db";
import type { TableColonnes } from "../../src/db/table-colonnes";
import { nomFichier } from "../../src/sync";
import { canalEssai } from "../db/outils";
import { demarrerHarness, type Harness } from "../harness";
import { brancherMoteur, pontDe, transportDe } from "./outils";

const T = Date.UTC(2026, 0, 10, 9, 0, 0);
const dossiers: string[] = [];
afterEach(async () => {
  for (const d of dossiers.splice(0)) await rm(d, { recursive: true, force: true });
});

const iso = (ms: number): string => new Date(ms).toISOString();
// Canonical UUIDs: the ids a column holds as bytes.
const uuid = (prefixe: number, n: number): string => `${prefixe.toString(16).padStart(8, "0")}-0000-4000-8000-${n.toString(16).padStart(12, "0")}`;
const log = (n: number, at: number, rating = 3): Record<string, unknown> => ({
  id: uuid(1, n),
  card_id: uuid(2, n % 4),
  rating,
  state_before: n % 3,
  stability: n % 5 === 0 ? null : 1.5 + n,
  difficulty: 5.25,
  elapsed_days: n,
  scheduled_days: 2 * n,
  duration_ms: 1000 + n,
  reviewed_at: iso(at),
  updated_at: iso(at),
  deleted_at: null,
});
const put = (table: string, row: Record<string, unknown>, at: number) => ({ t: "put", table, row, at });
const del = (table: string, id: string, at: number) => ({ t: "del", table, id, at });

// Three files of device "pc", pulled in two pulls (the third after the
// first two are stored and made into columns).
function fichiers(): unknown[][] {
  const premier: unknown[] = [];
  for (let n = 0; n < 3; n++) premier.push(put("notes", { id: `note${n}`, deck_id: "d", type: "basic", fields: { recto: `R${n}` }, updated_at: iso(T - 9000) }, T - 9000));
  for (let n = 0; n < 4; n++) premier.push(put("cards", { id: uuid(2, n), note_id: `note${n % 3}`, state: 0, due: iso(T), updated_at: iso(T - 9000) }, T - 9000));
  for (let n = 0; n < 30; n++) premier.push(put("review_logs", log(n, T - 8000 + n), T - 8000 + n));
  // A log whose id is no UUID, and one with its keys in another order.
  premier.push(put("review_logs", { ...log(90, T - 7000), id: "journal-texte" }, T - 7000));
  const { id, ...reste } = log(91, T - 7000);
  premier.push(put("review_logs", { ...reste, id }, T - 7000));
  const second: unknown[] = [
    del("notes", "note2", T - 6000),
    del("review_logs", uuid(1, 3), T - 6000),
    del("review_logs", uuid(1, 10), T - 6000),
    put("review_logs", log(5, T - 5900, 1), T - 5900),
    put("review_logs", log(3, T - 5800, 4), T - 5800),
  ];
  for (let n = 30; n < 40; n++) second.push(put("review_logs", log(n, T - 5000 + n), T - 5000 + n));
  const troisieme: unknown[] = [
    del("review_logs", uuid(1, 7), T - 4000),
    del("review_logs", uuid(1, 35), T - 4000),
    put("review_logs", log(8, T - 3900, 2), T - 3900),
    put("review_logs", log(10, T - 3800, 2), T - 3800),
    del("review_logs", uuid(1, 99), T - 3700),
    put("cards", { id: uuid(2, 1), note_id: "note1", state: 2, due: iso(T + 86_400_000), updated_at: iso(T - 3600) }, T - 3600),
  ];
  for (let n = 40; n < 46; n++) troisieme.push(put("review_logs", log(n, T - 3000 + n), T - 3000 + n));
  return [premier, second, troisieme];
}

// The logs the fixture leaves, by id: 0–45 and the two of 90–91, less 7 and 35.
const ATTENDUS = [...Array.from({ length: 46 }, (_, n) => n).filter((n) => n !== 7 && n !== 35).map((n) => uuid(1, n)), "journal-texte", uuid(1, 91)];

async function poser(h: Harness, n: number, ops: unknown[]): Promise<void> {
  const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: iso(T), ops });
  await h.appeler("journal_ecrire", { appareil: "pc", nom: nomFichier(T - 9000 + n, 0.5, 0), texte });
}

/** The pulls on a new vault, blocks of `morceau` added rows: what memory and the store then hold. */
async function tirer(morceau: number | undefined): Promise<{ memoire: unknown; store: unknown; parties: number }> {
  const home = await mkdtemp(join(tmpdir(), "velunara-colonnes-"));
  dossiers.push(home);
  const racine = join(home, "Coffre");
  await mkdir(racine, { recursive: true });
  const h = await demarrerHarness({ home });
  try {
    await h.appeler("vault_open", { root: racine });
    const [premier, second, troisieme] = fichiers();
    await poser(h, 0, premier!);
    await poser(h, 1, second!);
    const base = creerBaseLocale({ pont: pontDe(h, racine), canal: canalEssai().canal, cible: new EventTarget(), maintenant: () => T, morceauColonnes: morceau });
    expect((await base.initLocalDB()).status).toBe("ready");
    const lien = await brancherMoteur(base, { moi: { id: "neuf", nom: "NEUF" }, transport: transportDe(h), maintenant: () => T });
    const table = base.localDB.compacte("review_logs") as TableColonnes;
    expect(await lien.tirer()).toMatchObject({ lus: 2, illisibles: 0, ignorees: 0 });
    await vi.waitFor(() => expect(table.aCompacter()).toBe(false));
    await poser(h, 2, troisieme!);
    expect(await lien.tirer()).toMatchObject({ lus: 1, illisibles: 0, ignorees: 0 });
    await vi.waitFor(() => expect(table.aCompacter()).toBe(false));
    await base.flushLocalWrites();
    const lignes = (t: "review_logs" | "notes" | "cards"): LigneBrute[] => [...base.localDB.valeurs(t)];
    const logs = lignes("review_logs");
    // Neither dropped nor doubled, whatever the other path does.
    expect(logs.map((l) => l.id).sort()).toEqual([...ATTENDUS].sort());
    for (const l of logs) expect(base.localDB.getSync("review_logs", String(l.id))).toEqual(l);
    expect(base.localDB.getSync("review_logs", uuid(1, 7))).toBeUndefined();
    const memoire = {
      review_logs: logs.map((l) => [Object.keys(l), l]),
      notes: lignes("notes"),
      cards: lignes("cards"),
    };
    const store = await Promise.all(
      ["review_logs", "notes", "cards", "_lien_horloges"].map((t) => h.appeler("db_query", { sql: `SELECT * FROM "${t}" ORDER BY 1, 2`, params: [] })),
    );
    base.arreter();
    return { memoire, store, parties: table.partiesChargees().length };
  } finally {
    await h.fermer();
  }
}

it("leaves the rows a pull leaves when its review logs are not made into columns, in memory and in the store", { timeout: 60_000 }, async () => {
  const colonnes = await tirer(4);
  const lignes = await tirer(undefined);
  // Blocks of 4: most of the logs went into parts; of 4,096, none.
  expect(colonnes.parties).toBeGreaterThan(5);
  expect(lignes.parties).toBe(0);
  expect(colonnes.memoire).toEqual(lignes.memoire);
  expect(colonnes.store).toEqual(lignes.store);
});
