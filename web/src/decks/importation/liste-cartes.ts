// Plain card lists (CSV, TSV or text, as a spreadsheet or an outside tool
// writes them) read into a `ParsedDeck` of basic and cloze notes.
//
// The separator is voted on the first non-blank line. With ";" or "," a
// double quote that opens a cell quotes it until the next lone double quote
// (two in a row stand for one); whatever follows still belongs to the cell,
// which is what spreadsheets do with `"a"b` and stricter CSV parsers refuse.
// Tab-separated cells are split without quoting, then a cell wholly wrapped
// in double quotes is unwrapped. A list carries no pictures: every `<img`
// counts as a missing one.
import { traduire } from "../../lib/i18n";
import type { NoteFields } from "../notes";
import { NOM_PAR_DEFAUT, type ParsedDeck, type ParsedNote } from "./ecrivain";

export const ERREUR_LISTE_VIDE = "fichier vide : aucune ligne à importer";
export const ERREUR_EN_TETE_SEULE = "le fichier n'a qu'une ligne d'en-tête";
export const ERREUR_UNE_COLONNE = "aucune ligne n'a deux colonnes : vérifiez le séparateur (tabulation, point-virgule ou virgule)";

type Colonne = "front" | "back" | "extra" | "tags" | "text";

const MOTS_D_EN_TETE: Readonly<Record<Colonne, readonly string[]>> = {
  front: ["front", "recto", "terme", "term", "question", "mot", "word"],
  back: ["back", "verso", "definition", "définition", "reponse", "réponse", "answer", "traduction"],
  extra: ["extra", "note", "remarque", "precision"],
  tags: ["tags", "etiquettes", "étiquettes"],
  text: ["text", "texte"],
};
const COLONNE_DU_MOT = new Map<string, Colonne>(
  (Object.entries(MOTS_D_EN_TETE) as [Colonne, readonly string[]][]).flatMap(([c, mots]) => mots.map((m) => [m, c] as const)),
);
const SANS_EN_TETE: readonly Colonne[] = ["front", "back", "extra", "tags"];

const MARQUE_CLOZE = /\{\{c\d+::/;
const RESSEMBLE_A_DU_HTML = /<\/?(?:br|b|i|u|em|strong|span|div|p|sub|sup|ul|ol|li|table|tbody|tr|td|th|img|a|code|pre)(?:>|\/>|\s)/i;
const SEPARATEURS = ["\t", ";", ","] as const;
type Separateur = (typeof SEPARATEURS)[number];

/** The separator of a list: the most frequent on its first non-blank line (ties go to the earlier of tab, ";", ","); tab when none occurs. */
export function separateurDe(texte: string): Separateur {
  const ligne = texte.split("\n").find((l) => l.trim() !== "") ?? "";
  let meilleur: Separateur = "\t";
  let compte = 0;
  for (const s of SEPARATEURS) {
    const n = ligne.split(s).length - 1;
    if (n > compte) {
      meilleur = s;
      compte = n;
    }
  }
  return meilleur;
}

/** Rows of cells, with the quoting rule of ";" and "," lists. */
function decouperAvecGuillemets(texte: string, sep: string): string[][] {
  const lignes: string[][] = [];
  let cellules: string[] = [];
  let cellule = "";
  let entre = false;
  let vide = true; // nothing read yet in the current cell
  for (let i = 0; i < texte.length; i++) {
    const c = texte[i];
    if (entre) {
      if (c !== '"') cellule += c;
      else if (texte[i + 1] === '"') {
        cellule += '"';
        i++;
      } else entre = false;
      continue;
    }
    if (c === '"' && vide) {
      entre = true;
      vide = false;
    } else if (c === sep) {
      cellules.push(cellule);
      cellule = "";
      vide = true;
    } else if (c === "\n") {
      cellules.push(cellule);
      lignes.push(cellules);
      cellules = [];
      cellule = "";
      vide = true;
    } else {
      cellule += c;
      vide = false;
    }
  }
  if (cellules.length > 0 || !vide) {
    cellules.push(cellule);
    lignes.push(cellules);
  }
  return lignes;
}

/** Rows of cells of a tab-separated list: no quoting, wrapped cells unwrapped afterwards. */
function decouperTabulations(texte: string): string[][] {
  const lignes = texte.split("\n");
  if (lignes[lignes.length - 1] === "") lignes.pop();
  return lignes.map((l) =>
    l.split("\t").map((c) => (c.length >= 2 && c.startsWith('"') && c.endsWith('"') ? c.slice(1, -1).replaceAll('""', '"') : c)),
  );
}

const enTeteDe = (cellule: string): Colonne | undefined => COLONNE_DU_MOT.get(cellule.trim().toLowerCase());

function versHtml(valeur: string): string {
  if (RESSEMBLE_A_DU_HTML.test(valeur)) return valeur;
  return valeur.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;").replaceAll("\n", "<br>");
}

const compterImages = (html: string): number => html.match(/<img/gi)?.length ?? 0;

/** The deck name a list file gives: its last segment without ".csv", ".tsv" or ".txt". */
export function nomDeListe(fichier: string): string {
  const dernier = fichier.split(/[/\\]/).pop() ?? "";
  return dernier.replace(/\.(csv|tsv|txt)$/i, "").trim() || NOM_PAR_DEFAUT;
}

/**
 * Reads a card list. Throws the translated reason when it holds no card:
 * nothing but blank lines, a header alone, or a single column without cloze.
 */
export function readCsv(texte: string, nomFichier: string): ParsedDeck {
  const propre = texte.replace(/^\uFEFF/, "").replace(/\r\n?/g, "\n");
  const sep = separateurDe(propre);
  let lignes = (sep === "\t" ? decouperTabulations(propre) : decouperAvecGuillemets(propre, sep)).filter((cellules) =>
    cellules.some((c) => c.trim() !== ""),
  );
  if (lignes.length === 0) throw new Error(traduire(ERREUR_LISTE_VIDE));

  let colonnes: readonly (Colonne | null)[] = SANS_EN_TETE;
  const premiere = lignes[0];
  const a = premiere.length >= 2 ? enTeteDe(premiere[0]) : undefined;
  const b = premiere.length >= 2 ? enTeteDe(premiere[1]) : undefined;
  if (a !== undefined && b !== undefined && a !== b) {
    colonnes = premiere.map((c) => enTeteDe(c) ?? null);
    lignes = lignes.slice(1);
    if (lignes.length === 0) throw new Error(traduire(ERREUR_EN_TETE_SEULE));
  }
  if (!lignes.some((l) => (l[1] ?? "").trim() !== "") && !lignes.some((l) => l.some((c) => MARQUE_CLOZE.test(c)))) {
    throw new Error(traduire(ERREUR_UNE_COLONNE));
  }

  let mediaManquants = 0;
  const notes: ParsedNote[] = [];
  for (const cellules of lignes) {
    const valeurs = new Map<Colonne, string>();
    let tags: string[] = [];
    cellules.forEach((brute, i) => {
      const colonne = i < colonnes.length ? colonnes[i] : "extra";
      const valeur = brute.trim();
      if (colonne === null || valeur === "") return;
      if (colonne === "tags") {
        tags = tags.concat(valeur.split(/[,;\s]+/).filter((t) => t !== ""));
        return;
      }
      const html = versHtml(valeur);
      mediaManquants += compterImages(html);
      const avant = valeurs.get(colonne);
      valeurs.set(colonne, avant === undefined ? html : `${avant}<br>${html}`);
    });

    const candidat = valeurs.get("text") ?? (cellules.length === 1 ? valeurs.get("front") : undefined);
    const avecTags = tags.length > 0 ? { tags } : {};
    if (candidat !== undefined && MARQUE_CLOZE.test(candidat)) {
      notes.push({ type: "cloze", fields: { text: candidat }, ...avecTags });
      continue;
    }
    const fields: NoteFields = {};
    const front = valeurs.get("front") ?? valeurs.get("text");
    if (front !== undefined) fields.front = front;
    const back = valeurs.get("back");
    if (back !== undefined) fields.back = back;
    const extra = valeurs.get("extra");
    if (extra !== undefined) fields.extra = extra;
    notes.push({ type: "basic", fields, ...avecTags });
  }
  return { name: nomDeListe(nomFichier), notes, media: new Map(), mediaManquants, source: "texte" };
}
