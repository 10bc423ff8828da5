// The import and the base types over a real vault (the native harness): the
// report, nothing written twice, nothing written from a refused file, and the
// base types with their fixed ids, never seeded again once deleted.
process.env.TZ = "Europe/Paris";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { CLE_TYPES_DE_BASE, type Stockage } from "../../../src/cours/planning/appareil";
import { creerDonneesPlanning, type DonneesPlanning } from "../../../src/cours/planning/donnees";
import { lireIcsOctets } from "../../../src/cours/planning/ics";
import { langueDEssai } from "../../../src/lib/i18n";
import { installerTransport } from "../../../src/lib/shell";
import { facadeEssai, MAINTENANT, type FacadeEssai } from "../../api/outils";
import { installerHarness, type Harness } from "../../harness";

let harness: Harness;
let e: FacadeEssai;
let donnees: DonneesPlanning;
let valeurs: Record<string, string>;

const stockage: Stockage = {
  lire: (cle) => valeurs[cle] ?? null,
  ecrire: (cle, v) => ((valeurs[cle] = v), true),
};

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(async () => {
  langueDEssai("fr");
  valeurs = {};
  e = await facadeEssai(harness);
  donnees = creerDonneesPlanning({
    base: e.base,
    api: e.api,
    stockage,
    flashcards: () => true,
    // The reader the worker runs, here in this thread.
    lireIcs: async (o) => lireIcsOctets(o),
  });
});
afterEach(async () => {
  await e.base.flushLocalWrites();
  expect(e.base.localWriteError()).toBeNull();
});

const octets = (...lignes: string[]) => new TextEncoder().encode(["BEGIN:VCALENDAR", ...lignes, "END:VCALENDAR", ""].join("\r\n"));
const ev = (titre: string, debut: string, ...autres: string[]) => ["BEGIN:VEVENT", `DTSTART:${debut}`, `SUMMARY:${titre}`, ...autres, "END:VEVENT"];
const stockes = async () => (await harness.appeler("db_query", { sql: "SELECT title, type_id, color, is_exam FROM calendar_events ORDER BY starts_at, title", params: [] })) as Record<string, unknown>[];

describe("iCalendar import", () => {
  it("imports, reports, and then finds nothing new in the same file", async () => {
    const types = (await e.api.listEventTypes()).types;
    await donnees.assurerTypes(types);
    const fichier = octets(
      ...ev("CM Anatomie", "20250310T080000Z"),
      ...ev("CM Anatomie", "20250310T080000Z"),
      ...ev("Partiel de biochimie", "20250312T080000Z"),
    );
    const bilan = await donnees.importer(fichier, MAINTENANT);
    expect(bilan.lignes).toEqual([
      "2 événements importés.",
      "1 marqué comme épreuve.",
      "1 typé automatiquement d'après son intitulé.",
      "1 déjà présent, ignoré.",
    ]);
    await e.base.flushLocalWrites();
    expect(await stockes()).toEqual([
      { title: "CM Anatomie", type_id: "type-base-cm", color: "#3f51b5", is_exam: 0 },
      { title: "Partiel de biochimie", type_id: null, color: "#d50000", is_exam: 1 },
    ]);

    expect((await donnees.importer(fichier, MAINTENANT)).lignes).toEqual([
      "Rien de nouveau : les 3 événements de ce fichier sont déjà au calendrier.",
    ]);
    await e.base.flushLocalWrites();
    expect(await stockes()).toHaveLength(2);
  });

  it("finds a long series again far from today, and reports what it followed only in part", async () => {
    const serie = octets(...ev("Séminaire", "20300107T080000Z", "RRULE:FREQ=WEEKLY;COUNT=300"), ...ev("Garde", "20250301T080000", "RRULE:FREQ=DAILY"));
    const bilan = await donnees.importer(serie, MAINTENANT);
    expect(bilan.lignes[0]).toBe("301 événements importés.");
    expect(bilan.lignes.at(-1)).toBe("1 répétition suivie en partie seulement (jours, exceptions ou limite de 300).");
    expect((await donnees.importer(serie, MAINTENANT)).lignes[0]).toMatch(/^Rien de nouveau : les 301 événements/);
    await e.base.flushLocalWrites();
    expect(await stockes()).toHaveLength(301);
  });

  it.each([
    ["a damaged file", octets(...ev("A", "20250310T080000Z"), ...ev("B", "2025AB06T0830")), /^Import impossible : ligne \d+ : date illisible/],
    ["a file never closed", octets("BEGIN:VEVENT", "DTSTART:20250310T080000Z", "SUMMARY:A"), /^Import impossible : VEVENT ouvert ligne 2/],
  ])("writes nothing from %s", async (_nom, fichier, message) => {
    await expect(donnees.importer(fichier, MAINTENANT)).rejects.toThrow(message);
    await e.base.flushLocalWrites();
    expect(await stockes()).toEqual([]);
  });

  it("answers a notice for a file with no event", async () => {
    expect((await donnees.importer(octets("X-WR-CALNAME:Vide"), MAINTENANT)).lignes).toEqual(["Aucun événement trouvé dans ce fichier .ics."]);
  });
});

describe("base types", () => {
  it("seeds the three with fixed ids once, and a deleted CM is not created again", async () => {
    expect(await donnees.assurerTypes([])).toBe(3);
    expect((await e.api.listEventTypes()).types.map((t) => [t.id, t.name, t.position])).toEqual([
      ["type-base-cm", "CM", 0],
      ["type-base-ed", "ED", 1],
      ["type-base-tp", "TP", 2],
    ]);
    expect(JSON.parse(valeurs[CLE_TYPES_DE_BASE] ?? "[]")).toEqual(["cm", "ed", "tp"]);

    await donnees.supprimerType("type-base-cm");
    // Even on a device that never offered them (the key gone), the deleted id stays deleted.
    delete valeurs[CLE_TYPES_DE_BASE];
    expect(await donnees.assurerTypes((await e.api.listEventTypes()).types)).toBe(0);
    expect((await e.api.listEventTypes()).types.map((t) => t.id)).toEqual(["type-base-ed", "type-base-tp"]);
  });

  it("does not seed a base type whose name a type of the student already has", async () => {
    await e.api.createEventType({ name: " td ", color: "#000000" });
    await e.api.createEventType({ name: "ed", color: "#111111" });
    expect(await donnees.assurerTypes((await e.api.listEventTypes()).types)).toBe(2);
    expect((await e.api.listEventTypes()).types.filter((t) => t.id.startsWith("type-base-")).map((t) => t.id)).toEqual(["type-base-cm", "type-base-tp"]);
  });
});

describe("items' card counts", () => {
  it("follow a new card and the clock, and are not asked without an item naming a chapter", async () => {
    const { base } = e;
    const heure = 3_600_000;
    await base.writeRow("chapters", "ch", { name: "Cœur", subject_id: null, position: 0 });
    await base.writeRow("decks", "d", { name: "Cœur", chapter_id: "ch", position: 0 });
    await base.writeRow("notes", "n", { deck_id: "d", type: "basic", fields: { front: "q", back: "r" } });
    const carte = (due: number) => ({ note_id: "n", template_index: 0, state: "review", reps: 3, due: new Date(due).toISOString(), suspended: false });
    await base.writeRow("cards", "c1", carte(MAINTENANT - heure));
    await base.writeRow("cards", "c2", carte(MAINTENANT + heure));
    const jour = new Date(MAINTENANT).toISOString().slice(0, 10);
    const cartes = async (maintenant: number) => (await donnees.lireSeances(jour, jour, maintenant)).map((s) => s.cartes);

    expect(await cartes(MAINTENANT)).toEqual([]);
    await base.writeRow("study_plan_items", "i", { day: jour, title: "J1 · Cœur", kind: "j", chapter_id: "ch", status: "todo" });
    expect(await cartes(MAINTENANT)).toEqual([1]);
    expect(await cartes(MAINTENANT + heure - 1)).toEqual([1]);
    // c2 comes due.
    expect(await cartes(MAINTENANT + heure)).toEqual([2]);
    await base.writeRow("cards", "c3", { ...carte(MAINTENANT), state: "new", reps: 0 });
    expect(await cartes(MAINTENANT + heure)).toEqual([3]);
    await base.writeRow("cards", "c1", { suspended: true });
    expect(await cartes(MAINTENANT + heure)).toEqual([2]);
    // An earlier clock than the counts' own is counted again.
    expect(await cartes(MAINTENANT)).toEqual([1]);
  });
});
