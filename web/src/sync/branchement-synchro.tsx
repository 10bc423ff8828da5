// The synchronise button, plugged into the settings dialog's "Synchroniser"
// row for this window, and the run that follows linking with iCloud. The
// button and the run are not on the first screen: their modules load the
// first time either is needed, or with the pages' modules when the window is
// idle.
import { basePrete } from "../db";
import { brancherSynchroniser, type ProprietesSynchroniser } from "../frame/reglages";
import { composantDiffere } from "../lib/differe";
import type { ServicesSynchroniser } from "./BoutonSynchroniser";
import { brancherSynchroniserApresLiaison, reunirDeux } from "./index";

const synchronisation = () => import("./synchro-fenetre");

const BoutonDeLaFenetre = composantDiffere<ProprietesSynchroniser>(async () => {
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

export function brancherSynchronisationDeLaFenetre(): void {
  brancherSynchroniser(BoutonDeLaFenetre);
  brancherSynchroniserApresLiaison(async () => (await synchronisation()).synchroniser());
}
