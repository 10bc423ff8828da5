// The planner's pure rules: typing from titles, subject guesses, colours,
// the device keys, availability, weeks and cards to do.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import {
  CLE_J_PAGE_MIGRE,
  CLE_TYPES_MASQUES,
  lireTypesMasques,
  type Stockage,
} from "../../../src/cours/planning/appareil";
import { deplacerCurseur, joursAffiches, semaineIso } from "../../../src/cours/planning/dates";
import { dispoDuJour, libelleDispo, lireDisposDe, seancesPossibles } from "../../../src/cours/planning/dispos";
import { preparerImportIcs } from "../../../src/cours/planning/importation";
import { cartesParChapitre, comptesParChapitre, lireSeancesDe } from "../../../src/cours/planning/seances";
import {
  cleTypeEvenement,
  couleurAffichage,
  couleurCoche,
  estEpreuve,
  matiereDuTitre,
  natureDuTitre,
  typeDuTitre,
} from "../../../src/cours/planning/typage";

const TYPES = [
  { id: "t-ed", name: " ed ", color: "#8e24aa" },
  { id: "t-cm", name: "CM", color: "#3f51b5" },
];

describe("typing from titles", () => {
  it.each<[string, boolean, string | null, string | null]>([
    ["Anatomie — TD 3", false, "ed", "t-ed"],
    ["CMP", false, null, null],
    ["TP1 chimie", false, "tp", null],
    ["Cours magistraux de physiologie", false, "cm", "t-cm"],
    ["Enseignements dirigés", false, "ed", "t-ed"],
    ["Partiel de biochimie", true, null, null],
    ["Sortie au collège", true, null, null],
    ["DS de maths", true, null, null],
    ["Révision DS", false, null, null],
    ["ÉPREUVE finale", true, null, null],
  ])("%s: exam %s, nature %s, type %s", (titre, examen, nature, type) => {
    expect(estEpreuve(titre)).toBe(examen);
    if (!examen) expect(natureDuTitre(titre)).toBe(nature);
    if (!examen) expect(typeDuTitre(titre, TYPES)?.id ?? null).toBe(type);
  });

  it("guesses subjects from the longest name, never from names under 3 characters", () => {
    const matieres = [
      { id: "bio", name: "Bio" },
      { id: "bc", name: "Biologie cellulaire" },
      { id: "ue", name: "UE" },
    ];
    expect(matiereDuTitre("CM Biologie cellulaire", matieres)).toBe("bc");
    expect(matiereDuTitre("ED bio moléculaire", matieres)).toBe("bio");
    expect(matiereDuTitre("UE 3", matieres)).toBeNull();
  });

  it("prepares an import: duplicates in the calendar and in the file, exams, subjects", () => {
    const lu = (title: string, startsAt: string) => ({ title, startsAt, endsAt: startsAt, allDay: false, location: null });
    const p = preparerImportIcs(
      [lu("CM Anatomie", "2025-03-06T08:00:00.000Z"), lu("cm anatomie", "2025-03-06T08:00:00.000Z"), lu("Partiel Anatomie", "2025-03-07T08:00:00.000Z"), lu("Déjà", "2025-03-08T08:00:00.000Z")],
      [{ id: "anat", name: "Anatomie" }],
      [{ title: "DÉJÀ", startsAt: "2025-03-08T08:00:00Z" }],
    );
    expect(p.evenements.map((e) => [e.title, e.isExam, e.subjectId, e.nature])).toEqual([
      ["CM Anatomie", false, "anat", "cm"],
      ["Partiel Anatomie", true, "anat", null],
    ]);
    expect([p.doublons, p.epreuves, p.ranges]).toEqual([2, 1, 2]);
  });
});

describe("colours and keys", () => {
  const types = new Map(TYPES.map((t) => [t.id, t]));
  it.each<[{ isExam: boolean; typeId: string | null; color: string | null }, string | null, string]>([
    [{ isExam: true, typeId: "t-cm", color: "#000000" }, "__exam__", "#d50000"],
    [{ isExam: false, typeId: "t-cm", color: "#000000" }, "t-cm", "#3f51b5"],
    [{ isExam: false, typeId: "supprime", color: "#123456" }, null, "#123456"],
    [{ isExam: false, typeId: null, color: null }, null, "#94a3b8"],
  ])("%j: key %s, colour %s", (e, cle, couleur) => {
    expect(cleTypeEvenement(e, types)).toBe(cle);
    expect(couleurAffichage(e, types)).toBe(couleur);
  });

  it.each([
    ["#ffffff", "#1d1d1f"],
    ["#fff", "#1d1d1f"],
    ["#ffeb3b", "#1d1d1f"],
    ["#039be5", "#ffffff"],
    ["#3f51b5", "#ffffff"],
    ["#808080", "#ffffff"],
  ])("a check mark on %s is %s", (fond, coche) => expect(couleurCoche(fond)).toBe(coche));
});

describe("device keys", () => {
  const stockage = (depart: Record<string, string>, refuse = false): Stockage & { valeurs: Record<string, string> } => {
    const valeurs = { ...depart };
    return {
      valeurs,
      lire: (cle) => valeurs[cle] ?? null,
      ecrire: (cle, v) => {
        if (refuse) return false;
        valeurs[cle] = v;
        return true;
      },
    };
  };

  it.each<[string, Record<string, string>, boolean, string[], string | undefined]>([
    ["first visit hides the rhythm and sets the marker", { [CLE_TYPES_MASQUES]: '["t1"]' }, false, ["t1", "__methode_j__"], "1"],
    ["later visits keep the stored list", { [CLE_TYPES_MASQUES]: '["t1"]', [CLE_J_PAGE_MIGRE]: "1" }, false, ["t1"], "1"],
    ["a damaged list counts as empty", { [CLE_TYPES_MASQUES]: "{pas du json" }, false, ["__methode_j__"], "1"],
    ["refused storage hides it for this visit only", {}, true, ["__methode_j__"], undefined],
  ])("%s", (_nom, depart, refuse, attendu, marqueur) => {
    const s = stockage(depart, refuse);
    expect(lireTypesMasques(s)).toEqual(attendu);
    expect(s.valeurs[CLE_J_PAGE_MIGRE]).toBe(marqueur);
  });
});

describe("availability", () => {
  it.each<[{ start: number; end: number; closed: boolean } | null, number, string | null]>([
    [null, 0, null],
    [{ start: 1080, end: 1170, closed: false }, 1, "18-19:30h"],
    [{ start: 1080, end: 1200, closed: false }, 2, "18-20h"],
    [{ start: 1110, end: 1260, closed: false }, 2, "18:30-21h"],
    [{ start: 600, end: 840, closed: false }, 3, "10-14h"],
    [{ start: 1080, end: 1260, closed: true }, 0, "barré"],
    [{ start: 1260, end: 1080, closed: false }, 0, "21-18h"],
  ])("%j offers %i sessions, label %s", (dispo, n, libelle) => {
    expect(seancesPossibles(dispo)).toBe(n);
    expect(libelleDispo(dispo)).toBe(libelle);
  });

  it("a date rule wins over its weekday's rule for that date only", () => {
    const dispos = lireDisposDe([
      { id: "mardi", dow: 2, day: null, start_min: 1080, end_min: 1260, closed: 0 },
      { id: "exception", dow: null, day: "2025-03-11", start_min: 1080, end_min: 1260, closed: 1 },
      { id: "supprimee", dow: 3, day: null, start_min: 0, end_min: 60, closed: 0, deleted_at: "2025-01-01T00:00:00.000Z" },
    ]);
    expect(dispoDuJour(dispos, "2025-03-11", 2)?.closed).toBe(true);
    expect(dispoDuJour(dispos, "2025-03-18", 2)).toEqual({ start: 1080, end: 1260, closed: false });
    expect(dispoDuJour(dispos, "2025-03-12", 3)).toBeNull();
    expect(dispos.declarees).toBe(true);
  });
});

describe("days and weeks", () => {
  it.each([
    ["2024-12-30", 1],
    ["2025-01-05", 1],
    ["2021-01-03", 53],
    ["2025-03-31", 14],
  ])("%s is in ISO week %i", (jour, n) => expect(semaineIso(jour)).toBe(n));

  it("moves the cursor by view and lays out months from the Monday", () => {
    expect(deplacerCurseur("month", "2025-01-31", 1)).toBe("2025-02-01");
    expect(deplacerCurseur("year", "2024-02-29", 1)).toBe("2025-02-01");
    expect(deplacerCurseur("week", "2025-03-27", 1)).toBe("2025-04-03");
    const mois = joursAffiches("month", "2025-03-15");
    expect([mois.length, mois[0], mois[41]]).toEqual([42, "2025-02-24", "2025-04-06"]);
    expect(joursAffiches("week", "2025-03-30")[0]).toBe("2025-03-24");
  });
});

describe("plan items", () => {
  const maintenant = Date.UTC(2025, 2, 10, 12);
  const carte = (id: string, extra: Record<string, unknown>) => ({ id, note_id: "n1", state: "review", reps: 3, due: "2025-03-20T00:00:00Z", suspended: 0, ...extra });

  it("counts 12 new and 3 due cards of a chapter as 15, through the deck or the source document", () => {
    const cards = [
      ...Array.from({ length: 12 }, (_, i) => carte(`neuve${i}`, { state: "new", reps: 0 })),
      // Instants as this program writes them, and as another program might.
      ...Array.from({ length: 2 }, (_, i) => carte(`due${i}`, { due: "2025-03-10T11:59:59.999Z" })),
      carte("due-decalage", { due: "2025-03-10T13:00:00+02:00" }),
      carte("plus-tard", { due: "2025-03-10T12:00:00.001Z" }),
      carte("plus-tard-decalage", { due: "2025-03-10T13:00:01+01:00" }),
      carte("illisible", { due: "demain" }),
      carte("suspendue", { state: "new", suspended: 1 }),
      carte("supprimee", { state: "new", deleted_at: "2025-01-01T00:00:00Z" }),
      carte("par-document", { note_id: "n2", state: "new" }),
      carte("sans-chapitre", { note_id: "n3", state: "new" }),
    ];
    const notes = new Map<string, Record<string, unknown>>([
      ["n1", { id: "n1", deck_id: "d1" }],
      ["n2", { id: "n2", deck_id: "d-sans", source_document_id: "doc" }],
      ["n3", { id: "n3", deck_id: "d-sans" }],
    ]);
    const decks = new Map<string, Record<string, unknown>>([
      ["d1", { id: "d1", chapter_id: "ch1" }],
      ["d-sans", { id: "d-sans", chapter_id: null }],
    ]);
    const documents = new Map<string, Record<string, unknown>>([["doc", { id: "doc", chapter_id: "ch2" }]]);
    const compte = cartesParChapitre({ cards, notes, decks, documents }, maintenant);
    expect(Object.fromEntries(compte)).toEqual({ ch1: 15, ch2: 1 });

    const lignes = [
      { id: "b", day: "2025-03-10", start_min: null, title: "J3 · Cœur", chapter_id: "ch1", kind: "j", estimated_min: 30 },
      { id: "a", day: "2025-03-10", start_min: 600, title: "J1 · Rein", chapter_id: "ch9", kind: "j" },
      { id: "c", day: "2025-03-12", start_min: 60, title: "hors plage", kind: "j" },
    ];
    expect(lireSeancesDe(lignes, "2025-03-09", "2025-03-11", compte).map((s) => [s.id, s.cartes, s.minutes])).toEqual([
      ["a", 0, 0],
      ["b", 15, 30],
    ]);
    expect(lireSeancesDe(lignes, "2025-03-09", "2025-03-11", null).map((s) => s.cartes)).toEqual([null, null]);

    // The counts hold until the first uncounted card comes due, whatever the form of its instant.
    expect(comptesParChapitre({ cards, notes, decks, documents }, maintenant).jusqua).toBe(maintenant + 1);
    const sansIso = cards.filter((c) => c.id !== "plus-tard");
    expect(comptesParChapitre({ cards: sansIso, notes, decks, documents }, maintenant).jusqua).toBe(maintenant + 1000);
    expect(comptesParChapitre({ cards: [], notes, decks, documents }, maintenant).jusqua).toBe(Infinity);

    // Counts asked lazily: only when an item of the range names a chapter.
    let appels = 0;
    const paresseux = () => (appels++, compte);
    expect(lireSeancesDe(lignes, "2025-03-12", "2025-03-12", paresseux).map((s) => s.cartes)).toEqual([null]);
    expect(appels).toBe(0);
    expect(lireSeancesDe(lignes, "2025-03-09", "2025-03-12", paresseux).map((s) => [s.id, s.cartes])).toEqual([
      ["a", 0],
      ["b", 15],
      ["c", null],
    ]);
    expect(appels).toBe(1);
  });
});
