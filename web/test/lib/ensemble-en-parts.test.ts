// The set of strings kept in parts answers as one Set would, whatever the
// strings' last characters (hexadecimal in either case, others, none).
import { randomUUID } from "node:crypto";
import { describe, expect, it } from "vitest";
import { EnsembleEnParts } from "../../src/lib/ensemble-en-parts";

describe("EnsembleEnParts", () => {
  it("holds what a Set holds, for ids of every shape", () => {
    const uuids = Array.from({ length: 2_000 }, () => randomUUID());
    const cles = [
      "", "a", "0", "00", "0a", "0A", "a0", "é", "🙂", "x🙂", "\u0000", "\uffff", "ab", "ba", "-f", "-F", "zz", "ZZ",
      ...uuids, ...uuids.map((u) => u.toUpperCase()), ...uuids.map((u) => `${u}x`),
    ];
    const ensemble = new EnsembleEnParts();
    const oracle = new Set<string>();
    // Every other one in, some twice.
    cles.forEach((c, i) => {
      if (i % 2 === 0) {
        expect(ensemble.add(c)).toBe(ensemble);
        oracle.add(c);
      }
      if (i % 6 === 0) ensemble.add(c);
    });
    for (const c of cles) expect(ensemble.has(c), JSON.stringify(c)).toBe(oracle.has(c));
  });
});
