// Review logs handed by the reader's worker as the text the store's request
// carries: the merge takes from those texts the very logs it takes from the
// rows (ids given twice, cards matched to another id, logs already here,
// rows without a clock or a text card), each text being what the import
// stores for the row; and the store keeps from the texts what it keeps from
// the rows they stand for, values that need escaping included, and the row
// as the replication journal stamped it again when the journal reads it.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { SYNC_TABLE_DEFS } from "../../src/db/catalogue";
import { encoderLigne } from "../../src/db/store-sqlite";
import { creerFusion, fusionnerProgression, type Ecriture, type Ligne, type LignesLocales } from "../../src/decks/echange";
import { ligneDeRevision, preparerRevisions } from "../../src/decks/echange/revisions-en-texte";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, lignesStockees, nouveauDossier } from "../db/outils";

const T0 = "2025-01-01T10:00:00.000Z";
const MAINTENANT = "2025-03-01T08:00:00.000Z";

const deck = (id: string): Ligne => ({ id, name: id, updated_at: T0, deleted_at: null, is_dynamic: false, position: 0 });
const note = (id: string): Ligne => ({ id, deck_id: "d1", type: "basic", fields: { front: id, back: id }, updated_at: T0, deleted_at: null });
const carte = (id: string, note_id: string): Ligne => ({ id, note_id, template_index: 0, state: "review", last_review: T0, updated_at: T0, deleted_at: null });
const log = (id: string, card_id: unknown, extra: Ligne = {}): Ligne => ({
  id, card_id, rating: 3, state_before: "review", stability: 2.5, difficulty: 5, elapsed_days: 1, scheduled_days: 3,
  duration_ms: 4100, reviewed_at: T0, updated_at: T0, ...extra,
});

/** The text of the row the import stores for a file's log (`ligneAStocker`, then the store's encoding). */
function texteStocke(l: Ligne): string {
  const stockee: Ligne = { id: l.id, updated_at: typeof l.updated_at === "string" ? l.updated_at : MAINTENANT, deleted_at: null };
  for (const col of SYNC_TABLE_DEFS.review_logs.cols) stockee[col] = l[col] ?? null;
  return JSON.stringify(encoderLigne("review_logs", stockee));
}

const octetsDe = (lignes: unknown[]): Uint8Array => new TextEncoder().encode(JSON.stringify(lignes));

// Here: deck d1 with notes n1, n2; card c1 of n1, and cl at n2's place,
// where the file has cf (so its logs go to cl). A log "ici" is here already.
const locales = (): LignesLocales => ({
  decks: [deck("d1")],
  notes: [note("n1"), note("n2")],
  cards: [carte("c1", "n1"), carte("cl", "n2"), carte("null", "n1")],
  review_logs: [log("ici", "c1")],
  study_config: [],
  deck_deadlines: [],
  supprimesIci: new Set(),
});
const tete = { portee: "deck", decks: [deck("d1")], study_config: [], deck_deadlines: [] };
const notes = [note("n1"), note("n2")];
const cartes = [carte("c1", "n1"), carte("cf", "n2")];

describe("review logs merged from their texts", () => {
  it.each([
    {
      nom: "plain, escaped and odd values",
      logs: [
        log("a", "c1"),
        log('b"\\\n\u2028é😀', "c1", { state_before: "\u0000\u001f</script>", duration_ms: 2 ** 62 }),
        log("c", "c1", { rating: { note: [1, -0, 1e-7] }, extra: "dropped", stability: null }),
        log("d", "c1", { elapsed_days: undefined, reviewed_at: "\ud83d" }),
      ],
    },
    {
      nom: "cards matched elsewhere, absent or not given as text",
      logs: [log("e", "cf"), log("f", "inconnue"), log("g", null), log("h", undefined), log("i", "null")],
    },
    {
      nom: "ids given again, here already, or without a clock",
      logs: [
        log("x", "inconnue"), // not taken: its card was left out
        log("x", "c1"), // so this one is taken
        log("x", "c1", { rating: 1 }), // and this one not
        log("y", "c1"),
        log("y", "cf"),
        log("ici", "c1"),
        log("z", "c1", { updated_at: undefined }),
        log("z2", "c1", { updated_at: null }),
      ],
    },
  ])("takes what the rows give: $nom", async ({ logs }) => {
    const lignes = JSON.parse(JSON.stringify(logs)) as Ligne[];
    const attendu = await fusionnerProgression(locales(), { ...tete, notes, cards: cartes, review_logs: lignes }, { maintenant: MAINTENANT });
    const logsAttendus = attendu.ecritures.filter((e) => e.table === "review_logs").map((e) => texteStocke(e.ligne));
    expect(logsAttendus.length).toBeGreaterThan(0);

    // The same file's logs as texts, in parts of two rows: an id or a card met again in a later part.
    const textes: string[] = [];
    const autres: Ecriture[] = [];
    const fusion = creerFusion(locales(), tete, (e) => autres.push(e), { maintenant: MAINTENANT, ecrireRevision: (t) => textes.push(t) });
    await fusion.ajouter("notes", notes);
    await fusion.ajouter("cards", cartes);
    for (let i = 0; i < lignes.length; i += 2) await fusion.ajouter("review_logs", preparerRevisions(octetsDe(lignes.slice(i, i + 2))));
    const fin = await fusion.terminer();

    expect(textes).toEqual(logsAttendus);
    expect(autres).toEqual(attendu.ecritures.filter((e) => e.table !== "review_logs"));
    expect(fin.bilan).toEqual(attendu.bilan);
    // A caller that stores rows gets the rows those texts stand for.
    for (const t of textes) expect(texteStocke(ligneDeRevision(t))).toBe(t);
  });

  it("counts the rows whose shape the checks refuse and says when a part is unreadable", () => {
    const partie = preparerRevisions(
      octetsDe([log("a", "c1"), { card_id: "c1" }, log("b", 7), log("c", "c1", { updated_at: "hier" }), 4, log("d", "c2"), log("e", "c1", { updated_at: null })]),
    );
    expect([partie.lisible, partie.nombre, partie.ecartees, partie.ids]).toEqual([true, 3, 4, ["a", "d", "e"]]);
    expect([[...partie.cartes], partie.cartesDeLaPartie, [...partie.horloges]]).toEqual([[0, 1, 0], ["c1", "c2"], [Date.parse(T0), Date.parse(T0), Number.NaN]]);
    for (const illisible of [new TextEncoder().encode("[{]"), new TextEncoder().encode('{"a":1}'), new Uint8Array([0x5b, 0x22, 0xff, 0x22, 0x5d])]) {
      expect(preparerRevisions(illisible).lisible).toBe(false);
    }
  });
});

describe("review logs stored from their texts", () => {
  let harness: Harness;
  beforeAll(async () => {
    harness = await installerHarness();
  });
  afterAll(async () => {
    installerTransport(null);
    await harness.fermer();
  });

  const logs = [
    log("a", "c1"),
    log('b"\\\n\u2028é😀', "c\t1", { state_before: "\u0000\u001f</script>", duration_ms: 2 ** 62, stability: -0, difficulty: 1e-7 }),
    log("c", "c1", { rating: null, updated_at: undefined }),
    log("d", "c1", { elapsed_days: 1.5e300, scheduled_days: -12 }),
  ];

  it("keeps what the rows they stand for keep, and a row the journal stamped again", async () => {
    const lignes = logs.map((l) => JSON.parse(texteStocke(l)) as unknown[]).map((v) => ligneDeRevision(JSON.stringify(v)));
    const parLignes = fenetre(await nouveauDossier(harness));
    await parLignes.base.initLocalDB();
    await parLignes.base.sectionEnBloc(() => parLignes.base.localDB.stockerSeulement("review_logs", lignes));
    await parLignes.base.flushLocalWrites();
    const attendues = await lignesStockees(harness, "review_logs");
    expect(attendues.size).toBe(logs.length);

    const parTextes = fenetre(await nouveauDossier(harness));
    await parTextes.base.initLocalDB();
    await parTextes.base.sectionEnBloc(() => parTextes.base.localDB.stockerTextes("review_logs", logs.map(texteStocke)));
    await parTextes.base.flushLocalWrites();
    expect(await lignesStockees(harness, "review_logs")).toEqual(attendues);
    // Memory read them back from the store.
    expect(parTextes.base.localDB.getSync("review_logs", "d")).toMatchObject({ elapsed_days: 1.5e300, scheduled_days: -12 });

    // A journal that reads the rows and stamps one again: that row is stored as stamped.
    const relu = fenetre(await nouveauDossier(harness));
    await relu.base.initLocalDB();
    const vus: unknown[] = [];
    relu.base.observerLesEcritures((ops) => {
      for (const op of ops) {
        if (op.kind !== "put" || op.table !== "review_logs") continue;
        vus.push(op.row.id);
        if (op.row.id === "c") op.row.updated_at = "2025-03-02T00:00:00.000Z";
      }
      return null;
    });
    await relu.base.sectionEnBloc(() => relu.base.localDB.stockerTextes("review_logs", logs.map(texteStocke)));
    await relu.base.flushLocalWrites();
    expect(vus).toEqual(logs.map((l) => l.id));
    const stampees = await lignesStockees(harness, "review_logs");
    expect(stampees.get("c")).toEqual({ ...attendues.get("c"), updated_at: "2025-03-02T00:00:00.000Z" });
    stampees.delete("c");
    expect([...stampees]).toEqual([...attendues].filter(([id]) => id !== "c"));
  });
});
