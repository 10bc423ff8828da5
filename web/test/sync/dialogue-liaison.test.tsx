// @vitest-environment jsdom
// The linking dialog plans in short tasks: it reads until the first plan is
// made, shows it, and "Relier" links with the plan of the last tick even
// when it is pressed while that plan is still being made; meanwhile an
// unticked match is listed once.
import { act } from "react";
import { afterAll, beforeAll, expect, it, vi } from "vitest";
import { langueDEssai } from "../../src/lib/i18n";
import type { EtatCote, PlanLiaison } from "../../src/sync";
import { agir, attendre, bouton, dessiner } from "../frame/outils";

const cotes = vi.hoisted(() => {
  const T = "2026-01-01T00:00:00.000Z";
  const cote = (p: string, annee: string): { tables: Record<string, Record<string, unknown>[]>; meta: Record<string, unknown> } => ({
    tables: {
      academic_years: [{ id: `${p}a`, label: annee, updated_at: T }],
      subjects: [{ id: `${p}m`, semester_id: null, name: "Anatomie", updated_at: T }],
      decks: [{ id: `${p}k`, subject_id: `${p}m`, name: "Os", updated_at: T }],
      notes: [{ id: `${p}n`, deck_id: `${p}k`, type: "basic", fields: { front: "Q", back: "R" }, updated_at: T }],
      cards: [{ id: `${p}c`, note_id: `${p}n`, template_index: 0, last_review: T, updated_at: T }],
    },
    meta: {},
  });
  return { ici: cote("l", "PASS 2024-2025"), icloud: cote("i", "P1") };
});
const relier = vi.hoisted(() => vi.fn((_ici: unknown, _plan: unknown) => Promise.resolve({ fichiers: 0, renommes: [] })));

vi.mock("../../src/sync/index", async (original) => ({
  ...(await original<typeof import("../../src/sync/index")>()),
  etatIci: () => Promise.resolve(cotes.ici as EtatCote),
  lireICloudAvantLiaison: () => Promise.resolve(cotes.icloud as EtatCote),
  relierAvecFusion: relier,
}));

const { DialogueLiaison } = await import("../../src/sync/PanneauICloud");

beforeAll(() => langueDEssai("fr"));
afterAll(() => langueDEssai(null));

it("links with the plan of the tick made just before 'Relier'", async () => {
  const d = dessiner(<DialogueLiaison surFermer={() => undefined} />);
  await attendre(() => d.conteneur.querySelector("input[type=checkbox]") !== null, "the plan shown");
  expect(d.texte()).toContain("PASS 2024-2025 = P1 (à vérifier)");
  // The tick alone, drawn before its plan is made: the year is listed once, unticked.
  act(() => (d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).click());
  expect(d.texte().split("PASS 2024-2025 = P1").length - 1).toBe(1);
  expect((d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).checked).toBe(false);
  // Ticked again, then unticked with "Relier" in one go: the plan of the tick is not made yet.
  act(() => {
    (d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).click();
  });
  await agir();
  act(() => {
    (d.conteneur.querySelector("input[type=checkbox]") as HTMLInputElement).click();
    bouton(d.conteneur, "Relier").click();
  });
  await attendre(() => d.texte().includes("est relié."), "the linking done");
  expect(relier).toHaveBeenCalledTimes(1);
  const plan = relier.mock.calls[0]?.[1] as PlanLiaison;
  // Unticked, the year is added, not matched; the rest stays matched.
  expect(plan.remap.has("la")).toBe(false);
  expect([...plan.remap]).toEqual([["lm", "im"], ["lk", "ik"], ["ln", "in"], ["lc", "ic"]]);
  expect(plan.ajouts.map((a) => a.table)).toEqual(["academic_years"]);
  await agir();
  d.fin();
});
