// The module navigation of the side column: which entries show for the
// modules that are on, which one is active for a path, and on which pages the
// title bar offers search and the exam countdown. Pure: modules and paths come
// in as arguments.
import type { ModuleId } from "../../lib/modules";

export type IconeNavigation = "tableau" | "planning" | "cours" | "flashcards" | "qcm";

export interface EntreeNavigation {
  readonly cible: string;
  /** French label; show it through `traduire`. */
  readonly libelle: string;
  readonly icone: IconeNavigation;
  /** Shown when at least one of these modules is on. */
  readonly modules: readonly ModuleId[];
  /** Active only on exactly `cible` (the dashboard), else on every path below it. */
  readonly exacte?: true;
}

export const ENTREES_NAVIGATION: readonly EntreeNavigation[] = [
  { cible: "/", libelle: "Tableau de bord", icone: "tableau", modules: ["flashcards"], exacte: true },
  { cible: "/planning", libelle: "Planning", icone: "planning", modules: ["planning", "j"] },
  { cible: "/library", libelle: "Cours", icone: "cours", modules: ["cours"] },
  { cible: "/flashcards", libelle: "Flashcards", icone: "flashcards", modules: ["flashcards"] },
  { cible: "/qcm", libelle: "QCM", icone: "qcm", modules: ["qcm"] },
];

/** The entries shown for the modules that are on, in their fixed order. */
export function entreesVisibles(actifs: readonly ModuleId[]): EntreeNavigation[] {
  return ENTREES_NAVIGATION.filter((e) => e.modules.some((m) => actifs.includes(m)));
}

/** Whether `entree` is the active one on `chemin`. */
export function entreeActive(entree: EntreeNavigation, chemin: string): boolean {
  return entree.exacte ? chemin === entree.cible : chemin.startsWith(entree.cible);
}

/** The pages whose title bar shows the search entry and the countdown: home and the planner. */
export function pageAvecOutils(chemin: string): boolean {
  return chemin === "/" || chemin.startsWith("/planning");
}

/** Where the "Cours" entry leads: the last visited semester when known, else the library. */
export function cibleCours(dernierSemestre: string | null | undefined): string {
  return dernierSemestre ? `/library/semestre/${dernierSemestre}` : "/library";
}
