// The one writer of decks that come from a file. Every reader (deck folders
// of the vault, deck archives, Anki packages, CSV lists) turns its file into a
// `ParsedDeck`; `importParsedDeck` writes it as a new deck with a free name:
// its notes with their pictures stored once per media file and named by image
// key, one card per template index with the scheduling the file carried, and
// the review history. Notes that cannot make cards are counted by reason.
// `resetDeckProgress` puts every card of a deck back to new.
//
// What must stay true:
// - everything runs in one section (one store transaction where the database
//   offers it) and ends with one change event;
// - a failed import (a picture not stored, a row not written, the batch
//   refused) leaves none of its rows (and, when the store refused, none of
//   its pictures), so no half deck stays and a retry takes the same name again;
// - field HTML from the file is only parsed inert (DOMParser): no handler of
//   an imported `<img onerror>` runs while its `src` is rewritten.
import { champsDe, colonnesCarteNeuve, estNoteType, templateIndexes, type NoteFields } from "../notes";
import type { Colonnes, Ligne } from "../lignes";

export interface ParsedReview {
  rating: number;
  stateBefore: string;
  stability: number | null;
  difficulty: number | null;
  elapsedDays: number;
  scheduledDays: number;
  durationMs: number | null;
  reviewedAt: string;
}

export interface ParsedScheduling {
  state: string;
  due: string;
  stability: number | null;
  difficulty: number | null;
  reps: number;
  lapses: number;
  elapsedDays: number;
  scheduledDays: number;
  lastReview: string | null;
  suspended?: boolean;
  reviews?: ParsedReview[];
}

export interface ParsedNote {
  type: string;
  fields: NoteFields;
  tags?: string[];
  /** One element per template index; null where the file had no card for it. */
  scheduling?: (ParsedScheduling | null)[];
}

export interface ParsedMedia {
  name: string;
  bytes: Uint8Array;
  mime: string;
}

export interface ParsedDeck {
  name: string;
  notes: ParsedNote[];
  media: Map<string, ParsedMedia>;
  mediaManquants?: number;
  source: "native" | "apkg" | "texte";
}

export interface ImportReport {
  deckId: string;
  deckName: string;
  notes: number;
  cards: number;
  media: number;
  mediaManquants: number;
  cartesEtudiees: number;
  revisions: number;
  skipped: { reason: string; count: number }[];
}

/** What the writer needs of the local database and of the picture store. */
export interface AccesImport {
  valeurs(table: string): Iterable<Ligne>;
  getSync(table: string, id: string): Ligne | undefined;
  writeRow(table: string, id: string, patch: Colonnes): Promise<void> | void;
  /** Writes several rows of one table as `writeRow` writes each; their ids all come from `nouvelId`, just made. */
  writeRows(table: string, lignes: readonly { id: string; patch: Colonnes }[]): Promise<void> | void;
  localDelete(table: string, id: string): Promise<void> | void;
  withBulkWrites<R>(fn: () => Promise<R>): Promise<R>;
  /**
   * The all-or-nothing section of the database (one store transaction; on a
   * refusal memory is reloaded and `siRefus` runs). Without it the import
   * runs in a bulk section and removes its own rows on failure.
   */
  sectionEnBloc?<R>(fn: () => Promise<R>, options: { siRefus?: () => unknown; enFlux?: boolean }): Promise<R>;
  /** Whether a bulk section is running now (a section cannot open inside one: the import then joins it). */
  isBulkWriting?(): boolean;
  /** Removes a stored picture (the pictures of an import the store refused). */
  supprimerImage?(cle: string): Promise<void>;
  notifierChangement(): void;
  nouvelId(): string;
  maintenant(): number;
  /** Stores pictures (all, or fails with the first one's message); answers their image keys in order. */
  stockerImages(images: readonly { octets: Uint8Array; type: string }[]): Promise<string[]>;
  traduire(cle: string, params?: Record<string, string | number>): string;
  /** Lets the page draw between chunks of notes (the progress stays drawn). */
  ceder?(): Promise<void>;
}

export const NOM_PAR_DEFAUT = "Deck importé";
const NOTES_PAR_TRANCHE = 500;

const vivante = (l: Ligne | undefined): l is Ligne => l !== undefined && (l.deleted_at === null || l.deleted_at === undefined);

/** The first free deck name: `nom`, then "nom (2)" … "nom (499)", then the milliseconds. */
export function nomLibre(nom: string, pris: ReadonlySet<string>, maintenant: number): string {
  if (!pris.has(nom)) return nom;
  for (let n = 2; n < 500; n += 1) {
    const essai = `${nom} (${n})`;
    if (!pris.has(essai)) return essai;
  }
  return `${nom} (${maintenant})`;
}

/** The last "/"-separated segment of a picture source, URI-decoded when it can be. */
export function segmentMedia(src: string): string {
  const dernier = src.split("/").pop() ?? "";
  try {
    return decodeURIComponent(dernier);
  } catch {
    return dernier;
  }
}

/** The reason a note cannot make cards (untranslated key and its parameters), or null. */
export function raisonDeRejet(type: string, fields: NoteFields): { cle: string; params?: Record<string, string> } | null {
  if (!estNoteType(type)) return { cle: "type de carte inconnu ({type})", params: { type: String(type) } };
  const vide = (v: unknown): boolean => typeof v !== "string" || v.trim() === "";
  if (type === "cloze") {
    if (vide(fields.text)) return { cle: "cloze sans texte" };
    if (!/\{\{c\d+::/.test(String(fields.text))) return { cle: "cloze sans aucun trou {{c1::…}}" };
    return null;
  }
  if (type === "image_occlusion") {
    if (fields.occlusionsEnPixels !== undefined) {
      return { cle: "occlusion d'Anki 23.10 en pixels (réenregistre-la dans un Anki récent)" };
    }
    if (!Array.isArray(fields.occlusions) || fields.occlusions.length === 0) return { cle: "occlusion sans masque" };
    if (typeof fields.imageKey !== "string" || fields.imageKey === "") return { cle: "occlusion sans image" };
    return null;
  }
  return vide(fields.front) ? { cle: "carte sans recto" } : null;
}

const estSourceLocale = (src: string): boolean => !/^data:/i.test(src) && !/^https?:/i.test(src);
const A_DES_IMAGES = /<img/i;

type ImageLocale = { img: Element; nom: string };

/**
 * Field HTML parsed inert (templates of a DOMParser document, whose content
 * never loads a picture nor runs a handler), each text once: the scan for
 * the picture names and the rewrite that follows share the parse, which is
 * dropped once the text is rewritten. One per import (a new document per
 * field is what costs).
 */
function analyseurInerte() {
  const doc = new DOMParser().parseFromString("", "text/html");
  const analyses = new Map<string, { gabarit: HTMLTemplateElement; images: ImageLocale[] }>();

  /** The pictures of a field whose source is a file of the deck (not a web or data address). */
  function analyser(html: string): { gabarit: HTMLTemplateElement; images: ImageLocale[] } {
    let a = analyses.get(html);
    if (a) return a;
    const gabarit = doc.createElement("template");
    gabarit.innerHTML = html;
    const images: ImageLocale[] = [];
    for (const img of gabarit.content.querySelectorAll("img")) {
      const src = img.getAttribute("src");
      if (src && estSourceLocale(src)) images.push({ img, nom: segmentMedia(src) });
    }
    a = { gabarit, images };
    analyses.set(html, a);
    return a;
  }

  return {
    /** The file names of the field's local pictures. */
    noms(html: string): string[] {
      return A_DES_IMAGES.test(html) ? analyser(html).images.map((i) => i.nom) : [];
    },
    /** The field with its pictures named by key; the field itself when it has none to rewrite. */
    reecrire(html: string, cleDe: (nom: string) => string | null): string {
      if (!A_DES_IMAGES.test(html)) return html;
      const { gabarit, images } = analyser(html);
      analyses.delete(html);
      let change = false;
      for (const { img, nom } of images) {
        const cle = cleDe(nom);
        if (cle === null) continue;
        img.setAttribute("data-mkey", cle);
        img.removeAttribute("src");
        change = true;
      }
      return change ? gabarit.innerHTML : html;
    },
  };
}

type Analyseur = ReturnType<typeof analyseurInerte>;

export function creerImportDecks(acces: AccesImport) {
  /**
   * Stores every picture of the deck that a note uses, in one call (one disk
   * sync for all); answers name → key. A picture that cannot be stored fails
   * the whole step with its message.
   */
  async function stockerImages(deck: ParsedDeck, analyseur: Analyseur): Promise<Map<string, string>> {
    const noms = new Set<string>();
    for (let k = 0; k < deck.notes.length; k += 1) {
      if (k > 0 && k % NOTES_PAR_TRANCHE === 0) await acces.ceder?.();
      const fields = champsDe(deck.notes[k]!.fields);
      for (const v of Object.values(fields)) {
        if (typeof v === "string") for (const nom of analyseur.noms(v)) noms.add(nom);
      }
      if (typeof fields.image === "string") noms.add(segmentMedia(fields.image));
    }
    const liste = [...noms].filter((nom) => deck.media.has(nom));
    if (liste.length === 0) return new Map();
    const cles = await acces.stockerImages(
      liste.map((nom) => {
        const media = deck.media.get(nom)!;
        return { octets: media.bytes, type: media.mime };
      }),
    );
    return new Map(liste.map((nom, i) => [nom, cles[i]!]));
  }

  async function importParsedDeck(deck: ParsedDeck, progres?: (position: number, total: number) => void): Promise<ImportReport> {
    // Rows wait here by table and go to the database a chunk of notes at a
    // time; the ids handed over are kept for the rollback.
    const TABLES = ["decks", "notes", "cards", "review_logs"] as const;
    type Table = (typeof TABLES)[number];
    const enAttente = new Map<Table, { id: string; patch: Colonnes }[]>(TABLES.map((t) => [t, []]));
    const ecrites = new Map<Table, string[]>(TABLES.map((t) => [t, []]));
    const ecrire = (table: Table, patch: Colonnes): string => {
      const id = acces.nouvelId();
      enAttente.get(table)!.push({ id, patch });
      return id;
    };
    const transmettre = async (): Promise<void> => {
      for (const table of TABLES) {
        const lignes = enAttente.get(table)!;
        if (lignes.length === 0) continue;
        enAttente.set(table, []);
        // In a section nothing is removed by hand: a failure leaves none of it.
        if (!enBloc) {
          const ids = ecrites.get(table)!;
          for (const { id } of lignes) ids.push(id);
        }
        await acces.writeRows(table, lignes);
      }
    };

    let cles = new Map<string, string>();
    const enBloc = acces.sectionEnBloc !== undefined && !(acces.isBulkWriting?.() ?? false);
    const travail = async (): Promise<ImportReport> => {
      const pris = new Set<string>();
      let position = 0;
      for (const d of acces.valeurs("decks")) {
        if (vivante(d) && typeof d.name === "string") pris.add(d.name);
        if (typeof d.position === "number" && d.position > position) position = d.position;
      }
      const maintenantMs = acces.maintenant();
      const nom = nomLibre(deck.name.trim() || acces.traduire(NOM_PAR_DEFAUT), pris, maintenantMs);
      const maintenant = new Date(maintenantMs).toISOString();

      const analyseur = analyseurInerte();
      // A new card's columns, read (never changed) for every card made below.
      const neuve = colonnesCarteNeuve(maintenant);
      const cleDe = (nomMedia: string): string | null => cles.get(nomMedia) ?? null;

      const r: ImportReport = {
        deckId: "",
        deckName: nom,
        notes: 0,
        cards: 0,
        media: 0,
        mediaManquants: deck.mediaManquants ?? 0,
        cartesEtudiees: 0,
        revisions: 0,
        skipped: [],
      };
      try {
        r.deckId = ecrire("decks", { name: nom, position: position + 1 });
        await transmettre();
        cles = await stockerImages(deck, analyseur);
        const total = deck.notes.length;
        for (let k = 0; k < total; k += 1) {
          if (k > 0 && k % NOTES_PAR_TRANCHE === 0) {
            await transmettre();
            await acces.ceder?.();
          }
          const parsed = deck.notes[k]!;
          const fields: NoteFields = { ...champsDe(parsed.fields) };
          for (const [cle, v] of Object.entries(fields)) {
            if (typeof v === "string") fields[cle] = analyseur.reecrire(v, cleDe);
          }
          if ("image" in fields) {
            if (typeof fields.image === "string") {
              const cle = cleDe(segmentMedia(fields.image));
              if (cle !== null) fields.imageKey = cle;
            }
            delete fields.image;
          }
          if (parsed.tags && parsed.tags.length > 0) fields.tags = [...parsed.tags];

          const raison = raisonDeRejet(parsed.type, fields);
          if (raison) {
            const texte = acces.traduire(raison.cle, raison.params);
            const deja = r.skipped.find((s) => s.reason === texte);
            if (deja) deja.count += 1;
            else r.skipped.push({ reason: texte, count: 1 });
            continue;
          }

          const noteId = ecrire("notes", {
            deck_id: r.deckId,
            type: parsed.type,
            fields,
            source_document_id: null,
            source_chunk_id: null,
            notion_id: null,
            ai_generated: false,
            created_at: maintenant,
          });
          r.notes += 1;
          const indexes = templateIndexes(parsed.type, fields);
          for (let p = 0; p < indexes.length; p += 1) {
            const e = parsed.scheduling?.[p];
            const carteId = ecrire("cards", {
              note_id: noteId,
              template_index: indexes[p],
              state: e?.state ?? neuve.state,
              due: e?.due ?? neuve.due,
              stability: e?.stability ?? neuve.stability,
              difficulty: e?.difficulty ?? neuve.difficulty,
              elapsed_days: e?.elapsedDays ?? neuve.elapsed_days,
              scheduled_days: e?.scheduledDays ?? neuve.scheduled_days,
              reps: e?.reps ?? neuve.reps,
              lapses: e?.lapses ?? neuve.lapses,
              last_review: e?.lastReview ?? neuve.last_review,
              is_leech: neuve.is_leech,
              suspended: e?.suspended ?? neuve.suspended,
              created_at: maintenant,
            });
            r.cards += 1;
            if (e && e.state !== "new") r.cartesEtudiees += 1;
            for (const rev of e?.reviews ?? []) {
              ecrire("review_logs", {
                card_id: carteId,
                rating: rev.rating,
                state_before: rev.stateBefore,
                stability: rev.stability,
                difficulty: rev.difficulty,
                elapsed_days: rev.elapsedDays,
                scheduled_days: rev.scheduledDays,
                duration_ms: rev.durationMs,
                reviewed_at: rev.reviewedAt,
              });
              r.revisions += 1;
            }
          }
          progres?.(k + 1, total);
        }
        await transmettre();
      } catch (e) {
        // No half deck: what this import wrote goes, newest first (in a
        // section, nothing of it reaches the store and memory is reloaded).
        if (!enBloc) {
          for (const table of [...TABLES].reverse()) {
            const ids = ecrites.get(table)!;
            for (let i = ids.length - 1; i >= 0; i -= 1) await acces.localDelete(table, ids[i]!);
          }
        }
        throw e;
      }
      r.media = new Set(cles.values()).size;
      return r;
    };
    // One transaction for the whole deck when the database offers it: a
    // refused write leaves neither rows nor pictures behind. Its first rows
    // are written while the next are made (`travail` reads nothing from the
    // database, which the section holds until it ends).
    const rapport = enBloc
      ? await acces.sectionEnBloc!(travail, {
          enFlux: true,
          siRefus: async () => {
            for (const cle of new Set(cles.values())) await acces.supprimerImage?.(cle).catch(() => undefined);
          },
        })
      : await acces.withBulkWrites(travail);
    acces.notifierChangement();
    return rapport;
  }

  /** Every card of the deck back to new, its review logs deleted; the notes stay as they are. */
  async function resetDeckProgress(deckId: string): Promise<void> {
    await acces.withBulkWrites(async () => {
      const notes = new Set<string>();
      for (const n of acces.valeurs("notes")) if (vivante(n) && n.deck_id === deckId) notes.add(n.id);
      const cartes = new Set<string>();
      for (const c of acces.valeurs("cards")) if (vivante(c) && notes.has(String(c.note_id))) cartes.add(c.id);
      const maintenant = new Date(acces.maintenant()).toISOString();
      for (const id of cartes) {
        await acces.writeRow("cards", id, colonnesCarteNeuve(maintenant));
      }
      const logs: string[] = [];
      for (const l of acces.valeurs("review_logs")) if (cartes.has(String(l.card_id))) logs.push(l.id);
      for (const id of logs) await acces.localDelete("review_logs", id);
    });
    acces.notifierChangement();
  }

  return { importParsedDeck, resetDeckProgress };
}

export type ImportDecks = ReturnType<typeof creerImportDecks>;
