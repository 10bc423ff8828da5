// English texts of the settings frame, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const parametres: Dictionnaire = {
  // Start-up and root screens
  "Chargement…": "Loading…",
  "Base locale inaccessible": "Local database unavailable",
  "Réessayer": "Try again",
  "Retrouver mon dossier": "Find my folder",
  "Tes cours ne sont pas dans l'application : ils sont dans ton dossier Velunara, sur le disque. Le désigner ici suffit à tout retrouver.":
    "Your courses aren't inside the app: they're in your Velunara folder, on disk. Pointing to it here is all it takes to get everything back.",
  "Oups, une erreur est survenue": "Oops, something went wrong",
  "Recharger": "Reload",
  // Pages of the routes
  "Tableau de bord": "Dashboard",
  "Séance d'autotest": "Self-test sitting",
  "Session de QCM": "MCQ session",
  "Copie corrigée": "Corrected answer sheet",
  "Années": "Years",
  "Semestres": "Semesters",
  "Matières": "Subjects",
  "Chapitres": "Chapters",
  "Chapitre": "Chapter",
  "Réviser partiels": "Exam revision",
  "S'auto-tester": "Self-test",
  "Atelier": "Workshop",
  // Shell: navigation and title bar
  "Chercher un poly": "Search handouts",
};
