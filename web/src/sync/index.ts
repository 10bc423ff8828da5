// Synchronisation: the public face of web/src/sync. The equivalence of labels
// of the subject tree and the merges of equivalent rows, bound to the
// window's local database (`creerArbre` builds others, for tests); the device
// journals and the replication engine (`creerLien`, with its transport over
// the bridge and its base over a window's local database).
import { declarerPrises, noterPrise } from "../lib/prises";
import {
  appliquerDistant,
  groupeDistant,
  retenirLesChangements,
  flushLocalWrites,
  lireStore,
  initLocalDB,
  localDB,
  signalerMetaDistante,
  withBulkWrites,
  notifierChangement,
  observerLaMeta,
  observerLesEcritures,
  removeRow,
  setMetaDistante,
  writeRow,
} from "../db";
import { activerICloud, etatICloud, icloudEnvois, setVaultRoot, journalEmpreinte, toutTelecharger, vaultList, vaultRetirerSiVide } from "../lib/bridge";
// The tree's folder rule alone (no course-files state), so that this face does not import the course one.
import { dossiersDeLArborescence } from "../cours/arbre";
import { estFenetreSecondaire } from "../lib/fenetres";
import { pluriel, traduire } from "../lib/i18n";
import { baseDeFenetre, transportDuPont } from "./branchements";
import { elaguerDossiersVidesAvec } from "./elaguer";
import { accesArbreDe, creerArbre } from "./fusions";
import { creerLiaison } from "./liaison";
import { creerRattachement } from "./relier";

export {
  ABREVIATIONS,
  COLONNES_ARBRE,
  TABLES_ARBRE,
  choisirEquivalent,
  classeDeLibelle,
  comparerLibelles,
  comparerNoms,
  developperAbreviations,
  distanceEdition,
  estTableArbre,
  jetonsLibelle,
  libelleDe,
  normaliserLibelle,
  rangAnnee,
  rangSemestre,
  type Choix,
  type ClasseLibelle,
  type Niveau,
  type RangAnnee,
  type TableArbre,
} from "../lib/libelles";
export {
  META_FUSIONS,
  accesArbreDe,
  creerArbre,
  lireRecord,
  remplacerIds,
  resoudreFusions,
  type AccesArbre,
  type Arbre,
  type OptionsArbre,
  type RapportReunion,
  type Reunion,
  type Suggestion,
} from "./fusions";

export {
  AT_MAX,
  CLE_HLC,
  META_SYNCHRONISEES,
  PERIODE_PRESENCE,
  SEUIL_COMPACTAGE,
  TAILLE_MAX_ENVOI,
  cleLigne,
  cleMeta,
  decouperEnvois,
  diffMeta,
  fusionnerOps,
  fusionnerOpsParTranches,
  genreMeta,
  jsonCanonique,
  lireEnvoi,
  nomFichier,
  texteDeLigne,
  valeurBornee,
  replierMeta,
  validerOp,
  type EnvoiJournal,
  type GenreMeta,
  type OpJournal,
  type PresenceAppareil,
} from "./ops";
export {
  AVANCE_MAX,
  FICHIER_PRESENCE,
  MARQUEUR_EN_TELECHARGEMENT,
  creerLien,
  type BaseLien,
  type BilanTirage,
  type EntreesLien,
  type IdentiteJournal,
  type Lien,
  type ProgresTirage,
  type TransportJournal,
} from "./lien";
export { baseDeFenetre, transportDuPont, type BaseFenetre } from "./branchements";
export {
  instructionsDuRegistre,
  lectureDuRegistre,
  registreEnMemoire,
  type EnAttente,
  type LectureRegistre,
  type Registre,
  type RegistreEnMemoire,
} from "./registre";
export {
  CLE_APPAREIL,
  CLE_DOCS_VENUS,
  DELAI_ENVOI,
  ETAT_LIEN_INITIAL,
  PERIODE_CONTROLE,
  PERIODE_EMPREINTE,
  PERIODE_TIRAGE,
  creerLiaison,
  idAppareil,
  type Adoption,
  type BaseLiaison,
  type DependancesLiaison,
  type EtatLien,
  type IdentiteAppareil,
  type Liaison,
} from "./liaison";

const arbre = creerArbre(accesArbreDe({ localDB, writeRow, removeRow, notifierChangement }));

export const { equivalentExistant, reunirLesEquivalents, reunirDeux, remplacerPartout, suivreLesFusions, lireFusions } =
  arbre;

// The link of this window: replication between devices while the vault lives
// in iCloud Drive, and the link state that screens read.
const liaison = creerLiaison({
  base: { localDB, observerLesEcritures, observerLaMeta, notifierChangement },
  baseLien: baseDeFenetre({ localDB, appliquerDistant, groupeDistant, retenirLesChangements, setMetaDistante, lireStore, flushLocalWrites }),
  transport: transportDuPont(),
  etatICloud,
  icloudEnvois,
  toutTelecharger,
  journalEmpreinte,
  traduire,
  pluriel: (n, singulier, plurielFr) => pluriel(n, singulier, plurielFr),
  secondaire: estFenetreSecondaire,
  page: {
    visible: () => typeof document === "undefined" || document.visibilityState !== "hidden",
    surVisibilite: (rappel) => {
      if (typeof document !== "undefined") document.addEventListener("visibilitychange", rappel);
    },
    surDepart: (rappel) => {
      if (typeof window !== "undefined") window.addEventListener("pagehide", rappel);
    },
  },
  suivreLesFusions: () => arbre.suivreLesFusions(),
  reunirLesEquivalents: () => arbre.reunirLesEquivalents(),
});

export const {
  demarrerICloud,
  arreterLien,
  tirerMaintenant,
  controlerICloud,
  planifierEnvoi,
  etatLien,
  abonnerLien,
  iCloudActif,
  adoptionPermise,
  docsVenusDAilleurs,
  marquerDocsArrives,
  brancherFusionnerDoublonsICloud,
} = liaison;

export { elaguerDossiersVidesAvec, type AccesElagage } from "./elaguer";

/**
 * Removes the empty folders below `dossier` in this window's vault; below
 * "Cours" the folders of the library tree stay. Answers how many went.
 */
export function elaguerDossiersVides(dossier: string): Promise<number> {
  return elaguerDossiersVidesAvec(dossier, {
    lister: vaultList,
    retirerSiVide: vaultRetirerSiVide,
    gardes: (d) => (d === "Cours" ? dossiersDeLArborescence(localDB) : new Set<string>()),
  });
}

export {
  CLES_NATURELLES,
  cleNaturelle,
  hacherCle,
  SEPARATEUR_CHEMIN,
  TABLES_DE_CONTENU,
  copieRemappee,
  docFilesRenommes,
  ecrituresDeLiaison,
  ecrituresDeLiaisonPasAPas,
  exclusionsDeLiaison,
  metaDeLiaison,
  memoDeLiaison,
  planDeLiaison,
  planDeLiaisonPasAPas,
  type EtatCote,
  type MemoLiaison,
  type PlanLiaison,
} from "./plan-liaison";
export { ECRITURE_REFUSEE_APERCU, META_LIAISON, creerRattachement, type DependancesRattachement, type Rattachement } from "./relier";

// Where the vault synchronisation run plugs in (a no-op until it exists).
let synchroniserApresLiaison: () => Promise<unknown> = () => Promise.resolve();
declarerPrises("sync.synchroniserApresLiaison", "sync.fusionnerDoublonsICloud");
export function brancherSynchroniserApresLiaison(f: (() => Promise<unknown>) | null): void {
  if (f) noterPrise("sync.synchroniserApresLiaison");
  synchroniserApresLiaison = f ?? (() => Promise.resolve());
}

// Moving this window's vault into iCloud Drive, and linking it with courses already there.
export const { passerDansICloud, etatIci, lireICloudAvantLiaison, relierAvecFusion, localADesDonnees } = creerRattachement({
  localDB,
  withBulkWrites,
  flushLocalWrites,
  signalerMetaDistante,
  initLocalDB,
  setVaultRoot,
  etatICloud,
  activerICloud,
  transportConteneur: () => transportDuPont(true),
  synchroniser: () => synchroniserApresLiaison(),
  traduire,
  pluriel: (n, singulier, plurielFr) => pluriel(n, singulier, plurielFr),
});

export {
  LIBELLES_TABLES,
  QUOTA_OFFERT,
  autresAppareils,
  avertissementPlace,
  depuisQuand,
  messageDeplacement,
  suiviVague,
  type Vague,
} from "./textes-icloud";
