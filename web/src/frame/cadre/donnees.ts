// What the shell reads from outside itself: the search over the in-memory
// tables, the calendar events of the countdown's window (through the data
// facade), and the last semester visited in the library. The ranking and the
// countdown's arithmetic stay pure (recherche.ts, compteARebours.ts); this
// module only hands them their data.
import { api } from "../../api";
import { lastSemesterId } from "../../cours";
import { localDB } from "../../db";
import { localeIntl } from "../../lib/i18n";
import { contientModule, modulesActifs } from "../../lib/modules";
import type { EvenementExamen } from "./compteARebours";
import { rechercherDocuments, type ResultatRecherche } from "./recherche";

/** The ranked documents for `requete`; nothing while the "cours" module is off. */
export async function chercher(requete: string, limite: number): Promise<ResultatRecherche[]> {
  if (!contientModule(modulesActifs(), "cours")) return [];
  const tables = {
    academic_years: localDB.getAllSync("academic_years"),
    semesters: localDB.getAllSync("semesters"),
    subjects: localDB.getAllSync("subjects"),
    chapters: localDB.getAllSync("chapters"),
    documents: localDB.getAllSync("documents"),
  };
  return rechercherDocuments(tables, requete, limite, localeIntl());
}

/** Live calendar events whose start lies between the two instants, both included. */
export async function evenementsEntre(debut: string, fin: string): Promise<EvenementExamen[]> {
  return (await api.listEvents(debut, fin)).events;
}

/** The id of the last semester visited in the library, or null. */
export const dernierSemestre = lastSemesterId;
