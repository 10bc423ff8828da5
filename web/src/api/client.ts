// The client of the product's web service: the only network request the
// program makes (the address of a stored image or attachment that is neither
// in the vault nor in this device's cache).
//
// The service's base address and its fallback are settings, read from the
// build's environment (VITE_VELUNARA_API, VITE_VELUNARA_API_SECOURS) or given
// with `configurer`; none is built in, so a build without one makes no request
// and answers "Hors ligne". When the base cannot be reached at all, the
// fallback is tried once per page life: if its health check answers, it
// becomes the base until the page goes.
//
// The bearer token (page storage "corvith.session", never written here) is a
// secret: it goes only to an https address, never over plain http, and is
// never logged.
import { traduire } from "../lib/i18n";
import { lireStockage } from "../lib/stockage";
import { ApiError } from "./erreur";

/** Page storage key of the session token (written by the sign-in of the former application). */
export const CLE_JETON = "corvith.session";

export interface ReglagesApi {
  /** The service's base address ("https://…", no final "/"), or null when none is set. */
  base: string | null;
  /** The fallback address, or null. */
  secours: string | null;
}

/** The settings of this build: its environment, else none. */
export function reglagesDuBuild(): ReglagesApi {
  const env = (import.meta as { env?: Record<string, unknown> }).env ?? {};
  const texte = (v: unknown): string | null => (typeof v === "string" && v.trim() !== "" ? v.trim() : null);
  return { base: texte(env.VITE_VELUNARA_API), secours: texte(env.VITE_VELUNARA_API_SECOURS) };
}

/** The bearer token stored in page storage, or null. */
export function getToken(): string | null {
  const jeton = lireStockage(CLE_JETON);
  return jeton === null || jeton.trim() === "" ? null : jeton.trim();
}

export interface OptionsClient {
  reglages?: ReglagesApi;
  fetch?: typeof fetch;
  lireJeton?: () => string | null;
  /** Where the switch to the fallback is told (default: the console). */
  journal?: (message: string) => void;
}

function sansBarreFinale(adresse: string | null): string | null {
  if (adresse === null) return null;
  const a = adresse.trim().replace(/\/+$/, "");
  return a === "" ? null : a;
}

function estHttps(adresse: string): boolean {
  try {
    return new URL(adresse).protocol === "https:";
  } catch {
    return false;
  }
}

/** An address as it may be written in a log: no user name or password. */
function pourLeJournal(adresse: string): string {
  try {
    const url = new URL(adresse);
    url.username = "";
    url.password = "";
    return url.toString().replace(/\/$/, "");
  } catch {
    return "(adresse illisible)";
  }
}

function horsLigne(): ApiError {
  return new ApiError(traduire("Hors ligne"), { status: null, offline: true });
}

export function creerClientApi(options: OptionsClient = {}) {
  const envoyer = options.fetch ?? ((...args: Parameters<typeof fetch>) => fetch(...args));
  const lireJeton = options.lireJeton ?? getToken;
  const journal = options.journal ?? ((message: string) => console.warn(message));

  let base: string | null = null;
  let secours: string | null = null;
  let secoursEssaye = false;

  /** Sets the addresses; the fallback may be tried again afterwards. */
  function configurer(reglages: ReglagesApi): void {
    base = sansBarreFinale(reglages.base);
    secours = sansBarreFinale(reglages.secours);
    secoursEssaye = false;
  }
  configurer(options.reglages ?? reglagesDuBuild());

  function entetes(adresse: string, propres: HeadersInit | undefined): Headers {
    const h = new Headers({ "content-type": "application/json" });
    const jeton = lireJeton();
    if (jeton !== null) h.set("authorization", `Bearer ${jeton}`);
    if (propres !== undefined) new Headers(propres).forEach((valeur, nom) => h.set(nom, valeur));
    // Credentials never travel in the clear, whoever put them there.
    if (!estHttps(adresse)) h.delete("authorization");
    return h;
  }

  /** Switches to the fallback when it is healthy; true when the request should be sent again. */
  async function basculer(): Promise<boolean> {
    const autre = secours;
    if (autre === null || secoursEssaye || autre === base) return false;
    secoursEssaye = true;
    try {
      const sante = await envoyer(`${autre}/health`, { method: "GET", cache: "no-store" });
      if (!sante.ok) return false;
    } catch {
      return false;
    }
    journal(`[api] ${base === null ? "(aucune adresse)" : pourLeJournal(base)} injoignable → bascule sur ${pourLeJournal(autre)} pour cette session`);
    base = autre;
    return true;
  }

  async function tenter(path: string, init: RequestInit): Promise<Response | null> {
    const courante = base;
    if (courante === null) return null;
    try {
      return await envoyer(`${courante}${path}`, { ...init, headers: entetes(courante, init.headers) });
    } catch (erreur) {
      // The caller's own cancellation is not a network failure.
      if (init.signal?.aborted) throw erreur;
      return null;
    }
  }

  /**
   * Sends `path` to the service and answers the JSON body. Fails with
   * `ApiError`: offline when the service (and its fallback) cannot be
   * reached, with the status and the service's `error` text otherwise.
   */
  async function requeteApi<T = unknown>(path: string, init: RequestInit = {}): Promise<T> {
    let reponse = await tenter(path, init);
    if (reponse === null) {
      if (!(await basculer())) throw horsLigne();
      reponse = await tenter(path, init);
      if (reponse === null) throw horsLigne();
    }
    let corps: unknown = undefined;
    let lisible = true;
    try {
      corps = await reponse.json();
    } catch {
      lisible = false;
    }
    if (!reponse.ok) {
      const texte =
        corps !== null && typeof corps === "object" && typeof (corps as { error?: unknown }).error === "string"
          ? (corps as { error: string }).error
          : reponse.statusText;
      throw new ApiError(texte, { status: reponse.status, offline: false });
    }
    if (!lisible) throw new ApiError(traduire("Réponse illisible du service"), { status: reponse.status, offline: false });
    return corps as T;
  }

  /** The address of a stored image or attachment, asked by its storage key. */
  function noteMediaUrl(key: string): Promise<{ url: string }> {
    return requeteApi<{ url: string }>(`/flashcards/media-url?key=${encodeURIComponent(key)}`, { method: "GET" });
  }

  return {
    requeteApi,
    noteMediaUrl,
    configurer,
    /** The base address in use (after a switch, the fallback). */
    adresseCourante: (): string | null => base,
  };
}

export type ClientApi = ReturnType<typeof creerClientApi>;
