// The two archives that carry decks off the device, and the import run of a
// progression archive.
//
// - Share archive: one deck's `deck.json` (no schedule) and its pictures,
//   for a classmate.
// - Progression archive: decks with their cards' memory, review history,
//   study settings, deadlines and deletions, and on a full export the
//   re-reading rhythm data; importing it twice writes nothing the second time.
//
// What must stay true of the import run:
//  1. The file's shape is checked before any row is merged
//     (`lireFichierProgression`); its long tables (notes, cards, review
//     logs) are then read, checked and merged part by part as the reader
//     hands them on (`creerFusion`), each merged row going to memory and on
//     to the store at once, so that neither the file's rows nor the merged
//     ones are ever all held.
//  2. Every row write of the run (merged rows, retired cards, the placement
//     of created decks and the subject tree it creates) reaches the store in
//     ONE transaction (`sectionEnBloc`, fed while it runs), committed only
//     once the whole archive is read and merged. When anything fails or the
//     store refuses, nothing of the run is stored, memory is reloaded, the
//     pictures the run wrote are removed, a change event fires and the
//     failure reaches the caller.
//  3. Rows keep their own clocks: nothing is stamped with the import time
//     except the placement of a created deck.
//  4. The deletion log and the planner change only after the commit.
//  5. Picture keys from the file are written only when they name one plain
//     file of `_Images` (`cleMediaAcceptee`); note HTML is stored as it came.
//
// Everything outside comes in through `AccesEchange`, so that tests can
// build the run over any database; ./fenetre binds it to the window's.
import type { DeckFile } from "../dossiers/fichier-deck";
import { avecFichierAuBesoin, ecrireOctetsExport, type OctetsExport } from "./depot";
import { cheminImage } from "../cles-images";
import { traduire } from "../../lib/i18n";
import { SYNC_TABLE_DEFS, estTableSync, type TableName } from "../../db/catalogue";
import { ecrireZip, ecrireZipEnPieces, type EntreeZip } from "../../lib/zip";
import { analyserParTranches } from "../../lib/json-par-tranches";
import { LIGNES_PAR_PARTIE, type ArchiveLue } from "./archive-lue";
import { ouvrirArchiveEnFlux, type ArchiveEnFlux } from "./archive-travail";
import { REVISION_ECARTEE, type RevisionsEnTexte } from "./revisions-en-texte";
import { idDe, retirerSourcesLocales, vivante, type Ecriture, type Ligne } from "./commun";
import { TABLES_EN_FLUX, creerFusion, type BilanFusion, type TableEnFlux } from "./fusion";
import {
  FICHIER_PROGRESSION,
  FORMAT_PROGRESSION,
  LIGNES_PAR_TRANCHE,
  RAISON_LIGNE_INVALIDE,
  VERSION_PROGRESSION,
  illisible,
  lireArchiveProgression,
  lireFichierProgression,
  objetProgression,
  octetsMediaDe,
  rendreLaMain,
  souffler,
  type ArchiveProgression,
  type ProgressionFile,
} from "./lecture";
import { mergeMethodeJ, type BilanMethodeJ, type MethodeJFichier } from "./methode-j";
import { cleMediaAcceptee, clesMedias, nomPartage, nomProgression, typeMedia } from "./noms";
import { lieuDuSuivi, projeterLigne } from "./projection";
import type { MessageTexte, ReponseTexte } from "./texte-progression";
import { mesurer } from "../../db/mesures";
import type { Jetons, PartieChargee } from "../../db/table-colonnes";

export const ERREUR_DECK_INTROUVABLE = "deck introuvable";
export const ERREUR_PARTAGE_VIDE = "ce deck n'a aucune carte : il n'y a rien à partager";
export const ERREUR_RIEN_A_EXPORTER = "rien à exporter : ni carte, ni cours suivi en méthode des J";
/** Reason counted for a picture of the file whose key could name a place outside `_Images`. */
export const RAISON_CLE_IMAGE = "image au nom refusé dans le fichier";

export const DOSSIER_PARTAGES = "Decks";
export const DOSSIER_EXPORTS = "Exports";
const TYPE_ZIP = "application/zip";

/** What the archives need from the rest of the program. */
export interface AccesEchange {
  /** Every row of a table held in memory, live or not. */
  lignes(table: TableName): Iterable<Ligne>;
  /**
   * The same rows as they stand now: the `k`-th is `ligne(k)`, to read at
   * once and never keep (a table held column-wise hands one object again and
   * again instead of making a million).
   */
  instantane(table: TableName): { nombre: number; ligne(k: number): Ligne };
  /**
   * A table held column-wise: its loaded parts as they are held and its walk
   * (a loaded row unchanged since is its position in the parts, any other
   * row itself); undefined for a table held as rows.
   */
  compacte?(table: TableName): { partiesChargees(): readonly PartieChargee[]; jetons(): Jetons<unknown> } | undefined;
  /** Where there are workers: how to make one that writes rows of `progression.json` (progression.worker.ts), and how many to run at once. */
  workersTexte?: { creer(): Worker; nombre: number };
  ligne(table: TableName, id: string): Ligne | undefined;
  lireSuppressions(): Promise<Readonly<Record<string, { t?: unknown; deck?: unknown }>>>;
  oublierSuppressions(ids: Iterable<string>): Promise<void>;
  /** With `enFlux`, the rows go to the store while `travail` runs, in the same one transaction. */
  sectionEnBloc<R>(travail: () => Promise<R>, options: { siRefus?: () => unknown; enFlux?: boolean }): Promise<R>;
  withBulkWrites<R>(travail: () => Promise<R>): Promise<R>;
  /** Stores rows of one table as they are (their own clocks). */
  putMany(table: TableName, lignes: readonly Ligne[]): void;
  /** The same inside `sectionEnBloc`, sent to the store only: memory reads the table again once the section commits. */
  stockerSeulement?(table: TableName, lignes: readonly Ligne[]): void;
  /** `stockerSeulement` of rows given as the texts of their values (`encoderLigne`'s arrays as JSON). */
  stockerTextes?(table: TableName, textes: readonly string[]): void;
  localDelete(table: TableName, id: string): Promise<void>;
  writeRow(table: TableName, id: string, patch: Ligne): Promise<unknown>;
  notifierChangement(): void;
  buildDeckFile(deckId: string, avecPlanification: boolean): { file: DeckFile; medias: Map<string, string> } | null;
  texteDeckFile(file: DeckFile): string;
  removeDeckCascade(deckId: string): Promise<void>;
  removeFlashNote(noteId: string): Promise<void>;
  /** The bytes of the pictures this device holds, by key (few calls for many); keys with none are left out. */
  lireImages(cles: readonly string[]): Promise<Map<string, Uint8Array>>;
  /** Stores pictures with their keys, keeping files already here; answers the keys whose file it wrote. */
  poserImages(images: readonly { cle: string; octets: Uint8Array; type: string }[]): Promise<string[]>;
  supprimerImage(cle: string): Promise<void>;
  /** The course folder of a subject and chapter ("Sans matière" without subject). */
  destFolder(subjectId: unknown, chapterId: unknown): string;
  assurerDestination(segments: readonly string[]): Promise<{ subjectId: string | null; chapterId: string | null }>;
  projeterLesJ(): Promise<number>;
  supprimerSuivi(suiviId: string): Promise<void>;
  /** Whether archives go into the vault (the program) or are only handed back. */
  bureau(): boolean;
  ouvertureHorsApp(): boolean;
  vaultWrite(rel: string, octets: OctetsExport): Promise<unknown>;
  /** Sends ahead a piece of bytes that a coming `vaultWrite` holds as they are; nothing more. */
  vaultWriteDAvance?(piece: Uint8Array): void;
  vaultPath(rel: string): Promise<string>;
  revealPath(chemin: string): Promise<void>;
  maintenant(): number;
}

export interface ResultatPartage {
  /** The archive's file name. */
  nom: string;
  /** The archive as a file, made when first read (see `avecFichierAuBesoin`). */
  readonly fichier: File;
  notes: number;
  medias: number;
  manquantes: string[];
  chemin?: string;
}

export interface ResultatProgression {
  /** The archive's file name. */
  nom: string;
  /** The archive as a file, made when first read (see `avecFichierAuBesoin`). */
  readonly fichier: File;
  decks: number;
  cartes: number;
  revisions: number;
  medias: number;
  manquantes: number;
  suivisJ: number;
  chemin?: string;
}

export interface BilanImport extends BilanFusion {
  j?: BilanMethodeJ;
}

export interface ResultatImport {
  bilan: BilanImport;
  /** Pictures written (absent here before). */
  medias: number;
  /** Runs the import again, bringing back what was deleted here. */
  restaurer(): Promise<ResultatImport>;
  /** Deletes here what the other device deleted. */
  supprimerCommeLaBas(): Promise<{ decks: number; notes: number; suivis: number }>;
}

/**
 * A progression to import: its file (each long table empty when it comes in
 * parts), then its parts in the order of the text, then its pictures.
 */
interface SourceImport {
  file: ProgressionFile;
  /** The tables that come in parts, with how many parts each. */
  enParties: ReadonlyMap<string, number>;
  /** The next part, its rows checked (review logs maybe as texts), or null once the reader is done. */
  partieSuivante(): Promise<{ cle: string; lignes: Ligne[] | RevisionsEnTexte } | null>;
  /** Rows left out by the checks; read once every part came. */
  ecartees(): number;
  /** A picture's bytes; read once every part came. */
  octetsMedia(nom: string): Uint8Array | null;
}

/** Merged rows put into memory together. */
const LIGNES_PAR_LOT = 2_000;

/** A JSON text of the progression's file, UTF-8 required; what does not parse makes the file unreadable. */
function jsonDe(octets: Uint8Array): unknown {
  try {
    return JSON.parse(new TextDecoder("utf-8", { fatal: true }).decode(octets));
  } catch {
    throw illisible(FICHIER_PROGRESSION);
  }
}

/**
 * `jsonDe` for the rest of a progression's file read in parts (its text but
 * the long tables' rows: megabytes when it carries the planner's rows),
 * parsed in steps that give the event loop back as the merge does.
 */
async function jsonEnTranches(octets: Uint8Array): Promise<unknown> {
  let pas: Generator<void, unknown>;
  try {
    pas = analyserParTranches(new TextDecoder("utf-8", { fatal: true }).decode(octets));
  } catch {
    throw illisible(FICHIER_PROGRESSION);
  }
  for (;;) {
    let r: IteratorResult<void, unknown>;
    try {
      r = pas.next();
    } catch {
      throw illisible(FICHIER_PROGRESSION);
    }
    if (r.done) return r.value;
    await souffler();
  }
}

const TABLES_FUSION = ["decks", "notes", "cards", "review_logs", "study_config", "deck_deadlines"] as const;
const TABLES_J = ["subjects", "chapters", "documents", "j_suivis", "j_passages", "j_reglages", "doc_passes"] as const;

/** The file name of a picture key in archives: the last segment of its vault path. */
function nomDeMedia(cle: string): string | null {
  const chemin = cheminImage(cle);
  return chemin === null ? null : chemin.slice(chemin.lastIndexOf("/") + 1);
}

const texteOuNull = (v: unknown): string | null => (typeof v === "string" ? v : null);

/** Rows serialised per piece of `progression.json`. */
const LIGNES_PAR_MORCEAU = 2_000;

/** Review logs per job of the text's workers (their positions; rows only where changed). */
const LOGS_PAR_TRAVAIL = 3_000;
/**
 * Jobs in flight per worker of the text, ahead of the deflate: a part of
 * the review logs (some 50,000 rows) is several jobs of one worker, so
 * enough go out for the jobs of the next parts to reach the others.
 */
const TRAVAUX_PAR_WORKER = 20;

/** A step of the text: text written here, a message to a worker, or a job whose answer takes its place in the text. */
type Etape = { texte: string } | { worker: number; message: MessageTexte; transfert?: Transferable[]; travail: boolean };

/**
 * The text whose steps `etapes` gives, in its order: the jobs go out to
 * their workers as the steps come, a few per worker ahead of the reader,
 * and their answers are handed on in the text's order. Each answer's rows
 * come after a comma: the first answer with rows after a text written here
 * (an opening bracket) loses its comma. `compter` gets each job's rows.
 */
async function* texteEnWorkers(workers: readonly Worker[], etapes: AsyncIterable<Etape>, compter: (n: number) => void): AsyncGenerator<Uint8Array> {
  const attentes = new Map<number, (r: ReponseTexte) => void>();
  let echec: Error | null = null;
  const echouer = (e: Error): void => {
    echec ??= e;
    for (const r of attentes.values()) r({ err: echec.message });
  };
  for (const w of workers) {
    w.onmessage = (e: MessageEvent<ReponseTexte>) => {
      const r = e.data;
      if ("travail" in r) {
        attentes.get(r.travail)?.(r);
        attentes.delete(r.travail);
      } else echouer(new Error("err" in r ? r.err : r.cle));
    };
    w.onerror = (e) => echouer(new Error(e.message || "worker"));
  }
  const encodeur = new TextEncoder();
  const file: (string | Promise<ReponseTexte>)[] = [];
  let enVol = 0;
  let numero = 0;
  let apresTexte = true;
  async function* premier(): AsyncGenerator<Uint8Array> {
    const e = file.shift()!;
    if (typeof e === "string") {
      apresTexte = true;
      if (e.length > 0) yield encodeur.encode(e);
      return;
    }
    enVol -= 1;
    const r = await e;
    if (!("travail" in r)) throw echec ?? new Error("err" in r ? r.err : r.cle);
    compter(r.nombre);
    if (r.octets.length === 0) return;
    const octets = apresTexte ? r.octets.subarray(1) : r.octets;
    apresTexte = false;
    if (octets.length > 0) yield octets;
  }
  for await (const e of etapes) {
    if (echec !== null) throw echec;
    if ("texte" in e) {
      // Consecutive texts go as one piece.
      const dernier = file.length > 0 ? file[file.length - 1] : undefined;
      if (typeof dernier === "string") file[file.length - 1] = dernier + e.texte;
      else file.push(e.texte);
      continue;
    }
    if (!e.travail) {
      workers[e.worker]!.postMessage(e.message, e.transfert ?? []);
      continue;
    }
    const travail = ++numero;
    file.push(new Promise<ReponseTexte>((r) => attentes.set(travail, r)));
    enVol += 1;
    workers[e.worker]!.postMessage({ ...e.message, travail }, e.transfert ?? []);
    while (enVol >= TRAVAUX_PAR_WORKER * workers.length) yield* premier();
  }
  while (file.length > 0) yield* premier();
  if (echec !== null) throw echec;
}

/** A table whose rows are made only as they are written, a slice at a time. */
export interface TableDifferee {
  nombre: number;
  lignes(debut: number, fin: number): Ligne[];
}

/**
 * The compact JSON text of a file, the same as `JSON.stringify`, in UTF-8
 * pieces: a million review logs are some hundreds of megabytes of text,
 * never held as one string. The value of a key in `differees` is written
 * from there instead, its rows made a slice at a time and dropped once
 * written, so that they never outlive their piece.
 */
export function* jsonEnMorceaux(objet: object, differees: Readonly<Record<string, TableDifferee>> = {}): Generator<Uint8Array> {
  const encodeur = new TextEncoder();
  let premier = true;
  yield encodeur.encode("{");
  for (const [cle, valeur] of Object.entries(objet)) {
    if (valeur === undefined || typeof valeur === "function") continue;
    const tete = `${premier ? "" : ","}${JSON.stringify(cle)}:`;
    premier = false;
    const differee = Object.hasOwn(differees, cle) ? differees[cle] : undefined;
    if (differee) {
      yield encodeur.encode(`${tete}[`);
      for (let i = 0; i < differee.nombre; i += LIGNES_PAR_MORCEAU) {
        const texte = JSON.stringify(differee.lignes(i, Math.min(i + LIGNES_PAR_MORCEAU, differee.nombre)));
        yield encodeur.encode(`${i === 0 ? "" : ","}${texte.slice(1, -1)}`);
      }
      yield encodeur.encode("]");
      continue;
    }
    if (!Array.isArray(valeur) || valeur.length <= LIGNES_PAR_MORCEAU) {
      yield encodeur.encode(tete + JSON.stringify(valeur));
      continue;
    }
    yield encodeur.encode(`${tete}[`);
    for (let i = 0; i < valeur.length; i += LIGNES_PAR_MORCEAU) {
      const texte = JSON.stringify(valeur.slice(i, i + LIGNES_PAR_MORCEAU));
      yield encodeur.encode(`${i === 0 ? "" : ","}${texte.slice(1, -1)}`);
    }
    yield encodeur.encode("]");
  }
  yield encodeur.encode("}");
}

/**
 * The projection of the rows of a table that `garder` keeps, taken as they
 * are read from memory (a table held column-wise makes each row as it is
 * read: a million rows are never held twice), handing the page back between
 * slices of `LIGNES_PAR_TRANCHE`.
 */
async function projeterParTranches(table: TableName, lignes: Iterable<Ligne>, garder: (l: Ligne) => boolean): Promise<Ligne[]> {
  const sortie: Ligne[] = [];
  let pas = 0;
  for (const l of lignes) {
    if (++pas % LIGNES_PAR_TRANCHE === 0) await rendreLaMain();
    if (garder(l)) sortie.push(projeterLigne(table, l));
  }
  return sortie;
}

export function creerEchange(acces: AccesEchange) {
  const vivantes = (table: TableName): Ligne[] => [...acces.lignes(table)].filter(vivante);
  const iso = (): string => new Date(acces.maintenant()).toISOString();

  /** The bytes of each picture key this device holds (an unreadable one counts as absent). */
  const lireImages = (cles: readonly string[]): Promise<Map<string, Uint8Array>> => acces.lireImages(cles).catch(() => new Map());

  // ---- Share archive ----

  async function partageEtOctets(deckId: string): Promise<{ resultat: ResultatPartage; octets: Uint8Array }> {
    const construit = acces.buildDeckFile(deckId, false);
    if (!construit) throw new Error(traduire(ERREUR_DECK_INTROUVABLE));
    if (construit.file.notes.length === 0) throw new Error(traduire(ERREUR_PARTAGE_VIDE));
    const deck = acces.ligne("decks", deckId);
    const nom = nomPartage(String(deck?.name ?? "") || "Deck");
    const dossier = nom.slice(0, -".velunara.zip".length);
    const entrees: EntreeZip[] = [
      { nom: `${dossier}/deck.json`, octets: new TextEncoder().encode(acces.texteDeckFile(construit.file)) },
    ];
    const manquantes: string[] = [];
    const lues = await lireImages([...construit.medias.keys()]);
    for (const [cle, fichier] of construit.medias) {
      const octets = lues.get(cle);
      if (!octets) manquantes.push(fichier);
      else entrees.push({ nom: `${dossier}/media/${fichier}`, octets, niveau: 0 });
    }
    const octets = await ecrireZip(entrees);
    const resultat = avecFichierAuBesoin<Omit<ResultatPartage, "fichier">>({ nom, notes: construit.file.notes.length, medias: entrees.length - 1, manquantes }, nom, octets, TYPE_ZIP);
    return { resultat, octets };
  }

  async function construirePartage(deckId: string): Promise<ResultatPartage> {
    return (await partageEtOctets(deckId)).resultat;
  }

  /** Writes an archive into a vault folder and reveals it; answers its absolute path. */
  async function deposer(dossier: string, fichier: { nom: string; octets: OctetsExport }): Promise<string | undefined> {
    if (!acces.bureau()) return undefined;
    const chemin = await ecrireOctetsExport(acces, dossier, fichier.nom, fichier.octets);
    if (acces.ouvertureHorsApp()) await acces.revealPath(chemin).catch(() => undefined);
    return chemin;
  }

  async function exporterPartage(deckId: string): Promise<ResultatPartage> {
    const { resultat, octets } = await partageEtOctets(deckId);
    const chemin = await deposer(DOSSIER_PARTAGES, { nom: resultat.nom, octets });
    // Set in place: a copy would read, and so make, the file.
    if (chemin !== undefined) resultat.chemin = chemin;
    return resultat;
  }

  // ---- Progression file ----

  /** A deck's folder path cut into segments; empty without a subject. */
  function rangementDe(deck: Ligne): string[] {
    const chemin = acces.destFolder(deck.subject_id, deck.chapter_id);
    const aUneMatiere = [deck.subject_id, acces.ligne("chapters", String(deck.chapter_id ?? ""))?.subject_id].some(
      (id) => typeof id === "string" && acces.ligne("subjects", id) !== undefined,
    );
    return aUneMatiere ? chemin.split("/") : [];
  }

  /**
   * The review logs of the cards `idsCartes`, from a snapshot of memory:
   * only their positions are kept, and their projected rows are made when
   * the archive is written.
   */
  async function logsDesCartes(idsCartes: ReadonlySet<string>): Promise<TableDifferee> {
    const table = acces.instantane("review_logs");
    const gardees = new Int32Array(table.nombre);
    let n = 0;
    for (let k = 0; k < table.nombre; k++) {
      if (k > 0 && k % LIGNES_PAR_TRANCHE === 0) await rendreLaMain();
      if (idsCartes.has(String(table.ligne(k).card_id))) gardees[n++] = k;
    }
    return {
      nombre: n,
      lignes: (debut, fin) => {
        const sortie: Ligne[] = [];
        for (let i = debut; i < fin; i++) sortie.push(projeterLigne("review_logs", table.ligne(gardees[i]!)));
        return sortie;
      },
    };
  }

  async function lireProgressionLocale(deckId: string | null = null): Promise<{ cles: string[]; file: ProgressionFile }> {
    const { cles, file, idsCartes } = await lireLocale(deckId);
    const logs = await logsDesCartes(idsCartes);
    file.review_logs = logs.lignes(0, logs.nombre);
    return { cles, file };
  }

  /** The file of a progression with `review_logs` left empty, and the ids of its cards, whose logs go with it. */
  async function lireLocale(deckId: string | null): Promise<{ cles: string[]; file: ProgressionFile; idsCartes: Set<string> }> {
    const tout = deckId === null;
    const decks = vivantes("decks").filter((d) => !d.is_dynamic && (tout || idDe(d) === deckId));
    if (!tout && decks.length === 0) throw new Error(traduire(ERREUR_DECK_INTROUVABLE));
    const idsDecks = new Set(decks.map(idDe));
    const notes = vivantes("notes").filter((n) => idsDecks.has(String(n.deck_id)));
    const idsNotes = new Set(notes.map(idDe));
    const cartes = await projeterParTranches("cards", acces.lignes("cards"), (c) => vivante(c) && idsNotes.has(String(c.note_id)));
    const idsCartes = new Set(cartes.map(idDe));
    const reglages = vivantes("study_config").filter((r) =>
      r.deck_id == null ? tout : idsDecks.has(String(r.deck_id)),
    );
    const echeances = vivantes("deck_deadlines").filter((r) => idsDecks.has(String(r.deck_id)));

    const supprimes: Required<ProgressionFile["supprimes"]> = { decks: [], notes: [], j_suivis: [] };
    for (const [id, entree] of Object.entries(await acces.lireSuppressions())) {
      const t = entree?.t;
      if (t === "j_suivis") {
        if (tout) supprimes.j_suivis.push(id);
      } else if (t === "decks") {
        if (tout || id === deckId) supprimes.decks.push(id);
      } else if (t === "notes") {
        if (tout || entree.deck === deckId) supprimes.notes.push(id);
      }
    }

    const cles = new Set<string>();
    const notesProjetees: Ligne[] = [];
    for (const n of notes) {
      // Their fields are matched for pictures: slices of a few thousand.
      if (notesProjetees.length % (LIGNES_PAR_TRANCHE / 4) === LIGNES_PAR_TRANCHE / 4 - 1) await rendreLaMain();
      clesMedias(n.fields, cles);
      notesProjetees.push({ ...projeterLigne("notes", n), fields: retirerSourcesLocales(n.fields ?? null) });
    }
    const decksProjetes = decks.map((d) => {
      const { subject_id: _s, chapter_id: _c, ...reste } = projeterLigne("decks", d);
      return { ...reste, rangement: rangementDe(d) };
    });
    const media: Record<string, string> = {};
    for (const cle of cles) {
      const nom = nomDeMedia(cle);
      if (nom !== null) media[cle] = nom;
    }
    const file: ProgressionFile = {
      format: FORMAT_PROGRESSION,
      version: VERSION_PROGRESSION,
      exportedAt: iso(),
      portee: tout ? "tout" : "deck",
      decks: decksProjetes,
      notes: notesProjetees,
      cards: cartes,
      review_logs: [],
      study_config: reglages.map((r) => projeterLigne("study_config", r)),
      deck_deadlines: echeances.map((r) => projeterLigne("deck_deadlines", r)),
      supprimes,
      media,
    };
    if (tout) file.methode_j = methodeJLocale(supprimes.j_suivis);
    return { cles: [...cles], file, idsCartes };
  }

  function methodeJLocale(arretes: string[]): MethodeJFichier {
    const parId = (table: TableName): Map<string, Ligne> => new Map(vivantes(table).map((l) => [idDe(l), l]));
    const lieux = { subjects: parId("subjects"), chapters: parId("chapters"), documents: parId("documents") };
    const suivis = vivantes("j_suivis");
    const idsSuivis = new Set(suivis.map(idDe));
    const reglage = vivantes("j_reglages")[0];
    const ronds: NonNullable<MethodeJFichier["ronds"]> = [];
    const passes = vivantes("doc_passes");
    for (const s of suivis) {
      if (s.cible_kind !== "poly" || !lieux.documents.has(String(s.cible_id))) continue;
      for (const p of passes) {
        if (p.document_id !== s.cible_id) continue;
        const minutes = p.minutes == null ? null : Number(p.minutes);
        ronds.push({ suivi_id: idDe(s), rank: Number(p.rank), done_at: String(p.done_at ?? ""), minutes });
      }
    }
    const places: NonNullable<MethodeJFichier["places"]> = [];
    for (const item of vivantes("study_plan_items")) {
      if (item.kind !== "j" || item.pinned !== true || typeof item.j_ref !== "string") continue;
      const deux = item.j_ref.lastIndexOf(":");
      const suiviId = item.j_ref.slice(0, Math.max(0, deux));
      if (deux < 0 || !idsSuivis.has(suiviId)) continue;
      places.push({
        suivi_id: suiviId,
        rank: Number(item.j_ref.slice(deux + 1)),
        day: String(item.day ?? "").slice(0, 10),
        start_min: typeof item.start_min === "number" ? item.start_min : null,
        updated_at: texteOuNull(item.updated_at),
      });
    }
    return {
      reglages: reglage ? projeterLigne("j_reglages", reglage) : null,
      suivis: suivis.map((s) => ({ ...projeterLigne("j_suivis", s), lieu: lieuDuSuivi(s, lieux) })),
      passages: vivantes("j_passages")
        .filter((p) => idsSuivis.has(String(p.suivi_id)))
        .map((p) => projeterLigne("j_passages", p)),
      ronds,
      places,
      arretes,
    };
  }

  async function construireProgression(deckId: string | null = null): Promise<ResultatProgression> {
    return (await progressionEtOctets(deckId)).resultat;
  }

  /**
   * `construireProgression`, with the archive's bytes beside its file, for
   * writing them as they are. With `versLeCoffre` (the bytes go to the
   * vault), each deflated segment of the text is sent to the vault's write
   * as soon as made, while the rest of the archive is still being made.
   */
  async function progressionEtOctets(deckId: string | null, versLeCoffre = false): Promise<{ resultat: ResultatProgression; octets: readonly Uint8Array[] }> {
    let debut = performance.now();
    const { file, idsCartes } = await lireLocale(deckId);
    // Where there are workers, the review logs are read, checked and written
    // there, from the table's parts as they are held.
    const enWorkers = acces.workersTexte;
    const logs = enWorkers ? null : await logsDesCartes(idsCartes);
    mesurer("export: lignes lues", debut);
    const suivisJ = file.methode_j?.suivis?.length ?? 0;
    if (file.cards.length === 0 && suivisJ === 0) throw new Error(traduire(ERREUR_RIEN_A_EXPORTER));
    const images: EntreeZip[] = [];
    let manquantes = 0;
    debut = performance.now();
    const lues = await lireImages(Object.keys(file.media));
    mesurer("export: images lues", debut);
    for (const [cle, nom] of Object.entries(file.media)) {
      const octets = lues.get(cle);
      if (!octets) {
        manquantes += 1;
        delete file.media[cle];
      } else images.push({ nom: `media/${nom}`, octets, niveau: 0 });
    }
    // Serialised after the pictures, so that `media` names only what the archive holds.
    const workers = enWorkers ? Array.from({ length: Math.max(1, enWorkers.nombre) }, () => enWorkers.creer()) : [];
    let revisions = logs?.nombre ?? 0;
    const entrees = [
      {
        nom: FICHIER_PROGRESSION,
        octets: enWorkers
          ? () => texteEnWorkers(workers, etapesDuTexte(file, idsCartes, workers.length), (n) => (revisions += n))
          : () => jsonEnMorceaux(file, logs ? { review_logs: logs } : {}),
        surSegment: versLeCoffre && acces.vaultWriteDAvance ? (segment: Uint8Array) => acces.vaultWriteDAvance?.(segment) : undefined,
      },
      ...images,
    ];
    const nomDeck = deckId === null ? null : String(file.decks[0]?.name ?? "");
    debut = performance.now();
    // The archive stays the list of its pieces up to the write and the File.
    let zip: Uint8Array[];
    try {
      zip = await ecrireZipEnPieces(entrees);
    } finally {
      for (const w of workers) w.terminate();
    }
    mesurer("export: zip écrit", debut);
    const nom = nomProgression(file.exportedAt, nomDeck);
    const resultat = avecFichierAuBesoin<Omit<ResultatProgression, "fichier">>({
      nom,
      decks: file.decks.length,
      cartes: file.cards.length,
      revisions,
      medias: images.length,
      manquantes,
      suivisJ,
    }, nom, zip, TYPE_ZIP);
    return { resultat, octets: zip };
  }

  /**
   * The steps of the text of `file` (see `texteEnWorkers`), the same text as
   * `jsonEnMorceaux`: its notes and cards as jobs of projected rows, its
   * review logs as the table's parts, each sent once to one worker, and jobs
   * of positions in them, each to the worker holding their part. Each
   * message is a part or a slice, so that none is a long task here.
   */
  async function* etapesDuTexte(file: ProgressionFile, idsCartes: ReadonlySet<string>, n: number): AsyncGenerator<Etape> {
    let suivant = 0;
    const auTour = (): number => suivant++ % n;
    yield { texte: "{" };
    let premier = true;
    for (const [cle, valeur] of Object.entries(file)) {
      if (valeur === undefined || typeof valeur === "function") continue;
      const tete = `${premier ? "" : ","}${JSON.stringify(cle)}:`;
      premier = false;
      if (cle === "review_logs") {
        yield { texte: `${tete}[` };
        yield* etapesDesLogs(idsCartes, n, auTour);
        yield { texte: "]" };
      } else if ((cle === "notes" || cle === "cards") && Array.isArray(valeur)) {
        yield { texte: `${tete}[` };
        for (let i = 0; i < valeur.length; i += LIGNES_PAR_MORCEAU) {
          yield { worker: auTour(), message: { travail: 0, lignes: valeur.slice(i, i + LIGNES_PAR_MORCEAU) as Ligne[] }, travail: true };
          await souffler();
        }
        yield { texte: "]" };
      } else yield { texte: tete + JSON.stringify(valeur) };
    }
    yield { texte: "}" };
  }

  /** The review logs' steps: the cards kept to every worker, each part to one, then runs of positions within a part. */
  async function* etapesDesLogs(idsCartes: ReadonlySet<string>, n: number, auTour: () => number): AsyncGenerator<Etape> {
    const cartes = [...idsCartes];
    for (let w = 0; w < n; w++) yield { worker: w, message: { cartes }, travail: false };
    await souffler();
    const vue = acces.compacte?.("review_logs");
    const parties = vue ? vue.partiesChargees() : [];
    // The part of each position, and the worker that holds it.
    const bornes = parties.map((p) => p.debut);
    const proprietaire = parties.map((_, i) => i % n);
    for (let i = 0; i < parties.length; i++) {
      const { debut, colonnes, lignes } = parties[i]!;
      yield { worker: proprietaire[i]!, message: { partie: { debut, colonnes, lignes: lignes as readonly Ligne[] | null } }, travail: false };
      await souffler();
    }
    const jetons = vue?.jetons();
    const table = vue ? null : acces.instantane("review_logs");
    const nombre = jetons ? jetons.length : table!.nombre;
    let codes: number[] = [];
    let objets: Ligne[] = [];
    let partie = -1;
    const travail = (): Etape => {
      const e: Etape = {
        worker: partie >= 0 ? proprietaire[partie]! : auTour(),
        message: { travail: 0, logs: { codes: Int32Array.from(codes), objets } },
        travail: true,
      };
      codes = [];
      objets = [];
      partie = -1;
      return e;
    };
    let bas = 0;
    for (let k = 0; k < nombre; k++) {
      const j = jetons ? jetons.at(k) : table!.ligne(k);
      if (typeof j === "number") {
        // Positions come in increasing order: the part only moves forward.
        while (bas + 1 < bornes.length && bornes[bas + 1]! <= j) bas++;
        if (partie >= 0 && partie !== bas) yield travail();
        partie = bas;
        codes.push(j);
      } else codes.push(-objets.push(j as Ligne));
      if (codes.length >= LOGS_PAR_TRAVAIL) {
        yield travail();
        await souffler();
      }
    }
    if (codes.length > 0) yield travail();
  }

  async function exporterProgression(deckId: string | null = null): Promise<ResultatProgression> {
    const { resultat, octets } = await progressionEtOctets(deckId, acces.bureau());
    const debut = performance.now();
    const chemin = await deposer(DOSSIER_EXPORTS, { nom: resultat.nom, octets });
    mesurer("export: fichier déposé", debut);
    // Set in place: a copy would read, and so make, the file.
    if (chemin !== undefined) resultat.chemin = chemin;
    return resultat;
  }

  // ---- Import ----

  /** A merged row as stored: its own clock (now when it has none), live, every catalogue column. */
  function ligneAStocker(table: TableName, ligne: Ligne, maintenant: string): Ligne {
    const stockee: Ligne = { id: idDe(ligne), updated_at: texteOuNull(ligne.updated_at) ?? maintenant, deleted_at: null };
    for (const col of SYNC_TABLE_DEFS[table].cols) stockee[col] = ligne[col] ?? null;
    return stockee;
  }

  /**
   * Imports a progression whose file came whole (`archive`): the same run as
   * an archive read in parts, with no parts.
   */
  function importerProgression(archive: ArchiveProgression, options: { restaurer?: boolean } = {}): Promise<ResultatImport> {
    return importer(
      { file: archive.file, enParties: new Map(), partieSuivante: async () => null, ecartees: () => archive.ecartees, octetsMedia: archive.octetsMedia },
      options,
      () => importerProgression(archive, { restaurer: true }),
    );
  }

  /**
   * Reads a progression archive (guarded) and imports it, its long tables
   * merged and written part by part as the reader hands them on: the window
   * never holds the file's rows, nor the merged ones, all at once. A picked
   * file (`Blob`) is read by the reader itself, by slices; bytes are handed
   * to the reader, not copied: the caller must not read them afterwards.
   * `flux` is the reader already opened on `octets`.
   */
  async function importerOctetsProgression(
    octets: Uint8Array | Blob,
    options: { restaurer?: boolean } = {},
    flux: ArchiveEnFlux = ouvrirArchiveEnFlux(octets, { ceder: true }),
  ): Promise<ResultatImport> {
    // The reader may hold the archive's bytes meanwhile: they come back with its end.
    let archive: Uint8Array | Blob = octets;
    const encore = (): Promise<ResultatImport> => importerOctetsProgression(archive, { restaurer: true });
    try {
      const debut = performance.now();
      // Up to the rest of the progression's file, or the whole archive when that file came in one piece.
      let e = await flux.suivant();
      while (!("fin" in e) && !("tete" in e && e.tete.nom === FICHIER_PROGRESSION)) e = await flux.suivant();
      if ("fin" in e) {
        archive = e.octets ?? archive;
        return await importer(await sourceEntiere(e.fin), options, encore);
      }
      const tete = e.tete;
      mesurer("import: reste du fichier reçu", debut);
      const lu = await lireFichierProgression(await jsonEnTranches(tete.octets), acces.maintenant());
      let entrees: ReadonlyMap<string, Uint8Array> = new Map();
      // The time the merge waited for the reader, told once it is done: whether the reader or the window sets the pace.
      let attente = 0;
      return await importer(
        {
          file: lu.file,
          enParties: new Map(tete.tables.map((t) => [t.cle, t.parties])),
          async partieSuivante() {
            for (;;) {
              const avant = performance.now();
              const ev = await flux.suivant();
              attente += performance.now() - avant;
              if ("fin" in ev) {
                mesurer("import: attente du lecteur (cumulée)", performance.now() - attente);
                archive = ev.octets ?? archive;
                objetProgression(ev.fin);
                entrees = ev.fin.entrees;
                return null;
              }
              if (!("partie" in ev) || ev.partie.nom !== FICHIER_PROGRESSION) continue;
              const revisions = ev.partie.revisions;
              if (revisions) {
                if (!revisions.lisible) throw illisible(FICHIER_PROGRESSION);
                // The shapes were checked where the texts were made; the clocks are checked here, against this run's time.
                let ecartees = revisions.ecartees;
                for (let k = 0; k < revisions.nombre; k++) {
                  if (revisions.horloges[k]! > lu.limite) {
                    revisions.drapeaux[k] = revisions.drapeaux[k]! | REVISION_ECARTEE;
                    ecartees += 1;
                  }
                }
                lu.ecarter(ecartees);
                await souffler();
                return { cle: ev.partie.cle, lignes: revisions };
              }
              const lignes = jsonDe(ev.partie.octets);
              if (!Array.isArray(lignes)) throw illisible(FICHIER_PROGRESSION);
              const saines = lu.saines(lignes);
              await souffler();
              return { cle: ev.partie.cle, lignes: saines };
            }
          },
          ecartees: () => lu.ecartees(),
          octetsMedia: (nom) => octetsMediaDe(entrees)(nom),
        },
        options,
        encore,
      );
    } finally {
      flux.arreter();
    }
  }

  async function sourceEntiere(lue: ArchiveLue): Promise<SourceImport> {
    const archive = await lireArchiveProgression(lue, acces.maintenant());
    return { file: archive.file, enParties: new Map(), partieSuivante: async () => null, ecartees: () => archive.ecartees, octetsMedia: archive.octetsMedia };
  }

  async function importer(source: SourceImport, options: { restaurer?: boolean }, encore: () => Promise<ResultatImport>): Promise<ResultatImport> {
    const { file } = source;
    const restaurer = options.restaurer === true;
    const posees: string[] = [];
    const { bilan, medias, idsNotes } = await acces.sectionEnBloc(
      async () => {
        const maintenant = iso();
        const journal = await acces.lireSuppressions();
        const supprimesIci = new Set(Object.keys(journal));
        const locales = Object.fromEntries(TABLES_FUSION.map((t) => [t, [...acces.lignes(t)]])) as Record<
          (typeof TABLES_FUSION)[number],
          Ligne[]
        >;
        let debut = performance.now();
        // Each merged row goes into memory (and on to the store) as soon as it
        // is decided: consecutive rows of one table go in together.
        let lot: Ligne[] = [];
        let tableDuLot: TableName | null = null;
        // Review logs given as texts, written as such (never both forms in one lot).
        let textes: string[] = [];
        // Many review logs (a million in a large archive) go to the store only:
        // memory holds them as columns once it reads them back, where rows put
        // one by one would each stay an object. A few are put as any row (the
        // read back costs a second or two on a large vault).
        const logsEnMasse = source.enParties.has("review_logs") || file.review_logs.length > LIGNES_PAR_PARTIE;
        const poserLot = (): void => {
          if (tableDuLot !== null && lot.length > 0) {
            if (tableDuLot === "review_logs" && logsEnMasse && acces.stockerSeulement) acces.stockerSeulement(tableDuLot, lot);
            else acces.putMany(tableDuLot, lot);
          }
          if (textes.length > 0) acces.stockerTextes!("review_logs", textes);
          lot = [];
          textes = [];
        };
        const ecrire = ({ table, ligne }: Ecriture): void => {
          if (!estTableSync(table)) return;
          if (table !== tableDuLot || textes.length > 0) {
            poserLot();
            tableDuLot = table;
          }
          lot.push(ligneAStocker(table, ligne, maintenant));
          if (lot.length >= LIGNES_PAR_LOT) poserLot();
        };
        // The rows' texts are what `ligneAStocker` and the store's encoding make of them (./revisions-en-texte).
        const ecrireRevision =
          logsEnMasse && acces.stockerTextes
            ? (texte: string): void => {
                if (tableDuLot !== "review_logs" || lot.length > 0) {
                  poserLot();
                  tableDuLot = "review_logs";
                }
                textes.push(texte);
                if (textes.length >= LIGNES_PAR_LOT) poserLot();
              }
            : undefined;

        // The long tables are merged in the order each needs the one before;
        // a part that comes before its turn waits. The decks come first: they
        // are what the notes are matched against.
        const { notes, cards, review_logs, ...tete } = file;
        // The notes restored are forgotten by the deletion log after the commit.
        const idsNotes = restaurer ? notes.map(idDe) : [];
        const aFusionner = new Map<TableEnFlux, (Ligne[] | RevisionsEnTexte)[]>(
          TABLES_EN_FLUX.map((t) => [t, source.enParties.has(t) ? [] : [{ notes, cards, review_logs }[t]]]),
        );
        const restantes = new Map(source.enParties);
        let fusion: ReturnType<typeof creerFusion> | null = null;
        let etape = 0;
        const avancer = async (): Promise<void> => {
          if (fusion === null) {
            if ((restantes.get("decks") ?? 0) > 0) return;
            fusion = creerFusion({ ...locales, supprimesIci }, tete, ecrire, { restaurer, maintenant, ecrireRevision });
          }
          for (; etape < TABLES_EN_FLUX.length; etape += 1) {
            const table = TABLES_EN_FLUX[etape]!;
            const parties = aFusionner.get(table)!;
            for (let p = parties.shift(); p; p = parties.shift()) await fusion.ajouter(table, p);
            if ((restantes.get(table) ?? 0) > 0) return;
          }
        };
        await avancer();
        for (let p = await source.partieSuivante(); p !== null; p = await source.partieSuivante()) {
          const { cle, lignes } = p;
          const enFlux = aFusionner.get(cle as TableEnFlux);
          if (enFlux) enFlux.push(lignes);
          // Review logs given as texts are only merged, in their turn.
          if (Array.isArray(lignes)) {
            if (restaurer && cle === "notes") for (const l of lignes) idsNotes.push(idDe(l));
            else if (cle === "decks" || cle === "study_config" || cle === "deck_deadlines") for (const l of lignes) file[cle].push(l);
          }
          restantes.set(cle, (restantes.get(cle) ?? 0) - 1);
          await avancer();
          poserLot();
          await souffler();
        }
        if ([...restantes.values()].some((n) => n !== 0)) throw illisible(FICHIER_PROGRESSION);
        await avancer();
        const fin = await fusion!.terminer();
        poserLot();
        mesurer("import: fusion", debut);
        let j: ReturnType<typeof mergeMethodeJ> | null = null;
        if (file.methode_j) {
          const localesJ = Object.fromEntries(TABLES_J.map((t) => [t, [...acces.lignes(t)]])) as Record<
            (typeof TABLES_J)[number],
            Ligne[]
          >;
          const seances = [...acces.lignes("study_plan_items")].filter((l) => l.kind === "j");
          const suivisSupprimes = new Set(Object.entries(journal).filter(([, e]) => e?.t === "j_suivis").map(([id]) => id));
          j = mergeMethodeJ({ ...localesJ, seances, supprimesIci: suivisSupprimes }, file.methode_j, { restaurer, maintenant });
          for (const e of j.ecritures) ecrire(e);
          poserLot();
        }

        let ecartees = 0;
        const images: { cle: string; octets: Uint8Array; type: string }[] = [];
        for (const [cle, nom] of Object.entries(file.media)) {
          if (!cleMediaAcceptee(cle)) {
            ecartees += 1;
            continue;
          }
          const octets = source.octetsMedia(nom);
          if (octets) images.push({ cle, octets, type: typeMedia(nom) });
        }
        debut = performance.now();
        // A failed call removes what it wrote; what it wrote is removed again if the write is refused.
        for (const cle of images.length > 0 ? await acces.poserImages(images) : []) posees.push(cle);
        const ecrites = posees.length;
        mesurer("import: images posées", debut);
        // Each of these settles in microtasks: the event loop is given back between them (a hundred
        // decks placed in the subject tree held the window 300 ms in one task at a load of 12).
        for (const id of fin.cartesRetirees) {
          await acces.localDelete("cards", id);
          await souffler();
        }
        for (const { deckId, segments } of fin.rangements) {
          if (segments.length === 0) continue;
          await souffler();
          const { subjectId, chapterId } = await acces.assurerDestination(segments as string[]);
          if (subjectId !== null || chapterId !== null) {
            await acces.writeRow("decks", deckId, { subject_id: subjectId, chapter_id: chapterId });
          }
        }

        const raisons = [...fin.bilan.ecartees];
        if (source.ecartees() > 0) raisons.push({ raison: RAISON_LIGNE_INVALIDE, nombre: source.ecartees() });
        if (ecartees > 0) raisons.push({ raison: RAISON_CLE_IMAGE, nombre: ecartees });
        const b: BilanImport = { ...fin.bilan, ecartees: raisons, ...(j ? { j: j.bilan } : {}) };
        return { bilan: b, medias: ecrites, idsNotes };
      },
      {
        enFlux: true,
        siRefus: async () => {
          for (const cle of posees) await acces.supprimerImage(cle).catch(() => undefined);
        },
      },
    );

    // After the commit: the deletion log, the planner, then one change event.
    if (restaurer) {
      const ids = [...[...file.decks, ...(file.methode_j?.suivis ?? [])].map(idDe), ...idsNotes];
      await acces.oublierSuppressions(ids).catch((e: unknown) => console.error("[progression] journal des suppressions", e));
    }
    if (file.methode_j) await acces.projeterLesJ().catch(() => 0);
    acces.notifierChangement();

    return {
      bilan,
      medias,
      restaurer: encore,
      supprimerCommeLaBas: () => supprimerCommeLaBas(bilan),
    };
  }

  async function supprimerCommeLaBas(bilan: BilanImport): Promise<{ decks: number; notes: number; suivis: number }> {
    const compte = { decks: 0, notes: 0, suivis: 0 };
    const vivant = (table: TableName, id: string): boolean => {
      const l = acces.ligne(table, id);
      return l !== undefined && vivante(l);
    };
    await acces.withBulkWrites(async () => {
      for (const id of bilan.supprimesLaBas.decks) {
        if (!vivant("decks", id)) continue;
        await acces.removeDeckCascade(id);
        compte.decks += 1;
      }
      for (const id of bilan.supprimesLaBas.notes) {
        if (!vivant("notes", id)) continue;
        await acces.removeFlashNote(id);
        compte.notes += 1;
      }
    });
    for (const id of bilan.j?.supprimesLaBas ?? []) {
      if (!vivant("j_suivis", id)) continue;
      await acces.supprimerSuivi(id);
      compte.suivis += 1;
    }
    acces.notifierChangement();
    return compte;
  }

  return {
    construirePartage,
    exporterPartage,
    lireProgressionLocale,
    construireProgression,
    exporterProgression,
    importerProgression,
    importerOctetsProgression,
    supprimerCommeLaBas,
  };
}


