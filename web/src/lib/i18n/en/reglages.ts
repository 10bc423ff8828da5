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
  // Settings dialog
  "Réglages ({touche})": "Settings ({touche})",
  "Réglages : {nom}": "Settings: {nom}",
  "Volets des réglages": "Settings tabs",
  "Général": "General",
  "Étude": "Study",
  "Dossier": "Folder",
  "Communauté": "Community",
  "Ce que tu utilises": "What you use",
  "Tes études": "Your studies",
  "Ajoute ce qui est propre à ta filière": "Add what's specific to your field",
  "Ce que tu éteins disparaît de la barre latérale. Rien n'est effacé : tout se rallume ici.":
    "What you turn off disappears from the sidebar. Nothing is deleted: you can turn it back on here.",
  "Filière": "Field",
  "Non précisées": "Not specified",
  "Année ?": "Year?",
  "Apparence": "Appearance",
  "Clair ou sombre": "Light or dark",
  "Automatique": "Automatic",
  "Velunara suit le réglage de l'appareil, y compris le mode automatique.": "Velunara follows the device's setting, including automatic mode.",
  "Langue": "Language",
  "Automatique : français, ou anglais hors d'un pays francophone.": "Automatic: French, or English outside French-speaking countries.",
  "Fenêtres": "Windows",
  "Autre fenêtre": "Another window",
  "Ouvre l'écran actuel à côté, par exemple le cours et le studio.": "Opens the current screen alongside, for example the course and the studio.",
  "Ouvrir": "Open",
  "Ouvrir cet écran dans une autre fenêtre": "Open this screen in another window",
  "Synchroniser": "Sync",
  "Relit le Finder et remet l'application d'accord avec lui.": "Rereads the Finder and brings the app back in line with it.",
  "Gérer le dossier": "Manage folder",
  "Groupe": "Group",
  "Les nouveautés, l'entraide, et tes idées pour l'application.": "What's new, help from others, and your ideas for the app.",
  "Rejoindre": "Join",
  // First-run form
  "Qu'est-ce que tu viens faire ici ?": "What brings you here?",
  "Ce que tu n'utilises pas disparaît des onglets. Rien n'est effacé : tu peux tout rallumer ici quand tu veux.":
    "What you don't use disappears from the tabs. Nothing is deleted: you can turn everything back on here whenever you like.",
  "Je préfère ne pas dire": "I'd rather not say",
  "Avec les 367 items des EDN, à chercher par numéro ou par mot.": "With the 367 EDN items, searchable by number or by word.",
  "Tes polys et tes chapitres. Les items des EDN s'ajoutent à l'externat.": "Your handouts and chapters. The EDN items are added in the clinical years.",
  "Utile pour les auteurs et les notions. La dissertation, elle, s'entraîne en écrivant.": "Useful for authors and concepts. Essays, though, are practised by writing.",
  // iCloud row and linking
  "Mettre tes cours dans iCloud ?": "Put your courses in iCloud?",
  "Mettre dans iCloud": "Put in iCloud",
  "Cet appareil est relié à iCloud.": "This device is linked to iCloud.",
  "Relié à {autres}.": "Linked to {autres}.",
  "{nom} (vu {quand})": "{nom} (seen {quand})",
  "Activé. Ouvre Velunara sur ton autre appareil et relie-le : il retrouvera tout.":
    "On. Open Velunara on your other device and link it: it will find everything.",
  "{n} envoi en route depuis iCloud.": "{n} upload on its way from iCloud.",
  "{n} envois en route depuis iCloud.": "{n} uploads on their way from iCloud.",
  "{n} fichier en cours d'envoi.": "{n} file uploading.",
  "{n} fichiers en cours d'envoi.": "{n} files uploading.",
  "{n} fichier en attente sur cet appareil": "{n} file waiting on this device",
  "{n} fichiers en attente sur cet appareil": "{n} files waiting on this device",
  "tes dernières modifications attendent sur cet appareil": "your latest changes are waiting on this device",
  "Ton iCloud est plein": "Your iCloud is full",
  "iCloud refuse l'envoi": "iCloud refuses the upload",
  "{souci} : {quoi}. Rien n'est perdu (détails dans l'alerte en haut).":
    "{souci}: {quoi}. Nothing is lost (details in the alert at the top).",
  "{fait} sur {total} envoyés": "{fait} of {total} uploaded",
  "{fait} sur {total} reçus": "{fait} of {total} received",
  "Envoi vers iCloud": "Uploading to iCloud",
  "Réception depuis iCloud": "Receiving from iCloud",
  "Des cours Velunara sont déjà dans ton iCloud. Relie cet appareil pour les retrouver ici : tu verras d'abord comment ils seront réunis.":
    "Velunara courses are already in your iCloud. Link this device to find them here: you'll first see how they will be brought together.",
  "Relier…": "Link…",
  "Range tes cours et ta progression dans ton iCloud : récupérables, et partagés avec ton autre appareil.":
    "Keep your courses and your progress in your iCloud: recoverable, and shared with your other device.",
  "Copie…": "Copying…",
  "Activer": "Turn on",
  "{n} fichier copié dans iCloud.": "{n} file copied to iCloud.",
  "{n} fichiers copiés dans iCloud.": "{n} files copied to iCloud.",
  "Tes polys et tes decks sont copiés dans iCloud Drive, dossier « Velunara ».":
    "Your handouts and decks are copied to iCloud Drive, in the “Velunara” folder.",
  "Ta base de révision reste sur l'appareil, et chaque modification est recopiée dans iCloud pour tes autres appareils.":
    "Your review database stays on the device, and every change is copied to iCloud for your other devices.",
  "L'ancien dossier n'est pas touché : il reste une sauvegarde. Il faut assez de place libre dans ton iCloud.":
    "The old folder is not touched: it stays as a backup. You need enough free space in your iCloud.",
  "Tes cours et tes decks pèsent {poids} ({n} fichier) : il faut au moins autant de place libre dans ton iCloud.":
    "Your courses and decks weigh {poids} ({n} file): you need at least that much free space in your iCloud.",
  "Tes cours et tes decks pèsent {poids} ({n} fichiers) : il faut au moins autant de place libre dans ton iCloud.":
    "Your courses and decks weigh {poids} ({n} files): you need at least that much free space in your iCloud.",
  "C'est plus que les 5 Go offerts par Apple : il te faudra probablement un abonnement iCloud+.":
    "That's more than the 5 GB Apple gives for free: you'll probably need an iCloud+ subscription.",
  "Si la place manque, rien n'est perdu : tout reste sur cet appareil, Velunara te dit ce qui n'a pas pu partir, et l'envoi reprend tout seul quand la place revient.":
    "If space runs out, nothing is lost: everything stays on this device, Velunara tells you what couldn't be sent, and uploading resumes on its own when space is back.",
  "à l'instant": "just now",
  "il y a {n} min": "{n} min ago",
  "il y a {n} h": "{n} h ago",
  "il y a {n} jour": "{n} day ago",
  "il y a {n} jours": "{n} days ago",
  "le coffre iCloud ne s'est pas rouvert": "the iCloud vault did not reopen",
  "Cet appareil et ton iCloud ont chacun leurs cours : il faut passer par l'aperçu de la fusion pour les relier sans doublon.":
    "This device and your iCloud each have their own courses: go through the merge preview to link them without duplicates.",
  "iCloud n'a pas fini d'apporter ce que ton autre appareil y a mis ({n} envoi en route). Laisse l'application ouverte une minute, connectée à Internet, puis réessaie : relier maintenant risquerait des doublons.":
    "iCloud hasn't finished bringing what your other device put there ({n} upload downloading). Leave the app open for a minute, connected to the internet, then try again: linking now could create duplicates.",
  "iCloud n'a pas fini d'apporter ce que ton autre appareil y a mis ({n} envois en route). Laisse l'application ouverte une minute, connectée à Internet, puis réessaie : relier maintenant risquerait des doublons.":
    "iCloud hasn't finished bringing what your other device put there ({n} uploads downloading). Leave the app open for a minute, connected to the internet, then try again: linking now could create duplicates.",
  "l'aperçu n'écrit rien dans iCloud": "the preview writes nothing into iCloud",
  "Relier {appareil} à ton iCloud": "Link {appareil} to your iCloud",
  "Lecture de ce qui est déjà dans ton iCloud…": "Reading what's already in your iCloud…",
  "Relier": "Link",
  "Fusion et copie dans iCloud… Ne ferme pas l'application.": "Merging and copying to iCloud… Don't close the app.",
  "{appareil} est relié.": "{appareil} is linked.",
  "Les fichiers ajoutés depuis cet appareil sont rangés sous les noms de l'arborescence réunie.":
    "Files added from this device are filed under the names of the merged tree.",
  "Rien n'a été modifié, ni ici ni dans iCloud.": "Nothing was changed, here or in iCloud.",
  "La liaison s'est arrêtée en cours de route. L'ancien dossier de cet appareil n'a pas été touché ; la copie reprendra au prochain démarrage de Velunara.":
    "Linking stopped midway. This device's old folder was not touched; copying will resume the next time Velunara starts.",
  "Ton iCloud a déjà des cours, et {appareil} aussi. Voici comment Velunara va les réunir. {rien}, et l'ancien dossier de cet appareil reste intact.":
    "Your iCloud already has courses, and so does {appareil}. Here is how Velunara will bring them together. {rien}, and this device's old folder stays intact.",
  "Rien n'est écrit tant que tu n'as pas touché « Relier »": "Nothing is written until you press “Link”",
  "Déjà des deux côtés : réunis en un seul": "Already on both sides: merged into one",
  "{local} = {icloud} (à vérifier)": "{local} = {icloud} (to check)",
  "Ce que tu décoches est ajouté à part, avec tout ce qu'il contient.": "What you untick is added separately, with everything in it.",
  "{n} carte présente des deux côtés garde leur état le plus récent ;": "{n} card on both sides keeps its most recent state;",
  "{n} cartes présentes des deux côtés gardent leur état le plus récent ;": "{n} cards on both sides keep their most recent state;",
  "{n} révision de cet appareil rejoigne leur historique.": "{n} review from this device joins their history.",
  "{n} révisions de cet appareil rejoignent leur historique.": "{n} reviews from this device join their history.",
  "Seulement sur {appareil} : ajouté à iCloud": "Only on {appareil}: added to iCloud",
  "{polys} et {cartes} qui n'existent qu'ici.": "{polys} and {cartes} that exist only here.",
  "{quoi} qui n'existent qu'ici.": "{quoi} that exist only here.",
  "{quoi} qui n'existe qu'ici.": "{quoi} that exists only here.",
  "Velunara n'a pas su trancher : gardé en double": "Velunara couldn't decide: kept twice",
  "Chacun de ces noms ressemble à plusieurs éléments d'iCloud. Plutôt que de deviner, les deux sont gardés : tu pourras renommer ou réunir ensuite.":
    "Each of these names looks like several items in iCloud. Rather than guess, both are kept: you can rename or merge them afterwards.",
  "ressemble à {candidats}": "looks like {candidats}",
  " et ": " and ",
  "{appareil} est vide : tout va arriver d'iCloud.": "{appareil} is empty: everything will come from iCloud.",
  "Polys": "Handouts",
  "Decks": "Decks",
};
