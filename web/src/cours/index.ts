// Course files: the public face of web/src/cours.
//
// The rules of names and places are pure (noms, arbre); the course files and
// the notebook files are built from `creerCoursFichiers` and `creerCarnet`
// over what they need (`AccesCours`).
export * from "./noms";
export {
  cibleDuFichier,
  destFolder,
  dossiersDeLArborescence,
  planDepuisSegmentsAvec,
  signatureArborescence,
  type ClasseLibelle,
  type ComparerLibelles,
  type LectureArbre,
  type Ligne,
  type PlanPlacement,
  type TableArbre,
} from "./arbre";
export type { AccesCours, AccesMeta, CacheBlobs, CreationArbre, FichiersCoffre, LienICloud } from "./acces";
export {
  CLE_DOC_FILES,
  CLE_EMPREINTES,
  DELAI_PROJECTION,
  creerCoursFichiers,
  type CoursFichiers,
  type DocumentRef,
  type Empreinte,
  type FichierAImporter,
  type OptionsImport,
} from "./fichiers";
export {
  CLE_CARNET_FILES,
  cleErreur,
  clePiece,
  creerCarnet,
  type Carnet,
  type DestinationCarnet,
  type FichierCarnet,
} from "./carnet";
