// The published list of the items of the French national medical exams
// (EDN): 367 pairs [number, title], titles exactly as published (see
// items-edn.txt beside the data). Follow-up labels are built from the titles,
// so they are never edited or translated.
import donnees from "./items-edn.json";

export type ItemEdn = readonly [number, string];

export const ITEMS_EDN: readonly ItemEdn[] = donnees as unknown as readonly ItemEdn[];

/** The label of an item follow-up: "Item 224 · Hypertension artérielle…". */
export function labelItem(item: ItemEdn): string {
  return `Item ${item[0]} · ${item[1]}`;
}

/** Decomposed, without accents, lower-cased: how the searches compare texts. */
export function plier(texte: string): string {
  return texte.normalize("NFD").replace(/[\u0300-\u036f]/g, "").toLowerCase();
}

const plies = ITEMS_EDN.map((it) => plier(`${it[0]} ${it[1]}`));

/**
 * The items a query finds: all of them for an empty query; for digits only,
 * those whose number begins with them; else those whose "number title"
 * contains the folded query.
 */
export function chercherItems(requete: string): ItemEdn[] {
  const q = plier(requete.trim());
  if (q === "") return [...ITEMS_EDN];
  if (/^\d+$/.test(q)) return ITEMS_EDN.filter((it) => String(it[0]).startsWith(q));
  return ITEMS_EDN.filter((_, i) => plies[i]!.includes(q));
}

/** The EDN number of an item label ("Item 224 · …"), or null. */
export function numeroEdn(label: string): number | null {
  const m = /^Item (\d+) · /.exec(label);
  if (!m) return null;
  const n = Number(m[1]);
  return ITEMS_EDN[n - 1]?.[0] === n && label === labelItem(ITEMS_EDN[n - 1]!) ? n : null;
}
