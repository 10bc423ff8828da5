// Study settings: repairs on reading, the newest row, decks following the
// global row.
import { describe, expect, it } from "vitest";
import {
  DEFAULT_STUDY_SETTINGS,
  TableDesReglages,
  appliquerPatch,
  ligneDeReglages,
  rowToStudySettings,
  studySettingsToColumns,
} from "../../src/decks/reglages";

describe("rowToStudySettings", () => {
  it.each<[string, Record<string, unknown>, Partial<typeof DEFAULT_STUDY_SETTINGS>]>([
    ["a null cap is no cap, never the default", { new_per_day: null, reviews_per_day: null }, { nouvellesParJour: null, revisionsParJour: null }],
    ["caps are rounded", { new_per_day: 12.6, reviews_per_day: 0 }, { nouvellesParJour: 13, revisionsParJour: 0 }],
    ["a negative or text cap is no cap", { new_per_day: -1, reviews_per_day: "50" }, { nouvellesParJour: null, revisionsParJour: null }],
    ["retention 0.5 reads 0.70", { target_retention: 0.5 }, { exigence: 0.7 }],
    ["retention 0.99 reads 0.97", { target_retention: 0.99 }, { exigence: 0.97 }],
    ["a text retention reads 0.9", { target_retention: "0.8" }, { exigence: 0.9 }],
    ["threshold 1 reads 2", { leech_threshold: 1 }, { seuilMaudite: 2 }],
    ["a negative threshold reads 8", { leech_threshold: -3 }, { seuilMaudite: 8 }],
    ["threshold 5.4 reads 5", { leech_threshold: 5.4 }, { seuilMaudite: 5 }],
    ["bury stays on unless false", { bury_siblings: null }, { enterrerLesSoeurs: true }],
    ["bury off as 0 or false", { bury_siblings: 0 }, { enterrerLesSoeurs: false }],
    ["signaler and redaction", { leech_action: "signaler", session_order: "redaction" }, { actionMaudite: "signaler", ordreSeance: "redaction" }],
    ["unknown action and order", { leech_action: "x", session_order: "y" }, { actionMaudite: "suspendre", ordreSeance: "melange" }],
  ])("%s", (_nom, row, attendu) => {
    expect(rowToStudySettings(row)).toMatchObject(attendu);
  });

  it("writes each field unchanged", () => {
    expect(studySettingsToColumns({ ...DEFAULT_STUDY_SETTINGS, nouvellesParJour: null })).toEqual({
      new_per_day: null,
      reviews_per_day: 200,
      target_retention: 0.9,
      bury_siblings: true,
      leech_threshold: 8,
      leech_action: "suspendre",
      session_order: "melange",
    });
  });
});

describe("lookup", () => {
  const rows = [
    { id: "g-vieux", deck_id: null, new_per_day: 5, updated_at: "2024-01-01T00:00:00.000Z", deleted_at: null },
    { id: "g-neuf", deck_id: null, new_per_day: null, updated_at: "2024-02-01T00:00:00.000Z", deleted_at: null },
    { id: "g-efface", deck_id: null, new_per_day: 1, updated_at: "2024-03-01T00:00:00.000Z", deleted_at: "2024-03-02T00:00:00.000Z" },
    { id: "d1", deck_id: "deck-1", new_per_day: 7, updated_at: "2024-01-01T00:00:00.000Z", deleted_at: null },
  ];

  it("no row at all gives the defaults", () => {
    expect(new TableDesReglages([]).pour("deck-x")).toEqual(DEFAULT_STUDY_SETTINGS);
  });

  it("the newest live row wins; a deck without a row follows the global one", () => {
    expect(ligneDeReglages(rows, null)?.id).toBe("g-neuf");
    const table = new TableDesReglages(rows);
    expect(table.globales().nouvellesParJour).toBeNull();
    expect(table.pour("deck-2").nouvellesParJour).toBeNull();
    expect(table.pour("deck-1").nouvellesParJour).toBe(7);
    expect(table.aSesReglages("deck-1")).toBe(true);
    expect(table.aSesReglages("deck-2")).toBe(false);
  });

  it("a patch lays only its own fields, null included", () => {
    expect(appliquerPatch(DEFAULT_STUDY_SETTINGS, { revisionsParJour: null, exigence: undefined })).toEqual({
      ...DEFAULT_STUDY_SETTINGS,
      revisionsParJour: null,
    });
  });
});
