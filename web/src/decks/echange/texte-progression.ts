// The rows of `progression.json` written as text off the window's thread
// (progression.worker.ts, several at once): the window cuts the text into
// jobs (a slice of notes or cards, a run of review logs) and puts the
// workers' answers back in order between the text it writes itself (keys,
// small values, brackets), so that the whole text is never one string.
//
// What a worker is sent:
//  - `cartes`: the card ids whose review logs go into the text;
//  - `partie`: a loaded part of the review logs' table (its columns, or its
//    rows), cloned once, to the one worker whose jobs read it;
//  - `lignes` (a job): rows already projected, each written as
//    `JSON.stringify` writes it;
//  - `logs` (a job): review logs in table order, each a position in the
//    parts (a code of 0 or more) or, for `-1 - k`, the `k`-th of `objets` (a
//    row changed or added since the load), checked, projected and written.
// A job's answer is its rows' text, joined by commas, as UTF-8 deflated
// here (a deflate stream flushed to a byte boundary, never final, which
// another such stream may follow), with the text's length and CRC-32, how
// many rows it wrote and how many of them were review logs. The window puts
// the answers back in order between the text it writes itself, and the
// whole is the text `jsonEnMorceaux` makes of the same file (a test holds
// them equal on texts with every kind of character JSON escapes).
import { Deflate } from "fflate";
import { crc32 } from "../../lib/crc32";
import { SYNC_TABLE_DEFS } from "../../db/catalogue";
import { valeurColonne, type PartieColonnes } from "../../db/colonnes";
import type { Ligne } from "./commun";
import { projeterLigne } from "./projection";

export interface PartieTexte {
  debut: number;
  colonnes: PartieColonnes | null;
  lignes: readonly Ligne[] | null;
}

export type MessageTexte =
  | { cartes: string[] }
  | { partie: PartieTexte }
  | { travail: number; lignes: Ligne[] }
  | { travail: number; logs: { codes: Int32Array; objets: Ligne[] } };

export interface TravailFait {
  travail: number;
  /** The text deflated, flushed to a byte boundary, not final. */
  octets: Uint8Array;
  taille: number;
  crc: number;
  /** Rows written. */
  lignes: number;
  /** Review logs written. */
  nombre: number;
}

export type ReponseTexte = TravailFait | { err: string } | { cle: string };

/** Deflated as the engine's zlib would, by default. */
const NIVEAU = 6;

/** The columns of a review log its projection reads. */
const NOMS_LOGS: readonly string[] = ["id", "updated_at", ...SYNC_TABLE_DEFS.review_logs.cols];

interface PartieLue {
  debut: number;
  fin: number;
  lignes: readonly Ligne[] | null;
  colonnes: PartieColonnes | null;
  /** Per name of `NOMS_LOGS`, its column in the part (the later one for a repeated name), or -1. */
  rangs: number[];
}

/** One worker's state: the parts it was given, the cards kept; `traiter` answers a job, null for the rest. */
export class TexteProgression {
  private readonly parties: PartieLue[] = [];
  private derniere: PartieLue | null = null;
  private cartes: Set<string> | null = null;
  private readonly encodeur = new TextEncoder();

  traiter(m: MessageTexte): TravailFait | null {
    if ("cartes" in m) {
      this.cartes = new Set(m.cartes);
      return null;
    }
    if ("partie" in m) {
      const { debut, colonnes, lignes } = m.partie;
      const n = colonnes ? colonnes.lignes : (lignes?.length ?? 0);
      const rangs = NOMS_LOGS.map((nom) => (colonnes ? colonnes.noms.lastIndexOf(nom) : -1));
      this.parties.push({ debut, fin: debut + n, lignes, colonnes, rangs });
      return null;
    }
    if ("lignes" in m) {
      let texte = "";
      for (const l of m.lignes) texte += texte === "" ? JSON.stringify(l) : `,${JSON.stringify(l)}`;
      return this.fait(m.travail, texte, m.lignes.length, 0);
    }
    const { codes, objets } = m.logs;
    const cartes = this.cartes;
    let texte = "";
    let nombre = 0;
    for (let k = 0; k < codes.length; k++) {
      const c = codes[k]!;
      const ligne = c >= 0 ? this.ligneChargee(c) : objets[-1 - c]!;
      if (cartes !== null && !cartes.has(String(ligne.card_id))) continue;
      const json = JSON.stringify(projeterLigne("review_logs", ligne));
      texte += nombre === 0 ? json : `,${json}`;
      nombre += 1;
    }
    return this.fait(m.travail, texte, nombre, nombre);
  }

  private fait(travail: number, texte: string, lignes: number, nombre: number): TravailFait {
    const brut = this.encodeur.encode(texte);
    if (brut.length === 0) return { travail, octets: brut, taille: 0, crc: 0, lignes, nombre };
    const morceaux: Uint8Array[] = [];
    let longueur = 0;
    const deflate = new Deflate({ level: NIVEAU }, (morceau) => {
      morceaux.push(morceau);
      longueur += morceau.length;
    });
    deflate.push(brut);
    deflate.flush(true);
    const octets = new Uint8Array(longueur);
    let position = 0;
    for (const m of morceaux) {
      octets.set(m, position);
      position += m.length;
    }
    return { travail, octets, taille: brut.length, crc: crc32(brut), lignes, nombre };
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
    const colonnes = p.colonnes!;
    const ligne: Ligne = {};
    for (let k = 0; k < NOMS_LOGS.length; k++) {
      const r = p.rangs[k]!;
      if (r >= 0) ligne[NOMS_LOGS[k]!] = valeurColonne(colonnes.colonnes[r]!, i);
    }
    return ligne;
  }
}
