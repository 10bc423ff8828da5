// English texts of the failures that native commands return. A native text is
// either one of these keys whole, or a key, " : " and the underlying message
// (a path, the system's own words), which `traduireMessageNatif` keeps as it is.
import type { Dictionnaire } from "../types";

export const natif: Dictionnaire = {
  "vault non ouvert": "folder not open",
  "tes cours sont dans iCloud : ce dossier se gère depuis le réglage iCloud":
    "your courses are in iCloud: manage this folder from the iCloud setting",
  "c'est déjà le dossier utilisé": "this is already the folder in use",
  "le nouveau dossier ne peut pas être à l'intérieur de l'actuel": "the new folder can't be inside the current one",
  "le nouveau dossier ne peut pas contenir l'actuel": "the new folder can't contain the current one",
  "il faut un nom de dossier": "a folder name is required",
  "le coffre n'a pas de dossier parent": "the folder has no parent folder",
  "le coffre n'a pas de nom de dossier": "the folder has no name",
  "c'est déjà le nom et l'emplacement actuels": "this is already the current name and location",
  "le nouvel emplacement ne peut pas être à l'intérieur du dossier déplacé":
    "the new location can't be inside the folder being moved",
  "dossier personnel introuvable": "home folder not found",
  "dossier parent introuvable": "parent folder not found",
  "la copie de l'ancien dossier est introuvable ou incomplète": "the copy of the old folder is missing or incomplete",
  "la reprise d'un ancien dossier n'existe que sur Android": "importing an old folder is only available on Android",
  "impossible de trouver un nom libre": "couldn't find an available name",
  "chemin hors du dossier scanné": "path outside the scanned folder",
  "iCloud n'est pas disponible": "iCloud isn't available",
  "Le sélecteur de dossier ne s'ouvre pas sur cet appareil.": "The folder picker doesn't open on this device.",
  "copie de la base impossible": "Couldn't copy the database",
  "dossier d'accueil introuvable": "Home folder not found",
  "l'ancien dossier n'a pas pu prendre la place du coffre": "The old folder couldn't replace the current one",
  "la base est occupée, réessaie dans un instant": "The database is busy, try again in a moment",
  "le coffre actuel n'a pas pu être mis de côté": "The current folder couldn't be set aside",
  "mise de côté de l'ancienne base impossible": "Couldn't set the old database aside",
  "reprise de la base posée dans iCloud impossible": "Couldn't restore the database stored in iCloud",
  "signet refusé par le système": "The system refused access to the folder",
  "emplacement de coffre incomplet": "Incomplete folder location",

  // Database commands
  "requête trop longue, arrêtée": "query took too long and was stopped",
  "requête trop grande, refusée": "query too large, refused",
  "instruction de transaction refusée dans un lot": "transaction statement refused in a batch",
  "la base est prise par une écriture en cours": "the database is held by a write in progress",
  "écriture inconnue ou déjà annulée": "unknown write, or already undone",
  "écriture trop longue, arrêtée : rien n'en est enregistré": "write took too long and was stopped: none of it was saved",
  "lot refusé : un lot précédent de la même écriture a échoué": "batch refused: an earlier batch of the same write failed",

  // Opening a vault
  "dossier introuvable": "folder not found",
  "réglages SQLite refusés": "SQLite settings refused",
  "conversion de corvith.db impossible (base occupée ?)": "couldn't convert corvith.db (database busy?)",
  "conversion de corvith.db interrompue": "conversion of corvith.db interrupted",
  "renommage de corvith.db impossible": "couldn't rename corvith.db",
  "renommage de Documents/ en Cours/ impossible": "couldn't rename Documents/ to Cours/",
  "la base ne s'ouvre pas, déplace ou renomme ce qui occupe la place de l'un de ses fichiers":
    "the database can't open; move or rename what stands in place of one of its files",

  // Moving and renaming the vault
  "déplacement impossible": "couldn't move the folder",
  "ce dossier est dans iCloud Drive. Pour mettre tes cours dans iCloud, passe par le bouton « Mettre mes cours dans iCloud » : il garde la base de révision sur l'appareil, là où iCloud ne peut pas l'abîmer.":
    "this folder is in iCloud Drive. To put your courses in iCloud, use the “Put my courses in iCloud” button: it keeps the review database on the device, where iCloud can't damage it.",
  "ce dossier contient déjà un coffre Velunara. Choisis un dossier vide ou neuf : fusionner deux bases n'est pas possible sans risquer des doublons.":
    "this folder already holds a Velunara folder. Choose an empty or new folder: merging two databases isn't possible without risking duplicates.",

  // Vault files and paths
  "fichier introuvable": "file not found",
  "chemin absolu refusé": "absolute path refused",
  "remontée de dossier refusée": "going up out of the folder refused",
  "caractère nul refusé dans le chemin": "null character refused in the path",
  "lien hors du coffre refusé": "link leading outside the folder refused",
  "racine du coffre refusée": "the folder itself refused",
  "fichier de la base ouverte refusé": "file of the open database refused",
  "rels et tailles de longueurs différentes": "paths and sizes of different lengths",
  "tailles au-delà des octets reçus": "sizes beyond the bytes received",
  "octets reçus au-delà des tailles": "bytes received beyond the sizes",

  // Moving into iCloud Drive
  "iCloud n'est pas disponible. Vérifie que tu es connecté à iCloud et qu'iCloud Drive est activé pour Velunara (Réglages > ton nom > iCloud).":
    "iCloud isn't available. Check that you're signed in to iCloud and that iCloud Drive is turned on for Velunara (Settings > your name > iCloud).",

  // Device journals
  "nom de journal refusé": "journal name refused",
  "lien refusé dans le journal": "link refused in the journal",
  "fichier de journal tronqué": "journal file cut short",
  "fichier de journal trop gros une fois décompressé": "journal file too large once decompressed",

  // Window shell: opener, windows and events
  "adresse file: refusée par l'ouvreur": "file: address refused by the opener",
  "adresse refusée par l'ouvreur": "address refused by the opener",
  "chemin refusé par l'ouvreur": "path refused by the opener",
  "chemin hors de la portée de l'ouvreur": "path outside what the opener may open",
  "fichier exécutable refusé par l'ouvreur": "executable file refused by the opener",
  "adresse de fenêtre refusée": "window address refused",
  "étiquette de fenêtre refusée": "window label refused",
  "événement sans nom": "event without a name",
  "PDF illisible": "unreadable PDF",
  "PDF protégé par un mot de passe": "PDF protected by a password",
  "décompression zstd échouée": "zstd decompression failed",
  "décompression zstd échouée : taille maximale dépassée": "zstd decompression failed: maximum size exceeded",
};
