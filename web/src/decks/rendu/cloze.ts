// Cloze markers: the two sides of a cloze card, and the helpers of the text
// editor that writes them.
//
// A marker is "{{c", a number, "::", the answer (shortest match), optionally
// "::" and a hint, then "}}". The distinct numbers of a text, ascending, are
// its cloze list; template index i tests the i-th number of that list (the
// first when i is past the end). On the front every marker is a blank, so
// that no other cloze gives the tested one away; the tested blanks are marked
// active. On the back only the tested markers are highlighted.
//
// The output is HTML built from the note's own HTML: it goes through the
// sanitiser like any card side before it reaches the page.
import { numerosCloze } from "../notes";

const TETE = /\{\{c(\d+)::/g;

/** One marker as it stands in the text. */
interface Marqueur {
  debut: number;
  fin: number;
  numero: string;
  reponse: string;
  indice: string | undefined;
}

const CHIFFRES = /\d+/y;

/**
 * Every marker of a text, left to right, in one pass. It reads markers the
 * way the pattern "{{c(\d+)::(.*?)(?:::(.*?))?}}" does, but a regular
 * expression with two lazy groups, one of them optional, tries every split
 * of the rest of the text at every head: imported notes full of unclosed
 * heads took minutes. Here each head looks for the first "}}" after it and
 * for the first "::" before that "}}"; both searches remember where they
 * stopped, so the whole text is read a bounded number of times.
 */
function marqueurs(text: string): Marqueur[] {
  const trouves: Marqueur[] = [];
  // The first "}}" and the first "::" at or after the last position asked;
  // Infinity once there is none left.
  let fermeture = -1;
  let separateur = -1;
  const suivant = (motif: string, depuis: number, connu: number): number => {
    if (connu >= depuis) return connu;
    const trouve = text.indexOf(motif, depuis);
    return trouve < 0 ? Infinity : trouve;
  };
  for (let debut = text.indexOf("{{c"); debut >= 0; ) {
    CHIFFRES.lastIndex = debut + 3;
    const chiffres = CHIFFRES.exec(text);
    const finTete = chiffres ? CHIFFRES.lastIndex + 2 : -1;
    if (!chiffres || !text.startsWith("::", CHIFFRES.lastIndex)) {
      debut = text.indexOf("{{c", debut + 1);
      continue;
    }
    fermeture = suivant("}}", finTete, fermeture);
    // No "}}" after this head: none after any later head either.
    if (fermeture === Infinity) break;
    separateur = suivant("::", finTete, separateur);
    const avecIndice = separateur < fermeture;
    trouves.push({
      debut,
      fin: fermeture + 2,
      numero: chiffres[0],
      reponse: text.slice(finTete, avecIndice ? separateur : fermeture),
      indice: avecIndice ? text.slice(separateur + 2, fermeture) : undefined,
    });
    debut = text.indexOf("{{c", fermeture + 2);
  }
  return trouves;
}

/** The text with each marker replaced by what `remplacer` makes of it. */
function remplacerMarqueurs(text: string, remplacer: (m: Marqueur) => string): string {
  let sortie = "";
  let apres = 0;
  for (const m of marqueurs(text)) {
    sortie += text.slice(apres, m.debut) + remplacer(m);
    apres = m.fin;
  }
  return sortie + text.slice(apres);
}

export interface FacesCloze {
  front: string;
  back: string;
}

/** The distinct cloze numbers of a text, ascending. */
export function clozeNumbers(text: string): number[] {
  return numerosCloze(text);
}

/** The largest cloze number of a text; 0 without markers. */
export function maxClozeNumber(text: string): number {
  const numeros = numerosCloze(text);
  return numeros.length === 0 ? 0 : numeros[numeros.length - 1]!;
}

/** The text with every marker replaced by its answer. */
export function clozeToPlain(text: string): string {
  return remplacerMarqueurs(text, (m) => m.reponse);
}

/** The cloze number that template index `index` tests; null for a text without markers. */
export function numeroTeste(text: string, index: number): number | null {
  const numeros = numerosCloze(text);
  if (numeros.length === 0) return null;
  return Number.isInteger(index) && index >= 0 && index < numeros.length ? numeros[index]! : numeros[0]!;
}

/** The front and back HTML of the cloze card of template index `index`. */
export function renderCloze(text: string, index: number): FacesCloze {
  const teste = numeroTeste(text, index);
  const front = remplacerMarqueurs(text, ({ numero, indice }) => {
    const classe = Number(numero) === teste ? "cloze-blank active" : "cloze-blank sibling";
    return `<span class="${classe}">${indice !== undefined && indice !== "" ? indice : "…"}</span>`;
  });
  const back = remplacerMarqueurs(text, ({ numero, reponse }) =>
    Number(numero) === teste ? `<span class="cloze-answer">${reponse}</span>` : reponse,
  );
  return { front, back };
}

export interface TeteCloze {
  /** Where the marker's head "{{cN::" starts. */
  start: number;
  /** Just after its "::". */
  end: number;
  number: number;
}

/**
 * The marker head that the caret follows: the caret is after "{{c", digits
 * and "::", and no "}}" lies between that head and the caret. Null otherwise.
 */
export function clozeAt(text: string, caret: number): TeteCloze | null {
  let trouvee: TeteCloze | null = null;
  for (const m of text.matchAll(TETE)) {
    const start = m.index;
    const end = start + m[0].length;
    if (end > caret) break;
    trouvee = { start, end, number: Number(m[1]) };
  }
  if (!trouvee) return null;
  return text.slice(trouvee.end, caret).includes("}}") ? null : trouvee;
}

/**
 * The position just after the "}}" that closes the marker holding the caret,
 * when no "{{" lies between the caret and it. Null when the caret is not
 * inside a marker.
 */
export function clozeExit(text: string, caret: number): number | null {
  if (!clozeAt(text, caret)) return null;
  const fin = text.indexOf("}}", caret);
  if (fin < 0) return null;
  if (text.slice(caret, fin).includes("{{")) return null;
  return fin + 2;
}
