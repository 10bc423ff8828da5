// The group workspace's pure rules: which document is selected, the drawer's
// filter and sections, and the session-date text.
import { describe, expect, it } from "vitest";
import { SANS_DOCUMENT, choisirSelection, correspondAuFiltre, dateDeSeanceSaisie, sectionsDuTiroir } from "../../src/cours/groupe/regles";

describe("choisirSelection", () => {
  const ordre = ["a", "b", "c"];
  it.each([
    { cas: "the query parameter wins over the remembered document", courante: null, parametre: "b", memorisee: "c", attendu: "b" },
    { cas: "without it, the remembered document wins over the first", courante: null, parametre: null, memorisee: "c", attendu: "c" },
    { cas: "a parameter or memory naming no document of the group falls to the first", courante: null, parametre: "x", memorisee: "y", attendu: "a" },
    { cas: "a valid current selection stays", courante: "c", parametre: "b", memorisee: "a", attendu: "c" },
    { cas: "the mistakes without document stay selected", courante: SANS_DOCUMENT, parametre: "b", memorisee: null, attendu: SANS_DOCUMENT },
    { cas: "a removed current document gives way", courante: "z", parametre: null, memorisee: null, attendu: "a" },
  ])("$cas", ({ courante, parametre, memorisee, attendu }) => {
    expect(choisirSelection(courante, ordre, parametre, memorisee)).toBe(attendu);
  });
  it("selects nothing in an empty group", () => {
    expect(choisirSelection(null, [], "a", "a")).toBeNull();
  });
});

describe("the drawer", () => {
  it.each([
    ["cardio", true],
    ["echo", true],
    ["ÉCHO", true],
    ["  écho ", true],
    ["pneumo", false],
  ])("the filter %j on « Cardiologie — Écho » matches: %s", (filtre, attendu) => {
    expect(correspondAuFiltre("Cardiologie — Écho", filtre)).toBe(attendu);
  });

  it("makes one section per rangement, then the rest; filtered sections keep their order", () => {
    const docs = [
      { id: "1", groupId: "r2", title: "Écho" },
      { id: "2", groupId: null, title: "Intro" },
      { id: "3", groupId: "parti", title: "Echo bis" },
      { id: "4", groupId: "r1", title: "ECG" },
    ];
    const libelles = { sansRangement: "Sans rangement", tous: "Tous les documents" };
    const rangements = [
      { id: "r1", nom: "CM 1" },
      { id: "r2", nom: "CM 2" },
    ];
    const vue = (f: string) => sectionsDuTiroir(rangements, docs, f, libelles).map((s) => [s.nom, s.docs.map((d) => d.id)]);
    expect(vue("")).toEqual([
      ["CM 1", ["4"]],
      ["CM 2", ["1"]],
      ["Sans rangement", ["2", "3"]],
    ]);
    expect(vue("echo")).toEqual([
      ["CM 1", []],
      ["CM 2", ["1"]],
      ["Sans rangement", ["3"]],
    ]);
    expect(sectionsDuTiroir([], docs, "", libelles).map((s) => s.nom)).toEqual(["Tous les documents"]);
  });

  it.each([
    ["2025-10-03", "2025-10-03"],
    [" 2025-10-03 ", "2025-10-03"],
    ["", null],
    ["3 octobre", null],
    [null, null],
  ])("the session date %j reads %j", (saisie, attendu) => {
    expect(dateDeSeanceSaisie(saisie)).toBe(attendu);
  });
});
