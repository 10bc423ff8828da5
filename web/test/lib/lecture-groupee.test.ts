// Several vault files read in few calls: a reply that covers only the first
// files is followed by a call for the rest, sizes and absences are read from
// each file's frame, and a reply that does not hold whole frames fails.
import { afterEach, describe, expect, it } from "vitest";
import { vaultReadMany } from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { transportEssai } from "../transport-essai";

/** One file's frame as the native side writes it: its size on 8 bytes (little-endian), then its bytes; null is the absent mark. */
const cadre = (octets: number[] | null): number[] => {
  if (octets === null) return Array(8).fill(255);
  const n = octets.length;
  return [n & 255, (n >> 8) & 255, (n >> 16) & 255, n >>> 24, 0, 0, 0, 0, ...octets];
};

afterEach(() => installerTransport(null));

describe("vaultReadMany", () => {
  it("asks again from the first file a reply left out, and keeps each file's place", async () => {
    const fichiers: Record<string, number[] | null> = { a: [1, 2, 3], b: null, c: [], d: Array.from({ length: 300 }, (_, i) => i % 256) };
    // Each reply covers at most two files.
    const transport = transportEssai((_cmd, args) => (args.rels as string[]).slice(0, 2).flatMap((rel) => cadre(fichiers[rel]!)));
    installerTransport(transport);
    const lus = await vaultReadMany(["a", "b", "c", "d", "a"]);
    expect(lus.map((o) => (o === null ? null : [...o]))).toEqual([[1, 2, 3], null, [], fichiers.d, [1, 2, 3]]);
    expect(transport.envois.map((r) => r.args.rels)).toEqual([["a", "b", "c", "d", "a"], ["c", "d", "a"], ["a"]]);
    expect(await vaultReadMany([])).toEqual([]);
  });

  it.each([
    ["a size past the reply's end", [...cadre([1, 2]).slice(0, 8), 1]],
    ["bytes after the last frame", [...cadre([1]), 7]],
    ["no frame at all", []],
  ])("fails on %s", async (_nom, reponse) => {
    installerTransport(transportEssai(() => reponse));
    await expect(vaultReadMany(["a", "b"])).rejects.toThrow("vault_read_many");
  });
});
