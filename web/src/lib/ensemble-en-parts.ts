// A set of strings kept as 256 smaller sets, chosen by the string's last two
// characters. Pure. The engine's `Set` grows by moving every entry into a
// table twice the size, in one go: past half a million ids (an import's
// review logs) one such growth held the window for a quarter to half a
// second. In parts, each growth moves a few thousand entries, and the whole
// costs the same. Any string goes in; UUIDs, whose last characters are
// random, spread evenly.

const PARTS = 256;

/**
 * A hexadecimal digit's value (either case); any other character gives some
 * number, and a position past the string (NaN) gives 0.
 */
const chiffre = (c: number): number => (c & 15) + 9 * ((c >> 6) & 1);

export class EnsembleEnParts {
  private readonly parts: Set<string>[] = Array.from({ length: PARTS }, () => new Set<string>());

  private part(cle: string): Set<string> {
    const n = cle.length;
    return this.parts[((chiffre(cle.charCodeAt(n - 2)) << 4) + chiffre(cle.charCodeAt(n - 1))) & (PARTS - 1)]!;
  }

  has(cle: string): boolean {
    return this.part(cle).has(cle);
  }

  add(cle: string): this {
    this.part(cle).add(cle);
    return this;
  }
}
