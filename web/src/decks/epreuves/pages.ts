// The exam pages the route table loads on demand.
export { QcmSession, Seance, preparerSeance, questionsDeSerie, titreRattrapage, type EtatNavigationSeance, type Rejeu } from "./QcmSession";
export { QcmListe } from "./QcmListe";
export { EditeurSerie, QuestionEditeur, ApercuQuestion, statutsAjustes, useChangements } from "./EditeurSerie";
export { EchangeEpreuve, type GestesEchange } from "./EchangeEpreuve";
export { CopieCorrigee, type ActionCopie, type ProprietesCopie } from "./copie";
export { TailleTexte } from "./TailleTexte";
export { QcmCopie, Copie, relireCopie, LIEN_HISTORIQUE, type CopieRelue } from "./QcmCopie";
