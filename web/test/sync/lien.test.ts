// The replication engine over a journal folder and bases held in memory:
// the merge rules, meta entries, files, compaction, windows, and what a
// damaged or hostile journal can and cannot do.
import { describe, expect, it } from "vitest";
import {
  cleLigne,
  cleMeta,
  creerLien,
  decouperEnvois,
  diffMeta,
  fusionnerOps,
  fusionnerOpsParTranches,
  jsonCanonique,
  lireEnvoi,
  replierMeta,
  type BaseLien,
  type EntreesLien,
  type OpJournal,
  type TransportJournal,
} from "../../src/sync";
import type { LocalOp } from "../../src/db";
import { baseMemoire, dossierJournal, opsDe, type DossierJournal } from "./memoire";

const T = Date.UTC(2026, 0, 10, 9, 0, 0);
const iso = (ms: number): string => new Date(ms).toISOString();
const sansPause = (): Promise<void> => Promise.resolve();

function appareil(dossier: DossierJournal, id: string, options: Partial<EntreesLien> & { debut?: number } = {}) {
  const base = options.base ? (options.base as ReturnType<typeof baseMemoire>) : baseMemoire();
  const h = { ms: options.debut ?? T };
  const lien = creerLien({ moi: { id, nom: id.toUpperCase() }, transport: dossier.transport(), base, maintenant: () => h.ms, ceder: sansPause, ...options });
  return { base, lien, h };
}

const examen = (id: string, title: string, at: number) => ({ id, title, updated_at: iso(at) });
const put = (id: string, title: string, at: number): OpJournal => ({ t: "put", table: "exams", row: examen(id, title, at), at });
const del = (id: string, at: number): OpJournal => ({ t: "del", table: "exams", id, at });
const envoi = (ops: unknown[], v = 1) => ({ v, appareil: "pc", nom: "PC", ecrit: iso(T), ops });
/** The files a device marked as applied, by device. */
const marques = async (base: ReturnType<typeof baseMemoire>) =>
  Object.fromEntries([...(await base.registre.lus())].filter(([, s]) => s.size > 0).map(([a, s]) => [a, [...s].sort()]));

describe("merge of remote operations", () => {
  type Cas = [string, { local?: [string, number]; tombe?: number }, OpJournal[], string];
  it.each<Cas>([
    ["tie: the greater canonical row wins (ours smaller)", { local: ["A", 1000] }, [put("e1", "B", 1000)], "put B"],
    ["tie: the greater canonical row wins (ours greater)", { local: ["B", 1000] }, [put("e1", "A", 1000)], "rien"],
    ["a deletion at 1000 beats a row of 999", { local: ["A", 999] }, [del("e1", 1000)], "delete"],
    ["a deletion wins a tie with the row", { local: ["A", 1000] }, [del("e1", 1000)], "delete"],
    ["a deletion older than the row loses", { local: ["A", 1001] }, [del("e1", 1000)], "rien"],
    ["a put at the tombstone's clock is refused", { tombe: 1000 }, [put("e1", "A", 1000)], "rien"],
    ["a put after the tombstone comes back", { tombe: 1000 }, [put("e1", "A", 1001)], "put A"],
    ["an older put after a tombstone of a row never had", { tombe: 1000 }, [put("e1", "A", 999)], "rien"],
    ["in one batch, clocks decide, not file order", {}, [put("e1", "B", 2000), del("e1", 1500), put("e1", "A", 1000)], "put B"],
  ])("%s", (_nom, etat, ops, attendu) => {
    const local = etat.local ? examen("e1", etat.local[0], etat.local[1]) : undefined;
    const horloges: Record<string, number> = etat.tombe ? { [cleLigne("exams", "e1")]: etat.tombe } : {};
    const r = fusionnerOps(ops, { ligne: () => local, horloge: (k) => horloges[k] ?? 0, entreeMeta: () => null });
    const decision = r.ecritures.map((e) => (e.kind === "put" ? `put ${String(e.row.title)}` : "delete"));
    expect(decision.join() || "rien").toBe(attendu);
  });

  it.each([
    ["ours smaller", "a", "b", [{ entree: "k", valeur: "b" }]],
    ["ours greater", "b", "a", undefined],
  ])("a meta entry tie goes to the greater canonical value (%s)", (_nom, ici, recu, attendu) => {
    const k = cleMeta("docFiles", "k");
    const r = fusionnerOps([{ t: "meta", cle: "docFiles", entree: "k", valeur: recu, at: 1000 }], {
      ligne: () => undefined,
      horloge: (cle) => (cle === k ? 1000 : 0),
      entreeMeta: () => ici,
    });
    expect(r.meta.get("docFiles")).toEqual(attendu);
  });

  it("a deletion of an unknown row writes nothing but keeps its tombstone", () => {
    const r = fusionnerOps([del("x", 1000)], { ligne: () => undefined, horloge: () => 0, entreeMeta: () => null });
    expect(r.ecritures).toEqual([]);
    expect(r.horloges.get(cleLigne("exams", "x"))).toBe(1000);
  });

  it("merged in slices, a batch gives what it gives whole, in the same order", async () => {
    // Rows, tombstones and meta entries on a few keys, clocks out of order and tied.
    const ops: OpJournal[] = [];
    for (let i = 0; i < 60; i += 1) {
      const id = `e${i % 7}`;
      const at = 1000 + ((i * 37) % 23);
      if (i % 5 === 0) ops.push(del(id, at));
      else if (i % 11 === 0) ops.push({ t: "meta", cle: "docFiles", entree: `k${i % 3}`, valeur: `v${i}`, at });
      else ops.push(put(id, `T${i}`, at));
    }
    const locales = new Map([["e1", examen("e1", "ici", 1010)], ["e4", examen("e4", "ici", 1030)]]);
    const lecteur = {
      ligne: (_t: string, id: string) => locales.get(id),
      horloge: (k: string) => (k === cleLigne("exams", "e2") ? 1012 : 0),
      entreeMeta: () => "v",
    };
    const entier = fusionnerOps(ops, lecteur);
    expect(entier.ecritures.length).toBeGreaterThan(2);
    for (const tranche of [1, 4, 25]) {
      let pauses = 0;
      const parTranches = await fusionnerOpsParTranches(ops, lecteur, async () => void (pauses += 1), tranche);
      expect(parTranches).toEqual(entier);
      expect(pauses).toBe(Math.ceil(ops.length / tranche) - 1);
    }
  });

  it("canonical JSON sorts members, drops undefined ones and compares as text", () => {
    expect(jsonCanonique({ b: 1, a: [undefined, "é", { d: null, c: true }], z: undefined })).toBe(
      '{"a":[null,"é",{"c":true,"d":null}],"b":1}',
    );
    expect(jsonCanonique(undefined)).toBe("null");
  });

  it("devices converge whichever of two tied rows arrives first", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    const b = appareil(dossier, "b");
    a.lien.noterEcritures([{ kind: "put", table: "exams", row: examen("e1", "A", T) }]);
    b.lien.noterEcritures([{ kind: "put", table: "exams", row: examen("e1", "B", T) }]);
    a.base.lignesDe.get("exams")?.set("e1", examen("e1", "A", T));
    b.base.lignesDe.get("exams")?.set("e1", examen("e1", "B", T));
    await Promise.all([a.lien.vider(), b.lien.vider()]);
    await Promise.all([a.lien.tirer(), b.lien.tirer()]);
    expect(a.base.ligne("exams", "e1")?.title).toBe("B");
    expect(b.base.ligne("exams", "e1")?.title).toBe("B");
  });
});

describe("a journal file's text parsed in slices", () => {
  const ops = [put("e1", "A", T), del("e2", T), put("e3", "},{\"t\":\"put", T), { t: "meta", cle: "docFiles", entree: "k", valeur: [{ t: "x" }, { t: "y" }], at: T }];
  const ecrit = JSON.stringify(envoi(ops));
  it.each([
    ["as this program writes it", ecrit],
    ["a nested value holding the separator", JSON.stringify(envoi([...ops, { t: "put", table: "exams", row: { id: "e4", data: [{ t: "a" }, { t: "b" }] }, at: T }]))],
    ["the operations not last", JSON.stringify({ ops, v: 1, nom: "PC" })],
    ["the operations key twice", `{"v":1,"ops":[{"t":"del"}],"ops":${JSON.stringify(ops)}}`],
    ["the operations key nested", `{"v":1,"x":{"ops":${JSON.stringify(ops)}}}`],
    ["spaces between members", JSON.stringify(envoi(ops), null, 1)],
    ["no operations", JSON.stringify(envoi([]))],
    ["a trailing comma", `${ecrit.slice(0, -2)},]}`],
    ["cut short", ecrit.slice(0, -40)],
    ["a value after the operations", `${ecrit.slice(0, -1)},"v":2}`],
    ["not JSON", "zstd?"],
  ])("%s: what JSON.parse gives, or its refusal", async (_nom, texte) => {
    let attendu: unknown;
    try {
      attendu = { valeur: JSON.parse(texte) as unknown };
    } catch {
      attendu = "refusé";
    }
    let pauses = 0;
    const lu = await lireEnvoi(texte, async () => void (pauses += 1), 40).then((valeur) => ({ valeur }), () => "refusé");
    expect(lu).toEqual(attendu);
    if (texte === ecrit) expect(pauses).toBeGreaterThanOrEqual(2);
  });
});

describe("meta entries", () => {
  it.each([
    ["ensemble", ["a"], ["b"], [{ entree: "b", valeur: true }, { entree: "a", valeur: null }]],
    ["carte", { d1: "x", d2: "y" }, { d1: "x", d2: undefined, d3: 1 }, [{ entree: "d2", valeur: null }, { entree: "d3", valeur: 1 }]],
    ["carte", { d1: "x", d2: "y" }, { d1: "x" }, [{ entree: "d2", valeur: null }]],
    ["entier", [1], [1], []],
    ["entier", undefined, [2], [{ entree: "*", valeur: [2] }]],
  ] as const)("diff of a %s value", (genre, ancien, nouveau, attendu) => {
    expect(diffMeta(genre, ancien, nouveau)).toEqual(attendu);
  });

  it("a set and a map fold entries into what the device holds", () => {
    expect(replierMeta("ensemble", ["a", "c"], diffMeta("ensemble", ["a"], ["b"]))).toEqual(["c", "b"]);
    expect(replierMeta("carte", [1, 2], [{ entree: "k", valeur: 1 }])).toEqual({ k: 1 });
  });

  it("travel between devices: deckArchivesVues, a map member removed, a value replaced whole", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    const b = appareil(dossier, "b");
    b.base.meta.set("deckArchivesVues", ["a", "c"]);
    b.base.meta.set("docFiles", { d1: "Cours/x.pdf", d2: "Cours/y.pdf" });
    a.lien.noterMeta("deckArchivesVues", ["a"], ["b"]);
    a.lien.noterMeta("docFiles", { d1: "Cours/x.pdf", d2: "Cours/y.pdf" }, { d1: "Cours/x.pdf", d2: undefined });
    a.lien.noterMeta("postitTypes", undefined, [{ id: "p", nom: "Idée" }]);
    a.lien.noterMeta("reglagesLocaux", 1, 2); // not replicated
    expect(a.lien.enAttente()).toBe(4);
    await a.lien.vider();
    const bilan = await b.lien.tirer();
    expect(bilan.appliquees).toBe(4);
    expect(b.base.meta.get("deckArchivesVues")).toEqual(["c", "b"]);
    expect(b.base.meta.get("docFiles")).toEqual({ d1: "Cours/x.pdf" });
    expect(b.base.meta.get("postitTypes")).toEqual([{ id: "p", nom: "Idée" }]);
    expect(b.base.meta.has("reglagesLocaux")).toBe(false);
  });
});

describe("files", () => {
  it("operations split at the payload limit; one longer than it goes alone", () => {
    const gros = (n: number): OpJournal => ({ t: "put", table: "exams", row: { id: "x", t: "a".repeat(n) }, at: 1 });
    const o = JSON.stringify(gros(0)).length;
    expect(decouperEnvois([gros(3_000_000), gros(2_000_000)]).map((l) => l.length)).toEqual([1, 1]);
    expect(decouperEnvois([gros(3_000_000 - o), gros(1_000_000 - o)]).map((l) => l.length)).toEqual([2]);
    expect(decouperEnvois([gros(3_000_000 - o), gros(1_000_001 - o)]).map((l) => l.length)).toEqual([1, 1]);
    expect(decouperEnvois([put("p", "", 1), gros(5_000_000), put("q", "", 1)]).map((l) => l.length)).toEqual([1, 1, 1]);
  });

  it("one write of 3M and 2M units makes two files numbered 0 and 1", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    a.lien.noterEcritures([
      { kind: "put", table: "exams", row: { ...examen("x", "a".repeat(3_000_000), T) } },
      { kind: "put", table: "exams", row: { ...examen("y", "b".repeat(2_000_000), T) } },
    ]);
    expect(await a.lien.vider()).toBe(2);
    const noms = [...(dossier.fichiers.get("a")?.keys() ?? [])].sort();
    expect(noms).toHaveLength(2);
    expect(noms.map((n) => n.slice(-6)).sort()).toEqual(["-0.zst", "-1.zst"]);
    for (const nom of noms) expect(nom).toMatch(/^20260110T090000000Z-[0-9a-z]{6}-[01]\.zst$/);
    expect(a.lien.enAttente()).toBe(0);
  });

  it("a failed write keeps every operation pending, and the next write sends them", async () => {
    const dossier = dossierJournal();
    const transport = dossier.transport();
    let panne = true;
    const a = appareil(dossier, "a", {
      transport: { ...transport, ecrire: (...args) => (panne ? Promise.reject("disque plein") : transport.ecrire(...args)) },
    });
    a.lien.noterEcritures([{ kind: "put", table: "exams", row: examen("e1", "A", T) }]);
    await expect(a.lien.vider()).rejects.toBe("disque plein");
    expect(a.lien.enAttente()).toBe(1);
    panne = false;
    expect(await a.lien.vider()).toBe(1);
    expect(opsDe(dossier, "a")).toHaveLength(1);
  });

  it("a buffer of 200,000 operations is written and cleared", { timeout: 60_000 }, async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    const n = 200_000;
    const changements = Array.from({ length: n }, (_, i) => ({ kind: "put" as const, table: "exams" as const, row: examen(`e${i}`, "A", T + i) }));
    a.lien.noterEcritures(changements);
    expect(await a.lien.vider()).toBe(n);
    expect(await a.base.registre.attente("")).toEqual([]);
    expect(opsDe(dossier, "a")).toHaveLength(n);
  });

  it("pending operations survive a restart of the engine", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    a.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e1", vu: iso(T + 50) }]);
    await a.lien.stocke();
    expect(await a.base.registre.attente("")).toHaveLength(1);
    const relance = appareil(dossier, "a", { base: a.base });
    expect(await relance.lien.vider()).toBe(1);
    expect(opsDe(dossier, "a")).toEqual([{ t: "del", table: "exams", id: "e1", at: T + 51 }]);
    expect(await a.base.registre.attente("")).toEqual([]);
  });
});

describe("pull", () => {
  it("counts files still arriving and unreadable ones, skips another version, and retries them all", async () => {
    const dossier = dossierJournal();
    dossier.poser("pc", "1.zst", envoi([put("e1", "A", T)]));
    dossier.poser("pc", "2.zst", "pas du json");
    dossier.poser("pc", "3.zst", envoi([put("e2", "B", T)], 2));
    dossier.poser("pc", "4.zst", "");
    dossier.echecs.set("pc/4.zst", "Unknown frame descriptor");
    dossier.poser("pc", "5.zst", "");
    dossier.enRoute.add("pc/5.zst");
    dossier.poser("pc", "6.zst", "");
    dossier.echecs.set("pc/6.zst", "ICLOUD_EN_TELECHARGEMENT : /x/6.zst arrive d'iCloud");
    const b = appareil(dossier, "b");
    const progres: [number, number][] = [];
    const premier = await b.lien.tirer((faits, total) => progres.push([faits, total]));
    expect(premier).toMatchObject({ appliquees: 1, lus: 1, enAttente: 2, illisibles: 2, ignorees: 0 });
    expect(progres[0]).toEqual([0, 6]);
    expect(progres.at(-1)).toEqual([6, 6]);
    expect(b.base.ligne("exams", "e2")).toBeUndefined();
    expect(await marques(b.base)).toEqual({ pc: ["1.zst"] });
    const second = await b.lien.tirer();
    expect(second).toMatchObject({ appliquees: 0, lus: 0, enAttente: 2, illisibles: 2 });
  });

  it("reads a file ahead while the one before is applied, gives the page back inside a long file, and holds the change events for the whole pull", async () => {
    const dossier = dossierJournal();
    dossier.poser("pc", "1.zst", envoi(Array.from({ length: 5_000 }, (_, i) => put(`e${i}`, "A", T))));
    dossier.poser("pc", "2.zst", envoi([put("f", "B", T)]));
    const suite: string[] = [];
    const brut = dossier.transport();
    const memoire = baseMemoire();
    let tenue = false;
    const base: BaseLien = {
      ...memoire,
      appliquer: (ecritures, avec) => {
        suite.push(`appliquer ${ecritures.length}${tenue ? " (tenue)" : ""}`);
        return memoire.appliquer(ecritures, avec);
      },
      retenir: async (travail) => {
        tenue = true;
        try {
          return await travail();
        } finally {
          tenue = false;
          suite.push("fin de la tenue");
        }
      },
    };
    const transport: TransportJournal = {
      ...brut,
      lire: (appareil, nom) => {
        suite.push(`lire ${nom}`);
        return brut.lire(appareil, nom);
      },
    };
    const b = appareil(dossier, "b", { base, transport, ceder: () => Promise.resolve(void suite.push("céder")) });
    expect(await b.lien.tirer()).toMatchObject({ lus: 2, appliquees: 5_001 });
    const etapes = suite.filter((e, i) => e !== "céder" || suite[i - 1] !== "céder");
    expect(etapes).toEqual(["lire 1.zst", "lire 2.zst", "céder", "appliquer 5000 (tenue)", "céder", "appliquer 1 (tenue)", "céder", "fin de la tenue"]);
    // The 5,000 operations (some 600,000 characters) are parsed in three slices, checked in three
    // and merged in three, the page given back between two slices and before the merge.
    expect(suite.slice(0, suite.indexOf("appliquer 5000 (tenue)")).filter((e) => e === "céder")).toHaveLength(7);
    expect(memoire.ligne("exams", "e4999")).toMatchObject({ title: "A" });
  });

  it("a file merged while the file before was being stored is merged again when that store fails", async () => {
    const dossier = dossierJournal();
    dossier.poser("pc", "1.zst", envoi([put("e1", "refusée", T + 10)]));
    dossier.poser("pc", "2.zst", envoi([put("e1", "B", T + 5)]));
    const memoire = baseMemoire();
    const base: BaseLien = {
      ...memoire,
      appliquer: async (ecritures, avec) => {
        if (!ecritures.some((e) => e.kind === "put" && e.row.title === "refusée")) return memoire.appliquer(ecritures, avec);
        // Memory holds the rows at once, as the window's does, and gets them back out when the store refuses.
        const table = memoire.lignesDe.get("exams")!;
        const avant = new Map(table);
        for (const e of ecritures) if (e.kind === "put") table.set(String(e.row.id), e.row);
        await new Promise((r) => setTimeout(r, 5));
        memoire.lignesDe.set("exams", avant);
        throw new Error("refusée");
      },
    };
    const b = appareil(dossier, "b", { base });
    expect(await b.lien.tirer()).toMatchObject({ lus: 1, illisibles: 1, appliquees: 1 });
    expect(memoire.ligne("exams", "e1")).toMatchObject({ title: "B" });
    expect(await marques(memoire)).toEqual({ pc: ["2.zst"] });
  });

  describe("files stored together in one transaction", () => {
    /** A memory base whose groups hold their writes until the commit, refused when one holds a row titled "refusée". */
    function baseAGroupes() {
      const memoire = baseMemoire();
      const traces: string[] = [];
      const refusee = (ecritures: LocalOp[]) => ecritures.some((e) => e.kind === "put" && e.row.title === "refusée");
      const base: BaseLien = {
        ...memoire,
        appliquer: async (ecritures, avec) => {
          traces.push(`seul ${ecritures.map((e) => (e.kind === "put" ? e.row.id : e.id)).join()}`);
          if (refusee(ecritures)) throw new Error("refusée");
          return memoire.appliquer(ecritures, avec);
        },
        groupe: () => {
          const table = memoire.lignesDe.get("exams")!;
          const avant = new Map(table);
          const tenus: Parameters<BaseLien["appliquer"]>[] = [];
          return {
            appliquer: (ecritures, avec) => {
              // Memory holds the rows at once, as the window's does.
              for (const e of ecritures) if (e.kind === "put") table.set(String(e.row.id), e.row);
              tenus.push([ecritures, avec]);
              return Promise.resolve();
            },
            terminer: async () => {
              traces.push(`groupe ${tenus.map(([e]) => e.map((x) => (x.kind === "put" ? x.row.id : x.id)).join()).join(" | ")}`);
              if (tenus.some(([e]) => refusee(e))) {
                memoire.lignesDe.set("exams", avant);
                throw new Error("refusée");
              }
              for (const [e, avec] of tenus) await memoire.appliquer(e, avec);
            },
          };
        },
      };
      return { memoire, base, traces };
    }

    it("stores the files of a pull in one group, a file with meta values on its own", async () => {
      const dossier = dossierJournal();
      dossier.poser("pc", "1.zst", envoi([put("e1", "A", T)]));
      dossier.poser("pc", "2.zst", envoi([put("e2", "B", T)]));
      dossier.poser("pc", "3.zst", envoi([{ t: "meta", cle: "docFiles", entree: "d", valeur: "x", at: T }]));
      dossier.poser("pc", "4.zst", envoi([put("e4", "D", T)]));
      const { memoire, base, traces } = baseAGroupes();
      const b = appareil(dossier, "b", { base });
      expect(await b.lien.tirer()).toMatchObject({ lus: 4, appliquees: 4, illisibles: 0 });
      expect(traces).toEqual(["groupe e1 | e2", "seul ", "groupe e4"]);
      expect(await marques(memoire)).toEqual({ pc: ["1.zst", "2.zst", "3.zst", "4.zst"] });
      expect(memoire.meta.get("docFiles")).toMatchObject({ d: "x" });
    });

    it("undoes a refused group whole, then stores its files one by one", async () => {
      const dossier = dossierJournal();
      dossier.poser("pc", "1.zst", envoi([put("e1", "A", T)]));
      dossier.poser("pc", "2.zst", envoi([put("e2", "refusée", T)]));
      dossier.poser("pc", "3.zst", envoi([put("e3", "C", T), put("e1", "A2", T + 1)]));
      const { memoire, base, traces } = baseAGroupes();
      const b = appareil(dossier, "b", { base });
      expect(await b.lien.tirer()).toMatchObject({ lus: 2, appliquees: 3, illisibles: 1 });
      expect(traces).toEqual(["groupe e1 | e2 | e3,e1", "seul e1", "seul e2", "seul e3,e1"]);
      expect(memoire.ligne("exams", "e1")).toMatchObject({ title: "A2" });
      expect(memoire.ligne("exams", "e2")).toBeUndefined();
      expect(await marques(memoire)).toEqual({ pc: ["1.zst", "3.zst"] });
      // The refused file is read again at the next pull.
      expect(await b.lien.tirer()).toMatchObject({ lus: 0, illisibles: 1 });
    });
  });

  it("the same file applied twice changes nothing the second time", async () => {
    const dossier = dossierJournal();
    dossier.poser("pc", "1.zst", envoi([put("e1", "A", T), del("e2", T), { t: "meta", cle: "docFiles", entree: "d", valeur: "x", at: T }]));
    const b = appareil(dossier, "b");
    expect((await b.lien.tirer()).appliquees).toBe(2);
    b.base.tenu.lus.clear(); // marks lost: the file is read again
    const n = b.base.appliquees.length;
    expect(await b.lien.tirer()).toMatchObject({ lus: 1, appliquees: 0 });
    expect(b.base.appliquees.length).toBe(n);
  });

  it("skips and counts malformed operations, applies the rest, marks the file and reads the next device", async () => {
    const dossier = dossierJournal();
    const mauvaises = [
      { t: "put", table: "inconnue", row: { id: "x" }, at: T },
      { t: "put", table: "_meta", row: { id: "x" }, at: T },
      { t: "put", table: "exams", row: { title: "sans id" }, at: T },
      { t: "put", table: "exams", row: { id: 7 }, at: T },
      { t: "put", table: "exams", row: ["e1"], at: T },
      { t: "del", table: "exams", id: "e9", at: -1 },
      { t: "del", table: "exams", id: "e9", at: 2 ** 53 },
      { t: "del", table: "exams", id: "e9", at: "1000" },
      { t: "drop", table: "exams", id: "e9", at: T },
      { t: "meta", cle: "docFiles", at: T },
      null,
    ];
    dossier.poser("pc", "1.zst", envoi([...mauvaises, put("e1", "A", T)]));
    dossier.poser("tel", "1.zst", envoi([put("e2", "B", T)]));
    const b = appareil(dossier, "b");
    expect(await b.lien.tirer()).toMatchObject({ lus: 2, appliquees: 2, ignorees: mauvaises.length, illisibles: 0 });
    expect(await marques(b.base)).toEqual({ pc: ["1.zst"], tel: ["1.zst"] });
    // A row's extra members never reach the store.
    dossier.poser("pc", "2.zst", envoi([{ t: "put", table: "exams", row: { ...examen("e3", "C", T), "x\"; DROP": 1 }, at: T }]));
    await b.lien.tirer();
    expect(Object.keys(b.base.ligne("exams", "e3") ?? {}).sort()).toEqual(["id", "title", "updated_at"]);
    // An out-of-range clock never raised ours: the next local change is stamped with now.
    b.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e1" }]);
    await b.lien.vider();
    expect(opsDe(dossier, "b")).toEqual([{ t: "del", table: "exams", id: "e1", at: T + 1 }]);
  });

  it("a row without a readable clock travels, and stays here, with the clock it is journaled under", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    const ecrire = (row: Record<string, unknown>) => {
      a.base.lignesDe.get("exams")?.set(String(row.id), row);
      a.lien.noterEcritures([{ kind: "put", table: "exams", row }]);
    };
    ecrire({ id: "e1", title: "A", updated_at: "pas une date" });
    // Made again within the millisecond of its deletion: at or below its tombstone.
    ecrire({ id: "e2", title: "B", updated_at: iso(T) });
    a.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e2", vu: iso(T) }]);
    a.base.lignesDe.get("exams")?.delete("e2");
    ecrire({ id: "e2", title: "C", updated_at: iso(T + 1) });
    await a.lien.vider();
    expect(opsDe(dossier, "a").map((o) => [o.t, o.at, (o.row as { updated_at?: string } | undefined)?.updated_at])).toEqual([
      ["put", T, iso(T)],
      ["put", T, iso(T)],
      ["del", T + 1, undefined],
      ["put", T + 2, iso(T + 2)],
    ]);
    expect(a.base.ligne("exams", "e1")?.updated_at).toBe(iso(T));
    expect(a.base.ligne("exams", "e2")).toEqual({ id: "e2", title: "C", updated_at: iso(T + 2) });
    // Another device keeps the re-created row.
    const b = appareil(dossier, "b");
    await b.lien.tirer();
    expect(b.base.ligne("exams", "e2")?.title).toBe("C");
  });

  it("a change made after seeing a remote value wins on a device whose clock is behind", async () => {
    const dossier = dossierJournal();
    const devant = appareil(dossier, "a", { debut: T + 60_000 });
    const derriere = appareil(dossier, "b", { debut: T });
    devant.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e1" }]);
    await devant.lien.vider();
    await derriere.lien.tirer();
    derriere.lien.noterMeta("postitTypes", undefined, ["vu après"]);
    derriere.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e2" }]);
    await derriere.lien.vider();
    const [m] = opsDe(dossier, "b") as { at: number }[];
    expect(m.at).toBeGreaterThan(T + 60_000);
  });

  it("presence: written by the first pull of every engine, then every ten minutes, and read from others", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    await a.lien.tirer();
    const premiere = dossier.fichiers.get("a")?.get("presence.zst");
    expect(JSON.parse(premiere ?? "")).toEqual({ id: "a", nom: "A", vu: iso(T) });
    a.h.ms += 60_000;
    await a.lien.tirer();
    expect(dossier.fichiers.get("a")?.get("presence.zst")).toBe(premiere);
    const relance = appareil(dossier, "a", { base: a.base, debut: T + 60_000 });
    await relance.lien.tirer();
    expect(JSON.parse(dossier.fichiers.get("a")?.get("presence.zst") ?? "").vu).toBe(iso(T + 60_000));
    const muet = appareil(dossier, "b", { presence: false });
    expect((await muet.lien.tirer()).appareils).toEqual([{ id: "a", nom: "A", vu: iso(T + 60_000) }]);
    expect(dossier.fichiers.has("b")).toBe(false);
  });
});

describe("snapshot", () => {
  it("writes every row, replicated meta and tombstones once per device", async () => {
    const dossier = dossierJournal();
    const a = appareil(dossier, "a");
    a.base.lignesDe.get("exams")?.set("e1", examen("e1", "A", T - 5));
    a.base.lignesDe.get("decks")?.set("k1", { id: "k1", name: "D", updated_at: null });
    a.base.meta.set("docFiles", { d1: "Cours/a.pdf" });
    a.base.meta.set("postitTypes", ["p"]);
    a.base.meta.set("lien.horloges", { [cleLigne("exams", "mort")]: T - 9, [cleMeta("docFiles", "d1")]: T - 7 });
    expect(await a.lien.publierInstantane()).toBe(5);
    expect(opsDe(dossier, "a")).toEqual([
      { t: "put", table: "decks", row: { id: "k1", name: "D", updated_at: null }, at: 1 },
      { t: "put", table: "exams", row: examen("e1", "A", T - 5), at: T - 5 },
      { t: "meta", cle: "docFiles", entree: "d1", valeur: "Cours/a.pdf", at: T - 7 },
      { t: "meta", cle: "postitTypes", entree: "*", valeur: ["p"], at: 1 },
      { t: "del", table: "exams", id: "mort", at: T - 9 },
    ]);
    expect(await a.lien.publierInstantane()).toBe(0);
    expect(await a.lien.publierInstantane(true)).toBe(5);
  });
});

describe("compaction", () => {
  function fichiers(dossier: DossierJournal, n: number) {
    for (let i = 0; i < n; i += 1) dossier.poser("a", `${String(i).padStart(4, "0")}.zst`, envoi([put(`e${i % 7}`, `v${i}`, T + i)]));
  }

  it("starts above 150 own ready files; presence and files still arriving are never counted or deleted", async () => {
    const dossier = dossierJournal();
    fichiers(dossier, 150);
    dossier.poser("a", "presence.zst", { id: "a", nom: "A", vu: iso(T) });
    dossier.poser("a", "9999.zst", "");
    dossier.enRoute.add("a/9999.zst");
    const a = appareil(dossier, "a");
    expect(await a.lien.compacter()).toBe(0);
    fichiers(dossier, 151);
    expect(await a.lien.compacter()).toBe(151);
    const restants = [...(dossier.fichiers.get("a")?.keys() ?? [])];
    expect(restants).toContain("presence.zst");
    expect(restants).toContain("9999.zst");
    expect(opsDe(dossier, "a").filter((o) => o.t === "put")).toHaveLength(7);
  });

  it("keeps per key what the merge keeps, so replaying the compacted journal ends equal", async () => {
    const avant: OpJournal[][] = [
      [put("e1", "B", T), put("e2", "x", T)],
      [put("e1", "A", T), del("e2", T)], // ties: the greater row, the deletion
      [del("e3", T + 5)],
      [put("e3", "ici", T + 5), { t: "meta", cle: "docFiles", entree: "d", valeur: "z", at: T }],
      [{ t: "meta", cle: "docFiles", entree: "d", valeur: "a", at: T }],
    ];
    const compacte = dossierJournal();
    const entier = dossierJournal();
    avant.forEach((ops, i) => {
      compacte.poser("a", `${i}.zst`, envoi(ops));
      entier.poser("a", `${i}.zst`, envoi(ops));
    });
    expect(await appareil(compacte, "a").lien.compacter(2)).toBe(5);
    expect(compacte.fichiers.get("a")?.size).toBe(1);
    const apres = appareil(compacte, "l");
    const temoin = appareil(entier, "t");
    await apres.lien.tirer();
    await temoin.lien.tirer();
    expect([...apres.base.lignesDe.get("exams")!.entries()]).toEqual([...temoin.base.lignesDe.get("exams")!.entries()]);
    expect(apres.base.meta.get("docFiles")).toEqual(temoin.base.meta.get("docFiles"));
    expect(apres.base.ligne("exams", "e1")?.title).toBe("B");
    expect(apres.base.ligne("exams", "e2")).toBeUndefined();
    expect(apres.base.ligne("exams", "e3")).toBeUndefined();
    expect(apres.base.meta.get("docFiles")).toEqual({ d: "z" });
  });
});

describe("windows of one device", () => {
  it("re-stamps a window's operation behind another window's clock for the key, then the main window adopts the buffer", async () => {
    const dossier = dossierJournal();
    const base = baseMemoire();
    const secondaire = appareil(dossier, "a", { base, fenetre: "w1abcdef", debut: T + 5000 });
    const principale = appareil(dossier, "a", { base, debut: T });
    secondaire.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e1" }]);
    await secondaire.lien.stocke();
    principale.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e2" }]);
    await principale.lien.stocke();
    // Before adoption, the main window's deletion of e1 goes after the other window's.
    principale.lien.noterEcritures([{ kind: "delete", table: "exams", id: "e1" }]);
    await principale.lien.vider();
    expect(opsDe(dossier, "a").map((o) => [o.id, o.at])).toEqual([
      ["e2", T],
      ["e1", T + 5001],
    ]);
    expect(await principale.lien.reprendreLesAutresFenetres()).toBe(1);
    expect((await base.registre.attente("")).map(({ op }) => (op as { at: number }).at)).toEqual([T + 5000]);
    expect(await base.registre.attente("w1abcdef")).toEqual([]);
    expect(base.meta.get("lien.fenetres")).toEqual([]);
    await principale.lien.vider();
    const lecteur = appareil(dossier, "b");
    lecteur.base.lignesDe.get("exams")?.set("e1", examen("e1", "x", T));
    await lecteur.lien.tirer();
    expect(lecteur.base.ligne("exams", "e1")).toBeUndefined();
    expect((await base.registre.horloges()).get("")?.get(cleLigne("exams", "e1"))).toBe(T + 5001);
  });
});
