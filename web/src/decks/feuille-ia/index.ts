// The instruction sheet. The deck list offers it as "Générer des flashcards",
// the exam page as "Générer un QCM" (both plugged by the window's wiring list).
export { FeuilleIA, consigne, copierConsigne, COPIE_REFUSEE, DUREE_COPIEE_MS, type GenreFeuille, type ProprietesFeuilleIA } from "./FeuilleIA";
