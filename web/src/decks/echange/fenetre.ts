// The archives and the import run bound to this window: its local database,
// card pictures, deck files, subject tree and rhythm engine, and the vault.
// Imported functions are reached at call time (modules of decks and
// courses import each other). The import and export dialog shows their
// results and failures.
import * as db from "../../db";
import type { TableName } from "../../db";
import { assurerDestination, destFolder } from "../../cours";
import { projeterLesJ, supprimerSuivi } from "../../cours/rythme";
import { isDesktop, ouvertureHorsApp, revealPath, vaultPath, vaultWrite, vaultWriteDAvance } from "../../lib/bridge";
import { buildDeckFile, texteDeckFile } from "../dossiers";
import { lireImages, poserImages, supprimerImage } from "../images";
import { removeDeckCascade, removeFlashNote } from "../index";
import { creerEchange } from "./archives";
import type { Ligne } from "./commun";

export const echange = creerEchange({
  lignes: (table) => db.localDB.valeurs(table) as Iterable<Ligne>,
  instantane: (table) => {
    const vue = db.localDB.compacte(table);
    if (!vue) {
      const lignes = [...db.localDB.valeurs(table)] as Ligne[];
      return { nombre: lignes.length, ligne: (k) => lignes[k]! };
    }
    const jetons = vue.jetons();
    return {
      nombre: jetons.length,
      ligne: (k) => {
        const j = jetons.at(k)!;
        return (typeof j === "number" ? vue.lecture(j) : j) as Ligne;
      },
    };
  },
  compacte: (table) => db.localDB.compacte(table),
  // A few at once, leaving a core to the window and one to the deflate.
  workersTexte:
    typeof Worker === "function"
      ? {
          creer: () => new Worker(new URL("./progression.worker.ts", import.meta.url), { type: "module" }),
          nombre: Math.min(4, Math.max(1, (navigator.hardwareConcurrency || 2) - 2)),
        }
      : undefined,
  ligne: (table, id) => db.localDB.getSync(table, id) as Ligne | undefined,
  lireSuppressions: () => db.lireSuppressions(),
  oublierSuppressions: (ids) => db.oublierSuppressions(ids),
  sectionEnBloc: (travail, options) => db.sectionEnBloc(travail, options),
  withBulkWrites: (travail) => db.withBulkWrites(travail),
  putMany: (table, lignes) => db.localDB.putMany(table, lignes as never),
  stockerSeulement: (table, lignes) => db.localDB.stockerSeulement(table, lignes as never),
  stockerTextes: (table, textes) => db.localDB.stockerTextes(table, textes),
  localDelete: (table, id) => db.localDelete(table, id),
  writeRow: (table: TableName, id, patch) => db.writeRow(table, id, patch as never),
  notifierChangement: () => db.notifierChangement(),
  buildDeckFile: (deckId, avecPlanification) => buildDeckFile(deckId, avecPlanification),
  texteDeckFile: (file) => texteDeckFile(file),
  removeDeckCascade: (deckId) => removeDeckCascade(deckId),
  removeFlashNote: (noteId) => removeFlashNote(noteId),
  lireImages: (cles) => lireImages(cles),
  poserImages: (images) => poserImages(images),
  supprimerImage: (cle) => supprimerImage(cle),
  destFolder: (subjectId, chapterId) =>
    destFolder(typeof subjectId === "string" ? subjectId : null, typeof chapterId === "string" ? chapterId : null),
  assurerDestination: (segments) => assurerDestination(segments),
  projeterLesJ: () => projeterLesJ(),
  supprimerSuivi: (suiviId) => supprimerSuivi(suiviId),
  bureau: () => isDesktop(),
  ouvertureHorsApp: () => ouvertureHorsApp(),
  vaultWrite: (rel, octets) => vaultWrite(rel, octets),
  vaultWriteDAvance: (piece) => vaultWriteDAvance(piece),
  vaultPath: (rel) => vaultPath(rel),
  revealPath: (chemin) => revealPath(chemin),
  maintenant: () => Date.now(),
});

export const {
  construirePartage,
  exporterPartage,
  lireProgressionLocale,
  construireProgression,
  exporterProgression,
  importerProgression,
  importerOctetsProgression,
  supprimerCommeLaBas,
} = echange;
