// Rules of the deck list page: filters and the "no subject" list, the
// grouping switch, navigation entries, the slot-keeping reorder, the patches
// of a subject move, a badge and a rename, and the day gaps of the chains.
// The subject move is also checked against the facade over a real vault:
// without leaving its chapter a deck follows that chapter's subject back.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import {
  decksAffiches,
  disposition,
  entreesNavigation,
  filtreApresClic,
  nomARenommer,
  ordreApresDepot,
  patchBadge,
  patchMatiere,
  positionsChangees,
  TOUS,
  type DeckDeListe,
  type FiltreListe,
} from "../../../src/decks/paquets/regles";
import { formatDayGap } from "../../../src/decks/rythme";
import { installerTransport } from "../../../src/lib/shell";
import { langueDEssai } from "../../../src/lib/i18n";
import { SECTION_SANS } from "../../../src/lib/widgets";
import { installerHarness, type Harness } from "../../harness";
import { facadeEssai, type FacadeEssai } from "../../api/outils";

const deck = (id: string, subjectId: string | null, extra: Partial<DeckDeListe> = {}): DeckDeListe => ({
  id,
  name: id,
  chapterId: null,
  subjectId,
  badge: null,
  badgeCouleur: null,
  total: 1,
  due: 0,
  fresh: 0,
  ...extra,
});

const MATIERES = [
  { id: "A", name: "Anatomie" },
  { id: "B", name: "Biologie" },
];
const connues = new Set(MATIERES.map((m) => m.id));
const noms = { plat: "Tous les decks", sans: "Sans matière" };

describe("shown decks", () => {
  const decks = [deck("a1", "A", { due: 2 }), deck("b1", "B"), deck("orphelin", "supprimee", { name: "Éthique" }), deck("libre", null)];
  it.each<[string, FiltreListe, string, string[]]>([
    ["all", TOUS, "", ["a1", "b1", "orphelin", "libre"]],
    ["due", { genre: "dus" }, "", ["a1"]],
    ["with a deadline", { genre: "butoir" }, "", ["b1"]],
    ["one subject", { genre: "matiere", id: "A" }, "", ["a1"]],
    // A deck whose subject was deleted counts as having none.
    ["no subject", { genre: "matiere", id: SECTION_SANS }, "", ["orphelin", "libre"]],
    ["name filter without accents or case", TOUS, "ETHI", ["orphelin"]],
  ])("%s", (_nom, filtre, texte, attendus) => {
    expect(decksAffiches(decks, filtre, texte, connues, new Set(["b1"])).map((d) => d.id)).toEqual(attendus);
  });

  it("lists the deleted subject's deck under \"Sans matière\" in the navigation panel", () => {
    const nav = entreesNavigation({ decks, matieres: MATIERES, couleurs: new Map([["A", "#111111"]]), avecButoir: new Set() });
    expect(nav.listes.map((e) => [e.nom, e.compte])).toEqual([
      ["Tous les paquets", 0],
      ["À réviser aujourd'hui", 2],
    ]);
    expect(nav.matieres.map((e) => [e.nom, e.compte, e.couleur])).toEqual([
      ["Anatomie", 2, "#111111"],
      ["Biologie", 0, "var(--muted)"],
      ["Sans matière", 0, "var(--disabled)"],
    ]);
    // The deadline entry appears only while some deck has one.
    expect(entreesNavigation({ decks, matieres: MATIERES, couleurs: new Map(), avecButoir: new Set(["a1"]) }).listes.map((e) => e.nom)).toContain(
      "Avec une date butoir",
    );
  });

  it("goes back to all decks when the active entry is clicked again", () => {
    const dus: FiltreListe = { genre: "dus" };
    expect(filtreApresClic(dus, dus)).toEqual(TOUS);
    expect(filtreApresClic(TOUS, dus)).toEqual(dus);
    expect(filtreApresClic(TOUS, TOUS)).toEqual(TOUS);
  });
});

describe("layout", () => {
  const lay = (tous: DeckDeListe[], filtre: FiltreListe, choixGroupe = true, glisse = false) =>
    disposition({ tous, affiches: tous, filtre, matieres: MATIERES, choixGroupe, glisse, noms });

  it("offers no switch when all decks are in one subject, and draws that one section with its header", () => {
    const d = lay([deck("a1", "A"), deck("a2", "A")], TOUS);
    expect([d.switchOffert, d.groupe, d.entetes, d.sections.map((s) => s.nom)]).toEqual([false, true, true, ["Anatomie"]]);
  });

  it("follows the switch when decks span subjects, and is flat under a subject filter", () => {
    const decks = [deck("a1", "A"), deck("b1", "B")];
    expect(lay(decks, TOUS, false)).toMatchObject({ switchOffert: true, groupe: false, plate: true, entetes: false });
    expect(lay(decks, TOUS, true).sections.map((s) => s.cle)).toEqual(["A", "B"]);
    expect(lay(decks, { genre: "matiere", id: "A" })).toMatchObject({ switchOffert: false, groupe: false, plate: false });
  });

  it("lists every section while a deck is dragged", () => {
    expect(lay([deck("a1", "A"), deck("a2", null)], TOUS, true, true).sections.map((s) => s.cle)).toEqual(["A", "B", SECTION_SANS]);
  });
});

describe("reorder inside a section", () => {
  const tous = ["A1", "B1", "A2", "B2", "A3"];
  const A = new Set(["A1", "A2", "A3"]);
  it.each([
    ["A3 on A1", "A3", "A1", "A3 B1 A1 B2 A2"],
    ["A1 on A3", "A1", "A3", "A2 B1 A3 B2 A1"],
    ["A2 on A1", "A2", "A1", "A2 B1 A1 B2 A3"],
    ["on itself", "A2", "A2", "A1 B1 A2 B2 A3"],
    ["on a deck of another section", "A1", "B1", "A1 B1 A2 B2 A3"],
  ])("%s", (_nom, deplace, cible, attendu) => {
    expect(ordreApresDepot(tous, A, deplace, cible).join(" ")).toBe(attendu);
  });

  it("writes only the positions that changed", () => {
    expect(positionsChangees(tous, ordreApresDepot(tous, A, "A2", "A1"))).toEqual(["A2", "A1"]);
    expect(positionsChangees(tous, tous)).toEqual([]);
  });
});

describe("patches", () => {
  const chapitres = new Map([["cA", "A"]]);
  it.each<[string, string | null, string | null, object]>([
    ["without a chapter", null, "B", { subjectId: "B" }],
    ["with a chapter of the new subject", "cA", "A", { subjectId: "A" }],
    ["with a chapter of another subject", "cA", "B", { subjectId: "B", chapterId: null }],
    ["to no subject, with a chapter", "cA", null, { subjectId: null, chapterId: null }],
    ["with a chapter that is gone", "disparu", "A", { subjectId: "A", chapterId: null }],
  ])("subject move %s", (_nom, chapterId, matiere, attendu) => {
    expect(patchMatiere({ chapterId }, matiere, chapitres)).toEqual(attendu);
  });

  it.each([
    ["cardio", "#3f51b5", { badge: "cardio", badgeCouleur: "#3f51b5" }],
    ["  neuro ", "#8e24aa", { badge: "neuro", badgeCouleur: "#8e24aa" }],
    ["   ", "#8e24aa", { badge: null, badgeCouleur: null }],
    ["", "#3f51b5", { badge: null, badgeCouleur: null }],
  ])("badge %j", (texte, couleur, attendu) => {
    expect(patchBadge(texte, couleur)).toEqual(attendu);
  });

  it.each([
    ["Foie", "  Foie et rate ", "Foie et rate"],
    ["Foie", "Foie", null],
    ["Foie", " Foie  ", null],
    ["Foie", "   ", null],
  ])("rename %j to %j", (ancien, saisi, attendu) => {
    expect(nomARenommer(ancien, saisi)).toBe(attendu);
  });
});

describe("day gaps", () => {
  it.each([
    [0, "0 j"],
    [59, "59 j"],
    [60, "2 mois"],
    [364, "12 mois"],
    [365, "1 an"],
    [583, "1 an"],
    [584, "2 ans"],
    [1100, "3 ans"],
  ])("%i days read %j", (jours, texte) => {
    expect(formatDayGap(jours)).toBe(texte);
  });
});

describe("subject move through the facade", () => {
  let harness: Harness;
  let e: FacadeEssai;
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
  });
  afterEach(async () => {
    await e.base.flushLocalWrites();
  });

  it("leaves the chapter that is not under the new subject, so the deck stays where it was dropped", async () => {
    const annee = await e.api.createYear("2025");
    const semestre = await e.api.createSemester(annee.id, "S1");
    const a = await e.api.createSubject(semestre.id, "Anatomie");
    const b = await e.api.createSubject(semestre.id, "Biologie");
    const chapitre = await e.api.createChapter(a.id, "Foie");
    const cree = await e.api.createDeck("Foie", chapitre.id);
    const lire = async () => (await e.api.listDecks()).decks.find((d) => d.id === cree.id)!;
    const chapitres = new Map([[chapitre.id, a.id]]);

    expect((await lire()).subjectId).toBe(a.id);
    // Only the subject: the deck's chapter still pulls it back.
    await e.api.updateDeck(cree.id, { subjectId: null });
    expect((await lire()).subjectId).toBe(a.id);

    await e.api.updateDeck(cree.id, patchMatiere(await lire(), null, chapitres));
    expect(await lire()).toMatchObject({ subjectId: null, chapterId: null });

    await e.api.updateDeck(cree.id, { chapterId: chapitre.id, subjectId: null });
    await e.api.updateDeck(cree.id, patchMatiere(await lire(), b.id, chapitres));
    expect(await lire()).toMatchObject({ subjectId: b.id, chapterId: null });
  });
});
