// The folded form of a text and a note's content key, against the
// straightforward forms they must equal: whole-text normalisation and
// regular expressions, and a copy without local sources folded after.
import { describe, expect, it } from "vitest";
import { cleDeContenu, plie, retirerSourcesLocales } from "../../src/decks/echange/commun";
import { hasardSeme } from "../hasard";

const plieReference = (t: unknown): string =>
  String(t ?? "")
    .normalize("NFD")
    .replace(/[\u0300-\u036f]/g, "")
    .toLowerCase()
    .replace(/\s+/g, " ")
    .trim();

function canoniqueReference(v: unknown): unknown {
  if (typeof v === "string") return plieReference(v);
  if (Array.isArray(v)) return v.map(canoniqueReference);
  if (v !== null && typeof v === "object") {
    const copie: Record<string, unknown> = {};
    for (const k of Object.keys(v).sort()) copie[k] = canoniqueReference((v as Record<string, unknown>)[k]);
    return copie;
  }
  return v;
}

function cleReference(type: unknown, fields: unknown): string {
  let copie: unknown = retirerSourcesLocales(fields ?? {});
  if (copie !== null && typeof copie === "object" && !Array.isArray(copie)) {
    const { tags: _tags, ...reste } = copie as Record<string, unknown>;
    copie = reste;
  }
  return `${String(type)}|${JSON.stringify(canoniqueReference(copie))}`;
}

// Letters with and without accents, ligatures, white space of every kind
// (no-break, tabs, line ends, an ideographic space), combining marks
// written apart, Greek with its final sigma, a dotted capital I, and
// characters on each side of where the fast folding stops.
const ALPHABET = [
  ..."aZé ÉœŒßÆøĳǅǄİıſ\u00a0\t\n\r\u000b\u000c\u3000\u2028\ufeff\u0301\u0308\u0327ΣσςΑΆ\u024f\u0250\u01d5\u1e9eẞ<>\"'/\\0",
  "<img src=\"asset:a.png\">",
  "<IMG data-mkey=\"k\" src='/x.png' alt=\"Os\">",
  "<img src=\"https://x/y.png\">",
];

describe("plie", () => {
  it("folds each character below and around U+0250 as the whole-text folding does", () => {
    for (let c = 0; c < 0x400; c++) {
      const x = String.fromCharCode(c);
      for (const t of [x, `A${x}b`, ` ${x}${x} `, `${x}\u0301`, `É${x}`]) expect(plie(t), `U+${c.toString(16)} in ${JSON.stringify(t)}`).toBe(plieReference(t));
    }
  });

  it.each([
    ["  Réponse\u00a0 ÉLÉMENTAIRE\t\n", "reponse elementaire"],
    ["Cœur", "cœur"],
    ["İstanbul", "istanbul"],
    ["ΟΔΟΣ", plieReference("ΟΔΟΣ")],
    [null, ""],
    [12, "12"],
  ])("%j folds to %j", (t, attendu) => {
    expect(plie(t)).toBe(attendu);
    expect(plie(t)).toBe(plieReference(t));
  });

  it("folds texts drawn from mixed alphabets as the whole-text folding does", () => {
    const h = hasardSeme(7);
    for (let n = 0; n < 5000; n++) {
      const t = Array.from({ length: Math.floor(h() * 12) }, () => ALPHABET[Math.floor(h() * ALPHABET.length)]).join("");
      expect(plie(t), JSON.stringify(t)).toBe(plieReference(t));
    }
  });
});

describe("cleDeContenu", () => {
  it("equals the key made from a copy without local sources, on drawn fields", () => {
    const h = hasardSeme(11);
    const texteTire = (): string => Array.from({ length: Math.floor(h() * 8) }, () => ALPHABET[Math.floor(h() * ALPHABET.length)]).join("");
    const valeur = (profondeur: number): unknown => {
      const r = h();
      if (profondeur > 1 || r < 0.6) return texteTire();
      if (r < 0.7) return [valeur(profondeur + 1), valeur(profondeur + 1)];
      if (r < 0.8) return { [texteTire()]: valeur(profondeur + 1), tags: texteTire() };
      return [null, 3, true, undefined][Math.floor(h() * 4)];
    };
    for (let n = 0; n < 2000; n++) {
      // Key names as notes write them, numbers among them (their own order in an object), and tags.
      const champs: Record<string, unknown> = {};
      for (const k of ["Recto", "Verso", "front", "back", "10", "9", "tags", "Extra", "é"]) if (h() < 0.5) champs[k] = valeur(0);
      expect(cleDeContenu("basic", champs), JSON.stringify(champs)).toBe(cleReference("basic", champs));
    }
    const proto = JSON.parse('{"__proto__": "x", "a": "B"}') as unknown;
    for (const champs of [null, undefined, "texte seul <img src=\"file:///a\">", ["a", "B"], new Date(0), { tags: ["x"] }, { tags: "t" }, {}, proto, { "": "É", "é": "a" }]) {
      expect(cleDeContenu("cloze", champs)).toBe(cleReference("cloze", champs));
    }
  });

  it.each([
    // Case, accents, spacing, key order, tags and device-local picture sources do not count.
    [{ Recto: "Réponse  Un", Verso: "x", tags: ["a"] }, { Verso: "X", Recto: " reponse un" }, true],
    [{ Recto: '<img src="asset:a.png">Os' }, { Recto: '<img src="/home/u/a.png">os' }, true],
    [{ Recto: '<img src="https://x/a.png">' }, { Recto: '<img src="https://x/b.png">' }, false],
    [{ Recto: "Cœur" }, { Recto: "Coeur" }, false],
    [{ Recto: "a", Verso: "b" }, { Recto: "ab" }, false],
  ])("%j and %j: one key is %s", (a, b, egal) => {
    expect(cleDeContenu("basic", a) === cleDeContenu("basic", b)).toBe(egal);
  });
});
