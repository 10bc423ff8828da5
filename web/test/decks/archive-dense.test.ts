// Dense deck and progression archives: JSON whose rows are tiny costs far
// more parsed than its text, so what an archive may make the page hold is
// bounded before parsing (a ratio of each JSON entry to its own compressed
// bytes, rows per table, objects per file), in a worker that is ended.
import { zipSync } from "fflate";
import { afterEach, describe, expect, it, vi } from "vitest";
import { lireArchive, LIMITES_JSON, verifierDensiteJson } from "../../src/decks/echange/archive-lue";
import { importerDeckOuProgression } from "../../src/decks/importation/importer";
import { readDeckArchive } from "../../src/decks/importation/lecture";
import { langueDEssai } from "../../src/lib/i18n";
import type { ReponseTravail } from "../../src/lib/travail";

afterEach(() => {
  langueDEssai(null);
  vi.unstubAllGlobals();
});

const texte = (s: string) => new TextEncoder().encode(s);
/** Incompressible bytes, stored: they make the archive large enough that its own ratio stays low. */
const bourre = (n: number) => {
  const o = new Uint8Array(n);
  let x = 12345;
  for (let i = 0; i < n; i++) o[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  return o;
};
// 2.2 million empty rows: 6.6 MB of text, some 7 KB deflated.
const rangees = `[${"{},".repeat(2_200_000)}{}]`;
const REFUS = "archive refusée : contenu décompressé trop grand";

describe("dense archives", () => {
  it("refuses a deck or progression JSON that inflates past its ratio, before parsing it", async () => {
    const deck = zipSync({ "deck.json": texte(`{"version":1,"deck":{"name":"D"},"cards":${rangees}}`), "media/pad.bin": [bourre(300_000), { level: 0 }] });
    const progression = zipSync({
      "progression.json": texte(`{"format":"velunara-progression","version":1,"decks":[],"notes":[],"cards":${rangees},"review_logs":[],"study_config":[]}`),
      "media/pad.bin": [bourre(300_000), { level: 0 }],
    });
    expect(deck.length).toBeLessThan(400_000);
    await expect(readDeckArchive(deck, "d.zip")).rejects.toThrow(REFUS);
    await expect(importerDeckOuProgression(progression, "p.zip")).rejects.toThrow(REFUS);
    // A bare deck.json has no compressed size: its rows are counted.
    await expect(readDeckArchive(texte(`{"cards":${rangees}}`), "d.json")).rejects.toThrow(/plus de 2\s000\s000 lignes dans une table/);
  });

  it("counts rows per table and containers on the text, strings skipped", () => {
    const limites = { ...LIMITES_JSON, lignes: 3, conteneurs: 6 };
    const ok = ['{"a":[1,2,3],"b":[{"x":"[,],{"},{},"\\",[,"]}', '[[1,2,3],[4,5,6]]', "[]", '{"a":[ ]}'];
    for (const t of ok) expect(() => verifierDensiteJson(texte(t), limites), t).not.toThrow();
    const refuses = ["[1,2,3,4]", '{"a":[{},{},{},{}]}', "[[[[[[[]]]]]]]", '[" , , , ",1,2,3]'];
    for (const t of refuses) expect(() => verifierDensiteJson(texte(t), limites), t).toThrow("archive refusée : plus de 3 lignes dans une table");
  });

  it("refuses incompressible rows past the rows of a table", async () => {
    const lignes = Array.from({ length: 1_001 }, (_, i) => ({ id: `n${i}-${i * 7919}`, f: String(i * 104729) }));
    const archive = zipSync({ "progression.json": texte(JSON.stringify({ cards: lignes })) });
    await expect(lireArchive(archive, { ...LIMITES_JSON, lignes: 1_000 })).rejects.toThrow(/plus de 1\s000 lignes dans une table/);
    expect((await lireArchive(archive, { ...LIMITES_JSON, lignes: 1_001 })).json.get("progression.json")).toBeDefined();
  });

  it("hands the worker's refusal over as its key, in the window's language", async () => {
    langueDEssai("en");
    const envoyes: ReponseTravail<unknown>[] = [];
    const soi: { onmessage?: (e: MessageEvent<Uint8Array>) => Promise<void>; postMessage: (m: ReponseTravail<unknown>) => void } = {
      postMessage: (m) => envoyes.push(m),
    };
    vi.stubGlobal("self", soi);
    vi.resetModules();
    await import("../../src/decks/echange/archive.worker");
    await soi.onmessage?.({ data: zipSync({ "deck.json": texte(`{"cards":${rangees}}`), "pad.bin": [bourre(300_000), { level: 0 }] }) } as MessageEvent<Uint8Array>);
    expect(envoyes).toEqual([{ cle: REFUS, params: undefined }]);
  });
});
