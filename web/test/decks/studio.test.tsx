// @vitest-environment jsdom
// The card workshop: where the back link may lead, the crop from screen to
// canvas pixels, the annotations burned into a crop (recorded on a surface
// that keeps every drawing call with the blend in force), the pickers'
// sections, and the screen itself over a real window database.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { SWRConfig } from "swr";
import { api, type Arbre, type DeckResume, type DocumentResume } from "../../src/api";
import type { Annotation } from "../../src/cours/annotations/modele";
import {
  Studio,
  burnAnnotations,
  documentOrdinateur,
  libelleRetour,
  rectDeCapture,
  retourAccepte,
  sectionsDeDocs,
  sectionsDePaquets,
  type SurfaceBrulage,
} from "../../src/decks/studio";
import { flushLocalWrites, initLocalDB } from "../../src/db";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { attendre, dessiner } from "../frame/outils";

describe("the return target", () => {
  it.each([
    ["/library/groupe/c1?doc=d1", "/library/groupe/c1?doc=d1", "Retour au cours"],
    ["/flashcards/decks", "/flashcards/decks", "Retour aux paquets"],
    ["//evil.example/x", "/flashcards", "Retour aux paquets"],
    ["/\\evil.example/x", "/flashcards", "Retour aux paquets"],
    ["https://evil.example", "/flashcards", "Retour aux paquets"],
    ["library", "/flashcards", "Retour aux paquets"],
    ["", "/flashcards", "Retour aux paquets"],
    [null, "/flashcards", "Retour aux paquets"],
  ])("%j goes to %j (%s)", (demande, cible, libelle) => {
    expect(retourAccepte(demande)).toBe(cible);
    expect(libelleRetour(retourAccepte(demande))).toBe(libelle);
  });
});

describe("a crop", () => {
  const affiche = { l: 800, h: 1131 };
  const canvas = { l: 1600, h: 2262 };
  it.each([
    ["7 × 20 screen pixels", { x: 100, y: 100, l: 7, h: 20 }, affiche, canvas, null],
    ["20 × 7 screen pixels", { x: 100, y: 100, l: 20, h: 7 }, affiche, canvas, null],
    ["8 × 8, doubled on the canvas", { x: 100, y: 100, l: 8, h: 8 }, affiche, canvas, { x: 200, y: 200, l: 16, h: 16 }],
    ["drawn leftwards and upwards", { x: 110, y: 120, l: -10, h: -20 }, affiche, canvas, { x: 200, y: 200, l: 20, h: 40 }],
    ["past the page's edge, clipped", { x: 790, y: 10, l: 50, h: 10 }, affiche, canvas, { x: 1580, y: 20, l: 20, h: 20 }],
    ["under 4 × 4 canvas pixels", { x: 0, y: 0, l: 9, h: 9 }, { l: 1000, h: 1000 }, { l: 400, h: 400 }, null],
  ])("%s", (_, ecran, a, c, attendu) => expect(rectDeCapture(ecran, a, c)).toEqual(attendu));

  it("a file of the computer is named by name, size and time, a PDF by type or extension", () => {
    const pdf = new File(["%PDF"], "Cours.PDF", { type: "", lastModified: 1700000000000 });
    expect(documentOrdinateur(pdf)).toMatchObject({ id: "ordinateur:Cours.PDF:4:1700000000000", kind: "pdf", title: "Cours.PDF", chapterId: null });
    expect(documentOrdinateur(new File(["x"], "schema", { type: "application/pdf" })).kind).toBe("pdf");
    expect(documentOrdinateur(new File(["x"], "schema.png", { type: "image/png" })).kind).toBe("image");
  });
});

/** A drawing surface that records its calls with the blend, alpha and styles in force. */
function surfaceEnregistree(): SurfaceBrulage & { appels: unknown[][] } {
  const appels: unknown[][] = [];
  const s = {
    appels,
    globalCompositeOperation: "source-over",
    globalAlpha: 1,
    fillStyle: "#000" as SurfaceBrulage["fillStyle"],
    strokeStyle: "#000" as SurfaceBrulage["strokeStyle"],
    lineWidth: 1,
    lineCap: "butt" as CanvasLineCap,
    lineJoin: "miter" as CanvasLineJoin,
    save: () => appels.push(["save"]),
    restore: () => appels.push(["restore"]),
    beginPath: () => undefined,
    rect: (...a: number[]) => appels.push(["rect", ...a]),
    clip: () => appels.push(["clip"]),
    fillRect: (...a: number[]) => appels.push(["fillRect", s.globalCompositeOperation, s.globalAlpha, s.fillStyle, ...a]),
    moveTo: (...a: number[]) => appels.push(["moveTo", ...a]),
    lineTo: (...a: number[]) => appels.push(["lineTo", ...a]),
    stroke: () => appels.push(["stroke", s.strokeStyle, s.lineWidth, s.lineCap, s.lineJoin]),
  };
  return s;
}

describe("burnAnnotations", () => {
  const base = { documentId: "d", page: 1, texte: null, intention: null, creeLe: "" };
  const annotations: Annotation[] = [
    { ...base, id: "p", kind: "postit", geometrie: { boite: { x: 10, y: 10, l: 20, h: 8 } }, couleur: "#FEF08A", texte: "Piège" },
    { ...base, id: "s", kind: "surlignage", geometrie: { rects: [{ x: 10, y: 20, l: 50, h: 2 }] }, couleur: "#FDE68A" },
    { ...base, id: "r", kind: "remarque", geometrie: { rects: [{ x: 5, y: 50, l: 10, h: 4 }] }, couleur: "#BFDBFE" },
    { ...base, id: "t", kind: "trace", geometrie: { traits: [[{ x: 0, y: 0 }, { x: 50, y: 50 }]], epaisseur: 3 }, couleur: "#DC2626" },
  ];

  it("multiplies highlights and remarks, puts the remark's bar and the ink on top, clipped to the crop, without post-its", () => {
    const s = surfaceEnregistree();
    // Page 1000 × 2000 canvas pixels, crop at (50, 300), 600 × 800, 2 canvas pixels a screen pixel.
    burnAnnotations(s, annotations, { l: 1000, h: 2000 }, { x: 50, y: 300, l: 600, h: 800 }, 2);
    const remplis = s.appels.filter((a) => a[0] === "fillRect");
    expect(s.appels.slice(0, 3)).toEqual([["save"], ["rect", 0, 0, 600, 800], ["clip"]]);
    expect(remplis).toEqual([
      // highlight: see-through yellow, multiplied, moved by the crop's origin
      ["fillRect", "multiply", 1, "rgba(251, 205, 21, 0.5)", 50, 100, 500, 40],
      // remark: its colour at 0.78, multiplied
      ["fillRect", "multiply", 0.78, "#BFDBFE", 0, 700, 100, 80],
      // then its bar, 2 × ratio high, at its bottom edge, in the normal blend
      ["fillRect", "source-over", 1, "#BFDBFE", 0, 776, 100, 4],
    ]);
    expect(s.appels.filter((a) => a[0] === "moveTo" || a[0] === "lineTo")).toEqual([
      ["moveTo", -50, -300],
      ["lineTo", 450, 700],
    ]);
    expect(s.appels.find((a) => a[0] === "stroke")).toEqual(["stroke", "#DC2626", 6, "round", "round"]);
    expect(s.appels.at(-1)).toEqual(["restore"]);
  });

  it("draws nothing for post-its alone, and a thin stroke at least 1 pixel wide", () => {
    const s = surfaceEnregistree();
    burnAnnotations(s, [annotations[0]!], { l: 100, h: 100 }, { x: 0, y: 0, l: 100, h: 100 }, 1);
    expect(s.appels.filter((a) => a[0] === "fillRect" || a[0] === "stroke")).toEqual([]);
    const t = surfaceEnregistree();
    burnAnnotations(t, [{ ...annotations[3]!, geometrie: { traits: [[{ x: 0, y: 0 }, { x: 1, y: 1 }]], epaisseur: 1 } } as Annotation], { l: 100, h: 100 }, { x: 0, y: 0, l: 100, h: 100 }, 0.25);
    expect(t.appels.find((a) => a[0] === "stroke")?.[2]).toBe(1);
  });
});

describe("the pickers' sections", () => {
  const arbre: Arbre = {
    years: [
      {
        id: "a",
        label: "DFGSM2",
        semesters: [
          {
            id: "s",
            label: "S1",
            subjects: [
              { id: "m2", name: "Cardiologie", color: null, chapters: [{ id: "c2", name: "Rythme", subjectId: "m2", position: 0 }] },
              { id: "m1", name: "Anatomie", color: null, chapters: [{ id: "c1", name: "Thorax", subjectId: "m1", position: 0 }] },
            ],
          },
        ],
      },
    ],
  };
  const doc = (id: string, chapterId: string | null, kind = "pdf"): DocumentResume => ({
    id, title: id, kind, chapterId, groupId: null, courseDate: null, pageCount: null, sizeBytes: null, importedAt: "", ocr: "none",
  });

  it("documents: chapters in tree order under “subject · chapter”, others (and unknown chapters) last; no other kinds", () => {
    const sections = sectionsDeDocs([doc("x", null), doc("t", "c1"), doc("w", "c1", "docx"), doc("r", "c2"), doc("perdu", "c9", "image")], arbre, "Sans groupe");
    expect(sections.map((s) => [s.titre, s.docs.map((d) => d.id)])).toEqual([
      ["Cardiologie · Rythme", ["r"]],
      ["Anatomie · Thorax", ["t"]],
      ["Sans groupe", ["x", "perdu"]],
    ]);
  });

  it("decks: by subject in tree order, then “Sans matière”", () => {
    const deck = (id: string, subjectId: string | null): DeckResume => ({ id, name: id, subjectId, chapterId: null, badge: null, badgeCouleur: null, total: 0, due: 0, fresh: 0 });
    const sections = sectionsDePaquets([deck("libre", null), deck("anat", "m1"), deck("cardio", "m2"), deck("orphelin", "m9")], arbre, "Sans matière");
    expect(sections.map((s) => [s.nom, s.decks.map((d) => d.id)])).toEqual([
      ["Cardiologie", ["cardio"]],
      ["Anatomie", ["anat"]],
      ["Sans matière", ["libre", "orphelin"]],
    ]);
  });
});

describe("the screen over a real window database", () => {
  let harness: Harness;
  beforeAll(async () => {
    // jsdom measures nothing: the pane's zoom only needs the observer to exist.
    globalThis.ResizeObserver ??= class {
      observe(): void {}
      unobserve(): void {}
      disconnect(): void {}
    };
    harness = await installerHarness();
    const racine = join(harness.home, "Velunara");
    await mkdir(racine);
    setVaultRoot(racine);
    expect((await initLocalDB()).status).toBe("ready");
  });
  afterAll(async () => {
    await flushLocalWrites();
    installerTransport(null);
    await harness.fermer();
  });

  function ecran(adresse: string) {
    return dessiner(
      <SWRConfig value={{ provider: () => new Map() }}>
        <MemoryRouter initialEntries={[adresse]}>
          <Routes>
            <Route path="/flashcards/studio" element={<Studio />} />
          </Routes>
        </MemoryRouter>
      </SWRConfig>,
    );
  }

  it.each([
    ["/flashcards/studio?retour=%2F%2Fevil.example%2Fx", "/flashcards", "Retour aux paquets"],
    ["/flashcards/studio?retour=%2F%5Cevil.example", "/flashcards", "Retour aux paquets"],
    ["/flashcards/studio?retour=%2Flibrary%2Fgroupe%2Fc1", "/library/groupe/c1", "Retour au cours"],
  ])("%s: back link to %s", async (adresse, cible, libelle) => {
    langueDEssai("fr");
    const d = ecran(adresse);
    try {
      const lien = d.conteneur.querySelector<HTMLAnchorElement>("a.studio-retour")!;
      expect(lien.getAttribute("href")).toBe(cible);
      expect(lien.textContent).toBe(libelle);
      // No deck yet: the chooser opens on its new-deck form.
      await attendre(() => d.texte().includes("Créer et continuer"), "le choix du paquet");
      expect(d.texte()).toContain("Dans quel paquet ranger ces cartes ?");
    } finally {
      d.fin();
      langueDEssai(null);
    }
  });

  it("drops a preselected deck that no longer exists and offers the last deck used first", async () => {
    langueDEssai("fr");
    const garde = await api.createDeck("Cardio");
    localStorage.setItem("corvith.studioDeck", garde.id);
    const d = ecran("/flashcards/studio?deck=disparu");
    try {
      await attendre(() => d.texte().includes("Dernier paquet utilisé"), "le choix du paquet");
      expect(d.conteneur.querySelector(".cp-dernier")?.textContent).toContain("Cardio");
      expect(d.conteneur.querySelector<HTMLSelectElement>("select.studio-deck")!.value).toBe("");
    } finally {
      d.fin();
      localStorage.removeItem("corvith.studioDeck");
      langueDEssai(null);
    }
  });
});
