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
// A job's answer is its rows' UTF-8 text, each row after a comma (the
// window drops the first of a table), and how many review logs it wrote. The
// text put back together is the one `jsonEnMorceaux` makes of the same file
// (a test holds them equal on texts with every kind of character JSON
// escapes).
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

export type ReponseTexte = { travail: number; octets: Uint8Array; nombre: number } | { err: string } | { cle: string };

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

  traiter(m: MessageTexte): { travail: number; octets: Uint8Array; nombre: number } | null {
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
      for (const l of m.lignes) texte += `,${JSON.stringify(l)}`;
      return { travail: m.travail, octets: this.encodeur.encode(texte), nombre: 0 };
    }
    const { codes, objets } = m.logs;
    const cartes = this.cartes;
    let texte = "";
    let nombre = 0;
    for (let k = 0; k < codes.length; k++) {
      const c = codes[k]!;
      const ligne = c >= 0 ? this.ligneChargee(c) : objets[-1 - c]!;
      if (cartes !== null && !cartes.has(String(ligne.card_id))) continue;
      texte += `,${JSON.stringify(projeterLigne("review_logs", ligne))}`;
      nombre += 1;
    }
    return { travail: m.travail, octets: this.encodeur.encode(texte), nombre };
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
