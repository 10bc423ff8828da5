// The deck file written into each deck's vault folder (`deck.json` beside a
// `media` folder), and read back from folders and files that arrive there.
// Pure: rows, the clock and the media loader come in as arguments.
//
// What must stay true:
// - keys are written in one fixed order (format, version, deck, media,
//   notes, exportedAt) so that two devices write the same text;
// - field HTML is only parsed inert (DOMParser), never through a live
//   element whose `onerror` would run;
// - a media name read from a file is one plain file name of the folder's
//   `media` ("/", "\\", "..", NUL or a leading "." make it missing).
import { champsDe, type NoteFields } from "../notes";
import type { Ligne } from "../lignes";
import { NOM_PAR_DEFAUT, segmentMedia, type ParsedDeck, type ParsedMedia, type ParsedNote, type ParsedScheduling } from "../importation/ecrivain";
import { trierParPas } from "../../lib/tranches";

export const FORMAT_DECK = "corvith-deck";
export const VERSION_DECK = 1;
export const ERREUR_PAS_UN_DECK = "ce fichier n'est pas un deck Velunara";
export const ERREUR_VERSION = "deck créé par une version plus récente de Velunara (v{version})";

export interface NoteDeFichier {
  type: string;
  fields: NoteFields;
  tags?: string[];
  scheduling?: ParsedScheduling[];
}

export interface DeckFile {
  format: typeof FORMAT_DECK;
  version: number;
  deck: { name: string };
  media: string[];
  notes: NoteDeFichier[];
  exportedAt: string;
}

/** A failure to read a deck file: an untranslated text and its parameters. */
export class ErreurDeckFile extends Error {
  constructor(
    readonly cle: string,
    readonly params: Record<string, string | number> = {},
  ) {
    super(cle.replace(/\{(\w+)\}/g, (tout, nom: string) => (nom in params ? String(params[nom]) : tout)));
  }
}

/** Whether a media name from a file is one plain file name. */
export function nomMediaSur(nom: unknown): nom is string {
  return typeof nom === "string" && nom !== "" && !/[/\\\u0000]/.test(nom) && !nom.startsWith(".") && nom !== "..";
}

/**
 * The media file name of an image key in a deck, given the names already
 * taken there (`pris` is updated): the key's last segment, decoded, without
 * "local:", made safe, ".png" when it has no extension, made unique.
 */
export function nomMediaDeCle(cle: string, pris: Set<string>, maintenant: number, safeName: (s: string) => string): string {
  let base = safeName(segmentMedia(cle).replace(/^local:/, "").replace(/:/g, "-"));
  if (!/\.[A-Za-z0-9]{2,5}$/.test(base)) base += ".png";
  let nom = base;
  if (pris.has(nom)) {
    const point = base.lastIndexOf(".");
    const [tete, ext] = [base.slice(0, point), base.slice(point)];
    nom = "";
    for (let n = 2; n < 500 && nom === ""; n += 1) if (!pris.has(`${tete}-${n}${ext}`)) nom = `${tete}-${n}${ext}`;
    if (nom === "") nom = `${maintenant}-${base}`;
  }
  pris.add(nom);
  return nom;
}

const LOCALE = /^(asset:|file:|velunara:|\/)/i;

/** The HTML of a field as the file holds it: keyed pictures point at "media/…", device-local sources go. */
export function htmlPourFichier(html: string, nomDe: (cle: string) => string): string {
  if (!/<img/i.test(html)) return html;
  const doc = new DOMParser().parseFromString(`<body>${html}</body>`, "text/html");
  for (const img of [...doc.body.querySelectorAll("img")]) {
    const cle = img.getAttribute("data-mkey");
    if (cle) {
      img.removeAttribute("src");
      img.removeAttribute("data-mkey");
      img.setAttribute("src", `media/${nomDe(cle)}`);
    } else if (LOCALE.test(img.getAttribute("src") ?? "")) {
      img.removeAttribute("src");
    }
  }
  return doc.body.innerHTML;
}

const nombreOuNull = (v: unknown): number | null => (typeof v === "number" && Number.isFinite(v) ? v : null);
const nombre = (v: unknown): number => nombreOuNull(v) ?? 0;
const vivante = (l: Ligne): boolean => l.deleted_at === null || l.deleted_at === undefined;

/** What composing a deck's notes shares: the export instant and the media names given so far. */
interface Composition {
  readonly iso: string;
  readonly medias: Map<string, string>;
  readonly nomDe: (cle: string) => string;
  readonly avecPlanification: boolean;
}

function composition(options: { avecPlanification: boolean; maintenant: number; safeName: (s: string) => string }): Composition {
  const medias = new Map<string, string>();
  const pris = new Set<string>();
  const nomDe = (cle: string): string => {
    let nom = medias.get(cle);
    if (nom === undefined) {
      nom = nomMediaDeCle(cle, pris, options.maintenant, options.safeName);
      medias.set(cle, nom);
    }
    return nom;
  };
  return { iso: new Date(options.maintenant).toISOString(), medias, nomDe, avecPlanification: options.avecPlanification };
}

/** Notes in the file's order: by creation. */
const parCreation = (a: Ligne, b: Ligne): number =>
  String(a.created_at ?? "") < String(b.created_at ?? "") ? -1 : String(a.created_at ?? "") > String(b.created_at ?? "") ? 1 : 0;

function ajouterCarte(parNote: Map<string, Ligne[]>, c: Ligne): void {
  if (!vivante(c)) return;
  const l = parNote.get(String(c.note_id)) ?? [];
  l.push(c);
  parNote.set(String(c.note_id), l);
}

/** A live note as the file holds it (its media names taken in `c`, in the order notes are composed). */
function noteDeFichier(n: Ligne, siennes: readonly Ligne[], c: Composition): NoteDeFichier {
  const { tags, ...reste } = champsDe(n.fields);
  const fields: NoteFields = {};
  for (const [cle, v] of Object.entries(reste)) fields[cle] = typeof v === "string" ? htmlPourFichier(v, c.nomDe) : v;
  if (n.type === "image_occlusion" && typeof fields.imageKey === "string") {
    fields.image = `media/${c.nomDe(fields.imageKey)}`;
    delete fields.imageKey;
  }
  const note: NoteDeFichier = { type: String(n.type ?? ""), fields };
  if (Array.isArray(tags) && tags.length > 0) note.tags = tags.filter((t): t is string => typeof t === "string");
  if (c.avecPlanification && siennes.length > 0) {
    note.scheduling = [...siennes]
      .sort((a, b) => nombre(a.template_index) - nombre(b.template_index))
      .map((carte) => ({
        state: typeof carte.state === "string" ? carte.state : "new",
        due: typeof carte.due === "string" ? carte.due : c.iso,
        stability: nombreOuNull(carte.stability),
        difficulty: nombreOuNull(carte.difficulty),
        reps: nombre(carte.reps),
        lapses: nombre(carte.lapses),
        elapsedDays: nombre(carte.elapsed_days),
        scheduledDays: nombre(carte.scheduled_days),
        lastReview: typeof carte.last_review === "string" ? carte.last_review : null,
      }));
  }
  return note;
}

function enveloppe(deck: Ligne, c: Composition, notes: NoteDeFichier[]): DeckFile {
  return {
    format: FORMAT_DECK,
    version: VERSION_DECK,
    deck: { name: typeof deck.name === "string" && deck.name !== "" ? deck.name : "Deck" },
    media: [...c.medias.values()],
    notes,
    exportedAt: c.iso,
  };
}

/**
 * The deck file of a deck from its rows (`notes` the deck's notes, `cartes`
 * their cards) and the map from image key to media file name.
 */
export function composerDeckFile(
  deck: Ligne,
  notes: readonly Ligne[],
  cartes: readonly Ligne[],
  options: { avecPlanification: boolean; maintenant: number; safeName: (s: string) => string },
): { file: DeckFile; medias: Map<string, string> } {
  const c = composition(options);
  const parNote = new Map<string, Ligne[]>();
  for (const carte of cartes) ajouterCarte(parNote, carte);
  const triees = notes.filter(vivante).sort(parCreation);
  const sortie = triees.map((n) => noteDeFichier(n, parNote.get(n.id) ?? [], c));
  return { file: enveloppe(deck, c, sortie), medias: c.medias };
}

/** Characters of note text gathered into one piece of `composerTexteDeckParPas`. */
const MORCEAU = 16_384;
/** Where the notes go in the text of a deck file written without them. */
const PLACE_DES_NOTES = '\n  "notes": []';

/**
 * The text of a deck's `deck.json`, exactly as `texteDeckFile` writes the
 * file `composerDeckFile` makes from the same rows, made a note at a time (a
 * step per note, per run of sorted notes, per few hundred cards; see
 * `executerParTranches`): a large deck's file, built and written in one go,
 * was a task of tens of milliseconds that a key pressed meanwhile waited for.
 * Each note is written on its own at the notes' depth (JSON text holds no raw
 * line break but its own, so indenting its lines is indenting the note), and
 * the text around them once the media names are all known. Answers the
 * text's pieces in order, their length, and the media map. The rows are read
 * as given: a caller that keeps its lists (rows are replaced, never changed)
 * gets the file of that moment, whatever is written meanwhile.
 */
export function* composerTexteDeckParPas(
  deck: Ligne,
  notes: readonly Ligne[],
  cartes: readonly Ligne[],
  options: { avecPlanification: boolean; maintenant: number; safeName: (s: string) => string },
): Generator<void, { morceaux: string[]; longueur: number; medias: Map<string, string> }> {
  const c = composition(options);
  const parNote = new Map<string, Ligne[]>();
  for (let i = 0; i < cartes.length; i++) {
    ajouterCarte(parNote, cartes[i]!);
    if (i % 512 === 511) yield;
  }
  const triees: Ligne[] = [];
  for (const n of notes) if (vivante(n)) triees.push(n);
  yield* trierParPas(triees, parCreation, 2_048);
  const morceaux: string[] = [];
  let longueur = 0;
  let courant = "";
  for (let i = 0; i < triees.length; i++) {
    const n = triees[i]!;
    const texte = JSON.stringify(noteDeFichier(n, parNote.get(n.id) ?? [], c), null, 2).replace(/\n/g, "\n    ");
    courant += (i === 0 ? "\n    " : ",\n    ") + texte;
    if (courant.length >= MORCEAU) {
      morceaux.push(courant);
      longueur += courant.length;
      courant = "";
    }
    yield;
  }
  if (courant !== "") {
    morceaux.push(courant);
    longueur += courant.length;
  }
  const autour = texteDeckFile(enveloppe(deck, c, []));
  if (triees.length > 0) {
    const place = autour.indexOf(PLACE_DES_NOTES);
    const tete = `${autour.slice(0, place)}\n  "notes": [`;
    const pied = `\n  ]${autour.slice(place + PLACE_DES_NOTES.length)}`;
    morceaux.unshift(tete);
    morceaux.push(pied);
    longueur += tete.length + pied.length;
  } else {
    morceaux.push(autour);
    longueur += autour.length;
  }
  return { morceaux, longueur, medias: c.medias };
}

/** The text of `deck.json`. */
export function texteDeckFile(file: DeckFile): string {
  return JSON.stringify(file, null, 2);
}

/** A deck file read into the neutral record of the import writer. */
export async function parseDeckFile(
  valeur: unknown,
  charger: (nom: string) => Promise<ParsedMedia | null | undefined>,
): Promise<ParsedDeck> {
  const v = valeur as Partial<DeckFile> | null;
  if (v === null || typeof v !== "object" || v.format !== FORMAT_DECK || !Array.isArray(v.notes)) throw new ErreurDeckFile(ERREUR_PAS_UN_DECK);
  if (typeof v.version === "number" && v.version > VERSION_DECK) throw new ErreurDeckFile(ERREUR_VERSION, { version: v.version });
  const media = new Map<string, ParsedMedia>();
  let mediaManquants = 0;
  for (const nom of Array.isArray(v.media) ? v.media : []) {
    let fichier: ParsedMedia | null | undefined = null;
    if (nomMediaSur(nom)) {
      try {
        fichier = await charger(nom);
      } catch {
        fichier = null;
      }
    }
    if (fichier) media.set(nom, fichier);
    else mediaManquants += 1;
  }
  const notes: ParsedNote[] = v.notes.map((n: Partial<NoteDeFichier>) => {
    const note: ParsedNote = { type: String(n?.type ?? ""), fields: { ...champsDe(n?.fields) } };
    if (Array.isArray(n?.tags)) note.tags = n.tags.filter((t): t is string => typeof t === "string");
    if (Array.isArray(n?.scheduling)) note.scheduling = n.scheduling;
    return note;
  });
  const nom = typeof v.deck?.name === "string" && v.deck.name.trim() !== "" ? v.deck.name : NOM_PAR_DEFAUT;
  return { name: nom, notes, media, mediaManquants, source: "native" };
}
