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
};
