// Reading a progression archive: the file `progression.json` checked for
// its shape before anything is merged, and its pictures reached by name.
// Rows that could not be merged soundly (no text id, a column of the wrong
// kind, a clock more than a day ahead, which would win every later
// comparison) are left out and counted.
import { traduire } from "../../lib/i18n";
import type { ArchiveLue } from "./archive-lue";
import type { Ligne } from "./commun";
import type { MethodeJFichier } from "./methode-j";

export const FICHIER_PROGRESSION = "progression.json";
export const FORMAT_PROGRESSION = "velunara-progression";
export const VERSION_PROGRESSION = 1;

export const ERREUR_PAS_UNE_PROGRESSION = "ce fichier n'est pas une progression Velunara";
export const ERREUR_VERSION_PROGRESSION =
  "progression créée par une version plus récente de Velunara (v{version}) : mets l'app à jour";
export const ERREUR_PROGRESSION_ILLISIBLE = "progression illisible : {detail}";
/** Reason counted for a row left out by the checks. */
export const RAISON_LIGNE_INVALIDE = "ligne invalide dans le fichier";

const JOUR = 86_400_000;
/** Rows checked between two returns to the event loop: a million rows checked in one go would hold the window for a second or more. */
export const LIGNES_PAR_TRANCHE = 20_000;
export const rendreLaMain = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

/** The page's work between two returns to the event loop while an archive is merged as it is read. */
export const TRANCHE_MS = 40;
let derniereMain = 0;
/** Rows worked between two looks at the clock. */
export const LIGNES_ENTRE_HORLOGES = 256;
/** True once the page has worked `TRANCHE_MS` since it last gave the event loop back (through `souffler`). */
export const tempsDeSouffler = (): boolean => performance.now() - derniereMain >= TRANCHE_MS;
/**
 * Gives the event loop back once the page has worked `TRANCHE_MS` since it
 * last did: each return costs the window a frame (tens of milliseconds drawn
 * in software on a busy machine), too many for one per part of 2,000 rows.
 * The reading of the parts and their merge share this one clock; `toujours`
 * gives it back whatever the clock says.
 */
export async function souffler(toujours = false): Promise<void> {
  if (!toujours && !tempsDeSouffler()) return;
  await rendreLaMain();
  derniereMain = performance.now();
}
const TABLES = ["decks", "cards", "notes", "review_logs", "study_config"] as const;

export interface ProgressionFile {
  format: string;
  version: number;
  exportedAt: string;
  portee: string;
  decks: Ligne[];
  notes: Ligne[];
  cards: Ligne[];
  review_logs: Ligne[];
  study_config: Ligne[];
  deck_deadlines: Ligne[];
  supprimes: { decks?: string[]; notes?: string[]; j_suivis?: string[] };
  media: Record<string, string>;
  methode_j?: MethodeJFichier;
}

export interface ArchiveProgression {
  file: ProgressionFile;
  /** Rows left out by the checks. */
  ecartees: number;
  /** The bytes of the entry "media/" + a file name, or null. */
  octetsMedia(nom: string): Uint8Array | null;
}

export function estProgression(objet: unknown): boolean {
  if (objet === null || typeof objet !== "object") return false;
  const o = objet as Record<string, unknown>;
  return o.format === FORMAT_PROGRESSION && Array.isArray(o.decks) && Array.isArray(o.cards);
}

const estObjet = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === "object" && !Array.isArray(v);
export const illisible = (detail: string): Error => new Error(traduire(ERREUR_PROGRESSION_ILLISIBLE, { detail }));

const COLONNES_TEXTE = ["deck_id", "note_id", "card_id", "name", "type"] as const;

/**
 * The clock of a row whose shape can be merged (a text id, a readable clock
 * or none, text names and ids): its instant in ms, NaN when it has none; null
 * for a row of any other shape. Whether the clock is too far ahead is the
 * caller's check: the workers making an import's review logs into texts
 * check the shapes, the window the clocks.
 */
export function horlogeDeLigneSaine(l: unknown): number | null {
  if (!estObjet(l) || typeof l.id !== "string" || l.id === "") return null;
  let t = Number.NaN;
  if (l.updated_at != null) {
    if (typeof l.updated_at !== "string") return null;
    t = Date.parse(l.updated_at);
    if (!Number.isFinite(t)) return null;
  }
  for (const col of COLONNES_TEXTE) {
    if (l[col] != null && typeof l[col] !== "string") return null;
  }
  if (l.fields != null && !estObjet(l.fields)) return null;
  if (l.template_index != null && typeof l.template_index !== "number") return null;
  return t;
}

/** Whether a row can be merged: a text id, a readable clock not ahead of `limite`, text names and ids. */
function ligneSaine(l: unknown, limite: number): l is Ligne {
  const t = horlogeDeLigneSaine(l);
  return t !== null && !(t > limite);
}

/**
 * Checks the object of a `progression.json` and returns its file, its rows
 * checked: the shapes first, then the rows in slices, the event loop given
 * back between them. `maintenant` (ms) bounds the rows' clocks. The long
 * tables of a file read in parts are empty here: `saines` checks their rows
 * as they come, counting those it leaves out with the others.
 */
export async function lireFichierProgression(
  objet: unknown,
  maintenant = Date.now(),
): Promise<{
  file: ProgressionFile;
  ecartees(): number;
  saines(lignes: unknown[]): Ligne[];
  /** The latest clock a row may have (ms), for rows checked elsewhere; `ecarter` counts those left out there. */
  limite: number;
  ecarter(n: number): void;
}> {
  // Tagged as a progression but shaped wrong is an unreadable progression,
  // not a file of another kind: the shapes are checked after the version.
  if (!estObjet(objet) || objet.format !== FORMAT_PROGRESSION) throw new Error(traduire(ERREUR_PAS_UNE_PROGRESSION));
  const o = objet;
  const version = typeof o.version === "number" ? o.version : Number(o.version);
  if (version > VERSION_PROGRESSION) throw new Error(traduire(ERREUR_VERSION_PROGRESSION, { version: String(o.version) }));
  for (const t of TABLES) if (!Array.isArray(o[t])) throw illisible(t);
  if (o.deck_deadlines != null && !Array.isArray(o.deck_deadlines)) throw illisible("deck_deadlines");
  if (o.media != null && !estObjet(o.media)) throw illisible("media");
  if (o.supprimes != null && !estObjet(o.supprimes)) throw illisible("supprimes");
  if (o.methode_j != null && !estObjet(o.methode_j)) throw illisible("methode_j");

  const limite = maintenant + JOUR;
  let ecartees = 0;
  const garder = (lignes: unknown[], debut: number, fin: number, gardees: Ligne[]): void => {
    for (let i = debut; i < fin; i++) {
      const l = lignes[i];
      if (ligneSaine(l, limite)) gardees.push(l);
      else ecartees += 1;
    }
  };
  const saines = async (v: unknown): Promise<Ligne[]> => {
    const lignes: unknown[] = Array.isArray(v) ? v : [];
    const gardees: Ligne[] = [];
    for (let i = 0; i < lignes.length; i += LIGNES_PAR_TRANCHE) {
      if (i > 0) await rendreLaMain();
      garder(lignes, i, Math.min(i + LIGNES_PAR_TRANCHE, lignes.length), gardees);
    }
    return gardees;
  };
  const media: Record<string, string> = Object.create(null) as Record<string, string>;
  for (const [cle, nom] of Object.entries((o.media as Record<string, unknown> | undefined) ?? {})) {
    if (typeof nom === "string") media[cle] = nom;
  }
  const ids = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  const supprimes = (o.supprimes as Record<string, unknown> | undefined) ?? {};
  const file: ProgressionFile = {
    format: FORMAT_PROGRESSION,
    version,
    exportedAt: typeof o.exportedAt === "string" ? o.exportedAt : "",
    portee: o.portee === "tout" ? "tout" : "deck",
    decks: await saines(o.decks),
    notes: await saines(o.notes),
    cards: await saines(o.cards),
    review_logs: await saines(o.review_logs),
    study_config: await saines(o.study_config),
    deck_deadlines: await saines(o.deck_deadlines),
    supprimes: { decks: ids(supprimes.decks), notes: ids(supprimes.notes), j_suivis: ids(supprimes.j_suivis) },
    media,
  };
  if (estObjet(o.methode_j)) {
    const j = o.methode_j;
    for (const cle of ["suivis", "passages", "ronds", "places", "arretes"]) {
      if (j[cle] != null && !Array.isArray(j[cle])) throw illisible(`methode_j.${cle}`);
    }
    const objets = (v: unknown): Record<string, unknown>[] => (Array.isArray(v) ? v.filter(estObjet) : []);
    file.methode_j = {
      reglages: ligneSaine(j.reglages, limite) ? j.reglages : null,
      suivis: (await saines(j.suivis)).map((s) => ({ ...s, lieu: estObjet(s.lieu) ? s.lieu : {} })),
      passages: await saines(j.passages),
      ronds: objets(j.ronds),
      places: objets(j.places),
      arretes: ids(j.arretes),
    };
  }
  return {
    file,
    ecartees: () => ecartees,
    limite,
    ecarter: (n) => void (ecartees += n),
    saines: (lignes) => {
      const gardees: Ligne[] = [];
      garder(lignes, 0, lignes.length, gardees);
      return gardees;
    },
  };
}

/** The archive's `progression.json`, or why it is no progression or cannot be read. */
export function objetProgression(archive: ArchiveLue): unknown {
  const lu = archive.json.get(FICHIER_PROGRESSION);
  if (!lu) throw new Error(traduire(ERREUR_PAS_UNE_PROGRESSION));
  if (!("valeur" in lu)) throw illisible(FICHIER_PROGRESSION);
  return lu.valeur;
}

/** The bytes of an archive's picture "media/" + `nom`, or null. */
export const octetsMediaDe =
  (entrees: ReadonlyMap<string, Uint8Array>) =>
  (nom: string): Uint8Array | null =>
    nom.includes("/") ? null : (entrees.get(`media/${nom}`) ?? null);

/**
 * Checks a progression archive (from `lireArchive`, which parsed its JSON
 * under bounds) and returns its file. `maintenant` (ms) bounds the rows' clocks.
 */
export async function lireArchiveProgression(archive: ArchiveLue, maintenant = Date.now()): Promise<ArchiveProgression> {
  const { file, ecartees } = await lireFichierProgression(objetProgression(archive), maintenant);
  return { file, ecartees: ecartees(), octetsMedia: octetsMediaDe(archive.entrees) };
}
