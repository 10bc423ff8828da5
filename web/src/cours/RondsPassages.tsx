// The reading passes on screen: the passes read again at every change event,
// the six editable dots and the six read-only dots of an average. The rules
// of a click live in passages.ts (`clicSurRond`); this file asks and writes.
import { useCallback, useEffect, useState, type MouseEvent } from "react";
import * as db from "../db";
import { EVENEMENT_CHANGEMENT } from "../db";
import { serviceConfirmation, serviceSaisie } from "../lib/dialogues";
import { pluriel, traduire } from "../lib/i18n";
import { clicSurRond, creerPassages, minutesSaisies, PASSAGES_MAX, textePassages, type PassageLecture } from "./passages";

// The passes' reads and writes hold no state: this window's own binding.
const { lirePassages, lirePassagesParDocument, poserPassages, retirerPassagesAuDela } = creerPassages(db);

function relireALaDemande<T>(lire: () => T): { valeur: T; relire: () => void } {
  const [valeur, setValeur] = useState<T>(lire);
  const relire = useCallback(() => setValeur(lire()), [lire]);
  useEffect(() => {
    relire();
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, [relire]);
  return { valeur, relire };
}

/** Every document's passes, read again at every change event. */
export function passagesParDocumentObserves(): { parDocument: Map<string, PassageLecture[]>; relire: () => void } {
  const { valeur, relire } = relireALaDemande(lirePassagesParDocument);
  return { parDocument: valeur, relire };
}

const AUCUN: readonly PassageLecture[] = Object.freeze([]);

/** One document's passes in the map above (a shared empty list when none). */
export function passagesDuDocument(etat: { parDocument: ReadonlyMap<string, readonly PassageLecture[]> }, documentId: string): readonly PassageLecture[] {
  return etat.parDocument.get(documentId) ?? AUCUN;
}

/** One document's passes, read again at every change event. */
export function passagesObserves(documentId: string): { liste: PassageLecture[]; relire: () => void } {
  const lire = useCallback(() => lirePassages(documentId), [documentId]);
  const { valeur, relire } = relireALaDemande(lire);
  return { liste: valeur, relire };
}

export interface ChangementPassages {
  readonly declare: boolean;
  readonly minutes?: number | null;
}

export interface ProprietesRonds {
  readonly documentId: string;
  readonly passes: readonly PassageLecture[];
  readonly taille?: "petit" | "grand";
  /** The chrono's minutes (the workshop); without them the library asks. */
  readonly minutesMesurees?: number | null;
  /** The rhythm's hint, added to the tooltip. */
  readonly indice?: string | null;
  readonly onChange?: (c: ChangementPassages) => void;
}

/** The six editable dots of a document. A click never reaches what lies under them. */
export function RondsPassages({ documentId, passes, taille = "petit", minutesMesurees, indice, onChange }: ProprietesRonds) {
  const confirmer = serviceConfirmation();
  const saisir = serviceSaisie();
  const remplis = Math.min(PASSAGES_MAX, passes.length);

  const cliquer = async (e: MouseEvent, d: number): Promise<void> => {
    e.stopPropagation();
    e.preventDefault();
    const clic = clicSurRond(d, passes.length, minutesMesurees);
    if (clic.action === "retirer") {
      await retirerPassagesAuDela(documentId, clic.auDela);
      onChange?.({ declare: false });
    } else if (clic.action === "confirmer") {
      const oui = await confirmer({
        title: traduire("Déclarer {n} passages d'un coup ?", { n: clic.n }),
        message: traduire("À utiliser pour rattraper un poly déjà relu avant de le suivre ici. Ces passages sont enregistrés sans durée : on ne l'invente pas."),
        okLabel: traduire("Oui, {n} au total", { n: clic.total }),
      });
      if (!oui) return;
      await poserPassages(documentId, clic.total, null);
      onChange?.({ declare: true, minutes: null });
    } else {
      let minutes = clic.action === "poser" ? clic.minutes : null;
      if (clic.action === "demander") {
        minutes = minutesSaisies(
          await saisir({
            title: traduire("Combien de temps y as-tu passé ?"),
            message: traduire("En minutes. Laisse vide si tu ne sais plus — le passage compte quand même."),
            placeholder: "45",
            type: "number",
            okLabel: traduire("Enregistrer"),
          }),
        );
      }
      await poserPassages(documentId, d, minutes);
      onChange?.({ declare: true, minutes });
    }
  };

  return (
    <span className={`ronds-passages ${taille}`} title={textePassages(passes, indice)} onClick={(e) => e.stopPropagation()}>
      {Array.from({ length: PASSAGES_MAX }, (_, i) => {
        const rang = i + 1;
        const plein = rang <= remplis;
        const libelle = plein
          ? traduire("Passage {rang} sur {max} — cliquer pour revenir à {retour}", { rang, max: PASSAGES_MAX, retour: rang === remplis ? rang - 1 : rang })
          : pluriel(rang - remplis, "Déclarer {n} passage", "Déclarer {n} passages");
        return (
          <button key={rang} type="button" className={`rond${plein ? " plein" : ""}`} aria-label={libelle} onClick={(e) => void cliquer(e, rang)} />
        );
      })}
    </span>
  );
}

/** Six read-only dots showing an average number of passes. */
export function RondsMoyens({ valeur, titre, taille = "petit" }: { readonly valeur: number; readonly titre?: string; readonly taille?: "petit" | "grand" }) {
  const v = Math.min(PASSAGES_MAX, Math.max(0, Number.isFinite(valeur) ? valeur : 0));
  const remplis = Math.round(v);
  const n = v.toFixed(1);
  const t = titre ?? pluriel(v, "{n} passage en moyenne", "{n} passages en moyenne", { n });
  return (
    <span className={`ronds-passages moyens ${taille}`} title={t} role="img" aria-label={t}>
      {Array.from({ length: PASSAGES_MAX }, (_, i) => (
        <span key={i} className={`rond${i < remplis ? " plein" : ""}`} />
      ))}
    </span>
  );
}
