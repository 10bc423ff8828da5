// Card lists and deck files read by extension: the separator vote, both
// quoting rules, headers, cloze rows, HTML kept or escaped, tags, and the
// refusals a student meets (empty file, header alone, one column, a
// progression where a deck was expected, an unknown extension).
import { strToU8, zipSync } from "fflate";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { readDeckArchive, readDeckFile } from "../../src/decks/importation/lecture";
import { readCsv } from "../../src/decks/importation/liste-cartes";
import { ecrireZip } from "../../src/lib/zip";
import { langueDEssai } from "../../src/lib/i18n";

beforeEach(() => langueDEssai("fr"));
afterEach(() => langueDEssai(null));

describe("readCsv", () => {
  it.each([
    ["semicolon file whose first line has more commas", "a,b;c,d\n", [{ type: "basic", fields: { front: "a", back: "b;c", extra: "d" } }]],
    ["Recto/Verso header", "Recto;Verso\nQ;R\n", [{ type: "basic", fields: { front: "Q", back: "R" } }]],
    ["question twice is no header", "question;question\nQ;R\n", [
      { type: "basic", fields: { front: "question", back: "question" } },
      { type: "basic", fields: { front: "Q", back: "R" } },
    ]],
    ["one column of cloze", "{{c1::Paris}} est la capitale\n", [{ type: "cloze", fields: { text: "{{c1::Paris}} est la capitale" } }]],
    ["cloze row with a remark column", "texte\tremarque\n{{c1::VEMS}} bas\tà retenir\n", [{ type: "cloze", fields: { text: "{{c1::VEMS}} bas" } }]],
    ["tab cell wrapped in quotes", 'Q\t"dit ""oui"" ici"\n', [{ type: "basic", fields: { front: "Q", back: 'dit "oui" ici' } }]],
    ["quoted cell with separator, line break and text after the quote", '"a;b\nc"x;"d""e"\n', [{ type: "basic", fields: { front: "a;b<br>cx", back: 'd"e' } }]],
    ["a quote inside a cell is ordinary", 'le "mot";y\n', [{ type: "basic", fields: { front: 'le "mot"', back: "y" } }]],
    ["HTML kept, text escaped", "<b>gras</b>;a < b & c\n", [{ type: "basic", fields: { front: "<b>gras</b>", back: "a &lt; b &amp; c" } }]],
    ["tags split and removed from fields", "Q;R;;cardio, rein;poumon\n", [{ type: "basic", fields: { front: "Q", back: "R", extra: "poumon" }, tags: ["cardio", "rein"] }]],
    ["cells beyond the columns go to extra", "Q;R;e1;t;e2\n", [{ type: "basic", fields: { front: "Q", back: "R", extra: "e1<br>e2" }, tags: ["t"] }]],
    ["unknown header column dropped, text becomes front", "texte;verso;colonne\nQ;R;perdu\n", [{ type: "basic", fields: { front: "Q", back: "R" } }]],
    ["BOM, CRLF, CR and blank rows", "\uFEFFQ1,R1\r\n , \r\rQ2,R2", [
      { type: "basic", fields: { front: "Q1", back: "R1" } },
      { type: "basic", fields: { front: "Q2", back: "R2" } },
    ]],
  ])("%s", (_cas, texte, notes) => {
    const deck = readCsv(texte, "liste.csv");
    expect(deck.notes).toEqual(notes);
    expect(deck).toMatchObject({ source: "texte", mediaManquants: 0 });
    expect(deck.media.size).toBe(0);
  });

  it("counts every picture as missing, and names the deck after the file", () => {
    const deck = readCsv('<img src="a.png">;<IMG src="b.png"><img src="c.png">\n', "C:\\cours\\Cardio.CSV");
    expect(deck.mediaManquants).toBe(3);
    expect(deck.name).toBe("Cardio");
    expect(readCsv("Q;R", "dossier/ .tsv").name).toBe("Deck importé");
  });

  it.each([
    ["nothing but blank lines", " \n\t\n", "fichier vide : aucune ligne à importer"],
    ["a header alone", "recto;verso\n", "le fichier n'a qu'une ligne d'en-tête"],
    ["one column without cloze", "un\ndeux\n", "aucune ligne n'a deux colonnes : vérifiez le séparateur (tabulation, point-virgule ou virgule)"],
  ])("refuses %s", (_cas, texte, erreur) => {
    expect(() => readCsv(texte, "x.csv")).toThrow(erreur);
  });

  it("gives the refusal in English", () => {
    langueDEssai("en");
    expect(() => readCsv("", "x.csv")).toThrow("empty file: no line to import");
  });
});

describe("readDeckFile", () => {
  const deckJson = (nom: string, media: string[] = []) =>
    JSON.stringify({ format: "corvith-deck", version: 1, deck: { name: nom }, media, notes: [{ type: "basic", fields: { front: "Q", back: '<img src="a.webp">' } }] });

  it("finds a subfolder deck's pictures in its own media/ folder", async () => {
    const zip = zipSync({ "x/Cardio/deck.json": strToU8(deckJson("Cardio", ["a.webp"])), "x/Cardio/media/a.webp": new Uint8Array([1, 2, 3]), "media/a.webp": new Uint8Array([9]) });
    const deck = await readDeckArchive(zip, "Cardio.ZIP");
    expect(deck.name).toBe("Cardio");
    expect(deck.media.get("a.webp")).toEqual({ name: "a.webp", bytes: new Uint8Array([1, 2, 3]), mime: "image/webp" });
  });

  it("reads our own archive whole when a picture's bytes hold zip signatures", async () => {
    const image = new Uint8Array([0x50, 0x4b, 0x03, 0x04, 1, 0x50, 0x4b, 0x07, 0x08, 2, 0x50, 0x4b, 0x01, 0x02, 3]);
    const zip = await ecrireZip([
      { nom: "Cardio/media/a.webp", octets: image, niveau: 0 },
      { nom: "Cardio/deck.json", octets: strToU8(deckJson("Cardio", ["a.webp"])) },
    ]);
    const deck = await readDeckArchive(zip, "Cardio.velunara.zip");
    expect(deck.media.get("a.webp")?.bytes).toEqual(image);
  });

  it.each([
    ["a zip holding a progression", "p.zip", zipSync({ "progression.json": strToU8("{}") }), "c'est un fichier de progression : ouvre-le avec « Importer » dans les flashcards"],
    ["a zip without deck.json", "p.zip", zipSync({ "notes.txt": strToU8("x") }), "archive sans deck.json"],
    ["a progression as bare JSON", "p.json", strToU8(JSON.stringify({ format: "velunara-progression", version: 1 })), "ce fichier n'est pas un deck Velunara"],
    ["an unknown extension", "dossier/cours.docx", new Uint8Array([1]), "format non reconnu : cours.docx (attendu .apkg, .zip, .json, .csv, .tsv ou .txt)"],
    ["bytes that are not a zip", "d.zip", strToU8("PK pas une archive"), "archive illisible"],
  ])("refuses %s", async (_cas, nom, octets, erreur) => {
    await expect(readDeckFile(octets, nom)).rejects.toThrow(erreur);
  });

  it("reads a list by its extension, whatever its case", async () => {
    const deck = await readDeckFile(strToU8("Q\tR\n"), "Pneumo.TSV");
    expect(deck).toMatchObject({ name: "Pneumo", source: "texte", notes: [{ fields: { front: "Q", back: "R" } }] });
  });
});
