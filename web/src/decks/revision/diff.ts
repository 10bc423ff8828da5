// The letter diff of a typed answer against the expected one: by code
// points, exact (case and accents count). A longest-common-subsequence table
// of the two texts is walked from the start: equal letters match; otherwise
// the typed letter is wrong when dropping it keeps the longer common part,
// else the expected letter is missing. Runs of one kind are joined.

export type GenreLettre = "d-ok" | "d-bad" | "d-miss";

export interface MorceauDiff {
  genre: GenreLettre;
  texte: string;
}

/** The diff of typed text `tape` against `attendu`. */
export function diffSaisie(tape: string, attendu: string): MorceauDiff[] {
  const t = Array.from(tape);
  const a = Array.from(attendu);
  const n = t.length;
  const m = a.length;
  // lcs[i * (m + 1) + j]: the common subsequence of t[i..] and a[j..].
  const lcs = new Uint32Array((n + 1) * (m + 1));
  for (let i = n - 1; i >= 0; i--) {
    for (let j = m - 1; j >= 0; j--) {
      lcs[i * (m + 1) + j] =
        t[i] === a[j] ? lcs[(i + 1) * (m + 1) + j + 1]! + 1 : Math.max(lcs[(i + 1) * (m + 1) + j]!, lcs[i * (m + 1) + j + 1]!);
    }
  }
  const morceaux: MorceauDiff[] = [];
  const ecrire = (genre: GenreLettre, lettre: string) => {
    const dernier = morceaux[morceaux.length - 1];
    if (dernier && dernier.genre === genre) dernier.texte += lettre;
    else morceaux.push({ genre, texte: lettre });
  };
  let i = 0;
  let j = 0;
  while (i < n && j < m) {
    if (t[i] === a[j]) {
      ecrire("d-ok", t[i]!);
      i++;
      j++;
    } else if (lcs[(i + 1) * (m + 1) + j]! >= lcs[i * (m + 1) + j + 1]!) {
      ecrire("d-bad", t[i]!);
      i++;
    } else {
      ecrire("d-miss", a[j]!);
      j++;
    }
  }
  for (; i < n; i++) ecrire("d-bad", t[i]!);
  for (; j < m; j++) ecrire("d-miss", a[j]!);
  return morceaux;
}
