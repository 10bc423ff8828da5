// Annotated copies: the public face of web/src/cours/annote, and the
// window's own set over its local database, course files and bridge. The
// drawing runs in a worker; the projection runs in the main window only.
import { createElement } from "react";
import * as db from "../../db";
import { pdfDechiffrer, revealPath, vaultExists, vaultPath, vaultRead, vaultWrite } from "../../lib/bridge";
import { estFenetreSecondaire } from "../../lib/fenetres";
import { traduire } from "../../lib/i18n";
import { listerAnnotations, listerErreurs } from "../annotations";
import { brancherAtelier } from "../atelier/crochets";
import { adoptionPermise, brancherCopieAnnotee, documentUrl, lireDocFiles, relForDoc, retirerFichier } from "..";
import { creerAnnotes, type DocumentAnnote } from "./annotes";
import { BoutonExportAnnote } from "./BoutonExport";
import { fabriquerDansUnWorker } from "./executeur";

export {
  CLE_PROJECTION_ANNOTEE,
  DELAI_PROJECTION_ANNOTEE,
  LOG_FABRICATION,
  LOG_PROJECTION_ECHOUEE,
  PLAFOND_ANNOTE,
  VERSION_ANNOTE,
  cheminAnnote,
  creerAnnotes,
  estCheminDeCopie,
  messageExport,
  nomAnnote,
  signatureDe,
  type AccesAnnotes,
  type Annotes,
  type DocumentAnnote,
  type EntreeAnnote,
} from "./annotes";
export { BoutonExportAnnote, DUREE_MESSAGE_EXPORT } from "./BoutonExport";
// The drawing itself (./dessin, with pdf-lib) is reached only from the worker.
export type { CopieDessinee, EntreeDessin, Fabrication } from "./dessin";
export * from "./mise-en-page";

const modifierMetaDeLaBase = (db as { modifierMeta?: (cle: string, calcul: (ancien: unknown) => { valeur: unknown } | null) => Promise<boolean> }).modifierMeta;

const annotes = creerAnnotes({
  getMeta: (cle) => db.localDB.getMeta(cle),
  setMeta: (cle, valeur) => db.localDB.setMeta(cle, valeur),
  ...(modifierMetaDeLaBase ? { modifierMeta: modifierMetaDeLaBase } : {}),
  documents: () => db.localDB.getAllSync("documents"),
  document: (id) => db.localDB.getSync("documents", id),
  lignesAnnotations: () => db.localDB.valeurs("doc_annotations"),
  lignesErreurs: () => db.localDB.valeurs("mistakes"),
  listerAnnotations,
  listerErreurs: (documentId) => listerErreurs({ documentId }),
  relForDoc: (id) => relForDoc(id),
  lireDocFiles,
  vaultExists,
  vaultRead,
  vaultWrite,
  vaultPath,
  retirerFichier: (rel) => retirerFichier(rel, "[annoté]"),
  async octetsAilleurs(id) {
    const reponse = await fetch(await documentUrl({ id }));
    if (!reponse.ok) throw new Error(traduire("document illisible ({statut})", { statut: reponse.status }));
    return new Uint8Array(await reponse.arrayBuffer());
  },
  revealPath,
  fabriquer: (entree) => fabriquerDansUnWorker(entree),
  dechiffrer: pdfDechiffrer,
  adoptionPermise: () => adoptionPermise().ok,
  ecouterChangements(rappel) {
    if (typeof window === "undefined") return () => undefined;
    const ecouteur = (): void => rappel();
    window.addEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
    return () => window.removeEventListener(db.EVENEMENT_CHANGEMENT, ecouteur);
  },
});

export const { signatureAnnote, entreeAnnote, etatCopieAnnotee, fabriquerAnnote, ecrireAnnote, exporterAnnote, projeterAnnotes } = annotes;

/** Starts the annotated-copy projection of the main window (nothing in a secondary window); answers its stop. */
export function demarrerProjectionAnnotee(): () => void {
  if (estFenetreSecondaire()) return () => undefined;
  return annotes.demarrerProjectionAnnotee();
}

function documentDe(id: string): DocumentAnnote | null {
  const ligne = db.localDB.getSync("documents", id);
  if (!ligne || ligne.deleted_at != null) return null;
  return { id, kind: String(ligne.kind ?? ""), title: typeof ligne.title === "string" ? ligne.title : null };
}

/** Puts the export button into the workshop's header, and tells the group workspace whether a copy is up to date. */
export function brancherCopiesAnnotees(): void {
  brancherAtelier({ export: (documentId) => createElement(BoutonExportAnnote, { document: documentDe(documentId), exporter: exporterAnnote }) });
  brancherCopieAnnotee(etatCopieAnnotee);
}
