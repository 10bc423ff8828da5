// English texts of the course files found in the folder, their adoption, the
// clean-up lists, the course imports and the group workspace, keyed by their
// French text.
import type { Dictionnaire } from "../types";

export const trouvailles: Dictionnaire = {
  "« {nom} » est déjà dans l'app ({chemin})": "“{nom}” is already in the app ({chemin})",
  "Ce fichier ne peut pas être ajouté : {chemin}": "This file can't be added: {chemin}",
  "sans titre": "untitled",
  "Aucun groupe où ranger : crée une matière puis un groupe, ou compresse ton dossier de cours et importe l'archive, qui les apportera.":
    "No group to file into: create a subject then a group, or compress your course folder and import the archive, which will bring them.",
  "Ce semestre n'existe plus.": "This semester no longer exists.",
  "Cette archive n'a pas pu être ouverte. Elle est peut-être abîmée.":
    "This archive couldn't be opened. It may be damaged.",
  "Cette archive ne contient aucun document lisible.": "This archive holds no readable document.",
  "Ceux marqués {egare} sont le fichier même d'un document de l'app, déplacé ou renommé dans le dossier. Ils seront {remis} : c'est elle qui fait foi.":
    "Those marked {egare} are the very file of a document in the app, moved or renamed in the folder. They will be {remis}: the app is what counts.",
  "Chacun garde le nom de son fichier. Un titre se change ensuite en cliquant dessus.":
    "Each keeps its file name. You can change a title later by clicking on it.",
  "Crée d'abord une année et un semestre : c'est là que les cours se rangent.":
    "First create a year and a semester: that's where courses are filed.",
  "Importer des polys, ou un dossier de cours entier (.zip)":
    "Import handouts, or a whole course folder (.zip)",
  "Dans quel semestre ?": "Into which semester?",
  "Deck de destination inexistant.": "The destination deck doesn't exist.",
  "Fichiers du dossier": "Files in the folder",
  "Importer le dossier « {nom} »": "Import the folder “{nom}”",
  "Import…": "Importing…",
  "Le dossier est d'accord avec l'app.": "The folder matches the app.",
  "Les matières et les groupes qui existent déjà sont réutilisés : rien n'est créé en double.":
    "Subjects and groups that already exist are reused: nothing is created twice.",
  "Leur taille et leur nombre de pages ont été relus sur cet ordinateur.":
    "Their size and page count were read again on this computer.",
  "Où ranger ce poly ?": "Where should this handout go?",
  "Où ranger ces {n} polys ?": "Where should these {n} handouts go?",
  "Plus tard": "Later",
  "Rien de nouveau ni de modifié dans {dossier}. Tout ce qui est sur le disque est dans l'app, et à jour.":
    "Nothing new or changed in {dossier}. Everything on disk is in the app, and up to date.",
  "Sur ordinateur, ce choix décide du dossier réel dans le dossier Velunara. Sur tablette, il range le poly dans tes cours : iOS n'accorde pas de dossier visible à une application.":
    "On a computer, this choice decides the real folder inside the Velunara folder. On a tablet, it files the handout in your courses: iOS gives apps no visible folder.",
  "Titre": "Title",
  "Voir": "View",
  "Voir les documents": "See the documents",
  "copie de : {chemin}": "copy of: {chemin}",
  "déjà : {chemin}": "already: {chemin}",
  "égaré : {chemin}": "strayed: {chemin}",
  "ignoré": "ignored",
  "ignorés": "ignored",
  "égaré": "strayed",
  "image {cle}": "image {cle}",
  "note {id}": "note {id}",
  "nouveau": "new",
  "remis à la place que l'app indique": "put back where the app says",
  "{faits} sur {total} importés…": "{faits} of {total} imported…",
  "{n} document a été réédité à l'extérieur": "{n} document was edited outside",
  "{n} documents ont été réédités à l'extérieur": "{n} documents were edited outside",
  "{n} document ajouté": "{n} document added",
  "{n} documents ajoutés": "{n} documents added",
  "{n} document modifié depuis leur import. Leur texte indexé — celui que la recherche interroge — est resté sur l'ancienne version.":
    "{n} document changed since it was imported. Its indexed text — the one search looks through — is still the old version.",
  "{n} documents modifiés depuis leur import. Leur texte indexé — celui que la recherche interroge — est resté sur l'ancienne version.":
    "{n} documents changed since they were imported. Their indexed text — the one search looks through — is still the old version.",
  "{n} document remis à jour": "{n} document updated",
  "{n} documents remis à jour": "{n} documents updated",
  "{n} fichier dans le dossier {dossier} n'est pas encore dans l'app":
    "{n} file in the {dossier} folder isn't in the app yet",
  "{n} fichiers dans le dossier {dossier} ne sont pas encore dans l'app":
    "{n} files in the {dossier} folder aren't in the app yet",
  "{n} fichier de système ignoré.": "{n} system file ignored.",
  "{n} fichiers de système ignorés.": "{n} system files ignored.",
  "{n} fichier déjà dans l'app, {ignore} : même nom et même taille, au bit près, qu'un document existant. Les importer ferait un second exemplaire.":
    "{n} file already in the app, {ignore}: same name and same size, to the bit, as an existing document. Importing it would make a second copy.",
  "{n} fichiers déjà dans l'app, {ignore} : même nom et même taille, au bit près, qu'un document existant. Les importer ferait un second exemplaire.":
    "{n} files already in the app, {ignore}: same name and same size, to the bit, as an existing document. Importing them would make a second copy.",
  "{n} fichier retrouvé après un déplacement dans le dossier, et remis en place":
    "{n} file found again after a move in the folder, and put back in place",
  "{n} fichiers retrouvés après un déplacement dans le dossier, et remis en place":
    "{n} files found again after a move in the folder, and put back in place",
  "{n} fichier trouvé dans le dossier. Il sera rangé dans tes cours, et les matières ou groupes qui manquent seront créés (marqués « nouveau »).":
    "{n} file found in the folder. It will be filed in your courses, and missing subjects or groups will be created (marked “new”).",
  "{n} fichiers trouvés dans le dossier. Ils seront rangés dans tes cours, et les matières ou groupes qui manquent seront créés (marqués « nouveau »).":
    "{n} files found in the folder. They will be filed in your courses, and missing subjects or groups will be created (marked “new”).",
  "{polys} dans {matieres} et {groupes}.": "{polys} in {matieres} and {groupes}.",
  "{polys} dans {matieres}.": "{polys} in {matieres}.",
  "{type} « {nom} »": "{type} “{nom}”",
  "Importer ({n})": "Import ({n})",
  "Réindexer ({n})": "Re-index ({n})",
  "Enregistrement ({fait} / {total})…": "Saving ({fait} / {total})…",
  "Réindexation ({fait} / {total})…": "Re-indexing ({fait} / {total})…",
  "semestre sans année": "semester without year",
  "matière sans semestre": "subject without semester",
  "chapitre sans matière": "chapter without subject",
  "AAAA-MM-JJ (vide pour retirer)": "YYYY-MM-DD (empty to remove)",
  "Aucun document dans ce groupe. « Importer » ajoute un PDF, un DOCX ou une image — ou glisse des fichiers depuis le Finder sur un rangement du tiroir.":
    "No document in this group. “Import” adds a PDF, a DOCX or an image — or drag files from the Finder onto a section of the drawer.",
  "Aucun document. « Importer » ajoute un PDF, un DOCX ou une image — ou glisse des fichiers ici.":
    "No document. “Import” adds a PDF, a DOCX or an image — or drag files here.",
  "Aucune {unite} enregistrée à ce niveau": "No {unite} recorded at this level",
  "Autres actions sur « {nom} »": "More actions on “{nom}”",
  "Cartes tirées de ce document": "Cards made from this document",
  "Ce Word ne s'affiche pas ici ({erreur}). « Ouvrir » le passe à Word.":
    "This Word file can't be shown here ({erreur}). “Open” hands it to Word.",
  "Ce document est du texte collé : il n'a pas de fichier.": "This document is pasted text: it has no file.",
  "Ce document ne contient pas de texte lisible ici (zones de texte, images seules…). « Ouvrir » l'affichera dans Word.":
    "This document holds no text readable here (text boxes, images only…). “Open” will show it in Word.",
  "Ce format ne s'affiche pas ici — « Ouvrir » le passe à l'application du système.":
    "This format can't be shown here — “Open” hands it to the system's application.",
  "Créer des cartes dans ce paquet, le poly à côté": "Make cards in this deck, with the handout beside",
  "Créer mes premières cartes": "Make my first cards",
  "Date de la séance": "Session date",
  "Document précédent": "Previous document",
  "Document suivant": "Next document",
  "Documents": "Documents",
  "Erreurs": "Mistakes",
  "Erreurs hors poly": "Mistakes outside handouts",
  "Fabriquer des cartes": "Make cards",
  "Fermer le tiroir": "Close the drawer",
  "Fichiers": "Files",
  "Filtrer les documents": "Filter documents",
  "Le cours": "The course",
  "Lecture du document…": "Reading the document…",
  "Lecture impossible ({statut})": "Can't read it ({statut})",
  "Les documents qu'il contient ne sont PAS supprimés : ils reviennent dans « Sans rangement ».":
    "The documents in it are NOT deleted: they go back to “No arrangement”.",
  "Les erreurs notées ici ne viennent d'aucun poly : un TD, une colle, un cours pris à la main. Elles se lisent dans « Mon travail ».":
    "The mistakes noted here come from no handout: a tutorial, an oral test, notes taken by hand. They are read in “My work”.",
  "Les erreurs qui ne viennent d'aucun poly — un TD, une colle, un cours pris à la main — se notent ici, et reviennent avec les autres.":
    "Mistakes that come from no handout — a tutorial, an oral test, notes taken by hand — are noted here, and come back with the others.",
  "Les fichiers de ce groupe": "This group's files",
  "Mon travail": "My work",
  "Ne pas refaire deux fois la même faute": "Don't make the same mistake twice",
  "Note ce qui a coincé, et ce qu'il fallait faire. Dans l'atelier, l'outil « erreur » cadre le passage raté et le range ici tout seul.":
    "Note what got stuck, and what you should have done. In the workshop, the “mistake” tool frames the missed passage and files it here by itself.",
  "Noter ma première erreur": "Note my first mistake",
  "Nouveau rangement": "New arrangement",
  "Où j'en suis": "Where I stand",
  "Paquet supprimé": "Deleted deck",
  "Ranger par séance les {n} document(s) datés et non rangés":
    "File the {n} dated, unfiled document(s) by session",
  "Renommer le rangement": "Rename the arrangement",
  "Retenir sans relire": "Remember without rereading",
  "Supprimer le rangement": "Delete the arrangement",
  "Supprimer le rangement (les documents sont conservés)": "Delete the arrangement (documents are kept)",
  "Supprimer le rangement « {nom} » ?": "Delete the arrangement “{nom}”?",
  "Tous les documents": "All documents",
  "Transforme ce poly en questions : on te les repose au moment où tu es sur le point de les oublier. Dix cartes suffisent pour commencer.":
    "Turn this handout into questions: they come back just as you're about to forget them. Ten cards are enough to start.",
  "Vide — glisse un document ici, ou des fichiers depuis le Finder.":
    "Empty — drag a document here, or files from the Finder.",
  "aucun poly": "no handout",
  "carte": "card",
  "choisis un poly pour compter tes passages": "choose a handout to count your passes",
  "conversion trop longue, arrêtée": "conversion took too long, stopped",
  "copie": "sheet",
  "copies": "sheets",
  "cours du {date}": "lecture of {date}",
  "jamais relu": "never reread",
  "{n} carte(s)": "{n} card(s)",
  "{n} erreur(s)": "{n} mistake(s)",
  "{n} note(s)": "{n} note(s)",
  "{n} pièce(s)": "{n} attachment(s)",
  "{pc} % sur {n} {unite}": "{pc}% over {n} {unite}",
  "{n} passage": "{n} pass",
  "{n} passages": "{n} passes",
  "Montrer le PDF annoté dans le Finder": "Show the annotated PDF in the file manager",
  "La page d'un cours se lit en deux colonnes : le poly d'un côté, ton travail de l'autre. Debout, il ne reste assez de place ni pour l'un ni pour l'autre.":
    "A course page reads in two columns: the handout on one side, your work on the other. Upright, there's not enough room for either.",
};
