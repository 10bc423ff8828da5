// The store of annotations, mistakes and attachments over a real local
// database and the native harness: what is refused, what a change writes,
// default titles, captures and attachment files on disk, the sort of the
// notebook, links, the work-bundle hook, undo of a deletion seen by another
// window, and the per-document index checked against a walk of the table.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import {
  annotationDepuisLigne,
  creerCatalogueTypes,
  creerMagasin,
  LOG_ANNOTATION_REFUSEE,
  LOG_CAPTURE_PERDUE,
  type AccesMagasin,
  type Magasin,
  type PatchAnnotation,
} from "../../../src/cours/annotations";
import { langueDEssai } from "../../../src/lib/i18n";
import { installerTransport } from "../../../src/lib/shell";
import { envoisDe, lignesStockees } from "../../db/outils";
import { installerHarness, type Harness } from "../../harness";
import { arbreCardio, banc, fermerBancs, type Banc } from "../outils";

let harness: Harness;
let espions: { warn: MockInstance; error: MockInstance };
const magasins: Magasin[] = [];

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  espions = {
    warn: vi.spyOn(console, "warn").mockImplementation(() => undefined),
    error: vi.spyOn(console, "error").mockImplementation(() => undefined),
  };
});
afterEach(async () => {
  for (const m of magasins.splice(0)) m.arreter();
  await fermerBancs();
  langueDEssai(null);
  vi.restoreAllMocks();
});

function accesDe(b: Banc, autres: Partial<AccesMagasin> = {}): AccesMagasin {
  const base = b.fenetre.base;
  return {
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => Date.now(),
    ecouterChangements: b.acces.ecouterChangements,
    rangerFichierCarnet: (f) => b.carnet.rangerFichierCarnet(f),
    oublierFichierCarnet: (cle) => b.carnet.oublierFichierCarnet(cle),
    ...autres,
  };
}

async function monter(autres: Partial<AccesMagasin> = {}) {
  const b = await banc(harness);
  const m = creerMagasin(accesDe(b, autres));
  magasins.push(m);
  const paquets: string[] = [];
  m.brancherPaquets((doc) => paquets.push(doc));
  return { b, m, paquets };
}

const RECT = { x: 10, y: 20, l: 30, h: 2 };
const surlignage = { page: 2, kind: "surlignage", geometrie: { rects: [RECT] }, couleur: "#FDE68A" };

describe("annotations", () => {
  it.each([
    ["a colour outside the palette", { ...surlignage, couleur: "#FF0000" }],
    ["a palette colour of another kind", { ...surlignage, couleur: "#185452" }],
    ["no valid rectangle", { ...surlignage, geometrie: { rects: [{ x: 1, y: 1, l: 0, h: 2 }] } }],
    ["an unknown kind", { ...surlignage, kind: "fleche" }],
  ])("refuses %s: nothing written, the log line", async (_cas, annotation) => {
    const { b, m } = await monter();
    const depuis = harness.envois.length;
    expect(await m.ajouterAnnotation("doc", annotation)).toBeNull();
    await b.fenetre.base.flushLocalWrites();
    expect(b.fenetre.base.localDB.count("doc_annotations")).toBe(0);
    expect(envoisDe(harness, "db_batch", depuis)).toEqual([]);
    expect(espions.warn).toHaveBeenCalledWith(LOG_ANNOTATION_REFUSEE);
  });

  it("stores the cleaned geometry, and a page that is not a finite number as page 1", async () => {
    const { b, m } = await monter();
    const id = await m.ajouterAnnotation("doc", { ...surlignage, page: 3.6, geometrie: { rects: [{ x: -3, y: 12.3456, l: 5, h: 2 }] } });
    const nan = await m.ajouterAnnotation("doc", { ...surlignage, page: Number.NaN });
    expect(b.fenetre.base.localDB.getSync("doc_annotations", id!)).toMatchObject({
      page: 4,
      geometry: { rects: [{ x: 0, y: 12.35, l: 5, h: 2 }] },
      body: null,
      intent: null,
    });
    expect(b.fenetre.base.localDB.getSync("doc_annotations", nan!)?.page).toBe(1);
    await m.modifierAnnotation(id!, { page: Number.NaN });
    expect(b.fenetre.base.localDB.getSync("doc_annotations", id!)?.page).toBe(1);
  });

  const postit = { page: 1, kind: "postit", geometrie: { boite: { x: 5, y: 5, l: 20, h: 10 } }, couleur: "#FEF3C7", texte: "avant", intention: "memo" };
  const remarque = {
    page: 1, kind: "remarque", geometrie: { rects: [RECT], extrait: "le passage", decalage: 4 }, couleur: "#EDE9FE", texte: "Pourquoi ?",
  };

  it.each<[string, typeof postit | typeof remarque, PatchAnnotation, Record<string, unknown> | null]>([
    ["an empty text stores a null body", postit, { texte: "" }, { body: null }],
    ["an intent of 50 blanks stores null", postit, { intention: " ".repeat(50) }, { intent: null }],
    ["an intent is trimmed and cut to 40", postit, { intention: `  ${"x".repeat(45)} ` }, { intent: "x".repeat(40) }],
    ["a post-it box of width 0 leaves the geometry", postit, { boite: { x: 1, y: 1, l: 0, h: 5 } }, null],
    ["a post-it box is validated", postit, { boite: { x: 1.234, y: 2, l: 9, h: 5 } }, { geometry: { boite: { x: 1.23, y: 2, l: 9, h: 5 } } }],
    ["a box is ignored on a remark", remarque, { boite: { x: 1, y: 1, l: 9, h: 5 } }, null],
    ["a colour outside the palette is ignored", postit, { couleur: "#FDE68A" }, null],
    ["a palette colour is kept", postit, { couleur: "#D1FAE5" }, { color: "#D1FAE5" }],
    ["a remark's offset is laid over its geometry", remarque, { remarque: { decalage: -250 } }, {
      geometry: { rects: [RECT], extrait: "le passage", decalage: -100 },
    }],
    ["a new passage with no text clears the old one", remarque, { remarque: { rects: [{ x: 1, y: 50, l: 9, h: 2 }], extrait: "", decalage: 0 } }, {
      geometry: { rects: [{ x: 1, y: 50, l: 9, h: 2 }] },
    }],
    ["an empty patch writes nothing", postit, {}, null],
  ])("modifierAnnotation: %s", async (_cas, depart, patch, attendu) => {
    const { b, m } = await monter();
    const id = (await m.ajouterAnnotation("doc", depart))!;
    await b.fenetre.base.flushLocalWrites();
    const avant = b.fenetre.base.localDB.getSync("doc_annotations", id)!;
    const depuis = harness.envois.length;
    await m.modifierAnnotation(id, patch);
    await b.fenetre.base.flushLocalWrites();
    const apres = b.fenetre.base.localDB.getSync("doc_annotations", id)!;
    if (attendu === null) {
      expect(apres).toBe(avant);
      expect(envoisDe(harness, "db_batch", depuis)).toEqual([]);
    } else {
      expect(apres).toEqual({ ...avant, ...attendu, updated_at: apres.updated_at });
      expect((await lignesStockees(harness, "doc_annotations")).get(id)).toMatchObject(
        Object.fromEntries(Object.entries(attendu).map(([k, v]) => [k, typeof v === "object" && v !== null ? JSON.stringify(v) : v])),
      );
    }
  });

  it("restores a deleted annotation under its id with its fields and date, seen by another window", async () => {
    const { b, m } = await monter();
    const id = (await m.ajouterAnnotation("doc", { ...postit, page: 7 }))!;
    const record = m.listerAnnotations("doc")[0]!;
    expect(record.id).toBe(id);
    await m.supprimerAnnotation(id);
    expect(m.listerAnnotations("doc")).toEqual([]);
    await new Promise((r) => setTimeout(r, 5));
    await m.restaurerAnnotation(record);
    expect(m.listerAnnotations("doc")).toEqual([record]);
    await b.fenetre.base.flushLocalWrites();

    const autre = await banc(harness, b.racine);
    const ligne = autre.fenetre.base.localDB.getSync("doc_annotations", id);
    expect(annotationDepuisLigne(ligne!)).toEqual(record);
    expect(ligne?.created_at).toBe(record.creeLe);
  });

  it("never schedules a work bundle", async () => {
    const { m, paquets } = await monter();
    const id = (await m.ajouterAnnotation("doc", postit))!;
    await m.modifierAnnotation(id, { texte: "après" });
    await m.supprimerAnnotation(id);
    expect(paquets).toEqual([]);
  });

  it("keeps each document's list in step with the table, whoever writes it (seeded against a walk)", async () => {
    const { b, m } = await monter();
    const base = b.fenetre.base;
    let graine = 12345;
    const hasard = (n: number): number => {
      graine = (graine * 1103515245 + 12345) % 2 ** 31;
      return graine % n;
    };
    const docs = ["d1", "d2", "d3"];
    const ids: string[] = [];
    const listes = new Map(docs.map((d) => [d, m.listerAnnotations(d)]));
    for (let pas = 0; pas < 120; pas++) {
      const choix = hasard(6);
      const doc = docs[hasard(3)]!;
      const id = ids[hasard(Math.max(1, ids.length))];
      const touches = new Set([doc, String(id ? base.localDB.getSync("doc_annotations", id)?.document_id : "")]);
      if (choix <= 1 || !id) ids.push((await m.ajouterAnnotation(doc, { ...surlignage, page: hasard(9) + 1 }))!);
      else if (choix === 2) await m.modifierAnnotation(id, { page: hasard(9) + 1 });
      else if (choix === 3) await base.writeRow("doc_annotations", id, { document_id: doc });
      else if (choix === 4) await base.writeRow("doc_annotations", id, { geometry: { rects: [] } }); // no longer readable
      else await m.supprimerAnnotation(id);
      for (const d of docs) {
        const attendu = base.localDB
          .getAllSync("doc_annotations")
          .filter((l) => l.document_id === d && l.deleted_at == null)
          .map(annotationDepuisLigne)
          .filter((a) => a !== null);
        const liste = m.listerAnnotations(d);
        expect(liste, `pas ${pas}, ${d}`).toEqual(attendu);
        // A list keeps its identity while nothing of its document changed.
        if (!touches.has(d)) expect(liste, `pas ${pas}, ${d}`).toBe(listes.get(d));
        listes.set(d, liste);
      }
    }
  });
});

describe("mistakes", () => {
  it.each([
    ["a document and a page", "Cardio", 4, "Cardio — p. 4"],
    ["a document without a page", "  Cardio ", null, "Cardio"],
    ["a page only", null, 4, "Page 4"],
    ["neither", null, null, "Erreur sans titre"],
  ])("default title with %s, in French under an English interface", async (_cas, titreDoc, page, attendu) => {
    langueDEssai("en");
    const { b, m } = await monter();
    let documentId: string | null = null;
    if (titreDoc !== null) {
      documentId = "doc-cardio";
      await b.ecrire("documents", documentId, { title: titreDoc });
    }
    const id = await m.ajouterErreur({ documentId, page, titre: "   " });
    expect(b.fenetre.base.localDB.getSync("mistakes", id)?.title).toBe(attendu);
    expect(m.listerErreurs({ tout: true })[0]).toMatchObject({ titre: attendu, statut: "a_voir", avecImage: false });
  });

  it("takes the missing chapter and subject from the document, and lands a capture in their notebook folder", async () => {
    const { b, m, paquets } = await monter();
    const t = await arbreCardio(b);
    await b.ecrire("documents", "doc", { title: "Cardio", chapter_id: t.insuffisance, subject_id: null });
    const id = await m.ajouterErreur({ documentId: "doc", page: 4, texte: "  oubli  ", capture: new Blob(["png"], { type: "image/png" }) });
    const ligne = b.fenetre.base.localDB.getSync("mistakes", id)!;
    expect(ligne).toMatchObject({ chapter_id: t.insuffisance, subject_id: t.cardio, has_image: true, body: "oubli", excerpt: null });
    const chemin = `${t.dossier}/Insuffisance/_Carnet/p4-${id.slice(0, 8)}.png`;
    expect(await b.lire(chemin)).toBe("png");
    expect(await b.carnet.carnetFiles.lire()).toEqual({ [`err:${id}`]: chemin });
    expect(paquets).toEqual(["doc"]);
    expect(m.listerErreurs({ documentId: "doc" })).toMatchObject([{ id, documentTitre: "Cardio", page: 4, texte: "oubli", avecImage: true }]);
    await b.ecrire("documents", "doc", { title: "Cardiologie" });
    expect(m.listerErreurs({ documentId: "doc" })[0]?.documentTitre).toBe("Cardiologie");
  });

  it("keeps a capture the vault refuses in the blob cache, and a row without picture when storing throws", async () => {
    const { b, m } = await monter();
    await b.deposer("Cours/Sans matière/_Carnet", "un fichier à la place du dossier");
    const refusee = await m.ajouterErreur({ page: 2, capture: new Blob(["png"]) });
    expect(b.fenetre.base.localDB.getSync("mistakes", refusee)?.has_image).toBe(true);
    expect(b.blobs.contenu.has(`err:${refusee}`)).toBe(true);

    const { b: b2, m: m2 } = await monter({ rangerFichierCarnet: () => Promise.reject(new Error("disque plein")) });
    const perdue = await m2.ajouterErreur({ page: 2, capture: new Blob(["png"]) });
    expect(b2.fenetre.base.localDB.getSync("mistakes", perdue)).toMatchObject({ has_image: false, title: "Page 2" });
    expect(espions.error).toHaveBeenCalledWith(LOG_CAPTURE_PERDUE, expect.any(Error));
  });

  it("lists every mistake to review before the archived ones, newest first, in each scope", async () => {
    const { b, m } = await monter();
    let ms = Date.UTC(2025, 0, 1);
    const m2 = creerMagasin(accesDe(b, { maintenant: () => (ms += 60_000) }));
    magasins.push(m2);
    const ajout = (titre: string, statut: string, documentId: string | null, chapterId: string | null = null) =>
      m2.ajouterErreur({ titre, statut, documentId, chapterId, subjectId: "s" });
    await ajout("a1", "a_voir", "d1");
    await ajout("r1", "archive", "d1");
    await ajout("a2", "inconnu", "d2", "c");
    await ajout("r2", "archive", null, "c");
    await ajout("a3", "a_voir", "d1");
    const titres = (portee: Parameters<Magasin["listerErreurs"]>[0]) => m.listerErreurs(portee).map((e) => e.titre);
    expect(titres({ tout: true })).toEqual(["a3", "a2", "a1", "r2", "r1"]);
    expect(titres({ documentId: "d1" })).toEqual(["a3", "a1", "r1"]);
    expect(titres({ chapterId: "c" })).toEqual(["a2", "r2"]);
    expect(titres({ subjectId: "s" })).toEqual(["a3", "a2", "a1", "r2", "r1"]);

    const [a3] = m.listerErreurs({ documentId: "d1" });
    await m.modifierErreur(a3!.id, { statut: "archive", titre: "   " });
    expect(titres({ documentId: "d1" })).toEqual(["a1", "", "r1"]);
    await m.supprimerErreur(a3!.id);
    expect(titres({ documentId: "d1" })).toEqual(["a1", "r1"]);
  });

  it("schedules the bundle of the mistake's document on change and deletion, never without a document", async () => {
    const { m, paquets } = await monter();
    const id = await m.ajouterErreur({ documentId: "d1", titre: "x" });
    const sans = await m.ajouterErreur({ titre: "copie" });
    await m.modifierErreur(id, { texte: "y" });
    await m.modifierErreur(id, {});
    await m.modifierErreur(sans, { texte: "y" });
    await m.supprimerErreur(id);
    await m.supprimerErreur(sans);
    expect(paquets).toEqual(["d1", "d1", "d1"]);
  });
});

describe("attachments", () => {
  it("lands a file under its label, lists newest first, and a deletion removes the file", async () => {
    const { b, m, paquets } = await monter();
    const t = await arbreCardio(b);
    const fichier = new Blob(["%PDF"], { type: "application/pdf" });
    const id = await m.ajouterPiece({ chapterId: t.insuffisance, genre: "file", libelle: "Annexe: ECG", fichier, ext: "pdf" });
    await new Promise((r) => setTimeout(r, 5));
    const lien = await m.ajouterPiece({ chapterId: t.insuffisance, genre: "link", libelle: "", url: "https://exemple.fr/cours" });
    const chemin = `${t.dossier}/Insuffisance/_Carnet/Annexe- ECG.pdf`;
    expect(await b.lire(chemin)).toBe("%PDF");
    expect(m.listerPieces({ chapterId: t.insuffisance })).toMatchObject([
      { id: lien, genre: "link", libelle: "Sans nom", url: "https://exemple.fr/cours", mime: null, taille: null, subjectId: t.cardio },
      { id, genre: "file", libelle: "Annexe: ECG", url: null, mime: "application/pdf", taille: 4 },
    ]);
    expect(paquets).toEqual([]);

    await m.supprimerPiece(id);
    expect(b.existe(chemin)).toBe(false);
    expect(m.listerPieces({ chapterId: t.insuffisance }).map((p) => p.id)).toEqual([lien]);
  });

  it.each(["javascript:alert(1)", "file:///etc/passwd", "velunara-asset://localhost/x", "pas une adresse", ""])(
    "refuses the link %j with a translated text and no row",
    async (url) => {
      langueDEssai("en");
      const { b, m, paquets } = await monter();
      await expect(m.ajouterPiece({ documentId: "d1", genre: "link", libelle: "x", url })).rejects.toThrow(
        "This link was not kept: only http, https and mailto addresses are accepted.",
      );
      expect(b.fenetre.base.localDB.count("doc_attachments")).toBe(0);
      expect(paquets).toEqual([]);
    },
  );

  it("keeps a mailto link; schedules the document's bundle on addition and deletion", async () => {
    const { m, paquets } = await monter();
    const id = await m.ajouterPiece({ documentId: "d1", genre: "link", libelle: "Prof", url: "mailto:prof@exemple.fr" });
    await m.supprimerPiece(id);
    expect(paquets).toEqual(["d1", "d1"]);
  });
});

describe("the type catalogue over the store's version", () => {
  it("counts and lists intents as a full walk does, after each change", async () => {
    const { b, m } = await monter();
    const base = b.fenetre.base;
    const acces = {
      getMeta: (cle: string) => base.localDB.getMeta(cle),
      setMeta: (cle: string, valeur: unknown) => base.localDB.setMeta(cle, valeur),
      lignesAnnotations: () => base.localDB.valeurs("doc_annotations"),
      writeRow: (table: "doc_annotations", id: string, patch: Record<string, unknown>) => base.writeRow(table, id, patch),
    };
    const suivi = creerCatalogueTypes({ ...acces, versionAnnotations: () => m.versionAnnotations() });
    const oracle = creerCatalogueTypes(acces);
    await Promise.all([suivi.chargerTypes(), oracle.chargerTypes()]);
    const comparer = (pas: string): void => {
      expect(suivi.typesDeFamille("surlignage"), pas).toEqual(oracle.typesDeFamille("surlignage"));
      for (const cle of ["Cas", "important", "Autre"]) expect(suivi.compterUsages("surlignage", cle), `${pas} ${cle}`).toBe(oracle.compterUsages("surlignage", cle));
    };
    comparer("vide");
    const a = (await m.ajouterAnnotation("d1", { ...surlignage, couleur: "#BBF7D0", intention: "Cas" }))!;
    comparer("ajout");
    const b2 = (await m.ajouterAnnotation("d2", { ...surlignage, couleur: "#FED7AA", intention: "Cas" }))!;
    comparer("second");
    await m.supprimerAnnotation(a);
    comparer("suppression de la première");
    await m.modifierAnnotation(b2, { intention: "Autre" });
    comparer("réétiquetée");
    expect(await suivi.renommerType("surlignage", "Autre", "Cas")).toBe("Cas");
    comparer("renommée");
    suivi.arreter();
    oracle.arreter();
  });
});
