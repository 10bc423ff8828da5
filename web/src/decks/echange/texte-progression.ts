// The text of `progression.json` made off the window's thread
// (progression.worker.ts): the window hands over what the text is made of,
// in the text's order, and the worker writes it as UTF-8 pieces of about a
// megabyte, never the whole text as one string.
//
// What the window sends, in order:
//  - `texte`: text as it is (a key and a small value, an opening bracket);
//  - `lignes`: rows already projected, each written as `JSON.stringify`
//    writes it, separated by commas since the last `texte`;
//  - `partie`: a loaded part of the review logs' table (its columns, or its
//    rows), cloned once and kept;
//  - `cartes`: the card ids whose review logs go into the text;
//  - `logs`: review logs in table order, each a position in the parts (a
//    code of 0 or more) or, for `-1 - k`, the `k`-th of `objets` (a row
//    changed or added since the load), projected and written here;
//  - `fin`.
// The text is the one `jsonEnMorceaux` makes of the same file (a test holds
// them equal on texts with every kind of character JSON escapes).
import { SYNC_TABLE_DEFS } from "../../db/catalogue";
import { valeurColonne, type PartieColonnes } from "../../db/colonnes";
import type { Ligne } from "./commun";
import { projeterLigne } from "./projection";

export type MessageTexte =
  | { texte: string }
  | { lignes: Ligne[] }
  | { partie: { debut: number; colonnes: PartieColonnes | null; lignes: readonly Ligne[] | null } }
  | { cartes: string[] }
  | { logs: { codes: Int32Array; objets: Ligne[] } }
  | { fin: true };

/** Characters gathered before a piece is encoded and handed on. */
const TAILLE_PIECE = 1 << 20;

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

/**
 * The writer of the text: messages go in (`recevoir`), pieces come out
 * (`piece`) as far as the messages so far allow.
 */
export class TexteProgression {
  private readonly file: (() => string | null)[] = [];
  private tampon = "";
  private premiere = true;
  private readonly parties: PartieLue[] = [];
  private derniere: PartieLue | null = null;
  private cartes: Set<string> | null = null;
  private finie = false;
  /** Review logs written. */
  nombre = 0;
  private readonly encodeur = new TextEncoder();

  recevoir(m: MessageTexte): void {
    if ("texte" in m) {
      const texte = m.texte;
      this.file.push(() => {
        this.premiere = true;
        return texte;
      });
    } else if ("lignes" in m) {
      const lignes = m.lignes;
      this.file.push(() => {
        let sortie = "";
        for (const l of lignes) {
          sortie += this.premiere ? JSON.stringify(l) : `,${JSON.stringify(l)}`;
          this.premiere = false;
        }
        return sortie;
      });
    } else if ("partie" in m) {
      const { debut, colonnes, lignes } = m.partie;
      const n = colonnes ? colonnes.lignes : (lignes?.length ?? 0);
      const rangs = NOMS_LOGS.map((nom) => (colonnes ? colonnes.noms.lastIndexOf(nom) : -1));
      this.parties.push({ debut, fin: debut + n, lignes, colonnes, rangs });
    } else if ("cartes" in m) this.cartes = new Set(m.cartes);
    else if ("logs" in m) {
      const { codes, objets } = m.logs;
      // Slices of a few thousand rows: a piece is handed on as soon as it is full.
      for (let d = 0; d < codes.length; d += 2_000) {
        const f = Math.min(d + 2_000, codes.length);
        this.file.push(() => this.ecrireLogs(codes, d, f, objets));
      }
    } else this.finie = true;
  }

  /** The next piece of UTF-8 text; null while more messages are needed, or once all is written (`termine`). */
  piece(): Uint8Array | null {
    while (this.tampon.length < TAILLE_PIECE) {
      const suivant = this.file.shift();
      if (!suivant) break;
      const t = suivant();
      if (t) this.tampon += t;
    }
    if (this.tampon.length < TAILLE_PIECE && !(this.finie && this.file.length === 0)) return null;
    if (this.tampon.length === 0) return null;
    const piece = this.encodeur.encode(this.tampon);
    this.tampon = "";
    return piece;
  }

  /** Everything received was written and handed on. */
  get termine(): boolean {
    return this.finie && this.file.length === 0 && this.tampon.length === 0;
  }

  private partieDe(position: number): PartieLue {
    const d = this.derniere;
    if (d !== null && position >= d.debut && position < d.fin) return d;
    const p = this.parties.find((x) => position >= x.debut && position < x.fin);
    if (!p) throw new Error(`position ${position} hors des parties`);
    this.derniere = p;
    return p;
  }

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

  private ecrireLogs(codes: Int32Array, d: number, f: number, objets: readonly Ligne[]): string {
    let sortie = "";
    const cartes = this.cartes;
    for (let k = d; k < f; k++) {
      const c = codes[k]!;
      const ligne = c >= 0 ? this.ligneChargee(c) : objets[-1 - c]!;
      if (cartes !== null && !cartes.has(String(ligne.card_id))) continue;
      const texte = JSON.stringify(projeterLigne("review_logs", ligne));
      sortie += this.premiere ? texte : `,${texte}`;
      this.premiere = false;
      this.nombre += 1;
    }
    return sortie;
  }
}
