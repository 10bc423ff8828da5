// The review-log index against a from-scratch oracle: random sequences of
// this window's own writes (told to the index), writes from elsewhere (not
// told), reloads and the passing of time, across the spring clock change.
// A seed that once failed stays in REGRESSIONS.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { IndexDesRevisions, jourCalendaire, type LigneRevision, type VueDesRevisions } from "../../src/decks/index-revisions";
import { TableColonnes, type TableMemoire } from "../../src/db/table-colonnes";
import { hasardSeme } from "../hasard";

const HEURE = 3_600_000;
const JOUR = 86_400_000;
const DEBUT = Date.parse("2024-03-28T12:00:00.000Z");

const REGRESSIONS: number[] = [];

/** What the index should answer, read from the table itself. */
type Table = Pick<TableMemoire, "values">;

function oracleDepuis(table: Table, jour: number): string[] {
  const ids: string[] = [];
  for (const row of table.values()) {
    const ms = typeof row.reviewed_at === "string" ? Date.parse(row.reviewed_at) : Number.NaN;
    if (Number.isFinite(ms) && jourCalendaire(ms) >= jour) ids.push(`${row.id}@${String(row.reviewed_at)}`);
  }
  return ids.sort();
}

function oracleCarte(table: Table, carte: string): string[] {
  return ([...table.values()] as LigneRevision[]).filter((r) => r.card_id === carte).map((r) => `${r.id}@${String(r.reviewed_at)}`).sort();
}

const vue = (rows: LigneRevision[]): string[] => rows.map((r) => `${r.id}@${String(r.reviewed_at)}`).sort();

/**
 * With `evenements`, the index follows change events: every write, this
 * window's own included, fires one (`marquer`), and this window's own writes
 * run inside `ecrituresPropres`, as the deck operations do.
 */
const canonique = (v: unknown): boolean => typeof v === "string" && v.length === 24 && !Number.isNaN(Date.parse(v));

/**
 * The table loaded as the page holds review logs: column-wise, in parts.
 * Each run of rows whose instants are all canonical is a column part holding
 * them as numbers, as a snapshot does; the first half of any other run a
 * column part holding values, the rest a row part.
 */
function enColonnes(rows: readonly LigneRevision[]): TableColonnes {
  const noms = ["card_id", "id", "reviewed_at", "state_before"];
  const t = new TableColonnes();
  let i = 0;
  while (i < rows.length) {
    const forme = canonique(rows[i]!.reviewed_at);
    let j = i;
    while (j < rows.length && canonique(rows[j]!.reviewed_at) === forme) j++;
    const run = rows.slice(i, j);
    if (forme) {
      t.ajouterPartie({
        lignes: run.length,
        noms,
        colonnes: noms.map((nom) =>
          nom === "reviewed_at"
            ? { sorte: "instant", v: Float64Array.from(run, (r) => Date.parse(r.reviewed_at as string)), nuls: null }
            : { sorte: "valeurs", v: run.map((r) => r[nom]) },
        ),
      });
    } else {
      const moitie = run.length >> 1;
      const debut = run.slice(0, moitie);
      t.ajouterPartie({ lignes: debut.length, noms, colonnes: noms.map((nom) => ({ sorte: "valeurs", v: debut.map((r) => r[nom]) })) });
      t.ajouterPartie(run.slice(moitie));
    }
    i = j;
  }
  return t;
}

/**
 * With `touchees`, the table also says which ids its changes touched, as the
 * page's database does: a log of the last few, forgotten past a reload. With
 * `tranches`, the index is often prepared a few slices of three rows at a
 * time, as the page does after loading, before and after a step's writes:
 * the writes, reloads and questions meet a rebuild under way.
 */
function derouler(
  graine: number,
  { pas = 300, evenements = false, compacte = false, touchees = false, tranches = false } = {},
): void {
  const hasard = hasardSeme(graine);
  const entier = (n: number) => Math.floor(hasard() * n);
  let table: TableMemoire = new Map<string, LigneRevision>();
  let version = 0;
  let plancher = 0;
  const journal: [number, string][] = [];
  const noter = (id?: string): void => {
    version++;
    if (id === undefined || journal.length >= 30) {
      journal.length = 0;
      plancher = version;
    } else journal.push([version, id]);
  };
  const poser = (row: LigneRevision): void => {
    table.set(row.id, row);
    noter(row.id);
  };
  const oter = (id: string): void => {
    table.delete(id);
    noter(id);
  };
  const index = new IndexDesRevisions({
    taille: () => table.size,
    lignes: () => table.values() as Iterable<LigneRevision>,
    get: (id) => table.get(id) as LigneRevision | undefined,
    compacte: () => (table instanceof TableColonnes ? (table as unknown as VueDesRevisions) : undefined),
    ...(touchees
      ? {
          version: () => version,
          touchees: (depuis: number) => (depuis < plancher ? null : { ids: journal.filter(([v]) => v > depuis).map(([, id]) => id) }),
        }
      : {}),
  }, tranches ? { lignesEntreHeures: 3 } : {});
  // Each call past its deadline walks one slice of rows.
  const preparerUnPeu = (): void => {
    if (tranches && hasard() < 0.5) for (let t = 1 + entier(3); t > 0; t--) index.preparer(maintenant, 0, () => 1);
  };
  if (evenements) index.suivreLesChangements();
  const evenement = (): void => {
    if (evenements) index.marquer();
  };
  const propre = (ecrire: () => void): void => {
    if (evenements) index.ecrituresPropres(ecrire);
    else ecrire();
  };
  let maintenant = DEBUT;
  let n = 0;

  const nouvelle = (): LigneRevision => {
    const quand = maintenant - entier(12 * 24) * HEURE + entier(2 * HEURE);
    const forme = entier(20);
    const reviewed_at =
      forme === 0 ? "pas une date" : forme === 1 ? new Date(quand).toISOString().replace(".000Z", "Z") : new Date(quand).toISOString();
    return { id: `L${++n}`, card_id: `C${entier(15)}`, reviewed_at, state_before: "new" };
  };
  const auHasard = (): LigneRevision | undefined => {
    const ids = [...table.values()].map((r) => String(r.id));
    return ids.length ? (table.get(ids[entier(ids.length)]!) as LigneRevision) : undefined;
  };

  for (let i = 0; i < 40; i++) {
    const row = nouvelle();
    table.set(row.id, row);
  }
  if (compacte) table = enColonnes([...table.values()] as LigneRevision[]);

  for (let p = 0; p < pas; p++) {
    preparerUnPeu();
    const action = entier(10);
    if (action <= 2) {
      // this window grades
      index.synchroniser(maintenant);
      const row = { ...nouvelle(), reviewed_at: new Date(maintenant).toISOString() };
      propre(() => {
        poser(row);
        evenement();
        index.apresAjout(row);
      });
    } else if (action === 3) {
      // this window undoes a grade
      const row = auHasard();
      if (row) {
        index.synchroniser(maintenant);
        propre(() => {
          oter(row.id);
          evenement();
          index.apresSuppression(row);
        });
      }
    } else if (action === 4) {
      // another window or device adds or removes a log
      if (hasard() < 0.6) {
        poser(nouvelle());
      } else {
        const row = auHasard();
        if (row) oter(row.id);
      }
      evenement();
    } else if (action === 5) {
      // a log of the recent days replaced from elsewhere (same count)
      const row = auHasard();
      if (row && typeof row.reviewed_at === "string" && jourCalendaire(Date.parse(row.reviewed_at)) >= jourCalendaire(maintenant) - 1) {
        poser({ ...row, card_id: `C${entier(15)}` });
        evenement();
      }
    } else if (action === 6) {
      // a reload: every row object replaced by a copy
      const copies = ([...table.values()] as LigneRevision[]).map((row) => ({ ...row }));
      if (compacte) {
        table = enColonnes(copies);
        noter();
      } else for (const row of copies) poser(row);
      evenement();
    } else {
      maintenant += entier(7 * HEURE);
    }

    preparerUnPeu();
    const aujourdhui = jourCalendaire(maintenant);
    expect(vue(index.duJour(maintenant)), `graine ${graine}, pas ${p}: aujourd'hui`).toEqual(oracleDepuis(table, aujourdhui));
    if (p % 7 === 0) {
      const jour = aujourdhui - entier(14);
      expect(vue(index.depuisJour(maintenant, jour)), `graine ${graine}, pas ${p}: depuis ${jour}`).toEqual(oracleDepuis(table, jour));
    }
    if (p % 5 === 0) {
      const carte = `C${entier(15)}`;
      expect(vue(index.deLaCarte(maintenant, carte)), `graine ${graine}, pas ${p}: carte ${carte}`).toEqual(oracleCarte(table, carte));
    }
  }
}

describe("review-log index", () => {
  it.each([...REGRESSIONS, ...Array.from({ length: 40 }, (_, i) => i + 1)])("matches the oracle, seed %i", (graine) => {
    derouler(graine);
  });

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("matches the oracle when it follows change events, seed %i", (graine) => {
    derouler(graine, { evenements: true });
  });

  it.each([1, 2, 3, 4, 5, 6])("matches the oracle over a column-wise table, seed %i", (graine) => {
    derouler(graine, { evenements: graine % 2 === 0, compacte: true });
  });

  it.each([1, 2, 3, 4, 5, 6])("matches the oracle when the table says which ids changed, seed %i", (graine) => {
    derouler(graine, { evenements: true, compacte: graine % 2 === 0, touchees: true });
  });

  it.each([1, 2, 3, 4, 5, 6, 7, 8])("matches the oracle with rebuilds walked a slice at a time, seed %i", (graine) => {
    derouler(graine, { evenements: graine % 2 === 0, compacte: true, touchees: graine % 4 < 2, tranches: true });
  });

  it("walks a column-wise table a slice at a time; a question or a new table meanwhile gets whole answers", () => {
    const rows = (n: number, prefixe: string): LigneRevision[] =>
      Array.from({ length: n }, (_, i) => ({ id: `${prefixe}${i}`, card_id: `c${i % 7}`, reviewed_at: new Date(DEBUT - (i % 60) * HEURE).toISOString(), state_before: "new" }));
    let table = enColonnes(rows(1000, "a"));
    const index = new IndexDesRevisions(
      { taille: () => table.size, lignes: () => table.values() as Iterable<LigneRevision>, get: (id) => table.get(id) as LigneRevision | undefined, compacte: () => table as unknown as VueDesRevisions },
      { lignesEntreHeures: 100 },
    );
    const aujourdhui = jourCalendaire(DEBUT);
    // Past its deadline, each call walks 100 rows: ten calls, the last one true.
    const reponses: boolean[] = [];
    for (let i = 0; i < 12 && reponses.at(-1) !== true; i++) reponses.push(index.preparer(DEBUT, 0, () => 1));
    expect(reponses).toEqual([...Array<boolean>(9).fill(false), true]);
    expect(vue(index.duJour(DEBUT))).toEqual(oracleDepuis(table, aujourdhui));
    expect(index.reconstructions).toBe(1);
    // A log deleted elsewhere calls for a rebuild, walked by slices too; a log
    // arrives from elsewhere, then a question comes midway.
    table.delete("a5");
    expect(index.preparer(DEBUT, 0, () => 1)).toBe(false);
    expect(index.preparer(DEBUT, 0, () => 1)).toBe(false);
    table.set("neuf", { id: "neuf", card_id: "c0", reviewed_at: new Date(DEBUT).toISOString(), state_before: "new" });
    const hier = aujourdhui - 1;
    expect(vue(index.depuisJour(DEBUT, hier))).toEqual(oracleDepuis(table, hier));
    expect(vue(index.deLaCarte(DEBUT, "c0"))).toEqual(oracleCarte(table, "c0"));
    expect(index.reconstructions).toBe(2);
    // In step with the table: nothing to walk.
    expect(index.preparer(DEBUT, 0, () => 1)).toBe(true);
    // The table replaced (a reload) during a rebuild: the walk starts again on the new one.
    table = enColonnes(rows(1000, "b"));
    expect(index.preparer(DEBUT, 0, () => 1)).toBe(false);
    table = enColonnes(rows(300, "c"));
    let appels = 0;
    while (!index.preparer(DEBUT, 0, () => 1)) appels++;
    expect(appels).toBe(2);
    expect(vue(index.depuisJour(DEBUT, hier))).toEqual(oracleDepuis(table, hier));
    expect(index.reconstructions).toBe(4);
    // With time left, one call walks the whole table.
    table = enColonnes(rows(1000, "d"));
    expect(index.preparer(DEBUT, Number.POSITIVE_INFINITY, () => 0)).toBe(true);
    expect(vue(index.duJour(DEBUT))).toEqual(oracleDepuis(table, aujourdhui));
  });

  it("reads a part's instants where they lie: nulls, parts without them, rows around the cut-off and midnight", () => {
    const aujourdhui = jourCalendaire(DEBUT);
    // Local midnights of today and yesterday, and instants just around them and two days back.
    const minuit = (jour: number): number => {
      let ms = jour * JOUR;
      while (jourCalendaire(ms) < jour) ms += 15 * 60_000;
      while (jourCalendaire(ms - 1) >= jour) ms -= 15 * 60_000;
      return ms;
    };
    const instants = [minuit(aujourdhui), minuit(aujourdhui - 1), minuit(aujourdhui - 2), (aujourdhui - 3) * JOUR, DEBUT]
      .flatMap((ms) => [ms - 1, ms, ms + 1]);
    const partie = (prefixe: string, valeurs: (number | null)[]) => {
      const nuls = Uint8Array.from(valeurs, (v) => (v === null ? 1 : 0));
      return {
        lignes: valeurs.length,
        noms: ["id", "card_id", "reviewed_at"],
        colonnes: [
          { sorte: "valeurs" as const, v: valeurs.map((_, i) => `${prefixe}${i}`) },
          { sorte: "valeurs" as const, v: valeurs.map((_, i) => `c${i % 3}`) },
          { sorte: "instant" as const, v: Float64Array.from(valeurs, (v) => v ?? 0), nuls: nuls.some((n) => n !== 0) ? nuls : null },
        ],
      };
    };
    // `deplace`: the position in part "a" of a log moved to now (a reload that changed it).
    const charger = (deplace = -1): TableColonnes => {
    const table = new TableColonnes();
    table.ajouterPartie(partie("a", instants.map((ms, i) => (i === deplace ? DEBUT : ms))));
    // The same instants as texts (one unreadable), then as rows.
    table.ajouterPartie({
      lignes: instants.length + 1,
      noms: ["id", "card_id", "reviewed_at"],
      colonnes: [
        { sorte: "valeurs", v: [...instants.map((_, i) => `b${i}`), "b-x"] },
        { sorte: "valeurs", v: [...instants.map(() => "c1"), "c1"] },
        { sorte: "valeurs", v: [...instants.map((ms) => new Date(ms).toISOString()), "hier"] },
      ],
    });
    table.ajouterPartie(instants.map((ms, i) => ({ id: `r${i}`, card_id: "c2", reviewed_at: new Date(ms).toISOString() })));
    table.ajouterPartie(partie("d", [null, ...instants, null, instants[1]!]));
    // A loaded row replaced walks as itself.
    table.set("a4", { id: "a4", card_id: "c0", reviewed_at: new Date(DEBUT).toISOString() });
    return table;
    };
    let table = charger();
    const index = new IndexDesRevisions({
      taille: () => table.size,
      lignes: () => table.values() as Iterable<LigneRevision>,
      get: (id) => table.get(id) as LigneRevision | undefined,
      compacte: () => table as unknown as VueDesRevisions,
    });
    expect(vue(index.duJour(DEBUT))).toEqual(oracleDepuis(table, aujourdhui));
    expect(index.duJour(DEBUT).length).toBeGreaterThan(8);
    expect(vue(index.depuisJour(DEBUT, aujourdhui - 1))).toEqual(oracleDepuis(table, aujourdhui - 1));
    expect(index.reconstructions).toBe(1);
    expect(vue(index.depuisJour(DEBUT, aujourdhui - 3))).toEqual(oracleDepuis(table, aujourdhui - 3));
    // Reloaded with as many rows, yesterday's first log (just after its
    // midnight) now today's: the index reads the new table, here too when
    // every recent log was held as its position.
    table = charger(5);
    index.marquer();
    expect(vue(index.duJour(DEBUT))).toEqual(oracleDepuis(table, aujourdhui));
    expect(index.duJour(DEBUT).map((r) => r.id)).toContain("a5");
    const hier = [minuit(aujourdhui - 1) + 1, minuit(aujourdhui - 1) + HEURE];
    let seule = new TableColonnes();
    seule.ajouterPartie(partie("h", hier));
    const index2 = new IndexDesRevisions({
      taille: () => seule.size,
      lignes: () => seule.values() as Iterable<LigneRevision>,
      get: (id) => seule.get(id) as LigneRevision | undefined,
      compacte: () => seule as unknown as VueDesRevisions,
    });
    expect(index2.duJour(DEBUT)).toEqual([]);
    seule = new TableColonnes();
    seule.ajouterPartie(partie("h", [DEBUT, hier[1]!]));
    index2.marquer();
    expect(vue(index2.duJour(DEBUT))).toEqual(oracleDepuis(seule, aujourdhui));
    expect(index2.duJour(DEBUT).map((r) => r.id)).toEqual(["h0"]);
  });

  it("following change events, looks nothing up between changes, and its own writes are no change", () => {
    const table = new Map<string, LigneRevision>();
    for (let i = 0; i < 500; i++) table.set(`o${i}`, { id: `o${i}`, card_id: "c", reviewed_at: new Date(DEBUT - (i % 3) * HEURE).toISOString() });
    let lectures = 0;
    const index = new IndexDesRevisions({
      taille: () => table.size,
      lignes: () => table.values(),
      get: (id) => {
        lectures++;
        return table.get(id);
      },
    });
    index.suivreLesChangements();
    expect(index.duJour(DEBUT)).toHaveLength(500);
    lectures = 0;
    for (let i = 0; i < 10; i++) {
      index.synchroniser(DEBUT);
      const row = { id: `n${i}`, card_id: "c", reviewed_at: new Date(DEBUT).toISOString() };
      index.ecrituresPropres(() => {
        table.set(row.id, row);
        index.marquer();
        index.apresAjout(row);
      });
    }
    expect(index.duJour(DEBUT)).toHaveLength(510);
    expect(lectures).toBe(0);
    // A log replaced elsewhere is seen once its change event has come.
    table.set("o1", { ...table.get("o1")!, card_id: "d" });
    index.marquer();
    expect(index.deLaCarte(DEBUT, "d")).toHaveLength(1);
    expect(lectures).toBeGreaterThan(0);
  });

  it("with the ids a change touched, looks up those alone", () => {
    const table = new Map<string, LigneRevision>();
    for (let i = 0; i < 500; i++) table.set(`o${i}`, { id: `o${i}`, card_id: "c", reviewed_at: new Date(DEBUT - (i % 30) * HEURE).toISOString() });
    table.set("ancien", { id: "ancien", card_id: "c", reviewed_at: new Date(DEBUT - 5 * JOUR).toISOString() });
    const depuis = (jour: number): string[] => oracleDepuis(table, jour);
    let version = 0;
    const journal: string[][] = [];
    const lues: string[] = [];
    const index = new IndexDesRevisions({
      taille: () => table.size,
      lignes: () => table.values(),
      get: (id) => {
        lues.push(id);
        return table.get(id);
      },
      version: () => version,
      touchees: (v) => ({ ids: journal.slice(v).flat() }),
    });
    index.suivreLesChangements();
    const hier = jourCalendaire(DEBUT) - 1;
    expect(vue(index.depuisJour(DEBUT, hier))).toEqual(depuis(hier));
    // Another table changed: the event comes, the logs' version has not moved.
    index.marquer();
    expect(vue(index.depuisJour(DEBUT, hier))).toEqual(depuis(hier));
    expect(lues).toEqual([]);
    // Written elsewhere: an old log rewritten (older days are not checked), one of yesterday replaced.
    table.set("ancien", { ...table.get("ancien")! });
    table.set("o20", { ...table.get("o20")!, card_id: "d" });
    journal.push(["ancien"], ["o20"]);
    version = 2;
    index.marquer();
    expect(index.deLaCarte(DEBUT, "d").map((r) => r.id)).toEqual(["o20"]);
    expect(lues).toEqual(["o20"]);
    expect(index.reconstructions).toBe(2);
  });

  it("follows this window's writes without rebuilding", () => {
    const table = new Map<string, LigneRevision>();
    for (let i = 0; i < 1000; i++) table.set(`o${i}`, { id: `o${i}`, card_id: "c", reviewed_at: new Date(DEBUT - (i + 30) * JOUR).toISOString() });
    const index = new IndexDesRevisions({ taille: () => table.size, lignes: () => table.values(), get: (id) => table.get(id) });
    expect(index.duJour(DEBUT)).toEqual([]);
    const avant = index.reconstructions;
    for (let i = 0; i < 20; i++) {
      index.synchroniser(DEBUT);
      const row = { id: `n${i}`, card_id: "c", reviewed_at: new Date(DEBUT + i).toISOString() };
      table.set(row.id, row);
      index.apresAjout(row);
      expect(index.duJour(DEBUT)).toHaveLength(i + 1);
    }
    expect(index.reconstructions).toBe(avant);
    // Logs arriving from elsewhere are indexed without a rebuild...
    table.set("ailleurs", { id: "ailleurs", card_id: "c", reviewed_at: new Date(DEBUT).toISOString() });
    table.set("ailleurs-2", { id: "ailleurs-2", card_id: "d", reviewed_at: new Date(DEBUT).toISOString() });
    expect(index.duJour(DEBUT)).toHaveLength(22);
    expect(index.deLaCarte(DEBUT, "d")).toHaveLength(1);
    // ...as after this window undoes its last grades...
    for (const id of ["ailleurs-2", "ailleurs"]) {
      index.synchroniser(DEBUT);
      const row = table.get(id)!;
      table.delete(id);
      index.apresSuppression(row);
    }
    table.set("encore", { id: "encore", card_id: "c", reviewed_at: new Date(DEBUT).toISOString() });
    expect(index.duJour(DEBUT)).toHaveLength(21);
    expect(index.reconstructions).toBe(avant);
    // ...but a deletion made elsewhere, or an old row rewritten before new ones arrive, rebuilds.
    table.delete("o5");
    expect(index.duJour(DEBUT)).toHaveLength(21);
    expect(index.reconstructions).toBe(avant + 1);
    table.set("encore", { ...table.get("encore")! });
    table.set("plus", { id: "plus", card_id: "c", reviewed_at: new Date(DEBUT).toISOString() });
    expect(index.duJour(DEBUT)).toHaveLength(22);
    expect(index.reconstructions).toBe(avant + 2);
  });
});
