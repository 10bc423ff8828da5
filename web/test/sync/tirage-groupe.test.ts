// A first pull stores its files several to a transaction, a large file in
// several requests: the native side killed while such a group is open keeps
// none of its files (neither their rows nor their read marks), and the next
// start pulls them all again.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it, vi } from "vitest";
import { creerBaseLocale, type PontBase } from "../../src/db";
import { nomFichier } from "../../src/sync";
import { canalEssai } from "../db/outils";
import { demarrerHarness, type Harness } from "../harness";
import { brancherMoteur, pontDe, transportDe } from "./outils";

const T = Date.UTC(2026, 0, 10, 9, 0, 0);
const dossiers: string[] = [];
afterEach(async () => {
  vi.restoreAllMocks();
  for (const d of dossiers.splice(0)) await rm(d, { recursive: true, force: true });
});

async function compter(h: Harness, table: string): Promise<number> {
  const [ligne] = (await h.appeler("db_query", { sql: `SELECT count(*) AS n FROM "${table}"`, params: [] })) as { n: number }[];
  return ligne!.n;
}

/** The vault's bridge, the native side killed once the `apres`-th request of a group has answered. */
function pontQuiTue(h: Harness, racine: string, apres: number): { pont: PontBase; tranches: () => number } {
  const brut = pontDe(h, racine);
  let tranches = 0;
  const pont: PontBase = {
    ...brut,
    dbWriteChunk: async (ecriture, stmts) => {
      const n = await brut.dbWriteChunk!(ecriture, stmts);
      if (++tranches === apres) await h.tuer();
      return n;
    },
  };
  return { pont, tranches: () => tranches };
}

async function moteur(h: Harness, racine: string, pont: PontBase = pontDe(h, racine)) {
  const base = creerBaseLocale({ pont, canal: canalEssai().canal, cible: new EventTarget(), maintenant: () => T, planifier: (f) => void setTimeout(f, 0) });
  expect((await base.initLocalDB()).status).toBe("ready");
  const lien = await brancherMoteur(base, { moi: { id: "neuf", nom: "NEUF" }, transport: transportDe(h), maintenant: () => T });
  return { base, lien };
}

/**
 * The program started again on `home` after a kill: it finds nothing of the
 * pull that was under way (no row, no read mark), then `suite` pulls again.
 */
async function auRedemarrage(
  home: string,
  racine: string,
  suite: (apres: Harness, second: Awaited<ReturnType<typeof moteur>>) => Promise<void>,
): Promise<void> {
  const apres = await demarrerHarness({ home });
  try {
    await apres.appeler("vault_open", { root: racine });
    expect(await compter(apres, "exams")).toBe(0);
    expect(await compter(apres, "_lien_lus")).toBe(0);
    const second = await moteur(apres, racine);
    await suite(apres, second);
    second.base.arreter();
  } finally {
    await apres.fermer();
  }
}

it("keeps none of a group of pulled files when the native side is killed before its commit, and pulls them all at the next start", { timeout: 60_000 }, async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const home = await mkdtemp(join(tmpdir(), "velunara-groupe-"));
  dossiers.push(home);
  const racine = join(home, "Coffre");
  await mkdir(racine, { recursive: true });
  const h = await demarrerHarness({ home });
  await h.appeler("vault_open", { root: racine });
  for (let n = 0; n < 3; n += 1) {
    const ops = Array.from({ length: 4 }, (_, i) => ({
      t: "put",
      table: "exams",
      row: { id: `e${n}-${i}`, title: `Partiel ${n}.${i}`, updated_at: new Date(T - 1000).toISOString() },
      at: T - 1000,
    }));
    const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: new Date(T).toISOString(), ops });
    await h.appeler("journal_ecrire", { appareil: "pc", nom: nomFichier(T - 1000 + n, 0.5, 0), texte });
  }

  // Killed once the second file's request has answered, the group still open.
  const tueur = pontQuiTue(h, racine, 2);
  const premier = await moteur(h, racine, tueur.pont);
  await premier.lien.tirer().catch(() => undefined);
  expect(tueur.tranches()).toBeGreaterThanOrEqual(2); // the third may have gone ahead, refused
  premier.base.arreter();
  await h.fermer();

  await auRedemarrage(home, racine, async (apres, second) => {
    expect(await second.lien.tirer()).toMatchObject({ lus: 3, appliquees: 12, illisibles: 0 });
    await second.base.flushLocalWrites();
    expect(await compter(apres, "exams")).toBe(12);
    expect(await compter(apres, "_lien_lus")).toBe(3);
  });
});

/** Journals of device "pc" in the harness's vault: a large file of exams, then a small one deleting one of them. */
async function poserJournaux(h: Harness, lignes: number): Promise<void> {
  const ops: unknown[] = Array.from({ length: lignes }, (_, i) => ({
    t: "put",
    table: "exams",
    row: { id: `e${i}`, title: `Partiel ${i}`, updated_at: new Date(T - 5000 + (i % 7)).toISOString() },
    at: T - 5000 + (i % 7),
  }));
  const fichiers = [ops, [{ t: "del", table: "exams", id: "e3", at: T - 1000 }, { t: "put", table: "exams", row: { id: "f", title: "F", updated_at: new Date(T - 900).toISOString() }, at: T - 900 }]];
  for (const [n, liste] of fichiers.entries()) {
    const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: new Date(T).toISOString(), ops: liste });
    await h.appeler("journal_ecrire", { appareil: "pc", nom: nomFichier(T - 5000 + n, 0.5, 0), texte });
  }
}

async function lire(h: Harness, sql: string): Promise<unknown[]> {
  return (await h.appeler("db_query", { sql, params: [] })) as unknown[];
}

/**
 * Pulls the journals `poser` writes, on a new vault each time: with the write
 * spanning several requests, then each file whole in one batch. Answers each
 * pull's result, its requests of rows, and what `lectures` read after it.
 */
async function tirerEnGroupeEtSeul(poser: (h: Harness) => Promise<void>, lectures: readonly string[]): Promise<{ bilans: unknown[]; requetes: number[]; etats: unknown[][] }> {
  const bilans: unknown[] = [];
  const requetes: number[] = [];
  const etats: unknown[][] = [];
  for (const enGroupe of [true, false]) {
    const home = await mkdtemp(join(tmpdir(), "velunara-groupe-"));
    dossiers.push(home);
    const racine = join(home, "Coffre");
    await mkdir(racine, { recursive: true });
    const h = await demarrerHarness({ home });
    try {
      await h.appeler("vault_open", { root: racine });
      await poser(h);
      const brut = pontDe(h, racine);
      let n = 0;
      // Without the write spanning several requests, each file goes whole in one batch.
      const pont: PontBase = enGroupe
        ? { ...brut, dbWriteChunk: (ecriture, stmts) => (n++, brut.dbWriteChunk!(ecriture, stmts)) }
        : { ...brut, dbWriteBegin: undefined, dbWriteChunk: undefined, dbWriteCommit: undefined, dbWriteRollback: undefined };
      const { base, lien } = await moteur(h, racine, pont);
      bilans.push(await lien.tirer());
      await base.flushLocalWrites();
      requetes.push(n);
      const lu: unknown[] = [];
      for (const sql of lectures) lu.push(await lire(h, sql));
      // The engine's own clock left out: the rows' clocks (here the deletion's tombstone).
      lu.push((await lire(h, 'SELECT k, at FROM "_lien_horloges" ORDER BY k')).filter((l) => !String((l as { k: string }).k).endsWith("hlc")));
      etats.push(lu);
      base.arreter();
    } finally {
      await h.fermer();
    }
  }
  return { bilans, requetes, etats };
}

it("sends a file of more rows than one request holds in several, and stores what the same file stored whole stores", { timeout: 120_000 }, async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const { bilans, requetes, etats } = await tirerEnGroupeEtSeul((h) => poserJournaux(h, 6_000), [
    'SELECT id, title, updated_at FROM "exams" ORDER BY id',
    'SELECT appareil, nom FROM "_lien_lus" ORDER BY nom',
  ]);
  expect(bilans[0]).toMatchObject({ lus: 2, illisibles: 0 });
  expect(bilans[1]).toMatchObject({ lus: 2, illisibles: 0 });
  // The 6,000 rows in three requests, the small file in one.
  expect(requetes[0]).toBeGreaterThanOrEqual(4);
  expect((etats[0]![0] as unknown[]).length).toBe(6_000);
  expect((etats[0]![1] as unknown[]).length).toBe(2);
  expect((etats[0]![2] as unknown[]).length).toBe(1);
  expect(etats[0]).toEqual(etats[1]);
});

it("keeps nothing of a file sent in several requests when the native side is killed between two of them", { timeout: 60_000 }, async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const home = await mkdtemp(join(tmpdir(), "velunara-groupe-"));
  dossiers.push(home);
  const racine = join(home, "Coffre");
  await mkdir(racine, { recursive: true });
  const h = await demarrerHarness({ home });
  await h.appeler("vault_open", { root: racine });
  await poserJournaux(h, 6_000);
  const premier = await moteur(h, racine, pontQuiTue(h, racine, 1).pont);
  await premier.lien.tirer().catch(() => undefined);
  premier.base.arreter();
  await h.fermer();

  await auRedemarrage(home, racine, async (apres, second) => {
    expect(await second.lien.tirer()).toMatchObject({ lus: 2, illisibles: 0 });
    await second.base.flushLocalWrites();
    expect(await compter(apres, "exams")).toBe(6_000);
  });
});

it("stores a pull with a file the native side refuses row for row as its files stored one by one store", { timeout: 120_000 }, async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const { bilans, requetes, etats } = await tirerEnGroupeEtSeul(
    async (h) => {
      const put = (table: string, row: Record<string, unknown>, at: number) => ({ t: "put", table, row: { ...row, updated_at: new Date(at).toISOString() }, at });
      const fichiers = [
        // Several requests of rows: accents, integers, reals and a JSON column among them.
        Array.from({ length: 3_000 }, (_, i) =>
          put("qcm_series", { id: `s${i}`, title: `Série ${i} — é`, timer_sec: i / 7, position: i, bareme: { juste: i % 3, faux: -0.5 } }, T - 5000 + (i % 7)),
        ),
        // A title JSON escapes as a lone surrogate, which the native side refuses: the group is undone, then this file fails alone.
        [put("exams", { id: "m1", title: "bien" }, T - 3000), put("exams", { id: "m2", title: "mal <seul>" }, T - 3000)],
        [{ t: "del", table: "qcm_series", id: "s3", at: T - 1000 }, put("exams", { id: "f", title: "F" }, T - 900)],
      ];
      for (const [n, ops] of fichiers.entries()) {
        const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: new Date(T).toISOString(), ops });
        await h.appeler("journal_ecrire", { appareil: "pc", nom: nomFichier(T - 5000 + n, 0.5, 0), texte: texte.replace("<seul>", "\\ud800") });
      }
    },
    [
      'SELECT id, title, typeof(timer_sec) AS t, quote(timer_sec) AS s, typeof(position) AS tp, position, bareme, updated_at FROM "qcm_series" ORDER BY id',
      'SELECT id, title FROM "exams" ORDER BY id',
      'SELECT appareil, nom FROM "_lien_lus" ORDER BY nom',
    ],
  );
  // The group's requests: the large file in two, then the refused one (each file is then stored again in a batch of its own).
  expect(requetes[0]).toBeGreaterThanOrEqual(3);
  expect(bilans[0]).toMatchObject({ lus: 2, illisibles: 1 });
  expect(bilans[0]).toEqual(bilans[1]);
  const [series, exams, lus] = etats[0] as [{ id: string; title: string; t: string; tp: string }[], { id: string }[], unknown[]];
  expect(series.length).toBe(2_999);
  expect(series.find((l) => l.id === "s5")).toMatchObject({ title: "Série 5 — é", t: "real", tp: "integer" });
  expect(exams.map((l) => l.id)).toEqual(["f"]);
  expect(lus.length).toBe(2);
  expect(etats[0]).toEqual(etats[1]);
});
