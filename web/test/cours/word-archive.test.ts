// What the Word converter is handed: an archive rebuilt from the entries our
// reader inflated under the caps, never the file, whose declared sizes the
// converter's own unzip would trust.
import { strToU8, zipSync } from "fflate";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lireEntreeZip, lireRepertoireZip, sourceZip } from "../../src/lib/zip";
import type { ReponseTravail } from "../../src/lib/travail";

const recus: Uint8Array[] = [];
vi.mock("mammoth", () => ({
  default: {
    convertToHtml: async ({ arrayBuffer }: { arrayBuffer: ArrayBuffer }) => {
      recus.push(new Uint8Array(arrayBuffer));
      return { value: "<p>converti</p>" };
    },
  },
}));

afterEach(() => {
  recus.length = 0;
  vi.unstubAllGlobals();
});

/** The worker module run in this thread, fed one file. */
async function convertirCommeLeWorker(octets: Uint8Array): Promise<ReponseTravail<string>> {
  const envoyes: ReponseTravail<string>[] = [];
  const soi: { onmessage?: (e: MessageEvent<ArrayBuffer>) => Promise<void>; postMessage: (m: ReponseTravail<string>) => void } = {
    postMessage: (m) => envoyes.push(m),
  };
  vi.stubGlobal("self", soi);
  vi.resetModules();
  await import("../../src/cours/word.worker");
  await soi.onmessage?.({ data: octets.slice().buffer } as MessageEvent<ArrayBuffer>);
  return envoyes[0]!;
}

const DOC = strToU8('<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body/></w:document>');

describe("the Word converter's input", () => {
  it("is rebuilt from our reader's entries, stored with their true sizes", async () => {
    const fichier = zipSync({ "word/document.xml": DOC, "[Content_Types].xml": strToU8("<Types/>"), "vide/": new Uint8Array(0) });
    expect(await convertirCommeLeWorker(fichier)).toEqual({ ok: "<p>converti</p>" });
    expect(recus).toHaveLength(1);
    expect(recus[0]).not.toEqual(fichier);
    const source = sourceZip(recus[0]!);
    const entrees = await lireRepertoireZip(source);
    expect(entrees.map((e) => [e.nom, e.methode, e.tailleDeclaree])).toEqual([
      ["word/document.xml", 0, DOC.length],
      ["[Content_Types].xml", 0, 8],
    ]);
    expect(await lireEntreeZip(source, entrees[0]!)).toEqual(DOC);
  });

  it("never gets a file whose entries inflate past what they declare", async () => {
    // 8 MiB of zeros declared as 100 bytes in both headers.
    const ment = zipSync({ "word/document.xml": [new Uint8Array(8 << 20), { level: 9 }] });
    const vue = new DataView(ment.buffer, ment.byteOffset, ment.byteLength);
    for (let i = 0; i + 4 <= ment.length; i++) {
      const signature = vue.getUint32(i, true);
      if (signature === 0x04034b50) vue.setUint32(i + 22, 100, true);
      if (signature === 0x02014b50) vue.setUint32(i + 24, 100, true);
    }
    const r = await convertirCommeLeWorker(ment);
    expect(r.ok).toBeUndefined();
    expect(r.cle).toBe("archive refusée : contenu décompressé trop grand");
    expect(recus).toEqual([]);
  });
});
