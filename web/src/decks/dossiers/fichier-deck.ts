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
  const iso = new Date(options.maintenant).toISOString();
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
  const parNote = new Map<string, Ligne[]>();
  for (const c of cartes) {
    if (!vivante(c)) continue;
    const l = parNote.get(String(c.note_id)) ?? [];
    l.push(c);
    parNote.set(String(c.note_id), l);
  }
  const triees = notes.filter(vivante).sort((a, b) => (String(a.created_at ?? "") < String(b.created_at ?? "") ? -1 : String(a.created_at ?? "") > String(b.created_at ?? "") ? 1 : 0));
  const sortie: NoteDeFichier[] = triees.map((n) => {
    const { tags, ...reste } = champsDe(n.fields);
    const fields: NoteFields = {};
    for (const [cle, v] of Object.entries(reste)) fields[cle] = typeof v === "string" ? htmlPourFichier(v, nomDe) : v;
    if (n.type === "image_occlusion" && typeof fields.imageKey === "string") {
      fields.image = `media/${nomDe(fields.imageKey)}`;
      delete fields.imageKey;
    }
    const note: NoteDeFichier = { type: String(n.type ?? ""), fields };
    if (Array.isArray(tags) && tags.length > 0) note.tags = tags.filter((t): t is string => typeof t === "string");
    const siennes = parNote.get(n.id) ?? [];
    if (options.avecPlanification && siennes.length > 0) {
      note.scheduling = [...siennes]
        .sort((a, b) => nombre(a.template_index) - nombre(b.template_index))
        .map((c) => ({
          state: typeof c.state === "string" ? c.state : "new",
          due: typeof c.due === "string" ? c.due : iso,
          stability: nombreOuNull(c.stability),
          difficulty: nombreOuNull(c.difficulty),
          reps: nombre(c.reps),
          lapses: nombre(c.lapses),
          elapsedDays: nombre(c.elapsed_days),
          scheduledDays: nombre(c.scheduled_days),
          lastReview: typeof c.last_review === "string" ? c.last_review : null,
        }));
    }
    return note;
  });
  const file: DeckFile = {
    format: FORMAT_DECK,
    version: VERSION_DECK,
    deck: { name: typeof deck.name === "string" && deck.name !== "" ? deck.name : "Deck" },
    media: [...medias.values()],
    notes: sortie,
    exportedAt: iso,
  };
  return { file, medias };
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
