// The synchronise button, plugged into the settings dialog's "Synchroniser"
// row for this window, and the run that follows linking with iCloud.
import { brancherSynchroniser } from "../frame/reglages";
import { BoutonSynchroniser, type ServicesSynchroniser } from "./BoutonSynchroniser";
import { brancherSynchroniserApresLiaison, reunirDeux } from "./index";
import { retirerLesAbsents, synchroniser } from "./synchro-fenetre";

const SERVICES: ServicesSynchroniser = { synchroniser, retirerLesAbsents, reunirDeux };

export function brancherSynchronisationDeLaFenetre(): void {
  brancherSynchroniser(({ fini }) => <BoutonSynchroniser services={SERVICES} fini={fini} />);
  brancherSynchroniserApresLiaison(() => synchroniser());
}
