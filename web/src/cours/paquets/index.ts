// Work bundles: the public face of web/src/cours/paquets, and the window's
// own set, built over its local database, course files and notebook. The
// store asks for a bundle after each change of a mistake or an attachment
// (`brancherPaquets`), the workshop writes it when it closes.
import * as db from "../../db";
import { brancherPaquets, listerAnnotations, listerErreurs, listerPieces } from "../annotations";
import { carnetFiles, lireDocFiles, lireFichierCarnet, relForDoc, retirerFichier } from "..";
import { vaultWrite } from "../../lib/bridge";
import { creerPaquets } from "./paquets";

export { DELAI_PAQUET, LOG_PAQUET_ECHEC, cheminPaquet, creerPaquets, type AccesPaquets, type Paquets } from "./paquets";
export { VERSION_PAQUET, dateLongueFr, donneesJson, extensionPiece, nomCapture, nomPiece, notesMarkdown } from "./contenu";

const paquets = creerPaquets({
  titreDocument(id) {
    const doc = db.localDB.getSync("documents", id);
    if (!doc || doc.deleted_at != null) return undefined;
    return typeof doc.title === "string" && doc.title.trim() !== "" ? doc.title : null;
  },
  relForDoc: (id) => relForDoc(id),
  lireDocFiles,
  listerErreurs: (documentId) => listerErreurs({ documentId }),
  listerAnnotations,
  listerPieces: (documentId) => listerPieces({ documentId }),
  lireFichierCarnet,
  cheminCarnet: (cle) => carnetFiles.chemin(cle),
  vaultWrite,
  retirerFichier: (rel) => retirerFichier(rel, "[paquet]"),
  maintenant: () => Date.now(),
});

export const { ecrirePaquet, planifierPaquet, viderPaquetsEnAttente } = paquets;

/** Plugs the bundles into the store of this window; answers the unplugging. */
export function brancherPaquetsDeLaFenetre(): () => void {
  brancherPaquets(planifierPaquet);
  return () => brancherPaquets(null);
}
