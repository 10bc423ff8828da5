// The exam exchange file (".qcm.json"): plain, indented JSON that carries a
// series to a classmate, or from an outside AI tool, and that a student may
// correct by hand. Building it and reading it are pure; writing it into the
// vault and storing what it holds live in the exam store.
//
// A received file is outside input. Reading it:
//  - takes each field one by one from the parsed value and never merges the
//    file's objects into ours (a "__proto__" key is just an unknown key);
//  - counts a text of another type as empty, `correct` only when literally
//    true, a number only when finite;
//  - leaves out, with a counted reason, every question that cannot be used
//    (not an object, no statement, fewer than two options, no right one);
//  - applies the store's cuts (title 200, statement and explanation 4000,
//    25 options of 1000).
// Failures are French texts with their placeholders, translated by the caller.
import {
  ENONCE_MAX,
  EXPLICATION_MAX,
  OPTIONS_MAX,
  OPTION_TEXTE_MAX,
  TITRE_MAX,
  baremeNormalise,
  couper,
  estObjet,
  feedbackDe,
  nombreFini,
  optionNormalisee,
  questionPrete,
  secondesMinuteur,
  texteDe,
  type Bareme,
  type Feedback,
  type OptionQcm,
  type Question,
  type Serie,
} from "./qcm";

export const FORMAT_EPREUVE = "corvith-qcm";
export const VERSION_EPREUVE = 1;
export const EXTENSION_EPREUVE = ".qcm.json";
/** What the importer's file chooser accepts. */
export const ACCEPTE_EPREUVE = ".json,.qcm.json,application/json";
/** Files above this size are refused before being read. */
export const TAILLE_MAX_EPREUVE = 20 * 1024 * 1024;
export const NOM_MAX_EPREUVE = 80;

export interface OptionFiche {
  text: string;
  correct?: true;
  statut?: string;
}

export interface QuestionFiche {
  enonce: string;
  options: OptionFiche[];
  explication?: string;
  qrp?: true;
}

export interface FicheEpreuve {
  format: typeof FORMAT_EPREUVE;
  version: typeof VERSION_EPREUVE;
  epreuve: {
    titre: string;
    matiere?: string;
    chapitre?: string;
    bareme?: Bareme;
    feedback: Feedback;
    timerSec?: number;
  };
  questions: QuestionFiche[];
  exportedAt: string;
}

/** A failure text (French, its own translation key) and its placeholders. */
export interface EchecEpreuve {
  readonly texte: string;
  readonly params?: Readonly<Record<string, string | number>>;
}

export class ErreurEpreuve extends Error {
  constructor(readonly echec: EchecEpreuve) {
    super(echec.texte);
    this.name = "ErreurEpreuve";
  }
}

export const RAISONS_ECART = {
  illisible: "question illisible",
  sansEnonce: "question sans énoncé",
  moinsDeDeux: "moins de deux propositions",
  sansBonne: "aucune bonne réponse indiquée",
} as const;

// ---- Export ----

/**
 * The exchange file of a series: its ready questions in position order (the
 * others counted as left out), names of its subject and chapter when known.
 */
export function construireFiche(
  serie: Serie,
  questions: readonly Question[],
  noms: { readonly matiere: string | null; readonly chapitre: string | null },
  exportedAt: string,
): { fiche: FicheEpreuve; ecartees: number } {
  const triees = [...questions].sort((a, b) => a.position - b.position);
  const pretes = triees.filter(questionPrete);
  // Built field by field so that the file keeps this order.
  const epreuve = { titre: serie.titre } as FicheEpreuve["epreuve"];
  if (noms.matiere) epreuve.matiere = noms.matiere;
  if (noms.chapitre) epreuve.chapitre = noms.chapitre;
  if (serie.bareme) epreuve.bareme = { ...serie.bareme };
  epreuve.feedback = serie.feedback;
  if (serie.timerSec > 0) epreuve.timerSec = serie.timerSec;
  const fiche: FicheEpreuve = {
    format: FORMAT_EPREUVE,
    version: VERSION_EPREUVE,
    epreuve,
    questions: pretes.map((q) => {
      const sortie: QuestionFiche = {
        enonce: q.enonce,
        options: q.options.map((o) => {
          const of: OptionFiche = { text: o.text };
          if (o.correct) of.correct = true;
          if (o.statut) of.statut = o.statut;
          return of;
        }),
      };
      if (q.explication.trim() !== "") sortie.explication = q.explication;
      if (q.qrp) sortie.qrp = true;
      return sortie;
    }),
    exportedAt,
  };
  return { fiche, ecartees: triees.length - pretes.length };
}

export function texteFiche(fiche: FicheEpreuve): string {
  return JSON.stringify(fiche, null, 2);
}

const INTERDITS = /[/\\:*?"<>|]/g;
// Control characters count as white space, so that a tab or a line break in a
// title leaves a space, never an invisible character in a file name.
const BLANCS = /[\s\p{Cc}]+/gu;

/**
 * The file name of a series: forbidden characters made "-", white space and
 * control runs one space, leading dots dropped, trimmed, cut to 80 without
 * splitting a surrogate pair, "Épreuve" when nothing is left; then ".qcm.json".
 */
export function nomFichierEpreuve(titre: string): string {
  let nom = titre.replace(INTERDITS, "-").replace(BLANCS, " ").trim().replace(/^\.+/, "").trim();
  nom = couper(nom, NOM_MAX_EPREUVE).trim();
  return (nom === "" ? "Épreuve" : nom) + EXTENSION_EPREUVE;
}

// ---- Import ----

export interface QuestionLue {
  readonly enonce: string;
  readonly options: OptionQcm[];
  readonly explication: string;
  readonly qrp: boolean;
}

export interface EpreuveLue {
  readonly titre: string;
  readonly matiere: string | null;
  readonly chapitre: string | null;
  readonly bareme: Bareme | null;
  readonly feedback: Feedback;
  readonly timerSec: number;
  readonly questions: QuestionLue[];
  /** Left-out questions per reason (French key), in order of first appearance. */
  readonly ecartees: { raison: string; combien: number }[];
}

function texteCoupe(x: unknown, max: number): string {
  return couper(texteDe(x).trim(), max).trim();
}

function texteOuNul(x: unknown): string | null {
  const t = texteDe(x).trim();
  return t === "" ? null : t;
}

/** The exam a file's text holds, or an `ErreurEpreuve`. */
export function lireFicheEpreuve(texte: string, nom: string): EpreuveLue {
  let brut: unknown;
  try {
    brut = JSON.parse(texte) as unknown;
  } catch {
    throw new ErreurEpreuve({ texte: "{nom} n'est pas un fichier d'épreuve lisible (JSON attendu)", params: { nom } });
  }
  if (!estObjet(brut) || brut.format !== FORMAT_EPREUVE || !Array.isArray(brut.questions) || !estObjet(brut.epreuve)) {
    throw new ErreurEpreuve({ texte: "ce fichier n'est pas une épreuve Velunara" });
  }
  const version = nombreFini(brut.version);
  if (version !== null && version > VERSION_EPREUVE) {
    throw new ErreurEpreuve({ texte: "épreuve créée par une version plus récente de Velunara (v{version})", params: { version } });
  }

  const ecartees = new Map<string, number>();
  const ecarter = (raison: string): void => void ecartees.set(raison, (ecartees.get(raison) ?? 0) + 1);
  const questions: QuestionLue[] = [];
  for (const q of brut.questions as unknown[]) {
    if (!estObjet(q)) {
      ecarter(RAISONS_ECART.illisible);
      continue;
    }
    const enonce = texteCoupe(q.enonce, ENONCE_MAX);
    const options: OptionQcm[] = [];
    if (Array.isArray(q.options)) {
      for (const brute of q.options.slice(0, OPTIONS_MAX)) {
        const o = optionNormalisee(brute);
        const text = couper(o.text.trim(), OPTION_TEXTE_MAX).trim();
        if (text === "") continue;
        options.push(o.statut ? { text, correct: o.correct, statut: o.statut } : { text, correct: o.correct });
      }
    }
    if (enonce === "") ecarter(RAISONS_ECART.sansEnonce);
    else if (options.length < 2) ecarter(RAISONS_ECART.moinsDeDeux);
    else if (!options.some((o) => o.correct)) ecarter(RAISONS_ECART.sansBonne);
    else questions.push({ enonce, options, explication: texteCoupe(q.explication, EXPLICATION_MAX), qrp: q.qrp === true });
  }
  if (questions.length === 0) throw new ErreurEpreuve({ texte: "aucune question exploitable dans ce fichier" });

  const e = brut.epreuve;
  const titre = texteCoupe(e.titre, TITRE_MAX);
  return {
    titre: titre === "" ? "Épreuve importée" : titre,
    matiere: texteOuNul(e.matiere),
    chapitre: texteOuNul(e.chapitre),
    bareme: baremeNormalise(e.bareme),
    feedback: feedbackDe(e.feedback),
    timerSec: secondesMinuteur(e.timerSec),
    questions,
    ecartees: [...ecartees].map(([raison, combien]) => ({ raison, combien })),
  };
}
