// What a work bundle holds, as pure text rules: the names of its entries,
// `donnees.json` and `notes.md`. No bridge, no database, no clock: the
// instant of writing comes in as an argument.
//
// What must stay true:
//  1. Entry names are only fixed prefixes and `safeName` pieces: a label
//     such as "../../x" stays inside "pieces/".
//  2. `donnees.json` keeps its fields in the order readers of the archive
//     were promised; a record value that is absent is null.
//  3. `notes.md` is French whatever the interface language, except the
//     post-its' type labels, which follow the interface.
import { safeName } from "../../lib/chemins";
import { lienPermis, type Erreur, type Piece } from "../annotations/magasin";
import { STATUTS_ERREUR, libelleType, type Annotation } from "../annotations/modele";
import { extensionDe, extensionSure, nomDe } from "../noms";

export const VERSION_PAQUET = 1;

/** "p" + page (1 when none) + "-" + the id's first 8 characters + ".png". */
export function nomCapture(e: Pick<Erreur, "id" | "page">): string {
  return `p${e.page ?? 1}-${e.id.slice(0, 8)}.png`;
}

const ASCII_ALNUM = /[^A-Za-z0-9]/g;

/**
 * The extension of an attachment's file in the bundle: that of the stored
 * notebook file when there is one (a Word file is "docx", not its long media
 * type), else the media type's subtype without parameters ("audio/webm;
 * codecs=opus" gives "webm"), ASCII letters and digits only; "bin" when
 * nothing is left.
 */
export function extensionPiece(mime: string | null, cheminStocke?: string | null): string {
  if (cheminStocke) {
    const stockee = extensionSure(extensionDe(nomDe(cheminStocke))).replace(ASCII_ALNUM, "");
    if (stockee !== "") return stockee;
  }
  if (!mime) return "bin";
  const essence = mime.split(";")[0] ?? "";
  const barre = essence.indexOf("/");
  const sousType = barre < 0 ? "" : essence.slice(barre + 1).trim();
  return sousType.replace(ASCII_ALNUM, "") || "bin";
}

/** `safeName` (label) + "-" + the id's first 8 characters + "." + extension. */
export function nomPiece(p: Pick<Piece, "id" | "libelle">, extension: string): string {
  return `${safeName(p.libelle)}-${p.id.slice(0, 8)}.${extension}`;
}

// ---- donnees.json ----

const vide = (v: string): string | null => (v === "" ? null : v);

function erreurJson(e: Erreur) {
  return {
    id: e.id,
    documentId: e.documentId,
    documentTitre: e.documentTitre,
    page: e.page,
    subjectId: e.subjectId,
    chapterId: e.chapterId,
    titre: e.titre,
    texte: e.texte,
    extrait: e.extrait,
    avecImage: e.avecImage,
    imageR2Key: e.imageR2Key,
    statut: e.statut,
    creeLe: vide(e.creeLe),
    majLe: vide(e.majLe),
  };
}

function annotationJson(a: Annotation) {
  return {
    id: a.id,
    documentId: vide(a.documentId),
    page: a.page,
    kind: a.kind,
    geometrie: a.geometrie,
    couleur: vide(a.couleur),
    texte: a.texte,
    intention: a.intention,
    creeLe: vide(a.creeLe),
  };
}

function pieceJson(p: Piece) {
  return {
    id: p.id,
    documentId: p.documentId,
    chapterId: p.chapterId,
    subjectId: p.subjectId,
    genre: p.genre,
    libelle: p.libelle,
    url: p.url,
    r2Key: p.r2Key,
    mime: p.mime,
    taille: p.taille,
    creeLe: vide(p.creeLe),
  };
}

export interface TravailDuDocument {
  document: { id: string; titre: string | null; fichier: string };
  erreurs: readonly Erreur[];
  annotations: readonly Annotation[];
  /** The document's own attachments, newest first. */
  pieces: readonly Piece[];
}

export function donneesJson(t: TravailDuDocument, exporteLe: number): string {
  const donnees = {
    version: VERSION_PAQUET,
    exporteLe: new Date(exporteLe).toISOString(),
    document: { id: t.document.id, titre: t.document.titre ?? "", fichier: t.document.fichier },
    erreurs: t.erreurs.map(erreurJson),
    annotations: t.annotations.map(annotationJson),
    pieces: t.pieces.map(pieceJson),
  };
  return JSON.stringify(donnees, null, 2);
}

// ---- notes.md ----

// Made on first use: an Intl object costs milliseconds to make, at start-up too.
let dateLongue: Intl.DateTimeFormat | null = null;

/** The French long form of a date: "14 décembre 2026"; "" for a text that is not a date. */
export function dateLongueFr(instant: number | string): string {
  const d = new Date(instant);
  return Number.isNaN(d.getTime()) ? "" : (dateLongue ??= new Intl.DateTimeFormat("fr-FR", { day: "numeric", month: "long", year: "numeric" })).format(d);
}

const LIBELLES_STATUT: ReadonlyMap<string, string> = new Map(STATUTS_ERREUR.map((s) => [s.statut, s.libelle]));

/**
 * The readable summary. `nomDeSecours` stands for the title when the row has
 * none; `extensions` gives each attachment's extension by id.
 */
export function notesMarkdown(
  t: TravailDuDocument,
  aujourdhui: number,
  nomDeSecours: string,
  extensions: ReadonlyMap<string, string>,
): string {
  const l: string[] = [];
  l.push(`# ${t.document.titre ?? nomDeSecours}`, "");
  l.push(`_Travail exporté depuis Velunara le ${dateLongueFr(aujourdhui)}._`, "");

  if (t.erreurs.length > 0) {
    l.push("## Carnet d'erreurs", "");
    for (const e of t.erreurs) {
      l.push(`### ${e.titre}${e.page !== null ? ` — p. ${e.page}` : ""}`, "");
      const cree = e.creeLe !== "" ? dateLongueFr(e.creeLe) : "";
      l.push(`*${LIBELLES_STATUT.get(e.statut) ?? e.statut}*${cree !== "" ? ` · ${cree}` : ""}`, "");
      if (e.extrait !== null) l.push(...e.extrait.split("\n").map((ligne) => `> ${ligne}`), "");
      if (e.texte !== null) l.push(e.texte, "");
      if (e.avecImage) l.push(`![Capture](captures/${nomCapture(e)})`, "");
    }
  }

  const postits = t.annotations
    .filter((a) => a.kind === "postit" && a.texte !== null && a.texte !== "")
    .map((a, i) => ({ a, i }))
    .sort((x, y) => x.a.page - y.a.page || x.i - y.i)
    .map(({ a }) => a);
  if (postits.length > 0) {
    l.push("## Notes dans le document", "");
    for (const a of postits) l.push(`- **p. ${a.page}** · ${libelleType("postit", a.intention)} — ${a.texte ?? ""}`);
    l.push("");
  }

  if (t.pieces.length > 0) {
    l.push("## Pièces", "");
    for (const p of t.pieces) {
      // A replicated row may carry an address no one should follow: it stays text.
      if (p.genre === "link" && p.url !== null && lienPermis(p.url)) l.push(`- [${p.libelle}](${p.url})`);
      else if (p.genre === "link" && p.url !== null) l.push(`- ${p.libelle}`);
      else l.push(`- ${p.libelle} → \`pieces/${nomPiece(p, extensions.get(p.id) ?? "bin")}\``);
    }
    l.push("");
  }

  if (t.erreurs.length === 0 && postits.length === 0 && t.pieces.length === 0) {
    l.push("_Aucune note pour l'instant._", "");
  }
  return l.join("\n");
}
