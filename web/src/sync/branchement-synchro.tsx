// The synchronise button of this window, for the settings dialog's
// "Synchroniser" row, and the run that follows linking with iCloud (both
// plugged in by the window's wiring list, frame/branchements.ts). The
// button and the run are not on the first screen: their modules load the
// first time either is needed, or with the pages' modules when the window is
// idle.
import { basePrete } from "../db";
import { composantDiffere } from "../lib/differe";
import type { ServicesSynchroniser } from "./BoutonSynchroniser";
import { reunirDeux } from "./index";

/** What the settings dialog's row gives its button. */
interface ProprietesSynchroniser {
  readonly fini: () => void;
}

const synchronisation = () => import("./synchro-fenetre");

export const BoutonDeLaFenetre = composantDiffere<ProprietesSynchroniser>(async () => {
  const [{ BoutonSynchroniser }, { retirerLesAbsents, synchroniser }] = await Promise.all([import("./BoutonSynchroniser"), synchronisation()]);
  const services: ServicesSynchroniser = {
    // A run asked for while the review logs still load (the home screen is drawn before them) waits for them.
    synchroniser: async (surEtape) => {
      await basePrete();
      return synchroniser(surEtape);
    },
    retirerLesAbsents,
    reunirDeux,
  };
  return ({ fini }: ProprietesSynchroniser) => <BoutonSynchroniser services={services} fini={fini} />;
});

/** The run that follows linking with iCloud. */
export const synchroniserApresLiaison = async (): Promise<unknown> => (await synchronisation()).synchroniser();
