// Saving the event editor's draft: one record for an existing event or a
// single new one, one per week for a weekly series (at most 300, written in
// one bulk call), then the link between an exam and the deck deadlines
// (through `brancherEcheancesEditeur`; skipped while that is empty).
import type { Brouillon, EcheancesEditeur } from "./crochets";
import { enregistrementDuJour, joursRepetes, refusBrouillon, type Enregistrement } from "./grille";
import { COULEUR_EXAMEN, COULEUR_SANS_TYPE } from "./typage";

export interface AccesEnregistrement {
  createEvent(e: Enregistrement): Promise<{ id: string }>;
  createEventsBulk(liste: readonly Enregistrement[]): Promise<unknown>;
  updateEvent(id: string, e: Enregistrement): Promise<unknown>;
}

/** The colour the editor shows and stores: exam red, the type's colour, else the untyped grey. */
export function couleurResolue(b: Pick<Brouillon, "isExam" | "typeId">, types: readonly { id: string; color: string }[]): string {
  if (b.isExam) return COULEUR_EXAMEN;
  return types.find((t) => t.id === b.typeId)?.color ?? COULEUR_SANS_TYPE;
}

/**
 * Writes the draft. `revisions`: the state of "Réviser mes cartes avant
 * l'épreuve" (kept when the box is not shown). Answers the number of events
 * written. A draft that cannot be saved is refused before any write.
 */
export async function enregistrerBrouillon(
  b: Brouillon,
  couleur: string,
  revisions: boolean,
  acces: AccesEnregistrement,
  echeances: EcheancesEditeur | null,
): Promise<number> {
  const refus = refusBrouillon(b);
  if (refus !== null) throw new Error(refus);
  let id: string;
  if (b.id !== null) {
    id = b.id;
    await acces.updateEvent(id, enregistrementDuJour(b, b.day, couleur));
  } else if (b.repeat === "weekly") {
    const liste = joursRepetes(b.day, b.until).map((j) => enregistrementDuJour(b, j, couleur));
    await acces.createEventsBulk(liste);
    return liste.length; // a series gets no deadline
  } else {
    id = (await acces.createEvent(enregistrementDuJour(b, b.day, couleur))).id;
  }
  if (echeances) {
    if (b.isExam && b.subjectId !== null && revisions) {
      await echeances.setDeadline("examen", id, b.day);
      await echeances.applyTargetDeadline("examen", id, b.day);
    } else if (echeances.deadlineFor("examen", id)) {
      await echeances.removeDeadline("examen", id);
    }
  }
  return 1;
}
