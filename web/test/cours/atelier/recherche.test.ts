// The document search over a document whose pages are given as texts: the
// go-ahead for long documents, the wrapping cursor, stopping, OCR text for
// empty pages and the reset on another document.
import { describe, expect, it, vi } from "vitest";
import { creerRechercheDocument, type SourceRecherche } from "../../../src/cours/atelier/recherche";

function document(pages: readonly string[], ocr: Record<number, string> = {}) {
  const lues: number[] = [];
  const source: SourceRecherche = {
    pages: pages.length,
    lirePage: async (n) => {
      lues.push(n);
      return pages[n - 1];
    },
    texteOcr: (n) => ocr[n] ?? null,
  };
  return { source, lues };
}
const attendre = (r: ReturnType<typeof creerRechercheDocument>) => vi.waitFor(() => expect(r.etat().pret).toBe(true));

describe("rechercheDocument", () => {
  it("waits for the go-ahead on 200 pages and reads nothing before it", async () => {
    const { source, lues } = document(Array.from({ length: 200 }, (_, i) => (i === 149 ? "Une École" : "texte")));
    const r = creerRechercheDocument(source);
    r.saisir("ecole");
    await Promise.resolve();
    expect(r.etat()).toMatchObject({ attendFeuVert: true, pages: 200, pret: false, progres: null });
    expect(lues).toEqual([]);
    r.feuVert();
    await attendre(r);
    expect(lues.length).toBe(200);
    expect(r.etat()).toMatchObject({ attendFeuVert: false, courant: { page: 150, rang: 0 }, rangAffiche: 1 });
  });

  it("wraps both ways: previous from the first of three shows 3/3", async () => {
    const { source } = document(["aa b", "c aa", "aa"]);
    const r = creerRechercheDocument(source);
    r.saisir("AA");
    await attendre(r);
    expect(r.etat().resultats.length).toBe(3);
    r.precedent();
    expect([r.etat().rangAffiche, r.etat().courant]).toEqual([3, { page: 3, rang: 0 }]);
    r.suivant();
    expect(r.etat().rangAffiche).toBe(1);
    r.saisir("");
    expect([r.etat().resultats.length, r.etat().rangAffiche, r.etat().courant]).toEqual([0, 0, null]);
  });

  it("stopping leaves no index and withdraws the go-ahead", async () => {
    let liberer: () => void = () => undefined;
    const bloque = new Promise<void>((ok) => (liberer = ok));
    const source: SourceRecherche = {
      pages: 130,
      lirePage: async (n) => {
        if (n >= 2) await bloque;
        return "mot";
      },
    };
    const r = creerRechercheDocument(source);
    r.saisir("mot");
    r.feuVert();
    await vi.waitFor(() => expect(r.etat().progres?.faites).toBe(1));
    r.arreter();
    liberer();
    await new Promise((ok) => setTimeout(ok, 10));
    expect(r.etat()).toMatchObject({ pret: false, progres: null, attendFeuVert: true, resultats: [] });
  });

  it("reads a page's OCR text when its own has under 24 characters, and resets on another document", async () => {
    const { source } = document(["  court  ", "un texte assez long pour rester le sien, cardiologie"], { 1: "cardiologie scannée", 2: "ignoré" });
    const r = creerRechercheDocument(source);
    r.saisir("cardiologie");
    await attendre(r);
    expect(r.etat().resultats).toEqual([
      { page: 1, rang: 0 },
      { page: 2, rang: 0 },
    ]);
    r.suivant();
    const autre = document(["rien"]);
    r.changerDocument(autre.source);
    expect(r.etat().rangAffiche).toBe(0);
    await attendre(r);
    expect(r.etat()).toMatchObject({ motif: "cardiologie", resultats: [], pret: true });
    expect(autre.lues).toEqual([1]);
  });

  it("an indexing failure logs and leaves an empty index", async () => {
    const erreur = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const r = creerRechercheDocument({ pages: 2, lirePage: () => Promise.reject(new Error("illisible")) });
    r.saisir("x");
    await attendre(r);
    expect(r.etat().resultats).toEqual([]);
    expect(erreur).toHaveBeenCalledWith("[atelier] indexation impossible :", expect.any(Error));
    erreur.mockRestore();
  });
});

describe("the indexing's progress", () => {
  it("is announced at most every 100 ms, the first page and the end always", async () => {
    const { source } = document(Array.from({ length: 110 }, () => "mot"));
    const r = creerRechercheDocument(source);
    const vus: (number | null)[] = [];
    r.ecouter(() => vus.push(r.etat().progres?.faites ?? null));
    r.saisir("mot");
    await attendre(r);
    // Typing (0 done), the first page, the index ready; nothing in between for pages read within a few milliseconds.
    expect(vus[0]).toBe(0);
    expect(vus).toContain(1);
    expect(vus.at(-1)).toBeNull();
    expect(vus.length).toBeLessThanOrEqual(5);
  });
});

describe("indexerDocument", () => {
  it("keeps page order when pages come back out of order, counts each page once, and reads no page after a stop", async () => {
    const { indexerDocument } = await import("../../../src/cours/atelier/texte-couche");
    const progres: number[] = [];
    // Odd pages answer later than even ones.
    const lire = (n: number): Promise<string> => new Promise((ok) => setTimeout(() => ok(`p${n}`), n % 2 ? 6 : 1));
    expect(await indexerDocument(lire, 9, (f) => progres.push(f), () => true, 3)).toEqual(["p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9"]);
    expect(progres).toEqual([1, 2, 3, 4, 5, 6, 7, 8, 9]);

    const lues: number[] = [];
    let continuer = true;
    const arretee = await indexerDocument(
      async (n) => {
        lues.push(n);
        if (n === 4) continuer = false;
        return "";
      },
      50,
      () => undefined,
      () => continuer,
      3,
    );
    expect(arretee).toBeNull();
    expect(Math.max(...lues)).toBeLessThanOrEqual(6);
  });

  it("fails as a whole when a page fails", async () => {
    const { indexerDocument } = await import("../../../src/cours/atelier/texte-couche");
    const lire = async (n: number): Promise<string> => {
      if (n === 5) throw new Error("page 5 illisible");
      return "texte";
    };
    await expect(indexerDocument(lire, 12, () => undefined, () => true, 4)).rejects.toThrow("page 5 illisible");
  });
});
