// The group workspace's rules, pure: which document is selected, how the
// drawer filters titles, and how it splits documents into sections.
export const SANS_DOCUMENT = "__sans-document__";

/**
 * The selection after the documents (in rangement order) changed: the current
 * one while it is still valid; else the `doc` query parameter when it names
 * one of them (only until it has applied once), else the group's remembered
 * document, else the first; none for an empty group.
 */
export function choisirSelection(
  courante: string | null,
  ordre: readonly string[],
  parametre: string | null,
  memorisee: string | null,
): string | null {
  if (courante === SANS_DOCUMENT || (courante !== null && ordre.includes(courante))) return courante;
  if (parametre !== null && ordre.includes(parametre)) return parametre;
  if (memorisee !== null && ordre.includes(memorisee)) return memorisee;
  return ordre[0] ?? null;
}

/** Lower case without accents: NFD, marks U+0300–U+036F removed. */
export function sansAccents(texte: string): string {
  return texte.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

/** Whether a title matches the drawer's filter, accents and case aside. */
export function correspondAuFiltre(titre: string, filtre: string): boolean {
  return sansAccents(titre).includes(sansAccents(filtre.trim()));
}

export interface SectionTiroir<D> {
  /** The rangement's id, or null for the last section. */
  readonly id: string | null;
  readonly nom: string;
  readonly docs: readonly D[];
}

/** One section per rangement in order, then "Sans rangement" ("Tous les documents" without rangements). */
export function sectionsDuTiroir<D extends { readonly id: string; readonly groupId: string | null; readonly title: string }>(
  rangements: readonly { readonly id: string; readonly nom: string }[],
  docs: readonly D[],
  filtre: string,
  libelles: { sansRangement: string; tous: string },
): SectionTiroir<D>[] {
  const garder = (d: D): boolean => filtre.trim() === "" || correspondAuFiltre(d.title, filtre);
  const ids = new Set(rangements.map((r) => r.id));
  const sections: SectionTiroir<D>[] = rangements.map((r) => ({ id: r.id, nom: r.nom, docs: docs.filter((d) => d.groupId === r.id && garder(d)) }));
  sections.push({
    id: null,
    nom: rangements.length === 0 ? libelles.tous : libelles.sansRangement,
    docs: docs.filter((d) => (d.groupId === null || !ids.has(d.groupId)) && garder(d)),
  });
  return sections;
}

/** A course-date text of the form YYYY-MM-DD, or null (anything else clears the date). */
export function dateDeSeanceSaisie(texte: string | null): string | null {
  const t = (texte ?? "").trim();
  return /^\d{4}-\d{2}-\d{2}$/.test(t) ? t : null;
}
