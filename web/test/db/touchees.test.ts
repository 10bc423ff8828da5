// The followers of the window's tables fed by the rows each change touched:
// the local database's log of them (puts, deletions, reloads), then the
// facade's indexes, the annotation store and the study queue kept up to date
// through random changes, against the same followers built afresh over the
// same database, and without walking a table after a mere put.
process.env.TZ = "Europe/Paris";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { accesFacadeDe, creerFacade } from "../../src/api";
import { creerMagasin, type AccesMagasin } from "../../src/cours/annotations";
import { creerPassages } from "../../src/cours/passages";
import { accesDepuisBase, creerOperationsDecks } from "../../src/decks";
import type { BaseLocale, TableName } from "../../src/db";
import { installerTransport } from "../../src/lib/shell";
import { creerArbre, accesArbreDe } from "../../src/sync";
import { installerHarness, type Harness } from "../harness";
import { hasardSeme } from "../hasard";
import { fenetre, horlogeEssai, nouveauDossier } from "./outils";

let harness: Harness;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const T = Date.UTC(2025, 2, 10, 12, 0, 0);

async function ouverte() {
  const horloge = horlogeEssai(T);
  const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
  expect((await f.base.initLocalDB()).status).toBe("ready");
  return { f, horloge };
}

describe("the rows a change touched", () => {
  it("are logged per table in order (puts, deletions, a chunk), and unknown across a reload", async () => {
    const { f } = await ouverte();
    const db = f.base.localDB;
    const v0 = db.version("mistakes");
    await f.base.writeRow("mistakes", "m1", { title: "A" });
    await f.base.writeRow("exams", "e1", { title: "X" });
    await f.base.writeRow("mistakes", "m2", { title: "B" });
    await db.delete("mistakes", "m1");
    db.putMany("mistakes", [
      { id: "m3", title: "C" },
      { id: "m4", title: "D" },
    ]);
    expect(db.touchees("mistakes", v0)).toEqual({ ids: ["m1", "m2", "m1", "m3", "m4"], suppressions: [false, false, true, false, false] });
    expect(db.touchees("mistakes", v0 + 2)).toEqual({ ids: ["m1", "m3", "m4"], suppressions: [true, false, false] });
    expect(db.touchees("mistakes", db.version("mistakes"))).toEqual({ ids: [], suppressions: [] });
    expect(db.touchees("mistakes", db.version("mistakes") + 1)).toBeNull();
    await f.base.flushLocalWrites();
    const avant = db.version("mistakes");
    await f.base.initLocalDB();
    expect(db.touchees("mistakes", avant)).toBeNull();
    expect(db.getSync("mistakes", "m3")).toMatchObject({ title: "C" });
  });
});

/** The annotation store over a window's database, as the window builds it. */
function magasinSur(base: BaseLocale, compte: (table: string) => void) {
  const acces: AccesMagasin = {
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => (compte(table), base.localDB.valeurs(table)),
    taille: (table) => base.localDB.count(table),
    version: (table) => base.localDB.version(table),
    touchees: (table, depuis) => base.localDB.touchees(table, depuis),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => T,
    ecouterChangements: () => () => undefined,
    rangerFichierCarnet: async () => undefined,
    oublierFichierCarnet: async () => undefined,
  };
  return creerMagasin(acces);
}

function facadeSur(base: BaseLocale) {
  return creerFacade({
    base: accesFacadeDe(base),
    equivalence: creerArbre(accesArbreDe(base)),
    noteMediaUrl: async (key) => ({ url: key }),
    relais: {},
    maintenant: () => T,
  });
}

const DOCS = ["d1", "d2", "d3"];
const DECKS = ["k1", "k2"];

describe("followers fed by the touched rows", () => {
  it.each([1, 2, 3, 4, 5, 6])("answer what followers built afresh answer, through random changes (seed %i)", async (graine) => {
    const { f } = await ouverte();
    const base = f.base;
    const h = hasardSeme(graine);
    const un = <T>(xs: readonly T[]): T => xs[Math.floor(h() * xs.length)] as T;
    // The tables walked by the followers under test (the fresh ones are not counted).
    const parcours = new Map<string, number>();
    let compter = true;
    const compte = (table: string): void => {
      if (compter) parcours.set(table, (parcours.get(table) ?? 0) + 1);
    };
    const valeurs = base.localDB.valeurs.bind(base.localDB);
    base.localDB.valeurs = ((table: TableName) => (compte(table), valeurs(table))) as typeof base.localDB.valeurs;
    for (const d of DECKS) await base.writeRow("decks", d, { name: d, position: DECKS.indexOf(d) });

    const magasin = magasinSur(base, compte);
    const facade = facadeSur(base);
    const file = creerOperationsDecks(accesDepuisBase(base, { maintenant: () => T, hasard: () => 0.5 }));
    const passes = creerPassages(base, () => T);
    const lire = async (m: ReturnType<typeof magasinSur>, fa: ReturnType<typeof facadeSur>, q: typeof file, p: typeof passes) => ({
      passes: [...p.lirePassagesParDocument().entries()],
      passesDe: DOCS.map((d) => p.lirePassages(d)),
      erreurs: m.listerErreurs({ tout: true }),
      annotations: DOCS.map((d) => m.listerAnnotations(d)),
      decks: fa.immediat.listDecks(),
      notes: JSON.parse(JSON.stringify(fa.index.notes.entrees())) as unknown,
      // As JSON: the counters mark entries with their own symbols.
      cartes: JSON.parse(JSON.stringify(fa.index.cartes.entrees())) as unknown,
      file: await Promise.all(DECKS.map((deckId) => q.buildStudyQueue({ deckId }))),
    });

    compter = false;
    await lire(magasin, facade, file, passes); // built once: what follows is kept up to date
    let prochain = 0;
    const ids: Record<string, string[]> = { mistakes: [], doc_annotations: [], notes: [], cards: [], doc_passes: [] };
    const ligne = (table: string, id: string): Record<string, unknown> => {
      switch (table) {
        case "mistakes":
          return { document_id: un(DOCS), title: `erreur ${id} ${Math.floor(h() * 9)}`, status: h() < 0.3 ? "archive" : "ouverte" };
        case "doc_annotations":
          return {
            document_id: un(DOCS),
            page: 1 + Math.floor(h() * 4),
            kind: "surlignage",
            geometry: { rects: [{ x: 10, y: 20 + Math.floor(h() * 50), l: 30, h: 2 }] },
            color: "#FDE68A",
          };
        case "doc_passes":
          return { document_id: h() < 0.1 ? "" : un(DOCS), rank: 1 + Math.floor(h() * 6), minutes: h() < 0.5 ? null : 10 };
        case "notes":
          return { deck_id: un(DECKS), note_type: "basic", fields: { front: `q${id}`, back: "r" }, created_at: new Date(T - Math.floor(h() * 9e6)).toISOString() };
        default:
          return {
            note_id: un(ids.notes!) ?? "n?",
            ord: 0,
            state: h() < 0.5 ? "new" : "review",
            due: new Date(T + Math.floor((h() - 0.6) * 4e8)).toISOString(),
            stability: 1 + h() * 20,
            suspended: h() < 0.1,
          };
      }
    };

    // Since the last read: a reload or a hard deletion of a held row, which walk.
    let marche = false;
    for (let pas = 0; pas < 80; pas++) {
      const table = un(["mistakes", "doc_annotations", "notes", "cards", "doc_passes"] as const);
      const liste = ids[table]!;
      const quoi = h();
      if (quoi < 0.45 || liste.length === 0) {
        const id = `${table[0]}${prochain++}`;
        liste.push(id);
        await base.writeRow(table, id, ligne(table, id));
      } else if (quoi < 0.75) {
        const id = un(liste);
        await base.writeRow(table, id, ligne(table, id));
      } else if (quoi < 0.8) {
        // A deletion kept as a row (as one from another device arrives).
        const id = un(liste);
        await base.localDB.put(table, { ...base.localDB.getSync(table, id), id, deleted_at: new Date(T).toISOString() });
      } else if (quoi < 0.93) {
        const id = un(liste);
        await (h() < 0.5 ? base.removeRow(table, id) : base.localDB.delete(table, id));
        liste.splice(liste.indexOf(id), 1);
        marche = true;
      } else {
        await base.flushLocalWrites();
        await base.initLocalDB();
        marche = true;
      }
      if (h() < 0.3 && pas < 79) continue; // several changes before the next read
      parcours.clear();
      compter = true;
      const suivis = await lire(magasin, facade, file, passes);
      const rienQueDesPuts = !marche;
      marche = false;
      compter = false;
      // After puts alone, no follower walked a table it follows.
      if (rienQueDesPuts) expect([...parcours.entries()].filter(([t]) => t in ids)).toEqual([]);
      const frais = facadeSur(base);
      const file2 = creerOperationsDecks(accesDepuisBase(base, { maintenant: () => T, hasard: () => 0.5 }));
      expect(suivis).toEqual(await lire(magasinSur(base, compte), frais, file2, creerPassages(base, () => T)));
      frais.fermer();
    }
    facade.fermer();
    magasin.arreter();
    await base.flushLocalWrites();
  });
});
