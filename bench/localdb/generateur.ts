// Generates a large, realistic vault database through the database commands,
// for the benchmarks of the local database and of the features above it:
// a subject tree, documents, decks, notes with their fields, two cards per
// note and review logs spread over the cards. Deterministic: the same sizes
// and seed give the same rows (ids, values and clocks).
//
// Rows go in through the store's own schema creation and upsert statements
// (batches of 5,000), so the database looks exactly like one the program
// wrote itself.
import type { Stmt } from "../../web/src/lib/bridge";
import { createSqliteBackend, type CommandesBase, type LigneBrute, type TableName } from "../../web/src/db";
import { encoderLigne, sqlUpsert } from "../../web/src/db/store-sqlite";

export interface TaillesCoffre {
  notes: number;
  cards: number;
  logs: number;
  documents: number;
  /** Annotations spread over the documents; `annotationsGrosDocument` of them on the first document, of 500 pages. */
  annotations?: number;
  annotationsGrosDocument?: number;
  /** Mistakes of the notebook, on documents. */
  erreurs?: number;
  /** Notes whose front shows a picture "img:bench-<n>.png" (the files: `ecrireImagesBench`). */
  images?: number;
  /** Followed courses of the re-reading rhythm, one per document, with passes, reading rounds and a pinned session. */
  suivis?: number;
}

/** The work on course documents of the annotation benchmarks. */
export const TAILLES_ANNOTATIONS = { annotations: 200_000, annotationsGrosDocument: 2_000, erreurs: 10_000 } as const;

export const TAILLES_COMPLETES: TaillesCoffre = { notes: 50_000, cards: 100_000, logs: 1_000_000, documents: 2_000 };

// The states a card and a review log hold, as the program writes them.
const ETATS = ["new", "learning", "review", "relearning"] as const;

/** A small fast generator of numbers in [0, 1) (mulberry32). */
function hasard(graine: number): () => number {
  let a = graine >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

/** The rows, one at a time in table order (constant memory beyond the ids kept for links). */
export function* genererLignes(tailles: TaillesCoffre, graine = 42): Generator<[TableName, LigneBrute]> {
  const r = hasard(graine);
  const hex = (n: number): string => {
    let s = "";
    for (let i = 0; i < n; i += 1) s += Math.floor(r() * 16).toString(16);
    return s;
  };
  const uuid = (): string => `${hex(8)}-${hex(4)}-4${hex(3)}-${"89ab"[Math.floor(r() * 4)]}${hex(3)}-${hex(12)}`;
  const debut = Date.UTC(2024, 8, 1);
  const iso = (ms: number): string => new Date(ms).toISOString();
  const instant = (): string => iso(debut + Math.floor(r() * 300 * 86_400_000));
  const choix = <T>(liste: readonly T[]): T => liste[Math.floor(r() * liste.length)];

  const sortie: [TableName, LigneBrute][] = [];
  const ajouter = (table: TableName, ligne: LigneBrute): void => {
    sortie.push([table, { updated_at: instant(), deleted_at: null, ...ligne }]);
  };
  const vider = function* (): Generator<[TableName, LigneBrute]> {
    yield* sortie;
    sortie.length = 0;
  };

  const annees = [uuid(), uuid()];
  annees.forEach((id, i) => ajouter("academic_years", { id, label: `L${i + 2}`, position: i, created_at: instant() }));
  const semestres = annees.flatMap((year_id, i) =>
    [0, 1].map((j) => {
      const id = uuid();
      ajouter("semesters", { id, year_id, label: `S${i * 2 + j + 1}`, position: j });
      return id;
    }),
  );
  const matieres = Array.from({ length: 20 }, (_, i) => {
    const id = uuid();
    ajouter("subjects", { id, semester_id: semestres[i % semestres.length], name: `Matière ${i + 1}`, color: "#3f51b5", position: i });
    return id;
  });
  const chapitres = Array.from({ length: 200 }, (_, i) => {
    const id = uuid();
    ajouter("chapters", { id, subject_id: matieres[i % matieres.length], name: `Chapitre ${i + 1}`, position: i, status: "in_progress", created_at: instant() });
    return { id, subject_id: matieres[i % matieres.length] };
  });
  const documents: string[] = [];
  for (let i = 0; i < tailles.documents; i += 1) {
    const c = choix(chapitres);
    const id = uuid();
    documents.push(id);
    ajouter("documents", {
      id, chapter_id: c.id, subject_id: c.subject_id, title: `Cours ${i + 1}`, kind: "pdf",
      r2_key: `Cours/Matière/Chapitre/cours-${i + 1}.pdf`, mime: "application/pdf", size_bytes: 100_000 + Math.floor(r() * 5_000_000),
      original_filename: `cours-${i + 1}.pdf`, page_count: i === 0 ? 500 : 1 + Math.floor(r() * 80), ocr: "none", position: i, imported_at: instant(),
    });
  }
  yield* vider();
  const gros = Math.min(tailles.annotationsGrosDocument ?? 0, tailles.annotations ?? 0);
  const kinds = ["surlignage", "surlignage", "surlignage", "remarque", "postit", "trace"] as const;
  const couleurs = { surlignage: "#FDE68A", remarque: "#EDE9FE", postit: "#FEF3C7", trace: "#185452" } as const;
  const intentions = ["important", "definition", "aretenir", null, "Cas clinique"];
  for (let i = 0; i < (tailles.annotations ?? 0) && documents.length > 0; i += 1) {
    const surGros = i < gros;
    const kind = choix(kinds);
    const y = Math.round(r() * 9000) / 100;
    const rect = { x: Math.round(r() * 6000) / 100, y, l: 30, h: 2.2 };
    const geometry =
      kind === "postit" ? { boite: { x: rect.x, y, l: 20, h: 8 } }
      : kind === "trace" ? { traits: [[{ x: rect.x, y }, { x: rect.x + 10, y: y + 3 }, { x: rect.x + 20, y }]], epaisseur: 2 }
      : kind === "remarque" ? { rects: [rect], extrait: "un passage du cours" }
      : { rects: [rect, { ...rect, y: Math.min(97, y + 2.5) }] };
    ajouter("doc_annotations", {
      id: uuid(), document_id: surGros ? documents[0] : documents[1 + (i % Math.max(1, documents.length - 1))] ?? documents[0],
      page: surGros ? 1 + (i % 500) : 1 + Math.floor(r() * 20), kind, geometry, color: couleurs[kind],
      body: kind === "postit" || kind === "remarque" ? `Note ${i + 1}` : null, intent: kind === "trace" ? null : choix(intentions), created_at: instant(),
    });
    if (sortie.length >= 5000) yield* vider();
  }
  for (let i = 0; i < (tailles.erreurs ?? 0) && documents.length > 0; i += 1) {
    const c = choix(chapitres);
    ajouter("mistakes", {
      id: uuid(), document_id: choix(documents), subject_id: c.subject_id, chapter_id: c.id, page: 1 + Math.floor(r() * 40),
      title: `Erreur ${i + 1}`, body: "Confusion entre deux signes.", excerpt: null, status: r() < 0.7 ? "a_voir" : "archive",
      has_image: false, image_r2_key: null, created_at: instant(),
    });
    if (sortie.length >= 5000) yield* vider();
  }
  yield* vider();
  const paquets = Array.from({ length: 100 }, (_, i) => {
    const c = chapitres[i * 2];
    const id = uuid();
    ajouter("decks", { id, chapter_id: c.id, subject_id: c.subject_id, name: `Paquet ${i + 1}`, is_dynamic: false, filter: null, position: i, created_at: instant() });
    return id;
  });
  const notes = Array.from({ length: tailles.notes }, (_, i) => {
    const id = uuid();
    ajouter("notes", {
      id, deck_id: paquets[i % paquets.length], type: "basic_reversed", ai_generated: false, created_at: instant(),
      fields: {
        front: `Question ${i + 1} : quelle est la cause la plus fréquente ?${i < (tailles.images ?? 0) ? ` <img data-mkey="img:bench-${i + 1}.png">` : ""}`,
        back: `Réponse ${i + 1}, avec une explication courte.`,
      },
    });
    return id;
  });
  yield* vider();
  const cartes = Array.from({ length: tailles.cards }, (_, i) => {
    const id = uuid();
    const revue = r() < 0.7;
    ajouter("cards", {
      id, note_id: notes[Math.floor(i / 2) % Math.max(1, notes.length)], template_index: i % 2, state: revue ? "review" : "new",
      due: instant(), stability: revue ? 1 + r() * 100 : 0, difficulty: revue ? 1 + r() * 9 : 0,
      elapsed_days: Math.floor(r() * 30), scheduled_days: Math.floor(r() * 60), reps: Math.floor(r() * 20),
      lapses: Math.floor(r() * 3), last_review: revue ? instant() : null, is_leech: false, suspended: false, created_at: instant(),
    });
    return id;
  });
  yield* vider();
  for (let i = 0; i < tailles.logs; i += 1) {
    ajouter("review_logs", {
      id: uuid(), card_id: cartes[i % cartes.length], rating: 1 + Math.floor(r() * 4), state_before: ETATS[Math.floor(r() * 4)],
      stability: r() * 100, difficulty: 1 + r() * 9, elapsed_days: Math.floor(r() * 30), scheduled_days: Math.floor(r() * 60),
      duration_ms: 2000 + Math.floor(r() * 20_000), reviewed_at: instant(),
    });
    if (sortie.length >= 5000) yield* vider();
  }
  yield* vider();
  // Rhythm data last, so that the rows above stay the same with or without it.
  const suivis = Math.min(tailles.suivis ?? 0, documents.length);
  if (suivis > 0) ajouter("j_reglages", { id: uuid(), sequence: [0, 1, 3, 7, 15, 30], fusion: false, created_at: instant() });
  for (let i = 0; i < suivis; i += 1) {
    const id = uuid();
    ajouter("j_suivis", { id, cible_kind: "poly", cible_id: documents[i], label: null, subject_id: null, sequence: [0, 1, 3, 7, 15, 30], created_at: instant() });
    for (let rang = 1; rang <= 3; rang += 1) {
      ajouter("j_passages", { id: uuid(), suivi_id: id, rank: rang, done_on: instant().slice(0, 10), ressenti: null, created_at: instant() });
    }
    for (let rang = 1; rang <= 2; rang += 1) {
      ajouter("doc_passes", { id: uuid(), document_id: documents[i], rank: rang, done_at: instant(), minutes: 30, created_at: instant() });
    }
    ajouter("study_plan_items", {
      id: uuid(), day: instant().slice(0, 10), start_min: 480, title: `J · ${i + 1}`, kind: "j", priority: 1, estimated_min: 30,
      status: "todo", pinned: true, j_ref: `${id}:4`, created_at: instant(),
    });
    if (sortie.length >= 5000) yield* vider();
  }
  yield* vider();
}

/**
 * Creates the schema in the open vault and writes the generated rows.
 * Answers the number of rows per table.
 */
export async function genererCoffre(
  commandes: CommandesBase,
  tailles: TaillesCoffre = TAILLES_COMPLETES,
  graine = 42,
): Promise<Map<TableName, number>> {
  await createSqliteBackend(commandes).open();
  const comptes = new Map<TableName, number>();
  let lot: Stmt[] = [];
  for (const [table, ligne] of genererLignes(tailles, graine)) {
    lot.push({ sql: sqlUpsert(table), params: encoderLigne(table, ligne) });
    comptes.set(table, (comptes.get(table) ?? 0) + 1);
    if (lot.length === 5000) {
      await commandes.dbBatch(lot);
      lot = [];
    }
  }
  if (lot.length > 0) await commandes.dbBatch(lot);
  return comptes;
}

/**
 * Writes the picture files of `images` notes into a vault's `_Images`
 * (`taille` bytes each, seeded, so they do not compress).
 */
export async function ecrireImagesBench(racine: string, images: number, taille = 20_000, graine = 7): Promise<void> {
  const { mkdir, writeFile } = await import("node:fs/promises");
  const { join } = await import("node:path");
  const r = hasard(graine);
  await mkdir(join(racine, "_Images"), { recursive: true });
  for (let i = 1; i <= images; i += 1) {
    const octets = new Uint8Array(taille);
    for (let k = 0; k < taille; k += 1) octets[k] = Math.floor(r() * 256);
    await writeFile(join(racine, "_Images", `bench-${i}.png`), octets);
  }
}
