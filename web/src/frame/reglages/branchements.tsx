// Panels of the settings dialog that other parts of the program provide,
// each plugged in once at start by the window's wiring list; until then its row or tab is
// left out.
//   brancherReglagesEtude   the study settings for all decks ("Étude" tab)
//   brancherSynchroniser    the synchronise button of the "Synchroniser" row;
//                           it calls `fini` when a run ends
//   brancherLigneICloud     the iCloud row of the folder panel
import { useSyncExternalStore, type ComponentType } from "react";
import { declarerPrises, noterPrise } from "../../lib/prises";

export interface ProprietesSynchroniser {
  readonly fini: () => void;
}

interface Branches {
  etude: ComponentType | null;
  synchroniser: ComponentType<ProprietesSynchroniser> | null;
  icloud: ComponentType | null;
}

const branches: Branches = { etude: null, synchroniser: null, icloud: null };
const abonnes = new Set<() => void>();
let version = 0;

declarerPrises("reglages.etude", "reglages.synchroniser", "reglages.icloud");

function brancher<K extends keyof Branches>(cle: K, composant: Branches[K]): void {
  if (composant) noterPrise(`reglages.${cle}`);
  branches[cle] = composant;
  version++;
  for (const f of abonnes) f();
}

export const brancherReglagesEtude = (c: ComponentType): void => brancher("etude", c);
export const brancherSynchroniser = (c: ComponentType<ProprietesSynchroniser>): void => brancher("synchroniser", c);
export const brancherLigneICloud = (c: ComponentType): void => brancher("icloud", c);

/** The plugged panels, redrawing when one arrives. */
export function branchesObservees(): Readonly<Branches> {
  useSyncExternalStore(
    (f) => {
      abonnes.add(f);
      return () => abonnes.delete(f);
    },
    () => version,
  );
  return branches;
}
