// A JSON text parsed in steps answers what `JSON.parse` answers, and refuses
// what it refuses, however small the runs parsed at once.
import { describe, expect, it } from "vitest";
import { analyserParTranches } from "../../src/lib/json-par-tranches";

/** The value, or "refusé" for a SyntaxError, with the number of steps. */
function parPas(texte: string, taille: number): { valeur: unknown; pas: number } {
  const g = analyserParTranches(texte, taille);
  let pas = 0;
  try {
    for (let r = g.next(); ; r = g.next()) {
      if (r.done) return { valeur: r.value, pas };
      pas += 1;
    }
  } catch (e) {
    if (!(e instanceof SyntaxError)) throw e;
    return { valeur: "refusé", pas };
  }
}
function attendu(texte: string): unknown {
  try {
    return JSON.parse(texte);
  } catch {
    return "refusé";
  }
}

const VALIDES = [
  `{"format":"x","decks":[],"methode_j":{"suivis":[{"id":"a","lieu":{}},{"id":"b"}],"passages":[1,2.5,-0,1e300,true,false,null],"arretes":[]}}`,
  ` \n\t{ "a" : [ 1 , [ 2 , [ 3 ] ] , { "b" : { } } ] , "c" : "\\"}]\\\\" }\r\n`,
  `{"__proto__":{"x":1},"a":1,"a":2,"2":"deux","1":"un","b":[{"__proto__":[]}]}`,
  `[["é🙂\\u00e9\\ud83d\\ude42",{"k\\"]":"v{"}],[],{},"",0]`,
  `"seul"`, `12`, `null`, `[]`, `{}`,
  JSON.stringify({ lignes: Array.from({ length: 300 }, (_, i) => ({ id: `id-${i}`, t: i % 7 === 0 ? null : i / 3, s: "x".repeat(i % 40) })) }),
];
const REFUSES = [
  ``, `   `, `[1,]`, `{"a":1,}`, `[1 2]`, `{"a" 1}`, `{"a":1 "b":2}`, `{a:1}`, `[1,2`, `{"a":[1,2}`, `[1,2]]`, `[1,2] x`,
  `{"a":"b}`, `["\\x"]`, `[tru]`, `[01]`, `{"a":1}{"b":2}`, `[,1]`, `[1,,2]`, `{"a":[{"b":1},]}`, `["a"\u0000]`, `[{"a":1}}]`,
];

describe("analyserParTranches", () => {
  it.each([1, 2, 7, 64, 65_536])("answers JSON.parse's value or refusal, in runs of %i characters", (taille) => {
    for (const texte of [...VALIDES, ...REFUSES]) {
      const { valeur } = parPas(texte, taille);
      expect(valeur, texte.slice(0, 80)).toEqual(attendu(texte));
      if (valeur !== "refusé" && valeur !== null && typeof valeur === "object") {
        // The same own keys in the same order, `__proto__` an own member and not the prototype.
        expect(JSON.stringify(valeur)).toBe(JSON.stringify(JSON.parse(texte)));
        expect(Object.getPrototypeOf(valeur)).toBe(Array.isArray(valeur) ? Array.prototype : Object.prototype);
      }
    }
  });

  it("hands the thread back between runs of a long text, and parses a short one at once", () => {
    const long = VALIDES.at(-1)!;
    expect(parPas(long, 1_000).pas).toBeGreaterThan(long.length / 2_000);
    expect(parPas(long, long.length).pas).toBe(0);
  });

  it("agrees with JSON.parse on texts damaged at random", () => {
    // A seeded walk over single-character changes of valid texts.
    let graine = 12345;
    const hasard = (n: number): number => ((graine = (graine * 1103515245 + 12345) % 2 ** 31) % n);
    const signes = `[]{},:"\\ 0a-e.t`;
    for (let k = 0; k < 3_000; k++) {
      const base = VALIDES[hasard(VALIDES.length)]!;
      const p = hasard(base.length + 1);
      const texte = hasard(2) === 0 ? base.slice(0, p) + signes[hasard(signes.length)] + base.slice(p) : base.slice(0, p) + base.slice(p + 1);
      const taille = [1, 3, 16][hasard(3)]!;
      expect(parPas(texte, taille).valeur, `${taille}: ${texte}`).toEqual(attendu(texte));
    }
  });
});
