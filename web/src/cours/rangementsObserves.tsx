// The screens' side of the rangements: a chapter's list read again at every
// change event, and the import into a chapter with its question and its
// in-progress flag. The rules live in rangements.ts.
import { useCallback, useEffect, useRef, useState } from "react";
import { api } from "../api";
import { EVENEMENT_CHANGEMENT } from "../db";
import { serviceChoix, serviceSaisie } from "../lib/dialogues";
import { importerDansRangement, type BilanImport, type Destination, type Rangement, type Rangements } from "./rangements";

/** A chapter's rangements, read again at every change event. */
export function rangementsObserves(rangements: Pick<Rangements, "listerRangements">, chapterId: string | null): Rangement[] {
  const lire = useCallback(() => (chapterId ? rangements.listerRangements(chapterId) : []), [rangements, chapterId]);
  const [liste, setListe] = useState<Rangement[]>(lire);
  useEffect(() => {
    const relire = (): void => setListe(lire());
    relire();
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, [lire]);
  return liste;
}

export interface ImportDansRangement {
  readonly importer: (fichiers: readonly File[], destination?: Destination) => Promise<BilanImport>;
  readonly enCours: boolean;
}

/**
 * Imports files into a chapter through the facade's `uploadDocument`,
 * asking where to file them when the chapter has rangements. `enCours` is
 * cleared at the end, even after a failure.
 */
export function importDansRangement(
  rangements: Pick<Rangements, "listerRangements" | "creerRangement">,
  chapterId: string | null,
  apresChaque: () => void,
): ImportDansRangement {
  const choisir = serviceChoix();
  const saisir = serviceSaisie();
  const [enCours, setEnCours] = useState(false);
  const rappel = useRef(apresChaque);
  rappel.current = apresChaque;
  const importer = useCallback(
    async (fichiers: readonly File[], destination?: Destination): Promise<BilanImport> => {
      setEnCours(true);
      try {
        return await importerDansRangement(
          { rangements, choisir, saisir, importer: (f, cible) => api.uploadDocument(f, cible) },
          chapterId,
          fichiers,
          destination,
          () => rappel.current(),
        );
      } finally {
        setEnCours(false);
      }
    },
    [rangements, chapterId, choisir, saisir],
  );
  return { importer, enCours };
}
