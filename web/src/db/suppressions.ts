// The deletion log: the meta value "suppressions", row id → {t: table, at:
// instant, deck?}, so that imports and archives can honour deletions made
// here. Entries older than 400 days are dropped whenever the log is written.
//
// Deletions noted in one run of page code are gathered and written together
// once that run ends. A flush reads, merges and writes the log in one turn of
// the window's write queue, so nothing else writes the key in between; a
// flush that fails puts its entries back, and the next flush writes them.
import { enMillisecondes, instantIso } from "./horloge";
import type { Coeur } from "./base-locale";

export const CLE_SUPPRESSIONS = "suppressions";
/** How long a deletion is remembered. */
export const DUREE_SUPPRESSIONS_MS = 400 * 86_400_000;

export interface EntreeSuppression {
  t: string;
  at: string;
  deck?: string;
}

export type JournalSuppressions = Record<string, EntreeSuppression>;

function journalDe(valeur: unknown): JournalSuppressions {
  return valeur !== null && typeof valeur === "object" && !Array.isArray(valeur) ? { ...(valeur as JournalSuppressions) } : {};
}

/** The log without its entries older than 400 days at `maintenant` (a new object). */
export function elaguerSuppressions(journal: JournalSuppressions, maintenant: number): JournalSuppressions {
  const limite = maintenant - DUREE_SUPPRESSIONS_MS;
  const garde: JournalSuppressions = {};
  for (const [id, entree] of Object.entries(journal)) {
    if (enMillisecondes(entree?.at) >= limite) garde[id] = entree;
  }
  return garde;
}

export function creerJournalSuppressions(
  coeur: Pick<Coeur, "modifierMeta" | "localDB">,
  maintenant: () => number,
  planifier: (travail: () => void) => void,
) {
  let enAttente = new Map<string, EntreeSuppression>();
  let planifie = false;
  let chaine: Promise<void> = Promise.resolve();

  function vider(): Promise<void> {
    chaine = chaine.then(async () => {
      if (enAttente.size === 0) return;
      const prises = enAttente;
      enAttente = new Map();
      try {
        await coeur.modifierMeta(CLE_SUPPRESSIONS, (ancien) => {
          const journal = journalDe(ancien);
          for (const [id, entree] of prises) journal[id] = entree;
          return { valeur: elaguerSuppressions(journal, maintenant()) };
        });
      } catch (erreur) {
        console.error("[suppressions] journal non écrit", erreur);
        // Back in front of what was noted meanwhile; a later note of the same id wins.
        const remises = new Map(prises);
        for (const [id, entree] of enAttente) {
          remises.delete(id);
          remises.set(id, entree);
        }
        enAttente = remises;
      }
    });
    return chaine;
  }

  /** Remembers the deletion of a row (the deck for a note of a deck); written when this run of code ends. */
  function noterSuppression(table: string, id: string, deckId?: string | null): void {
    const entree: EntreeSuppression = { t: table, at: instantIso(maintenant()) };
    if (deckId != null) entree.deck = deckId;
    enAttente.delete(id);
    enAttente.set(id, entree);
    if (!planifie) {
      planifie = true;
      planifier(() => {
        planifie = false;
        void vider();
      });
    }
  }

  /** The log, pending deletions included (empty when absent). */
  async function lireSuppressions(): Promise<JournalSuppressions> {
    await vider();
    return journalDe(await coeur.localDB.getMeta(CLE_SUPPRESSIONS));
  }

  /** Removes the given ids from the log; writes only when one was there. */
  async function oublierSuppressions(ids: Iterable<string>): Promise<void> {
    await vider();
    const aOublier = [...ids];
    await coeur.modifierMeta(CLE_SUPPRESSIONS, (ancien) => {
      const journal = journalDe(ancien);
      let retire = false;
      for (const id of aOublier) {
        if (Object.hasOwn(journal, id)) {
          delete journal[id];
          retire = true;
        }
      }
      return retire ? { valeur: elaguerSuppressions(journal, maintenant()) } : null;
    });
  }

  return { noterSuppression, lireSuppressions, oublierSuppressions };
}
