// @vitest-environment jsdom
// The Word view: a real .docx converted by the converter, its links and
// images made safe, an empty document, a failed fetch and a zip bomb.
import mammoth from "mammoth";
import { zipSync, strToU8 } from "fflate";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { wordEnHtml, type ConvertirWord } from "../../src/cours/word";
import { langueDEssai } from "../../src/lib/i18n";

beforeAll(() => langueDEssai("fr"));
afterEach(() => vi.unstubAllGlobals());

const convertir: ConvertirWord = async (octets) => (await mammoth.convertToHtml({ buffer: Buffer.from(octets) } as never)).value;

function docx(corps: string, liens: Record<string, string> = {}): Uint8Array {
  const rels = Object.entries(liens)
    .map(([id, cible]) => `<Relationship Id="${id}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink" Target="${cible}" TargetMode="External"/>`)
    .join("");
  return zipSync({
    "[Content_Types].xml": strToU8(
      '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>',
    ),
    "_rels/.rels": strToU8(
      '<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="r1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>',
    ),
    "word/_rels/document.xml.rels": strToU8(`<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${rels}</Relationships>`),
    "word/document.xml": strToU8(
      `<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><w:body>${corps}</w:body></w:document>`,
    ),
  });
}

function servir(octets: Uint8Array | null, statut = 200): void {
  vi.stubGlobal("fetch", async () => new Response(octets as BodyInit | null, { status: statut }));
}

describe("wordEnHtml", () => {
  it("keeps http links and text, and renders neither a javascript: link nor an onerror image", async () => {
    servir(
      docx(
        '<w:p><w:r><w:t>Bonjour</w:t></w:r></w:p>' +
          '<w:p><w:hyperlink r:id="rMal"><w:r><w:t>piège</w:t></w:r></w:hyperlink></w:p>' +
          '<w:p><w:hyperlink r:id="rBon"><w:r><w:t>cours</w:t></w:r></w:hyperlink></w:p>',
        { rMal: "javascript:alert(1)", rBon: "https://exemple.fr/cours" },
      ),
    );
    const html = await wordEnHtml("velunara-asset://x.docx", convertir);
    expect(html).toContain("Bonjour");
    expect(html).toContain('href="https://exemple.fr/cours"');
    expect(html).not.toMatch(/javascript:/i);

    servir(docx("<w:p><w:r><w:t>x</w:t></w:r></w:p>"));
    const piege: ConvertirWord = async () =>
      '<p>t</p><img src="x" onerror="alert(1)"><img src="https://traceur.fr/p.png"><img src="data:image/png;base64,AAAA" onerror="alert(2)"><a href="javascript:alert(3)">l</a>';
    const sur = await wordEnHtml("velunara-asset://x.docx", piege);
    expect(sur).not.toMatch(/onerror|javascript:|traceur/i);
    expect(sur).toContain('src="data:image/png;base64,AAAA"');
  });

  it.each([
    { cas: "an empty document says so", octets: () => docx(""), statut: 200, attendu: /Ce document ne contient pas de texte lisible ici/ },
  ])("$cas", async ({ octets, statut, attendu }) => {
    servir(octets(), statut);
    expect(await wordEnHtml("velunara-asset://x.docx", convertir)).toMatch(attendu);
  });

  it.each([
    { cas: "a failed answer", octets: () => null, statut: 404, erreur: "Lecture impossible (404)" },
    { cas: "a bomb, refused before converting", octets: () => zipSync({ "word/document.xml": new Uint8Array(20 * 1024 * 1024) }), statut: 200, erreur: "archive refusée" },
    { cas: "bytes that are not a .docx", octets: () => new TextEncoder().encode("pas un zip"), statut: 200, erreur: "archive illisible" },
  ])("fails on $cas without converting", async ({ octets, statut, erreur }) => {
    servir(octets(), statut);
    const convertisseur = vi.fn(convertir);
    await expect(wordEnHtml("velunara-asset://x.docx", convertisseur)).rejects.toThrow(erreur);
    expect(convertisseur).not.toHaveBeenCalled();
  });
});
