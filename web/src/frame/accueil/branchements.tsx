// Pieces of the home page that other parts of the program provide. Each is
// plugged in once at start by the window's wiring list; until then the page leaves it out.
//   brancherPanneauErreurs  the mistakes to redo and their one-by-one overlay
//   brancherNettoyage       the unreachable items: find, reattach, purge
import { useSyncExternalStore, type ComponentType } from "react";
import { declarerPrises, noterPrise } from "../../lib/prises";

export interface DocumentInvisible {
  readonly id: string;
  readonly title: string | null;
  readonly surDisque: boolean;
  readonly sizeBytes: number | null;
}
export interface NoteOrpheline {
  readonly id: string;
  readonly type: string;
  readonly cartes: number;
  readonly images: number;
}
export interface NoeudOrphelin {
  readonly id: string;
  readonly name: string | null;
  /** The kind's label, already in French ("Matière", "Chapitre"…). */
  readonly genre: string;
}
export interface Invisibles {
  readonly documents: readonly DocumentInvisible[];
  readonly notes: readonly NoteOrpheline[];
  readonly noeuds: readonly NoeudOrphelin[];
}
export interface EchecPurge {
  readonly element: string;
  readonly raison: string;
}
export interface Nettoyage {
  findInvisible(): Promise<Invisibles>;
  reattachNotes(noteIds: readonly string[], deckId: string): Promise<number>;
  /** Purges exactly the items given; answers the failures. */
  purgeInvisible(items: Invisibles): Promise<readonly EchecPurge[]>;
}

let panneauErreurs: ComponentType | null = null;
let nettoyage: Nettoyage | null = null;
const abonnes = new Set<() => void>();
let version = 0;

function annoncer(): void {
  version++;
  for (const f of abonnes) f();
}
const abonner = (f: () => void): (() => void) => {
  abonnes.add(f);
  return () => abonnes.delete(f);
};

declarerPrises("accueil.panneauErreurs", "accueil.nettoyage");

export function brancherPanneauErreurs(composant: ComponentType): void {
  noterPrise("accueil.panneauErreurs");
  panneauErreurs = composant;
  annoncer();
}

export function brancherNettoyage(n: Nettoyage): void {
  noterPrise("accueil.nettoyage");
  nettoyage = n;
  annoncer();
}

export function nettoyageBranche(): Nettoyage | null {
  useSyncExternalStore(abonner, () => version);
  return nettoyage;
}

/** The mistakes panel, when plugged in. */
export function PanneauErreursBranche() {
  useSyncExternalStore(abonner, () => version);
  const Panneau = panneauErreurs;
  return Panneau ? <Panneau /> : null;
}
