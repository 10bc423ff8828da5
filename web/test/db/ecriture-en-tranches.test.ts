// A write too large for one request: one transaction spanning several
// requests, all or nothing whichever way it ends early (its last chunk
// refused, its window closed, the native side killed, a chunk past the time
// limit), and other writes neither landing inside it nor lost.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import type { NoteDeJournal, PontBase } from "../../src/db";
import type { Stmt } from "../../src/lib/bridge";
import { langueDEssai, traduireMessageNatif } from "../../src/lib/i18n";
import { installerTransport, texteDErreur } from "../../src/lib/shell";
import { TRANCHE_EN_BLOC, TRANCHE_EN_FLUX, createSqliteBackend, type LocalOp } from "../../src/db/store-sqlite";
import { demarrerHarness, installerHarness, type Harness } from "../harness";
import { pontDe } from "../sync/outils";
import { canalEssai, envoisDe, fenetre, nouveauDossier } from "./outils";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const TAILLE = 2 * TRANCHE_EN_BLOC + 500; // three requests
// The same for a section fed while it runs, whose requests are shorter.
const TAILLE_FLUX = 2 * TRANCHE_EN_FLUX + 500;
const decks = (n: number, nom = "D"): LocalOp[] =>
  Array.from({ length: n }, (_, i) => ({ kind: "put", table: "decks", row: { id: `d${i}`, name: `${nom}${i}` } }));

async function compter(h: Harness, table = "decks"): Promise<number> {
  const [ligne] = (await h.appeler("db_query", { sql: `SELECT count(*) AS n FROM "${table}"`, params: [] })) as { n: number }[];
  return ligne!.n;
}

/** The bridge of `h` with every write request sent from the window `nom`, and `apresTranche(n)` after the n-th chunk's answer. */
function pontDeFenetre(h: Harness, dossier: string, nom: string, apresTranche: (n: number) => Promise<void> = async () => {}): PontBase {
  let n = 0;
  return {
    ...pontDe(h, dossier),
    dbWriteBegin: () => h.appeler("db_write_begin", {}, nom) as Promise<number>,
    dbWriteChunk: async (ecriture, stmts) => {
      const changees = (await h.appeler("db_write_chunk", { ecriture, stmts }, nom)) as number;
      await apresTranche(++n);
      return changees;
    },
    dbWriteCommit: async (ecriture) => void (await h.appeler("db_write_commit", { ecriture }, nom)),
    dbWriteRollback: async (ecriture) => void (await h.appeler("db_write_rollback", { ecriture }, nom)),
  };
}

describe("sectionEnBloc over several requests", () => {
  it("stores a large section in chunks, each with the journal's statements for its rows", async () => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    await harness.appeler("db_exec", { sql: `CREATE TABLE IF NOT EXISTS "_trace" ("debut", "fin")`, params: [] });
    a.base.observerLesEcritures(
      (ops): NoteDeJournal => ({
        instructions: (debut, fin) => (ops.length > 1 ? [{ sql: `INSERT INTO "_trace" VALUES (?, ?)`, params: [debut, fin] }] : []),
        annuler: () => undefined,
      }),
    );
    const depuis = harness.envois.length;
    await a.base.sectionEnBloc(async () => {
      for (const op of decks(TAILLE)) if (op.kind === "put") await a.base.localDB.put("decks", op.row);
    });
    expect(envoisDe(harness, "db_write_chunk", depuis)).toHaveLength(3);
    expect(envoisDe(harness, "db_write_commit", depuis)).toHaveLength(1);
    expect(envoisDe(harness, "db_batch", depuis)).toHaveLength(0);
    expect(await compter(harness)).toBe(TAILLE);
    const traces = (await harness.appeler("db_query", { sql: `SELECT debut, fin FROM "_trace" ORDER BY debut`, params: [] })) as unknown[];
    expect(traces).toEqual([
      { debut: 0, fin: TRANCHE_EN_BLOC },
      { debut: TRANCHE_EN_BLOC, fin: 2 * TRANCHE_EN_BLOC },
      { debut: 2 * TRANCHE_EN_BLOC, fin: TAILLE },
    ]);
  });

  it.each([
    ["its last chunk is refused", "last"],
    ["its window is closed midway", "closed"],
  ] as const)("leaves no row when %s, and other windows' writes made meanwhile land", async (_cas, comment) => {
    const racine = await nouveauDossier(harness);
    const temoin = fenetre(racine);
    await temoin.base.initLocalDB();
    let ecritAutre: Promise<void> | null = null;
    const pont = pontDeFenetre(harness, racine, "fenetre-a", async (n) => {
      if (n !== 1) return;
      // Another window writes while the write is open: it must wait, not land inside it.
      ecritAutre = temoin.base.localDB.put("notes", { id: "n-autre", deck_id: "x" });
      await new Promise((fin) => setTimeout(fin, 30));
      if (comment === "closed") await harness.appeler("harness:fenetre_fermee", {}, "fenetre-a");
    });
    const { canal } = canalEssai();
    const a = fenetre(racine, { canal, pont });
    await a.base.initLocalDB();
    if (comment === "last") {
      a.base.observerLesEcritures(
        (): NoteDeJournal => ({
          instructions: (_debut, fin) => (fin === TAILLE ? [{ sql: `INSERT INTO "_absente" VALUES (1)`, params: [] }] : []),
          annuler: () => undefined,
        }),
      );
    }
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const echec = await a.base
      .sectionEnBloc(async () => {
        for (const op of decks(TAILLE)) if (op.kind === "put") await a.base.localDB.put("decks", op.row);
      })
      .then(
        () => "réussi",
        (e: unknown) => texteDErreur(e),
      );
    erreurs.mockRestore();
    expect(echec).toContain(comment === "last" ? "no such table: _absente" : "écriture inconnue ou déjà annulée");
    expect(await compter(harness)).toBe(0);
    expect(a.base.localDB.count("decks")).toBe(0);
    await ecritAutre;
    await temoin.base.flushLocalWrites();
    expect(temoin.base.localWriteError()).toBeNull();
    expect(await compter(harness, "notes")).toBe(1);
  });
});

describe("a write spanning several requests in the store", () => {
  /**
   * A spanning write opened by its first chunk, whose requests are watched:
   * the ids each carries and the run of code each was made in (a token kept
   * until the microtasks run), in the order they were made.
   */
  async function ecritureEspionnee(nomFenetre: string) {
    const racine = await nouveauDossier(harness);
    await harness.appeler("vault_open", { root: racine });
    const pont = pontDeFenetre(harness, racine, nomFenetre);
    const envoyerTranche = pont.dbWriteChunk!;
    let course: object | null = null;
    const courses: object[] = [];
    const ids: string[][] = [];
    const store = createSqliteBackend({
      ...pont,
      dbWriteChunk: (ecriture, stmts) => {
        if (!course) {
          course = {};
          queueMicrotask(() => (course = null));
        }
        courses.push(course);
        ids.push((JSON.stringify(stmts).match(/"[a-e]?d\d+"/g) ?? []).map((id) => JSON.parse(id) as string));
        return envoyerTranche(ecriture, stmts);
      },
    });
    await store.open();
    const ecriture = store.ecritureProgressive!();
    await ecriture.envoyer(decks(1, "P"), []);
    return { ids, courses, ecriture };
  }
  /** `n` decks whose ids start with `prefixe`. */
  const lot = (n: number, prefixe: string): LocalOp[] =>
    decks(n).map((op) => (op.kind === "put" ? { ...op, row: { ...op.row, id: `${prefixe}${op.row.id}` } } : op));
  it("makes another window's large write wait for it, then land whole", async () => {
    const racine = await nouveauDossier(harness);
    await harness.appeler("vault_open", { root: racine });
    let autre: Promise<void> | null = null;
    const b = createSqliteBackend(pontDeFenetre(harness, racine, "fenetre-b"));
    const a = createSqliteBackend(
      pontDeFenetre(harness, racine, "fenetre-a", async (n) => {
        if (n !== 1) return;
        autre = b.writeEnBloc(decks(TAILLE, "B").map((op) => (op.kind === "put" ? { ...op, row: { ...op.row, id: `b-${op.row.id}` } } : op)), () => []);
        await new Promise((fin) => setTimeout(fin, 30));
      }),
    );
    await a.open();
    await a.writeEnBloc(decks(TAILLE), () => []);
    // Refused while the first was open, the second's opening was sent again until it could land.
    await autre;
    expect(await compter(harness)).toBe(2 * TAILLE);
  });

  it("leaves no row when the native side is killed midway", async () => {
    const home = join(harness.home, "tuee");
    await mkdir(home, { recursive: true });
    const h = await demarrerHarness({ home });
    const racine = join(home, "coffre");
    await mkdir(racine);
    try {
      await h.appeler("vault_open", { root: racine });
      const store = createSqliteBackend(pontDeFenetre(h, racine, "main", async (n) => (n === 2 ? h.tuer() : undefined)));
      await store.open();
      await expect(store.writeEnBloc(decks(TAILLE), () => [])).rejects.toMatch(/harness terminé/);
    } finally {
      await h.fermer();
    }
    const apres = await demarrerHarness({ home });
    try {
      await apres.appeler("vault_open", { root: racine });
      expect(await compter(apres)).toBe(0);
      expect(await apres.appeler("db_batch", { stmts: [{ sql: `INSERT INTO "decks" ("id") VALUES ('ok')` }] })).toBe(1);
    } finally {
      await apres.fermer();
    }
  });

  it("rolls the whole write back when a chunk runs past the time limit, with a translated message", async () => {
    const home = join(harness.home, "limite");
    await mkdir(home, { recursive: true });
    const h = await demarrerHarness({ home, limiteSql: 300 });
    const racine = join(home, "coffre");
    await mkdir(racine);
    langueDEssai("en");
    try {
      await h.appeler("vault_open", { root: racine });
      const store = createSqliteBackend(pontDeFenetre(h, racine, "main"));
      await store.open();
      const sansFin: Stmt = {
        sql: `INSERT INTO "decks" ("id") SELECT x FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c WHERE x < 0)`,
      };
      const texte = await store.writeEnBloc(decks(TAILLE), () => [], [sansFin]).then(
        () => "réussi",
        (e: unknown) => texteDErreur(e),
      );
      expect(texte.startsWith("écriture trop longue, arrêtée : rien n'en est enregistré — SQL: INSERT")).toBe(true);
      expect(traduireMessageNatif(texte).startsWith("write took too long and was stopped: none of it was saved — SQL: ")).toBe(true);
      expect(await compter(h)).toBe(0);
    } finally {
      langueDEssai(null);
      await h.fermer();
    }
  });
  it("makes each chunk's request after the task that gave it, the requests in the order given", async () => {
    const { ids, ecriture } = await ecritureEspionnee("fenetre-c");
    // The write is open: nothing is left to wait for but the turn of the event loop.
    const envois = [ecriture.envoyer(lot(3, "a"), []), ecriture.envoyer(lot(2, "b"), []), ecriture.envoyer(lot(4, "c"), [])];
    for (let i = 0; i < 50; i++) await Promise.resolve();
    expect(ids).toEqual([["d0"]]);
    await Promise.all(envois);
    await ecriture.terminer();
    expect(ids).toEqual([["d0"], ["ad0", "ad1", "ad2"], ["bd0", "bd1"], ["cd0", "cd1", "cd2", "cd3"]]);
    expect(await compter(harness)).toBe(1 + 3 + 2 + 4);
  });
  it("makes the chunks given together in one task, in order, rather than one task each", async () => {
    const { ids, courses, ecriture } = await ecritureEspionnee("fenetre-d");
    await Promise.all(["a", "b", "c", "e"].map((p) => ecriture.envoyer(lot(2, p), [])));
    await ecriture.terminer();
    expect(ids).toEqual([["d0"], ["ad0", "ad1"], ["bd0", "bd1"], ["cd0", "cd1"], ["ed0", "ed1"]]);
    expect(new Set(courses.slice(1)).size).toBe(1);
    expect(courses[1]).not.toBe(courses[0]);
    expect(await compter(harness)).toBe(1 + 4 * 2);
  });
});

describe("a bulk write's chunks sent ahead", () => {
  it("waits out another window's write that refuses a chunk, then lands that chunk and the ones behind it in order", async () => {
    const racine = await nouveauDossier(harness);
    await harness.appeler("vault_open", { root: racine });
    let ouverte: Promise<void> = Promise.resolve();
    let n = 0;
    const store = createSqliteBackend({
      ...pontDe(harness, racine),
      dbLotsBegin: () => harness.appeler("db_lots_begin", {}, "fenetre-a") as Promise<number>,
      dbLotsChunk: async (suite, stmts) => {
        // Just before the second chunk (requests run in the order sent):
        // another window opens a write, committed a little later.
        if (++n === 2) {
          ouverte = (async () => {
            const ecriture = (await harness.appeler("db_write_begin", {}, "fenetre-b")) as number;
            await harness.appeler("db_write_chunk", { ecriture, stmts: [{ sql: `INSERT INTO "notes" ("id") VALUES ('n-b')` }] }, "fenetre-b");
            await new Promise((fin) => setTimeout(fin, 40));
            await harness.appeler("db_write_commit", { ecriture }, "fenetre-b");
          })();
        }
        return (await harness.appeler("db_lots_chunk", { suite, stmts }, "fenetre-a")) as number;
      },
      dbLotsEnd: async (suite) => void (await harness.appeler("db_lots_end", { suite }, "fenetre-a")),
    });
    await store.open();
    // The first chunk's deck is written again by the last: the last value must win.
    const ops = [...decks(1200), { kind: "put", table: "decks", row: { id: "d0", name: "dernier" } } as LocalOp];
    await store.writeParLots(ops, 500, () => []);
    await ouverte;
    expect(n).toBeGreaterThanOrEqual(5); // the second and third chunks at least, refused and sent again
    expect(await compter(harness)).toBe(1200);
    expect(await compter(harness, "notes")).toBe(1);
    const [d0] = (await harness.appeler("db_query", { sql: `SELECT name FROM "decks" WHERE id = 'd0'`, params: [] })) as { name: string }[];
    expect(d0!.name).toBe("dernier");
  });
});

describe("a section fed while it runs", () => {
  it("writes its first chunks before it ends, each with the journal's statements for its rows, all in one transaction", async () => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    await harness.appeler("db_exec", { sql: `CREATE TABLE IF NOT EXISTS "_trace" ("n")`, params: [] });
    a.base.observerLesEcritures(
      (): NoteDeJournal => ({
        instructions: (debut, fin) => [{ sql: `INSERT INTO "_trace" VALUES (?)`, params: [fin - debut] }],
        annuler: () => undefined,
      }),
    );
    const depuis = harness.envois.length;
    let avantLaFin = -1;
    await a.base.sectionEnBloc(
      async () => {
        for (const op of decks(TAILLE_FLUX)) if (op.kind === "put") a.base.localDB.put("decks", op.row);
        // The chunks already full go while the section still runs.
        await vi.waitFor(() => expect(envoisDe(harness, "db_write_chunk", depuis)).toHaveLength(2), { timeout: 10_000 });
        avantLaFin = envoisDe(harness, "db_write_chunk", depuis).length;
      },
      { enFlux: true },
    );
    expect(avantLaFin).toBe(2);
    expect(envoisDe(harness, "db_write_chunk", depuis)).toHaveLength(3);
    expect(await compter(harness)).toBe(TAILLE_FLUX);
    const traces = (await harness.appeler("db_query", { sql: `SELECT n FROM "_trace" ORDER BY rowid`, params: [] })) as unknown[];
    expect(traces).toEqual([{ n: TRANCHE_EN_FLUX }, { n: TRANCHE_EN_FLUX }, { n: 500 }]);
  });

  it("holds nothing of the window while its buffer holds less than a chunk, and then writes it as one batch", async () => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    await a.base.localDB.setMeta("cle", "avant");
    const depuis = harness.envois.length;
    await a.base.sectionEnBloc(
      async () => {
        for (const op of decks(20)) if (op.kind === "put") a.base.localDB.put("decks", op.row);
        // The window's queue is free: a meta read answers while the section runs.
        expect(await a.base.localDB.getMeta("cle")).toBe("avant");
      },
      { enFlux: true },
    );
    expect(envoisDe(harness, "db_write_begin", depuis)).toHaveLength(0);
    expect(envoisDe(harness, "db_batch", depuis)).toHaveLength(1);
    expect(await compter(harness)).toBe(20);
  });

  it.each([
    ["the section throws after its first chunks went", "section"],
    ["its second chunk is refused", "refus"],
  ] as const)("leaves no row when %s, memory back to the store's", async (_cas, comment) => {
    const racine = await nouveauDossier(harness);
    const a = fenetre(racine);
    await a.base.initLocalDB();
    if (comment === "refus") {
      a.base.observerLesEcritures(
        (ops): NoteDeJournal => ({
          instructions: () => (ops[0]?.kind === "put" && ops[0].row.id === `d${TRANCHE_EN_FLUX}` ? [{ sql: `INSERT INTO "_absente" VALUES (1)`, params: [] }] : []),
          annuler: () => undefined,
        }),
      );
    }
    const erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const depuis = harness.envois.length;
    const echec = await a.base
      .sectionEnBloc(
        async () => {
          for (const op of decks(TAILLE_FLUX)) if (op.kind === "put") a.base.localDB.put("decks", op.row);
          await vi.waitFor(() => expect(envoisDe(harness, "db_write_chunk", depuis)).toHaveLength(2), { timeout: 10_000 });
          if (comment === "section") throw new Error("import interrompu");
        },
        { enFlux: true },
      )
      .then(
        () => "réussi",
        (e: unknown) => texteDErreur(e),
      );
    erreurs.mockRestore();
    expect(echec).toContain(comment === "section" ? "import interrompu" : "no such table: _absente");
    expect(envoisDe(harness, "db_write_chunk", depuis).length).toBeGreaterThanOrEqual(2);
    expect(envoisDe(harness, "db_write_commit", depuis)).toHaveLength(0);
    expect(await compter(harness)).toBe(0);
    expect(a.base.localDB.count("decks")).toBe(0);
    // The window writes again afterwards.
    await a.base.localDB.put("decks", { id: "apres", name: "A" });
    await a.base.flushLocalWrites();
    expect(await compter(harness)).toBe(1);
  });
});
