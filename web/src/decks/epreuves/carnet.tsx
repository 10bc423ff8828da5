// Where the exam screens meet the mistakes notebook. A mistake goes to the
// notebook's store (loaded when first needed; a test may plug another with
// `brancherCarnet`); a refusal reaches the sheet, which keeps its button
// enabled and says why. The notebook's mistakes panel is plugged in by the
// notebook screens (`brancherCarnetSansTableau`); until then it draws nothing.
import type { ComponentType } from "react";
import { useSyncExternalStore } from "react";
import type { ErreurDeCopie } from "./feuille";
import { declarerPrises, noterPrise } from "../../lib/prises";

export type AjoutErreur = (erreur: ErreurDeCopie) => Promise<string>;

/** The notebook's mistakes panel for one place of the program. */
export type PanneauCarnet = ComponentType<{ readonly place: string }>;

let ajout: AjoutErreur | null = null;
let panneau: PanneauCarnet | null = null;
const abonnes = new Set<() => void>();

/** Plugs another store in place of the notebook's `ajouterErreur`; returns the unplugging. */
export function brancherCarnet(f: AjoutErreur): () => void {
  ajout = f;
  return () => {
    if (ajout === f) ajout = null;
  };
}

/** Adds a mistake to the notebook; rejects when the notebook refuses it. */
export async function ajouterErreurAuCarnet(erreur: ErreurDeCopie): Promise<string> {
  const f = ajout ?? (await import("../../cours/annotations")).ajouterErreur;
  return f({ ...erreur });
}

/** Plugs the notebook's mistakes panel (`CarnetSansTableau`); returns the unplugging. */
declarerPrises("epreuves.carnetSansTableau");
export function brancherCarnetSansTableau(c: PanneauCarnet): () => void {
  noterPrise("epreuves.carnetSansTableau");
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
