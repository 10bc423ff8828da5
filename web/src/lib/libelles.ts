// Label equivalence of the subject tree: when two labels of years, semesters,
// subjects or chapters name the same thing. Students write one subject as
// ‘Cardio’, ‘cardiologie’ or ‘Cardiologie 2024’, and two devices (or a device
// importing course folders) may create the same branch twice; before a row is
// created, and when equivalent siblings are merged, these functions decide.
//
// Pure: no database, no clock. Three answers:
//   "egal"      the same thing; a new row reuses the existing one, merges happen;
//   "probable"  maybe the same (a typo, a prefix): offered to the user, never
//               acted on alone (‘Chapitre 1’ and ‘Chapitre 2’ are "probable"
//               by one edit, and must stay two chapters);
//   null        different.
// Years compare by study level and civil year, semesters by number, every
// other label by its tokens with the usual abbreviations expanded.

/** The outcome of a comparison. */
export type Niveau = "egal" | "probable";

/** How labels of a table compare. */
export type ClasseLibelle = "academic_years" | "semesters" | "nom";

/** The tables of the subject tree, parents first. */
export const TABLES_ARBRE = ["academic_years", "semesters", "subjects", "chapters"] as const;
export type TableArbre = (typeof TABLES_ARBRE)[number];

/** Parent column (null for years) and label column of each tree table. */
export const COLONNES_ARBRE: Readonly<Record<TableArbre, { parent: string | null; libelle: string }>> = {
  academic_years: { parent: null, libelle: "label" },
  semesters: { parent: "year_id", libelle: "label" },
  subjects: { parent: "semester_id", libelle: "name" },
  chapters: { parent: "subject_id", libelle: "name" },
};

export function estTableArbre(t: unknown): t is TableArbre {
  return typeof t === "string" && Object.hasOwn(COLONNES_ARBRE, t);
}

/** The comparison class of a table's labels. */
export function classeDeLibelle(table: string): ClasseLibelle {
  if (table === "academic_years") return "academic_years";
  if (table === "semesters") return "semesters";
  return "nom";
}

/** The row's label column as text ("" when empty or missing). */
export function libelleDe(table: string, row: Readonly<Record<string, unknown>> | null | undefined): string {
  if (!row) return "";
  // Outside the tree (the arrangements of a chapter) the label is the name.
  const colonne = estTableArbre(table) ? COLONNES_ARBRE[table].libelle : "name";
  const v = row[colonne];
  return v === null || v === undefined ? "" : String(v);
}

// ---- Normalisation and tokens ----

const INVISIBLES = /[\u200B-\u200D\u2060\uFEFF\u00AD]/g;
const MARQUES = /\p{M}/gu;

/** Lower case, no accent, ligatures spelled out, runs of anything but a-z and 0-9 as one space. */
export function normaliserLibelle(libelle: string): string {
  return libelle
    .replace(INVISIBLES, "")
    .replace(/[œŒ]/g, "oe")
    .replace(/[æÆ]/g, "ae")
    .replace(/ß/g, "ss")
    .normalize("NFKD")
    .replace(MARQUES, "")
    .toLowerCase()
    .replace(/[’'`´]/g, " ")
    .replace(/[^a-z0-9]+/g, " ")
    .trim();
}

const MOTS_VIDES = new Set(["de", "du", "des", "la", "le", "les", "l", "d", "et", "en", "a", "au", "aux"]);

/** The meaningful words of a label, plural "s" dropped (‘Maths’ and ‘Math’ alike). */
export function jetonsLibelle(libelle: string): string[] {
  const jetons: string[] = [];
  for (const mot of normaliserLibelle(libelle).split(" ")) {
    if (mot === "" || MOTS_VIDES.has(mot)) continue;
    const n = mot.length;
    const pluriel = n > 3 && mot[n - 1] === "s" && /[a-rt-z]/.test(mot[n - 2] ?? "");
    jetons.push(pluriel ? mot.slice(0, -1) : mot);
  }
  return jetons;
}

// ---- Study years ----

const NIVEAUX_ANNEE: readonly (readonly [string, readonly string[]])[] = [
  ["A1", ["pass", "paces", "p1", "m1", "las", "las1", "l1sante", "1a", "1annee", "1ereannee", "1reannee", "1erannee", "premiereannee", "annee1"]],
  ["A2", ["dfgsm2", "p2", "m2", "2a", "2annee", "2eannee", "2emeannee", "deuxiemeannee", "secondeannee", "annee2"]],
  ["A3", ["dfgsm3", "p3", "m3", "3a", "3annee", "3eannee", "3emeannee", "troisiemeannee", "annee3"]],
  ["A4", ["dfasm1", "d1", "m4", "4a", "4annee", "4eannee", "4emeannee", "quatriemeannee", "annee4"]],
  ["A5", ["dfasm2", "d2", "m5", "5a", "5annee", "5eannee", "5emeannee", "cinquiemeannee", "annee5"]],
  ["A6", ["dfasm3", "d3", "m6", "6a", "6annee", "6eannee", "6emeannee", "sixiemeannee", "annee6"]],
  ["LAS2", ["las2"]],
  ["LAS3", ["las3"]],
];

export interface RangAnnee {
  rang: string;
  /** The civil year the label names first ("2024" in ‘PASS 2024-2025’), or null. */
  civile: number | null;
}

const ANNEE_CIVILE = /^20\d\d$/;

/** The study level of a year label (‘PASS 2024-2025’ → A1, 2024), or null. */
export function rangAnnee(libelle: string): RangAnnee | null {
  const mots = normaliserLibelle(libelle).split(" ").filter((m) => m !== "");
  const premiere = mots.find((m) => ANNEE_CIVILE.test(m));
  const reste = mots.filter((m) => !ANNEE_CIVILE.test(m));
  if (reste.length > 0 && /^\d\d$/.test(reste[reste.length - 1] ?? "")) reste.pop();
  const texte = reste.join("");
  for (const [rang, textes] of NIVEAUX_ANNEE) {
    if (textes.includes(texte)) return { rang, civile: premiere === undefined ? null : Number(premiere) };
  }
  return null;
}

// ---- Semesters ----

const ORDINAUX: Readonly<Record<string, number>> = {
  premier: 1, second: 2, deuxieme: 2, troisieme: 3, quatrieme: 4, cinquieme: 5, sixieme: 6,
  septieme: 7, huitieme: 8, neuvieme: 9, dixieme: 10, onzieme: 11, douzieme: 12,
};

/** The semester a label numbers (‘1er semestre’, ‘S01’ → "S1"), or null. */
export function rangSemestre(libelle: string): string | null {
  const t = normaliserLibelle(libelle)
    .split(" ")
    .filter((m) => m !== "" && !ANNEE_CIVILE.test(m))
    .join(" ");
  const c = t.replaceAll(" ", "");
  const numero =
    /^(?:s|sem|semestre)(\d{1,2})$/.exec(c)?.[1] ?? /^(\d{1,2})(?:er|e|eme|re|ere)?(?:s|sem|semestre)$/.exec(c)?.[1];
  if (numero !== undefined) return `S${Number(numero)}`;
  const ordinal = /^([a-z]+) (?:semestre|sem)$/.exec(t)?.[1];
  if (ordinal !== undefined && Object.hasOwn(ORDINAUX, ordinal)) return `S${ORDINAUX[ordinal]}`;
  return null;
}

// ---- Names ----

/** Usual abbreviations of subjects, each with its normalised expansion. */
export const ABREVIATIONS: Readonly<Record<string, string>> = {
  cardio: "cardiologie", pneumo: "pneumologie", anat: "anatomie", anato: "anatomie", physio: "physiologie",
  histo: "histologie", embryo: "embryologie", bioch: "biochimie", biochim: "biochimie", genet: "genetique",
  immuno: "immunologie", pharmaco: "pharmacologie", semio: "semiologie", nephro: "nephrologie",
  endoc: "endocrinologie", endocrino: "endocrinologie", hemato: "hematologie", dermato: "dermatologie",
  rhumato: "rhumatologie", gyneco: "gynecologie", pedia: "pediatrie", pedo: "pediatrie", psy: "psychiatrie",
  psychiat: "psychiatrie", infectio: "infectiologie", ophtalmo: "ophtalmologie", opht: "ophtalmologie",
  uro: "urologie", gastro: "gastroenterologie", hepato: "hepatologie", onco: "oncologie", geria: "geriatrie",
  microbio: "microbiologie", bacterio: "bacteriologie", parasito: "parasitologie", viro: "virologie",
  biostat: "biostatistique", biostats: "biostatistique", stats: "statistique", anapath: "anatomopathologie",
  anapat: "anatomopathologie", biophy: "biophysique", biocell: "biologie cellulaire",
  biomol: "biologie moleculaire", ssh: "sciences humaines sociales", shs: "sciences humaines sociales",
  orl: "oto rhino laryngologie",
};

const jointure = (jetons: readonly string[]): string => jetons.join("");

/** Known specialties, each as its tokens joined: two different ones never match by spelling. */
const SPECIALITES: ReadonlySet<string> = new Set(
  [
    ...Object.values(ABREVIATIONS),
    "neurologie", "neuroscience", "neuroanatomie", "neurophysiologie", "neurochirurgie", "chirurgie",
    "radiologie", "urgence", "reanimation", "sante publique", "medecine legale", "medecine interne",
    "anesthesie", "nutrition", "mycologie", "obstetrique", "orthopedie",
  ].map((s) => jointure(jetonsLibelle(s))),
);

function abreviation(mot: string): string | undefined {
  return Object.hasOwn(ABREVIATIONS, mot) ? ABREVIATIONS[mot] : undefined;
}

/** Tokens with abbreviations expanded: the whole label when it is one, else word by word. */
export function developperAbreviations(jetons: readonly string[]): string[] {
  const entier = abreviation(jointure(jetons));
  if (entier !== undefined) return jetonsLibelle(entier);
  return jetons.flatMap((mot) => {
    const d = abreviation(mot);
    return d === undefined ? [mot] : jetonsLibelle(d);
  });
}

/** Levenshtein distance, or 3 as soon as the lengths differ by more than 2. */
export function distanceEdition(a: string, b: string): number {
  if (Math.abs(a.length - b.length) > 2) return 3;
  let precedente = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const ligne = [i];
    for (let j = 1; j <= b.length; j++) {
      const cout = a[i - 1] === b[j - 1] ? 0 : 1;
      ligne.push(Math.min((precedente[j] ?? 0) + 1, (ligne[j - 1] ?? 0) + 1, (precedente[j - 1] ?? 0) + cout));
    }
    precedente = ligne;
  }
  return precedente[b.length] ?? 0;
}

/** Compares two subject or chapter names (also the fallback of years and semesters). */
export function comparerNoms(a: string, b: string): Niveau | null {
  const ta = jetonsLibelle(a);
  const tb = jetonsLibelle(b);
  const ja = jointure(ta);
  const jb = jointure(tb);
  if (ja === "" || jb === "") return null;
  if (ja === jb) return "egal";

  const xa = jointure(developperAbreviations(ta));
  const xb = jointure(developperAbreviations(tb));
  if (xa === xb) return "egal";

  // ‘bio cell’ joined is "biocell", itself an abbreviation.
  const ya = jointure(developperAbreviations(jetonsLibelle(ja)));
  const yb = jointure(developperAbreviations(jetonsLibelle(jb)));
  if (ya === xb || xa === yb || ya === yb) return "egal";

  if (ta.length === tb.length) {
    const [p, q] = xb.length < xa.length ? [tb, ta] : [ta, tb];
    if (p.every((mot, i) => mot.length >= 3 && (q[i] ?? "").startsWith(mot))) return "probable";
  }
  if (SPECIALITES.has(xa) && SPECIALITES.has(xb)) return null;
  if (Math.max(xa.length, xb.length) >= 7 && distanceEdition(xa, xb) <= 1) return "probable";
  return null;
}

/** Compares two labels of one class. */
export function comparerLibelles(classe: ClasseLibelle, a: string, b: string): Niveau | null {
  if (classe === "academic_years") {
    const ra = rangAnnee(a);
    const rb = rangAnnee(b);
    if (ra && rb) {
      if (ra.rang !== rb.rang) return null;
      if (ra.civile !== null && rb.civile !== null) return ra.civile === rb.civile ? "egal" : null;
      if (ra.civile !== null || rb.civile !== null) return "probable";
      return "egal";
    }
    if (ra || rb) return null;
    return comparerNoms(a, b);
  }
  if (classe === "semesters") {
    const sa = rangSemestre(a);
    const sb = rangSemestre(b);
    if (sa !== null && sb !== null) return sa === sb ? "egal" : null;
    if (sa !== null || sb !== null) return null;
    return comparerNoms(a, b);
  }
  return comparerNoms(a, b);
}

/** The choice among candidates: one best, several equally good, or none. */
export type Choix<C> = { choix: C; niveau: Niveau } | { ambigu: C[] } | null;

/**
 * The candidate equivalent to `libelle`: exactly one "egal" wins; else exactly
 * one "probable"; several at the best level are ambiguous. `comparer`: a
 * caller that compares the same labels again may keep the answers.
 */
export function choisirEquivalent<C>(
  classe: ClasseLibelle,
  libelle: string,
  candidats: Iterable<C>,
  libelleDuCandidat: (c: C) => string,
  comparer: (classe: ClasseLibelle, a: string, b: string) => Niveau | null = comparerLibelles,
): Choix<C> {
  const egaux: C[] = [];
  const probables: C[] = [];
  for (const c of candidats) {
    const n = comparer(classe, libelle, libelleDuCandidat(c));
    if (n === "egal") egaux.push(c);
    else if (n === "probable") probables.push(c);
  }
  for (const [liste, niveau] of [[egaux, "egal"], [probables, "probable"]] as const) {
    if (liste.length === 1) return { choix: liste[0] as C, niveau };
    if (liste.length > 1) return { ambigu: liste };
  }
  return null;
}
