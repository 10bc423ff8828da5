// The text of `progression.json` written and deflated off the window's
// thread (progression.worker.ts, several at once). The window cuts the text
// into segments, each a run of elements in the text's order: text it writes
// itself (keys, small values, brackets), slices of notes or cards, runs of
// review logs. A worker writes a segment's rows and deflates the whole
// segment with a stream of the engine's zlib of its own, made to go on
// unless it is the entry's last (see lib/deflate-segments.ts): the window
// puts the segments end to end as one deflate stream. So the text's bytes
// never cross to the window, and one thread makes and deflates them where
// two (one making, one deflating, the window passing each piece between
// them) did.
//
// What a worker is sent:
//  - `cartes`: the card ids whose review logs go into the text;
//  - `partie`: a loaded part of the review logs' table (its columns, or its
//    rows), cloned once, to the one worker whose segments read it;
//  - `segment`: its elements, each `texte` (written as it is), `lignes`
//    (rows already projected, each written as `JSON.stringify` writes it)
//    or `logs` (review logs in table order, each a position in the parts, a
//    code of 0 or more, or, for `-1 - k`, the `k`-th of `objets`: a row
//    changed or added since the load; checked, projected and written).
// Rows are written each after a comma, except the first after a text. A
// segment that starts with rows cannot know whether any row came since the
// last text (the segments before are made elsewhere, and a run of review
// logs may write none): it writes its first row without its comma and says
// so (`virgule`), and the window puts that comma between the segments when
// it is due. The text put back together is the one `jsonEnMorceaux` makes
// of the same file (a test holds them equal on texts with every kind of
// character JSON escapes).
import { SYNC_TABLE_DEFS } from "../../db/catalogue";
import { ABSENT, valeurColonne, type Colonne, type PartieColonnes } from "../../db/colonnes";
import { fermerSegment, ouvrirSegment } from "../../lib/deflate-segments";
import { reponseDEchec } from "../../lib/travail";
import type { Deflatee } from "../../lib/zip";
import type { Ligne } from "./commun";
import { projeterLigne } from "./projection";

export interface PartieTexte {
  debut: number;
  colonnes: PartieColonnes | null;
  lignes: readonly Ligne[] | null;
}

/** An element of a segment, in the text's order. */
export type ElementTexte = { texte: string } | { lignes: Ligne[] } | { logs: { codes: Int32Array; objets: Ligne[] } };

export type MessageTexte =
  | { cartes: string[] }
  | { partie: PartieTexte }
  | { segment: number; elements: ElementTexte[]; dernier: boolean };

/** A segment deflated, with what the window needs to put it in its place. */
export interface SegmentTexte extends Deflatee {
  /** Review logs written. */
  nombre: number;
  /** It starts with a row written without the comma before it: due unless no row came since the last text. */
  virgule: boolean;
  /** What it ends with: a text, rows, or nothing written at all. */
  fin: "texte" | "lignes" | "rien";
  /** Its worker's time making its rows' text, and in all (ms): for the measures. */
  texteMs: number;
  totalMs: number;
}

export type ReponseTexte = { segment: number; ok: SegmentTexte } | { err: string } | { cle: string };

/** Bytes of the buffer a segment's text is encoded into. */
const TAMPON = 1 << 20;
/** Rows written to text, then encoded, at a time. */
const LIGNES_PAR_ENCODAGE = 256;

/** The columns of a review log its projection reads. */
const NOMS_LOGS: readonly string[] = ["id", "updated_at", ...SYNC_TABLE_DEFS.review_logs.cols];

/** `"name":` of each column of `NOMS_LOGS`, after the comma that separates it from the one before. */
const CLES_LOGS: readonly string[] = NOMS_LOGS.map((nom, k) => `${k === 0 ? "{" : ","}${JSON.stringify(nom)}:`);
/** Where `card_id` is in `NOMS_LOGS`. */
const RANG_CARTE = NOMS_LOGS.indexOf("card_id");

interface PartieLue {
  debut: number;
  fin: number;
  lignes: readonly Ligne[] | null;
  colonnes: PartieColonnes | null;
  /** Per name of `NOMS_LOGS`, its column in the part (the later one for a repeated name), or null. */
  parNom: (Colonne | null)[];
  /** Per column of `parNom` held as a dictionary, each entry's JSON once written, and whether its card is kept. */
  dicos: (string[] | null)[];
  gardes: Uint8Array | null;
}

/** A number as `JSON.stringify` writes it. */
const nombreJson = (n: number): string => (Number.isFinite(n) ? String(n) : "null");

/**
 * The JSON of the value at `i` of a column that the projection writes as
 * it is (`ligne[col] ?? null`), as `JSON.stringify` writes it, without the
 * row object: `dico` keeps each entry's JSON once written.
 */
function valeurJson(c: Colonne, i: number, dico: string[] | null): string {
  switch (c.sorte) {
    case "nul":
      return "null";
    case "valeurs":
      return JSON.stringify(c.v[i] ?? null) ?? "null";
    case "nombres": {
      if (c.nuls !== null && c.nuls[i] !== 0) return "null";
      const n = c.v[i] as number;
      return c.bool ? (n !== 0 ? "true" : "false") : nombreJson(n);
    }
    case "texte":
      if (c.nuls !== null && c.nuls[i] !== 0) return "null";
      return JSON.stringify(c.texte.slice(c.debuts[i], c.debuts[i + 1]));
    case "dico": {
      const k = c.indices[i] as number;
      if (k === ABSENT) return "null";
      return (dico![k] ??= JSON.stringify(c.texte.slice(c.debuts[k], c.debuts[k + 1])));
    }
    case "instant":
      if (c.nuls !== null && c.nuls[i] !== 0) return "null";
      // An ISO instant has nothing JSON escapes.
      return `"${new Date(c.v[i] as number).toISOString()}"`;
    case "uuid":
      if (c.nuls !== null && c.nuls[i] !== 0) return "null";
      return `"${valeurColonne(c, i) as string}"`;
  }
}

/** One worker's state: the parts it was given, the cards kept; `traiter` answers a segment, null for the rest. */
export class TexteProgression {
  private readonly parties: PartieLue[] = [];
  private derniere: PartieLue | null = null;
  private cartes: Set<string> | null = null;
  private readonly encodeur = new TextEncoder();
  private tampon: Uint8Array<ArrayBuffer> | null = null;

  async traiter(m: MessageTexte): Promise<SegmentTexte | null> {
    if ("cartes" in m) {
      this.cartes = new Set(m.cartes);
      return null;
    }
    if ("partie" in m) {
      const { debut, colonnes, lignes } = m.partie;
      const n = colonnes ? colonnes.lignes : (lignes?.length ?? 0);
      const parNom = NOMS_LOGS.map((nom) => {
        const r = colonnes ? colonnes.noms.lastIndexOf(nom) : -1;
        return r >= 0 ? colonnes!.colonnes[r]! : null;
      });
      const dicos = parNom.map((c) => (c?.sorte === "dico" ? [] : null));
      const carte = parNom[RANG_CARTE];
      const gardes = carte?.sorte === "dico" ? new Uint8Array(carte.debuts.length) : null;
      this.parties.push({ debut, fin: debut + n, lignes, colonnes, parNom, dicos, gardes });
      return null;
    }
    return this.segment(m.elements, m.dernier);
  }

  private async segment(elements: readonly ElementTexte[], dernier: boolean): Promise<SegmentTexte> {
    const depart = performance.now();
    let texteMs = 0;
    const s = ouvrirSegment();
    // The text is encoded into one buffer of this worker's, written to the
    // deflate when full, a few hundred rows at a time: texts of a megabyte
    // and their bytes made and dropped for every run were most of the
    // memory the engine handed back to the system and took again.
    const tampon = (this.tampon ??= new Uint8Array(TAMPON));
    let rempli = 0;
    const vider = async (): Promise<void> => {
      if (rempli === 0) return;
      s.taille += rempli;
      // The deflate has taken these bytes once the write is done: the buffer is then filled again.
      await s.ecrivain.write(tampon.subarray(0, rempli));
      rempli = 0;
    };
    const ecrire = async (texte: string): Promise<void> => {
      if (texte.length === 0) return;
      // At most three bytes per UTF-16 unit.
      if (3 * texte.length > TAMPON - rempli) await vider();
      if (3 * texte.length > TAMPON) {
        const octets = this.encodeur.encode(texte);
        s.taille += octets.length;
        await s.ecrivain.write(octets);
        return;
      }
      rempli += this.encodeur.encodeInto(texte, tampon.subarray(rempli)).written;
    };
    // Before the first element: unknown (see the head comment); then true after a text, false after a row.
    let apresTexte: boolean | null = null;
    let virgule = false;
    let nombre = 0;
    try {
      for (const e of elements) {
        if ("texte" in e) {
          await ecrire(e.texte);
          apresTexte = true;
          continue;
        }
        const n = "lignes" in e ? e.lignes.length : e.logs.codes.length;
        for (let debut = 0; debut < n; debut += LIGNES_PAR_ENCODAGE) {
          const t = performance.now();
          const fin = Math.min(n, debut + LIGNES_PAR_ENCODAGE);
          const r = "lignes" in e ? this.lignes(e.lignes, debut, fin) : this.logs(e.logs.codes, e.logs.objets, debut, fin);
          texteMs += performance.now() - t;
          if (r.nombre === 0) continue;
          nombre += "logs" in e ? r.nombre : 0;
          // Each row came after a comma: the first loses it after a text, and before anything here.
          if (apresTexte === null) virgule = true;
          const texte = apresTexte === false ? r.texte : r.texte.slice(1);
          apresTexte = false;
          await ecrire(texte);
        }
      }
      await vider();
    } catch (erreur) {
      await s.ecrivain.abort(erreur).catch(() => undefined);
      throw erreur;
    }
    const d = await fermerSegment(s, dernier);
    const fin = apresTexte === null ? "rien" : apresTexte ? "texte" : "lignes";
    return { ...d, nombre, virgule, fin, texteMs, totalMs: performance.now() - depart };
  }

  private lignes(lignes: readonly Ligne[], debut: number, fin: number): { texte: string; nombre: number } {
    let texte = "";
    for (let k = debut; k < fin; k++) texte += `,${JSON.stringify(lignes[k])}`;
    return { texte, nombre: fin - debut };
  }

  private logs(codes: Int32Array, objets: readonly Ligne[], debut: number, fin: number): { texte: string; nombre: number } {
    const cartes = this.cartes;
    let texte = "";
    let nombre = 0;
    for (let k = debut; k < fin; k++) {
      const c = codes[k]!;
      if (c >= 0) {
        const p = this.partieDe(c);
        if (p.colonnes !== null) {
          const ligne = this.ecrireChargee(p, c - p.debut);
          if (ligne === null) continue;
          texte += ligne;
          nombre += 1;
          continue;
        }
      }
      const ligne = c >= 0 ? this.ligneChargee(c) : objets[-1 - c]!;
      if (cartes !== null && !cartes.has(String(ligne.card_id))) continue;
      texte += `,${JSON.stringify(projeterLigne("review_logs", ligne))}`;
      nombre += 1;
    }
    return { texte, nombre };
  }

  /**
   * The row at `i` of a part held as columns, written as its projection's
   * `JSON.stringify` after a comma, straight from the columns (no row
   * object); null when its card is not kept. `id` is written as a string
   * and `updated_at` only when it is one, as the projection makes them.
   */
  private ecrireChargee(p: PartieLue, i: number): string | null {
    const cartes = this.cartes;
    if (cartes !== null) {
      const c = p.parNom[RANG_CARTE] ?? null;
      if (p.gardes !== null && c?.sorte === "dico") {
        const k = c.indices[i] as number;
        // 1: kept, 2: left out; the absent index (a null card) has no room and is looked up each time.
        let g = k < p.gardes.length ? p.gardes[k]! : 0;
        if (g === 0) {
          g = cartes.has(String(valeurColonne(c, i))) ? 1 : 2;
          if (k < p.gardes.length) p.gardes[k] = g;
        }
        if (g === 2) return null;
      } else if (!cartes.has(String(c === null ? undefined : valeurColonne(c, i)))) return null;
    }
    let texte = ",";
    for (let r = 0; r < NOMS_LOGS.length; r++) {
      const c = p.parNom[r]!;
      texte += CLES_LOGS[r]!;
      if (r === 0) {
        const v = c === null ? undefined : valeurColonne(c, i);
        texte += c?.sorte === "uuid" && v !== null ? `"${v as string}"` : JSON.stringify(String(v));
      } else if (r === 1) {
        if (c?.sorte === "instant") texte += valeurJson(c, i, null);
        else {
          const v = c === null ? undefined : valeurColonne(c, i);
          texte += typeof v === "string" ? JSON.stringify(v) : "null";
        }
      } else texte += c === null ? "null" : valeurJson(c, i, p.dicos[r]!);
    }
    return `${texte}}`;
  }

  private partieDe(position: number): PartieLue {
    const d = this.derniere;
    if (d !== null && position >= d.debut && position < d.fin) return d;
    const p = this.parties.find((x) => position >= x.debut && position < x.fin);
    if (!p) throw new Error(`position ${position} hors des parties`);
    this.derniere = p;
    return p;
  }

  /** The loaded row at `position` as the table makes it, with the columns the projection reads. */
  private ligneChargee(position: number): Ligne {
    const p = this.partieDe(position);
    const i = position - p.debut;
    if (p.lignes) return p.lignes[i]!;
    const ligne: Ligne = {};
    for (let k = 0; k < NOMS_LOGS.length; k++) {
      const c = p.parNom[k]!;
      if (c !== null) ligne[NOMS_LOGS[k]!] = valeurColonne(c, i);
    }
    return ligne;
  }
}

/**
 * The handler of a text worker's messages, answering through `poster`:
 * messages are handled one after the other (a part before the segments that
 * read it), each segment's deflate transferred. After a failure it answers
 * nothing more.
 */
export function texteEnSegments(poster: (r: ReponseTexte, transfert?: Transferable[]) => void): (m: MessageTexte) => Promise<void> {
  const texte = new TexteProgression();
  let file: Promise<void> = Promise.resolve();
  let echoue = false;
  const traiter = async (m: MessageTexte): Promise<void> => {
    if (echoue) return;
    try {
      const s = await texte.traiter(m);
      if (s && "segment" in m) poster({ segment: m.segment, ok: s }, [s.octets.buffer as ArrayBuffer]);
    } catch (erreur) {
      echoue = true;
      const r = reponseDEchec(erreur);
      poster(r.cle !== undefined ? { cle: r.cle } : { err: r.err ?? "?" });
    }
  };
  return (m) => (file = file.then(() => traiter(m)));
}
