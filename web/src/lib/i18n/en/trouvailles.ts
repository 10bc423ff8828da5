// English texts of the course files found in the folder, their adoption, the
// clean-up lists, the course imports and the group workspace, keyed by their
// French text.
import type { Dictionnaire } from "../types";

export const trouvailles: Dictionnaire = {
  "« {nom} » est déjà dans l'app ({chemin})": "“{nom}” is already in the app ({chemin})",
  "Ce fichier ne peut pas être ajouté : {chemin}": "This file can't be added: {chemin}",
  "sans titre": "untitled",
};
