// The window's analytics snapshot, answered from followers of its local
// database (built on the first call, then kept up to date by change events).
import { localDB, mesurer } from "../db";
import type { Analyse } from "./analytique";
import { creerSuiviAnalyse, type SuiviAnalyse } from "./suivi-analyse";

let suivi: SuiviAnalyse | null = null;

/** The snapshot of the last `fenetre` days. */
export async function chargerAnalyse(fenetre: number): Promise<Analyse> {
  suivi ??= creerSuiviAnalyse(
    {
      logs: {
        lignes: () => localDB.valeurs("review_logs"),
        taille: () => localDB.count("review_logs"),
        compacte: () => localDB.compacte("review_logs"),
      },
      cartes: { lignes: () => localDB.valeurs("cards"), taille: () => localDB.count("cards") },
    },
    typeof window === "undefined" ? null : window,
  );
  const debut = performance.now();
  const analyse = suivi.analyse(fenetre);
  mesurer("analyse", debut);
  return analyse;
}
