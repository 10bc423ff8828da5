// Deck folders in the vault: each deck written as `Decks/<place>/<name>/`
// with its `deck.json` and `media`, and a folder read back as a new deck.
// The database stays the reference; "deckDirs" (replicated, merged key by
// key) remembers the folder last written for each deck.
//
// What must stay true:
// - only folders strictly below `Decks/` are ever removed: a "deckDirs"
//   value from another device that points elsewhere (or is empty) is
//   ignored;
// - a folder that another live deck's "deckDirs" entry names is never
//   removed (two decks may share one folder);
// - an existing media file is not rewritten, unless its name may have passed
//   to another picture: numbered names ("x.png", "x-2.png") shift when the
//   note that held the first one goes, so a file of such a family is kept
//   only when its bytes are the picture's.
import * as db from "../../db";
import type { TableName } from "../../db";
import { SuiviTable, type Agregat } from "../../lib/suivi";
import { destFolder } from "../../cours";
import { mimeFromName } from "../../cours/noms";
import { traduire } from "../../lib/i18n";
import { vaultExists, vaultRead, vaultReadText, vaultRemove, vaultScan, vaultWrite, vaultWriteText } from "../../lib/bridge";
import { SEUIL_CORPS_BINAIRE } from "../../lib/shell";
import { safeName } from "../../lib/chemins";
import { lireImage } from "../images";
import { importParsedDeck, type ImportReport } from "../importation";
import type { Ligne } from "../lignes";
import { ErreurDeckFile, composerDeckFile, composerTexteDeckParPas, nomMediaSur, parseDeckFile, type DeckFile } from "./fichier-deck";
import { declarerPrises, noterPrise } from "../../lib/prises";
import { TravailArrete, executerParTranches, tourSuivant } from "../../lib/tranches";
import { CALME_MS, executerAuCalme, quandInactif } from "../../lib/inactivite";

export * from "./fichier-deck";

export const DOSSIER_DECKS = "Decks";
export const CLE_DECK_DIRS = "deckDirs";

const vivante = (l: Ligne | undefined): l is Ligne => l !== undefined && (l.deleted_at === null || l.deleted_at === undefined);
const lignes = (table: string): Ligne[] => db.localDB.getAllSync(table as TableName) as unknown as Ligne[];
const ligne = (table: string, id: string): Ligne | undefined => db.localDB.getSync(table as TableName, id) as unknown as Ligne | undefined;

/** Whether a path names a folder strictly below `Decks/` (no "..", nothing empty). */
export function estDossierDeDecks(chemin: unknown): chemin is string {
  if (typeof chemin !== "string" || !chemin.startsWith(`${DOSSIER_DECKS}/`)) return false;
  const segments = chemin.split("/");
  return segments.length >= 2 && segments.every((s) => s !== "" && s !== "." && s !== ".." && !s.includes("\\") && !s.includes("\u0000"));
}

/** The folder of a deck: `Decks/`, the place of its subject and chapter, its safe name. */
export function dossierDuDeck(deck: Ligne): string {
  const nom = typeof deck.name === "string" && deck.name !== "" ? deck.name : "Deck";
  return `${DOSSIER_DECKS}/${destFolder(deck.subject_id as string | null, deck.chapter_id as string | null)}/${safeName(nom)}`;
}

/** "deckDirs" as held: only entries that name a folder below `Decks/`. */
async function lireDeckDirs(): Promise<Record<string, string>> {
  const brut = await db.localDB.getMeta(CLE_DECK_DIRS);
  const sortie: Record<string, string> = {};
  if (brut !== null && typeof brut === "object" && !Array.isArray(brut)) {
    for (const [k, v] of Object.entries(brut as Record<string, unknown>)) if (estDossierDeDecks(v)) sortie[k] = v;
  }
  return sortie;
}

/** Sets (or with undefined removes) one entry of "deckDirs", against the stored value; written only on change. */
async function poserDeckDir(deckId: string, chemin: string | undefined): Promise<void> {
  await db.modifierMeta(CLE_DECK_DIRS, (ancien) => {
    const carte = ancien !== null && typeof ancien === "object" && !Array.isArray(ancien) ? { ...(ancien as Record<string, unknown>) } : {};
    if (carte[deckId] === chemin) return null;
    if (chemin === undefined) {
      if (!(deckId in carte)) return null;
      delete carte[deckId];
    } else carte[deckId] = chemin;
    return { valeur: carte };
  });
}

/** A live deck's row, its live notes and (with the scheduling) their live cards; null when the deck is missing or deleted. */
function lireDeck(
  deckId: string,
  avecPlanification: boolean,
  parDeck?: ReadonlyMap<string, readonly Ligne[]>,
): { deck: Ligne; notes: readonly Ligne[]; cartes: Ligne[] } | null {
  const deck = ligne("decks", deckId);
  if (!vivante(deck)) return null;
  const notes = parDeck ? (parDeck.get(deckId) ?? []) : lignes("notes").filter((n) => vivante(n) && n.deck_id === deckId);
  // Cards only carry the scheduling: without it, walking them would change nothing.
  let cartes: Ligne[] = [];
  if (avecPlanification) {
    const ids = new Set(notes.map((n) => n.id));
    cartes = lignes("cards").filter((c) => vivante(c) && ids.has(String(c.note_id)));
  }
  return { deck, notes, cartes };
}

/** The deck file of a live deck and its key → media name map; null when the deck is missing or deleted. */
export function buildDeckFile(
  deckId: string,
  avecPlanification: boolean,
  parDeck?: ReadonlyMap<string, readonly Ligne[]>,
): { file: DeckFile; medias: Map<string, string> } | null {
  const lu = lireDeck(deckId, avecPlanification, parDeck);
  if (!lu) return null;
  return composerDeckFile(lu.deck, lu.notes, lu.cartes, { avecPlanification, maintenant: Date.now(), safeName });
}

/**
 * The live notes of every deck, in table order: one walk for the decks of a
 * projection pass, in steps of `pas` notes (`executerParTranches`).
 */
export function* grouperNotesParDeck(pas = 2000): Generator<void, Map<string, Ligne[]>> {
  const parDeck = new Map<string, Ligne[]>();
  let n = 0;
  for (const note of db.localDB.valeurs("notes" as TableName) as Iterable<Ligne>) {
    if (++n % pas === 0) yield;
    if (!vivante(note) || typeof note.deck_id !== "string") continue;
    const liste = parDeck.get(note.deck_id);
    if (liste) liste.push(note);
    else parDeck.set(note.deck_id, [note]);
  }
  return parDeck;
}

export interface Adoption {
  ok: boolean;
  raison?: string;
}
let adoption: () => Adoption = () => ({ ok: true });
/** Whether new files may be adopted now (the link state connects it). */
declarerPrises("decks.adoptionPermise");
export function brancherAdoptionPermise(f: () => Adoption): void {
  noterPrise("decks.adoptionPermise");
  adoption = f;
}
export const adoptionPermise = (): Adoption => adoption();

/** The family of a media file name: without a numbered suffix ("-2" to "-499") or a leading milliseconds stamp. */
export function familleMedia(nom: string): string {
  return nom.replace(/^\d{10,}-/, "").replace(/-(\d{1,3})(\.[^.]*)$/, (tout, n: string, ext: string) => (Number(n) >= 2 ? ext : tout));
}

const memesOctets = (a: Uint8Array, b: Uint8Array): boolean => a.length === b.length && a.every((x, i) => x === b[i]);

/** The files of a deck's `media` folder and their sizes (none when it cannot be listed). */
async function mediasPresents(dir: string): Promise<Map<string, number>> {
  try {
    return new Map((await vaultScan(`${dir}/media`)).map((e) => [e.name, e.size]));
  } catch {
    return new Map();
  }
}

/** Runs a step-by-step piece of work to its end, in tasks as the caller chooses (`executerParTranches`, say). */
export type Executeur = <T>(pas: Iterator<unknown, T>) => Promise<T>;

/** How long one task of a deck's file lasts at most (a key waits that long at worst). */
const BUDGET_FICHIER_MS = 5;

/**
 * An `Executeur` whose tasks of `budget` ms each start once `attendre` has
 * answered (the next turn; for the projection, a calm moment), each recorded
 * as a "fichier d'un paquet" measure.
 */
export function executeurDeFichiers(attendre: () => Promise<void> = tourSuivant, budget = BUDGET_FICHIER_MS): Executeur {
  return async <T,>(pas: Iterator<unknown, T>): Promise<T> => {
    for (;;) {
      await attendre();
      const debut = performance.now();
      try {
        do {
          const r = pas.next();
          if (r.done) return r.value;
        } while (performance.now() - debut < budget);
      } finally {
        db.mesurer("fichier d'un paquet", debut);
      }
    }
  };
}

/**
 * Writes a deck's folder; removes its former one unless another live deck
 * names it. The deck row and its notes are taken once, at the start: the file
 * is built from them in short tasks (`executer`) and is the deck as it was
 * then, whole, whatever is written meanwhile (the projection writes it again
 * after such a change).
 */
export async function writeDeckFolder(
  deckId: string,
  avecPlanification: boolean,
  parDeck?: ReadonlyMap<string, readonly Ligne[]>,
  executer: Executeur = executeurDeFichiers(),
): Promise<{ dir: string; medias: number; manquantes: string[] } | null> {
  const lu = lireDeck(deckId, avecPlanification, parDeck);
  if (!lu) return null;
  const { deck, notes, cartes } = lu;
  const dir = dossierDuDeck(deck);
  // A large text goes as its UTF-8 bytes (a binary body in the window),
  // encoded piece by piece: as a request's JSON string it was escaped again,
  // then copied across to the shell, in one task of the page (80 ms for a
  // deck of 50,000 notes on a busy machine).
  const encodeur = new TextEncoder();
  const construit = await executer(
    (function* () {
      const texte = yield* composerTexteDeckParPas(deck, notes, cartes, { avecPlanification, maintenant: Date.now(), safeName });
      if (texte.longueur < SEUIL_CORPS_BINAIRE) return { ...texte, octets: null };
      const octets: Uint8Array[] = [];
      for (const morceau of texte.morceaux) {
        octets.push(encodeur.encode(morceau));
        yield;
      }
      return { ...texte, octets };
    })(),
  );
  // A deck deleted meanwhile gets no folder (one written before goes with the next pass).
  if (!vivante(ligne("decks", deckId))) return null;
  if (construit.octets === null) await vaultWriteText(`${dir}/deck.json`, construit.morceaux.join(""));
  else await vaultWrite(`${dir}/deck.json`, construit.octets);
  const presents = await mediasPresents(dir);
  const familles = new Map<string, number>();
  for (const nom of presents.keys()) familles.set(familleMedia(nom), (familles.get(familleMedia(nom)) ?? 0) + 1);
  let medias = 0;
  const manquantes: string[] = [];
  for (const [cle, nom] of construit.medias) {
    const chemin = `${dir}/media/${nom}`;
    const taille = presents.get(nom);
    if (taille !== undefined && (familles.get(familleMedia(nom)) ?? 0) < 2) {
      medias += 1;
      continue;
    }
    const octets = await lireImage(cle);
    if (!octets) {
      if (taille !== undefined) medias += 1;
      else manquantes.push(nom);
      continue;
    }
    if (taille === octets.length) {
      const actuels = await vaultRead(chemin).catch(() => null);
      if (actuels && memesOctets(actuels, octets)) {
        medias += 1;
        continue;
      }
    }
    try {
      await vaultWrite(chemin, octets);
      medias += 1;
    } catch (e) {
      manquantes.push(nom);
      console.warn("[deckFiles] média non écrit", nom, e);
    }
  }
  const dirs = await lireDeckDirs();
  const ancien = dirs[deckId];
  if (ancien !== undefined && ancien !== dir) {
    const autres = Object.entries(dirs).some(([id, chemin]) => id !== deckId && chemin === ancien && vivante(ligne("decks", id)));
    if (!autres) await vaultRemove(ancien).catch(() => false);
  }
  await poserDeckDir(deckId, dir);
  return { dir, medias, manquantes };
}

const estDynamique = (d: Ligne): boolean => d.is_dynamic === true || d.is_dynamic === 1;

/**
 * Writes the folder of every live deck that is not dynamic (the
 * synchronisation run); a deck that fails is logged and skipped. Then, when
 * new files may be adopted now, removes the folders of decks that are gone,
 * unless a live deck still names that folder.
 */
export async function writeAllDeckFolders(): Promise<{ ecrits: number; medias: number; manquantes: string[] }> {
  let ecrits = 0;
  let medias = 0;
  const manquantes: string[] = [];
  for (const deck of lignes("decks")) {
    if (!vivante(deck) || estDynamique(deck)) continue;
    try {
      const r = await writeDeckFolder(deck.id, false);
      if (!r) continue;
      ecrits += 1;
      medias += r.medias;
      for (const nom of r.manquantes) manquantes.push(`${String(deck.name ?? "")} › ${nom}`);
    } catch (e) {
      console.warn("[deckFiles] projection échouée", deck.id, e);
    }
  }
  if (adoptionPermise().ok) {
    const dirs = await lireDeckDirs();
    const vivants = new Set(Object.entries(dirs).filter(([id]) => vivante(ligne("decks", id))).map(([, chemin]) => chemin));
    for (const [id, chemin] of Object.entries(dirs)) {
      if (vivante(ligne("decks", id))) continue;
      if (!vivants.has(chemin)) await vaultRemove(chemin).catch(() => false);
      await poserDeckDir(id, undefined);
    }
  }
  return { ecrits, medias, manquantes };
}

/** Imports the deck folder of a `deck.json`; places the deck when a destination is given. */
export async function importDeckFolder(
  relDeckJson: string,
  dest?: { subjectId: string | null; chapterId: string | null },
): Promise<{ nom: string; notes: number; cartes: number; imagesManquantes: number; rapport: ImportReport }> {
  const dossier = relDeckJson.slice(0, relDeckJson.lastIndexOf("/"));
  const valeur = JSON.parse(await vaultReadText(relDeckJson)) as unknown;
  const parsed = await parseDeckFile(valeur, async (nom) => {
    if (!nomMediaSur(nom)) return null;
    const chemin = `${dossier}/media/${nom}`;
    if (!(await vaultExists(chemin))) return null;
    return { name: nom, bytes: await vaultRead(chemin), mime: mimeFromName(nom) };
  }).catch((e: unknown) => {
    throw e instanceof ErreurDeckFile ? new Error(traduire(e.cle, e.params)) : e;
  });
  const rapport = await importParsedDeck(parsed);
  if (estDossierDeDecks(dossier)) await poserDeckDir(rapport.deckId, dossier);
  if (dest) await db.writeRow("decks", rapport.deckId, { subject_id: dest.subjectId, chapter_id: dest.chapterId });
  return { nom: rapport.deckName, notes: rapport.notes, cartes: rapport.cards, imagesManquantes: rapport.mediaManquants, rapport };
}

// ---- Projection ----

/**
 * A note's part of its deck's signature: a hash of its id and clock. The
 * parts are summed, so an edit changes the sum even when the note's new clock
 * equals another note's (two writes in one millisecond).
 */
function empreinteDeNote(n: Ligne): number {
  const texte = `${String(n.id)}|${typeof n.updated_at === "string" ? n.updated_at : ""}`;
  let h = 0x811c9dc5;
  for (let i = 0; i < texte.length; i++) h = Math.imul(h ^ texte.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

const signature = (deck: Ligne, n: number, somme: number): string => [deck.name, n, somme.toString(36), deck.updated_at, dossierDuDeck(deck)].join("|");

/** What decides whether a deck's folder must be written again. */
export function signatureDuDeck(deck: Ligne, notes: readonly Ligne[]): string {
  let somme = 0;
  for (const n of notes) somme = (somme + empreinteDeNote(n)) >>> 0;
  return signature(deck, notes.length, somme);
}

/** A note as the signatures read it: its deck while it is alive, and its part. */
interface NoteSignee {
  readonly deck: string | null;
  readonly empreinte: number;
}

/** Per deck, its count of live notes and the sum of their parts, kept from the notes' changes. */
class NotesSignees implements Agregat<NoteSignee> {
  private parDeck = new Map<string, { n: number; somme: number }>();

  ajouter(e: NoteSignee): void {
    if (e.deck === null) return;
    let d = this.parDeck.get(e.deck);
    if (!d) this.parDeck.set(e.deck, (d = { n: 0, somme: 0 }));
    d.n++;
    d.somme = (d.somme + e.empreinte) >>> 0;
  }

  retirer(e: NoteSignee): void {
    const d = e.deck === null ? undefined : this.parDeck.get(e.deck);
    if (!d) return;
    d.n--;
    d.somme = (d.somme - e.empreinte) >>> 0;
    if (d.n === 0) this.parDeck.delete(e.deck as string);
  }

  reconstruire(entrees: readonly NoteSignee[]): void {
    this.parDeck = new Map();
    for (const e of entrees) this.ajouter(e);
  }

  *reconstruireParPas(nombre: number, entree: (k: number) => NoteSignee, pas = 2_048): Generator<void, () => void> {
    const nouvelles = new NotesSignees();
    for (let k = 0; k < nombre; k++) {
      if (k > 0 && k % pas === 0) yield;
      nouvelles.ajouter(entree(k));
    }
    return () => {
      this.parDeck = nouvelles.parDeck;
    };
  }

  de(deck: string): { n: number; somme: number } {
    return this.parDeck.get(deck) ?? { n: 0, somme: 0 };
  }
}

let signees: { suivi: SuiviTable<NoteSignee, Ligne>; notes: NotesSignees } | null = null;

/** The follower of the notes as the signatures read them, made on first use. */
function suiviSignees(): { suivi: SuiviTable<NoteSignee, Ligne>; notes: NotesSignees } {
  if (!signees) {
    const notes = new NotesSignees();
    const suivi = new SuiviTable<NoteSignee, Ligne>(
      {
        lignes: () => db.localDB.valeurs("notes" as TableName) as Iterable<Ligne>,
        taille: () => db.localDB.count("notes" as TableName),
        version: () => db.localDB.version("notes" as TableName),
        touchees: (depuis) => db.localDB.touchees("notes" as TableName, depuis),
        ligne: (id) => db.localDB.getSync("notes" as TableName, id) as Ligne | undefined,
      },
      (n) => (vivante(n) && typeof n.deck_id === "string" ? { deck: n.deck_id, empreinte: empreinteDeNote(n) } : { deck: null, empreinte: 0 }),
      notes,
    );
    signees = { suivi, notes };
  }
  return signees;
}

/** The notes of every deck as the signatures read them, up to date with the table. */
function notesSignees(): NotesSignees {
  const s = suiviSignees();
  s.suivi.aJour();
  return s.notes;
}

/**
 * The signature of every live deck that is not dynamic, by id: per deck, its
 * count of notes and the sum of their parts, kept from the notes' changes
 * (one note edited touches only its deck's figures).
 */
export function signaturesDesDecks(): Map<string, string> {
  return signaturesDe(notesSignees());
}

/**
 * The same, the notes read in steps of `pas` (`executerParTranches`): after
 * an import of tens of thousands of notes, reading them whole was one task
 * of a few hundred milliseconds just after the import's answer.
 */
export function* signaturesDesDecksParPas(pas?: number): Generator<void, Map<string, string>> {
  yield* suiviSignees().suivi.aJourParPas(pas);
  // A change met during the steps is taken in here, by the rows it touched;
  // the measure covers this last task alone.
  const debut = performance.now();
  const signatures = signaturesDe(notesSignees());
  db.mesurer("signatures des paquets", debut);
  return signatures;
}

function signaturesDe(notes: NotesSignees): Map<string, string> {
  const sortie = new Map<string, string>();
  for (const d of db.localDB.valeurs("decks" as TableName) as Iterable<Ligne>) {
    if (!vivante(d) || estDynamique(d)) continue;
    const a = notes.de(d.id);
    sortie.set(d.id, signature(d, a.n, a.somme));
  }
  return sortie;
}

/** `signaturesDesDecksParPas` in short tasks. */
export function signaturesDesDecksParTranches(): Promise<Map<string, string>> {
  return executerParTranches(signaturesDesDecksParPas(), undefined, 5);
}

export const DELAI_PROJECTION = 1500;

/** Resolves once the student has pressed nothing for a while (`quandInactif`). */
const auCalme = (): Promise<void> => new Promise((fait) => quandInactif(fait));

/**
 * Keeps every deck's folder in step with the database: after each change
 * (1500 ms after the last one), writes the decks whose signature changed and
 * removes the folders of decks that are gone. Runs never overlap; a run asked
 * during one comes after it. Answers the stop.
 *
 * No screen shows the folders, and a pass comes 1.5 s after a change, in the
 * middle of a review's grades: each deck's file (tens of milliseconds for a
 * large deck, more on a busy machine) is built in tasks of `budget` ms, each
 * of which waits for `calme`, by default a moment with no input, so that no
 * key waits behind it.
 */
export function startDeckProjection(cible: EventTarget = window, calme: () => Promise<void> = auCalme, budget?: number): () => void {
  const connues = new Map<string, string>();
  let enCours = false;
  // A change during a pass (which may wait long for calm) runs one more after it.
  let encore = false;
  let minuterie: ReturnType<typeof setTimeout> | null = null;
  let arrete = false;
  // Each task of a deck's file waits for calm too: a key pressed between two
  // of them holds the rest back.
  const executeur = executeurDeFichiers(async () => {
    await calme();
    if (arrete) throw new TravailArrete();
  }, budget);

  const passe = async (): Promise<void> => {
    if (arrete) return;
    if (enCours) {
      encore = true;
      return;
    }
    enCours = true;
    encore = false;
    try {
      const actuelles = await signaturesDesDecksParTranches();
      // The notes as the signatures just read them, grouped once for every
      // deck to write (each deck walking the whole table cost a vault's
      // notes per deck: forty decks on a large vault held the window seconds),
      // in short tasks, each deck's file in a task of its own: the pass
      // comes while the student works (a review's grades).
      let parDeck: Map<string, Ligne[]> | null = null;
      for (const [id, sig] of actuelles) {
        if (connues.get(id) === sig) continue;
        try {
          await calme();
          if (arrete) return;
          parDeck ??= await executerParTranches(grouperNotesParDeck(), undefined, 5);
          await writeDeckFolder(id, false, parDeck, executeur);
          connues.set(id, sig);
        } catch (e) {
          if (arrete) return;
          console.warn("[deckFiles] projection échouée", id, e);
        }
      }
      const dirs = await lireDeckDirs();
      for (const id of [...connues.keys()]) {
        if (actuelles.has(id)) continue;
        connues.delete(id);
        const dir = dirs[id];
        const partage = dir !== undefined && Object.entries(dirs).some(([autre, chemin]) => autre !== id && chemin === dir && actuelles.has(autre));
        if (dir !== undefined && !partage) await vaultRemove(dir).catch(() => false);
        await poserDeckDir(id, undefined);
      }
    } finally {
      enCours = false;
      if (encore && !arrete) planifier();
    }
  };
  const planifier = (): void => {
    if (minuterie) clearTimeout(minuterie);
    minuterie = setTimeout(() => void passe().catch((e: unknown) => console.warn("[deckFiles] projection échouée", e)), DELAI_PROJECTION);
  };

  void (async () => {
    // Decks whose deck.json is already at its folder count as up to date.
    // The notes are read in short tasks while the window is idle: this
    // starts with the window's first screen, where reading a large vault's
    // notes whole held it.
    if (arrete) return;
    const signatures = await executerAuCalme(signaturesDesDecksParPas(), 5, CALME_MS, cible);
    if (arrete) return;
    for (const [id, sig] of signatures) {
      const deck = ligne("decks", id);
      if (deck && (await vaultExists(`${dossierDuDeck(deck)}/deck.json`).catch(() => false))) connues.set(id, sig);
    }
    if (!arrete) planifier();
  })().catch((e: unknown) => console.warn("[deckFiles] projection échouée", e));
  cible.addEventListener(db.EVENEMENT_CHANGEMENT, planifier);
  return () => {
    arrete = true;
    if (minuterie) clearTimeout(minuterie);
    cible.removeEventListener(db.EVENEMENT_CHANGEMENT, planifier);
  };
}
