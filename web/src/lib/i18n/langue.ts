// The choice of interface language, with no dependency at all: the boot page's
// error net runs it before the main bundle has loaded, so this file must stay
// importable on its own (no React, no bridge, no dictionary).
//
// The rule: a stored preference "fr" or "en" decides; otherwise any device
// language tag that is French or names a French-speaking country gives French,
// whatever its position; a device that names only other languages gets English;
// a device that names none gets French, the source language.

export type Langue = "fr" | "en";
export type PreferenceLangue = Langue | "auto";

/** Page-storage key of the language preference. */
export const CLE_LANGUE = "velunara.langue";

/** Countries whose tag (en-CA, es-419-CA…) makes the device French-speaking. */
export const PAYS_FRANCOPHONES: readonly string[] = Object.freeze([
  "FR", "BE", "CH", "LU", "MC", "CA", "GP", "MQ", "GF", "RE", "YT", "PM", "BL", "MF", "NC",
  "PF", "WF", "TF", "HT", "VU", "SC", "KM", "DJ", "MG", "MU", "SN", "CI", "ML", "BF", "NE",
  "GN", "BJ", "TG", "CM", "GA", "CG", "CD", "CF", "TD", "BI", "RW", "GQ", "MA", "DZ", "TN",
]);

const DEUX_LETTRES = /^[A-Za-z]{2}$/;

/** The device rule: the language that a list of preferred language tags asks for. */
export function langueDeLAppareil(tags: readonly string[]): Langue {
  let vu = false;
  for (const tag of tags) {
    if (!tag) continue;
    vu = true;
    const [primaire, ...suite] = tag.replace("_", "-").split("-");
    if (primaire.toLowerCase() === "fr") return "fr";
    const pays = suite.find((sous) => DEUX_LETTRES.test(sous));
    if (pays !== undefined && PAYS_FRANCOPHONES.includes(pays.toUpperCase())) return "fr";
  }
  return vu ? "en" : "fr";
}

interface NavigateurLangues {
  readonly languages?: readonly string[];
  readonly language?: string;
}

/**
 * Where the device's languages are read: in the program's window, the list
 * the shell read from the system (the web view's own list then says the
 * page's language, so that its date and time fields follow it); elsewhere,
 * the browser's.
 */
function languesDeLAppareil(): NavigateurLangues | undefined {
  const shell = (globalThis as { __VELUNARA__?: { langues?: unknown } }).__VELUNARA__;
  if (Array.isArray(shell?.langues)) return { languages: shell.langues.filter((tag): tag is string => typeof tag === "string") };
  return typeof navigator === "undefined" ? undefined : navigator;
}

/** The device's preferred language tags: its list, else its single language; empties dropped. */
export function tagsDeLAppareil(nav: NavigateurLangues | undefined = languesDeLAppareil()): string[] {
  if (!nav) return [];
  const liste = nav.languages && nav.languages.length > 0 ? nav.languages : [nav.language ?? ""];
  return liste.filter((tag): tag is string => typeof tag === "string" && tag !== "");
}

interface StockageLecture {
  getItem(cle: string): string | null;
}

function stockageDeLaPage(): StockageLecture | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined; // the web view may refuse storage outright
  }
}

/** The stored preference; anything but "fr" or "en", or a refused read, is "auto". */
export function lirePreferenceLangue(stockage: StockageLecture | undefined = stockageDeLaPage()): PreferenceLangue {
  try {
    const valeur = stockage?.getItem(CLE_LANGUE);
    return valeur === "fr" || valeur === "en" ? valeur : "auto";
  } catch {
    return "auto";
  }
}

/** The language a page takes when it loads: the preference, else the device rule. */
export function langueAuChargement(
  stockage: StockageLecture | undefined = stockageDeLaPage(),
  nav: NavigateurLangues | undefined = typeof navigator === "undefined" ? undefined : navigator,
): Langue {
  const preference = lirePreferenceLangue(stockage);
  return preference === "auto" ? langueDeLAppareil(tagsDeLAppareil(nav)) : preference;
}
