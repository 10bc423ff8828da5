// The planner's reads and writes over a local database and its facade:
// plan items with their card counts, availability rules, item moves, the
// iCalendar import, base types and type deletion. `creerDonneesPlanning`
// takes what it reaches, so tests build one over a real vault; index.ts binds
// one to the window.
import type { Api } from "../../api";
import type { BaseLocale, LigneBrute } from "../../db";
import { couleursParMatiere, listeMatieres } from "../../lib/widgets";
import { assurerTypesDeBase, type Stockage } from "./appareil";
import type { Jour } from "./dates";
import { lireDisposDe, reglesDe, type Dispo, type Dispos } from "./dispos";
import { lireIcsDansUnWorker, type LireIcs } from "./ics-travail";
import { importerIcs, type BilanImport } from "./importation";
import { comptesParChapitre, lireSeancesDe, type Seance } from "./seances";
import type { TypeLu } from "./typage";

export interface AccesPlanning {
  base: Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "noterSuppression" | "lireSuppressions" | "nouvelId">;
  api: Pick<
    Api,
    "tree" | "listEvents" | "listEventTypes" | "createEventsBulk" | "createEventType" | "deleteEventType"
  >;
  stockage: Stockage;
  /** Whether the "flashcards" module is on (card counts beside items). */
  flashcards(): boolean;
  /** The reader of an iCalendar file: a worker of its own by default. */
  lireIcs?: LireIcs;
}

export function creerDonneesPlanning(acces: AccesPlanning) {
  const { base, api } = acces;
  const { localDB } = base;

  async function matieres(): Promise<{ id: string; name: string }[]> {
    return listeMatieres(await api.tree()).map((m) => ({ id: m.id, name: m.name }));
  }

  // The card counts walk every card (100,000 on a large vault, some 50 ms),
  // and the page reads its items several times on opening: they are kept
  // while the tables they read stay at the same version and no uncounted
  // card has come due.
  let comptes: { versions: string; depuis: number; jusqua: number; compte: Map<string, number> } | null = null;
  function cartesParChapitre(maintenant: number): Map<string, number> {
    const versions = (["cards", "notes", "decks", "documents"] as const).map((t) => localDB.version(t)).join();
    if (comptes && comptes.versions === versions && maintenant >= comptes.depuis && maintenant < comptes.jusqua) return comptes.compte;
    const { compte, jusqua } = comptesParChapitre(
      {
        cards: localDB.valeurs("cards"),
        notes: { get: (id) => localDB.getSync("notes", id) },
        decks: { get: (id) => localDB.getSync("decks", id) },
        documents: { get: (id) => localDB.getSync("documents", id) },
      },
      maintenant,
    );
    comptes = { versions, depuis: maintenant, jusqua, compte };
    return compte;
  }

  /** The items of [de, a]; the card counts only when an item names a chapter. */
  async function lireSeances(de: Jour, a: Jour, maintenant: number): Promise<Seance[]> {
    const couleurs = couleursParMatiere(await api.tree());
    const cartes = acces.flashcards() ? () => cartesParChapitre(maintenant) : null;
    return lireSeancesDe(localDB.valeurs("study_plan_items"), de, a, cartes, couleurs);
  }

  /** Moves an item to a day and time (or none), pinned. */
  async function deplacerSeance(id: string, jour: Jour, debut: number | null): Promise<void> {
    await base.writeRow("study_plan_items", id, { day: jour, start_min: debut, pinned: true });
  }

  function lireDispos(): Dispos {
    return lireDisposDe(localDB.valeurs("revision_windows"));
  }

  /** Writes the live rule of a weekday or a date (a new row when there is none). */
  async function poserDispo(genre: "dow" | "day", cle: number | Jour, dispo: Dispo): Promise<void> {
    const existantes = reglesDe(localDB.valeurs("revision_windows"), genre, cle);
    const id = existantes[0] ? String(existantes[0].id) : base.nouvelId();
    await base.writeRow("revision_windows", id, {
      dow: genre === "dow" ? (cle as number) : null,
      day: genre === "day" ? (cle as Jour) : null,
      start_min: dispo.start,
      end_min: dispo.end,
      closed: dispo.closed,
    });
    // At most one live rule per weekday and per date.
    for (const r of existantes.slice(1)) await base.removeRow("revision_windows", String(r.id));
  }

  async function oublierDispo(genre: "dow" | "day", cle: number | Jour): Promise<void> {
    for (const r of reglesDe(localDB.valeurs("revision_windows"), genre, cle)) await base.removeRow("revision_windows", String(r.id));
  }

  async function importer(octets: Uint8Array, maintenant: number): Promise<BilanImport> {
    return importerIcs(
      octets,
      {
        listEvents: (de, a) => api.listEvents(de, a),
        listEventTypes: () => api.listEventTypes(),
        createEventsBulk: (liste) => api.createEventsBulk(liste),
        matieres,
        lire: acces.lireIcs ?? lireIcsDansUnWorker,
      },
      maintenant,
    );
  }

  async function assurerTypes(types: readonly TypeLu[]): Promise<number> {
    const journal = await base.lireSuppressions();
    return assurerTypesDeBase(types, acces.stockage, {
      idConnu: (id) => localDB.getSync("event_types", id) !== undefined || Object.hasOwn(journal, id),
      createEventType: (t) => api.createEventType(t),
    });
  }

  /** Deletes a type and remembers it, so that no device seeds its id again. */
  async function supprimerType(id: string): Promise<void> {
    await api.deleteEventType(id);
    base.noterSuppression("event_types", id);
  }

  return { matieres, lireSeances, deplacerSeance, lireDispos, poserDispo, oublierDispo, importer, assurerTypes, supprimerType };
}

export type DonneesPlanning = ReturnType<typeof creerDonneesPlanning>;
export type { LigneBrute };
