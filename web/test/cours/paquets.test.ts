// Work bundles over the real native harness: what the archive holds and in
// which order, donnees.json's fields, notes.md, missing files, same-title
// documents, the waits and flushes, one write at a time per document, and
// the paths a bundle may never touch.
import { readFile, rm } from "node:fs/promises";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { cleErreur } from "../../src/cours";
import { LOG_PAQUET_ECHEC, creerPaquets, extensionPiece, nomPiece } from "../../src/cours/paquets";
import { installerTransport } from "../../src/lib/shell";
import { lireZipGarde } from "../../src/lib/zip";
import { installerHarness, type Harness } from "../harness";
import { fermerBancs } from "./outils";
import { arreterMagasins, bancTravail, lancer } from "./travail-outils";

let harness: Harness;
let erreurs: MockInstance;

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  erreurs = vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(async () => {
  arreterMagasins();
  await fermerBancs();
  vi.restoreAllMocks();
});

const PAQUET = "Cours/Sans matière/T/T — notes et erreurs.zip";
const png = (texte: string): Blob => new Blob([texte], { type: "image/png" });
const WORD = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";
const decoder = new TextDecoder();

describe("the archive", () => {
  it("holds its entries in order, donnees.json's fields in order, and notes.md line by line", async () => {
    const t = await bancTravail(harness);
    const doc = await t.importer("T.pdf");
    const { m } = t;
    const e1 = await m.ajouterErreur({ documentId: doc, page: 3, titre: "Signe de Kussmaul", texte: "Revoir.", extrait: "ligne 1\nligne 2", capture: png("capture-3") });
    await new Promise((r) => setTimeout(r, 5)); // the newest mistake comes first
    const e7 = await m.ajouterErreur({ documentId: doc, page: 7, titre: "Capture perdue", capture: png("capture-7") });
    // The capture of page 7 is on no disk and in no cache of this device.
    const perdu = await t.b.carnet.carnetFiles.chemin(cleErreur(e7));
    await rm(t.absolu(perdu ?? ""));
    t.b.blobs.contenu.delete(cleErreur(e7));
    await m.ajouterAnnotation(doc, { page: 4, kind: "postit", geometrie: { boite: { x: 1, y: 1, l: 20, h: 10 } }, couleur: "#FEF3C7", texte: "Deuxième", intention: "piege" });
    await m.ajouterAnnotation(doc, { page: 2, kind: "postit", geometrie: { boite: { x: 1, y: 1, l: 20, h: 10 } }, couleur: "#FEF3C7", texte: "Première" });
    await m.ajouterAnnotation(doc, { page: 1, kind: "remarque", geometrie: { rects: [{ x: 1, y: 2, l: 3, h: 4 }], extrait: "passage" }, couleur: "#FEF3C7", texte: "dans le JSON seulement" });
    const corrige = await m.ajouterPiece({ documentId: doc, genre: "file", libelle: "TD 3 : corrigé", fichier: new Blob(["%PDF corrigé"], { type: "application/pdf" }), ext: "pdf" });
    await new Promise((r) => setTimeout(r, 5)); // attachments are listed newest first
    const word = await m.ajouterPiece({ documentId: doc, genre: "file", libelle: "../../x", fichier: new Blob(["docx"], { type: WORD }), ext: "docx" });
    await new Promise((r) => setTimeout(r, 5));
    await m.ajouterPiece({ documentId: doc, genre: "link", libelle: "Cours en ligne", url: "https://exemple.org/cours" });

    const p = creerPaquets(t.accesPaquets({ maintenant: () => Date.UTC(2026, 11, 14, 10, 0, 0) }));
    expect(await p.ecrirePaquet(doc)).toBe(true);

    const chemin = t.absolu(PAQUET);
    expect(lancer("unzip", ["-tq", chemin])).toMatchObject({ statut: 0 });
    const noms = lancer("unzip", ["-Z1", chemin]).sortie.trim().split("\n");
    expect(noms).toEqual([
      "donnees.json",
      "notes.md",
      `captures/p3-${e1.slice(0, 8)}.png`,
      `pieces/-..-x-${word.slice(0, 8)}.docx`,
      `pieces/TD 3 - corrigé-${corrige.slice(0, 8)}.pdf`,
    ]);
    expect(lancer("unzip", ["-v", chemin]).sortie).toMatch(/Defl:N/);

    const entrees = await lireZipGarde(new Uint8Array(await readFile(chemin)));
    expect(decoder.decode(entrees.get(`captures/p3-${e1.slice(0, 8)}.png`))).toBe("capture-3");
    const donnees = JSON.parse(decoder.decode(entrees.get("donnees.json"))) as Record<string, unknown>;
    expect(decoder.decode(entrees.get("donnees.json"))).toContain('{\n  "version": 1,\n  "exporteLe": "2026-12-14T10:00:00.000Z",');
    expect(Object.keys(donnees)).toEqual(["version", "exporteLe", "document", "erreurs", "annotations", "pieces"]);
    expect(donnees.document).toEqual({ id: doc, titre: "T", fichier: "T.pdf" });
    const [erreur] = donnees.erreurs as Record<string, unknown>[];
    expect(Object.keys(erreur ?? {})).toEqual([
      "id", "documentId", "documentTitre", "page", "subjectId", "chapterId", "titre", "texte", "extrait", "avecImage", "imageR2Key", "statut", "creeLe", "majLe",
    ]);
    const perdue = (donnees.erreurs as Record<string, unknown>[]).find((x) => x.id === e7);
    expect(perdue).toMatchObject({ avecImage: true, texte: null, extrait: null, imageR2Key: null });
    const annotations = donnees.annotations as Record<string, unknown>[];
    expect(Object.keys(annotations[0] ?? {})).toEqual(["id", "documentId", "page", "kind", "geometrie", "couleur", "texte", "intention", "creeLe"]);
    expect(annotations.find((a) => a.kind === "remarque")?.geometrie).toEqual({ rects: [{ x: 1, y: 2, l: 3, h: 4 }], extrait: "passage" });
    expect(annotations.find((a) => a.kind === "postit" && a.page === 2)?.intention).toBeNull();
    const pieces = donnees.pieces as Record<string, unknown>[];
    expect(Object.keys(pieces[0] ?? {})).toEqual(["id", "documentId", "chapterId", "subjectId", "genre", "libelle", "url", "r2Key", "mime", "taille", "creeLe"]);
    expect(pieces.map((x) => x.libelle)).toEqual(["Cours en ligne", "../../x", "TD 3 : corrigé"]);

    const notes = decoder.decode(entrees.get("notes.md")).split("\n");
    const titre = (id: string) => `![Capture](captures/p${id === e1 ? 3 : 7}-${id.slice(0, 8)}.png)`;
    const dateCreation = new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" }).format(new Date());
    expect(notes).toEqual([
      "# T",
      "",
      "_Travail exporté depuis Velunara le 14 décembre 2026._",
      "",
      "## Carnet d'erreurs",
      "",
      "### Capture perdue — p. 7",
      "",
      `*À voir* · ${dateCreation}`,
      "",
      titre(e7),
      "",
      "### Signe de Kussmaul — p. 3",
      "",
      `*À voir* · ${dateCreation}`,
      "",
      "> ligne 1",
      "> ligne 2",
      "",
      "Revoir.",
      "",
      titre(e1),
      "",
      "## Notes dans le document",
      "",
      "- **p. 2** · Remarque — Première",
      "- **p. 4** · Piège — Deuxième",
      "",
      "## Pièces",
      "",
      "- [Cours en ligne](https://exemple.org/cours)",
      `- ../../x → \`pieces/-..-x-${word.slice(0, 8)}.docx\``,
      `- TD 3 : corrigé → \`pieces/TD 3 - corrigé-${corrige.slice(0, 8)}.pdf\``,
      "",
    ]);
  });

  it.each([
    ["a media type's parameters", "audio/webm;codecs=opus", undefined, "webm"],
    ["the stored file's extension first", WORD, "Cours/X/_Carnet/Plan.docx", "docx"],
    ["a long media type without stored file", WORD, undefined, "vndopenxmlformatsofficedocumentwordprocessingmldocument"],
    ["no media type", null, undefined, "bin"],
    ["a subtype of symbols only", "application/+-", null, "bin"],
    ["a stored name without extension", "image/png", "Cours/X/_Carnet/sans", "png"],
  ])("names an attachment's extension from %s", (_cas, mime, stocke, attendu) => {
    expect(extensionPiece(mime, stocke)).toBe(attendu);
  });

  it("keeps a label's path characters inside pieces/", () => {
    expect(nomPiece({ id: "0123456789", libelle: "../../x" }, "pdf")).toBe("-..-x-01234567.pdf");
    expect(nomPiece({ id: "abcdefghij", libelle: "a/b\\c" }, "bin")).toBe("a-b-c-abcdefgh.bin");
  });

  it("says there is nothing yet when only highlights exist, and is removed with the last piece of work", async () => {
    const t = await bancTravail(harness);
    const doc = await t.importer("T.pdf");
    const id = await t.m.ajouterAnnotation(doc, { page: 1, kind: "surlignage", geometrie: { rects: [{ x: 1, y: 1, l: 5, h: 2 }] }, couleur: "#FDE68A" });
    const p = creerPaquets(t.accesPaquets());
    expect(await p.ecrirePaquet(doc)).toBe(true);
    const notes = decoder.decode((await lireZipGarde(new Uint8Array(await readFile(t.absolu(PAQUET))))).get("notes.md"));
    expect(notes.split("\n").slice(4)).toEqual(["_Aucune note pour l'instant._", ""]);

    await t.m.supprimerAnnotation(id ?? "");
    expect(await p.ecrirePaquet(doc)).toBe(false);
    expect(t.b.existe(PAQUET)).toBe(false);
    expect(t.b.existe("Cours/Sans matière/T/T.pdf")).toBe(true);
    // Nothing to write and nothing there: no error.
    expect(await p.ecrirePaquet(doc)).toBe(false);
    expect(erreurs).not.toHaveBeenCalled();
  });
});

describe("names and places", () => {
  it("gives two documents of one title their own bundle, and removing one's work leaves the other's", async () => {
    const t = await bancTravail(harness);
    const a = await t.importer("T.pdf", "a");
    const b = await t.importer("T.pdf", "b");
    expect(await t.b.cours.relForDoc(b)).toBe("Cours/Sans matière/T/T-2.pdf");
    const ea = await t.m.ajouterErreur({ documentId: a, titre: "de A" });
    await t.m.ajouterErreur({ documentId: b, titre: "de B" });
    const p = creerPaquets(t.accesPaquets());
    expect([await p.ecrirePaquet(a), await p.ecrirePaquet(b)]).toEqual([true, true]);
    const jsonDe = async (rel: string) =>
      JSON.parse(decoder.decode((await lireZipGarde(new Uint8Array(await readFile(t.absolu(rel))))).get("donnees.json"))) as { document: unknown };
    expect((await jsonDe(PAQUET)).document).toEqual({ id: a, titre: "T", fichier: "T.pdf" });
    expect((await jsonDe("Cours/Sans matière/T/T-2 — notes et erreurs.zip")).document).toEqual({ id: b, titre: "T", fichier: "T-2.pdf" });

    await t.m.supprimerErreur(ea);
    expect(await p.ecrirePaquet(a)).toBe(false);
    expect([t.b.existe(PAQUET), t.b.existe("Cours/Sans matière/T/T-2 — notes et erreurs.zip")]).toEqual([false, true]);
  });

  it("never writes over nor removes a document's file that bears the bundle's name", async () => {
    const t = await bancTravail(harness);
    const a = await t.importer("T.pdf");
    const autre = await t.importer("autre.zip", "un cours en zip");
    await t.b.deposer(PAQUET, "le fichier d'un autre document");
    await t.b.cours.poserCheminDoc(autre, PAQUET);
    await t.m.ajouterErreur({ documentId: a, titre: "x" });
    const p = creerPaquets(t.accesPaquets());
    expect(await p.ecrirePaquet(a)).toBe(false);
    expect(await t.b.lire(PAQUET)).toBe("le fichier d'un autre document");
    expect(erreurs).toHaveBeenCalledWith(LOG_PAQUET_ECHEC, expect.anything());
  });

  it("writes nothing for a document without a file or no longer live, and logs a failed write", async () => {
    const t = await bancTravail(harness);
    const doc = await t.importer("T.pdf");
    await t.m.ajouterErreur({ documentId: doc, titre: "x" });
    const echoue = creerPaquets(t.accesPaquets({ vaultWrite: () => Promise.reject(new Error("disque plein")) }));
    expect(await echoue.ecrirePaquet(doc)).toBe(false);
    expect(erreurs).toHaveBeenCalledWith(LOG_PAQUET_ECHEC, new Error("disque plein"));
    const p = creerPaquets(t.accesPaquets({ relForDoc: async () => undefined }));
    expect(await p.ecrirePaquet(doc)).toBe(false);
    await t.b.fenetre.base.removeRow("documents", doc);
    expect(await creerPaquets(t.accesPaquets()).ecrirePaquet(doc)).toBe(false);
    expect(t.b.existe(PAQUET)).toBe(false);
  });
});

describe("waits and writes", () => {
  it("is asked by the store after each change of a mistake or an attachment, not of an annotation", async () => {
    const t = await bancTravail(harness);
    const doc = await t.importer("T.pdf");
    await t.m.ajouterAnnotation(doc, { page: 1, kind: "surlignage", geometrie: { rects: [{ x: 1, y: 1, l: 5, h: 2 }] }, couleur: "#FDE68A" });
    const e = await t.m.ajouterErreur({ documentId: doc, titre: "x" });
    await t.m.modifierErreur(e, { titre: "y" });
    await t.m.ajouterPiece({ documentId: doc, genre: "link", libelle: "l", url: "https://a.b" });
    expect(t.planifies).toEqual([doc, doc, doc]);
  });

  it("writes once after the last of several calls, and at once when flushed", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    try {
      const ecrits: string[] = [];
      const p = creerPaquets({
        titreDocument: () => "T",
        relForDoc: async (id) => `Cours/${id}.pdf`,
        lireDocFiles: async () => ({}),
        listerErreurs: () => [],
        listerAnnotations: () => [],
        listerPieces: () => [],
        lireFichierCarnet: async () => null,
        cheminCarnet: async () => undefined,
        vaultWrite: async (rel) => rel,
        retirerFichier: async (rel) => (ecrits.push(rel), false),
        maintenant: () => 0,
      });
      p.planifierPaquet("a");
      vi.advanceTimersByTime(4000);
      p.planifierPaquet("a");
      p.planifierPaquet("b");
      p.planifierPaquet("");
      vi.advanceTimersByTime(4000);
      expect(ecrits).toEqual([]);
      expect(p.enAttente()).toEqual(["a", "b"]);
      await p.viderPaquetsEnAttente("b");
      expect(ecrits).toEqual(["Cours/b — notes et erreurs.zip"]);
      // Flushed without a wait: written all the same.
      await p.viderPaquetsEnAttente("c");
      expect(ecrits).toEqual(["Cours/b — notes et erreurs.zip", "Cours/c — notes et erreurs.zip"]);
      await vi.advanceTimersByTimeAsync(1000);
      expect(ecrits.at(-1)).toBe("Cours/a — notes et erreurs.zip");
      expect(ecrits).toHaveLength(3);
      expect(p.enAttente()).toEqual([]);
    } finally {
      vi.useRealTimers();
    }
  });

  it("runs a document's writes one at a time, the newest state last; a write asked while one waits joins it", async () => {
    const t = await bancTravail(harness);
    const doc = await t.importer("T.pdf");
    const e = await t.m.ajouterErreur({ documentId: doc, titre: "ancien" });
    let enCours = 0;
    let chevauchement = false;
    const ecritures: string[] = [];
    let liberer: () => void = () => undefined;
    const premiere = new Promise<void>((r) => (liberer = r));
    const p = creerPaquets(
      t.accesPaquets({
        async vaultWrite(rel, octets) {
          enCours += 1;
          if (enCours > 1) chevauchement = true;
          const titre = (JSON.parse(decoder.decode((await lireZipGarde(octets)).get("donnees.json"))) as { erreurs: { titre: string }[] }).erreurs[0]?.titre ?? "";
          ecritures.push(titre);
          if (ecritures.length === 1) await premiere;
          enCours -= 1;
          return t.b.acces.fichiers.vaultWrite(rel, octets);
        },
      }),
    );
    const a = p.ecrirePaquet(doc);
    await vi.waitFor(() => expect(ecritures).toEqual(["ancien"]));
    await t.m.modifierErreur(e, { titre: "nouveau" });
    const b = p.ecrirePaquet(doc);
    const c = p.ecrirePaquet(doc);
    expect(c).toBe(b);
    liberer();
    expect(await Promise.all([a, b, c])).toEqual([true, true, true]);
    expect(ecritures).toEqual(["ancien", "nouveau"]);
    expect(chevauchement).toBe(false);
    const final = JSON.parse(decoder.decode((await lireZipGarde(new Uint8Array(await readFile(t.absolu(PAQUET))))).get("donnees.json"))) as { erreurs: { titre: string }[] };
    expect(final.erreurs[0]?.titre).toBe("nouveau");
  });
});
