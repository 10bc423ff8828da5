// Files found in the course folder, against the real native file commands on
// a temporary vault: adoption from the folder a file was dropped in,
// duplicates, numbered names, files moved by hand, changed files, missing
// files, documents adopted twice through iCloud, and empty folders.
import { mkdir, rename, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { creerDecouverte, marquerDoublons, choisirFusions, type AccesDecouverte, type DocumentRepris } from "../../src/cours";
import { SYNC_TABLE_NAMES, type TableName } from "../../src/db";
import * as bridge from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { elaguerDossiersVidesAvec } from "../../src/sync/elaguer";
import { dossiersDeLArborescence } from "../../src/cours";
import { installerHarness, type Harness } from "../harness";
import { arbreCardio, banc, fermerBancs, fichier, type Banc } from "./outils";

let harness: Harness;
let journal: MockInstance<typeof console.error>[] = [];

beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  journal = [
    vi.spyOn(console, "error").mockImplementation(() => undefined),
    vi.spyOn(console, "info").mockImplementation(() => undefined),
  ];
});
afterEach(async () => {
  await fermerBancs();
  for (const espion of journal) espion.mockRestore();
});

function decouverte(b: Banc, permis = true) {
  const base = b.fenetre.base;
  const arrives: string[] = [];
  const oublies: string[] = [];
  const plus: AccesDecouverte = {
    adoptionPermise: () => (permis ? { ok: true } : { ok: false, raison: "pas encore" }),
    marquerDocsArrives: async (ids) => void arrives.push(...ids),
    tables: SYNC_TABLE_NAMES,
    lignes: (t) => base.localDB.getAllSync(t as TableName) as Iterable<{ id: string }>,
    ecrireLigne: (t, id, patch) => base.writeRow(t as TableName, id, patch),
    retirerLigne: (t, id) => base.removeRow(t as TableName, id),
    oublierTexteReconnu: async (id) => void oublies.push(id),
  };
  return { d: creerDecouverte(b.acces, b.cours, plus), arrives, oublies };
}

const disque = (b: Banc, rel: string): string => join(b.racine, ...rel.split("/"));
async function deplacerSurDisque(b: Banc, de: string, vers: string): Promise<void> {
  await mkdir(dirname(disque(b, vers)), { recursive: true });
  await rename(disque(b, de), disque(b, vers));
}
const ligne = (b: Banc, table: string, id: string) => b.acces.getSync(table as "documents", id);

describe("adoption of dropped files", () => {
  it.each([
    {
      cas: "a drop into an empty library creates its year, semester, subject and chapter",
      rel: "Cours/Anatomie/Membres/schema.pdf",
      label: "Anatomie › Membres",
      create: { subject: "Anatomie", chapter: "Membres" },
      arbre: { annee: "Mes cours", semestre: "S1", matiere: "Anatomie", chapitre: "Membres" },
      titre: "schema",
    },
    {
      cas: "the title folder is dropped from the placement",
      rel: "Cours/2024-2025/S1/Cardio/Cours 1/Cours 1.pdf",
      label: "Cardio",
      create: { year: "2024-2025", semester: "S1", subject: "Cardio" },
      arbre: { annee: "2024-2025", semestre: "S1", matiere: "Cardio", chapitre: null },
      titre: "Cours 1",
    },
  ])("$cas", async ({ rel, label, create, arbre, titre }) => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    await b.deposer(rel, "%PDF-dropped");
    const [trouve, ...reste] = await d.findUnknownCourseFiles();
    expect(reste).toEqual([]);
    expect(trouve).toMatchObject({ rel, destLabel: label, create, doublon: null, subjectId: null });

    const id = await d.adoptCourseFile(trouve!);
    const doc = ligne(b, "documents", id)!;
    expect(doc).toMatchObject({ title: titre, kind: "pdf", size_bytes: 12, original_filename: rel.split("/").pop() });
    const chapitre = doc.chapter_id == null ? null : ligne(b, "chapters", String(doc.chapter_id));
    const matiere = ligne(b, "subjects", String(doc.subject_id))!;
    const semestre = ligne(b, "semesters", String(matiere.semester_id))!;
    expect({
      annee: ligne(b, "academic_years", String(semestre.year_id))?.label,
      semestre: semestre.label,
      matiere: matiere.name,
      chapitre: chapitre?.name ?? null,
    }).toEqual(arbre);
    expect(await b.cours.relForDoc(id)).toBe(rel);
    expect(await d.findUnknownCourseFiles()).toEqual([]);
  });

  it("adopts several files with progress after each, their paths and fingerprints stored", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    for (const n of ["a", "b", "c"]) await b.deposer(`Cours/Lot/${n}.pdf`, `fichier ${n}`);
    const trouves = await d.findUnknownCourseFiles();
    const progres: number[] = [];
    const ids = await d.adopterFichiers(trouves, (fait) => void progres.push(fait));
    expect(progres).toEqual([1, 2, 3]);
    await b.fenetre.base.flushLocalWrites();
    expect(Object.values(await b.docFilesStockes()).sort()).toEqual(["Cours/Lot/a.pdf", "Cours/Lot/b.pdf", "Cours/Lot/c.pdf"]);
    const empreintes = await b.cours.lireEmpreintes();
    expect(ids.map((id) => empreintes[id]?.size)).toEqual([9, 9, 9]);
    expect(new Set(ids.map((id) => b.acces.getSync("documents", id)?.subject_id)).size).toBe(1);
  });

  it("skips unfinished downloads, work files and placeholders, and adopts nothing while adoption waits", async () => {
    const b = await banc(harness);
    await b.deposer("Cours/Cardio/x.pdf.part", "moitié");
    await b.deposer("Cours/Cardio/_perso/y.pdf", "à moi");
    await b.deposer("Cours/Cardio/Annoté — z.pdf", "copie");
    await b.deposer("Cours/Cardio/vrai.pdf", "vrai");
    expect((await decouverte(b).d.findUnknownCourseFiles()).map((f) => f.rel)).toEqual(["Cours/Cardio/vrai.pdf"]);
    expect(await decouverte(b, false).d.findUnknownCourseFiles()).toEqual([]);
  });

  it("refuses to adopt a duplicate", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    const id = await b.cours.importDocument(fichier("Cours.pdf", "", "1234567890"));
    const rel = (await b.cours.relForDoc(id))!;
    await b.deposer("Cours/Cardio/cours.pdf", "0987654321");
    const [copie] = await d.findUnknownCourseFiles();
    expect(copie?.doublon).toEqual({ genre: "connu", titre: "Cours", rel });
    await expect(d.adoptCourseFile(copie!)).rejects.toThrow(`« cours.pdf » est déjà dans l'app (${rel})`);
    expect(b.acces.getAllSync("documents")).toHaveLength(1);
  });
});

describe("duplicate marks", () => {
  const connu = (rel: string, taille: number, egare = false, titre = "T", original = "") => ({ rel, taille, egare, titre, original });
  it.each([
    {
      cas: "same normalised name and size as a present document",
      inconnus: [{ rel: "Cours/B/cours.pdf", size: 1000 }],
      connus: [connu("Cours/A/Cours.pdf", 1000)],
      marques: [{ genre: "connu", titre: "T", rel: "Cours/A/Cours.pdf" }],
    },
    {
      cas: "a strayed document claims its title as well",
      inconnus: [{ rel: "Cours/B/Le titre.pdf", size: 10 }],
      connus: [connu("Cours/A/autre.pdf", 10, true, "Le titre")],
      marques: [{ genre: "égaré", titre: "Le titre", rel: "Cours/A/autre.pdf" }],
    },
    {
      cas: "the second of two identical unknown files is a copy of the first",
      inconnus: [
        { rel: "Cours/a/x.pdf", size: 5 },
        { rel: "Cours/b/X.pdf", size: 5 },
      ],
      connus: [],
      marques: [null, { genre: "copie", titre: "x.pdf", rel: "Cours/a/x.pdf" }],
    },
    {
      cas: "empty files and other sizes are never duplicates",
      inconnus: [
        { rel: "Cours/a/x.pdf", size: 0 },
        { rel: "Cours/b/x.pdf", size: 0 },
        { rel: "Cours/c/Cours.pdf", size: 999 },
      ],
      connus: [connu("Cours/A/Cours.pdf", 1000)],
      marques: [null, null, null],
    },
  ])("$cas", ({ inconnus, connus, marques }) => {
    expect(marquerDoublons(inconnus, connus)).toEqual(marques);
  });

  it("marks a strayed document's file and a copy against the real scan", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    const id = await b.cours.importDocument(fichier("os.pdf", "", "os os os"));
    const rel = (await b.cours.relForDoc(id))!;
    await deplacerSurDisque(b, rel, "Cours/Ailleurs/Deux/os.pdf");
    await b.deposer("Cours/Ailleurs/Trois/Os.pdf", "os os os");
    // Two candidates of the same name and size: neither is followed, both are marked.
    expect(await d.suivreLesDeplacements(await d.scanner())).toBe(0);
    const trouves = await d.findUnknownCourseFiles();
    expect(trouves.map((f) => [f.rel, f.doublon?.genre])).toEqual([
      ["Cours/Ailleurs/Deux/os.pdf", "égaré"],
      ["Cours/Ailleurs/Trois/Os.pdf", "égaré"],
    ]);
  });
});

describe("paths that lost their file", () => {
  it("relinks x.pdf to the only x-2.pdf of its folder before anything is adopted", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    const id = await b.cours.importDocument(fichier("x.pdf"));
    const rel = (await b.cours.relForDoc(id))!;
    await deplacerSurDisque(b, rel, rel.replace(/x\.pdf$/, "x-2.pdf"));
    expect(await d.findUnknownCourseFiles()).toEqual([]);
    expect(await b.cours.relForDoc(id)).toBe(rel.replace(/x\.pdf$/, "x-2.pdf"));
  });

  it.each([
    { cas: "one candidate: followed into its new subject and chapter", copies: 1, voisin: false, suivis: 1 },
    { cas: "two candidates: left alone and reported missing", copies: 2, voisin: false, suivis: 0 },
    { cas: "into a neighbour's title folder: relinked, its row unchanged", copies: 1, voisin: true, suivis: 1 },
  ])("a file moved by hand, $cas", async ({ copies, voisin, suivis }) => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("x.pdf", "", "cardio x"), { chapterId: t.insuffisance, titre: "Souffle" });
    const autre = await b.cours.importDocument(fichier("y.pdf", "", "cardio y!"), { chapterId: t.insuffisance, titre: "Voisin" });
    const rel = (await b.cours.relForDoc(id))!;
    const relVoisin = (await b.cours.relForDoc(autre))!;
    const cible = voisin ? `${dirname(relVoisin)}/Souffle.pdf` : "Cours/2025-2026/S2/Pneumo/Asthme/Souffle.pdf";
    await deplacerSurDisque(b, rel, cible);
    if (copies === 2) await b.deposer("Cours/Ailleurs/Souffle.pdf", "cardio x");

    expect(await d.suivreLesDeplacements(await d.scanner())).toBe(suivis);
    const doc = ligne(b, "documents", id)!;
    if (suivis === 0) {
      expect(await b.cours.relForDoc(id)).toBe(rel);
      expect((await d.documentsSansFichier(await d.scanner())).map((m) => m.docId)).toEqual([id]);
      return;
    }
    expect(await b.cours.relForDoc(id)).toBe(cible);
    if (voisin) {
      expect(doc).toMatchObject({ subject_id: t.cardio, chapter_id: t.insuffisance });
      await b.cours.passeDeProjection();
      expect(await b.cours.relForDoc(id)).toBe(rel);
      expect(b.existe(rel)).toBe(true);
    } else {
      expect(ligne(b, "subjects", String(doc.subject_id))?.name).toBe("Pneumo");
      expect(ligne(b, "chapters", String(doc.chapter_id))?.name).toBe("Asthme");
    }
  });
});

describe("files changed outside", () => {
  it("reports a changed size, re-indexes it and forgets its recognised text", async () => {
    const b = await banc(harness);
    const { d, oublies } = decouverte(b);
    const id = await b.cours.importDocument(fichier("a.pdf", "", "court"));
    const rel = (await b.cours.relForDoc(id))!;
    const autre = await b.cours.importDocument(fichier("b.pdf", "", "intact"));
    // First look: an unchanged file's fingerprint is stored silently.
    expect(await d.findChangedCourseFiles()).toEqual([]);
    expect((await b.cours.lireEmpreintes())[autre]?.modified).toBeGreaterThan(0);

    await writeFile(disque(b, rel), "beaucoup plus long");
    const [modifie, ...reste] = await d.findChangedCourseFiles();
    expect(reste).toEqual([]);
    expect(modifie).toMatchObject({ docId: id, rel, size: 18, knownSize: 5 });
    await d.reindexChangedFile(modifie!);
    expect(ligne(b, "documents", id)?.size_bytes).toBe(18);
    expect(oublies).toEqual([id]);
    expect(await d.findChangedCourseFiles()).toEqual([]);
  });

  it("announces a document edited while open outside, once, on the next focus", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    const id = await b.cours.importDocument(fichier("a.pdf", "", "v1"), { titre: "Poly" });
    const rel = (await b.cours.relForDoc(id))!;
    await b.cours.openDocument({ id });
    let surFocus = (): void => undefined;
    const annonces: (readonly DocumentRepris[])[] = [];
    const arreter = d.startExternalEditWatch({
      visible: () => true,
      ecouter: (rappel) => {
        surFocus = rappel;
        return () => undefined;
      },
      annoncer: (repris) => void annonces.push(repris),
    });
    await writeFile(disque(b, rel), "version 2");
    surFocus();
    await vi.waitFor(() => expect(annonces).toEqual([[{ docId: id, titre: "Poly" }]]));
    expect(ligne(b, "documents", id)?.size_bytes).toBe(9);
    surFocus();
    await new Promise((r) => setTimeout(r, 50));
    expect(annonces).toHaveLength(1);
    arreter();
  });
});

describe("documents adopted twice through iCloud", () => {
  it("chooses the record that stays", () => {
    const r = (id: string, rel: string, adopte: boolean) => ({ id, rel, adopte });
    expect([
      ...choisirFusions([r("b", "Cours/x.pdf", true), r("a", "Cours/x.pdf", false), r("c", "Cours/x.pdf", true), r("d", "Cours/y.pdf", true)]),
    ]).toEqual([
      ["b", "a"],
      ["c", "a"],
    ]);
    expect([...choisirFusions([r("z", "Cours/x.pdf", true), r("y", "Cours/x.pdf", true)])]).toEqual([["z", "y"]]);
    expect([...choisirFusions([r("z", "Cours/x.pdf", false), r("y", "Cours/x.pdf", false)])]).toEqual([]);
  });

  it("rewrites references to the merged-away document and keeps the file", async () => {
    const b = await banc(harness);
    const { d } = decouverte(b);
    b.lien.actif = true;
    await b.deposer("Cours/Cardio/x.pdf", "un fichier");
    const [trouve] = await d.findUnknownCourseFiles();
    const premier = await d.adoptCourseFile(trouve!);
    const second = await d.adoptCourseFile(trouve!);
    const erreur = b.fenetre.base.nouvelId();
    await b.fenetre.base.writeRow("mistakes", erreur, { document_id: second, title: "faute" });

    expect(await d.fusionnerDoublonsICloud()).toBe(1);
    const reste = premier < second ? premier : second;
    const parti = reste === premier ? second : premier;
    expect(ligne(b, "mistakes", erreur)?.document_id).toBe(reste);
    const partie = ligne(b, "documents", parti);
    expect(partie === undefined || partie.deleted_at != null).toBe(true);
    expect(await b.cours.lireDocFiles()).toEqual({ [reste]: "Cours/Cardio/x.pdf" });
    expect(b.existe("Cours/Cardio/x.pdf")).toBe(true);
    expect(await b.acces.getMeta("docsAdoptesICloud")).toEqual({ [reste]: true });
  });
});

describe("missing files", () => {
  it("reports documents without file, on their way or not, and tells which arrived", async () => {
    const b = await banc(harness);
    const { d, arrives } = decouverte(b);
    b.lien.actif = true;
    const present = await b.cours.importDocument(fichier("a.pdf"));
    const absent = await b.cours.importDocument(fichier("b.pdf"), { titre: "" });
    const enRoute = b.fenetre.base.nouvelId();
    await b.ecrire("documents", enRoute, { title: "Venu", kind: "pdf" });
    await b.ecrire("documents", b.fenetre.base.nouvelId(), { title: "Collé", kind: "text" });
    b.lien.venus = new Set([present, enRoute]);
    const relAbsent = (await b.cours.relForDoc(absent))!;
    await deplacerSurDisque(b, relAbsent, "Perdu/b.pdf");

    expect(await d.documentsSansFichier(await d.scanner())).toEqual([
      { docId: absent, titre: "b", rel: relAbsent },
      { docId: enRoute, titre: "Venu", rel: null, enRoute: true },
    ]);
    expect(arrives).toEqual([present]);
  });
});

describe("empty folders", () => {
  it("removes empty folders outside the tree, keeps the tree's and any with content", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    await mkdir(disque(b, `${t.dossier}/Insuffisance`), { recursive: true });
    await mkdir(disque(b, "Cours/Vieux/Plus vieux/Encore"), { recursive: true });
    await b.deposer("Cours/Garde/x.pdf", "x");
    await b.deposer("Cours/Cache/.DS_Store", "");
    const gardes = dossiersDeLArborescence(b.acces);
    const n = await elaguerDossiersVidesAvec("Cours", {
      lister: bridge.vaultList,
      retirerSiVide: bridge.vaultRetirerSiVide,
      gardes: () => gardes,
    });
    expect(n).toBe(4);
    expect(b.existe(`${t.dossier}/Insuffisance`)).toBe(true);
    expect(b.existe("Cours/Vieux")).toBe(false);
    expect(b.existe("Cours/Cache")).toBe(false);
    expect(b.existe("Cours/Garde/x.pdf")).toBe(true);
    expect(b.existe("Cours")).toBe(true);
  });
});
