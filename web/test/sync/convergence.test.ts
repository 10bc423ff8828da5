// Replication under what a student's devices live through: three devices,
// each a harness process with its own HOME and its own copy of the shared
// folder, clocks hours apart, and a courier between the copies that delivers
// journal files late, out of order, twice, cut short or with a flipped bit
// before the intact copy. Devices are killed (SIGKILL) right after a write
// was stored, while writing a journal file and in the middle of a pull, then
// started again on the same database.
//
// At the end, once everything is delivered and pulled, every device holds the
// same rows and replicated meta values, equal to last writer wins over every
// journal operation; every write a device saw stored is in a journal; no
// deleted version comes back. A failure prints its seed; VELUNARA_GRAINE=n
// replays it (VELUNARA_PAS sets the number of steps).
import { mkdir, mkdtemp, readFile, readdir, rename, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { creerBaseLocale, type BaseLocale, type TableName } from "../../src/db";
import type { Ligne as LigneBridge } from "../../src/lib/bridge";
import {
  cleLigne,
  cleMeta,
  jsonCanonique,
  texteDeLigne,
  validerOp,
  type Lien,
  type OpJournal,
  type TransportJournal,
} from "../../src/sync";
import { canalEssai } from "../db/outils";
import { demarrerHarness, type Harness } from "../harness";
import { brancherMoteur, pontDe, transportDe } from "./outils";
import { hasardSeme as hasard } from "../hasard";

const T0 = Date.UTC(2026, 11, 1, 8, 0, 0);
const HEURE = 60 * 60 * 1000;

/** What each table's rows carry in the workload: one text column. */
const COLONNE: Partial<Record<TableName, string>> = { exams: "title", subjects: "name", chapters: "name" };
const TABLES = Object.keys(COLONNE) as TableName[];

type Piege = null | "ecrire-avant" | "ecrire-apres" | "lire";

interface Appareil {
  readonly id: string;
  readonly racine: string;
  h: Harness;
  base: BaseLocale;
  lien: Lien;
  /** Kills the native side at the next chosen moment of the engine's transport. */
  piege: Piege;
  /** A pull's progress, for the "lire" trap: a new pull, or one more file dealt with. */
  progres(faits: number): void;
  relancer(): Promise<void>;
  /** SIGKILL, then a new start over the same HOME and database. */
  tuerEtRelancer(): Promise<void>;
  fermer(): Promise<void>;
}

const temps = { ms: T0 };
const dossiers: string[] = [];
const ouverts: Appareil[] = [];

afterEach(async () => {
  for (const a of ouverts.splice(0)) await a.fermer();
  for (const d of dossiers.splice(0)) await rm(d, { recursive: true, force: true });
});

const dossierJournal = (a: Appareil, de = a.id): string => join(a.racine, ".velunara", "journal", de);

async function appareil(id: string, decalage: number): Promise<Appareil> {
  const home = await mkdtemp(join(tmpdir(), `velunara-${id}-`));
  dossiers.push(home);
  const racine = join(home, "Coffre");
  await mkdir(racine, { recursive: true });
  const maintenant = (): number => temps.ms + decalage;
  const a = { id, racine, piege: null } as Appareil;

  // The engine's transport, with the kills a test asks for.
  const transport = (): TransportJournal => {
    const brut = transportDe(a.h);
    let lus = 0;
    let fichierFait: (() => void) | null = null;
    a.progres = (faits) => {
      if (faits === 0) lus = 0;
      else fichierFait?.();
    };
    return {
      ...brut,
      ecrire: async (appareil, nom, texte) => {
        if (a.piege === "ecrire-avant" && nom !== "presence.zst") {
          a.piege = null;
          await a.h.tuer();
        }
        await brut.ecrire(appareil, nom, texte);
        if (a.piege === "ecrire-apres" && nom !== "presence.zst") {
          a.piege = null;
          await a.h.tuer();
        }
      },
      lire: async (appareil, nom) => {
        if (a.piege === "lire" && nom !== "presence.zst" && ++lus === 2) {
          a.piege = null;
          // The engine reads the second file while it merges and stores the
          // first: the kill comes once the first is dealt with.
          await new Promise<void>((fin) => (fichierFait = fin));
          await a.h.tuer();
        }
        return brut.lire(appareil, nom);
      },
    };
  };

  a.relancer = async () => {
    a.base?.arreter();
    a.h = await demarrerHarness({ home });
    const base = creerBaseLocale({
      pont: pontDe(a.h, racine),
      canal: canalEssai().canal,
      cible: new EventTarget(),
      maintenant,
      planifier: (f) => void setTimeout(f, 0),
    });
    expect((await base.initLocalDB()).status).toBe("ready");
    const lien = await brancherMoteur(base, { moi: { id, nom: id.toUpperCase() }, transport: transport(), maintenant });
    a.base = base;
    a.lien = lien;
  };
  a.tuerEtRelancer = async () => {
    await a.h.tuer();
    await a.relancer();
  };
  a.fermer = async () => {
    a.base?.arreter();
    await a.h.fermer();
  };
  ouverts.push(a);
  await a.relancer();
  return a;
}

/**
 * A write or a pull whose native side may be killed under it: a failure is
 * the kill's, and the device starts again. Answers whether it was killed.
 */
async function survivre(d: Appareil, travail: () => Promise<unknown>): Promise<boolean> {
  try {
    await travail();
  } catch (erreur) {
    if (d.h.vivant()) throw erreur;
  }
  d.piege = null;
  if (d.h.vivant()) return false;
  await d.relancer();
  return true;
}

// ---- The courier between the devices' copies of the shared folder ----

type Abime = "coupe" | "bit";
interface Envoi {
  src: Appareil;
  dst: Appareil;
  nom: string;
  abime: Abime | null;
}

function coursier(appareils: readonly Appareil[], alea: () => number) {
  const enRoute: Envoi[] = [];
  const livres = new Set<string>(); // dst/src/nom delivered intact
  const cle = (e: { src: Appareil; dst: Appareil; nom: string }): string => `${e.dst.id}/${e.src.id}/${e.nom}`;

  async function poser(e: Envoi): Promise<void> {
    let octets: Buffer;
    try {
      octets = await readFile(join(dossierJournal(e.src), e.nom));
    } catch {
      return; // gone from its device (compacted) before it arrived
    }
    if (e.abime === "coupe") octets = octets.subarray(0, Math.floor(octets.length * alea()));
    if (e.abime === "bit") {
      octets = Buffer.from(octets);
      const bit = Math.floor(alea() * octets.length * 8);
      octets[bit >> 3] ^= 1 << (bit & 7);
    }
    const dossier = dossierJournal(e.dst, e.src.id);
    await mkdir(dossier, { recursive: true });
    const temporaire = join(dossier, `.${e.nom}.part`);
    await writeFile(temporaire, octets);
    await rename(temporaire, join(dossier, e.nom));
  }

  return {
    /** Picks up what each device wrote, and propagates what its compaction removed. */
    async ramasser(): Promise<void> {
      for (const src of appareils) {
        let noms: string[];
        try {
          noms = (await readdir(dossierJournal(src))).filter((n) => n.endsWith(".zst") && !n.startsWith("."));
        } catch {
          continue;
        }
        const presents = new Set(noms);
        for (const dst of appareils) {
          if (dst === src) continue;
          for (const nom of noms) {
            const e = { src, dst, nom, abime: null };
            if (livres.has(cle(e)) || enRoute.some((x) => cle(x) === cle(e))) continue;
            const r = alea();
            enRoute.push({ ...e, abime: r < 0.08 ? "coupe" : r < 0.16 ? "bit" : null });
          }
          let copies: string[] = [];
          try {
            copies = await readdir(dossierJournal(dst, src.id));
          } catch {
            // nothing delivered yet
          }
          for (const nom of copies) {
            if (!nom.endsWith(".zst") || presents.has(nom) || nom === "presence.zst") continue;
            await rm(join(dossierJournal(dst, src.id), nom), { force: true });
            livres.delete(`${dst.id}/${src.id}/${nom}`);
          }
        }
      }
    },
    /** Delivers up to `n` files, in random order; a damaged copy is followed later by the intact one. */
    async livrer(n: number): Promise<void> {
      for (let i = 0; i < n && enRoute.length > 0; i += 1) {
        const [e] = enRoute.splice(Math.floor(alea() * enRoute.length), 1);
        await poser(e);
        if (e.abime) enRoute.push({ ...e, abime: null });
        else livres.add(cle(e));
        // Delivered twice now and then.
        if (!e.abime && alea() < 0.1) enRoute.push({ ...e });
      }
    },
    /** Everything still on its way, intact. */
    async toutLivrer(): Promise<void> {
      await this.ramasser();
      for (const e of enRoute.splice(0)) {
        e.abime = null;
        await poser(e);
        livres.add(cle(e));
      }
    },
  };
}

// ---- What the journals say, and what the devices hold ----

/** Every operation in every device's own folder now, by file (kept across compactions). */
async function relever(vus: Map<string, OpJournal[]>, appareils: readonly Appareil[]): Promise<void> {
  const tables = new Set<string>(TABLES);
  for (const a of appareils) {
    let noms: string[];
    try {
      noms = await readdir(dossierJournal(a));
    } catch {
      continue;
    }
    for (const nom of noms) {
      if (!nom.endsWith(".zst") || nom.startsWith(".") || nom === "presence.zst" || vus.has(`${a.id}/${nom}`)) continue;
      const corps = JSON.parse((await a.h.appeler("journal_lire", { appareil: a.id, nom })) as string) as { ops: unknown[] };
      vus.set(
        `${a.id}/${nom}`,
        corps.ops.map((o) => validerOp(o, tables)).filter((o): o is OpJournal => o !== null),
      );
    }
  }
}

/** Last writer wins over every operation, written apart from the engine's merge. */
function oracle(ops: readonly OpJournal[]) {
  const rang = (o: OpJournal): [number, number, string] => [
    o.at,
    o.t === "del" ? 1 : 0,
    o.t === "put" ? texteDeLigne(o.table, o.row) : o.t === "meta" ? jsonCanonique(o.valeur) : "",
  ];
  const gagnants = new Map<string, OpJournal>();
  for (const op of ops) {
    const k = op.t === "meta" ? cleMeta(op.cle, op.entree) : cleLigne(op.table, op.t === "put" ? String(op.row.id) : op.id);
    const avant = gagnants.get(k);
    if (!avant) {
      gagnants.set(k, op);
      continue;
    }
    const [a, b] = [rang(avant), rang(op)];
    if (b[0] > a[0] || (b[0] === a[0] && (b[1] > a[1] || (b[1] === a[1] && b[2] > a[2])))) gagnants.set(k, op);
  }
  const lignes = new Map<string, string>();
  const meta = new Map<string, unknown>();
  for (const op of gagnants.values()) {
    if (op.t === "put") lignes.set(cleLigne(op.table, String(op.row.id)), `${String(op.row[COLONNE[op.table] ?? ""])}@${String(op.row.updated_at)}`);
    if (op.t === "meta" && op.valeur !== null) meta.set(`${op.cle}/${op.entree}`, op.valeur);
  }
  return { lignes, meta };
}

async function etatStocke(a: Appareil) {
  const lignes = new Map<string, string>();
  const brutes: Record<string, LigneBridge[]> = {};
  for (const table of TABLES) {
    brutes[table] = (await a.h.appeler("db_query", { sql: `SELECT * FROM "${table}" ORDER BY "id"`, params: [] })) as LigneBridge[];
    for (const l of brutes[table]) lignes.set(cleLigne(table, String(l.id)), `${String(l[COLONNE[table] ?? ""])}@${String(l.updated_at)}`);
  }
  const meta = new Map<string, unknown>();
  const docFiles = (await a.base.localDB.getMeta("docFiles")) as Record<string, unknown> | undefined;
  for (const [k, v] of Object.entries(docFiles ?? {})) meta.set(`docFiles/${k}`, v);
  for (const e of ((await a.base.localDB.getMeta("deckArchivesVues")) as string[] | undefined) ?? []) meta.set(`deckArchivesVues/${e}`, true);
  return { lignes, meta, texte: jsonCanonique(brutes) };
}

async function viderEtTirerJusquAuCalme(appareils: readonly Appareil[], courrier: ReturnType<typeof coursier>, vus: Map<string, OpJournal[]>): Promise<void> {
  for (let tour = 0; tour < 4; tour += 1) {
    for (const x of appareils) {
      await x.base.flushLocalWrites();
      await x.lien.vider();
    }
    await relever(vus, appareils);
    await courrier.toutLivrer();
    for (const x of appareils) {
      await x.lien.tirer();
      await x.base.flushLocalWrites();
    }
  }
}

async function verifierConvergence(appareils: readonly Appareil[], vus: Map<string, OpJournal[]>, vusStockes: ReadonlySet<string>) {
  const etats = await Promise.all(appareils.map((x) => etatStocke(x)));
  for (const e of etats.slice(1)) {
    expect(e.texte).toBe(etats[0].texte);
    expect(jsonCanonique(Object.fromEntries(e.meta))).toBe(jsonCanonique(Object.fromEntries(etats[0].meta)));
  }
  const toutes = [...vus.values()].flat();
  const attendu = oracle(toutes);
  expect(etats[0].lignes).toEqual(attendu.lignes);
  expect(etats[0].meta).toEqual(attendu.meta);
  // Every write a device saw stored travelled.
  const journalises = new Set(toutes.flatMap((o) => (o.t === "put" ? [`${o.table}/${String(o.row[COLONNE[o.table] ?? ""])}`] : [])));
  const perdues = [...vusStockes].filter((v) => !journalises.has(v));
  expect(perdues).toEqual([]);
  return etats[0];
}

describe("replication that loses nothing", () => {
  it("converges under skewed clocks, a courier that damages and reorders, kills and a compaction", { timeout: 300_000 }, async () => {
    const graine = Number(process.env.VELUNARA_GRAINE ?? 20261217);
    const pas = Number(process.env.VELUNARA_PAS ?? 1500);
    try {
      temps.ms = T0;
      const alea = hasard(graine);
      const a = await appareil("mac", 3 * HEURE);
      const b = await appareil("pc", -2 * HEURE);
      const c = await appareil("tablette", 0);
      const appareils = [a, b, c];
      const courrier = coursier(appareils, alea);
      const vus = new Map<string, OpJournal[]>();
      const vusStockes = new Set<string>();
      // Few rows, so that devices often change the same one at the same clock.
      const ids = ["r0", "r1", "r2"];
      let tues = 0;

      for (let n = 0; n < pas; n += 1) {
        const d = appareils[Math.floor(alea() * appareils.length)];
        const table = TABLES[Math.floor(alea() * TABLES.length)];
        const id = ids[Math.floor(alea() * ids.length)];
        const valeur = `${d.id}-${n}`;
        const r = alea();
        if (r < 0.3) {
          await d.base.writeRow(table, id, { [COLONNE[table] as string]: valeur });
        } else if (r < 0.4) {
          await d.base.removeRow(table, id);
        } else if (r < 0.46) {
          // Deleted and made again within one millisecond.
          await d.base.removeRow(table, id);
          await d.base.writeRow(table, id, { [COLONNE[table] as string]: valeur });
        } else if (r < 0.5) {
          const membre = `d${Math.floor(alea() * 3)}`;
          const retirer = alea() < 0.3;
          await d.base.modifierMeta("docFiles", (ancien) => ({
            valeur: { ...(ancien as Record<string, unknown> | undefined), [membre]: retirer ? undefined : `Cours/${valeur}.pdf` },
          }));
        } else if (r < 0.53) {
          const liste = ((await d.base.localDB.getMeta("deckArchivesVues")) as string[] | undefined) ?? [];
          const e = `k${Math.floor(alea() * 3)}`;
          await d.base.localDB.setMeta("deckArchivesVues", liste.includes(e) ? liste.filter((x) => x !== e) : [...liste, e]);
        } else if (r < 0.66) {
          await survivre(d, async () => {
            await d.base.flushLocalWrites();
            await d.lien.vider();
          });
          await relever(vus, [d]);
        } else if (r < 0.78) {
          await courrier.ramasser();
          await courrier.livrer(1 + Math.floor(alea() * 4));
        } else if (r < 0.92) {
          await survivre(d, async () => {
            await d.lien.tirer();
            await d.base.flushLocalWrites();
          });
        } else if (r < 0.925) {
          // A plain restart: rows come back from the database.
          await d.base.flushLocalWrites();
          await d.relancer();
        } else if (r < 0.94) {
          // Killed right after its write was stored, before any journal file.
          await d.base.writeRow(table, id, { [COLONNE[table] as string]: valeur });
          await d.base.removeRow(table, ids[(ids.indexOf(id) + 1) % ids.length]);
          await d.base.flushLocalWrites();
          if (d.base.localWriteError() === null) vusStockes.add(`${table}/${valeur}`);
          await d.tuerEtRelancer();
          tues += 1;
        } else if (r < 0.97) {
          // Killed while writing its journal file (before or after the file is whole).
          d.piege = alea() < 0.5 ? "ecrire-avant" : "ecrire-apres";
          const tue = await survivre(d, async () => {
            await d.base.flushLocalWrites();
            await d.lien.vider();
          });
          if (tue) tues += 1;
          await relever(vus, [d]);
        } else {
          // Killed in the middle of a pull, after its first file.
          await courrier.toutLivrer();
          d.piege = "lire";
          if (await survivre(d, () => d.lien.tirer(d.progres))) tues += 1;
        }
        if (r < 0.3 || (r >= 0.4 && r < 0.46)) {
          await d.base.flushLocalWrites();
          if (d.base.localWriteError() === null) vusStockes.add(`${table}/${valeur}`);
        }
        if (n === Math.floor(pas / 2)) {
          // A compaction midway: the first device's journal rewritten.
          await a.base.flushLocalWrites();
          await a.lien.vider();
          await relever(vus, appareils);
          const fichiers = (await readdir(dossierJournal(a))).filter((x) => x.endsWith(".zst") && x !== "presence.zst" && !x.startsWith("."));
          if (fichiers.length > 3) expect(await a.lien.compacter(3)).toBe(fichiers.length);
          await relever(vus, appareils);
        }
        temps.ms += Math.floor(alea() * 3);
      }
      expect(tues).toBeGreaterThan(3);
      await viderEtTirerJusquAuCalme(appareils, courrier, vus);
      const final = await verifierConvergence(appareils, vus, vusStockes);
      expect(final.lignes.size).toBeGreaterThan(3);
    } catch (erreur) {
      console.error(`graine de la réplication : ${graine} (VELUNARA_GRAINE=${graine} pour rejouer)`);
      throw erreur;
    }
  });
});

// ---- The faults, one short replay each ----

/** Copies every device's own files into every other device's copy, intact. */
async function toutCopier(appareils: readonly Appareil[]): Promise<void> {
  for (const src of appareils) {
    let noms: string[] = [];
    try {
      noms = (await readdir(dossierJournal(src))).filter((n) => n.endsWith(".zst") && !n.startsWith("."));
    } catch {
      continue;
    }
    for (const dst of appareils) {
      if (dst === src) continue;
      await mkdir(dossierJournal(dst, src.id), { recursive: true });
      for (const nom of noms) await writeFile(join(dossierJournal(dst, src.id), nom), await readFile(join(dossierJournal(src), nom)));
    }
  }
}

async function envoyer(d: Appareil): Promise<void> {
  await d.base.flushLocalWrites();
  await d.lien.vider();
}

async function tirer(d: Appareil) {
  const bilan = await d.lien.tirer();
  await d.base.flushLocalWrites();
  return bilan;
}

const titreDe = (d: Appareil, id: string): unknown => d.base.localDB.getSync("exams", id)?.title;

async function titreStocke(d: Appareil, id: string): Promise<unknown> {
  const [l] = (await d.h.appeler("db_query", { sql: 'SELECT "title" FROM "exams" WHERE "id" = ?', params: [id] })) as LigneBridge[];
  return l?.title;
}

describe("replication faults replayed", () => {
  it("a row deleted and written again in the same millisecond stays on every device", { timeout: 60_000 }, async () => {
    temps.ms = T0;
    const a = await appareil("a", 0);
    const b = await appareil("b", 0);
    await a.base.writeRow("exams", "R", { title: "premier" });
    await envoyer(a);
    await a.base.writeRow("exams", "X", { title: "autre" });
    await a.base.removeRow("exams", "R");
    await a.base.writeRow("exams", "R", { title: "refait" });
    await envoyer(a);
    await toutCopier([a, b]);
    await tirer(b);
    expect(titreDe(a, "R")).toBe("refait");
    expect(titreDe(b, "R")).toBe("refait");
    expect(await titreStocke(b, "R")).toBe("refait");
  });

  it("equal clocks end the same on a device that restarted", { timeout: 60_000 }, async () => {
    temps.ms = T0;
    const a = await appareil("a", 3 * HEURE);
    const b = await appareil("b", 0);
    const c = await appareil("c", -2 * HEURE);
    await a.base.writeRow("exams", "R", { title: "de A" });
    await envoyer(a);
    await toutCopier([a, b, c]);
    await tirer(b);
    await tirer(c);
    await b.base.writeRow("exams", "R", { title: "de B" });
    await c.base.writeRow("exams", "R", { title: "de C" });
    // Both stamped just after A's clock: a tie.
    expect(b.base.localDB.getSync("exams", "R")?.updated_at).toBe(c.base.localDB.getSync("exams", "R")?.updated_at);
    await envoyer(b);
    await envoyer(c);
    // C's row now comes back from its database.
    await c.relancer();
    await toutCopier([a, b, c]);
    for (const d of [a, b, c]) await tirer(d);
    const titres = await Promise.all([a, b, c].map((d) => titreStocke(d, "R")));
    expect(new Set(titres).size).toBe(1);
    expect(titres[0]).toMatch(/^de [BC]$/);
  });

  it.each(["après la base", "pendant l'écriture du journal"] as const)(
    "a deletion stored before a kill (%s) reaches the other devices",
    { timeout: 60_000 },
    async (moment) => {
      temps.ms = T0;
      const a = await appareil("a", 0);
      const b = await appareil("b", 0);
      await a.base.writeRow("exams", "R", { title: "à effacer" });
      await envoyer(a);
      await toutCopier([a, b]);
      await tirer(b);
      expect(titreDe(b, "R")).toBe("à effacer");
      await b.base.removeRow("exams", "R");
      await b.base.writeRow("exams", "S", { title: "écrit avant la panne" });
      await b.base.flushLocalWrites();
      if (moment === "après la base") await b.tuerEtRelancer();
      else {
        b.piege = "ecrire-avant";
        expect(await survivre(b, () => b.lien.vider())).toBe(true);
      }
      await envoyer(b);
      await toutCopier([a, b]);
      await tirer(a);
      expect(titreDe(a, "R")).toBeUndefined();
      expect(titreDe(a, "S")).toBe("écrit avant la panne");
    },
  );

  it("a write made after a kill in the middle of a pull is stamped after what the pull applied", { timeout: 60_000 }, async () => {
    temps.ms = T0;
    // "a" is listed first, so C applies its deletion, then is killed at B's file.
    const a = await appareil("a", 3 * HEURE);
    const b = await appareil("b", 0);
    const c = await appareil("c", -2 * HEURE);
    await b.base.writeRow("exams", "R", { title: "de B" });
    await envoyer(b);
    await toutCopier([a, b, c]);
    await tirer(a);
    await a.base.removeRow("exams", "R");
    await envoyer(a);
    await toutCopier([a, b, c]);
    c.piege = "lire";
    expect(await survivre(c, () => c.lien.tirer(c.progres))).toBe(true);
    await c.base.writeRow("exams", "R", { title: "de C, après la panne" });
    await envoyer(c);
    await toutCopier([a, b, c]);
    for (const d of [a, b, c]) await tirer(d);
    for (const d of [a, b, c]) expect(await titreStocke(d, "R")).toBe("de C, après la panne");
  });

  it("a damaged copy that still decompresses is never taken as read; the intact one arrives", { timeout: 120_000 }, async () => {
    temps.ms = T0;
    const a = await appareil("a", 0);
    let b = await appareil("b", 0);
    await a.base.writeRow("exams", "R", { title: "Partiel de biochimie structurale" });
    await envoyer(a);
    const [nom] = (await readdir(dossierJournal(a))).filter((n) => n !== "presence.zst" && n.endsWith(".zst"));
    const intact = await readFile(join(dossierJournal(a), nom));
    // Bits spread over the whole file, header and checksum included.
    const pas = Math.max(1, Math.floor((intact.length * 8) / 300));
    for (let bit = 0; bit < intact.length * 8; bit += pas) {
      const abime = Buffer.from(intact);
      abime[bit >> 3] ^= 1 << (bit & 7);
      await mkdir(dossierJournal(b, "a"), { recursive: true });
      await writeFile(join(dossierJournal(b, "a"), nom), abime);
      const bilan = await tirer(b);
      if (bilan.lus === 0) {
        expect(titreDe(b, "R"), `bit ${bit}`).toBeUndefined();
        continue;
      }
      // Taken as read only when what it says is what was written (a bit the decoder ignores).
      expect(titreDe(b, "R"), `bit ${bit}`).toBe("Partiel de biochimie structurale");
      await b.fermer();
      b = await appareil(`b${bit}`, 0);
    }
    await mkdir(dossierJournal(b, "a"), { recursive: true });
    await writeFile(join(dossierJournal(b, "a"), nom), intact);
    expect(await tirer(b)).toMatchObject({ lus: 1, illisibles: 0 });
    expect(titreDe(b, "R")).toBe("Partiel de biochimie structurale");
  });
});

describe("journals of a hostile or broken device", () => {
  async function poserHostile(d: Appareil, nom: string, texte: string): Promise<void> {
    // Written through the device's own journal command, into the hostile device's folder of its copy.
    await d.h.appeler("journal_ecrire", { appareil: "0-hostile", nom, texte });
  }

  it("an operation stamped near the clock bound never drags this device's clock", { timeout: 60_000 }, async () => {
    temps.ms = T0;
    const a = await appareil("a", 0);
    const b = await appareil("b", 0);
    const loin = Date.UTC(2999, 11, 31);
    const texte = JSON.stringify({
      v: 1,
      appareil: "0-hostile",
      nom: "?",
      ecrit: new Date(T0).toISOString(),
      ops: [
        { t: "del", table: "exams", id: "R", at: loin },
        { t: "put", table: "exams", row: { id: "S", title: "futur", updated_at: new Date(loin).toISOString() }, at: T0 },
      ],
    });
    await poserHostile(b, "1-loin.zst", texte);
    expect(await tirer(b)).toMatchObject({ ignorees: 2 });
    await b.base.writeRow("exams", "R", { title: "honnête" });
    await envoyer(b);
    await toutCopier([a, b]);
    await tirer(a);
    expect(titreDe(a, "R")).toBe("honnête");
    expect(titreDe(b, "S")).toBeUndefined();
    const stamp = Date.parse(String(a.base.localDB.getSync("exams", "R")?.updated_at));
    expect(stamp).toBeLessThan(T0 + 60_000);
  });

  it("a value nested 200,000 deep is skipped and every later file still arrives", { timeout: 60_000 }, async () => {
    temps.ms = T0;
    const a = await appareil("a", 0);
    const b = await appareil("b", 0);
    const profond = `${"[".repeat(200_000)}${"]".repeat(200_000)}`;
    const texte =
      `{"v":1,"appareil":"0-hostile","nom":"?","ecrit":"${new Date(T0).toISOString()}","ops":[` +
      `{"t":"meta","cle":"docFiles","entree":"x","valeur":${profond},"at":${T0}},` +
      `{"t":"put","table":"exams","row":{"id":"P","title":${profond},"updated_at":"${new Date(T0).toISOString()}"},"at":${T0}}]}`;
    await poserHostile(b, "1-profond.zst", texte);
    await a.base.writeRow("exams", "R", { title: "après le fichier hostile" });
    await envoyer(a);
    await toutCopier([a, b]);
    const bilan = await tirer(b);
    expect(bilan).toMatchObject({ ignorees: 2 });
    expect(titreDe(b, "R")).toBe("après le fichier hostile");
    expect(titreDe(b, "P")).toBeUndefined();
    await a.base.writeRow("exams", "R", { title: "et la suite" });
    await envoyer(a);
    await toutCopier([a, b]);
    await tirer(b);
    expect(titreDe(b, "R")).toBe("et la suite");
  });
});
