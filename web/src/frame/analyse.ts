// The window's analytics snapshot, answered from followers of its local
// database (built on the first call, then kept up to date by change events).
// The first call walks every review log: it waits until the screen that asked
// is drawn, so that the rest of that screen does not wait for it, and until
// the review logs are loaded (the home screen is drawn before them).
// The walk itself runs in short tasks (a first pull brings a million logs at
// once): the window draws meanwhile, and the figures come when it is done.
import { basePrete, localDB, mesurer } from "../db";
import { ATTENTE_DEMARRAGE_MS, apresAffichage } from "../lib/affichage";
import { executerParTranches } from "../lib/tranches";
import type { Analyse } from "./analytique";
import { creerSuiviAnalyse, type SuiviAnalyse } from "./suivi-analyse";

let suivi: SuiviAnalyse | null = null;
let affiche: Promise<void> | null = null;
// The walk in progress: a second call waits for it, then walks what changed since.
let enCours: Promise<void> | null = null;

async function mettreAJour(s: SuiviAnalyse): Promise<void> {
  // A walk that failed fails its own caller: this one then walks anew.
  while (enCours) await enCours.catch(() => undefined);
  const debut = performance.now();
  enCours = executerParTranches(s.preparer()).finally(() => {
    enCours = null;
    mesurer("analyse par tranches", debut);
  });
  await enCours;
}

/** The snapshot of the last `fenetre` days. */
export async function chargerAnalyse(fenetre: number): Promise<Analyse> {
  affiche ??= new Promise((fin) => apresAffichage(fin, ATTENTE_DEMARRAGE_MS));
  await affiche;
  await basePrete();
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
  await mettreAJour(suivi);
  const debut = performance.now();
  const analyse = suivi.analyse(fenetre);
  mesurer("analyse", debut);
  return analyse;
}
