// The rhythm shared by cards and courses over the local database: the
// global retention of the study settings on one side, the courses' default
// J sequence on the other. Setting one sets the other; decks with settings of
// their own keep theirs. The fitting and the wording are pure (../simulation).
import { pluriel, traduire } from "../../lib/i18n";
import { listeStockee } from "../../cours/rythme/sequences";
import type { StudySettings } from "../reglages";
import {
  bestRetentionForSequence,
  rhythmChangeText as texteChangement,
  rythmesAccordes,
  sequenceForRetention,
  type EtatRythmePartage,
  type RythmeCompare,
  type Traducteur,
} from "../simulation";

export type Ligne = Readonly<Record<string, unknown>>;

export interface AccesRythmePartage {
  /** The rows of a table as stored (deleted ones included). */
  lignes(table: "study_config" | "j_suivis"): Iterable<Ligne>;
  globalStudyConfig(): StudySettings;
  saveStudyConfig(deckId: null, patch: Partial<StudySettings>): Promise<void>;
  sequenceParDefaut(): number[];
  /** Stores the default sequence and re-projects the courses' J items. */
  poserSequenceParDefaut(sequence: unknown): Promise<void>;
}

export const TRADUCTEUR: Traducteur = { traduire, pluriel };

const vivante = (r: Ligne): boolean => r.deleted_at === null || r.deleted_at === undefined;

export function creerRythmePartage(acces: AccesRythmePartage) {
  function rhythmState(): EtatRythmePartage {
    const sequence = acces.sequenceParDefaut();
    const exigence = acces.globalStudyConfig().exigence;
    // Two devices may each have written a row for one deck: a deck counts once.
    const decks = new Set<string>();
    for (const r of acces.lignes("study_config")) {
      if (vivante(r) && r.deck_id !== null && r.deck_id !== undefined) decks.add(String(r.deck_id));
    }
    let coursTouches = 0;
    for (const r of acces.lignes("j_suivis")) if (vivante(r) && listeStockee(r.sequence) === null) coursTouches++;
    return { sequence, exigence, accordes: rythmesAccordes(sequence, exigence), decksAPart: decks.size, coursTouches };
  }

  async function setRhythmFromSequence(sequence: readonly number[]): Promise<void> {
    await acces.saveStudyConfig(null, { exigence: bestRetentionForSequence(sequence) });
    await acces.poserSequenceParDefaut(sequence);
  }

  async function setRhythmFromRetention(retention: number): Promise<void> {
    await acces.saveStudyConfig(null, { exigence: retention });
    await acces.poserSequenceParDefaut(sequenceForRetention(retention));
  }

  return {
    rhythmState,
    setRhythmFromSequence,
    setRhythmFromRetention,
    bestRetentionForSequence: (s: readonly number[]) => bestRetentionForSequence(s),
    sequenceForRetention,
    rhythmChangeText: (avant: RythmeCompare & Partial<EtatRythmePartage>, apres: RythmeCompare) => texteChangement(avant, apres, TRADUCTEUR),
  };
}

export type RythmePartageDecks = ReturnType<typeof creerRythmePartage>;
