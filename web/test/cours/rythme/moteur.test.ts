// The rhythm engine over a real vault: follow-ups and their steps, a
// followed document's reading passes, and the projection into the planner's
// J items (what it writes, what it keeps, and that it settles).
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { langueDEssai } from "../../../src/lib/i18n";
import { lignesStockees } from "../../db/outils";
import { banc, harnessPartage, midi } from "./outils";

const harness = harnessPartage();
langueDEssai("fr");

const items = (b: Awaited<ReturnType<typeof banc>>) =>
  b.lignes("study_plan_items").sort((x, y) => String(x.id).localeCompare(String(y.id)));

describe("follow-ups", () => {
  it("projects an item's steps with their ids, titles, exam eve, duration and priority", async () => {
    const b = await banc(harness(), "2025-03-08");
    await b.ecrire("subjects", "m1", { name: "Cardiologie", color: "#e53935" });
    await b.ecrire("calendar_events", "ex", { title: "Partiel", starts_at: new Date("2025-03-10T09:00:00").toISOString(), is_exam: true, subject_id: "m1" });
    const id = await b.rythme.suivre({ cible: "item", label: "  Sémiologie  ", subjectId: "m1" });
    for (const jour of ["2025-03-01", "2025-03-02", "2025-03-04", "2025-03-08"]) await b.rythme.noterPassageJ(id, "correct", jour);
    const suivi = b.rythme.listerSuivis("2025-03-08")[0]!;
    expect(suivi).toMatchObject({ nom: "Sémiologie", sousTitre: "Cardiologie", couleur: "#e53935", examen: "2025-03-10" });

    // Every write projected on its own (the clock says 2025-03-08); the steps done keep their items.
    expect(items(b).filter((r) => r.status === "done").map((r) => r.title)).toEqual(["J1 · Sémiologie", "J3 · Sémiologie", "J7 · Sémiologie"]);
    expect(items(b).filter((r) => r.status === "todo").map((r) => [r.id, r.title, r.day, r.reason, r.estimated_min, r.priority, r.kind, r.subject_id, r.j_ref])).toEqual([
      [`j:${id}:5`, "J15 · Sémiologie", "2025-03-09", "veille d'examen", 30, 1, "j", "m1", `${id}:5`],
      [`j:${id}:6`, "J30 · Sémiologie", "2025-03-24", "", 30, 1, "j", "m1", `${id}:6`],
    ]);
    // A second run finds nothing to change, also after the rows went through the store and back.
    expect(await b.rythme.projeterLesJ("2025-03-08")).toBe(0);
    await b.f.base.flushLocalWrites();
    const stockes = await lignesStockees(b.harness, "study_plan_items");
    expect(stockes.get(`j:${id}:5`)).toMatchObject({ pinned: 0, start_min: null, status: "todo" });
  });

  it("moves an overdue pinned step to today, unpinned; drops a pin past the horizon; keeps a pin ahead", async () => {
    const b = await banc(harness(), "2025-03-05");
    const id = await b.rythme.suivre({ cible: "chapitre", cibleId: "absent" });
    const autre = await b.rythme.suivre({ cible: "item", label: "Droit des contrats" });
    await b.ecrire("chapters", "c1", { name: "Valvulopathies" });
    const chap = await b.rythme.suivre({ cible: "chapitre", cibleId: "c1" });
    expect(await b.rythme.suivre({ cible: "chapitre", cibleId: "c1" })).toBe(chap);
    await b.rythme.demarrerSuivi(chap, "2025-03-01");
    await b.rythme.demarrerSuivi(autre, "2025-03-05");
    await b.rythme.projeterLesJ("2025-03-05");
    // J1 of the chapter was due 03-02: overdue. The student had pinned it at 09:00 on 03-03.
    await b.ecrire("study_plan_items", `j:${chap}:2`, { day: "2025-03-03", start_min: 540, pinned: true });
    // The item's J3 pinned 70 days ahead; its J1 pinned 3 days ahead with a time.
    await b.ecrire("study_plan_items", `j:${autre}:3`, { day: "2025-05-14", pinned: true });
    await b.ecrire("study_plan_items", `j:${autre}:2`, { day: "2025-03-08", start_min: 600, pinned: true });
    await b.rythme.projeterLesJ("2025-03-05");
    const parId = new Map(items(b).map((r) => [r.id, r]));
    expect(parId.get(`j:${chap}:2`)).toMatchObject({ day: "2025-03-05", pinned: false, start_min: null, reason: "en retard" });
    expect(parId.get(`j:${autre}:2`)).toMatchObject({ day: "2025-03-08", pinned: true, start_min: 600 });
    expect(parId.has(`j:${autre}:3`)).toBe(false);
    // Without its pin the step is back on its computed day at the next run.
    await b.rythme.projeterLesJ("2025-03-05");
    expect(items(b).find((r) => r.id === `j:${autre}:3`)).toMatchObject({ day: "2025-03-10", pinned: false });
    // A follow-up whose chapter is gone has no item.
    expect(items(b).some((r) => String(r.id).startsWith(`j:${id}:`))).toBe(false);
    expect(b.rythme.listerSuivis("2025-03-05").find((s) => s.id === id)?.introuvable).toBe(true);
  });

  it("projects a step recorded while a run is going", async () => {
    const b = await banc(harness(), "2025-03-08");
    const a = await b.rythme.suivre({ cible: "item", label: "A" });
    const id = await b.rythme.suivre({ cible: "item", label: "B" });
    // Steps recorded straight in the table, as another window's writes arrive: the first run has work to write.
    await b.ecrire("j_passages", "p0", { suivi_id: a, rank: 1, done_on: "2025-03-08", ressenti: null });
    const premiere = b.rythme.projeterLesJ("2025-03-08");
    await b.ecrire("j_passages", "p1", { suivi_id: id, rank: 1, done_on: "2025-03-08", ressenti: null });
    const seconde = b.rythme.projeterLesJ("2025-03-08");
    expect(await premiere).toBeGreaterThan(0);
    await seconde;
    expect(items(b).map((r) => r.id)).toContain(`j:${id}:2`);
    expect(await b.rythme.projeterLesJ("2025-03-08")).toBe(0);
  });

  it("ticks a done step only when its item existed, and un-ticks only the last step", async () => {
    const b = await banc(harness(), "2025-03-02");
    const id = await b.rythme.suivre({ cible: "item", label: "Thème" });
    await b.rythme.noterPassageJ(id, null, "2025-03-01");
    expect(items(b).map((r) => r.id)).not.toContain(`j:${id}:1`);
    await b.rythme.noterPassageJ(id, "facile", "2025-03-02");
    const fait = items(b).find((r) => r.id === `j:${id}:2`);
    expect(fait).toMatchObject({ status: "done", day: "2025-03-02", done_at: "2025-03-02T12:00:00", reason: "" });
    await b.rythme.decocherJ(`${id}:1`);
    expect(b.rythme.listerSuivis("2025-03-02")[0]!.passages).toHaveLength(2);
    await b.rythme.decocherJ(`${id}:2`);
    expect(b.rythme.listerSuivis("2025-03-02")[0]!.passages).toHaveLength(1);
    expect(items(b).find((r) => r.id === `j:${id}:2`)).toMatchObject({ status: "todo", day: "2025-03-02" });
  });
});

describe("followed documents", () => {
  it("keeps a read document's first pass as J0, and counts passes beyond six only once all six are there", async () => {
    const b = await banc(harness(), "2025-03-10");
    await b.ecrire("documents", "d1", { title: "Poly cardio" });
    await b.passages.poserPassages("d1", 1, 20, new Date(midi("2025-03-02")).toISOString());
    const id = await b.rythme.suivre({ cible: "poly", cibleId: "d1" });
    await b.rythme.demarrerSuivi(id, "2025-03-09");
    expect(b.passages.lirePassages("d1")).toHaveLength(1);
    expect(b.rythme.listerSuivis("2025-03-10")[0]!.passages[0]).toMatchObject({ rang: 1, jour: "2025-03-02" });

    // Five passes and a stored rank 7: five steps.
    await b.passages.poserPassages("d1", 5);
    await b.ecrire("j_passages", "r7", { suivi_id: id, rank: 7, done_on: "2025-03-10" });
    await b.ecrire("j_passages", "r8", { suivi_id: id, rank: 8, done_on: "2025-03-10" });
    expect(b.rythme.listerSuivis("2025-03-10")[0]!.passages).toHaveLength(5);
    await b.passages.poserPassages("d1", 6);
    expect(b.rythme.listerSuivis("2025-03-10")[0]!.passages).toHaveLength(8);
  });

  it("records a step of a document as its next reading pass, undoes it, and stops following without touching passes", async () => {
    const b = await banc(harness(), "2025-03-10");
    await b.ecrire("documents", "d1", { title: "Poly" });
    const [id] = await b.rythme.suivreEnBloc([{ cible: "poly", cibleId: "d1" }], "2025-03-08");
    expect(b.passages.lirePassages("d1").map((p) => p.doneAt)).toEqual([new Date(midi("2025-03-08")).toISOString()]);
    await b.rythme.noterPassageJ(id!, "difficile", "2025-03-10");
    expect(b.passages.lirePassages("d1").map((p) => p.rank)).toEqual([1, 2]);
    expect(b.rythme.listerSuivis("2025-03-10")[0]!.passages[1]).toMatchObject({ jour: "2025-03-10", ressenti: "difficile" });
    await b.rythme.annulerDernierPassage(id!);
    expect(b.passages.lirePassages("d1").map((p) => p.rank)).toEqual([1]);
    expect(b.lignes("j_passages")).toHaveLength(0);

    await b.rythme.noterPassageJ(id!, "correct", "2025-03-10");
    await b.rythme.projeterLesJ("2025-03-10");
    await b.rythme.supprimerSuivi(id!);
    expect(b.lignes("j_suivis")).toHaveLength(0);
    expect(b.lignes("j_passages")).toHaveLength(0);
    expect(b.passages.lirePassages("d1")).toHaveLength(2);
    expect(items(b)).toHaveLength(0);
    expect(Object.keys(await b.f.base.lireSuppressions())).toContain(id);
  });

  it("writes the follow form's submit in one bulk section with one change event", async () => {
    const b = await banc(harness(), "2025-03-10");
    await b.ecrire("chapters", "c1", { name: "Un" });
    await b.ecrire("chapters", "c2", { name: "Deux" });
    const avant = b.f.changements();
    const ids = await b.rythme.suivreEnBloc(
      [
        { cible: "chapitre", cibleId: "c1" },
        { cible: "chapitre", cibleId: "c2" },
      ],
      "2025-03-09",
    );
    // One for the follow-ups and their J0, one for the projection's items.
    expect(b.f.changements() - avant).toBe(2);
    expect(b.lignes("j_passages").map((r) => r.suivi_id).sort()).toEqual([...ids].sort());
  });
});

describe("default sequence", () => {
  it("is the first preset until one is stored, and a follow-up's own sequence overrides it", async () => {
    const b = await banc(harness(), "2025-03-10");
    expect(b.rythme.sequenceParDefaut()).toEqual([0, 1, 3, 7, 15, 30]);
    await b.ecrire("j_reglages", "defaut", { sequence: "pas du json" });
    expect(b.rythme.sequenceParDefaut()).toEqual([0, 1, 3, 7, 15, 30]);
    await b.rythme.poserSequenceParDefaut([0, 2, 5, 5]);
    expect(b.rythme.sequenceParDefaut()).toEqual([0, 2, 5]);
    const id = await b.rythme.suivre({ cible: "item", label: "X" });
    await b.rythme.poserSequenceDuSuivi(id, [0, 1, 7, 30]);
    expect(b.rythme.listerSuivis()[0]).toMatchObject({ sequence: [0, 1, 7, 30], sequencePropre: true });
    await b.rythme.poserSequenceDuSuivi(id, null);
    expect(b.rythme.listerSuivis()[0]).toMatchObject({ sequence: [0, 2, 5], sequencePropre: false });
  });
});

describe("reading passes", () => {
  it("adds up to six, with the minutes on the last new one only, removes above a rank, and forgets them all", async () => {
    const b = await banc(harness(), "2025-03-10");
    expect(await b.passages.poserPassages("d", 2, 25, "2025-03-01T10:00:00.000Z")).toBe(2);
    expect(await b.passages.poserPassages("d", 2)).toBe(0);
    expect(await b.passages.poserPassages("d", 9.7, 40)).toBe(4);
    const liste = b.passages.lirePassages("d");
    expect(liste.map((p) => [p.rank, p.minutes])).toEqual([
      [1, null],
      [2, 25],
      [3, null],
      [4, null],
      [5, null],
      [6, 40],
    ]);
    expect(liste[0]!.doneAt).toBe("2025-03-01T10:00:00.000Z");
    expect(liste[5]!.doneAt).toBe(new Date(midi("2025-03-10")).toISOString());
    expect(await b.passages.retirerPassagesAuDela("d", 2.9)).toBe(4);
    expect([...b.passages.lirePassagesParDocument().get("d")!].map((p) => p.rank)).toEqual([1, 2]);
    await b.passages.oublierPassages("d");
    expect(b.passages.lirePassagesParDocument().has("d")).toBe(false);
  });
});
