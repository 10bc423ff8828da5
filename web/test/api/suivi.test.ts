// The per-change indexes against a from-scratch oracle: a seeded run of
// random changes to a table kept as the local database keeps it (a map in
// insertion order, rows replaced and never changed in place), with the
// review-log figures checked after each step. Failing seeds stay below as
// named regressions.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import {
  AgregatRevisions,
  JOUR_MS,
  depuisRevue,
  instantDe,
  instantRevision,
  jourLocal,
  lireRevision,
  lireRevisionEnPlace,
  reussie,
  type EntreeRevision,
} from "../../src/api/statistiques";
import { SuiviTable } from "../../src/api/suivi";
import type { LigneBrute } from "../../src/db";
import type { Colonne, PartieColonnes } from "../../src/db/colonnes";
import { TableColonnes, type TableMemoire } from "../../src/db/table-colonnes";
import { JournalTouchees, TOUCHEES_MAX } from "../../src/db/touchees";

function hasard(graine: number): () => number {
  let s = graine >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const MAINTENANT = Date.UTC(2025, 2, 10, 12, 0, 0);

function log(id: string, h: () => number): LigneBrute {
  const jours = Math.floor(h() * 12);
  const lisible = h() > 0.05;
  return {
    id,
    card_id: `c${Math.floor(h() * 5)}`,
    rating: 1 + Math.floor(h() * 4),
    state_before: h() < 0.6 ? "review" : "learning",
    reviewed_at: lisible ? new Date(MAINTENANT - jours * JOUR_MS + Math.floor(h() * 3) * 3_600_000).toISOString() : "illisible",
  };
}

/** The figures computed from the rows themselves. */
function oracle(rows: LigneBrute[], maintenant: number) {
  const entrees = rows.map(lireRevision).filter((e) => Number.isFinite(e));
  const jours = new Set(entrees.map((e) => jourLocal(instantRevision(e))));
  let jour = jourLocal(maintenant);
  if (!jours.has(jour)) jour--;
  let serie = 0;
  while (jours.has(jour)) {
    serie++;
    jour--;
  }
  const revues = entrees.filter(depuisRevue);
  const instants = entrees.map(instantRevision);
  return {
    d7: instants.filter((ms) => ms > maintenant - 7 * JOUR_MS && ms <= maintenant).length,
    serie,
    retention: revues.length === 0 ? null : revues.filter(reussie).length / revues.length,
  };
}

const NOMS = ["card_id", "id", "rating", "reviewed_at", "state_before"];

/**
 * Rows as a loaded column part, as a snapshot decodes them: instants held as
 * numbers when every one is canonical, states as a dictionary.
 */
function enColonnes(rows: readonly LigneBrute[]): PartieColonnes {
  return { lignes: rows.length, noms: NOMS, colonnes: NOMS.map((nom) => colonneDe(rows, nom)) };
}

function colonneDe(rows: readonly LigneBrute[], nom: string): Colonne {
  const v = rows.map((r) => r[nom]);
  if (nom === "reviewed_at" && v.every((x) => typeof x === "string" && x.length === 24 && !Number.isNaN(Date.parse(x)))) {
    return { sorte: "instant", v: Float64Array.from(v, (x) => Date.parse(x as string)), nuls: null };
  }
  if (nom === "state_before") {
    const entrees = [...new Set(v as string[])];
    const debuts = new Uint32Array(entrees.length + 1);
    entrees.forEach((e, i) => (debuts[i + 1] = (debuts[i] as number) + e.length));
    return { sorte: "dico", texte: entrees.join(""), debuts, indices: Uint32Array.from(v, (x) => entrees.indexOf(x as string)) };
  }
  return { sorte: "valeurs", v };
}

/** A table as memory holds it: a map, or the column-wise table loaded from `rows`. */
function chargee(rows: readonly LigneBrute[], compacte: boolean): TableMemoire {
  if (!compacte) return new Map(rows.map((r) => [String(r.id), r]));
  const t = new TableColonnes();
  // Parts of three rows: most hold their instants as numbers.
  const moitie = Math.floor(rows.length / 2);
  for (let i = 0; i < moitie; i += 3) t.ajouterPartie(enColonnes(rows.slice(i, Math.min(i + 3, moitie))));
  t.ajouterPartie(rows.slice(moitie));
  return t;
}

/**
 * Followed as a map (false), as a map whose changes are logged as the local
 * database logs them ("journal": the follower reads the touched rows), or
 * column-wise with entries kept or read again (`lectureStable`).
 */
type Forme = false | "journal" | "entrées gardées" | "entrées relues";

/**
 * With `parPas`, each read is first brought up to date a few rows at a step
 * (`aJourParPas`), with now and then a change or a read between two steps;
 * meanwhile the figures stay those of the read before.
 */
function deroulement(graine: number, pas: number, forme: Forme = false, parPas = false): { parcours: number; lectures: number } {
  const compacte = forme !== false && forme !== "journal";
  const journal = forme === "journal" ? new JournalTouchees() : null;
  let version = 0;
  let parcours = 0;
  let lectures = 0;
  // Every look at the table beyond its size and version.
  let consultations = 0;
  const h = hasard(graine);
  let prochain = 0;
  const premieres: LigneBrute[] = [];
  for (let i = 0; i < 20; i++) {
    const id = `l${prochain++}`;
    premieres.push(log(id, h));
  }
  let table = chargee(premieres, compacte);
  // Every change goes through these, which log it as the local database does.
  const poser = (id: string, row: LigneBrute): void => {
    journal?.noter(++version, id);
    table.set(id, row);
  };
  const oter = (id: string): void => {
    journal?.noter(++version, id, true);
    table.delete(id);
  };
  const agregat = new AgregatRevisions();
  const suivi = new SuiviTable<EntreeRevision>(
    {
      lignes: () => (parcours++, consultations++, [...table.values()]),
      taille: () => table.size,
      compacte: () => (consultations++, table instanceof TableColonnes ? table : undefined),
      ...(journal
        ? {
            version: () => version,
            touchees: (depuis: number) => (consultations++, journal.depuis(depuis, version)),
            ligne: (id: string) => (lectures++, table.get(id)),
          }
        : {}),
    },
    lireRevision,
    agregat,
    { lectureEphemere: true, lirePosition: lireRevisionEnPlace, lectureStable: forme === "entrées relues" },
  );
  const figures = () => ({ d7: agregat.septJours(MAINTENANT), serie: agregat.serie(MAINTENANT), retention: agregat.retention() });
  let avant = figures();
  const changer = (): void => {
    const ids = [...table.values()].map((r) => String(r.id));
    const quoi = h();
    const un = ids[Math.floor(h() * ids.length)];
    if (quoi < 0.35 || un === undefined) {
      const n = 1 + Math.floor(h() * 3);
      for (let i = 0; i < n; i++) {
        const id = `l${prochain++}`;
        poser(id, log(id, h));
      }
    } else if (quoi < 0.55) {
      poser(un, log(un, h)); // replaced in place
    } else if (quoi < 0.7) {
      oter(un);
    } else if (quoi < 0.8) {
      const row = table.get(un) as LigneBrute;
      oter(un);
      poser(un, h() < 0.5 ? row : log(un, h)); // re-added at the end, same object or not
    } else if (quoi < 0.85) {
      // A reload: every row a new object, possibly in another order.
      const rows = [...table.values()].map((r) => ({ ...r }));
      if (h() < 0.5) rows.reverse();
      table = chargee(rows, compacte);
      journal?.noter(++version, undefined);
    } else if (quoi < 0.9) {
      // Same size, one row swapped for another: only the change event tells.
      oter(un);
      const id = `l${prochain++}`;
      poser(id, log(id, h));
    } else if (quoi < 0.95) {
      // Rows added then deleted, or put twice, between two reads.
      const id = `l${prochain++}`;
      poser(id, log(id, h));
      poser(id, log(id, h));
      if (h() < 0.5) oter(id);
    }
    suivi.marquer();
  };
  for (let etape = 0; etape < pas; etape++) {
    changer();
    if (h() < 0.3) continue; // several changes before the next read
    if (parPas) {
      const etapes = suivi.aJourParPas(1 + Math.floor(h() * 8));
      const entre = h();
      let fait = etapes.next().done;
      for (let n = 0; !fait; n++) {
        expect(figures()).toEqual(avant);
        if (n === 2 && entre < 0.15) changer();
        else if (n === 2 && entre < 0.3) avant = (suivi.aJour(), figures());
        fait = etapes.next().done;
      }
      // Left alone, the steps did all of it: the read has nothing to look at.
      consultations = 0;
      suivi.aJour();
      if (entre >= 0.3) expect(consultations).toBe(0);
    }
    const rows = [...table.values()];
    expect(suivi.lignes()).toEqual(rows);
    expect(suivi.entrees()).toEqual(rows.map(lireRevision));
    const attendu = oracle(rows, MAINTENANT);
    expect(figures()).toEqual(attendu);
    avant = attendu;
  }
  return { parcours, lectures };
}

describe("SuiviTable with the review-log aggregate", () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8, 42, 1234])("follows random changes, seed %i", (graine) => {
    deroulement(graine, 300);
  });

  it.each([1, 2, 3, 42, 1234])("follows random changes of a table that logs the rows it touched, seed %i", (graine) => {
    const { parcours, lectures } = deroulement(graine, 300, "journal");
    // Puts are read by id: only reloads and deletions of held rows walk the table.
    expect(lectures).toBeGreaterThan(0);
    expect(parcours).toBeLessThan(150);
  });

  it("reads the rows a change touched without walking the table, and walks it when the log no longer reaches back", () => {
    const table = new Map<string, LigneBrute>();
    const journal = new JournalTouchees();
    let version = 0;
    let parcours = 0;
    const poser = (row: LigneBrute): void => {
      journal.noter(++version, String(row.id));
      table.set(String(row.id), row);
    };
    for (let i = 0; i < 100; i++) poser({ id: `l${i}`, rating: 3, state_before: "review", reviewed_at: new Date(MAINTENANT - i * 60_000).toISOString() });
    const agregat = new AgregatRevisions();
    const suivi = new SuiviTable(
      {
        lignes: () => (parcours++, [...table.values()]),
        taille: () => table.size,
        version: () => version,
        touchees: (depuis) => journal.depuis(depuis, version),
        ligne: (id) => table.get(id),
      },
      lireRevision,
      agregat,
    );
    suivi.aJour();
    expect(parcours).toBe(1);
    poser({ id: "l5", rating: 1, state_before: "review", reviewed_at: new Date(MAINTENANT).toISOString() });
    poser({ id: "n", rating: 1, state_before: "review", reviewed_at: new Date(MAINTENANT).toISOString() });
    expect(suivi.lignes()).toEqual([...table.values()]);
    expect(agregat.retention()).toBeCloseTo(99 / 101);
    expect([parcours, suivi.reconstructions]).toEqual([1, 1]);
    // A soft deletion is a put; a hard one of a held row walks.
    journal.noter(++version, "l7", true);
    table.delete("l7");
    expect(suivi.lignes()).toEqual([...table.values()]);
    expect(parcours).toBe(2);
    // More changes than the log keeps: the follower is behind it, and walks.
    for (let i = 0; i <= TOUCHEES_MAX; i++) poser({ ...(table.get("l9") as LigneBrute) });
    expect(journal.depuis(version - TOUCHEES_MAX - 1, version)).toBeNull();
    expect(suivi.lignes()).toEqual([...table.values()]);
    expect(parcours).toBe(3);
  });

  // A few touched ids are looked for along the rows, many through a map of
  // every id: both take the rows in by id, in the table's order.
  it.each([1, 3, 8, 9, 40])("takes %i touched rows in by id without a walk", (n) => {
    const table = new Map<string, LigneBrute>();
    const journal = new JournalTouchees();
    let version = 0;
    let parcours = 0;
    const poser = (row: LigneBrute): void => {
      journal.noter(++version, String(row.id));
      table.set(String(row.id), row);
    };
    const revue = (id: string, rating: number): LigneBrute => ({ id, rating, state_before: "review", reviewed_at: new Date(MAINTENANT).toISOString() });
    for (let i = 0; i < 100; i++) poser(revue(`l${i}`, 3));
    const agregat = new AgregatRevisions();
    const suivi = new SuiviTable(
      {
        lignes: () => (parcours++, [...table.values()]),
        taille: () => table.size,
        version: () => version,
        touchees: (depuis) => journal.depuis(depuis, version),
        ligne: (id) => table.get(id),
      },
      lireRevision,
      agregat,
    );
    suivi.aJour();
    for (let pas = 0; pas < 3; pas++) {
      // Held rows replaced and new ones, mixed.
      for (let i = 0; i < n; i++) poser(i % 2 === 0 ? revue(`l${(7 * i + pas) % 100}`, 1) : revue(`n${pas}-${i}`, 1));
      if (n > 2) poser(revue(`l${pas}`, 1));
      // A row added at the step before, replaced.
      if (pas > 0 && n > 1) poser(revue(`n${pas - 1}-1`, 2));
      expect(suivi.lignes(), `pas ${pas}`).toEqual([...table.values()]);
      expect(suivi.entrees()).toEqual([...table.values()].map(lireRevision));
    }
    expect(parcours).toBe(1);
    expect(agregat.retention()).toBe(oracle([...table.values()], MAINTENANT).retention);
  });

  // Rows whose id counts its readings: looking for an id along the rows
  // reads every row's; a place already learned reads one.
  it("looks for a touched id along the rows once, then finds it where it was taken in", () => {
    let lectures = 0;
    const revue = (id: string, rating: number): LigneBrute => {
      const row: LigneBrute = { rating, state_before: "review", reviewed_at: new Date(MAINTENANT).toISOString() };
      Object.defineProperty(row, "id", { enumerable: true, get: () => (lectures++, id) });
      return row;
    };
    const table = new Map<string, LigneBrute>();
    const journal = new JournalTouchees();
    let version = 0;
    const poser = (row: LigneBrute): void => {
      journal.noter(++version, String(row.id));
      table.set(String(row.id), row);
    };
    for (let i = 0; i < 1000; i++) poser(revue(`l${i}`, 3));
    const suivi = new SuiviTable(
      {
        lignes: () => [...table.values()],
        taille: () => table.size,
        version: () => version,
        touchees: (depuis) => journal.depuis(depuis, version),
        ligne: (id) => table.get(id),
      },
      lireRevision,
      new AgregatRevisions(),
    );
    suivi.aJour();
    const lues = (faire: () => void): number => {
      lectures = 0;
      faire();
      expect(suivi.lignes()).toEqual([...table.values()]);
      return lectures;
    };
    // Replaced by the caller, who tells the follower: its place is known.
    expect(lues(() => {
      const avant = table.get("l500")!;
      poser(revue("l500", 1));
      suivi.remplacee(avant, table.get("l500")!);
    })).toBeLessThan(50);
    // Replaced elsewhere: looked for along the rows the first time only.
    expect(lues(() => poser(revue("l700", 1)))).toBeGreaterThan(1000);
    expect(lues(() => poser(revue("l700", 2)))).toBeLessThan(50);
    // Added, then replaced: its place is known from the addition.
    expect(lues(() => poser(revue("n1", 1)))).toBeGreaterThan(1000);
    expect(lues(() => poser(revue("n1", 4)))).toBeLessThan(50);
  });

  it.each(
    [1, 2, 3, 42, 1234].flatMap((graine) => [
      [graine, "entrées gardées"],
      [graine, "entrées relues"],
    ]) as [number, Forme][],
  )("follows random changes of a column-wise table, seed %i, %s", (graine, forme) => {
    deroulement(graine, 300, forme);
  });

  it.each(
    [1, 2, 3, 42].flatMap((graine) => [
      [graine, false],
      [graine, "journal"],
      [graine, "entrées gardées"],
      [graine, "entrées relues"],
    ]) as [number, Forme][],
  )("brought up to date a step at a time, a change or a read now and then between two steps, seed %i, %s", (graine, forme) => {
    deroulement(graine, 300, forme, true);
  });

  it("walks nothing while no change is signalled and the size stays", () => {
    let lectures = 0;
    const rows: LigneBrute[] = [{ id: "a", reviewed_at: new Date(MAINTENANT).toISOString() }];
    const suivi = new SuiviTable({ lignes: () => (lectures++, [...rows]), taille: () => rows.length }, lireRevision, new AgregatRevisions());
    suivi.entrees();
    suivi.entrees();
    expect(lectures).toBe(1);
    rows.push({ id: "b", reviewed_at: "x" });
    suivi.entrees();
    expect(lectures).toBe(2);
    suivi.marquer();
    suivi.entrees();
    expect(lectures).toBe(3);
  });

  it("with a table that keeps a version, walks when it moved and only then, marked or not", () => {
    let lectures = 0;
    let version = 0;
    const rows: LigneBrute[] = [{ id: "a", reviewed_at: new Date(MAINTENANT).toISOString() }];
    const suivi = new SuiviTable(
      { lignes: () => (lectures++, [...rows]), taille: () => rows.length, version: () => version },
      lireRevision,
      new AgregatRevisions(),
    );
    suivi.entrees();
    suivi.marquer();
    suivi.entrees();
    expect(lectures).toBe(1);
    // Replaced in place, same size, no mark: the version tells.
    rows[0] = { id: "a", reviewed_at: "illisible" };
    version++;
    expect(suivi.entrees()).toEqual([Number.NaN]);
    expect(lectures).toBe(2);
    suivi.entrees();
    expect(lectures).toBe(2);
  });

  it("built a slice at a time: the same entries and figures as built at once, a row written meanwhile taken in after, read again when the key moved", () => {
    const h = hasard(7);
    const table = new Map<string, LigneBrute>();
    for (let i = 0; i < 50; i++) table.set(`l${i}`, log(`l${i}`, h));
    let version = 0;
    let cle = 0;
    let lectures = 0;
    const suivre = () => {
      const agregat = new AgregatRevisions();
      const suivi = new SuiviTable<EntreeRevision>(
        { lignes: () => [...table.values()], taille: () => table.size, version: () => version },
        (row) => (lectures++, lireRevision(row)),
        agregat,
        { cleDeLecture: () => cle },
      );
      return { suivi, agregat };
    };
    const verifier = ({ suivi, agregat }: ReturnType<typeof suivre>) => {
      const rows = [...table.values()];
      expect(suivi.entrees()).toEqual(rows.map(lireRevision));
      expect({ d7: agregat.septJours(MAINTENANT), serie: agregat.serie(MAINTENANT), retention: agregat.retention() }).toEqual(oracle(rows, MAINTENANT));
    };

    // Slices of 20 rows: two calls leave work, the third builds; no row is read twice.
    const a = suivre();
    expect([a.suivi.preparer(20), a.suivi.preparer(20), a.suivi.preparer(20), a.suivi.preparer(20)]).toEqual([false, false, true, true]);
    expect([lectures, a.suivi.reconstructions]).toEqual([50, 1]);
    verifier(a);

    // A read in the middle finishes the build with the slices already read.
    lectures = 0;
    const b = suivre();
    b.suivi.preparer(20);
    verifier(b);
    expect(lectures).toBe(50);

    // A row replaced between two slices (the version moves): the build goes
    // on over the rows of its start, then takes that row in; nothing else is read again.
    lectures = 0;
    const c = suivre();
    c.suivi.preparer(20);
    table.set("l3", { ...log("l3", h), reviewed_at: new Date(MAINTENANT).toISOString() });
    version++;
    while (!c.suivi.preparer(20));
    verifier(c);
    expect([lectures, c.suivi.reconstructions]).toEqual([51, 1]);

    // What the reading depends on moved (another table): read again too.
    lectures = 0;
    const d = suivre();
    d.suivi.preparer(20);
    cle++;
    verifier(d);
    expect(lectures).toBe(70);
  });

  it("updates a large table per change, and rebuilds when most of it changes", () => {
    const rows: LigneBrute[] = [];
    for (let i = 0; i < 5000; i++) rows.push({ id: `l${i}`, rating: 3, state_before: "review", reviewed_at: new Date(MAINTENANT - i * 60_000).toISOString() });
    const agregat = new AgregatRevisions();
    const suivi = new SuiviTable({ lignes: () => [...rows], taille: () => rows.length }, lireRevision, agregat);
    suivi.aJour();
    expect(suivi.reconstructions).toBe(1);
    rows.push({ id: "n", rating: 1, state_before: "review", reviewed_at: new Date(MAINTENANT).toISOString() });
    suivi.marquer();
    suivi.aJour();
    expect(suivi.reconstructions).toBe(1);
    expect(agregat.retention()).toBeCloseTo(5000 / 5001);
    for (let i = 0; i < rows.length; i++) rows[i] = { ...rows[i], id: String(rows[i]?.id) };
    suivi.marquer();
    suivi.aJour();
    expect(suivi.reconstructions).toBe(2);
    expect(agregat.septJours(MAINTENANT)).toBe(5001);
  });
});

describe("lireRevision", () => {
  it.each([
    [{ reviewed_at: "2025-03-10T12:00:00.000Z", state_before: "review", rating: 3 }, true, true],
    [{ reviewed_at: "2025-03-10T12:00:00.000Z", state_before: "review", rating: "2" }, true, false],
    [{ reviewed_at: "1969-12-31T23:59:59.999Z", state_before: "new", rating: 4 }, false, true],
    [{ reviewed_at: "2025-03-10", state_before: "learning", rating: null }, false, false],
  ])("packs %j", (row, revue, bonne) => {
    const e = lireRevision({ id: "l", ...row });
    expect([instantRevision(e), depuisRevue(e), reussie(e)]).toEqual([Date.parse(row.reviewed_at), revue, bonne]);
  });

  it.each([{ reviewed_at: "illisible" }, { reviewed_at: null }, {}])("reads %j as no instant", (row) => {
    expect(lireRevision({ id: "l", ...row })).toBeNaN();
  });
});

describe("instantDe", () => {
  it.each([
    "2025-03-10T12:00:00.000Z",
    "2024-02-29T23:59:59.999Z",
    "1999-12-31T00:00:00.001Z",
    "2025-03-10T12:00:00Z",
    "2025-03-10T13:00:00.000+01:00",
    "2025-03-10",
    "2025-02-31T00:00:00.000Z",
    "2025-13-01T00:00:00.000Z",
    "2025-0a-01T00:00:00.000Z",
    "n'importe quoi",
    "",
  ])("reads %j as the general parser does", (texte) => {
    expect(instantDe(texte)).toEqual(Date.parse(texte));
  });
});

describe("jourLocal", () => {
  // The local date's own fields say which day an instant falls on.
  const jourAttendu = (ms: number): number => {
    const d = new Date(ms);
    return Date.UTC(d.getFullYear(), d.getMonth(), d.getDate()) / JOUR_MS;
  };

  it.each([
    ["the spring change", Date.UTC(2025, 2, 10)],
    ["the autumn change", Date.UTC(2025, 9, 15)],
    ["the turn of 1970", Date.UTC(1969, 11, 10)],
  ])("counts local days across %s, in any order of instants", (_, debut) => {
    // Every 7 minutes over 40 days (several blocks of cached offsets), read
    // first in a scrambled order, then in order.
    const instants = Array.from({ length: (40 * JOUR_MS) / 420_000 }, (_, i) => debut + i * 420_000);
    const h = hasard(7);
    const melanges = [...instants].sort(() => h() - 0.5);
    for (const ms of [...melanges, ...instants]) if (jourLocal(ms) !== jourAttendu(ms)) expect([ms, jourLocal(ms)]).toEqual([ms, jourAttendu(ms)]);
  });
});
