// The exam pages the route table loads on demand.
export { QcmSession, Seance, preparerSeance, questionsDeSerie, titreRattrapage, type EtatNavigationSeance, type Rejeu } from "./QcmSession";
export { EditeurSerie, QuestionEditeur, ApercuQuestion, statutsAjustes, useChangements } from "./EditeurSerie";
export { EchangeEpreuve, type GestesEchange } from "./EchangeEpreuve";
export { CopieCorrigee, type ActionCopie, type ProprietesCopie } from "./copie";
export { TailleTexte } from "./TailleTexte";
export { QcmCopie, Copie, relireCopie, LIEN_HISTORIQUE, type CopieRelue } from "./QcmCopie";
export { Qcm, PageEpreuves, SectionsEpreuves, VignetteEpreuve, brancherFeuilleQcm, ouvrirImportEpreuve, dessinerAPart, preparerListesAuRepos, preparerReponsesAuRepos, preparerReponsesDeLaFenetre, ongletInitial, CLE_REPLIS_EPREUVES, type FeuilleInstructions, type Onglet } from "./Qcm";
export { HistoriqueCopies, GroupeCopies, ChaineCopies } from "./HistoriqueCopies";
export { CarnetSansTableau, brancherCarnet, brancherCarnetSansTableau } from "./carnet";
export { FeuilleIA } from "../feuille-ia/FeuilleIA";
