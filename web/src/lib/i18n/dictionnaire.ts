// The English dictionary's areas, merged in this order by the translation
// module, a later area's entry replacing an earlier one for the same key (keys
// shared between areas always carry the same English text). Only English
// loads this module.
import type { Dictionnaire } from "./types";
import { atelier } from "./en/atelier";
import { bibliotheque } from "./en/bibliotheque";
import { decks } from "./en/decks";
import { lib } from "./en/lib";
import { natif } from "./en/natif";
import { parametres } from "./en/parametres";
import { planning } from "./en/planning";
import { qcm } from "./en/qcm";
import { reglages } from "./en/reglages";
import { studio } from "./en/studio";
import { trouvailles } from "./en/trouvailles";

export const ZONES: Readonly<Record<string, Dictionnaire>> = {
  atelier, bibliotheque, decks, lib, natif, parametres, planning, qcm, reglages, studio, trouvailles,
};
