// The analytics snapshot kept from table changes equals the full
// recomputation from the rows, on a real local database (the harness's
// vault), through a seeded history of added, replaced, marked-deleted and
// removed logs and cards, for each window and across midnight.
process.env.TZ = "Europe/Paris";

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { creerBaseLocale, type BaseLocale, type LigneBrute } from "../../../src/db";
import { analyseComplete } from "../../../src/frame/analytique";
import { creerSuiviAnalyse } from "../../../src/frame/suivi-analyse";
import { TableColonnes } from "../../../src/db/table-colonnes";
import { executerParTranches } from "../../../src/lib/tranches";
import { installerHarness, type Harness } from "../../harness";
import { canalEssai, horlogeEssai, nouveauDossier, pontEssai } from "../../db/outils";

let harness: Harness;
beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  await harness.fermer();
});

function hasard(graine: number): () => number {
  let s = graine >>> 0;
  return () => {
    s = (s * 1664525 + 1013904223) >>> 0;
    return s / 4294967296;
  };
}

const JOUR = 86_400_000;
const ETATS = ["new", "learning", "review", "relearning", "review", ""];

describe("analytics follower", () => {
  it.each([1, 7, 42])("equals the full recomputation after each step (seed %i)", async (graine) => {
    const h = hasard(graine);
    const cible = new EventTarget();
    const horloge = horlogeEssai(Date.UTC(2025, 2, 10, 12, 0, 0));
    const base: BaseLocale = creerBaseLocale({
      pont: pontEssai(await nouveauDossier(harness)),
      cible,
      canal: canalEssai().canal,
      maintenant: horloge.maintenant,
      planifier: (f) => void setTimeout(f, 0),
    });
    expect((await base.initLocalDB()).status).toBe("ready");
    const source = (table: "review_logs" | "cards") => ({
      lignes: () => base.localDB.valeurs(table),
      taille: () => base.localDB.count(table),
    });
    const suivi = creerSuiviAnalyse({ logs: source("review_logs"), cartes: source("cards") }, cible);

    let maintenant = Date.UTC(2025, 2, 10, 21, 0, 0);
    const log = (): LigneBrute => {
      const r = h();
      return {
        card_id: "c",
        rating: r < 0.05 ? "x" : 1 + Math.floor(h() * 4),
        state_before: ETATS[Math.floor(h() * ETATS.length)],
        duration_ms: r < 0.1 ? null : r < 0.15 ? -5000 : Math.floor(h() * 90_000),
        reviewed_at: r > 0.97 ? "illisible" : new Date(maintenant - Math.floor(h() * 70 * JOUR)).toISOString(),
      };
    };
    const carte = (): LigneBrute => ({ note_id: "n", state: ETATS[Math.floor(h() * ETATS.length)], scheduled_days: Math.floor(h() * 40) });

    for (let i = 0; i < 300; i++) await base.writeRow("review_logs", `l${i}`, log());
    for (let i = 0; i < 60; i++) await base.writeRow("cards", `c${i}`, carte());

    for (let etape = 0; etape < 25; etape++) {
      const n = 3 + Math.floor(h() * 6);
      for (let k = 0; k < n; k++) {
        const choix = h();
        const table = h() < 0.6 ? "review_logs" : "cards";
        const ids = [...base.localDB.valeurs(table)].map((row) => String(row.id));
        const id = ids[Math.floor(h() * ids.length)] ?? "x";
        if (choix < 0.35) await base.writeRow(table, `${table}-${etape}-${k}`, table === "cards" ? carte() : log());
        else if (choix < 0.65) await base.writeRow(table, id, table === "cards" ? carte() : log());
        else if (choix < 0.8) await base.removeRow(table, id);
        else {
          // Marked deleted from another device: still a log, no longer a live card.
          const row = base.localDB.getSync(table, id);
          if (row) await base.localDB.put(table, { ...row, deleted_at: new Date(maintenant).toISOString() });
          base.notifierChangement();
        }
      }
      // Time moves on, across midnight now and then.
      maintenant += Math.floor(h() * 8) * 3_600_000;
      const date = new Date(maintenant);
      for (const fenetre of [14, 30, 60]) {
        const attendu = analyseComplete(base.localDB.getAllSync("review_logs"), base.localDB.getAllSync("cards"), fenetre, date);
        expect(suivi.analyse(fenetre, date), `étape ${etape}, fenêtre ${fenetre}`).toEqual(attendu);
      }
    }
    // A snapshot after changes costs its own rows, not a rebuild.
    expect(suivi.index.logs.reconstructions).toBe(1);
    suivi.fermer();
    await base.flushLocalWrites();
  });
});

describe("analytics follower over logs held column-wise", () => {
  it("reads instants held as numbers as it reads their texts, and keeps every duration", () => {
    const h = hasard(5);
    const maintenant = Date.UTC(2025, 2, 10, 21, 0, 0);
    const logs: LigneBrute[] = Array.from({ length: 200 }, (_, i) => ({
      id: `l${i}`,
      duration_ms: Math.floor(h() * 90_000),
      rating: 1 + Math.floor(h() * 4),
      reviewed_at: new Date(maintenant - Math.floor(h() * 70 * JOUR)).toISOString(),
      state_before: ETATS[Math.floor(h() * ETATS.length)],
    }));
    const noms = ["duration_ms", "id", "rating", "reviewed_at", "state_before"];
    const table = new TableColonnes();
    // A part holding the instants as numbers (one of them null), then a row part;
    // durations too long or not whole are kept as they are.
    logs[3] = { ...logs[3], reviewed_at: null };
    logs[5] = { ...logs[5], duration_ms: 2 ** 31, state_before: "review" };
    logs[160] = { ...logs[160], duration_ms: 1234.5 };
    const partie = logs.slice(0, 150);
    table.ajouterPartie({
      lignes: partie.length,
      noms,
      colonnes: noms.map((nom) =>
        nom === "reviewed_at"
          ? {
              sorte: "instant",
              v: Float64Array.from(partie, (r) => (r.reviewed_at === null ? 0 : Date.parse(r.reviewed_at as string))),
              nuls: Uint8Array.from(partie, (r) => (r.reviewed_at === null ? 1 : 0)),
            }
          : { sorte: "valeurs", v: partie.map((r) => r[nom]) },
      ),
    });
    table.ajouterPartie(logs.slice(150));
    const cartes = { lignes: () => [], taille: () => 0 };
    const suivi = creerSuiviAnalyse(
      { logs: { lignes: () => table.values(), taille: () => table.size, compacte: () => table }, cartes },
      null,
    );
    const date = new Date(maintenant);
    for (const fenetre of [14, 60]) {
      expect(suivi.analyse(fenetre, date)).toEqual(analyseComplete(logs, [], fenetre, date));
    }
  });
});

describe("analytics follower brought up to date in short tasks", () => {
  it("gives the full recomputation, at start and after a pull of many logs, letting timers run meanwhile", async () => {
    const h = hasard(11);
    const maintenant = Date.UTC(2025, 2, 10, 21, 0, 0);
    const log = (i: number): LigneBrute => ({
      id: `l${i}`,
      duration_ms: Math.floor(h() * 90_000),
      rating: 1 + Math.floor(h() * 4),
      reviewed_at: new Date(maintenant - Math.floor(h() * 70 * JOUR)).toISOString(),
      state_before: ETATS[Math.floor(h() * ETATS.length)],
    });
    const table = new TableColonnes();
    table.ajouterPartie(Array.from({ length: 6_000 }, (_, i) => log(i)));
    const cartes = new Map<string, LigneBrute>();
    for (let i = 0; i < 3_000; i++) cartes.set(`c${i}`, { id: `c${i}`, state: ETATS[i % ETATS.length], scheduled_days: i % 40 });
    const cible = new EventTarget();
    const suivi = creerSuiviAnalyse(
      {
        logs: { lignes: () => table.values(), taille: () => table.size, compacte: () => table },
        cartes: { lignes: () => cartes.values(), taille: () => cartes.size },
      },
      cible,
    );
    const date = new Date(maintenant);
    const enTranches = async (pendant = (): void => {}): Promise<number> => {
      let tours = 0;
      const minuteur = setInterval(() => tours++ || pendant(), 0);
      // No time for a task: each step is one, and the timer runs among them.
      await executerParTranches(suivi.preparer(), undefined, 0);
      clearInterval(minuteur);
      return tours;
    };
    const verifier = () => {
      // Everything was read in the tasks: the snapshot reads nothing more.
      expect([suivi.index.logs.estAJour(), suivi.index.cartes.estAJour()]).toEqual([true, true]);
      const avant = suivi.index.logs.reconstructions;
      for (const fenetre of [14, 30, 60]) {
        expect(suivi.analyse(fenetre, date)).toEqual(analyseComplete([...table.values()], [...cartes.values()], fenetre, date));
      }
      expect(suivi.index.logs.reconstructions).toBe(avant);
    };

    expect(await enTranches()).toBeGreaterThan(0);
    verifier();
    // A pull: many more logs than the follower updates one by one, some cards replaced.
    for (let i = 6_000; i < 30_000; i++) table.set(`l${i}`, log(i));
    for (let i = 0; i < 3_000; i += 7) cartes.set(`c${i}`, { id: `c${i}`, state: "review", scheduled_days: 30 });
    cible.dispatchEvent(new Event("velunara:change"));
    // A grade while the tasks run: taken in by them too.
    const grade = () => {
      table.set("l-grade", log(30_000));
      cible.dispatchEvent(new Event("velunara:change"));
    };
    expect(await enTranches(grade)).toBeGreaterThan(0);
    expect(table.get("l-grade")).toBeDefined();
    verifier();
    expect(suivi.index.logs.reconstructions).toBe(2);
    suivi.fermer();
  });
});
