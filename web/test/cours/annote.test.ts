// Annotated copies: the text and layout rules on their own, then copies
// written over the real native harness and checked with poppler's pdfinfo
// and pdftotext — the life cycle of the projection, same-title documents,
// paths from the replicated map, encrypted and damaged PDFs, the size cap,
// the export and its message.
import { spawnSync } from "node:child_process";
import { readFile, writeFile } from "node:fs/promises";
import { PDFDocument, StandardFonts, degrees } from "pdf-lib";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import {
  CLE_PROJECTION_ANNOTEE,
  LOG_FABRICATION,
  PLAFOND_ANNOTE,
  ajusterTexte,
  couleurRgb,
  creerAnnotes,
  hauteurCarteMarge,
  messageExport,
  placerCartesMarge,
  textePrintable,
  type AccesAnnotes,
} from "../../src/cours/annote";
import { fabriquerSurPlace } from "../../src/cours/annote/dessin";
import { pdfDechiffrer, vaultExists, vaultPath, vaultRead } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fermerBancs } from "./outils";
import { arreterMagasins, bancTravail, lancer, type BancTravail } from "./travail-outils";

let harness: Harness;
let erreurs: MockInstance;
let avertissements: MockInstance;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
  avertissements = vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(async () => {
  arreterMagasins();
  await fermerBancs();
  langueDEssai(null);
  vi.restoreAllMocks();
});

// ---- Rules ----

describe("printable text", () => {
  it.each([
    ["Greek letters", "α et β", "· et ·"],
    ["an arrow", "a → b", "a · b"],
    ["a C1 control the font cannot encode", "x\u0085y\u007fz", "x·y·z"],
    ["curly quotes", "\u2018a\u2019 \u201cb\u201d", "'a' \"b\""],
    ["dashes and the ellipsis", "a\u2013b\u2014c\u2026", "a-b-c..."],
    ["no-break spaces", "a\u00a0b\u202fc", "a b c"],
    ["Latin-1 letters", "Éléphant ñ ÿ", "Éléphant ñ ÿ"],
    ["a control below the blank", "a\tb", "a·b"],
  ])("turns %s into what Helvetica draws", (_cas, texte, attendu) => {
    expect(textePrintable(texte)).toBe(attendu);
  });

  it.each([
    ["#FDE68A", { r: 253 / 255, g: 230 / 255, b: 138 / 255 }],
    ["fde68a", { r: 253 / 255, g: 230 / 255, b: 138 / 255 }],
    ["#FdE68a", { r: 253 / 255, g: 230 / 255, b: 138 / 255 }],
    ["red", { r: 0.6, g: 0.6, b: 0.6 }],
    ["#FDE68", { r: 0.6, g: 0.6, b: 0.6 }],
  ])("reads the colour %s", (couleur, attendu) => {
    expect(couleurRgb(couleur)).toEqual(attendu);
  });
});

describe("fitting a card's text", () => {
  // Every character 0.5 of the size wide: a word of n letters at 6 pt is 3n wide.
  const mesure = (t: string, taille: number): number => t.length * taille * 0.5;

  it("takes the largest size that fits", () => {
    expect(ajusterTexte("un deux", mesure, 200, 100)).toEqual({ taille: 9.5, lignes: ["un deux"] });
    // 2 lines at 9.5 need 26.98; at 9 they need 25.56.
    expect(ajusterTexte("aaaa bbbb", mesure, 25, 26)?.taille).toBe(9);
  });

  it("cuts a text too long for 6 pt on its last kept line with \"...\"", () => {
    // 9 characters a line at 6 pt: "un deux." / "trois" / "quatre" / "cinq", 8.52 high each.
    expect(ajusterTexte("un deux. trois quatre cinq", mesure, 27, 17.5)).toEqual({ taille: 6, lignes: ["un deux.", "trois..."] });
    expect(ajusterTexte("un deux. trois quatre cinq", mesure, 27, 8.6)).toEqual({ taille: 6, lignes: ["un deux..."] });
    // At least one line, even when none fits.
    expect(ajusterTexte("mot autre", mesure, 12, 6)).toEqual({ taille: 6, lignes: ["mot..."] });
  });

  it.each([
    ["an empty text", "", 100, 100],
    ["less than 4 wide", "a", 3.9, 100],
    ["less than 5 high", "a", 100, 4.9],
  ])("shows no text for %s", (_cas, texte, largeur, hauteur) => {
    expect(ajusterTexte(texte, mesure, largeur, hauteur)).toBeNull();
  });
});

describe("margin cards", () => {
  const H = 842;

  it("raises a card anchored at the very bottom so that it ends 14 above the page's bottom", () => {
    const h = hauteurCarteMarge(2, H);
    expect(placerCartesMarge([{ hautVoulu: 0, hauteur: h }], H)).toEqual([14 + h]);
  });

  it("stacks cards wanted at one height 7 apart, in the order of their wanted tops, never above the top margin", () => {
    const hauts = placerCartesMarge(
      [
        { hautVoulu: 400, hauteur: 40 },
        { hautVoulu: 400, hauteur: 50 },
        { hautVoulu: 900, hauteur: 34 },
      ],
      H,
    );
    expect(hauts).toEqual([400, 400 - 40 - 7, H - 14]);
  });

  it("sizes a card between 34 and 0.42 of the page", () => {
    expect(hauteurCarteMarge(0, H)).toBe(34);
    expect(hauteurCarteMarge(1, H)).toBeCloseTo(4 + 10.5 + 3.5 + 8.5 * 1.42 + 5);
    expect(hauteurCarteMarge(1000, H)).toBeCloseTo(0.42 * H);
  });
});

it.each([
  [0, 0, "« Annoté — T.pdf » écrit à côté du poly."],
  [1, 0, "« Annoté — T.pdf » écrit à côté du poly (1 annotation)."],
  [0, 1, "« Annoté — T.pdf » écrit à côté du poly (1 erreur)."],
  [3, 2, "« Annoté — T.pdf » écrit à côté du poly (3 annotations · 2 erreurs)."],
])("says what an export of %i annotations and %i mistakes wrote", (a, e, texte) => {
  expect(messageExport("Annoté — T.pdf", a, e)).toBe(texte);
});

// ---- Copies on disk ----

async function pdfSource(pages = 3, texte = "Page"): Promise<Uint8Array> {
  const doc = await PDFDocument.create();
  const police = await doc.embedFont(StandardFonts.Helvetica);
  for (let i = 1; i <= pages; i++) doc.addPage([595, 842]).drawText(`${texte} ${i}`, { x: 50, y: 780, size: 12, font: police });
  return doc.save();
}

interface Monte {
  t: BancTravail;
  annotes: ReturnType<typeof creerAnnotes>;
  adoption: { ok: boolean };
  reveles: string[];
  /** Imports a PDF as "Cours/Sans matière/<nom>/<nom>.pdf"; answers its id. */
  pdf(nom: string, octets?: Uint8Array): Promise<string>;
}

async function monter(autres: Partial<AccesAnnotes> = {}): Promise<Monte> {
  const t = await bancTravail(harness);
  const base = t.b.fenetre.base;
  const adoption = { ok: true };
  const reveles: string[] = [];
  const annotes = creerAnnotes({
    getMeta: (cle) => base.localDB.getMeta(cle),
    setMeta: (cle, valeur) => base.localDB.setMeta(cle, valeur),
    modifierMeta: (cle, calcul) => base.modifierMeta(cle, calcul),
    ecouterMeta: (cle, rappel) => base.ecouterMetaDistante(cle, rappel),
    documents: () => base.localDB.getAllSync("documents"),
    document: (id) => base.localDB.getSync("documents", id),
    lignesAnnotations: () => base.localDB.valeurs("doc_annotations"),
    lignesErreurs: () => base.localDB.valeurs("mistakes"),
    listerAnnotations: (id) => t.m.listerAnnotations(id),
    listerErreurs: (id) => t.m.listerErreurs({ documentId: id }),
    relForDoc: (id) => t.b.cours.relForDoc(id),
    lireDocFiles: () => t.b.cours.lireDocFiles(),
    vaultExists,
    vaultRead,
    vaultWrite: (rel, octets) => t.b.acces.fichiers.vaultWrite(rel, octets),
    vaultPath,
    retirerFichier: (rel) => t.b.cours.retirerFichier(rel, "[annoté]"),
    octetsAilleurs: () => Promise.reject(new Error("document illisible (404)")),
    revealPath: async (chemin) => void reveles.push(chemin),
    fabriquer: fabriquerSurPlace,
    dechiffrer: pdfDechiffrer,
    adoptionPermise: () => adoption.ok,
    ecouterChangements: t.b.acces.ecouterChangements,
    ...autres,
  });
  return {
    t,
    annotes,
    adoption,
    reveles,
    pdf: async (nom, octets) =>
      t.b.cours.importDocument({ name: `${nom}.pdf`, type: "application/pdf", bytes: octets ?? (await pdfSource()) }),
  };
}

const COPIE = "Cours/Sans matière/T/Annoté — T.pdf";
const surlignage = (page = 1) => ({ page, kind: "surlignage", geometrie: { rects: [{ x: 10, y: 10, l: 30, h: 2 }] }, couleur: "#FDE68A" });

function pdfinfo(chemin: string): { pages: number; chiffre: string; erreurs: string } {
  const r = lancer("pdfinfo", [chemin]);
  return {
    pages: Number(/^Pages:\s+(\d+)/m.exec(r.sortie)?.[1] ?? -1),
    chiffre: /^Encrypted:\s+(\S+)/m.exec(r.sortie)?.[1] ?? "?",
    erreurs: r.erreurs,
  };
}

const lignesDe = (chemin: string, premiere: number, derniere = premiere): string[] =>
  lancer("pdftotext", ["-f", String(premiere), "-l", String(derniere), chemin, "-"]).sortie.split("\n").map((l) => l.trim()).filter((l) => l !== "");

describe("the projection", () => {
  it("writes the copy with its summary, leaves it while up to date, rewrites it on a change and removes it with the last note", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T");
    await t.m.ajouterAnnotation(doc, surlignage());
    await t.m.ajouterAnnotation(doc, { ...surlignage(2), texte: "Grec α, contrôle \u0085, « guillemets » \u201ccourbes\u201d" });
    const remarque = await t.m.ajouterAnnotation(doc, {
      page: 3,
      kind: "remarque",
      geometrie: { rects: [{ x: 10, y: 50, l: 20, h: 2 }], extrait: "le passage" },
      couleur: "#EDE9FE",
      texte: "Première ligne\nseconde ligne",
      intention: "question",
    });
    await t.m.ajouterErreur({ documentId: doc, page: 2, titre: "Erreur de signe", extrait: "x = -b", texte: "Revoir la formule." });

    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 1, retires: 0, troplourds: 0 });
    const chemin = t.absolu(COPIE);
    expect(pdfinfo(chemin)).toEqual({ pages: 4, chiffre: "no", erreurs: "" });
    expect(lignesDe(chemin, 1)).toEqual(["Page 1"]);
    expect(lignesDe(chemin, 4)).toEqual([
      "T",
      "Mes reperes et mes erreurs - exporte depuis Velunara",
      "Reperes",
      "p. 2 - Surligné",
      "Grec ·, contrôle ·, « guillemets » \"courbes\"",
      "p. 3 - Question",
      "\" le passage \"",
      "Première ligne",
      "seconde ligne",
      "Carnet d'erreurs",
      "p. 2 - À voir",
      "Erreur de signe",
      "\" x = -b \"",
      "Revoir la formule.",
    ]);
    // The remark's margin card on its page.
    expect(lignesDe(chemin, 3)).toEqual(expect.arrayContaining(["QUESTION", "Première ligne seconde ligne"]));
    const entree = await annotes.entreeAnnote(doc);
    expect(entree).toEqual({ rel: COPIE, sig: annotes.signatureAnnote(doc, "T") });
    expect(entree?.sig).toMatch(/^v3##T##a.*\|e/);

    // Up to date: nothing written.
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 0, retires: 0, troplourds: 0 });

    await t.m.modifierAnnotation(remarque ?? "", { texte: "Changée" });
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 1, retires: 0, troplourds: 0 });
    expect(lignesDe(chemin, 4)).toContain("Changée");

    for (const a of t.m.listerAnnotations(doc)) await t.m.supprimerAnnotation(a.id);
    for (const e of t.m.listerErreurs({ documentId: doc })) await t.m.supprimerErreur(e.id);
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 0, retires: 1, troplourds: 0 });
    expect([t.b.existe(COPIE), t.b.existe("Cours/Sans matière/T/T.pdf")]).toEqual([false, true]);
    expect(await annotes.entreeAnnote(doc)).toBeNull();
  });

  it("tells the group workspace whether a document's copy is up to date", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T");
    const mot = await t.b.cours.importDocument({ name: "W.docx", type: "application/vnd.openxmlformats-officedocument.wordprocessingml.document", bytes: new Uint8Array([1]) });
    expect(await annotes.etatCopieAnnotee(doc)).toBeNull();
    const id = await t.m.ajouterAnnotation(doc, surlignage());
    await t.m.ajouterAnnotation(mot, surlignage());
    expect(await annotes.etatCopieAnnotee(doc)).toEqual({ aJour: false, chemin: null });
    await annotes.projeterAnnotes();
    expect(await annotes.etatCopieAnnotee(doc)).toEqual({ aJour: true, chemin: t.absolu(COPIE) });
    expect(await annotes.etatCopieAnnotee(mot)).toBeNull();
    await t.m.modifierAnnotation(id ?? "", { texte: "changée" });
    expect(await annotes.etatCopieAnnotee(doc)).toEqual({ aJour: false, chemin: null });
    await t.b.ecrire("documents", doc, { size_bytes: PLAFOND_ANNOTE + 1 });
    expect(await annotes.etatCopieAnnotee(doc)).toBeNull();
  });

  it("follows the document's file: a new path writes the new copy and removes the old one", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T");
    await t.m.ajouterAnnotation(doc, surlignage());
    await annotes.projeterAnnotes();
    await t.b.acces.fichiers.vaultMove("Cours/Sans matière/T/T.pdf", "Cours/Sans matière/U/U.pdf");
    await t.b.cours.poserCheminDoc(doc, "Cours/Sans matière/U/U.pdf");
    await t.b.ecrire("documents", doc, { title: "U" });
    expect(await annotes.projeterAnnotes()).toMatchObject({ ecrits: 1 });
    expect([t.b.existe(COPIE), t.b.existe("Cours/Sans matière/U/Annoté — U.pdf")]).toEqual([false, true]);
  });

  it("leaves an old copy's name alone when another document's copy now stands there", async () => {
    const { t, annotes, pdf } = await monter();
    const b = await pdf("X");
    const a = await pdf("T");
    await t.m.ajouterAnnotation(a, surlignage());
    await annotes.projeterAnnotes();
    // A's file goes to U, B's file takes A's old place; B comes first in the table.
    await t.b.acces.fichiers.vaultMove("Cours/Sans matière/T/T.pdf", "Cours/Sans matière/U/U.pdf");
    await t.b.cours.poserCheminDoc(a, "Cours/Sans matière/U/U.pdf");
    await t.b.acces.fichiers.vaultMove("Cours/Sans matière/X/X.pdf", "Cours/Sans matière/T/T.pdf");
    await t.b.cours.poserCheminDoc(b, "Cours/Sans matière/T/T.pdf");
    await t.m.ajouterAnnotation(b, surlignage(2));
    expect(await annotes.projeterAnnotes()).toMatchObject({ ecrits: 2 });
    expect([t.b.existe(COPIE), t.b.existe("Cours/Sans matière/U/Annoté — U.pdf")]).toEqual([true, true]);
    expect(await annotes.entreeAnnote(b)).toMatchObject({ rel: COPIE });
  });

  it("gives same-title documents their own copy: neither passes as up to date on the other's, nor loses it with the other's last note", async () => {
    const { t, annotes, pdf } = await monter();
    const a = await pdf("T", await pdfSource(1, "Premier"));
    const b = await pdf("T", await pdfSource(2, "Second"));
    await t.m.ajouterAnnotation(a, surlignage());
    const nb = await t.m.ajouterAnnotation(b, surlignage());
    expect(await annotes.projeterAnnotes()).toMatchObject({ ecrits: 2 });
    const copieB = "Cours/Sans matière/T/Annoté — T-2.pdf";
    expect(pdfinfo(t.absolu(COPIE)).pages).toBe(1);
    expect(pdfinfo(t.absolu(copieB)).pages).toBe(2);

    await t.m.supprimerAnnotation(nb ?? "");
    expect(await annotes.projeterAnnotes()).toMatchObject({ retires: 1 });
    expect([t.b.existe(COPIE), t.b.existe(copieB)]).toEqual([true, false]);
  });

  it("leaves alone a course file that a replicated entry names, and removes a deleted document's copy only once adoption is allowed", async () => {
    const { t, annotes, adoption, pdf } = await monter();
    const sansTravail = await pdf("T");
    const parti = await pdf("P");
    await t.m.ajouterAnnotation(parti, surlignage());
    await annotes.projeterAnnotes();
    const copieParti = "Cours/Sans matière/P/Annoté — P.pdf";
    expect(t.b.existe(copieParti)).toBe(true);
    // As another device's journal brings it.
    await t.b.fenetre.base.setMetaDistante(CLE_PROJECTION_ANNOTEE, {
      ...((await t.b.acces.getMeta(CLE_PROJECTION_ANNOTEE)) as object),
      [sansTravail]: { rel: "Cours/Sans matière/T/T.pdf", sig: "v3##T##a1:x" },
      fantome: { rel: "Cours/Sans matière/P/P.pdf", sig: "v3##P##a2:x" },
    });

    await t.b.fenetre.base.removeRow("documents", parti);
    adoption.ok = false;
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 0, retires: 1, troplourds: 0 });
    expect(t.b.existe("Cours/Sans matière/T/T.pdf")).toBe(true);
    expect(t.b.existe(copieParti)).toBe(true);

    adoption.ok = true;
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 0, retires: 2, troplourds: 0 });
    expect(t.b.existe(copieParti)).toBe(false);
    expect(t.b.existe("Cours/Sans matière/P/P.pdf")).toBe(true);
    expect(await t.b.acces.getMeta(CLE_PROJECTION_ANNOTEE)).toEqual({});
  });

  it("fails a damaged PDF's copy alone, logged, its entry kept; counts one over the cap", async () => {
    const { t, annotes, pdf } = await monter();
    const abime = await t.b.cours.importDocument({ name: "A.pdf", type: "application/pdf", bytes: new TextEncoder().encode("%PDF-1.7 tronqué") });
    const gros = await pdf("G");
    const bon = await pdf("T");
    for (const d of [abime, gros, bon]) await t.m.ajouterAnnotation(d, surlignage());
    await t.b.ecrire("documents", gros, { size_bytes: PLAFOND_ANNOTE + 1 });
    expect(await annotes.projeterAnnotes()).toEqual({ ecrits: 1, retires: 0, troplourds: 1 });
    expect(erreurs).toHaveBeenCalledWith(LOG_FABRICATION, "A", expect.anything());
    expect([t.b.existe("Cours/Sans matière/A/Annoté — A.pdf"), t.b.existe("Cours/Sans matière/G/Annoté — G.pdf"), t.b.existe(COPIE)]).toEqual([false, false, true]);
    expect(await annotes.entreeAnnote(abime)).toBeNull();
  });
});

describe("turned pages", () => {
  it.each([0, 90, 180, 270])("places the work on a page turned by %i° where it is shown", async (angle) => {
    const { t, annotes, pdf } = await monter();
    const source = await PDFDocument.create();
    source.addPage([400, 600]).setRotation(degrees(angle));
    const doc = await pdf("T", await source.save());
    // A post-it in the shown page's top-left corner.
    await t.m.ajouterAnnotation(doc, { page: 1, kind: "postit", geometrie: { boite: { x: 5, y: 5, l: 40, h: 15 } }, couleur: "#FEF3C7", texte: "COIN" });
    await annotes.projeterAnnotes();
    // The copy's page as a reader shows it (poppler turns it), 10 pixels an inch, as PPM.
    const ppm = spawnSync("pdftoppm", ["-r", "10", "-f", "1", "-l", "1", t.absolu(COPIE)]).stdout;
    const [, l, h] = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.toString("latin1")) ?? [];
    const [largeur, hauteur] = [Number(l), Number(h)];
    const pixels = ppm.subarray(ppm.length - largeur * hauteur * 3);
    expect(largeur > hauteur).toBe(angle % 180 !== 0);
    // Where the post-it's colour (254, 243, 199) is: all of it in the top-left quarter.
    const jaunes: [number, number][] = [];
    for (let i = 0; i < largeur * hauteur; i++) {
      const [r, g, bl] = [pixels[i * 3], pixels[i * 3 + 1], pixels[i * 3 + 2]];
      if (Math.abs((r ?? 0) - 254) < 6 && Math.abs((g ?? 0) - 243) < 6 && Math.abs((bl ?? 0) - 199) < 10) jaunes.push([i % largeur, Math.floor(i / largeur)]);
    }
    expect(jaunes.length).toBeGreaterThan(4);
    expect(jaunes.every(([x, y]) => x < largeur / 2 && y < hauteur / 2)).toBe(true);
  });
});

describe("encrypted PDFs", () => {
  async function chiffre(t: BancTravail, args: string[]): Promise<Uint8Array> {
    const source = t.absolu("source.pdf");
    const sortie = t.absolu("chiffre.pdf");
    await writeFile(source, await pdfSource(2));
    expect(lancer("qpdf", ["--encrypt", ...args, "256", "--", source, sortie]).statut).toBe(0);
    return new Uint8Array(await readFile(sortie));
  }

  it("decrypts one that opens with an empty password: the copy is readable and not encrypted", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T", await chiffre(t, ["", "proprietaire"]));
    await t.m.ajouterAnnotation(doc, { ...surlignage(), texte: "lisible" });
    expect(await annotes.projeterAnnotes()).toMatchObject({ ecrits: 1 });
    expect(pdfinfo(t.absolu(COPIE))).toEqual({ pages: 3, chiffre: "no", erreurs: "" });
    expect(lignesDe(t.absolu(COPIE), 1)).toEqual(["Page 1"]);
  });

  it("refuses one that needs a password, with a translated reason", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T", await chiffre(t, ["secret", "proprietaire"]));
    await t.m.ajouterAnnotation(doc, surlignage());
    langueDEssai("en");
    await expect(annotes.exporterAnnote({ id: doc, kind: "pdf", title: "T" })).rejects.toThrow(
      "This PDF is protected by a password: its annotated copy can't be written.",
    );
    expect(t.b.existe(COPIE)).toBe(false);
  });

  it("tells apart one that could not be read within its budget", async () => {
    const { t, annotes, pdf } = await monter({
      dechiffrer: () => Promise.reject(new Error("PDF illisible : trop long à déchiffrer")),
    });
    const doc = await pdf("T", await chiffre(t, ["", "proprietaire"]));
    await t.m.ajouterAnnotation(doc, surlignage());
    langueDEssai("en");
    await expect(annotes.exporterAnnote({ id: doc, kind: "pdf", title: "T" })).rejects.toThrow(
      "This PDF can't be read: its annotated copy can't be written.",
    );
    expect(t.b.existe(COPIE)).toBe(false);
  });
});

describe("on demand", () => {
  it("writes the copy, removes the older name, reveals it and answers the counts", async () => {
    const { t, annotes, reveles, pdf } = await monter();
    const doc = await pdf("T");
    await t.b.deposer("Cours/Sans matière/T/T — annoté.pdf", "ancienne copie");
    await t.m.ajouterAnnotation(doc, surlignage());
    await t.m.ajouterAnnotation(doc, surlignage(2));
    await t.m.ajouterErreur({ documentId: doc, titre: "x" });
    // A post-it too small for its text at 6 pt.
    await t.m.ajouterAnnotation(doc, {
      page: 1,
      kind: "postit",
      geometrie: { boite: { x: 10, y: 20, l: 15, h: 2 } },
      couleur: "#FEF3C7",
      texte: "Un texte bien trop long pour une si petite note. Vraiment.",
    });
    const r = await annotes.exporterAnnote({ id: doc, kind: "pdf", title: "T" });
    expect(r).toEqual({ chemin: t.absolu(COPIE), annotations: 3, erreurs: 1 });
    const page1 = lignesDe(r.chemin, 1);
    expect(page1).toHaveLength(2);
    expect(page1[1]).toMatch(/^Un texte bien trop [a-z ]+\.\.\.$/);
    expect(reveles).toEqual([t.absolu(COPIE)]);
    expect(t.b.existe("Cours/Sans matière/T/T — annoté.pdf")).toBe(false);
    expect(pdfinfo(r.chemin).pages).toBe(4);
    await expect(annotes.exporterAnnote({ id: doc, kind: "docx", title: "T" })).rejects.toThrow("L'export annoté ne vaut que pour un PDF");
  });

  it("never writes over a document's file that bears the copy's name", async () => {
    const { t, annotes, pdf } = await monter();
    const doc = await pdf("T");
    const autre = await pdf("Autre");
    await t.b.deposer(COPIE, "un cours");
    await t.b.cours.poserCheminDoc(autre, COPIE);
    await t.m.ajouterAnnotation(doc, surlignage());
    await expect(annotes.exporterAnnote({ id: doc, kind: "pdf", title: "T" })).rejects.toThrow("le fichier d'un document porte ce nom");
    expect(await t.b.lire(COPIE)).toBe("un cours");
    expect(avertissements).not.toHaveBeenCalledWith(expect.stringContaining("retir"));
  });
});

describe("the background projection", () => {
  it("runs 8 s after start and after the last change, one run at a time; a change during a run gives one run after it", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const cible = new EventTarget();
      const changer = (): boolean => cible.dispatchEvent(new Event("velunara:change"));
      let runs = 0;
      let liberer: () => void = () => undefined;
      const annotes = creerAnnotes({
        getMeta: async () => ({}),
        setMeta: async () => undefined,
        documents: () => [],
        document: () => undefined,
        lignesAnnotations: () => [],
        lignesErreurs: () => [],
        listerAnnotations: () => [],
        listerErreurs: () => [],
        relForDoc: async () => undefined,
        async lireDocFiles() {
          runs += 1;
          await new Promise<void>((r) => (liberer = r));
          return {};
        },
        vaultExists: async () => false,
        vaultRead: () => Promise.reject(new Error("non")),
        vaultWrite: async (rel) => rel,
        vaultPath: async (rel) => rel,
        retirerFichier: async () => false,
        octetsAilleurs: () => Promise.reject(new Error("non")),
        revealPath: async () => undefined,
        fabriquer: fabriquerSurPlace,
        dechiffrer: () => Promise.reject(new Error("non")),
        adoptionPermise: () => true,
        ecouterChangements(rappel) {
          cible.addEventListener("velunara:change", rappel);
          return () => cible.removeEventListener("velunara:change", rappel);
        },
      });
      const arreter = annotes.demarrerProjectionAnnotee();
      expect(annotes.demarrerProjectionAnnotee()).toBe(arreter);
      await vi.advanceTimersByTimeAsync(7999);
      expect(runs).toBe(0);
      await vi.advanceTimersByTimeAsync(1);
      expect(runs).toBe(1);
      // Changes during the run: nothing starts beside it, one run follows it.
      changer();
      await vi.advanceTimersByTimeAsync(8000);
      changer();
      await vi.advanceTimersByTimeAsync(8000);
      expect(runs).toBe(1);
      liberer();
      await vi.advanceTimersByTimeAsync(8000);
      expect(runs).toBe(2);
      liberer();
      await vi.advanceTimersByTimeAsync(20000);
      expect(runs).toBe(2);
      arreter();
      changer();
      await vi.advanceTimersByTimeAsync(20000);
      expect(runs).toBe(2);
    } finally {
      vi.useRealTimers();
    }
  });
});
