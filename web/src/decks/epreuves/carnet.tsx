// Where the exam screens meet the mistakes notebook. The notebook's store and
// its panels are plugged in here by the notebook itself (`brancherCarnet`,
// `brancherCarnetSansTableau`), so that the exams do not depend on it. Until
// then adding a mistake fails with a translated reason (the sheet keeps its
// button enabled and says so) and the panel draws nothing.
import type { ComponentType } from "react";
import { useSyncExternalStore } from "react";
import { traduire } from "../../lib/i18n";
import type { ErreurDeCopie } from "./feuille";

export type AjoutErreur = (erreur: ErreurDeCopie) => Promise<string>;

/** The notebook's mistakes panel for one place of the program. */
export type PanneauCarnet = ComponentType<{ readonly place: string }>;

let ajout: AjoutErreur | null = null;
let panneau: PanneauCarnet | null = null;
const abonnes = new Set<() => void>();

/** Plugs the notebook's `ajouterErreur`; returns the unplugging. */
export function brancherCarnet(f: AjoutErreur): () => void {
  ajout = f;
  return () => {
    if (ajout === f) ajout = null;
  };
}

/** Adds a mistake to the notebook; rejects when it is not there or refuses. */
export async function ajouterErreurAuCarnet(erreur: ErreurDeCopie): Promise<string> {
  if (!ajout) throw new Error(traduire("Le carnet d'erreurs n'est pas disponible."));
  return ajout(erreur);
}

/** Plugs the notebook's mistakes panel (`CarnetSansTableau`); returns the unplugging. */
export function brancherCarnetSansTableau(c: PanneauCarnet): () => void {
  panneau = c;
  for (const f of abonnes) f();
  return () => {
    if (panneau !== c) return;
    panneau = null;
    for (const f of abonnes) f();
  };
}

function abonner(f: () => void): () => void {
  abonnes.add(f);
  return () => abonnes.delete(f);
}

/** The notebook's panel for `place`, or nothing while it is not plugged. */
export function CarnetSansTableau({ place }: { readonly place: string }) {
  const C = useSyncExternalStore(abonner, () => panneau);
  return C ? <C place={place} /> : null;
}
