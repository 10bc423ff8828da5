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
  // Attachments of a document
  "Pièces jointes": "Attachments",
  "Qu'est-ce que tu accroches ?": "What are you attaching?",
  Photo: "Photo",
  Vocal: "Voice",
  Lien: "Link",
  "Joindre un PDF, un Word, un tableur": "Attach a PDF, a Word file, a spreadsheet",
  "Coller une capture, ou choisir une image du Finder": "Paste a screenshot, or pick a picture from the Finder",
  "Dicter un mémo au micro": "Record a memo with the microphone",
  "Garder l'adresse d'une page web": "Keep the address of a web page",
  "Un PDF, un Word, une photo du cahier. Le fichier est copié dans le dossier du groupe, à côté du poly dont il parle.":
    "A PDF, a Word file, a photo of your notebook. The file is copied into the group's folder, next to the handout it's about.",
  "Choisir un fichier": "Choose a file",
  "Une capture d'écran, la photo du tableau, un bout de diaporama. Colle-la ({raccourci}) — ou va la chercher dans le Finder.":
    "A screenshot, a photo of the board, a piece of a slideshow. Paste it ({raccourci}) — or get it from the Finder.",
  "Coller la photo": "Paste the photo",
  "Le presse-papier ne se laisse pas lire : fais {raccourci} ici.": "The clipboard can't be read: press {raccourci} here.",
  "Titre du mémo (facultatif) — ex. : ce que je n'ai pas compris": "Memo title (optional) — e.g. what I didn't understand",
  "Enregistrer un mémo": "Record a memo",
  "Arrêter ({secondes} s)": "Stop ({secondes} s)",
  "Micro refusé. Autorise-le dans les réglages, ou dépose un fichier audio.": "Microphone refused. Allow it in the settings, or drop an audio file.",
  "Micro indisponible ici. Dépose un fichier audio à la place.": "No microphone here. Drop an audio file instead.",
  "Nom du lien (facultatif)": "Link name (optional)",
  "Accrocher le lien": "Attach the link",
  "Seules les adresses web (http ou https) peuvent être gardées.": "Only web addresses (http or https) can be kept.",
  "Ce lien n'est pas une adresse web : il n'est pas ouvert.": "This link isn't a web address: it isn't opened.",
  "Rien d'accroché à ce poly. Le TD corrigé, la photo du tableau, le mémo vocal de la fin du cours : tout ce qui va AVEC le document se range ici.":
    "Nothing attached to this handout. The corrected tutorial, the photo of the board, the voice memo from the end of class: everything that goes WITH the document is kept here.",
  "Retirer cette pièce": "Remove this attachment",
  // Notebook form and side panel
  "Ce que j'ai raté (titre court)": "What I got wrong (short title)",
  "État": "State",
  "Retirer le passage cité": "Remove the quoted passage",
  "Retirer la capture": "Remove the capture",
  "Tire un rectangle sur le document…": "Draw a rectangle on the document…",
  "Capturer un passage": "Capture a passage",
  "Pourquoi je me suis trompé, ce qu'il faut retenir…": "Why I got it wrong, what to remember…",
  "Ajouter au carnet": "Add to the notebook",
  Notes: "Notes",
  Erreurs: "Mistakes",
  "Rien dans le carnet pour ce document. Prends l'outil « erreur » et cadre ce que tu as raté, ou sélectionne le passage puis écris ici.":
    "Nothing in the notebook for this document. Take the “mistake” tool and frame what you got wrong, or select the passage and write here.",
};
