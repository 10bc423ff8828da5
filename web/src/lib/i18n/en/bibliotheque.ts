// English texts of the library and the course folders, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const bibliotheque: Dictionnaire = {
  "« {nom} » est dans ton iCloud mais n'a pas encore été téléchargé sur cet appareil. Vérifie ta connexion, puis réessaie.":
    "“{nom}” is in your iCloud but hasn't been downloaded to this device yet. Check your connection, then try again.",
  "Ce poly vient de ton autre appareil et son fichier n'est pas encore arrivé par iCloud. Il apparaîtra tout seul dès qu'il sera envoyé : si ça dure, l'espace iCloud est peut-être plein (Velunara te le signale sur l'autre appareil).":
    "This handout comes from your other device and its file hasn't arrived through iCloud yet. It will show up on its own once it's uploaded. If it takes a while, your iCloud storage may be full (Velunara will tell you on the other device).",
  "Ce document n'est pas sur cet ordinateur.": "This document isn't on this computer.",
};
