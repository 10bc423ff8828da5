// The library's device preferences, read and written under guard (a refused
// or damaged value leaves the default): the last semester visited, the view of
// the subjects page and of the documents without group, and the recent
// documents, whose change is announced to the window as "velunara:recents".
import { ecrireStockage, lireStockage, lireStockageJson, retirerStockage } from "../../lib/stockage";
import { ajouterRecent, lireRecents, type Recent } from "./regles";

export const CLE_DERNIER_SEMESTRE = "corvith.lastSemester";
export const CLE_VUE_MATIERES = "velunara.vueMatieres";
export const CLE_VUE_DOCUMENTS = "corvith.docsView";
export const CLE_RECENTS = "velunara.cours.recents";
export const EVENEMENT_RECENTS = "velunara:recents";

/** The id of the last semester visited in the library, or null. */
export function lastSemesterId(): string | null {
  const id = lireStockage(CLE_DERNIER_SEMESTRE);
  return id ? id : null;
}

export function retenirSemestre(id: string): void {
  if (id) ecrireStockage(CLE_DERNIER_SEMESTRE, id);
}

export function oublierSemestre(): void {
  retirerStockage(CLE_DERNIER_SEMESTRE);
}

export type VueMatieres = "blocs" | "lignes";
export type VueDocuments = "grid" | "list";

export function vueMatieres(): VueMatieres {
  return lireStockage(CLE_VUE_MATIERES) === "lignes" ? "lignes" : "blocs";
}

export function choisirVueMatieres(vue: VueMatieres): void {
  ecrireStockage(CLE_VUE_MATIERES, vue);
}

export function vueDocuments(): VueDocuments {
  return lireStockage(CLE_VUE_DOCUMENTS) === "list" ? "list" : "grid";
}

export function choisirVueDocuments(vue: VueDocuments): void {
  ecrireStockage(CLE_VUE_DOCUMENTS, vue);
}

export function recents(): Recent[] {
  return lireRecents(lireStockageJson(CLE_RECENTS));
}

/** Puts the document selected in a group first among the recents, and tells the window. */
export function noterRecent(doc: string, groupe: string): void {
  ecrireStockage(CLE_RECENTS, JSON.stringify(ajouterRecent(recents(), { doc, groupe })));
  if (typeof window !== "undefined") window.dispatchEvent(new Event(EVENEMENT_RECENTS));
}
