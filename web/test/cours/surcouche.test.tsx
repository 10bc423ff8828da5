// @vitest-environment jsdom
// The workshop overlay: its rules (split ratio, where a dragged tab lands, the
// strip's new order and the rangement a moved document takes), the split's
// double click, the course picker over a real library (harness), and the
// workshop window on a document that is gone or cannot be worked on.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { api } from "../../src/api";
import {
  ChoixCoursACote,
  CLE_DUO,
  DeuxVolets,
  FenetreAtelier,
  cibleDuGlisser,
  glisserCommence,
  lireRatio,
  nouvelOrdre,
  rangementDuVoisin,
  sectionsDuChoix,
} from "../../src/cours/surcouche";
import { flushLocalWrites, writeRow } from "../../src/db";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import type { Harness } from "../harness";
import { bibliothequeReelle } from "./outils";
import { agir, attendre, dessiner, type Dessin } from "../frame/outils";

describe("split ratio", () => {
  it.each([
    ["0.9", 0.75],
    ["0.1", 0.25],
    ["0.6", 0.6],
    [null, 0.5],
    ["", 0.5],
    ["-1", 0.5],
    ["0", 0.5],
    ["milieu", 0.5],
  ])("stored %j reads %d", (stocke, attendu) => expect(lireRatio(stocke)).toBe(attendu));

  it("opens a stored 0.9 at 0.75 and a double click returns to the middle, stored", async () => {
    localStorage.setItem(CLE_DUO, "0.9");
    const d = dessiner(<DeuxVolets left={<p>A</p>} right={<p>B</p>} />);
    try {
      const boite = d.conteneur.querySelector<HTMLElement>(".at-volets")!;
      expect(boite.dataset.ratio).toBe("0.75");
      expect(d.conteneur.querySelector<HTMLElement>(".at-volet-gauche")!.style.flexBasis).toBe("75%");
      await agir(() => d.conteneur.querySelector(".at-separateur")!.dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
      expect(boite.dataset.ratio).toBe("0.5");
      expect(localStorage.getItem(CLE_DUO)).toBe("0.5");
    } finally {
      d.fin();
      localStorage.removeItem(CLE_DUO);
    }
  });
});

describe("dragging a tab", () => {
  const fenetre = { largeur: 1000, hauteur: 800 };
  const barre = { left: 100, top: 50, right: 700, bottom: 80 };
  const centres = [150, 250, 350, 450, 550];
  it.each([
    ["left of the window", -1, 300, true, "fenetre", -1],
    ["below the window", 500, 800, true, "fenetre", -1],
    ["out, windows impossible", -5, 300, false, "cote", -1],
    ["strip, 6 px above", 300, 44, true, "barre", 2],
    ["strip, 6 px below", 120, 86, true, "barre", 0],
    ["strip, right end", 690, 60, true, "barre", 5],
    ["7 px above the strip", 300, 43, true, "cote", -1],
    ["right of the strip", 701, 60, true, "cote", -1],
    ["page", 400, 400, true, "cote", -1],
  ] as const)("%s", (_, x, y, possibles, cible, index) => {
    expect(cibleDuGlisser(x, y, fenetre, barre, centres, possibles)).toEqual({ cible, index });
  });

  it("starts only past 7 px: under, a release is a click", () => {
    expect(glisserCommence(10, 10, 17, 10)).toBe(false);
    expect(glisserCommence(10, 10, 15, 15)).toBe(true);
    expect(glisserCommence(10, 10, 10, 17.5)).toBe(true);
  });

  it.each([
    ["third before the first", "c", 0, ["c", "a", "b", "d", "e"]],
    ["first after the third (index counted before removal)", "a", 3, ["b", "c", "a", "d", "e"]],
    ["to the end", "b", 5, ["a", "c", "d", "e", "b"]],
    ["onto its own place", "b", 1, null],
    ["just after itself", "b", 2, null],
    ["unknown", "z", 0, null],
  ] as const)("new order: %s", (_, id, index, attendu) => {
    expect(nouvelOrdre(["a", "b", "c", "d", "e"], id, index)).toEqual(attendu);
  });

  it("takes its new left neighbour's rangement, the right one's when first, none when alone", () => {
    const groupes: Record<string, string | null> = { a: "g1", b: "g2", c: null };
    const de = (id: string) => groupes[id] ?? null;
    expect(rangementDuVoisin(["c", "a", "b"], "c", de)).toBe("g1");
    expect(rangementDuVoisin(["a", "c", "b"], "c", de)).toBe("g1");
    expect(rangementDuVoisin(["b", "a", "c"], "a", de)).toBe("g2");
    expect(rangementDuVoisin(["a", "b", "c"], "b", de)).toBe("g1");
    expect(rangementDuVoisin(["c", "b"], "b", de)).toBeNull();
    expect(rangementDuVoisin(["c"], "c", de)).toBeUndefined();
  });
});

describe("over a real library", () => {
  let harness: Harness;
  let dessin: Dessin | null = null;
  const ids: Record<string, string> = {};

  beforeAll(async () => {
    // The facade's uploads reach the course files as the window's wiring list connects them.
    harness = await bibliothequeReelle();
    const annee = await api.createYear("DFGSM2");
    const semestre = await api.createSemester(annee.id, "S1");
    const cardio = await api.createSubject(semestre.id, "Cardiologie");
    const anat = await api.createSubject(semestre.id, "Anatomie");
    const ic = await api.createChapter(cardio.id, "Insuffisance");
    const rythme = await api.createChapter(cardio.id, "Rythme");
    const thorax = await api.createChapter(anat.id, "Thorax");
    const pdf = (nom: string) => new File([new TextEncoder().encode("%PDF-1.4\n")], nom, { type: "application/pdf" });
    const importer = async (cle: string, titre: string, chapterId: string | null) =>
      (ids[cle] = String(await api.uploadDocument(pdf(`${titre}.pdf`), { chapterId, titre })));
    await importer("thorax", "Médiastin", thorax.id);
    await importer("ic", "Cours 1", ic.id);
    await importer("rythme", "Troubles", rythme.id);
    await importer("libre", "Feuille volante", null);
    await importer("exclu", "Cours 2", ic.id);
  });
  afterEach(() => {
    dessin?.fin();
    dessin = null;
    langueDEssai(null);
  });
  afterAll(async () => {
    await flushLocalWrites();
    installerTransport(null);
    await harness.fermer();
  });

  const titres = (d: Dessin) => [...d.conteneur.querySelectorAll(".at-choix-doc")].map((b) => b.textContent);
  const saisir = async (champ: HTMLInputElement, texte: string) =>
    agir(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, texte);
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });

  it("the picker lists by subject in tree order, finds Cardiologie's courses with “cardio”, and Enter chooses the first", async () => {
    langueDEssai("fr");
    const choisis: string[] = [];
    let fermes = 0;
    dessin = dessiner(<ChoixCoursACote exclu={ids.exclu!} choisir={(d) => choisis.push(d.id)} fermer={() => fermes++} />);
    const d = dessin;
    await attendre(() => titres(d).length > 0, "la liste");
    expect([...d.conteneur.querySelectorAll(".at-choix-matiere")].map((s) => s.textContent)).toEqual(["Cardiologie 2", "Anatomie 1", "Sans matière 1"]);
    expect(titres(d)).toEqual(["Cours 1", "Troubles", "Médiastin", "Feuille volante"]);
    expect(d.texte()).toContain("Non classés");

    const champ = d.conteneur.querySelector<HTMLInputElement>(".at-choix-champ")!;
    expect(document.activeElement).toBe(champ);
    await saisir(champ, "  CARDIO ");
    expect(titres(d)).toEqual(["Cours 1", "Troubles"]);
    await saisir(champ, "médiastin");
    expect(titres(d)).toEqual(["Médiastin"]);
    await saisir(champ, "zzz");
    expect(d.texte()).toContain("Aucun cours ne correspond.");

    await saisir(champ, "cardio");
    // A collapsed section is passed over by Enter.
    await agir(() => d.conteneur.querySelector<HTMLButtonElement>(".at-choix-matiere")!.click());
    await agir(() => champ.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(choisis).toEqual([]);
    await agir(() => d.conteneur.querySelector<HTMLButtonElement>(".at-choix-matiere")!.click());
    await agir(() => champ.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    expect(choisis).toEqual([ids.ic]);

    // Escape is taken before the page's own listeners.
    let page = 0;
    const ecoute = () => page++;
    window.addEventListener("keydown", ecoute);
    await agir(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    window.removeEventListener("keydown", ecoute);
    expect([fermes, page]).toEqual([1, 0]);
  });

  it("keeps at most 300 candidates", () => {
    const docs = Array.from({ length: 400 }, (_, i) => ({ id: `d${i}`, title: `Cours ${i}`, kind: "pdf", chapterId: null }));
    const sections = sectionsDuChoix(docs, [], "", null);
    expect(sections.reduce((n, s) => n + s.total, 0)).toBe(300);
  });

  it("a workshop window on a deleted document, or on one that is not a PDF or an image, says so", async () => {
    langueDEssai("fr");
    await api.deleteDocument(ids.rythme!);
    dessin = dessiner(<FenetreAtelier doc={ids.rythme!} />);
    expect(dessin.texte()).toContain("Ce cours n'est plus dans la bibliothèque.");
    expect(dessin.texte()).toContain("Fermer la fenêtre");
    dessin.fin();
    await agir(() => writeRow("documents", ids.libre!, { kind: "docx" }));
    dessin = dessiner(<FenetreAtelier doc={ids.libre!} />);
    expect(dessin.texte()).toContain("L'atelier ne sait travailler que sur un PDF ou une image.");
  });
});
