// The column-wise table against a map, its oracle: a seeded run of random
// reads and writes over a table loaded from column parts and row parts must
// answer what a map holding the same rows answers (size, rows by id, the walk
// in the same order), make each row once, and keep the object it made.
import { describe, expect, it } from "vitest";
import type { LigneBrute } from "../../src/db";
import type { PartieColonnes } from "../../src/db/colonnes";
import { LIGNES_ENTRE_HORLOGES, TableColonnes } from "../../src/db/table-colonnes";

function hasard(graine: number): () => number {
  let s = graine >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const NOMS = ["card_id", "id", "n", "t"];

function ligne(id: string, h: () => number): LigneBrute {
  return { card_id: `c${Math.floor(h() * 4)}`, id, n: h() < 0.1 ? null : Math.floor(h() * 100), t: h() < 0.5 ? "é𝄞" : null };
}

// A canonical UUID text for a number (lowercase, as a UUID column answers it).
function uuidDe(n: number): string {
  const h = n.toString(16).padStart(12, "0");
  return `0000${(n * 2654435761 >>> 0).toString(16).padStart(8, "0").slice(0, 4)}-00a0-4b00-8f00-${h}`;
}

/** An id column held as UUID bytes (a null id as zeros and a null mark). */
function colonneUuid(ids: readonly unknown[]): PartieColonnes["colonnes"][number] {
  const octets = new Uint8Array(16 * ids.length);
  const nuls = new Uint8Array(ids.length);
  ids.forEach((id, i) => {
    if (id === null) nuls[i] = 1;
    else {
      const hexa = String(id).replaceAll("-", "");
      for (let k = 0; k < 16; k++) octets[16 * i + k] = parseInt(hexa.slice(2 * k, 2 * k + 2), 16);
    }
  });
  return { sorte: "uuid", octets, nuls };
}

// Every kind of stored column, so that reading back goes through each; ids
// as UUID bytes when they all have that form.
function partie(rows: readonly LigneBrute[]): PartieColonnes {
  const textes = rows.map((r) => (r.t as string | null) ?? "");
  const debuts = new Uint32Array(rows.length + 1);
  textes.forEach((t, i) => (debuts[i + 1] = (debuts[i] as number) + t.length));
  const dico = [...new Set(rows.map((r) => r.card_id as string))];
  const bornes = new Uint32Array(dico.length + 1);
  dico.forEach((t, i) => (bornes[i + 1] = (bornes[i] as number) + t.length));
  return {
    lignes: rows.length,
    noms: NOMS,
    colonnes: [
      { sorte: "dico", texte: dico.join(""), debuts: bornes, indices: Uint32Array.from(rows, (r) => dico.indexOf(r.card_id as string)) },
      rows.length > 0 && rows.every((r) => typeof r.id === "string" && /^[0-9a-f-]{36}$/.test(r.id))
        ? colonneUuid(rows.map((r) => r.id))
        : { sorte: "valeurs", v: rows.map((r) => r.id) },
      { sorte: "nombres", v: Int32Array.from(rows, (r) => (r.n as number | null) ?? 0), nuls: Uint8Array.from(rows, (r) => (r.n === null ? 1 : 0)), bool: false },
      { sorte: "texte", texte: textes.join(""), debuts, nuls: Uint8Array.from(rows, (r) => (r.t === null ? 1 : 0)) },
    ],
  };
}

// `tranche`: the id index is also built a slice of that many rows before
// each step, between the reads and writes, as the idle slices do. `morceau`:
// the added rows' blocks (4: a few dozen blocks, some with holes). Every walk
// handed out is checked again at the end: later writes must not change it.
function deroulement(graine: number, tranche?: number, nom: (n: number) => string = (n) => `l${n}`, neuves = false, morceau = 4): void {
  const h = hasard(graine);
  const chargees = Array.from({ length: 60 }, (_, i) => ligne(nom(i), h));
  const oracle = new Map(chargees.map((r) => [String(r.id), r]));
  const table = new TableColonnes(undefined, morceau);
  const walks: [ReturnType<TableColonnes["jetons"]>, unknown[]][] = [];
  table.ajouterPartie(partie(chargees.slice(0, 25)));
  table.ajouterPartie(chargees.slice(25, 40));
  table.ajouterPartie(partie([]));
  table.ajouterPartie(partie(chargees.slice(40)));
  let prochain = 60;
  const vus = new Map<string, LigneBrute>();
  for (let pas = 0; pas < 400; pas++) {
    if (tranche !== undefined) table.preparerIndex(tranche);
    const ids = [...oracle.keys()];
    const quoi = h();
    const un = h() < 0.9 && ids.length > 0 ? (ids[Math.floor(h() * ids.length)] as string) : nom(prochain++);
    // `vus`: the object answered for an id since it was last written; the
    // table must keep answering that very object.
    if (quoi < 0.3) {
      const r = ligne(un, h);
      // An id made at this step is one no row ever had: with `neuves` it is added as new.
      const neuf = un === nom(prochain - 1) && !oracle.has(un);
      oracle.set(un, r);
      if (neuves && neuf) table.ajouterNeuve(un, r);
      else table.set(un, r);
      vus.set(un, r);
    } else if (quoi < 0.5) {
      expect(table.delete(un)).toBe(oracle.delete(un));
      vus.delete(un);
    } else {
      const lue = table.get(un);
      expect(lue).toEqual(oracle.get(un));
      expect(table.has(un)).toBe(oracle.has(un));
      if (vus.has(un)) expect(lue).toBe(vus.get(un));
      else if (lue) vus.set(un, lue);
    }
    if (h() < 0.2) {
      expect(table.size).toBe(oracle.size);
      const lues = [...table.values()];
      expect(lues).toEqual([...oracle.values()]);
      expect(lues.map((r) => Object.keys(r))).toEqual([...oracle.values()].map((r) => Object.keys(r)));
      lues.forEach((r) => {
        const id = String(r.id);
        if (vus.has(id)) expect(r).toBe(vus.get(id));
        vus.set(id, r);
        expect(table.get(id)).toBe(r);
      });
      // The followers' walk reads the same rows, unchanged loaded ones through the cursor.
      const parJetons = [...table.jetons()].map((j) => (typeof j === "number" ? { ...table.lecture(j) } : j));
      expect(parJetons).toEqual(lues);
      walks.push([table.jetons(), [...table.jetons()]]);
    }
  }
  expect(walks.length).toBeGreaterThan(10);
  for (const [walk, alors] of walks) {
    expect([...walk]).toEqual(alors);
    // Read out of order too (a block found by its bounds, not the last one read).
    for (let k = walk.length - 1; k >= 0; k -= 7) expect(walk.at(k)).toBe(alors[k]);
  }
}

describe("TableColonnes answers as a map", () => {
  it.each([1, 2, 3, 4, 42, 1234])("seed %i, added rows in blocks of 4 and of 4096", (graine) => {
    deroulement(graine);
    deroulement(graine, undefined, undefined, false, 4096);
  });

  it.each([1, 2, 3, 42])("seed %i, the id index built in slices of 3 between the steps", (graine) => {
    deroulement(graine, 3);
  });

  it.each([1, 2, 42])("seed %i, ids held as UUID bytes, the index whole or in slices", (graine) => {
    deroulement(graine, undefined, uuidDe);
    deroulement(graine, 3, uuidDe);
  });

  it.each([1, 2, 42])("seed %i, rows of ids made just now added as new, the index whole or in slices", (graine) => {
    deroulement(graine, undefined, undefined, true);
    deroulement(graine, 3, uuidDe, true);
  });

  it("finds ids held as UUID bytes as a map of their texts would: the later row of an id, only its canonical text", () => {
    const [a, b, c] = [uuidDe(1), uuidDe(2), uuidDe(3)];
    const r = (id: string | null, n: number): LigneBrute => ({ card_id: "c", id, n, t: null });
    const parties = [[r(a, 1), r(b, 2), r(a, 3)], [r(c, 4), r(null, 5)], [r(b, 6)]];
    const table = new TableColonnes();
    table.ajouterPartie(partie(parties[0]!));
    const avecNul = partie(parties[1]!);
    table.ajouterPartie({ ...avecNul, colonnes: avecNul.colonnes.map((col, k) => (k === 1 ? colonneUuid([c, null]) : col)) });
    table.ajouterPartie(parties[2]!);
    const oracle = new Map(parties.flat().map((l) => [String(l.id), l]));
    for (const id of [a, b, c, "null", a.toUpperCase(), `{${a}}`, a.replaceAll("-", ""), uuidDe(4), ""]) {
      expect(table.get(id), id).toEqual(oracle.get(id));
    }
  });

  it("builds the id index in slices, and a read by id leaves the rest to them", () => {
    const rows = Array.from({ length: 10 }, (_, i) => ({ card_id: "c", id: `l${i}`, n: i, t: null }));
    const table = new TableColonnes();
    table.ajouterPartie(partie(rows.slice(0, 6)));
    table.ajouterPartie(rows.slice(6));
    expect([table.preparerIndex(4), table.preparerIndex(4)]).toEqual([false, false]);
    expect(table.get("l9")).toEqual(rows[9]);
    expect(table.get("l5")).toEqual(rows[5]);
    expect(table.has("l10")).toBe(false);
    expect(table.preparerIndex(1)).toBe(false);
    expect(table.preparerIndex(4)).toBe(true);
    expect(() => table.ajouterPartie(partie(rows))).toThrow();
  });

  // Every way an id is held (UUID bytes with a null, a text column with a
  // null, values, rows), an id repeated across parts (the later row
  // answers), and lookups asked before any slice, between slices of every
  // size, once whole, and after writes: each answers what a map would.
  it("answers the same rows by id before, during and after the index's slices, and after writes", () => {
    const [a, b, c] = [uuidDe(1), uuidDe(2), uuidDe(3)];
    const r = (id: string | null, n: number): LigneBrute => ({ card_id: "c", id, n, t: null });
    const texte = (rows: LigneBrute[]): PartieColonnes => {
      const p = partie(rows);
      const ids = rows.map((l) => (l.id === null ? "" : String(l.id)));
      const debuts = new Uint32Array(ids.length + 1);
      ids.forEach((t, i) => (debuts[i + 1] = (debuts[i] as number) + t.length));
      const colonne = { sorte: "texte" as const, texte: ids.join(""), debuts, nuls: Uint8Array.from(rows, (l) => (l.id === null ? 1 : 0)) };
      return { ...p, colonnes: p.colonnes.map((col, k) => (k === 1 ? colonne : col)) };
    };
    const parties: [LigneBrute[], (rows: LigneBrute[]) => PartieColonnes | LigneBrute[]][] = [
      [[r(a, 1), r(b, 2), r("x1", 3)], partie],
      [[r(c, 4), r(null, 5), r(a, 6)], (rows) => {
        const p = partie(rows);
        return { ...p, colonnes: p.colonnes.map((col, k) => (k === 1 ? colonneUuid(rows.map((l) => l.id)) : col)) };
      }],
      [[r("x1", 7), r("x22", 8), r(null, 9), r("", 10), r(b, 11)], texte],
      [[r("x3", 12), r(c, 13)], (rows) => rows],
      [[r("x22", 14), r("x4", 15)], texte],
    ];
    // Rows loaded twice under one id (a, b, c, x1, x22, null): the size counts both.
    const DOUBLONS = 6;
    const sondes = [a, b, c, "x1", "x22", "x3", "x4", "null", "", "x2", "x", a.toUpperCase(), uuidDe(9), "undefined"];
    for (const tranche of [0, 1, 2, 5, 100]) {
      const table = new TableColonnes();
      for (const [rows, forme] of parties) table.ajouterPartie(forme(rows));
      const oracle = new Map(parties.flatMap(([rows]) => rows).map((l) => [String(l.id), l]));
      const verifier = (quand: string): void => {
        for (const id of sondes) {
          // An idle slice of nothing between lookups, so that each one reads
          // the rows the index lacks instead of adding a slice (see the burst below).
          table.preparerIndex(0);
          expect(table.get(id), `${quand}, ${id}`).toEqual(oracle.get(id));
          expect(table.has(id), `${quand}, ${id}`).toBe(oracle.has(id));
        }
        expect(table.size, quand).toBe(oracle.size + DOUBLONS);
      };
      verifier("avant");
      // A lookup adds nothing to the index: it is whole only after its slices.
      expect(tranche === 0 || !table.preparerIndex(0), "une recherche n'a rien indexé").toBe(true);
      for (let pas = 0; tranche > 0 && !table.preparerIndex(tranche); pas++) {
        verifier(`tranche ${tranche}, pas ${pas}`);
        const id = sondes[pas % sondes.length] as string;
        if (pas % 3 === 0) {
          const nouvelle = r(id, 100 + pas);
          table.set(id, nouvelle);
          oracle.set(id, nouvelle);
        } else if (pas % 3 === 1) {
          expect(table.delete(id)).toBe(oracle.delete(id));
        }
        verifier(`tranche ${tranche}, pas ${pas}, après écriture`);
      }
      verifier(`tranche ${tranche}, entier`);
      table.delete(a);
      oracle.delete(a);
      table.set("x5", r("x5", 99));
      oracle.set("x5", r("x5", 99));
      verifier(`tranche ${tranche}, entier, après écriture`);
    }
  });

  // A clock that moves one millisecond per reading: a slice reads it once
  // per LIGNES_ENTRE_HORLOGES rows added, after the first such step.
  it("ends a slice once its deadline has passed, at least one step of rows in, and answers as a map throughout", () => {
    const PAS = LIGNES_ENTRE_HORLOGES;
    // 11 steps of rows, the last one short; an id repeated across the parts.
    const n = 10 * PAS + 7;
    const rows = Array.from({ length: n }, (_, i) => ({ card_id: "c", id: i % 97 === 0 ? `double${i % 2}` : `l${i}`, n: i, t: null }));
    const oracle = new Map(rows.map((l) => [l.id, l]));
    let maintenant = 0;
    const table = new TableColonnes(() => maintenant++);
    table.ajouterPartie(partie(rows.slice(0, 1000)));
    table.ajouterPartie(partie(rows.slice(1000)));
    const verifier = (quand: string): void => {
      for (const id of ["l0", "l1", `l${n - 1}`, "double0", "double1", "l97", "l1500", "absente"]) {
        table.preparerIndex(0);
        expect(table.get(id), `${quand}, ${id}`).toEqual(oracle.get(id));
      }
    };
    const lectures = (tranche: () => boolean): [boolean, number] => {
      const avant = maintenant;
      const entier = tranche();
      return [entier, maintenant - avant];
    };
    // A deadline already passed: one step all the same, so that slices always move on.
    expect(lectures(() => table.preparerIndex(Number.POSITIVE_INFINITY, -1))).toEqual([false, 1]);
    verifier("après 1 pas");
    // A deadline 3 ms ahead: the readings 0, 1 and 2 ms after the slice's start are before it (4 steps).
    expect(lectures(() => table.preparerIndex(Number.POSITIVE_INFINITY, maintenant + 3))).toEqual([false, 4]);
    verifier("après 5 pas");
    // A row count reached first ends the slice without reading the clock.
    expect(lectures(() => table.preparerIndex(PAS, Number.POSITIVE_INFINITY))).toEqual([false, 0]);
    verifier("après 6 pas");
    // 5 steps left, 3 per slice at 2 ms each: two slices, the second one ending the index.
    expect(lectures(() => table.preparerIndex(Number.POSITIVE_INFINITY, maintenant + 2))).toEqual([false, 3]);
    verifier("après 9 pas");
    expect(table.preparerIndex(Number.POSITIVE_INFINITY, maintenant + 2)).toBe(true);
    verifier("entier");
    table.delete("double1");
    oracle.delete("double1");
    verifier("entier, après écriture");
  });

  it("answers a burst of lookups without building the index whole, and whole after enough of them", () => {
    const n = 50_000;
    const rows = Array.from({ length: n }, (_, i) => ({ card_id: "c", id: `l${i}`, n: i, t: null }));
    const table = new TableColonnes();
    table.ajouterPartie(partie(rows));
    // A few lookups read the rows the index lacks and add nothing to it.
    for (let k = 0; k < 8; k++) expect(table.get(`l${n - 1 - k}`)).toEqual(rows[n - 1 - k]);
    expect(table.preparerIndex(0)).toBe(false);
    // Past those, each adds a slice: a long burst ends with the index whole.
    for (let k = 0; k < 20; k++) expect(table.has(`absente${k}`)).toBe(false);
    expect(table.preparerIndex(0)).toBe(true);
    expect(table.get("l0")).toEqual(rows[0]);
  });

  it("makes no row until one is asked for, then that one only, once", () => {
    const rows = Array.from({ length: 5 }, (_, i) => ({ card_id: "c", id: `l${i}`, n: i, t: null }));
    const table = new TableColonnes();
    table.ajouterPartie(partie(rows));
    const curseur = table.lecture(3);
    expect(curseur).toEqual(rows[3]);
    expect(table.lecture(1)).toBe(curseur); // one object reused
    expect(curseur).toEqual(rows[1]);
    const l2 = table.get("l2");
    expect(l2).toEqual(rows[2]);
    expect(table.ligne(2)).toBe(l2);
    expect([...table.jetons()]).toEqual([0, 1, 2, 3, 4]);
    table.set("l2", { ...rows[2], n: 9 });
    table.delete("l0");
    table.set("l0", rows[0] as LigneBrute);
    expect([...table.jetons()]).toEqual([1, { ...rows[2], n: 9 }, 3, 4, rows[0]]);
    expect(() => table.ajouterPartie(partie(rows))).toThrow();
  });

  it("hands the same walk to every follower until it changes, and a walk handed out never changes", () => {
    const rows = Array.from({ length: 5 }, (_, i) => ({ card_id: "c", id: `l${i}`, n: i, t: null }));
    const table = new TableColonnes();
    table.ajouterPartie(partie(rows.slice(0, 2)));
    table.ajouterPartie(partie(rows.slice(2)));
    const avant = table.jetons();
    expect(table.jetons()).toBe(avant);
    const nouvelle = { card_id: "c", id: "l9", n: 9, t: null };
    table.set("l9", nouvelle);
    const ajoutee = table.jetons();
    table.set("l3", { ...rows[3], n: 7 });
    table.delete("l1");
    const apres = table.jetons();
    expect([avant, ajoutee, apres].map((j) => [...j])).toEqual([
      [0, 1, 2, 3, 4],
      [0, 1, 2, 3, 4, nouvelle],
      [0, 2, { ...rows[3], n: 7 }, 4, nouvelle],
    ]);
    // As an array's: negative from the end, undefined outside.
    expect([-1, -5, -6, 5, 1].map((k) => apres.at(k))).toEqual([nouvelle, 0, undefined, undefined, 2]);
    expect(table.jetons()).toBe(apres);
  });

  it("reads an instant column's numbers without its text, and nothing else", () => {
    const at = ["2025-01-01T00:00:00.000Z", null, "1999-12-31T23:59:59.999Z"];
    const table = new TableColonnes();
    table.ajouterPartie({
      lignes: 3,
      noms: ["at", "id", "texte"],
      colonnes: [
        { sorte: "instant", v: Float64Array.from(at, (t) => (t === null ? 0 : Date.parse(t))), nuls: Uint8Array.of(0, 1, 0) },
        { sorte: "valeurs", v: ["a", "b", "c"] },
        { sorte: "valeurs", v: at },
      ],
    });
    table.ajouterPartie([{ at: at[0], id: "d", texte: at[0] }]);
    expect([0, 1, 2, 3].map((p) => table.instant(p, "at"))).toEqual([Date.parse(at[0]!), undefined, Date.parse(at[2]!), undefined]);
    expect(table.instant(0, "texte")).toBeUndefined();
    expect(table.instant(0, "absente")).toBeUndefined();
    expect(table.get("a")).toEqual({ at: at[0], id: "a", texte: at[0] });
  });
});
