// The merge of a progression file into this device's decks, notes, cards,
// review logs, study settings and deck deadlines. It decides, it does not
// write: the caller gets the rows to write (each keeping its own clock), the
// local cards to retire, where created decks go, and a report.
//
// Matching, in order of trust: a row with the same id; for decks, a deck of
// the same folded name; for notes of a deck matched by name, a note of the
// same content key. Whatever was deleted here stays deleted unless
// `restaurer` is set. A second import of the same file writes nothing: every
// row then meets a local one as recent as itself.
import { EnsembleEnParts } from "../../lib/ensemble-en-parts";
import { newCardRow, templateIndexes, type NoteFields } from "../notes";
import { cleDeContenu, idDe, instant, plie, uuid, vivante, type Ecriture, type Ligne } from "./commun";
import { LIGNES_ENTRE_HORLOGES, LIGNES_PAR_TRANCHE, souffler, tempsDeSouffler } from "./lecture";
import {
  CARTE_SANS_TEXTE,
  REVISION_ECARTEE,
  ligneDeRevision,
  revisionReecrite,
  texteDeRevision,
  type RevisionsEnTexte,
} from "./revisions-en-texte";

/** The memory fields of a card: what a review changes. */
export const CHAMPS_MEMOIRE = [
  "state", "due", "stability", "difficulty", "elapsed_days", "scheduled_days", "reps", "lapses", "last_review",
  "is_leech",
] as const;

/** The rows of a progression file that the merge reads. */
export interface FichierAFusionner {
  portee?: unknown;
  decks: Ligne[];
  notes: Ligne[];
  cards: Ligne[];
  review_logs: Ligne[];
  study_config: Ligne[];
  deck_deadlines?: Ligne[];
  supprimes?: { decks?: unknown[]; notes?: unknown[] };
}

export interface LignesLocales {
  decks: Ligne[];
  notes: Ligne[];
  cards: Ligne[];
  review_logs: Ligne[];
  study_config: Ligne[];
  deck_deadlines: Ligne[];
  /** Ids in the deletion log. */
  supprimesIci: ReadonlySet<string>;
}

export interface OptionsFusion {
  restaurer?: boolean;
  nouvelId?: () => string;
  /** ISO instant of "now" for the cards this merge creates. */
  maintenant?: string;
  /**
   * Where the review logs given as texts (`RevisionsEnTexte`) go when they
   * are written: each as the text of its values. Without it, each goes to
   * `ecrire` as a row.
   */
  ecrireRevision?: (texte: string) => void;
}

export interface BilanFusion {
  decksCrees: string[];
  decksFusionnes: string[];
  notesAjoutees: number;
  notesMisesAJour: number;
  cartesAjoutees: number;
  cartesAvancees: number;
  revisionsAjoutees: number;
  supprimesIci: { decks: string[]; notes: string[] };
  supprimesLaBas: { decks: string[]; notes: string[] };
  ecartees: { raison: string; nombre: number }[];
}

export interface ResultatFusion {
  ecritures: Ecriture[];
  cartesRetirees: string[];
  rangements: { deckId: string; segments: unknown[] }[];
  bilan: BilanFusion;
}

/** Reason of a file note whose deck the file does not carry. */
export const RAISON_NOTE_SANS_DECK = "note sans deck dans le fichier";

interface NoteLiee {
  id: string;
  type: unknown;
  fields: NoteFields;
  contenuChange: boolean;
}

const indexDe = (l: Ligne): number => {
  const n = Number(l.template_index ?? 0);
  return Number.isFinite(n) ? n : 0;
};
const champs = (v: unknown): NoteFields => (v !== null && typeof v === "object" ? (v as NoteFields) : {});

/** The rows of a progression file known before its long tables: everything but the notes, cards and review logs. */
export type TeteAFusionner = Omit<FichierAFusionner, "notes" | "cards" | "review_logs">;

/** The long tables, in the order the merge takes them: each needs the links of the one before. */
export const TABLES_EN_FLUX = ["notes", "cards", "review_logs"] as const;
export type TableEnFlux = (typeof TABLES_EN_FLUX)[number];

/**
 * The merge of a progression file whose long tables come in parts: decks
 * first, then `ajouter` each table's rows in parts, in the order of
 * `TABLES_EN_FLUX` (a table given is taken as whole once a later one
 * starts), then `terminer`. Each row to write goes to `ecrire` as soon as it
 * is decided, in the order `fusionnerProgression` lists them, so that a part
 * of a million review logs is dropped once merged. The links between the
 * tables (ids of the notes and cards matched) are what is kept meanwhile.
 */
export function creerFusion(
  locales: LignesLocales,
  tete: TeteAFusionner,
  ecrire: (e: Ecriture) => void,
  options: OptionsFusion = {},
) {
  // The event loop is given back every few thousand rows, and sooner once the
  // page has worked `TRANCHE_MS` (the clock the reading of the parts shares):
  // a progression of a million rows merged in one go would hold the window
  // for seconds, and the rows' cost varies (a note's cards are worked out from
  // its fields), so a count alone let a slice run for hundreds of milliseconds.
  let pas = 0;
  const souffle = (): boolean => ++pas % LIGNES_PAR_TRANCHE === 0 || (pas % LIGNES_ENTRE_HORLOGES === 0 && tempsDeSouffler());
  const rendreLaMain = async (): Promise<void> => {
    pas = 0;
    await souffler(true);
  };
  const nouvelId = options.nouvelId ?? uuid;
  const maintenant = options.maintenant ?? new Date().toISOString();
  const tombe = (id: string): boolean => !options.restaurer && locales.supprimesIci.has(id);
  const ecarts = new Map<string, number>();
  const ecarter = (raison: string): void => void ecarts.set(raison, (ecarts.get(raison) ?? 0) + 1);
  const bilan: BilanFusion = {
    decksCrees: [], decksFusionnes: [], notesAjoutees: 0, notesMisesAJour: 0, cartesAjoutees: 0, cartesAvancees: 0,
    revisionsAjoutees: 0, supprimesIci: { decks: [], notes: [] }, supprimesLaBas: { decks: [], notes: [] }, ecartees: [],
  };

  // 1. Decks.
  const decksLocaux = locales.decks.filter((d) => vivante(d) && !d.is_dynamic);
  const deckParId = new Map(decksLocaux.map((d) => [idDe(d), d]));
  let position = Math.max(0, ...decksLocaux.map((d) => (typeof d.position === "number" ? d.position : 0)));
  const deckLie = new Map<string, string>();
  const pris = new Set<string>();
  const parNom = new Set<string>();
  const rangements: ResultatFusion["rangements"] = [];
  for (const d of tete.decks) {
    const id = idDe(d);
    const local = deckParId.get(id);
    if (local) {
      deckLie.set(id, id);
      pris.add(id);
      if (instant(d.updated_at) > instant(local.updated_at)) {
        ecrire({
          table: "decks",
          ligne: { ...local, name: d.name, badge: d.badge ?? null, badge_couleur: d.badge_couleur ?? null, updated_at: d.updated_at },
        });
      }
      bilan.decksFusionnes.push(String(d.name ?? ""));
      continue;
    }
    if (tombe(id)) {
      bilan.supprimesIci.decks.push(id);
      continue;
    }
    const nom = plie(d.name);
    const meme = decksLocaux.find((l) => !pris.has(idDe(l)) && plie(l.name) === nom);
    if (meme) {
      deckLie.set(id, idDe(meme));
      pris.add(idDe(meme));
      parNom.add(idDe(meme));
      bilan.decksFusionnes.push(String(meme.name ?? ""));
      continue;
    }
    const { rangement, ...ligne } = d;
    position += 1;
    ecrire({ table: "decks", ligne: { ...ligne, subject_id: null, chapter_id: null, is_dynamic: false, position } });
    deckLie.set(id, id);
    bilan.decksCrees.push(String(d.name ?? ""));
    rangements.push({ deckId: id, segments: Array.isArray(rangement) ? rangement : [] });
  }

  // 2. Notes.
  const notesVivantes = locales.notes.filter(vivante);
  const noteParId = new Map(notesVivantes.map((n) => [idDe(n), n]));
  let parContenu: Map<string, Ligne[]> | null = null;
  const noteLiee = new Map<string, NoteLiee>();
  async function notes(lignes: readonly Ligne[]): Promise<void> {
    if (parContenu === null) {
      parContenu = new Map();
      for (const n of notesVivantes) {
        if (souffle()) await rendreLaMain();
        if (!parNom.has(String(n.deck_id))) continue;
        const cle = `${String(n.deck_id)}|${cleDeContenu(n.type, n.fields)}`;
        const liste = parContenu.get(cle);
        if (liste) liste.push(n);
        else parContenu.set(cle, [n]);
      }
    }
    for (const n of lignes) {
      if (souffle()) await rendreLaMain();
      const id = idDe(n);
      const deck = deckLie.get(String(n.deck_id));
      if (deck === undefined) {
        if (!tombe(String(n.deck_id))) ecarter(RAISON_NOTE_SANS_DECK);
        continue;
      }
      const local = noteParId.get(id);
      if (local) {
        if (instant(n.updated_at) > instant(local.updated_at)) {
          ecrire({ table: "notes", ligne: { ...local, type: n.type, fields: n.fields, updated_at: n.updated_at, deck_id: deck } });
          bilan.notesMisesAJour += 1;
          noteLiee.set(id, { id, type: n.type, fields: champs(n.fields), contenuChange: true });
        } else {
          noteLiee.set(id, { id, type: local.type, fields: champs(local.fields), contenuChange: false });
        }
        continue;
      }
      if (tombe(id)) {
        bilan.supprimesIci.notes.push(id);
        continue;
      }
      if (parNom.has(deck)) {
        const trouvee = parContenu.get(`${deck}|${cleDeContenu(n.type, n.fields)}`)?.shift();
        if (trouvee) {
          noteLiee.set(id, { id: idDe(trouvee), type: trouvee.type, fields: champs(trouvee.fields), contenuChange: false });
          continue;
        }
      }
      ecrire({ table: "notes", ligne: { ...n, deck_id: deck, source_document_id: null, source_chunk_id: null } });
      noteLiee.set(id, { id, type: n.type, fields: champs(n.fields), contenuChange: false });
      bilan.notesAjoutees += 1;
    }
  }

  // 3. Cards.
  const cartesVivantes = locales.cards.filter(vivante);
  const carteParId = new Map(cartesVivantes.map((c) => [idDe(c), c]));
  const carteParPlace = new Map(cartesVivantes.map((c) => [`${String(c.note_id)}|${indexDe(c)}`, c]));
  let attendus: Map<string, Set<number>> | null = null;
  const vus = new Set<string>();
  const carteLiee = new Map<string, string>();
  async function cartes(lignes: readonly Ligne[]): Promise<void> {
    if (attendus === null) {
      await notes([]);
      attendus = new Map();
      for (const lien of noteLiee.values()) {
        if (souffle()) await rendreLaMain();
        if (!attendus.has(lien.id)) attendus.set(lien.id, new Set(templateIndexes(lien.type, lien.fields)));
      }
    }
    for (const c of lignes) {
      if (souffle()) await rendreLaMain();
      const lien = noteLiee.get(String(c.note_id));
      const index = indexDe(c);
      if (!lien || !attendus.get(lien.id)?.has(index)) continue;
      const place = `${lien.id}|${index}`;
      vus.add(place);
      const local = carteParId.get(idDe(c)) ?? carteParPlace.get(place);
      if (!local) {
        const meme = c.note_id === lien.id && c.template_index === index;
        ecrire({ table: "cards", ligne: meme ? c : { ...c, note_id: lien.id, template_index: index } });
        carteLiee.set(idDe(c), idDe(c));
        bilan.cartesAjoutees += 1;
        continue;
      }
      carteLiee.set(idDe(c), idDe(local));
      const revue = instant(c.last_review) > instant(local.last_review);
      const ligneRecente = instant(c.updated_at) > instant(local.updated_at);
      if (!revue && !ligneRecente) continue;
      const copie: Ligne = { ...local };
      if (revue) {
        for (const k of CHAMPS_MEMOIRE) copie[k] = c[k] ?? null;
        bilan.cartesAvancees += 1;
      }
      if (ligneRecente) copie.suspended = c.suspended;
      // A card whose memory comes from the file while its own clock is later
      // must still read as changed to every device that kept the old clock.
      copie.updated_at = ligneRecente
        ? c.updated_at
        : revue
          ? new Date(instant(local.updated_at) + 1).toISOString()
          : local.updated_at;
      ecrire({ table: "cards", ligne: copie });
    }
  }
  // Once every card of the file is seen: the missing ones made, the ones a changed note no longer has retired.
  const cartesRetirees: string[] = [];
  let cartesFinies = false;
  async function finirCartes(): Promise<void> {
    if (cartesFinies) return;
    await cartes([]);
    cartesFinies = true;
    const cartesParNote = new Map<string, Ligne[]>();
    for (const c of cartesVivantes) {
      if (souffle()) await rendreLaMain();
      const liste = cartesParNote.get(String(c.note_id));
      if (liste) liste.push(c);
      else cartesParNote.set(String(c.note_id), [c]);
    }
    for (const [noteId, indexes] of attendus!) {
      if (souffle()) await rendreLaMain();
      for (const index of indexes) {
        const place = `${noteId}|${index}`;
        if (vus.has(place) || carteParPlace.has(place)) continue;
        ecrire({ table: "cards", ligne: { ...newCardRow(nouvelId(), noteId, index, maintenant), updated_at: maintenant } });
        bilan.cartesAjoutees += 1;
      }
    }
    for (const lien of noteLiee.values()) {
      if (souffle()) await rendreLaMain();
      if (!lien.contenuChange) continue;
      const indexes = attendus!.get(lien.id) ?? new Set<number>();
      for (const c of cartesParNote.get(lien.id) ?? []) if (!indexes.has(indexDe(c))) cartesRetirees.push(idDe(c));
    }
  }

  // 4. Review logs. Their ids (a million in a large archive) are kept in parts:
  // one set that size grows in one task of hundreds of milliseconds.
  let logsLocaux: EnsembleEnParts | null = null;
  const idsDesLogsLocaux = async (): Promise<EnsembleEnParts> => {
    const ids = new EnsembleEnParts();
    for (const r of locales.review_logs) {
      if (souffle()) await rendreLaMain();
      ids.add(idDe(r));
    }
    return ids;
  };
  async function logs(lignes: readonly Ligne[]): Promise<void> {
    await finirCartes();
    logsLocaux ??= await idsDesLogsLocaux();
    for (const r of lignes) {
      if (souffle()) await rendreLaMain();
      const carte = carteLiee.get(String(r.card_id));
      if (logsLocaux.has(idDe(r)) || carte === undefined) continue;
      // The file's row itself when it keeps its card (the rows are never changed): no copy per log.
      ecrire({ table: "review_logs", ligne: r.card_id === carte ? r : { ...r, card_id: carte } });
      logsLocaux.add(idDe(r));
      bilan.revisionsAjoutees += 1;
    }
  }

  // The same decisions for logs given as texts, each card id of a part looked up once.
  async function logsEnTexte(r: RevisionsEnTexte): Promise<void> {
    await finirCartes();
    logsLocaux ??= await idsDesLogsLocaux();
    const liees = r.cartesDeLaPartie.map((cle) => carteLiee.get(cle));
    for (let k = 0; k < r.nombre; k++) {
      if (souffle()) await rendreLaMain();
      const drapeaux = r.drapeaux[k]!;
      if (drapeaux & REVISION_ECARTEE) continue;
      const numero = r.cartes[k]!;
      const carte = liees[numero];
      const id = r.ids[k]!;
      if (logsLocaux.has(id) || carte === undefined) continue;
      let texte = texteDeRevision(r, k);
      const autreCarte = drapeaux & CARTE_SANS_TEXTE || carte !== r.cartesDeLaPartie[numero];
      const sansHorloge = Number.isNaN(r.horloges[k]);
      if (autreCarte || sansHorloge) texte = revisionReecrite(texte, autreCarte ? carte : null, sansHorloge ? maintenant : null);
      if (options.ecrireRevision) options.ecrireRevision(texte);
      else ecrire({ table: "review_logs", ligne: ligneDeRevision(texte) });
      logsLocaux.add(id);
      bilan.revisionsAjoutees += 1;
    }
  }

  let etape = 0;
  return {
    /**
     * Merges a part of a long table (review logs as rows or as texts); a
     * table earlier in `TABLES_EN_FLUX` than the last one given is refused.
     */
    async ajouter(table: TableEnFlux, lignes: readonly Ligne[] | RevisionsEnTexte): Promise<void> {
      const rang = TABLES_EN_FLUX.indexOf(table);
      if (rang < etape) throw new Error(`fusion : ${table} après ${TABLES_EN_FLUX[etape]}`);
      etape = rang;
      if (!Array.isArray(lignes)) {
        if (table !== "review_logs") throw new Error(`fusion : ${table} en texte`);
        await logsEnTexte(lignes as RevisionsEnTexte);
      } else if (table === "notes") await notes(lignes);
      else if (table === "cards") await cartes(lignes);
      else await logs(lignes);
    },
    /** Ends the merge once every long table was given: the study settings, deadlines and deletions, and the report. */
    async terminer(): Promise<Omit<ResultatFusion, "ecritures">> {
      await logs([]);

      // 5. Study settings.
      const reglagesLocaux = new Map(
        locales.study_config.filter(vivante).map((r) => [r.deck_id == null ? "" : String(r.deck_id), r]),
      );
      for (const r of tete.study_config) {
        let deck = "";
        if (r.deck_id != null) {
          const lie = deckLie.get(String(r.deck_id));
          if (lie === undefined) continue;
          deck = lie;
        } else if (tete.portee !== "tout") continue;
        const local = reglagesLocaux.get(deck);
        if (local && instant(local.updated_at) >= instant(r.updated_at)) continue;
        ecrire({ table: "study_config", ligne: { ...r, id: local ? local.id : r.id, deck_id: deck === "" ? null : deck } });
      }

      // 6. Deck deadlines.
      const echeancesLocales = new Map(
        locales.deck_deadlines.filter((r) => vivante(r) && r.deck_id != null).map((r) => [String(r.deck_id), r]),
      );
      for (const r of tete.deck_deadlines ?? []) {
        const deck = deckLie.get(String(r.deck_id));
        if (deck === undefined) continue;
        const local = echeancesLocales.get(deck);
        if (local && instant(local.updated_at) >= instant(r.updated_at)) continue;
        ecrire({
          table: "deck_deadlines",
          ligne: { ...r, id: local ? local.id : r.id, deck_id: deck, cible_kind: "deck", cible_id: deck },
        });
      }

      // 7. What the other device deleted and this one still has.
      const textes = (v: unknown): string[] => (Array.isArray(v) ? v.map(String) : []);
      bilan.supprimesLaBas.notes = textes(tete.supprimes?.notes).filter((id) => noteParId.has(id));
      bilan.supprimesLaBas.decks = textes(tete.supprimes?.decks).filter((id) => deckParId.has(id));
      bilan.ecartees = [...ecarts].map(([raison, nombre]) => ({ raison, nombre }));
      return { cartesRetirees, rangements, bilan };
    },
  };
}

/** The whole merge of a file held in memory: the rows to write, in order, with the rest of `creerFusion`'s result. */
export async function fusionnerProgression(
  locales: LignesLocales,
  file: FichierAFusionner,
  options: OptionsFusion = {},
): Promise<ResultatFusion> {
  const ecritures: Ecriture[] = [];
  const { notes, cards, review_logs, ...tete } = file;
  const fusion = creerFusion(locales, tete, (e) => ecritures.push(e), options);
  await fusion.ajouter("notes", notes);
  await fusion.ajouter("cards", cards);
  await fusion.ajouter("review_logs", review_logs);
  return { ecritures, ...(await fusion.terminer()) };
}
