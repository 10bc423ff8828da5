// Several devices over one shared iCloud folder: each device is a harness
// process with its own HOME and device-local database, a window's local
// database over it, and its replication engine with a skewed clock. A seeded
// workload of concurrent edits, deletions, re-creations and meta changes is
// interleaved with writes and pulls, among damaged journal files, a restart,
// a compaction and a device joining late. At the end every device's database
// file holds the same rows and replicated meta, equal to last writer wins
// over every operation written.
import { mkdtemp, readFile, readdir, rm, truncate, writeFile, mkdir } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";
import { creerBaseLocale, type BaseLocale } from "../../src/db";
import type { Ligne as LigneBridge } from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import {
  META_SYNCHRONISEES,
  cleLigne,
  cleMeta,
  jsonCanonique,
  transportDuPont,
  validerOp,
  type BilanTirage,
  type Lien,
  type OpJournal,
} from "../../src/sync";
import { demarrerHarness, type Harness } from "../harness";
import { brancherMoteur, pontDe, transportDe } from "./outils";
import { canalEssai } from "../db/outils";
import { hasardSeme as hasard } from "../hasard";

const T0 = Date.UTC(2026, 2, 1, 8, 0, 0);
const temps = { ms: T0 };
const iso = (ms: number): string => new Date(ms).toISOString();

let partage = "";
let racine = "";
const ouverts: Appareil[] = [];

afterAll(async () => {
  installerTransport(null);
  for (const a of ouverts) await a.fermer();
  if (partage) await rm(partage, { recursive: true, force: true });
});

interface Appareil {
  id: string;
  h: Harness;
  base: BaseLocale;
  lien: Lien;
  /** Starts the window and its engine again over the same database. */
  relancer(): Promise<void>;
  fermer(): Promise<void>;
}

/**
 * A device. The first one reaches its harness through the page's own bridge
 * (installed as the shell transport); the others speak to theirs directly.
 */
async function appareil(id: string, decalage: number, parLaPage = false): Promise<Appareil> {
  const home = await mkdtemp(join(tmpdir(), `velunara-${id}-`));
  const h = await demarrerHarness({
    home,
    env: { VELUNARA_ICLOUD_ESSAI: partage, VELUNARA_BASE_ESSAI: join(home, "local", "velunara.db") },
  });
  if (parLaPage) installerTransport(h.transport);
  const maintenant = (): number => temps.ms + decalage;
  const a = { id, h } as Appareil;
  a.relancer = async () => {
    a.base?.arreter();
    const base = creerBaseLocale({
      pont: pontDe(h, racine),
      canal: canalEssai().canal,
      cible: new EventTarget(),
      maintenant,
      planifier: (f) => void setTimeout(f, 0),
    });
    expect((await base.initLocalDB()).status).toBe("ready");
    const lien = await brancherMoteur(base, { moi: { id, nom: id.toUpperCase() }, transport: parLaPage ? transportDuPont() : transportDe(h), maintenant });
    a.base = base;
    a.lien = lien;
  };
  a.fermer = async () => {
    a.base?.arreter();
    await h.fermer();
    await rm(home, { recursive: true, force: true });
  };
  ouverts.push(a);
  await a.relancer();
  return a;
}

async function attendre(condition: () => Promise<boolean>): Promise<void> {
  for (let i = 0; i < 200; i += 1) {
    if (await condition()) return;
    await new Promise((r) => setTimeout(r, 10));
  }
  throw new Error("condition jamais remplie");
}

const dossierJournal = (): string => join(racine, ".velunara", "journal");

/** Every operation found in the journal folders now, by file. */
async function relever(vus: Map<string, OpJournal[]>, h: Harness): Promise<void> {
  const liste = (await h.appeler("journal_lister", {})) as { appareil: string; fichiers: { nom: string }[] }[];
  const tables = new Set(["exams"]);
  for (const { appareil: app, fichiers } of liste) {
    for (const { nom } of fichiers) {
      if (nom === "presence.zst" || vus.has(`${app}/${nom}`)) continue;
      let corps: { v?: unknown; ops?: unknown };
      try {
        corps = JSON.parse((await h.appeler("journal_lire", { appareil: app, nom })) as string) as typeof corps;
      } catch {
        continue;
      }
      if (corps.v !== 1 || !Array.isArray(corps.ops)) continue;
      vus.set(
        `${app}/${nom}`,
        corps.ops.map((o) => validerOp(o, tables)).filter((o): o is OpJournal => o !== null),
      );
    }
  }
}

/** Last writer wins over every operation, independently of the engine's merge. */
function oracle(ops: readonly OpJournal[]) {
  const rangs = new Map<string, OpJournal>();
  for (const op of ops) {
    const k = op.t === "meta" ? cleMeta(op.cle, op.entree) : cleLigne(op.table, op.t === "put" ? String(op.row.id) : op.id);
    const avant = rangs.get(k);
    const cle = (o: OpJournal): [number, number, string] => [
      o.at,
      o.t === "del" ? 1 : 0,
      jsonCanonique(o.t === "put" ? o.row : o.t === "meta" ? o.valeur : null),
    ];
    if (!avant) {
      rangs.set(k, op);
      continue;
    }
    const [a, b] = [cle(avant), cle(op)];
    if (b[0] > a[0] || (b[0] === a[0] && (b[1] > a[1] || (b[1] === a[1] && b[2] > a[2])))) rangs.set(k, op);
  }
  const lignes = new Map<string, { title: unknown; updated_at: unknown }>();
  const meta = new Map<string, unknown>();
  for (const op of rangs.values()) {
    if (op.t === "put") lignes.set(String(op.row.id), { title: op.row.title, updated_at: op.row.updated_at });
    if (op.t === "meta" && op.valeur !== null) meta.set(`${op.cle}/${op.entree}`, op.valeur);
  }
  return { lignes, meta };
}

async function etatStocke(a: Appareil) {
  const lignes = (await a.h.appeler("db_query", { sql: 'SELECT * FROM "exams" ORDER BY "id"', params: [] })) as LigneBridge[];
  const cles = Object.keys(META_SYNCHRONISEES);
  const meta = (await a.h.appeler("db_query", {
    sql: `SELECT "k", "v" FROM "_meta" WHERE "k" IN (${cles.map(() => "?").join(",")}) ORDER BY "k"`,
    params: cles,
  })) as { k: string; v: string }[];
  const valeurs = Object.fromEntries(meta.map(({ k, v }) => [k, JSON.parse(v) as unknown]));
  // Empty containers and absent values are the same state.
  for (const [k, v] of Object.entries(valeurs)) {
    if (v === null || (Array.isArray(v) && v.length === 0) || (typeof v === "object" && v && Object.keys(v).length === 0)) delete valeurs[k];
  }
  return { lignes: jsonCanonique(lignes), meta: jsonCanonique(valeurs), brutes: lignes, valeurs };
}

describe("devices sharing one iCloud folder", () => {
  it("converge after a seeded workload with damaged files, a restart, a compaction and a late device", { timeout: 120_000 }, async () => {
    partage = await mkdtemp(join(tmpdir(), "velunara-icloud-"));
    racine = join(partage, "Velunara");
    await mkdir(racine, { recursive: true });
    const a = await appareil("mac", 0, true);
    const b = await appareil("pc", -45_000);
    const c = await appareil("tablette", 30_000);
    const devices = [a, b, c];

    // Damaged files in a device folder of their own, and a write cut short.
    const abime = join(dossierJournal(), "abime");
    await mkdir(abime, { recursive: true });
    await writeFile(join(abime, "1-pas-zstd.zst"), "pas du zstd");
    await a.h.appeler("journal_ecrire", { appareil: "abime", nom: "2-pas-json.zst", texte: "pas du json" });
    await a.h.appeler("journal_ecrire", { appareil: "abime", nom: "3-v2.zst", texte: JSON.stringify({ v: 2, ops: [{ t: "del", table: "exams", id: "e0", at: T0 }] }) });
    const z1: OpJournal = { t: "put", table: "exams", row: { id: "z1", title: "z", updated_at: iso(T0 - 1) }, at: T0 - 1 };
    await a.h.appeler("journal_ecrire", {
      appareil: "abime",
      nom: "4-melange.zst",
      texte: JSON.stringify({ v: 1, appareil: "abime", nom: "?", ecrit: iso(T0), ops: [{ t: "put", table: "inconnue", row: { id: "x" }, at: T0 }, z1, { t: "del", table: "exams", id: "e0", at: 2 ** 53 }] }),
    });
    await a.h.appeler("journal_ecrire", { appareil: "abime", nom: "5-coupe.zst", texte: JSON.stringify({ v: 1, ops: new Array(200).fill(z1) }) });
    await truncate(join(abime, "5-coupe.zst"), 20);
    await writeFile(join(abime, ".6-en-cours.zst.part"), "moitié");

    const alea = hasard(20261216);
    const ids = ["e0", "e1", "e2", "e3", "e4", "e5"];
    const vus = new Map<string, OpJournal[]>();
    const bilans: BilanTirage[] = [];
    for (let pas = 0; pas < 220; pas += 1) {
      const d = devices[Math.floor(alea() * devices.length)];
      const r = alea();
      const id = ids[Math.floor(alea() * ids.length)];
      if (r < 0.35) {
        await d.base.writeRow("exams", id, { title: `${d.id}-${pas}` });
      } else if (r < 0.47) {
        await d.base.removeRow("exams", id);
      } else if (r < 0.52) {
        // Deleted and made again within one millisecond.
        await d.base.removeRow("exams", id);
        await d.base.writeRow("exams", id, { title: `${d.id}-${pas}-bis` });
      } else if (r < 0.6) {
        const membre = `d${Math.floor(alea() * 4)}`;
        const retirer = alea() < 0.3;
        await d.base.modifierMeta("docFiles", (ancien) => ({
          valeur: { ...(ancien as Record<string, unknown> | undefined), [membre]: retirer ? undefined : `Cours/${d.id}-${pas}.pdf` },
        }));
      } else if (r < 0.65) {
        const vus_ = ((await d.base.localDB.getMeta("deckArchivesVues")) as string[] | undefined) ?? [];
        const e = `k${Math.floor(alea() * 3)}`;
        await d.base.localDB.setMeta("deckArchivesVues", vus_.includes(e) ? vus_.filter((x) => x !== e) : [...vus_, e]);
      } else if (r < 0.82) {
        await d.base.flushLocalWrites();
        await d.lien.vider();
      } else {
        bilans.push(await d.lien.tirer());
      }
      if (pas === 110) {
        // A restart with operations still pending: they come back from the meta store.
        await c.base.writeRow("exams", "e5", { title: "avant la relance" });
        await c.base.flushLocalWrites();
        await attendre(async () => {
          const [l] = (await c.h.appeler("db_query", { sql: `SELECT group_concat("op") AS "v" FROM "_lien_attente"`, params: [] })) as LigneBridge[];
          return typeof l?.v === "string" && l.v.includes("avant la relance");
        });
        await c.relancer();
        expect(await c.lien.vider()).toBeGreaterThan(0);
        await relever(vus, c.h);
        expect([...vus.values()].flat().some((o) => o.t === "put" && o.row.title === "avant la relance")).toBe(true);
      }
      temps.ms += Math.floor(alea() * 3);
    }
    expect(bilans.some((x) => x.appliquees > 0)).toBe(true);

    // Compaction of the first device's journal, then a device that joins late.
    for (const d of devices) {
      await d.base.flushLocalWrites();
      await d.lien.vider();
    }
    await relever(vus, a.h);
    const fichiersAvant = (await readdir(join(dossierJournal(), "mac"))).filter((n) => n !== "presence.zst").length;
    expect(fichiersAvant).toBeGreaterThan(3);
    expect(await a.lien.compacter(3)).toBe(fichiersAvant);
    await relever(vus, a.h);
    const d = await appareil("liseuse", -120_000);
    devices.push(d);

    for (let tour = 0; tour < 2; tour += 1) {
      for (const x of devices) {
        await x.base.flushLocalWrites();
        await x.lien.vider();
        bilans.push(await x.lien.tirer());
        await x.base.flushLocalWrites();
      }
    }
    // The late device's pull: damaged files counted, never blocking the rest.
    const dernier = bilans.at(-1);
    expect(dernier).toMatchObject({ illisibles: 3, enAttente: 0 });
    const premierDuNouveau = bilans[bilans.length - devices.length * 2 + 3];
    expect(premierDuNouveau.ignorees).toBe(2);

    const etats = await Promise.all(devices.map((x) => etatStocke(x)));
    for (const e of etats.slice(1)) {
      expect(e.lignes).toBe(etats[0].lignes);
      expect(e.meta).toBe(etats[0].meta);
    }
    // Equal to last writer wins over everything written.
    const attendu = oracle([...[...vus.values()].flat(), z1]);
    const stockees = new Map(etats[0].brutes.map((l) => [String(l.id), { title: l.title, updated_at: l.updated_at }]));
    expect(stockees).toEqual(attendu.lignes);
    expect(attendu.lignes.size).toBeGreaterThan(1);
    const metaStockee = new Map<string, unknown>();
    const docFiles = (etats[0].valeurs.docFiles ?? {}) as Record<string, unknown>;
    for (const [k, v] of Object.entries(docFiles)) metaStockee.set(`docFiles/${k}`, v);
    for (const e of (etats[0].valeurs.deckArchivesVues ?? []) as string[]) metaStockee.set(`deckArchivesVues/${e}`, true);
    expect(metaStockee).toEqual(attendu.meta);
    // The out-of-range deletion of e0 did nothing, the cut-short file is still there to retry.
    expect(await readFile(join(abime, "5-coupe.zst"))).toHaveLength(20);
  });

  it("a change made after seeing a remote value wins on the device whose clock is behind", { timeout: 60_000 }, async () => {
    const devant = ouverts[0];
    const derriere = ouverts.find((x) => x.id === "liseuse");
    if (!derriere) throw new Error("le premier test doit avoir tourné");
    await devant.base.writeRow("exams", "r1", { title: "devant" });
    await devant.base.flushLocalWrites();
    await devant.lien.vider();
    await derriere.lien.tirer();
    await derriere.base.flushLocalWrites();
    await derriere.base.writeRow("exams", "r1", { title: "derrière, après lecture" });
    await derriere.base.flushLocalWrites();
    await derriere.lien.vider();
    await devant.lien.tirer();
    await devant.base.flushLocalWrites();
    for (const x of [devant, derriere]) {
      const [ligne] = (await x.h.appeler("db_query", { sql: `SELECT "title" FROM "exams" WHERE "id" = 'r1'`, params: [] })) as LigneBridge[];
      expect(ligne.title).toBe("derrière, après lecture");
    }
  });
});
