// Deck folders and deck files that appear under the vault's `Decks` (copied
// by hand, or arriving from another device), found and imported as new
// decks. "deckArchivesVues" (replicated, merged element by element) lists the
// files already handled as "path|size".
//
// What must stay true:
// - nothing is adopted while new files may not be adopted yet
//   (`adoptionPermise`): another device's files may still be arriving;
// - a file is marked handled only once its content was read (imported or
//   refused); one that could not be read yet is tried again later;
// - a folder directly under `Decks` named like a live deck is removed only
//   when its `deck.json` describes that deck (same name, same number of
//   notes); any other is listed as ignored, never deleted.
import * as db from "../../db";
import type { TableName } from "../../db";
import { assurerDestination, planDepuisSegments } from "../../cours";
import { vaultReadText, vaultRead, vaultRemove, vaultScan, type ScanEntry } from "../../lib/bridge";
import { safeName } from "../../lib/chemins";
import { traduire } from "../../lib/i18n";
import { importParsedDeck } from "../importation";
import { readDeckFile } from "../importation/lecture";
import type { Ligne } from "../lignes";
import { CLE_DECK_DIRS, DOSSIER_DECKS, adoptionPermise, estDossierDeDecks, importDeckFolder } from "./index";

export { adoptionPermise, brancherAdoptionPermise, type Adoption } from "./index";

export const CLE_ARCHIVES_VUES = "deckArchivesVues";
export const RAISON_NOM_PRIS = "un paquet porte déjà ce nom";
const EXTENSIONS = /\.(zip|apkg|json|csv|tsv|txt)$/i;
const FIN_DE_NOM = /(\.velunara)?\.(zip|apkg|json|csv|tsv|txt)$/i;

class LectureImpossible extends Error {}

// ---- Names ----

/** The key deck names are compared by: safe, without accents, lower case, single spaces. */
export function cleDeNom(nom: string): string {
  return safeName(nom).normalize("NFD").replace(/\p{M}/gu, "").toLowerCase().replace(/\s+/g, " ").trim();
}

/** A file's deck name: without ".velunara.zip", ".zip", ".apkg", ".json", ".csv", ".tsv" or ".txt". */
export function nomSansExtension(fichier: string): string {
  return fichier.replace(FIN_DE_NOM, "");
}

const vivante = (l: Ligne | undefined): l is Ligne => l !== undefined && (l.deleted_at === null || l.deleted_at === undefined);
const decksVivants = (): Ligne[] => (db.localDB.getAllSync("decks" as TableName) as unknown as Ligne[]).filter(vivante);
const entreeVue = (e: ScanEntry): string => `${e.rel}|${e.size}`;
const dossierDe = (rel: string): string => rel.slice(0, rel.lastIndexOf("/"));
/** Folder names between `Decks` and the deck (or the file). */
const segmentsDe = (dossierDuDeck: string): string[] => dossierDuDeck.split("/").slice(1, -1);

async function deckDirs(): Promise<Set<string>> {
  const brut = await db.localDB.getMeta(CLE_DECK_DIRS);
  const dirs = new Set<string>();
  if (brut !== null && typeof brut === "object") for (const v of Object.values(brut as Record<string, unknown>)) if (estDossierDeDecks(v)) dirs.add(v);
  return dirs;
}
async function archivesVues(): Promise<Set<string>> {
  const brut = await db.localDB.getMeta(CLE_ARCHIVES_VUES);
  return new Set(Array.isArray(brut) ? brut.filter((v): v is string => typeof v === "string") : []);
}
async function marquerVue(entree: string): Promise<void> {
  await db.modifierMeta(CLE_ARCHIVES_VUES, (ancien) => {
    const liste = Array.isArray(ancien) ? ancien : [];
    return liste.includes(entree) ? null : { valeur: [...liste, entree] };
  });
}

export interface Candidat {
  rel: string;
  nom: string;
  archive: boolean;
  size: number;
  destLabel: string;
  nouvelleDest: boolean;
  subjectId: string | null;
  chapterId: string | null;
}

interface Scan {
  dossiers: ScanEntry[];
  fichiers: ScanEntry[];
}

function trier(entrees: readonly ScanEntry[]): Scan {
  const dossiers = entrees.filter((e) => e.name === "deck.json");
  const avecDeck = dossiers.map((e) => `${dossierDe(e.rel)}/`);
  const fichiers = entrees.filter(
    (e) =>
      e.name !== "deck.json" &&
      EXTENSIONS.test(e.name) &&
      !e.rel.includes("/media/") &&
      !avecDeck.some((d) => e.rel.startsWith(d)),
  );
  return { dossiers, fichiers };
}

/** The deck folders and files under `Decks` that could become decks, with their proposed place. */
export async function listDeckFolderCandidates(): Promise<Candidat[]> {
  if (!adoptionPermise().ok) return [];
  let entrees: ScanEntry[];
  try {
    entrees = await vaultScan(DOSSIER_DECKS);
  } catch {
    return [];
  }
  const { dossiers, fichiers } = trier(entrees);
  const dirs = await deckDirs();
  const vues = await archivesVues();
  const pris = new Set(decksVivants().map((d) => cleDeNom(String(d.name ?? ""))));
  const placer = (rel: string, nom: string, archive: boolean, size: number, dossierDuDeck: string): Candidat => {
    const plan = planDepuisSegments(segmentsDe(dossierDuDeck));
    return {
      rel, nom, archive, size,
      destLabel: plan.label,
      nouvelleDest: Object.keys(plan.create).length > 0,
      subjectId: plan.subjectId,
      chapterId: plan.chapterId,
    };
  };
  const sortie: Candidat[] = [];
  for (const e of dossiers) {
    const dossier = dossierDe(e.rel);
    const nom = dossier.slice(dossier.lastIndexOf("/") + 1);
    if (dirs.has(dossier) || pris.has(cleDeNom(nom))) continue;
    sortie.push(placer(e.rel, nom, false, e.size, dossier));
  }
  for (const e of fichiers) {
    const nom = nomSansExtension(e.name);
    if (vues.has(entreeVue(e)) || pris.has(cleDeNom(nom))) continue;
    sortie.push(placer(e.rel, nom, true, e.size, `${dossierDe(e.rel)}/${nom}`));
  }
  return sortie;
}

interface Resume {
  nom: string;
  notes: number;
  cartes: number;
  imagesManquantes: number;
}

async function placerSelonDossiers(deckId: string, dossierDuDeck: string): Promise<void> {
  const segments = segmentsDe(dossierDuDeck);
  if (segments.length === 0) return;
  const { subjectId, chapterId } = await assurerDestination(segments);
  await db.writeRow("decks", deckId, { subject_id: subjectId, chapter_id: chapterId });
}

async function importerDossier(rel: string, dest?: { subjectId: string | null; chapterId: string | null }): Promise<Resume> {
  const r = await importDeckFolder(rel, dest);
  if (!dest) await placerSelonDossiers(r.rapport.deckId, dossierDe(rel));
  return { nom: r.nom, notes: r.notes, cartes: r.cartes, imagesManquantes: r.imagesManquantes };
}

async function importerFichier(e: { rel: string; name: string; size: number }, dest?: { subjectId: string | null; chapterId: string | null }): Promise<Resume> {
  let octets: Uint8Array;
  try {
    octets = await vaultRead(e.rel);
  } catch (erreur) {
    throw new LectureImpossible(erreur instanceof Error ? erreur.message : String(erreur));
  }
  try {
    const parsed = await readDeckFile(octets, e.name);
    const r = await importParsedDeck(parsed);
    if (dest) await db.writeRow("decks", r.deckId, { subject_id: dest.subjectId, chapter_id: dest.chapterId });
    else await placerSelonDossiers(r.deckId, `${dossierDe(e.rel)}/${nomSansExtension(e.name)}`);
    return { nom: r.deckName, notes: r.notes, cartes: r.cards, imagesManquantes: r.mediaManquants };
  } finally {
    // Read, whether imported or refused: not proposed again at this size.
    await marquerVue(`${e.rel}|${e.size}`);
  }
}

/** Imports one candidate at the destination the student chose; without one, where its folders say. */
export async function importDeckFolderCandidate(c: Candidat, dest?: { subjectId: string | null; chapterId: string | null }): Promise<Resume> {
  if (!c.archive) return importerDossier(c.rel, dest);
  return importerFichier({ rel: c.rel, name: c.rel.slice(c.rel.lastIndexOf("/") + 1), size: c.size }, dest);
}

/** Whether a folder's deck.json describes this deck: same name, same number of live notes. */
async function decritLeDeck(rel: string, deck: Ligne): Promise<boolean> {
  try {
    const v = JSON.parse(await vaultReadText(rel)) as { deck?: { name?: unknown }; notes?: unknown };
    const notes = (db.localDB.getAllSync("notes" as TableName) as unknown as Ligne[]).filter((n) => vivante(n) && n.deck_id === deck.id).length;
    return v.deck?.name === deck.name && Array.isArray(v.notes) && v.notes.length === notes;
  } catch {
    return false;
  }
}

/** Imports every new deck folder and deck file under `Decks` (the synchronisation run). */
export async function importNewDeckFolders(): Promise<{ importes: Resume[]; ignores: { nom: string; raison: string }[]; erreurs: string[] }> {
  const importes: Resume[] = [];
  const ignores: { nom: string; raison: string }[] = [];
  const erreurs: string[] = [];
  if (!adoptionPermise().ok) return { importes, ignores, erreurs };
  let entrees: ScanEntry[];
  try {
    entrees = await vaultScan(DOSSIER_DECKS);
  } catch (e) {
    erreurs.push(traduire("dossier {dossier} illisible : {erreur}", { dossier: DOSSIER_DECKS, erreur: e instanceof Error ? e.message : String(e) }));
    return { importes, ignores, erreurs };
  }
  const { dossiers, fichiers } = trier(entrees);
  const dirs = await deckDirs();
  const parCle = new Map<string, Ligne>(decksVivants().map((d) => [cleDeNom(String(d.name ?? "")), d]));
  const pris = new Set(parCle.keys());

  for (const e of dossiers) {
    const dossier = dossierDe(e.rel);
    if (dirs.has(dossier)) continue;
    const nom = dossier.slice(dossier.lastIndexOf("/") + 1);
    const cle = cleDeNom(nom);
    if (pris.has(cle)) {
      const deck = parCle.get(cle);
      const ancienneDisposition = dossier.split("/").length === 2;
      if (ancienneDisposition && deck && (await decritLeDeck(e.rel, deck))) await vaultRemove(dossier).catch(() => false);
      else ignores.push({ nom, raison: traduire(RAISON_NOM_PRIS) });
      continue;
    }
    try {
      importes.push(await importerDossier(e.rel));
      pris.add(cle);
    } catch (erreur) {
      erreurs.push(`${nom} : ${erreur instanceof Error ? erreur.message : String(erreur)}`);
    }
  }

  const vues = await archivesVues();
  for (const e of fichiers) {
    if (vues.has(entreeVue(e))) continue;
    const cle = cleDeNom(nomSansExtension(e.name));
    if (pris.has(cle)) {
      await marquerVue(entreeVue(e));
      continue;
    }
    try {
      importes.push(await importerFichier(e));
      pris.add(cle);
    } catch (erreur) {
      erreurs.push(`${e.name} : ${erreur instanceof Error ? erreur.message : String(erreur)}`);
    }
  }
  return { importes, ignores, erreurs };
}
