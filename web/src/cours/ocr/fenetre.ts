// The recognition states of the documents open in this window's workshop
// screens, by document id: two panes on one document share one state. An
// entry lives while a screen holds it; the last one to let go closes it.
import type { EtatOcr, InstantaneOcr } from "./etat";
import { creerEtatOcr, type ServicesEtatOcr } from "./etat";
import type { MotOcr } from "./regles";
import { declarerPrises, noterPrise } from "../../lib/prises";

const VIDE: InstantaneOcr = Object.freeze({ pages: new Map<number, never>(), pret: false, avance: null, suspendu: false, faites: new Set<number>(), file: [] });

const etats = new Map<string, { etat: EtatOcr; prises: number; fin: () => void }>();
const ecouteurs = new Set<() => void>();
let services: ServicesEtatOcr | null = null;

const signaler = (): void => {
  for (const e of [...ecouteurs]) e();
};

/** Binds where this window's results are read and forgotten. */
declarerPrises("cours.servicesOcr");
export function brancherServicesOcr(s: ServicesEtatOcr): void {
  noterPrise("cours.servicesOcr");
  services = s;
}

/** A screen holds a document's state; answers its release. */
export function prendreEtatOcr(documentId: string): { etat: EtatOcr; rendre: () => void } {
  let entree = etats.get(documentId);
  if (!entree) {
    if (!services) throw new Error("reconnaissance non branchée");
    const etat = creerEtatOcr(services);
    entree = { etat, prises: 0, fin: etat.ecouter(signaler) };
    etats.set(documentId, entree);
    etat.changerDocument(documentId);
    signaler();
  }
  entree.prises++;
  const tenue = entree;
  let rendue = false;
  return {
    etat: tenue.etat,
    rendre() {
      if (rendue) return;
      rendue = true;
      if (--tenue.prises > 0) return;
      tenue.fin();
      tenue.etat.fermer();
      if (etats.get(documentId) === tenue) etats.delete(documentId);
      signaler();
    },
  };
}

export function etatOcrDe(documentId: string): EtatOcr | null {
  return etats.get(documentId)?.etat ?? null;
}

export function instantaneOcr(documentId: string): InstantaneOcr {
  return etats.get(documentId)?.etat.instantane() ?? VIDE;
}

/** Listens to every change of the open documents' recognition; answers the removal. */
export function ecouterOcrFenetre(rappel: () => void): () => void {
  ecouteurs.add(rappel);
  return () => void ecouteurs.delete(rappel);
}

export function motsOcrDe(documentId: string, page: number): readonly MotOcr[] | null {
  const r = instantaneOcr(documentId).pages.get(page);
  return r && r.mots.length > 0 ? r.mots : null;
}

export function texteOcrDe(documentId: string, page: number): string | null {
  const r = instantaneOcr(documentId).pages.get(page);
  return r && r.texte ? r.texte : null;
}
