// Device preferences in page storage, read and written under guard: the web
// view may refuse storage outright, or a key may hold a damaged value, and
// neither may break a screen. A refused read gives null (the caller's default
// stays in force); a refused write or removal is ignored.

function stockage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

/** The text stored under `cle`, or null when absent or unreadable. */
export function lireStockage(cle: string): string | null {
  try {
    return stockage()?.getItem(cle) ?? null;
  } catch {
    return null;
  }
}

/** Stores `valeur` under `cle`; a refusal is ignored. */
export function ecrireStockage(cle: string, valeur: string): void {
  try {
    stockage()?.setItem(cle, valeur);
  } catch {
    // Full or refused storage: the preference simply stays as it was.
  }
}

/** Removes `cle`; a refusal is ignored. */
export function retirerStockage(cle: string): void {
  try {
    stockage()?.removeItem(cle);
  } catch {
    // As above.
  }
}

/** The JSON value stored under `cle`, or undefined when absent, unreadable or not JSON. */
export function lireStockageJson(cle: string): unknown {
  const texte = lireStockage(cle);
  if (texte === null || texte === "") return undefined;
  try {
    return JSON.parse(texte) as unknown;
  } catch {
    return undefined;
  }
}
