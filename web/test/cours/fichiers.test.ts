// Course documents and their files, against the real native file commands on
// a temporary vault: import, the projection that moves files after the tree,
// free names, companions, strayed files, and the paths a page must refuse.
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { langueDEssai, traduire } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { arbreCardio, banc, fermerBancs, fichier } from "./outils";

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
    vi.spyOn(console, "warn").mockImplementation(() => undefined),
    vi.spyOn(console, "info").mockImplementation(() => undefined),
  ];
});
afterEach(async () => {
  await fermerBancs();
  for (const espion of journal) espion.mockRestore();
});

const CARDIO = "Cours/2024-2025/S1/Cardio";

describe("import", () => {
  it("files a document in its chapter folder under its title, then a second one under a free name", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const premier = await b.cours.importDocument(fichier("cours.PDF", "", "%PDF-1"), {
      chapterId: t.insuffisance,
      titre: "  Cours de cardio ",
    });
    const chemin = `${CARDIO}/Insuffisance/Cours de cardio/Cours de cardio.pdf`;
    expect(await b.lire(chemin)).toBe("%PDF-1");
    expect(await b.cours.relForDoc(premier)).toBe(chemin);
    expect(b.acces.getSync("documents", premier)).toMatchObject({
      chapter_id: t.insuffisance,
      subject_id: t.cardio,
      title: "Cours de cardio",
      kind: "pdf",
      mime: "application/pdf",
      size_bytes: 6,
      original_filename: "cours.PDF",
      ocr: "none",
      position: 0,
      page_count: null,
    });

    const second = await b.cours.importDocument(fichier("autre.pdf", "application/pdf"), {
      chapterId: t.insuffisance,
      titre: "Cours de cardio",
    });
    expect(await b.cours.relForDoc(second)).toBe(`${CARDIO}/Insuffisance/Cours de cardio/Cours de cardio-2.pdf`);
    expect(b.acces.getSync("documents", second)?.position).toBe(1);
    await b.fenetre.base.flushLocalWrites();
    expect(await b.docFilesStockes()).toEqual({
      [premier]: chemin,
      [second]: `${CARDIO}/Insuffisance/Cours de cardio/Cours de cardio-2.pdf`,
    });
    expect(await b.cours.lireEmpreintes()).toEqual({
      [premier]: { size: 6, modified: 0 },
      [second]: { size: fichier("autre.pdf").size, modified: 0 },
    });
  });

  it("names files after their extension and type, and titles through safe names", async () => {
    const b = await banc(harness);
    const cas = [
      { nom: "notes", type: "application/pdf", titre: undefined, chemin: "notes/notes.pdf", mime: "application/pdf", kind: "pdf", ocr: "none" },
      { nom: "scan.jpeg2000", type: "image/jp2", titre: undefined, chemin: "scan/scan.jp2", mime: "image/jp2", kind: "image", ocr: "pending" },
      { nom: "a.b", type: "", titre: undefined, chemin: "a/a.b", mime: "application/octet-stream", kind: "other", ocr: "none" },
      { nom: "x.pdf", type: "", titre: "Partie 1/2 : « bases »", chemin: "Partie 1-2 - « bases »/Partie 1-2 - « bases ».pdf", mime: "application/pdf", kind: "pdf", ocr: "none" },
      { nom: "y.pdf", type: "", titre: "../../..", chemin: "-..-../-..-...pdf", mime: "application/pdf", kind: "pdf", ocr: "none" },
    ];
    for (const c of cas) {
      const id = await b.cours.importDocument(fichier(c.nom, c.type), { titre: c.titre });
      const chemin = `Cours/Sans matière/${c.chemin}`;
      expect(await b.cours.relForDoc(id), c.nom).toBe(chemin);
      expect(b.existe(chemin), c.nom).toBe(true);
      expect(b.acces.getSync("documents", id), c.nom).toMatchObject({ mime: c.mime, kind: c.kind, ocr: c.ocr, subject_id: null });
    }
  });

  it("records nothing when the file cannot be written", async () => {
    const b = await banc(harness);
    // A file where the course folder of documents without subject should be.
    await b.deposer("Cours/Sans matière", "pas un dossier");
    const erreur = await b.cours.importDocument(fichier("a.pdf")).then(
      () => null,
      (e: unknown) => e,
    );
    expect(typeof erreur).toBe("string");
    expect(await b.cours.lireDocFiles()).toEqual({});
    expect(b.acces.getAllSync("documents")).toEqual([]);
  });
});

describe("projection", () => {
  it("moves a chapter's files with their companions when the chapter is renamed", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "Cours 1" });
    const ancien = `${CARDIO}/Insuffisance/Cours 1`;
    await b.deposer(`${ancien}/Annoté — Cours 1.pdf`, "copie");
    await b.deposer(`${ancien}/Cours 1 — notes et erreurs.zip`, "paquet");
    await b.deposer(`${ancien}/.DS_Store`, "");
    await b.cours.passeDeProjection();

    await b.ecrire("chapters", t.insuffisance, { name: "Insuffisance cardiaque" });
    await b.cours.passeDeProjection();
    const nouveau = `${CARDIO}/Insuffisance cardiaque/Cours 1`;
    expect(await b.cours.relForDoc(id)).toBe(`${nouveau}/Cours 1.pdf`);
    expect(await b.lire(`${nouveau}/Annoté — Cours 1.pdf`)).toBe("copie");
    expect(await b.lire(`${nouveau}/Cours 1 — notes et erreurs.zip`)).toBe("paquet");
    expect(b.existe(`${CARDIO}/Insuffisance`)).toBe(false);
    await b.fenetre.base.flushLocalWrites();
    expect((await b.docFilesStockes())[id]).toBe(`${nouveau}/Cours 1.pdf`);
  });

  it("renames the title folder, the file and the companions with a new title, and keeps a user's sub-folder", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("c.pdf"), { subjectId: t.cardio, titre: "Vieux titre" });
    // The user moved the file by hand into a folder of his own, and the program followed it.
    await b.deposer(`${CARDIO}/Mes fiches/Vieux titre/Vieux titre.pdf`, "fiche");
    await b.deposer(`${CARDIO}/Mes fiches/Vieux titre/Annoté — Vieux titre.pdf`, "copie");
    await b.cours.poserCheminDoc(id, `${CARDIO}/Mes fiches/Vieux titre/Vieux titre.pdf`);
    expect(await b.cours.reconcileCourseFiles()).toBe(0);

    await b.ecrire("documents", id, { title: "Neuf" });
    expect(await b.cours.reconcileCourseFiles()).toBe(1);
    expect(await b.cours.relForDoc(id)).toBe(`${CARDIO}/Mes fiches/Neuf/Neuf.pdf`);
    expect(await b.lire(`${CARDIO}/Mes fiches/Neuf/Annoté — Neuf.pdf`)).toBe("copie");
    expect(b.existe(`${CARDIO}/Mes fiches/Vieux titre`)).toBe(false);
  });

  it("follows a subject moved to another semester, and creates the folders of the tree", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const s2 = await b.semestre(t.annee, "S2");
    const id = await b.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "T" });
    await b.cours.passeDeProjection();
    await b.ecrire("subjects", t.cardio, { semester_id: s2 });
    await b.cours.passeDeProjection();
    expect(await b.cours.relForDoc(id)).toBe("Cours/2024-2025/S2/Cardio/Insuffisance/T/T.pdf");

    const pneumo = await b.matiere(s2, "Pneumo");
    await b.chapitre(pneumo, "Asthme");
    await b.cours.passeDeProjection();
    expect(b.existe("Cours/2024-2025/S2/Pneumo/Asthme")).toBe(true);
  });

  it("keeps two documents of one title where they are, pass after pass, and moves both with their chapter", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const a = await b.cours.importDocument(fichier("a.pdf", "", "A"), { chapterId: t.insuffisance, titre: "T" });
    const c = await b.cours.importDocument(fichier("c.pdf", "", "C"), { chapterId: t.insuffisance, titre: "T" });
    const avant = { a: await b.cours.relForDoc(a), c: await b.cours.relForDoc(c) };
    expect(avant.c).toBe(`${CARDIO}/Insuffisance/T/T-2.pdf`);
    const deplacements = (): number => harness.envois.filter((r) => r.cmd === "vault_move").length;
    const n = deplacements();
    for (let i = 0; i < 3; i++) expect(await b.cours.reconcileCourseFiles()).toBe(0);
    expect(deplacements()).toBe(n);
    expect({ a: await b.cours.relForDoc(a), c: await b.cours.relForDoc(c) }).toEqual(avant);

    await b.ecrire("chapters", t.insuffisance, { name: "IC" });
    expect(await b.cours.reconcileCourseFiles()).toBe(2);
    expect(await b.lire((await b.cours.relForDoc(a)) as string)).toBe("A");
    expect(await b.lire((await b.cours.relForDoc(c)) as string)).toBe("C");
    expect(new Set([await b.cours.relForDoc(a), await b.cours.relForDoc(c)])).toEqual(
      new Set([`${CARDIO}/IC/T/T.pdf`, `${CARDIO}/IC/T/T-2.pdf`]),
    );
    expect(await b.cours.reconcileCourseFiles()).toBe(0);
  });

  it("moves only the renamed document's files out of a title folder it shares", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const a = await b.cours.importDocument(fichier("a.pdf", "", "A"), { chapterId: t.insuffisance, titre: "T" });
    const c = await b.cours.importDocument(fichier("c.pdf", "", "C"), { chapterId: t.insuffisance, titre: "T" });
    const dossier = `${CARDIO}/Insuffisance/T`;
    await b.deposer(`${dossier}/Annoté — T.pdf`, "copie de A");
    await b.deposer(`${dossier}/T — notes et erreurs.zip`, "paquet de A");
    await b.deposer(`${dossier}/T-2 — notes et erreurs.zip`, "paquet de C");
    await b.deposer(`${dossier}/mes notes.txt`, "à moi");

    await b.ecrire("documents", a, { title: "U" });
    expect(await b.cours.reconcileCourseFiles()).toBe(1);
    const nouveau = `${CARDIO}/Insuffisance/U`;
    expect(await b.cours.relForDoc(a)).toBe(`${nouveau}/U.pdf`);
    expect(await b.lire(`${nouveau}/Annoté — U.pdf`)).toBe("copie de A");
    expect(await b.lire(`${nouveau}/U — notes et erreurs.zip`)).toBe("paquet de A");
    // The other document, its bundle and the user's file stay.
    expect(await b.cours.relForDoc(c)).toBe(`${dossier}/T-2.pdf`);
    expect(await b.lire(`${dossier}/T-2.pdf`)).toBe("C");
    expect(await b.lire(`${dossier}/T-2 — notes et erreurs.zip`)).toBe("paquet de C");
    expect(await b.lire(`${dossier}/mes notes.txt`)).toBe("à moi");
    expect(await b.cours.reconcileCourseFiles()).toBe(0);
  });

  it("finds a file strayed into a neighbour's title folder before moving it", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const a = await b.cours.importDocument(fichier("a.pdf", "", "AAAA"), { chapterId: t.insuffisance, titre: "Alpha" });
    await b.cours.importDocument(fichier("b.pdf", "", "BB"), { chapterId: t.insuffisance, titre: "Beta" });
    const perdu = await b.cours.importDocument(fichier("p.pdf", "", "PP"), { chapterId: t.insuffisance, titre: "Perdu" });
    const ch = `${CARDIO}/Insuffisance`;
    // The user dragged Alpha's file into Beta's folder; Perdu's file is gone.
    await harness.appeler("vault_move", { from: `${ch}/Alpha/Alpha.pdf`, to: `${ch}/Beta/Alpha.pdf` });
    await harness.appeler("vault_remove", { rel: `${ch}/Perdu/Perdu.pdf` });

    await b.ecrire("chapters", t.insuffisance, { name: "Chap" });
    expect(await b.cours.reconcileCourseFiles()).toBe(2);
    expect(await b.cours.relForDoc(a)).toBe(`${CARDIO}/Chap/Alpha/Alpha.pdf`);
    expect(await b.lire(`${CARDIO}/Chap/Alpha/Alpha.pdf`)).toBe("AAAA");
    expect(b.existe(`${CARDIO}/Chap/Beta/Beta.pdf`)).toBe(true);
    // Nothing found for it: the path is kept for a later pass.
    expect(await b.cours.relForDoc(perdu)).toBe(`${ch}/Perdu/Perdu.pdf`);
    expect(journal[0]).toHaveBeenCalledWith("[docs] déplacement impossible", `${ch}/Perdu/Perdu.pdf`, expect.anything());
  });

  it("runs after the change events stop, once at a time, and stops", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "T" });
    const arreter = b.cours.startCourseProjection();
    expect(b.cours.startCourseProjection()).toBe(arreter);
    await vi.waitFor(() => expect(b.existe(`${CARDIO}/Insuffisance`)).toBe(true));
    await b.ecrire("chapters", t.insuffisance, { name: "Renommé" });
    await vi.waitFor(async () => expect(await b.cours.relForDoc(id)).toBe(`${CARDIO}/Renommé/T/T.pdf`), {
      timeout: 6000,
      interval: 100,
    });
    arreter();
    await b.ecrire("chapters", t.insuffisance, { name: "Arrêté" });
    await new Promise((r) => setTimeout(r, 1600));
    expect(await b.cours.relForDoc(id)).toBe(`${CARDIO}/Renommé/T/T.pdf`);
  });

  it("gives a change made during a pass a pass of its own", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "T" });
    const deplacer = b.acces.fichiers.vaultMove;
    let liberer = (): void => undefined;
    const retenu = new Promise<void>((r) => (liberer = r));
    let premier = true;
    b.acces.fichiers.vaultMove = async (from, to) => {
      if (premier) {
        premier = false;
        await retenu;
      }
      return deplacer(from, to);
    };
    await b.ecrire("chapters", t.insuffisance, { name: "Un" });
    const arreter = b.cours.startCourseProjection();
    await vi.waitFor(() => expect(premier).toBe(false), { timeout: 4000, interval: 50 });
    // The pass is held in its move; this change's timer fires while it runs.
    await b.ecrire("chapters", t.insuffisance, { name: "Deux" });
    await new Promise((r) => setTimeout(r, 1500));
    liberer();
    await vi.waitFor(async () => expect(await b.cours.relForDoc(id)).toBe(`${CARDIO}/Deux/T/T.pdf`), {
      timeout: 6000,
      interval: 100,
    });
    arreter();
  });
});

describe("paths from elsewhere", () => {
  it("acts on no docFiles value outside the course folder, whatever the store says", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    await b.deposer("Decks/Cardio/deck.json", "{}");
    await b.deposer("Documents-hors/x.pdf", "x");
    await b.deposer("Cours/Ancien/T/T.pdf", "ancien");
    for (const id of ["hors", "remonte", "dossier", "ancien"]) {
      await b.ecrire("documents", id, { title: "T", chapter_id: t.insuffisance, subject_id: t.cardio, size_bytes: 1 });
    }
    const stocke = {
      hors: "Decks/Cardio/deck.json",
      remonte: "Cours/../Documents-hors/x.pdf",
      dossier: "Cours",
      ancien: "Documents/Ancien/T/T.pdf",
    };
    await b.acces.setMeta("docFiles", stocke);
    expect(await b.cours.lireDocFiles()).toEqual({ ancien: "Cours/Ancien/T/T.pdf" });
    await b.cours.reconcileCourseFiles();
    expect(b.existe("Decks/Cardio/deck.json")).toBe(true);
    expect(b.existe("Documents-hors/x.pdf")).toBe(true);
    await b.cours.forgetDocumentFile("hors");
    expect(b.existe("Decks/Cardio/deck.json")).toBe(true);
    // The current form of a legacy path is written back; refused entries are left to whoever wrote them.
    await b.fenetre.base.flushLocalWrites();
    const apres = await b.docFilesStockes();
    expect(apres.ancien).toBe(`${CARDIO}/Insuffisance/T/T.pdf`);
    expect(apres.remonte).toBe(stocke.remonte);

    // A value replayed from another device is checked the same way, and the held object refilled in place.
    const tenu = await b.cours.lireDocFiles();
    b.fenetre.base.signalerMetaDistante("docFiles", { ancien: "/etc/passwd", autre: "Cours/A/a.pdf" });
    expect(await b.cours.lireDocFiles()).toBe(tenu);
    expect(tenu).toEqual({ autre: "Cours/A/a.pdf" });
  });

  it("never removes a folder named by a document's path", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const id = await b.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "T" });
    await b.cours.poserCheminDoc(id, `${CARDIO}/Insuffisance`);
    await b.cours.forgetDocumentFile(id);
    expect(b.existe(`${CARDIO}/Insuffisance/T/T.pdf`)).toBe(true);
    expect(await b.cours.relForDoc(id)).toBeUndefined();

    const autre = await b.cours.importDocument(fichier("d.pdf"), { chapterId: t.insuffisance, titre: "D" });
    await b.cours.forgetDocumentFile(autre);
    expect(b.existe(`${CARDIO}/Insuffisance/D/D.pdf`)).toBe(false);
    expect(await b.cours.lireEmpreintes()).not.toHaveProperty(autre);
  });
});

describe("showing and opening", () => {
  it("answers the file's page address and opens its absolute path", async () => {
    const b = await banc(harness);
    const id = await b.cours.importDocument(fichier("c.pdf"), { titre: "T" });
    const absolu = join(b.racine, "Cours", "Sans matière", "T", "T.pdf");
    expect(await b.cours.documentUrl({ id })).toBe(`velunara-asset://localhost/${encodeURIComponent(absolu)}`);
    expect(await b.cours.documentAvailableOffline(id)).toBe(true);
    await b.cours.openDocument({ id });
    expect(harness.envois.at(-1)).toMatchObject({ cmd: "plugin:opener|open_path", args: { path: absolu } });
    expect(b.cours.ouvertsDehors.has(id)).toBe(true);
  });

  it("falls back to the blob cache, and says why a document is not here", async () => {
    const b = await banc(harness);
    const id = await b.cours.importDocument(fichier("c.pdf"), { titre: "T" });
    await harness.appeler("vault_remove", { rel: "Cours/Sans matière/T/T.pdf" });
    const echec = (p: Promise<unknown>) => p.then(() => "", (e: unknown) => (e as Error).message);

    expect(await echec(b.cours.documentUrl({ id }))).toBe(traduire("Ce document n'est pas sur cet ordinateur."));
    expect(await b.cours.documentAvailableOffline(id)).toBe(false);
    b.blobs.contenu.set(`doc:${id}`, new Uint8Array([1]));
    expect(await b.cours.documentUrl({ id })).toBe(`blob:essai/doc:${id}`);
    expect(await b.cours.documentAvailableOffline(id)).toBe(true);
    await b.cours.openDocument({ id });
    expect(harness.envois.at(-1)).toMatchObject({ cmd: "plugin:opener|open_url", args: { url: `blob:essai/doc:${id}` } });

    b.lien.actif = true;
    b.lien.venus.add(id);
    b.attente.arrive = false;
    expect(await echec(b.cours.documentUrl({ id }))).toMatch(/^Ce poly vient de ton autre appareil/);
    expect(await b.cours.documentAvailableOffline(id)).toBe(false);

    const ici = await b.cours.importDocument(fichier("i.pdf"), { titre: "Ici" });
    expect(await echec(b.cours.documentUrl({ id: ici }))).toBe(
      "« Ici.pdf » est dans ton iCloud mais n'a pas encore été téléchargé sur cet appareil. Vérifie ta connexion, puis réessaie.",
    );
    b.attente.arrive = true;
    expect(await b.cours.documentUrl({ id: ici })).toMatch(/^velunara-asset:/);

    b.lien.actif = false;
    b.blobs.contenu.clear();
    langueDEssai("en");
    try {
      expect(await echec(b.cours.documentUrl({ id }))).toBe("This document isn't on this computer.");
    } finally {
      langueDEssai("fr");
    }
  });

  it("finds a file that another window recorded or moved", async () => {
    const principale = await banc(harness);
    const secondaire = await banc(harness, principale.racine);
    let horloge = 0;
    secondaire.acces.maintenant = () => horloge;
    const t = await arbreCardio(principale);
    expect(await secondaire.cours.lireDocFiles()).toEqual({});

    const id = await principale.cours.importDocument(fichier("c.pdf"), { chapterId: t.insuffisance, titre: "T" });
    await principale.fenetre.base.flushLocalWrites();
    expect(await secondaire.cours.documentUrl({ id })).toMatch(/Insuffisance%2FT%2FT\.pdf$/);

    await principale.ecrire("chapters", t.insuffisance, { name: "IC" });
    expect(await principale.cours.reconcileCourseFiles()).toBe(1);
    await principale.fenetre.base.flushLocalWrites();
    horloge += 1000;
    expect(await secondaire.cours.documentUrl({ id })).toMatch(/IC%2FT%2FT\.pdf$/);
    expect(await secondaire.cours.relForDoc(id)).toBe(`${CARDIO}/IC/T/T.pdf`);
  });

  it("counts a PDF's pages when a renderer is there", async () => {
    const b = await banc(harness);
    const adresses: string[] = [];
    b.acces.compterPagesPdf = async (adresse) => {
      adresses.push(adresse);
      return 12;
    };
    const id = await b.cours.importDocument(fichier("c.pdf"), { titre: "T" });
    await vi.waitFor(() => expect(b.acces.getSync("documents", id)?.page_count).toBe(12));
    expect(adresses).toHaveLength(1);
    const image = await b.cours.importDocument(fichier("i.png"), { titre: "I" });
    await b.cours.compterLesPages(image);
    expect(b.acces.getSync("documents", image)?.page_count).toBeNull();

    // A document removed while its pages are counted stays removed.
    let repondre: ((n: number) => void) | null = null;
    b.acces.compterPagesPdf = () => new Promise((r) => (repondre = r));
    const parti = await b.cours.importDocument(fichier("p.pdf"), { titre: "P" });
    await vi.waitFor(() => expect(repondre).not.toBeNull());
    await b.fenetre.base.removeRow("documents", parti);
    repondre!(3);
    await new Promise((r) => setTimeout(r, 50));
    expect(b.acces.getSync("documents", parti)).toBeUndefined();
  });
});

describe("placing from folder names", () => {
  it("creates the missing rows of a placement, reusing equivalent ones", async () => {
    const b = await banc(harness);
    const seule = await b.cours.assurerDestination(["Pneumo"]);
    const annee = b.acces.getAllSync("academic_years");
    expect(annee.map((l) => l.label)).toEqual(["Mes cours"]);
    expect(b.acces.getAllSync("semesters").map((l) => [l.label, l.year_id])).toEqual([["S1", annee[0]?.id]]);
    expect(b.acces.getSync("subjects", seule.subjectId as string)?.name).toBe("Pneumo");
    expect(seule.chapterId).toBeNull();

    // An equivalent subject is reused even from another semester; only the chapter is new.
    const reprise = await b.cours.assurerDestination(["2025-2026", "S2", "Pneumologie", "Asthme"]);
    expect(reprise.subjectId).toBe(seule.subjectId);
    expect(b.acces.getSync("chapters", reprise.chapterId as string)).toMatchObject({ name: "Asthme", subject_id: seule.subjectId });
    expect(b.acces.getAllSync("academic_years")).toHaveLength(1);

    const complete = await b.cours.assurerDestination(["2025-2026", "S2", "Hémato", "Anémies"]);
    const matiere = b.acces.getSync("subjects", complete.subjectId as string);
    expect(matiere?.name).toBe("Hémato");
    expect(b.acces.getSync("chapters", complete.chapterId as string)).toMatchObject({ name: "Anémies", subject_id: complete.subjectId });
    const semestre = b.acces.getSync("semesters", String(matiere?.semester_id));
    expect(semestre?.label).toBe("S2");
    expect(b.acces.getSync("academic_years", String(semestre?.year_id))?.label).toBe("2025-2026");

    const encore = await b.cours.assurerDestination(["2025-2026", "Semestre 2", "hemato", "anemie"]);
    expect(encore).toEqual(complete);
    expect(await b.cours.assurerDestination([])).toEqual({ subjectId: null, chapterId: null });
  });
});
