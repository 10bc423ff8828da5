// English texts of the shared page modules (bridge, dialogs, key names, card
// types…), keyed by their French text. Each shared module adds its texts here.
import type { Dictionnaire } from "../types";

export const lib: Dictionnaire = {
  // Page bridge
  "Choisir le dossier Velunara": "Choose the Velunara folder",
  "« {nom} » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie.":
    "“{nom}” hasn't arrived from iCloud yet. Check your connection, then try again.",
};
