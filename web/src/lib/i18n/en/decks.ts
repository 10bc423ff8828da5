// English texts of decks, review and deck exchange, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const decks: Dictionnaire = {
  // Notes and cards
  "Ce deck n'existe plus. Choisis un autre deck avant d'enregistrer.": "This deck no longer exists. Choose another deck before saving.",
  "Note introuvable.": "Note not found.",
  "Basique": "Basic",
  "Inversée": "Reversed",
  "Saisie": "Type-in",
  "Formule": "Formula",
  "Carte": "Card",
  "(carte sans texte)": "(card without text)",
  "(deck supprimé)": "(deleted deck)",
  // Ratings
  "Encore": "Again",
  "Difficile": "Hard",
  "Bien": "Good",
  "Facile": "Easy",
  // Difficulty bands
  "Nouvelles": "New",
  "Faciles": "Easy",
  "Moyennes": "Medium",
  "Difficiles": "Hard",
  "Très difficiles": "Very hard",
  "Cette carte n'existe plus.": "This card no longer exists.",
};
