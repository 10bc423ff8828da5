// The synchronise button, plugged into the settings dialog's "Synchroniser"
// row for this window, and the run that follows linking with iCloud.
import { basePrete } from "../db";
import { brancherSynchroniser } from "../frame/reglages";
import { BoutonSynchroniser, type ServicesSynchroniser } from "./BoutonSynchroniser";
import { brancherSynchroniserApresLiaison, reunirDeux } from "./index";
import { retirerLesAbsents, synchroniser } from "./synchro-fenetre";

// A run asked for while the review logs still load (the home screen is drawn before them) waits for them.
const SERVICES: ServicesSynchroniser = {
  synchroniser: async (surEtape) => {
    await basePrete();
    return synchroniser(surEtape);
  },
  retirerLesAbsents,
  reunirDeux,
};

export function brancherSynchronisationDeLaFenetre(): void {
  brancherSynchroniser(({ fini }) => <BoutonSynchroniser services={SERVICES} fini={fini} />);
  brancherSynchroniserApresLiaison(() => synchroniser());
}
