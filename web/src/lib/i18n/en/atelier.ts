// English texts of the reading workshop, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const atelier: Dictionnaire = {
  // Annotation types and mistake statuses
  Remarque: "Comment",
  Question: "Question",
  Surligné: "Highlighted",
  Piège: "Trap",
  Mémo: "Memo",
  Important: "Important",
  Définition: "Definition",
  "À retenir": "Key point",
  "À demander au prof": "Ask the professor",
  "À voir": "To review",
  "À reprendre au calme": "To go over later, calmly",
  Archivé: "Archived",
  "Compris — rangé, mais toujours relisible": "Understood: put away, but still readable",
  // Document viewer
  "Ouverture du document…": "Opening the document…",
  "page {n}…": "page {n}…",
  "document illisible": "unreadable document",
  "Ce document n'existe plus.": "This document no longer exists.",
  "Ce PDF est protégé par un mot de passe : Velunara ne peut pas l'ouvrir.":
    "This PDF is protected by a password: Velunara can't open it.",
  // Annotation, mistake and attachment store
  "Ce lien n'est pas gardé : seules les adresses http, https et mailto sont acceptées.":
    "This link was not kept: only http, https and mailto addresses are accepted.",
  // Annotation layer, post-its and margin cards
  "{type} : changer le type": "{type}: change the type",
  "Renoncer (Échap)": "Discard (Esc)",
  Renoncer: "Discard",
  Garder: "Keep",
  "Supprimer ce post-it": "Delete this sticky note",
  "Ta note…": "Your note…",
  Redimensionner: "Resize",
  "Remettre en face du passage": "Move back beside the passage",
  "Supprimer cette remarque": "Delete this comment",
  "Choisir le passage…": "Choose the passage…",
  "Choisir un autre passage pour cette remarque": "Choose another passage for this comment",
  "Ta remarque…": "Your comment…",
  "Sélectionne le nouveau passage sur la page.": "Select the new passage on the page.",
  // Mistakes notebook screens
  "p. {page}": "p. {page}",
  "Supprimer cette erreur": "Delete this mistake",
  "Passage capturé": "Captured passage",
  "Capture indisponible sur cet appareil.": "Capture not available on this device.",
  "État de cette erreur": "State of this mistake",
  "Erreurs à reprendre": "Mistakes to review",
  "Reprendre mon erreur": "Review my mistake",
  "Reprendre mes {n} erreurs": "Review my {n} mistakes",
  "Reprise du carnet": "Notebook review",
  "C'est acquis": "Got it",
  "Pas encore": "Not yet",
  "Rien à reprendre.": "Nothing to review.",
  "{n} erreur reprise.": "{n} mistake reviewed.",
  "{n} erreurs reprises.": "{n} mistakes reviewed.",
  "Les erreurs marquées « acquis » sortent de la file. Les autres y restent, et reviendront la prochaine fois.":
    "Mistakes marked “got it” leave the queue. The others stay, and will come back next time.",
  "Échec de l'enregistrement.": "Saving failed.",
  // Reading chrono
  "Chrono en pause. Il reprendra là où il s'est arrêté.": "Timer paused. It will resume where it stopped.",
  "Temps passé sur ce poly. Il sera enregistré avec le prochain passage déclaré.":
    "Time spent on this handout. It will be saved with the next logged pass.",
  "Reprendre le chrono": "Resume the timer",
  "Mettre le chrono en pause": "Pause the timer",
  "Montrer le chrono": "Show the timer",
  "Garder le chrono ouvert": "Keep the timer open",
  "Réduire le chrono à son icône": "Shrink the timer to its icon",
  "Réduire le chrono à son icône (il continue de compter)": "Shrink the timer to its icon (it keeps counting)",
};
