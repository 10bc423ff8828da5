// A review session over the in-memory deck operations: the real queue,
// grading and card tools on a small vault, with the test's clock.
import { coffre, type Coffre } from "../coffre";
import type { ServicesRevision } from "../../../src/decks/revision/seance";

export const MAINTENANT = Date.parse("2025-02-12T09:00:00.000Z");

export interface VaultDeRevision extends Coffre {
  services: ServicesRevision;
  /** Note ids whose deletion reached the facade. */
  supprimees: string[];
}

export function vaultDeRevision(): VaultDeRevision {
  const c = coffre(MAINTENANT);
  const supprimees: string[] = [];
  const services: ServicesRevision = {
    buildStudyQueue: (o) => c.ops.buildStudyQueue(o),
    reviewCardLocal: (id, note, ms) => c.ops.reviewCardLocal(id, note, ms),
    undoReviewLocal: (u) => c.ops.undoReviewLocal(u),
    suspendCardLocal: (id, flag) => c.ops.suspendCardLocal(id, flag),
    buryNote: (id) => c.ops.buryNote(id),
    unburyNote: (id) => c.ops.unburyNote(id),
    deleteNote: async (id) => {
      supprimees.push(id);
      await c.ops.removeFlashNote(id);
    },
    nextDueLocal: (d) => c.ops.nextDueLocal(d),
    plafondsDuJour: (d) => c.ops.plafondsDuJour(d),
    comptesParTranche: (p) => c.ops.comptesParTranche(p),
    maintenant: () => c.m.horloge.maintenant,
  };
  return { ...c, services, supprimees };
}

/** Lets pending promises and zero-delay timers run. */
export async function laisserFiler(fois = 3): Promise<void> {
  for (let i = 0; i < fois; i++) await new Promise((r) => setTimeout(r, 0));
}
