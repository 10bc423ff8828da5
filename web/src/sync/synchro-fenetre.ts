// The synchronisation run bound to this window: its course files, deck
// folders, link state, tree and data facade.
import { api } from "../api";
import {
  adoptCourseFile,
  chercherTrouvailles,
  documentsSansFichier,
  findChangedCourseFiles,
  findUnknownCourseFiles,
  fusionnerDoublonsICloud,
  poserDossiersDeLArborescence,
  reconcileCourseFiles,
  reindexChangedFile,
  retirerTrouvailles,
  scannerCours,
  suivreLesDeplacements,
} from "../cours";
import { notifierChangement } from "../db";
import { writeAllDeckFolders } from "../decks/dossiers";
import { importNewDeckFolders } from "../decks/dossiers/decouverte";
import { traduire } from "../lib/i18n";
import { adoptionPermise, elaguerDossiersVides, iCloudActif, reunirLesEquivalents, tirerMaintenant } from "./index";
import { creerSynchronisation, type AccesSynchronisation } from "./synchronisation";

/** What the run uses in this window (tests replace a part of it). */
export const ACCES_FENETRE: AccesSynchronisation = {
  iCloudActif: () => iCloudActif(),
  tirerMaintenant: () => tirerMaintenant(),
  fusionnerDoublonsICloud: () => fusionnerDoublonsICloud(),
  adoptionPermise: () => adoptionPermise(),
  reunirLesEquivalents: () => reunirLesEquivalents(),
  scanner: () => scannerCours(),
  suivreLesDeplacements: (scan) => suivreLesDeplacements(scan),
  findUnknownCourseFiles: (scan) => findUnknownCourseFiles(scan),
  adoptCourseFile: (f) => adoptCourseFile(f),
  retirerTrouvailles: (chemins) => retirerTrouvailles(chemins),
  findChangedCourseFiles: (scan) => findChangedCourseFiles(scan),
  reindexChangedFile: (f) => reindexChangedFile(f),
  reconcileCourseFiles: () => reconcileCourseFiles(),
  elaguerDossiersVides: (d) => elaguerDossiersVides(d),
  poserDossiersDeLArborescence: () => poserDossiersDeLArborescence(),
  importNewDeckFolders: () => importNewDeckFolders(),
  writeAllDeckFolders: () => writeAllDeckFolders(),
  documentsSansFichier: (scan) => documentsSansFichier(scan),
  notifierChangement: () => notifierChangement(),
  chercherTrouvailles: () => chercherTrouvailles(),
  deleteDocument: (id) => api.deleteDocument(id),
  traduire,
  journal: (texte, ...details) => console.warn(texte, ...details),
};

export const { synchroniser, retirerLesAbsents } = creerSynchronisation(ACCES_FENETRE);
