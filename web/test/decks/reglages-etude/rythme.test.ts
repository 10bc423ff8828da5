// The shared rhythm over a real window database: a change of retention moves
// the global settings and the courses' default sequence together, leaves
// decks with their own settings alone and re-projects the followed courses.
import { describe, expect, it } from "vitest";
import { accesDepuisBase, creerOperationsDecks } from "../../../src/decks";
import { creerRythmePartage } from "../../../src/decks/reglages-etude/rythme";
import { sequenceForRetention } from "../../../src/decks/simulation";
import { banc, harnessPartage } from "../../cours/rythme/outils";

const harness = harnessPartage();

async function monter() {
  const b = await banc(harness());
  const ops = creerOperationsDecks(accesDepuisBase(b.f.base, { maintenant: b.horloge.maintenant, hasard: () => 0.5 }));
  const partage = creerRythmePartage({
    lignes: (table) => b.f.base.localDB.valeurs(table),
    globalStudyConfig: ops.globalStudyConfig,
    saveStudyConfig: ops.saveStudyConfig,
    sequenceParDefaut: b.rythme.sequenceParDefaut,
    poserSequenceParDefaut: b.rythme.poserSequenceParDefaut,
  });
  return { b, ops, partage };
}

describe("shared rhythm", () => {
  it("setRhythmFromRetention keeps an own deck, moves the default sequence and re-projects the courses", async () => {
    const { b, ops, partage } = await monter();
    await ops.saveStudyConfig("d1", { exigence: 0.8 });
    await b.rythme.suivreEnBloc([{ cible: "item", label: "Cours A" }], "2025-03-08");
    const avant = b.lignes("study_plan_items").filter((r) => r.kind === "j").map((r) => r.day).sort();
    expect(avant.length).toBeGreaterThan(1);

    await partage.setRhythmFromRetention(0.95);
    expect(ops.globalStudyConfig().exigence).toBe(0.95);
    expect(ops.studyConfigFor("d1").exigence).toBe(0.8);
    expect(b.rythme.sequenceParDefaut()).toEqual(sequenceForRetention(0.95));
    const apres = b.lignes("study_plan_items").filter((r) => r.kind === "j").map((r) => r.day).sort();
    expect(apres).not.toEqual(avant);
    const etat = partage.rhythmState();
    expect(etat).toMatchObject({ exigence: 0.95, accordes: true, decksAPart: 1, coursTouches: 1 });
  });

  it("two rows of one deck (two devices) count as one deck apart; a followed course with its own sequence is not touched", async () => {
    const { b, partage } = await monter();
    await b.ecrire("study_config", "a", { deck_id: "d1", target_retention: 0.8 });
    await b.ecrire("study_config", "b", { deck_id: "d1", target_retention: 0.85 });
    await b.ecrire("study_config", "c", { deck_id: "d2", target_retention: 0.85 });
    await b.rythme.suivre({ cible: "item", label: "Propre", sequence: [0, 2, 5] });
    await b.rythme.suivre({ cible: "item", label: "Commun" });
    expect(partage.rhythmState()).toMatchObject({ decksAPart: 2, coursTouches: 1 });
  });

  it("setRhythmFromSequence stores the fitted retention with the sequence", async () => {
    const { ops, b, partage } = await monter();
    await partage.setRhythmFromSequence([0, 1, 2, 4, 7, 14, 21, 30]);
    expect(b.rythme.sequenceParDefaut()).toEqual([0, 1, 2, 4, 7, 14, 21, 30]);
    expect(ops.globalStudyConfig().exigence).toBe(partage.bestRetentionForSequence([0, 1, 2, 4, 7, 14, 21, 30]));
    expect(partage.rhythmState().accordes).toBe(true);
  });
});
