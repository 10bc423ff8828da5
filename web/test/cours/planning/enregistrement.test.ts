// Saving the editor's draft over a real vault: single events, weekly series
// in one bulk write, edits that keep an overnight end, and the exam's link to
// the deck deadlines through the editor's hook.
process.env.TZ = "Europe/Paris";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { nouveauBrouillon, brouillonDe } from "../../../src/cours/planning/brouillon";
import type { EcheancesEditeur } from "../../../src/cours/planning/crochets";
import { enregistrerBrouillon, type AccesEnregistrement } from "../../../src/cours/planning/enregistrement";
import { langueDEssai } from "../../../src/lib/i18n";
import { installerTransport } from "../../../src/lib/shell";
import { facadeEssai, type FacadeEssai } from "../../api/outils";
import { installerHarness, type Harness } from "../../harness";

let harness: Harness;
let e: FacadeEssai;
let acces: AccesEnregistrement;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  langueDEssai("fr");
  e = await facadeEssai(harness);
  acces = { createEvent: (x) => e.api.createEvent(x), createEventsBulk: (l) => e.api.createEventsBulk(l), updateEvent: (id, x) => e.api.updateEvent(id, x) };
});
afterEach(async () => {
  await e.base.flushLocalWrites();
  expect(e.base.localWriteError()).toBeNull();
});

/** A deadline hook that records its calls and knows the deadlines it set. */
function echeancesEssai(): EcheancesEditeur & { appels: string[] } {
  const posees = new Set<string>();
  const appels: string[] = [];
  return {
    appels,
    setDeadline: async (genre, cible, jour) => (appels.push(`set ${genre} ${jour}`), posees.add(cible)),
    applyTargetDeadline: async (genre, _cible, jour) => appels.push(`apply ${genre} ${jour}`),
    removeDeadline: async (genre, cible) => (appels.push(`remove ${genre}`), posees.delete(cible)),
    deadlineFor: (_genre, cible) => posees.has(cible),
    decksForTarget: () => [],
  };
}

const stockes = async () => (
  await e.base.flushLocalWrites(),
  (await harness.appeler("db_query", { sql: "SELECT title, starts_at, ends_at, is_exam, type_id FROM calendar_events ORDER BY starts_at", params: [] })) as Record<string, unknown>[]
);

describe("saving the editor's draft", () => {
  it("links an exam with a subject to the deadlines, and unlinks it when the box is unticked", async () => {
    const h = echeancesEssai();
    const b = { ...nouveauBrouillon("2025-06-10", 540, 720), title: "Partiel de biochimie", isExam: true, subjectId: "bio" };
    expect(await enregistrerBrouillon(b, "#d50000", true, acces, h)).toBe(1);
    expect(h.appels).toEqual(["set examen 2025-06-10", "apply examen 2025-06-10"]);

    const evt = (await e.api.listEvents("2025-06-01T00:00:00Z", "2025-06-30T00:00:00Z")).events[0]!;
    await enregistrerBrouillon({ ...brouillonDe({ ...evt }), title: "Partiel de biochimie (salle 2)" }, "#d50000", false, acces, h);
    expect(h.appels.slice(2)).toEqual(["remove examen"]);
    expect((await stockes()).map((r) => r.title)).toEqual(["Partiel de biochimie (salle 2)"]);
  });

  it("writes a weekly series of exams in one go, without deadlines, and refuses one ending before it starts", async () => {
    const h = echeancesEssai();
    const b = { ...nouveauBrouillon("2025-01-06", 480, 540), title: "Colle d'anatomie", isExam: true, subjectId: "anat", repeat: "weekly" as const, until: "2025-01-27" };
    expect(await enregistrerBrouillon(b, "#d50000", true, acces, h)).toBe(4);
    expect(h.appels).toEqual([]);
    expect((await stockes()).map((r) => String(r.starts_at).slice(0, 10))).toEqual(["2025-01-06", "2025-01-13", "2025-01-20", "2025-01-27"]);
    await expect(enregistrerBrouillon({ ...b, until: "2025-01-05" }, "#d50000", true, acces, h)).rejects.toThrow("jusqua");
    expect(await stockes()).toHaveLength(4);
  });

  it("keeps an overnight event's end on the next day when only its title changes, and works without the hook", async () => {
    const cree = await e.api.createEvent({ title: "Garde", startsAt: new Date(2025, 2, 10, 22).toISOString(), endsAt: new Date(2025, 2, 11, 2).toISOString() });
    await enregistrerBrouillon({ ...brouillonDe(cree), title: "Garde de nuit" }, "#94a3b8", true, acces, null);
    expect(await stockes()).toEqual([
      { title: "Garde de nuit", starts_at: new Date(2025, 2, 10, 22).toISOString(), ends_at: new Date(2025, 2, 11, 2).toISOString(), is_exam: 0, type_id: null },
    ]);
  });
});
