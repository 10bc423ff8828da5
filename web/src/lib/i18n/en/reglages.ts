// English texts of the settings panels, the vault, iCloud and search, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const reglages: Dictionnaire = {
  // First-run folder choice
  "Où ranger tes cours ?": "Where should your courses live?",
  "Velunara garde tout sur ton disque : la base de révision, tes polys et tes decks. Tu peux réviser, créer des cartes et lire tes documents sans connexion.":
    "Velunara keeps everything on your disk: the review database, your handouts and your decks. You can review, make cards and read your documents offline.",
  "Choisir le dossier": "Choose the folder",
  "Préparation…": "Getting ready…",
  "Le dossier contiendra {db}, {cours} et {decks}. Tu pourras le sauvegarder ou le déplacer comme n'importe quel dossier.":
    "The folder will hold {db}, {cours} and {decks}. You can back it up or move it like any other folder.",
  "Tu utilisais {ancien} ? Choisis ton dossier {dossier} existant : tout y est repris tel quel, rien n'est effacé ni renommé.":
    "Were you using {ancien}? Choose your existing {dossier} folder: everything in it is taken over as is, nothing is deleted or renamed.",
  "dossier inutilisable": "unusable folder",
  // Folder panel
  "Dossier Velunara": "Velunara folder",
  "Tes cours sont dans {icloud}, dossier {velunara} : tu les retrouves dans le Finder et dans l'app Fichiers. Ta base de révision reste sur cet appareil.":
    "Your courses are in {icloud}, in the {velunara} folder: you'll find them in the Finder and in the Files app. Your review database stays on this device.",
  "Renommer ou déplacer ne {recopie} : le dossier bouge, l'application suit. Tu peux aussi le renommer depuis le Finder, elle le retrouvera.":
    "Renaming or moving {recopie}: the folder moves, the app follows. You can also rename it from the Finder, the app will find it.",
  "recopie rien": "copies nothing",
  "Renommer": "Rename",
  "Déplacer": "Move",
  "Changer de dossier {copie} (base, polys, decks) : l'ancien dossier reste intact et te sert de sauvegarde. C'est le geste pour passer sur un autre disque.":
    "Changing folders {copie} (database, handouts, decks): the old folder stays intact and serves as your backup. That's the way to move to another disk.",
  "copie tout": "copies everything",
  "Changer de dossier": "Change folder",
  "Copie en cours…": "Copying…",
  "Copie vers {chemin}… Ça peut prendre un moment sur de gros polys. Rien n'est supprimé.":
    "Copying to {chemin}… This can take a while with large handouts. Nothing is deleted.",
  "Dossier déplacé — rien n'a été copié.": "Folder moved — nothing was copied.",
  "{n} fichier copié — {taille}.": "{n} file copied — {taille}.",
  "{n} fichiers copiés — {taille}.": "{n} files copied — {taille}.",
  "Utiliser « {nom} » ?": "Use “{nom}”?",
  "Tout est COPIÉ vers {chemin} : base de révision, polys et decks. L'ancien dossier n'est pas touché et te sert de sauvegarde — tu pourras le supprimer toi-même plus tard, une fois rassuré.":
    "Everything is COPIED to {chemin}: review database, handouts and decks. The old folder isn't touched and serves as your backup — you can delete it yourself later, once you're reassured.",
  "Copier et utiliser ce dossier": "Copy and use this folder",
  "la nouvelle base n'a pas pu être ouverte": "the new database couldn't be opened",
  "Renommer le dossier": "Rename the folder",
  "Le dossier change de nom sur le disque, sans rien recopier. Tes cours, decks et révisions restent où ils sont.":
    "The folder is renamed on disk, without copying anything. Your courses, decks and reviews stay where they are.",
  "Où déplacer le dossier Velunara ?": "Where should the Velunara folder go?",
  // Sizes
  "{n} o": "{n} B",
  "Ko": "KB",
  "Mo": "MB",
  "Go": "GB",
  "To": "TB",
  ",": ".",
  // Title-bar badges
  "Disque local inaccessible": "Local disk unavailable",
  "Écriture locale impossible : {erreur}. Vérifie que le dossier Velunara est bien accessible.":
    "Couldn't write locally: {erreur}. Check that the Velunara folder is accessible.",
  "Des fichiers n'ont pas pu partir dans iCloud": "Some files couldn't be uploaded to iCloud",
  "iCloud plein": "iCloud full",
  "Envoi iCloud bloqué": "iCloud upload blocked",
  "{rien} : tout est en sécurité sur {appareil}.": "{rien}: everything is safe on {appareil}.",
  "Rien n'est perdu": "Nothing is lost",
  "Ton iCloud est plein.": "Your iCloud is full.",
  "iCloud refuse l'envoi pour l'instant.": "iCloud is refusing uploads for now.",
  "{n} fichier ({taille}) n'a pas pu y partir.": "{n} file ({taille}) couldn't be uploaded.",
  "{n} fichiers ({taille}) n'ont pas pu y partir.": "{n} files ({taille}) couldn't be uploaded.",
  "Tes dernières révisions et modifications non plus.": "Neither could your latest reviews and changes.",
  "Ton autre appareil ne les verra qu'une fois envoyés.": "Your other device will only see them once they're uploaded.",
  "Ton autre appareil ne les verra qu'une fois envoyé.": "Your other device will only see it once it's uploaded.",
  "Message d'iCloud : « {message} »": "Message from iCloud: “{message}”",
  "Pour débloquer : libère de la place dans iCloud ({ou}), ou passe à un abonnement iCloud+.":
    "To unblock it: free up space in iCloud ({ou}), or upgrade to an iCloud+ plan.",
  "Vérifie que tu es connecté à Internet et à iCloud ({ou}).": "Check that you're connected to the internet and to iCloud ({ou}).",
  "Réglages Système > ton nom > iCloud": "System Settings > your name > iCloud",
  "L'envoi reprendra tout seul, sans rien refaire dans Velunara.": "The upload will resume on its own, with nothing to redo in Velunara.",
  "Vérifier à nouveau": "Check again",

  // Data facade, web service and blob cache
  "Hors ligne": "Offline",
  "Réponse illisible du service": "Unreadable answer from the service",
  "Cette opération n'est pas encore disponible : {operation}": "This operation isn't available yet: {operation}",
  "Cet élément n'existe plus.": "This item no longer exists.",
  "Il faut un nom.": "A name is required.",
  "IndexedDB indisponible": "IndexedDB unavailable",
  "ouverture IndexedDB échouée": "couldn't open IndexedDB",
  "octets absents de cette machine : {cle}": "bytes not on this device: {cle}",
  "téléchargement blob échoué: {statut}": "blob download failed: {statut}",
  // Search palette
  "Chercher un poly…": "Search handouts…",
  "Encore un caractère…": "One more character…",
  "Aucun résultat pour « {q} ».": "No results for “{q}”.",
  "naviguer": "navigate",
  "ouvrir": "open",
  "Tout est cherché sur cet ordinateur : ça marche hors ligne.": "Everything is searched on this computer: it works offline.",
};
