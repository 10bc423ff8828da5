// A JSON text parsed in short steps, for a text of megabytes that the window
// must read while it keeps drawing (the rest of a progression file, three
// megabytes of planner rows, parsed at once held it 200–280 ms at loads of
// 6–15). Pure.
//
// The engine's parser does the work: the text is cut where a container's
// members or elements end, and each run of about `taille` characters is
// parsed in one call; only containers longer than that are walked here, to
// find those ends. The answer is what `JSON.parse` answers, and a text that
// `JSON.parse` refuses throws a `SyntaxError` here too: every character is
// either read by the walk (brackets, commas, colons, blanks, checked) or
// inside a run that the engine parses.

/** Characters parsed in one call of the engine's parser, between two steps. */
export const TAILLE_PAR_PAS = 65_536;
/** Containers nested deeper than this are parsed whole, so that the walk never runs deep. */
const PROFONDEUR_MAX = 32;

const refus = (position: number): SyntaxError => new SyntaxError(`JSON illisible à la position ${position}`);

/**
 * Parses `texte` as `JSON.parse` would, yielding after each run of about
 * `taille` characters parsed; the generator's answer is the value.
 */
export function* analyserParTranches(texte: string, taille = TAILLE_PAR_PAS): Generator<void, unknown> {
  const n = texte.length;
  const blanc = (i: number): number => {
    for (; i < n; i++) {
      const c = texte.charCodeAt(i);
      if (c !== 0x20 && c !== 0x0a && c !== 0x0d && c !== 0x09) break;
    }
    return i;
  };
  // The end of the string that starts at `i` (its closing quote's next position).
  const finDeChaine = (i: number): number => {
    for (i += 1; i < n; i++) {
      const c = texte.charCodeAt(i);
      if (c === 0x22) return i + 1;
      if (c === 0x5c) i += 1;
    }
    throw refus(n);
  };
  // The end of the value that starts at `i`, found without checking it (its run's parse checks it).
  const finDeValeur = (i: number): number => {
    const c = texte.charCodeAt(i);
    if (c === 0x22) return finDeChaine(i);
    if (c === 0x7b || c === 0x5b) {
      let profondeur = 0;
      for (; i < n; i++) {
        const d = texte.charCodeAt(i);
        if (d === 0x22) i = finDeChaine(i) - 1;
        else if (d === 0x7b || d === 0x5b) profondeur += 1;
        else if ((d === 0x7d || d === 0x5d) && --profondeur === 0) return i + 1;
      }
      throw refus(n);
    }
    for (; i < n; i++) {
      const d = texte.charCodeAt(i);
      if (d === 0x2c || d === 0x5d || d === 0x7d || d === 0x20 || d === 0x0a || d === 0x0d || d === 0x09) break;
    }
    return i;
  };

  function* valeur(debut: number, fin: number, profondeur: number): Generator<void, unknown> {
    const c = texte.charCodeAt(debut);
    if (fin - debut <= taille || profondeur >= PROFONDEUR_MAX || (c !== 0x5b && c !== 0x7b)) return JSON.parse(texte.slice(debut, fin));
    const tableau = c === 0x5b;
    const fermeture = tableau ? 0x5d : 0x7d;
    const elements: unknown[] = [];
    const objet: Record<string, unknown> = {};
    // Members keep the place they were first given, and a later value, as `JSON.parse` makes them.
    const poser = (cle: string, v: unknown): void =>
      void Object.defineProperty(objet, cle, { value: v, writable: true, enumerable: true, configurable: true });
    // A run of short members or elements, not parsed yet: [its first character, its end).
    let run = -1;
    let finRun = -1;
    function* parserLeRun(): Generator<void, void> {
      if (run < 0) return;
      const t = texte.slice(run, finRun);
      run = -1;
      if (tableau) for (const e of JSON.parse(`[${t}]`) as unknown[]) elements.push(e);
      else {
        const o = JSON.parse(`{${t}}`) as Record<string, unknown>;
        for (const cle of Object.keys(o)) poser(cle, o[cle]);
      }
      yield;
    }
    let i = blanc(debut + 1);
    if (texte.charCodeAt(i) === fermeture) {
      if (i + 1 !== fin) throw refus(i + 1);
      return tableau ? elements : objet;
    }
    for (;;) {
      const membre = i;
      let cle = "";
      if (!tableau) {
        if (texte.charCodeAt(i) !== 0x22) throw refus(i);
        const finCle = finDeChaine(i);
        cle = JSON.parse(texte.slice(i, finCle)) as string;
        i = blanc(finCle);
        if (texte.charCodeAt(i) !== 0x3a) throw refus(i);
        i = blanc(i + 1);
      }
      const finV = i < fin ? finDeValeur(i) : i;
      // No value (a comma too many): the parse of a run would not see it.
      if (finV === i) throw refus(i);
      if (finV - i > taille && profondeur + 1 < PROFONDEUR_MAX) {
        yield* parserLeRun();
        const v = yield* valeur(i, finV, profondeur + 1);
        if (tableau) elements.push(v);
        else poser(cle, v);
      } else {
        if (run < 0) run = membre;
        finRun = finV;
        if (finRun - run >= taille) yield* parserLeRun();
      }
      i = blanc(finV);
      const s = texte.charCodeAt(i);
      if (s === 0x2c) {
        i = blanc(i + 1);
        continue;
      }
      if (s !== fermeture || i + 1 !== fin) throw refus(i);
      yield* parserLeRun();
      return tableau ? elements : objet;
    }
  }

  const debut = blanc(0);
  if (debut === n) throw refus(n);
  const fin = finDeValeur(debut);
  if (blanc(fin) !== n) throw refus(fin);
  return yield* valeur(debut, fin, 0);
}
