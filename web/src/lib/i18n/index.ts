// Translation. French is the source language: a French text is its own key,
// and English comes from one dictionary merged from ten areas (en/*.ts). A
// missing key shows the French text. The language is decided once, when the
// page's modules load, and never changes while the page lives: choosing
// another one reloads the windows.
//
// The dictionary is a module of its own, loaded only for English: its loading
// starts as soon as this module runs, and the start-up waits for it
// (`dictionnaireCharge`) before drawing anything. No module may translate
// while it loads (at its top level): its text would stay French.
//
// Keys: the exact French text, placeholders included ("{nom}", "{n}"); a plural
// is two plain keys; a homonym is keyed "context|French text".
import {
  CLE_LANGUE,
  type Langue,
  type PreferenceLangue,
  langueAuChargement,
  lirePreferenceLangue,
  tagsDeLAppareil,
} from "./langue";

export { CLE_LANGUE, PAYS_FRANCOPHONES, langueDeLAppareil, langueAuChargement, tagsDeLAppareil } from "./langue";
export type { Langue, PreferenceLangue } from "./langue";

/** Values of placeholders; `undefined` leaves the placeholder as it is. */
export type Parametres = Readonly<Record<string, string | number | bigint | boolean | null | undefined>>;

let langue: Langue = langueAuChargement();

const dictionnaire = new Map<string, string>();

/** The English dictionary, empty until `dictionnaireCharge` has resolved. */
export const DICTIONNAIRE: ReadonlyMap<string, string> = dictionnaire;

let chargement: Promise<void> | null = null;

/**
 * Loads the English dictionary (once; a failed load may be tried again).
 * Resolves at once in French, where nothing is loaded.
 */
export function dictionnaireCharge(pour: Langue = langue): Promise<void> {
  if (pour === "fr") return Promise.resolve();
  chargement ??= import("./dictionnaire").then(
    ({ ZONES }) => {
      for (const zone of Object.values(ZONES)) for (const [cle, anglais] of Object.entries(zone)) dictionnaire.set(cle, anglais);
    },
    (erreur: unknown) => {
      chargement = null;
      throw erreur;
    },
  );
  return chargement;
}

// Started here, so it loads while the rest of the page's modules run.
if (langue === "en") dictionnaireCharge().catch(() => undefined);

/** The language of this page, "fr" or "en". */
export function langueCourante(): Langue {
  return langue;
}

/**
 * Tests only: runs the helpers in another language. The page itself never
 * changes language once loaded.
 */
export function langueDEssai(autre: Langue | null): void {
  langue = autre ?? langueAuChargement();
}

const PLACEHOLDER = /\{([A-Za-z0-9_]+)\}/g;

function remplir(texte: string, params: Parametres | undefined): string {
  if (!params) return texte;
  return texte.replace(PLACEHOLDER, (tout, nom: string) => {
    if (!Object.hasOwn(params, nom)) return tout;
    const valeur = params[nom];
    return valeur === undefined ? tout : String(valeur);
  });
}

function texteDe(cle: string): string {
  return langue === "en" ? (DICTIONNAIRE.get(cle) ?? cle) : cle;
}

/** The text of `cle` in the current language, placeholders filled from `params`. */
export function traduire(cle: string, params?: Parametres): string {
  return remplir(texteDe(cle), params);
}

/**
 * Picks the singular or plural key by `n` and translates it with `n` (and
 * `params`, whose own `n` wins). French is singular below 2 (0 and 1.5 too);
 * English only for exactly one (−1 too).
 */
export function pluriel(n: number, singulier: string, plurielFr: string, params?: Parametres): string {
  return traduire(clePlurielle(n, singulier, plurielFr), { n, ...params });
}

/** The key `pluriel` picks for `n`, for a text built with `traduireEnElements`. */
export function clePlurielle(n: number, singulier: string, plurielFr: string): string {
  const abs = Math.abs(n);
  const un = langue === "fr" ? abs < 2 : abs === 1;
  return un ? singulier : plurielFr;
}

/** Translates with the key "contexte|texte" when English has it, else as `traduire`. */
export function traduireEnContexte(contexte: string, texte: string, params?: Parametres): string {
  if (langue === "en") {
    const anglais = DICTIONNAIRE.get(`${contexte}|${texte}`);
    if (anglais !== undefined) return remplir(anglais, params);
  }
  return traduire(texte, params);
}

/**
 * Translates `cle`, then cuts it at every placeholder named in `elements` and
 * puts that element in its place: "Ouvre {lien} pour…" with a link element
 * gives ["Ouvre ", link, " pour…"]. Other placeholders stay as text. Render the
 * pieces spread as children, or give the elements their own keys.
 */
export function traduireEnElements<E>(cle: string, elements: Readonly<Record<string, E>>): Array<string | E> {
  const texte = texteDe(cle);
  const morceaux: Array<string | E> = [];
  let debut = 0;
  for (const trouve of texte.matchAll(PLACEHOLDER)) {
    const nom = trouve[1];
    if (!Object.hasOwn(elements, nom)) continue;
    const index = trouve.index ?? 0;
    if (index > debut) morceaux.push(texte.slice(debut, index));
    morceaux.push(elements[nom]);
    debut = index + trouve[0].length;
  }
  if (debut < texte.length) morceaux.push(texte.slice(debut));
  return morceaux;
}

const SEPARATEUR_SQL = " — SQL: ";

/**
 * Translates a failure text of a native command: either a key whole, or a key
 * followed by " : " (or ": ") and an underlying message kept as it is. A text
 * with no known head stays unchanged. The statement that a batch names after
 * its failure is never translated.
 */
export function traduireMessageNatif(texte: string): string {
  if (langue === "fr" || DICTIONNAIRE.has(texte)) return traduire(texte);
  // A failed statement of a batch: the failure, then the statement as it was sent.
  const statement = texte.indexOf(SEPARATEUR_SQL);
  if (statement > 0) return traduireMessageNatif(texte.slice(0, statement)) + texte.slice(statement);
  let separateur = " : ";
  let index = texte.indexOf(separateur);
  if (index < 0) {
    separateur = ": ";
    index = texte.indexOf(separateur);
  }
  if (index > 0) {
    const anglais = DICTIONNAIRE.get(texte.slice(0, index));
    if (anglais !== undefined) return `${anglais}: ${texte.slice(index + separateur.length).trimStart()}`;
  }
  return texte;
}

/** The locale for dates, times and numbers: "fr-FR", or the device's English tag, else "en-US". */
export function localeIntl(): string {
  if (langue === "fr") return "fr-FR";
  return tagsDeLAppareil().find((tag) => tag.toLowerCase().startsWith("en")) ?? "en-US";
}

/** The stored preference: "fr", "en" or "auto". */
export function preferenceLangue(): PreferenceLangue {
  return lirePreferenceLangue();
}

/** Stores the choice ("auto" removes it), then reloads this window; storage errors are ignored. */
export function choisirLangue(choix: PreferenceLangue): void {
  try {
    if (choix === "auto") localStorage.removeItem(CLE_LANGUE);
    else localStorage.setItem(CLE_LANGUE, choix);
  } catch {
    // The old preference stays; the reload still happens.
  }
  location.reload();
}

/**
 * Called once at page start: marks the document with the language and reloads
 * this window when another window changes the preference so that it resolves
 * to another language. Returns the cleanup of the listener.
 */
export function initLangue(): () => void {
  document.documentElement.lang = langue;
  const surStockage = (evenement: StorageEvent): void => {
    // A null key means the whole storage was cleared.
    if (evenement.key !== null && evenement.key !== CLE_LANGUE) return;
    if (langueAuChargement() !== langue) location.reload();
  };
  window.addEventListener("storage", surStockage);
  return () => window.removeEventListener("storage", surStockage);
}
