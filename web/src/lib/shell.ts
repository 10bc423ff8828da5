// The page's side of the window shell. Inside the program the shell injects
// `window.__VELUNARA__ = { label }` and answers requests sent on one DOM
// channel (the native message handler lives in an isolated script world):
//
//   page  ── "velunara:requete"   {id, cmd, args} as JSON text ──▶ shell
//   page ◀── "velunara:reponse"   "<id>\n<o|t|e|b|x|y>\n<payload>"  ── shell
//
// Replies: "o" JSON text, "t" a text answered as a string (a journal's, taken
// as it is rather than parsed out of a JSON string literal), "e" failure
// text, "b" a large JSON reply waiting at a one-time address (a very large
// text too, as its JSON string), "y" a binary body (bytes a command answered)
// in base64, "x" one too large for that, waiting at a one-time address,
// fetched as an ArrayBuffer. Both binary kinds give the page an ArrayBuffer.
//   page ◀── "velunara:evenement" "<name>\n<payload JSON>"       ── shell
//
// `invoke` is the only function that talks to the native side: one counter of
// request ids, one map of pending promises, one connected transport. Tests
// install another transport (the stdin/stdout harness) with `installerTransport`.
// A rejected call rejects with the failure text itself (a string), as the
// native side wrote it.
import { boutABout } from "./octets";

export type Args = Readonly<Record<string, unknown>>;

export interface Requete {
  readonly id: number;
  readonly cmd: string;
  readonly args: Args;
  /** The arguments' JSON text when the caller wrote it (`invokeTexte`): it goes as it is, `args` being made from it only if read. */
  readonly texte?: string;
}

export type Reponse =
  | { readonly id: number; readonly ok: true; readonly valeur: unknown }
  | { readonly id: number; readonly ok: false; readonly erreur: string };

/** How requests leave the page and answers and shell events come back. */
export interface Transport {
  /** Sends one request; its answer comes back through the `recevoir` given to `ouvrir`. */
  envoyer(requete: Requete): void;
  /** Connects the receivers of answers and of shell events; returns the disconnection. */
  ouvrir(recevoir: (reponse: Reponse) => void, evenement: (nom: string, charge: unknown) => void): () => void;
}

export interface InterfaceShell {
  readonly label: string;
  /** The system's language tags, read by the shell at start. */
  readonly langues?: readonly string[];
}

declare global {
  interface Window {
    __VELUNARA__?: InterfaceShell;
  }
}

function interfaceShell(): InterfaceShell | undefined {
  return (globalThis as { __VELUNARA__?: InterfaceShell }).__VELUNARA__ ?? undefined;
}

/** True when the page runs inside the program's window. */
export function estDansLeShell(): boolean {
  return interfaceShell() != null;
}

/** The label of this window ("main" or "fenetre-…"), or null outside the program. */
export function etiquetteFenetre(): string | null {
  return interfaceShell()?.label ?? null;
}

// The time a binary body took to come over, for the start-up benchmark
// (performance measures named "velunara:…", see db/mesures).
function mesurerTransfert(debut: number): void {
  try {
    performance.measure("velunara:transfert", { start: debut, end: performance.now() });
  } catch {
    // An engine without user timing: nothing to record.
  }
}

// Base64 to bytes: natively where the engine has it (a start-up decodes a
// hundred megabytes of table snapshots so in about a tenth of a second).
type AvecBase64 = typeof Uint8Array & { fromBase64?: (texte: string) => Uint8Array };
function octetsDeBase64(texte: string): ArrayBuffer {
  const natif = (Uint8Array as AvecBase64).fromBase64;
  if (natif) return natif.call(Uint8Array, texte).buffer as ArrayBuffer;
  const binaire = atob(texte);
  const octets = new Uint8Array(binaire.length);
  for (let i = 0; i < binaire.length; i += 1) octets[i] = binaire.charCodeAt(i);
  return octets.buffer;
}

// The transport of the window: requests as DOM events on the document.
// Ids of the requests this page sent and still awaits: replies to anyone
// else's requests (a test driver's, say) are left alone, which matters for a
// large reply, fetched once from its one-time address.
const idsEnvoyes = new Set<number>();

export const transportDOM: Transport = {
  envoyer(requete) {
    idsEnvoyes.add(requete.id);
    const detail =
      requete.texte === undefined ? JSON.stringify(requete) : `{"id":${requete.id},"cmd":${JSON.stringify(requete.cmd)},"args":${requete.texte}}`;
    document.dispatchEvent(new CustomEvent("velunara:requete", { detail }));
  },
  ouvrir(recevoir, evenement) {
    const surReponse = (e: Event): void => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail !== "string") return;
      const a = detail.indexOf("\n");
      const b = detail.indexOf("\n", a + 1);
      if (a < 0 || b < 0) return;
      const id = Number(detail.slice(0, a));
      if (!idsEnvoyes.delete(id)) return;
      const sorte = detail.slice(a + 1, b);
      const charge = detail.slice(b + 1);
      if (sorte === "e") {
        recevoir({ id, ok: false, erreur: charge });
      } else if (sorte === "t") {
        recevoir({ id, ok: true, valeur: charge });
      } else if (sorte === "o") {
        let valeur: unknown;
        try {
          valeur = JSON.parse(charge);
        } catch (erreur) {
          recevoir({ id, ok: false, erreur: `réponse illisible : ${String(erreur)}` });
          return;
        }
        recevoir({ id, ok: true, valeur });
      } else if (sorte === "y") {
        let valeur: ArrayBuffer;
        try {
          valeur = octetsDeBase64(charge);
        } catch (erreur) {
          recevoir({ id, ok: false, erreur: `réponse illisible : ${texteDErreur(erreur)}` });
          return;
        }
        recevoir({ id, ok: true, valeur });
      } else if (sorte === "x") {
        const debut = performance.now();
        fetch(`/__octets/${encodeURIComponent(charge)}`)
          .then(async (r) => {
            if (!r.ok) throw new Error(await r.text());
            const valeur = await r.arrayBuffer();
            mesurerTransfert(debut);
            recevoir({ id, ok: true, valeur });
          })
          .catch((erreur: unknown) => recevoir({ id, ok: false, erreur: `réponse illisible : ${texteDErreur(erreur)}` }));
      } else if (sorte === "b") {
        // A large reply waits on the native side under a one-time address
        // (served once, to this window, for a minute): fetching it streams the
        // bytes rather than copying one huge string between processes.
        fetch(`/__reponse/${encodeURIComponent(charge)}`)
          .then(async (r) => {
            if (!r.ok) throw new Error(await r.text());
            recevoir({ id, ok: true, valeur: (await r.json()) as unknown });
          })
          .catch((erreur: unknown) => recevoir({ id, ok: false, erreur: `réponse illisible : ${String(erreur)}` }));
      }
    };
    const surEvenement = (e: Event): void => {
      const detail = (e as CustomEvent<unknown>).detail;
      if (typeof detail !== "string") return;
      const a = detail.indexOf("\n");
      const nom = a < 0 ? detail : detail.slice(0, a);
      const texte = a < 0 ? "" : detail.slice(a + 1);
      let charge: unknown = null;
      if (texte !== "") {
        try {
          charge = JSON.parse(texte);
        } catch {
          return; // a payload we cannot read reaches nobody
        }
      }
      evenement(nom, charge);
    };
    document.addEventListener("velunara:reponse", surReponse);
    document.addEventListener("velunara:evenement", surEvenement);
    return () => {
      document.removeEventListener("velunara:reponse", surReponse);
      document.removeEventListener("velunara:evenement", surEvenement);
    };
  },
};

interface EnAttente {
  readonly cmd: string;
  readonly resoudre: (valeur: unknown) => void;
  readonly rejeter: (erreur: string) => void;
}

let prochainId = 1;
const enAttente = new Map<number, EnAttente>();
const auditeurs = new Map<string, Set<(charge: unknown) => void>>();
let transport: Transport | null = null;
let deconnecter: (() => void) | null = null;

function recevoir(reponse: Reponse): void {
  const attente = enAttente.get(reponse.id);
  if (!attente) return;
  enAttente.delete(reponse.id);
  if (reponse.ok) attente.resoudre(reponse.valeur);
  else attente.rejeter(reponse.erreur);
}

function distribuer(nom: string, charge: unknown): void {
  for (const rappel of [...(auditeurs.get(nom) ?? [])]) {
    try {
      rappel(charge);
    } catch (erreur) {
      console.error(`[shell] auditeur de « ${nom} » en échec`, erreur);
    }
  }
}

/**
 * Puts `nouveau` in place of the current transport (null: back to the
 * window's own channel when inside the program). Calls still pending on the
 * old transport are rejected.
 */
export function installerTransport(nouveau: Transport | null): void {
  deconnecter?.();
  deconnecter = null;
  transport = null;
  for (const [id, attente] of enAttente) {
    enAttente.delete(id);
    attente.rejeter(`appel « ${attente.cmd} » interrompu : transport remplacé`);
  }
  if (nouveau) {
    transport = nouveau;
    deconnecter = nouveau.ouvrir(recevoir, distribuer);
  }
}

function transportActif(): Transport | null {
  if (!transport && estDansLeShell()) installerTransport(transportDOM);
  return transport;
}

/**
 * Calls a native command or a shell service. Resolves with the reply's value;
 * rejects with the failure text (a string).
 */
export function invoke<T = unknown>(cmd: string, args: Args = {}): Promise<T> {
  return envoyerRequete<T>(cmd, (id) => ({ id, cmd, args }));
}

/**
 * `invoke` with the arguments already as JSON text (an object's), sent as
 * they are: large statements whose rows were written as text where they
 * were read, never parsed nor written again here.
 */
export function invokeTexte<T = unknown>(cmd: string, texte: string): Promise<T> {
  return envoyerRequete<T>(cmd, (id) => {
    let args: Args | null = null;
    return {
      id,
      cmd,
      texte,
      get args(): Args {
        return (args ??= JSON.parse(texte) as Args);
      },
    };
  });
}

function envoyerRequete<T>(cmd: string, requete: (id: number) => Requete): Promise<T> {
  const actif = transportActif();
  if (!actif) return Promise.reject(`« ${cmd} » indisponible : la page ne tourne pas dans Velunara`);
  const id = prochainId++;
  return new Promise<T>((resoudre, rejeter) => {
    enAttente.set(id, { cmd, resoudre: resoudre as (valeur: unknown) => void, rejeter });
    try {
      actif.envoyer(requete(id));
    } catch (erreur) {
      enAttente.delete(id);
      rejeter(`« ${cmd} » n'a pas pu partir : ${String(erreur)}`);
    }
  });
}

/** The text of a rejection: a failure text as it came, or an error's message. */
export function texteDErreur(erreur: unknown): string {
  if (typeof erreur === "string") return erreur;
  if (erreur instanceof Error) return erreur.message;
  return String(erreur);
}

/**
 * Listens to a shell event sent by any window (this one included). Resolves
 * with the function that stops listening.
 */
export function ecouterEvenement(nom: string, rappel: (charge: unknown) => void): Promise<() => void> {
  transportActif();
  let ensemble = auditeurs.get(nom);
  if (!ensemble) {
    ensemble = new Set();
    auditeurs.set(nom, ensemble);
  }
  // A wrapper, so that the same callback registered twice is removed once per unlisten.
  const enveloppe = (charge: unknown): void => rappel(charge);
  ensemble.add(enveloppe);
  return Promise.resolve(() => {
    const actuel = auditeurs.get(nom);
    actuel?.delete(enveloppe);
    if (actuel?.size === 0) auditeurs.delete(nom);
  });
}

/** Sends a shell event to every window of the application, this one included. */
export async function emettre(nom: string, charge: unknown): Promise<void> {
  await invoke("plugin:event|emit", { event: nom, payload: charge ?? null });
}

export interface OptionsFenetre {
  readonly label: string;
  readonly url: string;
  readonly title: string;
  readonly width: number;
  readonly height: number;
  readonly resizable: boolean;
  /** The shell's own file drag-and-drop handling; off lets drops reach the page. */
  readonly dragDropEnabled: boolean;
}

/** Creates a window; resolves once it exists, rejects with the shell's failure text. */
export async function creerFenetre(options: OptionsFenetre): Promise<void> {
  const { label, url, title, width, height, resizable, dragDropEnabled } = options;
  await invoke("plugin:webview|create_webview_window", { label, url, title, width, height, resizable, dragDropEnabled });
}

/**
 * Gives the web view the page's language (a tag such as "fr-FR"), which the
 * fields it draws itself follow: dates, times. Does nothing outside the program.
 */
export async function reglerLangueDuMoteur(tag: string): Promise<void> {
  if (!estDansLeShell()) return;
  await invoke("plugin:webview|set_languages", { langues: [tag] });
}

/** Closes the window this page runs in. */
export async function fermerFenetreCourante(): Promise<void> {
  await invoke("plugin:window|close", {});
}

// ---- Binary bodies ----
//
// Bytes going to a command (a file to write, and later journals and imports)
// travel in the window as a binary body instead of a JSON array of numbers,
// which costs about four bytes of text and a parse per byte:
//
//   1. "plugin:corps|reserver" {taille} answers a one-time address for a body
//      of exactly that many bytes, valid for this window for a minute;
//   2. POST /__corps/<address> sends the bytes; the native side refuses a
//      body cut short, longer than announced or sent twice;
//   3. the command gets {"corps": "<address>"} in place of the array, and
//      takes the body once.
//
// Bytes coming back (a byte reply above 64 KiB) arrive as an ArrayBuffer
// ("x" replies above). Outside the window (the test harness) and for small
// bodies, bytes stay JSON arrays of numbers with the same results.

/** Bodies from this size up go as binary bodies in the window. */
export const SEUIL_CORPS_BINAIRE = 64 * 1024;

/** A byte argument as a command takes it: the number array, or binary bodies sent ahead (joined in order). */
export type ArgumentOctets = number[] | { readonly corps: string | readonly string[] };

/**
 * Bytes of one binary body at most: a larger argument goes as several. The
 * engine copies a body into its request in one task of the page's thread
 * (for an archive of 155 MiB, a frame gap of its own), and the native side
 * reads each body while the next one is sent.
 */
export const PIECE_CORPS_BINAIRE = 16 << 20;
/** Bodies of one argument sent at once. */
const CORPS_EN_VOL = 2;

async function envoyerCorps(octets: Uint8Array): Promise<string> {
  const adresse = await invoke<string>("plugin:corps|reserver", { taille: octets.byteLength });
  let reponse: Response;
  try {
    reponse = await fetch(`/__corps/${encodeURIComponent(adresse)}`, { method: "POST", body: octets as BufferSource });
  } catch (erreur) {
    throw `envoi des octets impossible : ${texteDErreur(erreur)}`;
  }
  if (!reponse.ok) throw await reponse.text();
  return adresse;
}

/**
 * The bodies of `pieces`, in order, each `piece` bytes at most. A piece that
 * fills a body goes as a view on its bytes; only small pieces side by side
 * are copied, into one body. A piece that would not fit beside those before
 * it starts a body of its own: a segment of a progression's archive is never
 * copied to fill a body.
 */
function* corpsDe(pieces: readonly Uint8Array[], piece: number): Generator<Uint8Array> {
  let groupe: Uint8Array[] = [];
  let taille = 0;
  const vider = (): Uint8Array => {
    const corps = boutABout(groupe, taille);
    groupe = [];
    taille = 0;
    return corps;
  };
  for (const p of pieces) {
    if (taille > 0 && taille + p.byteLength > piece) yield vider();
    let i = 0;
    for (; p.byteLength - i > piece; i += piece) yield p.subarray(i, i + piece);
    if (i < p.byteLength) {
      groupe.push(p.subarray(i));
      taille += p.byteLength - i;
    }
  }
  if (taille > 0) yield vider();
}

/**
 * Bodies sent in order, `CORPS_EN_VOL` at once, or addresses of bodies sent
 * earlier (see `envoyerDAvance`), all answered as the addresses in order.
 */
async function envoyerEnOrdre(unites: Iterable<Uint8Array | Promise<string[]>>): Promise<string[]> {
  const adresses: (string | string[])[] = [];
  const enVol = new Set<Promise<void>>();
  let echec: unknown = null;
  for (const unite of unites) {
    if (echec !== null) break;
    const k = adresses.push("") - 1;
    const envoi: Promise<void> = (ArrayBuffer.isView(unite) ? envoyerCorps(unite) : unite).then(
      (a) => void (adresses[k] = a),
      (e: unknown) => void (echec ??= e),
    );
    enVol.add(envoi);
    void envoi.finally(() => enVol.delete(envoi));
    if (enVol.size >= CORPS_EN_VOL) await Promise.race(enVol);
  }
  await Promise.all(enVol);
  if (echec !== null) throw echec;
  return adresses.flat();
}

// A large export's bytes can go while the rest of it is still being made:
// the segments of a progression's deflate are whole seconds before the
// archive around them, and sending them then took most of the archive's
// write off its end (a command's argument is otherwise sent only once the
// command is called). A piece sent so is named by the first byte argument
// that holds that very piece; an address lives a minute (see "Binary
// bodies" above), so a piece sent longer ago than `AVANCE_MAX_MS` is sent
// again instead, and its first bodies just expire.

/** Age after which a piece's bodies sent ahead are no longer named. */
const AVANCE_MAX_MS = 30_000;

interface EnvoiDAvance {
  quand: number;
  piece: number;
  adresses: Promise<string[]>;
}

const envoisDAvance = new WeakMap<Uint8Array, EnvoiDAvance>();
/** Pieces sent ahead go one after the other. */
let fileDAvance: Promise<unknown> = Promise.resolve();

/**
 * Sends `octets` now as the bodies of a byte argument to come (`piece` bytes
 * at most each), for a later `argumentOctets` holding these very bytes as
 * one of its pieces, with the same `piece`. Does nothing where bodies are
 * not sent (outside the window, small bytes). The bytes must not change
 * until that argument is made.
 */
export function envoyerDAvance(octets: Uint8Array, piece = PIECE_CORPS_BINAIRE): void {
  if (transportActif() !== transportDOM || octets.byteLength < SEUIL_CORPS_BINAIRE || envoisDAvance.has(octets)) return;
  const adresses = fileDAvance.then(() => envoyerEnOrdre(corpsDe([octets], piece)));
  fileDAvance = adresses.catch(() => undefined);
  envoisDAvance.set(octets, { quand: Date.now(), piece, adresses });
}

/** Whether a byte argument made of `octets` would name bodies sent ahead (see `envoyerDAvance`). */
export function nommeDesEnvoisDAvance(octets: Uint8Array | readonly Uint8Array[]): boolean {
  return (ArrayBuffer.isView(octets) ? [octets] : octets).some((p) => envoisDAvance.has(p));
}

/**
 * The units `argumentOctets` sends for `pieces`: its bodies (see `corpsDe`),
 * a piece sent ahead recently enough standing for its own bodies (sent
 * again if that failed).
 */
function* unitesDe(pieces: readonly Uint8Array[], piece: number): Generator<Uint8Array | Promise<string[]>> {
  let reste: Uint8Array[] = [];
  for (const p of pieces) {
    const avance = envoisDAvance.get(p);
    if (avance) envoisDAvance.delete(p);
    if (!avance || avance.piece !== piece || Date.now() - avance.quand > AVANCE_MAX_MS) {
      reste.push(p);
      continue;
    }
    yield* corpsDe(reste, piece);
    reste = [];
    yield avance.adresses.catch(() => envoyerEnOrdre(corpsDe([p], piece)));
  }
  yield* corpsDe(reste, piece);
}

/**
 * Prepares `octets` for a byte argument of a command (sends the body ahead
 * when it pays, in pieces of `piece` bytes at most when large: smaller
 * pieces where the window must keep drawing while they go). Bytes given as
 * pieces (an archive as its writer made it) are sent as they are, never
 * joined into one buffer first; the native side joins the bodies in order.
 * A piece already sent by `envoyerDAvance` is named, not sent again.
 */
export async function argumentOctets(octets: Uint8Array | readonly Uint8Array[], piece = PIECE_CORPS_BINAIRE): Promise<ArgumentOctets> {
  const pieces = ArrayBuffer.isView(octets) ? [octets] : octets;
  const total = pieces.reduce((n, p) => n + p.byteLength, 0);
  if (transportActif() !== transportDOM || total < SEUIL_CORPS_BINAIRE) return Array.from(boutABout(pieces, total));
  if (total <= piece && !pieces.some((p) => envoisDAvance.has(p))) return { corps: await envoyerCorps(boutABout(pieces, total)) };
  return { corps: await envoyerEnOrdre(unitesDe(pieces, piece)) };
}

/** Bytes a command answered: a JSON array of numbers or a binary body. */
export function octetsRecus(valeur: unknown): Uint8Array {
  if (valeur instanceof ArrayBuffer) return new Uint8Array(valeur);
  return Uint8Array.from(valeur as ArrayLike<number>);
}

/** The page address through which the shell serves a file given by its absolute path. */
export function adresseAsset(cheminAbsolu: string): string {
  return `velunara-asset://localhost/${encodeURIComponent(cheminAbsolu)}`;
}
