// The engine's two inputs bound to real things: the journal transport over
// the bridge's journal commands, and the base over one window's local
// database (memory for rows, its meta store, its remote writes that are never
// journaled again). The live engine of a window is built from both.
import { journalEcrire, journalLire, journalLister, journalSupprimer } from "../lib/bridge";
import { SYNC_TABLE_NAMES, mesurer, type BaseLocale, type LocalOp } from "../db";
import type { BaseLien, TransportJournal } from "./lien";
import type { Ligne } from "./ops";
import { instructionsDuRegistre, lectureDuRegistre, registreVide } from "./registre";

/** The journal commands as the engine's transport; `conteneur` reads the iCloud container itself. */
export function transportDuPont(conteneur = false): TransportJournal {
  return {
    lister: () => journalLister(conteneur),
    ecrire: (appareil, nom, texte) => journalEcrire(appareil, nom, texte),
    lire: async (appareil, nom) => {
      const debut = performance.now();
      try {
        return await journalLire(appareil, nom, conteneur);
      } finally {
        // The pull's split, for its benchmark in the window (bench/journal_window.mjs).
        mesurer("tirage lecture", debut);
      }
    },
    supprimer: (appareil, noms) => journalSupprimer(appareil, noms),
  };
}

/** What the engine needs of a window's local database. */
export type BaseFenetre = Pick<
  BaseLocale,
  "localDB" | "appliquerDistant" | "retenirLesChangements" | "setMetaDistante" | "lireStore" | "flushLocalWrites"
> &
  Partial<Pick<BaseLocale, "groupeDistant">>;

/** The engine's base over a window's database; its bookkeeping in the vault database's rows. */
export function baseDeFenetre(fenetre: BaseFenetre): BaseLien {
  const { localDB } = fenetre;
  return {
    tables: SYNC_TABLE_NAMES,
    ligne: (table, id) => localDB.getSync(table, id) as Ligne | undefined,
    lignes: (table) => localDB.valeurs(table) as Iterable<Ligne>,
    appliquer: async (ecritures: LocalOp[], avec) => {
      const debut = performance.now();
      try {
        await fenetre.appliquerDistant(ecritures, avec && { meta: avec.meta, instructions: avec.registre && instructionsDuRegistre(avec.registre) });
      } finally {
        mesurer("tirage stockage", debut);
      }
    },
    getMeta: (cle) => localDB.getMeta(cle),
    setMetaBrut: (cle, valeur) => fenetre.setMetaDistante(cle, valeur),
    enregistrer: (registre) =>
      registreVide(registre) ? Promise.resolve() : fenetre.appliquerDistant([], { instructions: instructionsDuRegistre(registre) }),
    instructions: instructionsDuRegistre,
    registre: lectureDuRegistre((sql, params) => fenetre.lireStore(sql, params)),
    patienter: () => fenetre.flushLocalWrites(),
    retenir: (travail) => fenetre.retenirLesChangements(travail),
    groupe: () => {
      const g = fenetre.groupeDistant?.();
      if (!g) return null;
      return {
        appliquer: async (ecritures, avec) => {
          const debut = performance.now();
          try {
            await g.appliquer(ecritures, { meta: avec.meta, instructions: instructionsDuRegistre(avec.registre) });
          } finally {
            // A file's last request carries its read mark: its end is the file's.
            mesurer(avec.registre.lus?.length ? "tirage stockage" : "tirage stockage partiel", debut);
          }
        },
        terminer: async () => {
          const debut = performance.now();
          try {
            await g.terminer();
          } finally {
            mesurer("tirage commit", debut);
          }
        },
      };
    },
  };
}
