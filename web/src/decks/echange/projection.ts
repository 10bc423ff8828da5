// How a local row travels in a progression file: `id`, `updated_at`, then
// every catalogue column of its table in order, null when missing;
// `deleted_at` and `row_version` stay on the device. And where a followed
// course points, by the names a device can find again.
import { SYNC_TABLES } from "../../db/catalogue";
import type { Ligne } from "./commun";

const DEFINITIONS = new Map(SYNC_TABLES.map((d) => [d.table as string, d]));

export function projeterLigne(table: string, ligne: Ligne): Ligne {
  const definition = DEFINITIONS.get(table);
  if (!definition) throw new Error(`unknown table ${table}`);
  const projetee: Ligne = { id: String(ligne.id), updated_at: typeof ligne.updated_at === "string" ? ligne.updated_at : null };
  for (const col of definition.cols) projetee[col] = ligne[col] ?? null;
  return projetee;
}

export interface LieuDuSuivi {
  matiere: string | null;
  chapitre: string | null;
  poly: string | null;
}

/** The subject, chapter and document names of a followed course, from live rows by id. */
export function lieuDuSuivi(
  suivi: Ligne,
  lignes: { subjects: ReadonlyMap<string, Ligne>; chapters: ReadonlyMap<string, Ligne>; documents: ReadonlyMap<string, Ligne> },
): LieuDuSuivi {
  const cible = String(suivi.cible_id ?? "");
  const document = suivi.cible_kind === "poly" ? lignes.documents.get(cible) : undefined;
  const chapitre =
    suivi.cible_kind === "chapitre" ? lignes.chapters.get(cible) : lignes.chapters.get(String(document?.chapter_id ?? ""));
  const matiere = lignes.subjects.get(String(chapitre?.subject_id ?? suivi.subject_id ?? ""));
  const texte = (v: unknown): string | null => (typeof v === "string" ? v : null);
  return { matiere: texte(matiere?.name), chapitre: texte(chapitre?.name), poly: texte(document?.title) };
}
