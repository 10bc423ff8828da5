// The page's one zip module: the reader of archives that come from outside
// (progression and share archives, decks of other programs, card lists) and
// the writer of the archives the page makes (work bundles, deck share and
// progression archives).
//
// An archive is hostile until read: its declared sizes may lie and a few
// kilobytes may inflate to gigabytes. So entries are inflated as a stream
// and the bytes actually produced are counted against caps on the number
// of entries, one entry, the total, and the ratio of the total to the
// archive's size once past a floor. Crossing any of them refuses the whole
// archive. Entry names are only lookup keys: nothing here or in a caller
// turns one into a path, and names that would mean something as a path
// ("..", a leading "/", "\", NUL) are left out. Large archives are read
// entry by entry instead (below).
//
// fflate builds its tables when its module runs, which the first screen does
// not need: it is loaded by the first archive read or written.
import type { AsyncZipDeflate, ZipDeflate, ZipInputFile } from "fflate";
import { combinerCrc } from "./jointure-deflate";
import { boutABout } from "./octets";
import { RefusTraduit } from "./travail";

let fflate: Promise<typeof import("fflate")> | null = null;

/** fflate, loaded once, whoever asks first. */
function moteur(): Promise<typeof import("fflate")> {
  fflate ??= import("fflate").catch((erreur: unknown) => {
    fflate = null;
    throw erreur;
  });
  return fflate;
}

/** Refusal of an archive that inflates past a cap. */
export const ERREUR_ZIP_TROP_GRAND = "archive refusée : contenu décompressé trop grand";
/** A picked file that could not be read again (moved, deleted or changed since it was picked). */
export const ERREUR_FICHIER_RELU = "le fichier choisi n'a pas pu être relu : il a peut-être été déplacé, supprimé ou modifié depuis";
/** Refusal of bytes that are not a readable zip archive. */
export const ERREUR_ZIP_ILLISIBLE = "archive illisible : ce n'est pas un fichier zip valide";

export interface LimitesZip {
  entrees: number;
  parEntree: number;
  total: number;
  /** Inflated bytes per archive byte allowed once the total passes `seuilRatio`. */
  ratio: number;
  seuilRatio: number;
}

const MIO = 1024 * 1024;
export const LIMITES_ZIP: Readonly<LimitesZip> = {
  entrees: 100_000,
  parEntree: 512 * MIO,
  total: 1024 * MIO,
  ratio: 100,
  seuilRatio: 16 * MIO,
};

/**
 * The one rule on what an archive may inflate to, for both readers: the
 * streaming one counts the bytes as they come out, the directory one sums the
 * declared sizes (each entry is then stopped at its own). Past the floor, the
 * total may not pass `ratio` times the archive's bytes, however it is shared
 * among entries.
 */
export function totalRefuse(total: number, tailleArchive: number, caps: Readonly<LimitesZip> = LIMITES_ZIP): boolean {
  return total > caps.total || (total > caps.seuilRatio && total > caps.ratio * tailleArchive);
}

/**
 * The decompressed bytes of one archive counted across all its parts and
 * layers (its zip entries, then what is compressed again inside them), under
 * the same rule: a package of many parts each under its own cap stays under
 * one total.
 */
export class TotalDecompresse {
  private total = 0;

  constructor(
    readonly tailleArchive: number,
    private readonly caps: Readonly<LimitesZip> = LIMITES_ZIP,
  ) {}

  get octets(): number {
    return this.total;
  }

  /** Counts `n` more bytes; false once the total passes the rule. */
  ajouter(n: number): boolean {
    this.total += n;
    return !totalRefuse(this.total, this.tailleArchive, this.caps);
  }
}

/** Whether an entry name could mean a place outside the archive. */
export function nomDEntreeDouteux(nom: string): boolean {
  return nom.startsWith("/") || nom.includes("\\") || nom.includes("\u0000") || nom.split("/").includes("..");
}

// Compressed bytes handed to the inflater at a time: deflate reaches about
// 1,000 to 1, so each slice may give up to 16 MiB before the caps are checked.
const TRANCHE = 16 * 1024;

/**
 * The file entries of an archive, name → bytes. Folders and doubtful names
 * are left out. Fails with a translated text when the archive is not a zip or
 * inflates past `limites`.
 */
export async function lireZipGarde(octets: Uint8Array, limites: Partial<LimitesZip> = {}): Promise<Map<string, Uint8Array>> {
  const { Unzip, UnzipInflate } = await moteur();
  const caps = { ...LIMITES_ZIP, ...limites };
  const entrees = new Map<string, Uint8Array>();
  let total = 0;
  let nombre = 0;
  let refus: string | null = null;
  const refuser = (texte: string): void => {
    refus ??= texte;
  };

  const unzip = new Unzip((fichier) => {
    if (refus !== null) return;
    nombre += 1;
    if (nombre > caps.entrees) return refuser(ERREUR_ZIP_TROP_GRAND);
    const garder = !fichier.name.endsWith("/") && !nomDEntreeDouteux(fichier.name);
    const morceaux: Uint8Array[] = [];
    let taille = 0;
    fichier.ondata = (erreur, morceau, fin) => {
      if (refus !== null) return;
      if (erreur) return refuser(ERREUR_ZIP_ILLISIBLE);
      taille += morceau.length;
      total += morceau.length;
      if (taille > caps.parEntree || totalRefuse(total, octets.length, caps)) {
        fichier.terminate();
        return refuser(ERREUR_ZIP_TROP_GRAND);
      }
      if (garder) morceaux.push(morceau);
      if (fin && garder) entrees.set(fichier.name, boutABout(morceaux, taille));
    };
    try {
      fichier.start();
    } catch {
      refuser(ERREUR_ZIP_ILLISIBLE);
    }
  });
  unzip.register(UnzipInflate);
  try {
    for (let i = 0; i < octets.length && refus === null; i += TRANCHE) {
      unzip.push(octets.subarray(i, i + TRANCHE), i + TRANCHE >= octets.length);
    }
  } catch {
    refuser(ERREUR_ZIP_ILLISIBLE);
  }
  if (refus === null && nombre === 0 && !commenceCommeUnZip(octets)) refuser(ERREUR_ZIP_ILLISIBLE);
  if (refus !== null) throw new RefusTraduit(refus);
  return entrees;
}

function commenceCommeUnZip(octets: Uint8Array): boolean {
  // An empty archive is only its end record.
  return octets.length >= 22 && octets[0] === 0x50 && octets[1] === 0x4b;
}

// ---- Writing ----

type Niveau = 0 | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9;

/** An entry given as it is, or deflated already (`deflater`, in a worker say). */
export type EntreeZip = EntreeBrute | EntreeDeflatee;

export interface EntreeDeflatee {
  nom: string;
  deflatee: Deflatee | DeflateeEnPieces;
}

export interface EntreeBrute {
  /** The entry's name inside the archive ("dossier/nom.ext"). */
  nom: string;
  /**
   * Its bytes, or its pieces as they are made (a text of hundreds of
   * megabytes need never be whole: such an entry is deflated piece by piece
   * on the window's thread, yielding between pieces).
   */
  octets: Uint8Array | PiecesZip;
  /** Its own level; 0 stores it as it is (pictures are compressed already). */
  niveau?: Niveau;
  /**
   * What the bytes are, for `CacheDeflate`: the same key and the same bytes
   * in a later archive reuse their deflated form instead of deflating again.
   */
  cle?: string;
  /**
   * For an entry given in pieces and deflated in workers: each segment's
   * deflate stream as soon as it is made, in any order. These very bytes
   * are pieces of the archive (`ecrireZipEnPieces`), which a write can so
   * start sending before the archive is whole.
   */
  surSegment?: (octets: Uint8Array) => void;
}

/** An entry's pieces as they are made, here or handed on by a worker. */
export type PiecesZip = () => Iterable<Uint8Array> | AsyncIterable<Uint8Array>;

/** The pieces of `source`, whether they come at once or are awaited. */
function iterateur(source: Iterable<Uint8Array> | AsyncIterable<Uint8Array>): Iterator<Uint8Array> | AsyncIterator<Uint8Array> {
  return Symbol.asyncIterator in source ? source[Symbol.asyncIterator]() : source[Symbol.iterator]();
}

/** The deflate stream of some bytes, with their size and CRC-32. */
export interface Deflatee {
  size: number;
  crc: number;
  octets: Uint8Array;
  /** A segment's walk to its final block, in its worker (ms): for the measures. */
  parcoursMs?: number;
}

/**
 * A deflate stream left as the pieces it was made in, in order (the
 * segments of several workers): an archive that holds it hands the pieces
 * on as they are, so a stream of a hundred megabytes is never joined on the
 * window's thread.
 */
export interface DeflateeEnPieces {
  size: number;
  crc: number;
  pieces: readonly Uint8Array[];
}

/** The pieces of a deflate stream, whether it came whole or in pieces. */
function piecesDe(d: Deflatee | DeflateeEnPieces): readonly Uint8Array[] {
  return "pieces" in d ? d.pieces : [d.octets];
}

/**
 * Deflated entries kept from one archive to the next (each rewrite of a work
 * bundle holds the same attachments), the least recently used dropped once
 * they pass `plafond` bytes. An entry is found again by its key, its length
 * and a hash of its bytes, so a file changed behind its key is deflated
 * anew.
 */
export class CacheDeflate {
  private readonly entrees = new Map<string, Deflatee>();
  private total = 0;

  constructor(private readonly plafond: number) {}

  /** Bytes held. */
  get taille(): number {
    return this.total;
  }

  prendre(cle: string): Deflatee | undefined {
    const d = this.entrees.get(cle);
    if (d) {
      this.entrees.delete(cle);
      this.entrees.set(cle, d);
    }
    return d;
  }

  garder(cle: string, d: Deflatee): void {
    const avant = this.entrees.get(cle);
    if (avant) {
      this.total -= avant.octets.length;
      this.entrees.delete(cle);
    }
    if (d.octets.length > this.plafond) return;
    this.entrees.set(cle, d);
    this.total += d.octets.length;
    for (const [k, v] of this.entrees) {
      if (this.total <= this.plafond) break;
      this.entrees.delete(k);
      this.total -= v.octets.length;
    }
  }
}

/**
 * The cache key of an entry: its key, its length and a hash of all its bytes
 * (FNV-1a over 32-bit words, then the tail): some 20 ms for 50 MB, far less
 * than deflating them again.
 */
function cleDeCache(cle: string, o: Uint8Array): string {
  let h = 0x811c9dc5;
  let i = 0;
  if (o.byteOffset % 4 === 0) {
    const mots = new Int32Array(o.buffer, o.byteOffset, o.length >> 2);
    for (const m of mots) h = Math.imul(h ^ m, 0x01000193);
    i = mots.length * 4;
  }
  for (; i < o.length; i++) h = Math.imul(h ^ (o[i] ?? 0), 0x01000193);
  return `${cle}\u0000${o.length}\u0000${(h >>> 0).toString(16)}`;
}

// Made on Unix, mode 644: otherwise unzip reads the UTF-8 names as a DOS
// code page and may create files no one can read.
const UNIX = { os: 3, attrs: 0o100644 * 0x10000 } as const;

/** The level CompressionStream deflates at (zlib's default). */
const ZLIB_PAR_DEFAUT = 6;

/** The deflate flag bits of a level, as fflate writes them. */
const drapeauNiveau = (niveau: number): number => (niveau === 1 ? 1 : niveau < 6 ? 2 : niveau === 9 ? 3 : 0);

/** An entry that hands its deflated bytes to `garder` once it is done, and on to the archive. */
function memoriser(interne: ZipDeflate | AsyncZipDeflate, garder: (d: Deflatee) => void): ZipInputFile {
  const morceaux: Uint8Array[] = [];
  let longueur = 0;
  const enveloppe: ZipInputFile = {
    filename: interne.filename,
    compression: interne.compression,
    flag: interne.flag,
    size: 0,
    crc: 0,
    ...UNIX,
    terminate: () => {
      if ("terminate" in interne) interne.terminate();
    },
  };
  interne.ondata = (erreur, morceau, dernier) => {
    if (!erreur) {
      morceaux.push(morceau);
      longueur += morceau.length;
      if (dernier) {
        enveloppe.size = interne.size;
        enveloppe.crc = interne.crc;
        garder({ size: interne.size, crc: interne.crc, octets: boutABout(morceaux, longueur) });
      }
    }
    enveloppe.ondata?.(erreur, morceau, dernier);
  };
  return enveloppe;
}

// ---- Deflating through the web view's own zlib ----
//
// The web view deflates with the system's zlib (CompressionStream), two to
// three times faster than fflate's JavaScript (bench/deflate_window.mjs). Its
// gzip form is asked rather than "deflate-raw": the same deflate stream, with
// the CRC-32 of the bytes in its trailer, which the zip entry needs and which
// zlib computes in native code too. The bytes go in by pieces of a megabyte,
// each a few milliseconds of the window's thread, awaited one by one.

/** Longest run of deflating on the window's thread before it yields. */
const TRANCHE_MS = 12;
/** The same for the engine's deflate, whose pieces are larger. */
const TRANCHE_NATIVE_MS = 40;

/** Bytes handed to the compressor at a time. */
const MORCEAU_NATIF = 1 << 20;

/** True where the engine deflates natively (the window, Node): fflate deflates elsewhere. */
function deflateNatif(): boolean {
  return typeof CompressionStream === "function";
}

function* enMorceaux(octets: Uint8Array): Iterable<Uint8Array> {
  for (let i = 0; i < octets.length; i += MORCEAU_NATIF) yield octets.subarray(i, Math.min(i + MORCEAU_NATIF, octets.length));
}

/**
 * The deflate stream, size and CRC-32 of a gzip member (RFC 1952) that the
 * engine made of `taille` bytes: the header (with whatever optional fields
 * it carries) and the 8-byte trailer taken off.
 */
export function depuisGzip(gz: Uint8Array, taille: number): Deflatee {
  const illisible = (): never => {
    throw new Error("compression du navigateur illisible");
  };
  if (gz.length < 18 || gz[0] !== 0x1f || gz[1] !== 0x8b || gz[2] !== 8) illisible();
  const drapeaux = gz[3]!;
  let p = 10;
  if (drapeaux & 4) p += 2 + (gz[p]! | (gz[p + 1]! << 8));
  for (const champ of [8, 16]) {
    if (!(drapeaux & champ)) continue;
    while (p < gz.length && gz[p] !== 0) p += 1;
    p += 1;
  }
  if (drapeaux & 2) p += 2;
  const fin = gz.length - 8;
  if (p > fin) illisible();
  const mot = (i: number): number => (gz[i]! | (gz[i + 1]! << 8) | (gz[i + 2]! << 16) | (gz[i + 3]! << 24)) >>> 0;
  if (mot(fin + 4) !== taille >>> 0) illisible();
  return { size: taille, crc: mot(fin), octets: gz.subarray(p, fin) };
}

async function deflaterNatif(source: Uint8Array | PiecesZip, pauses = true): Promise<Deflatee> {
  const flux = new CompressionStream("gzip");
  const ecrivain = flux.writable.getWriter();
  const lu = (async () => {
    const lecteur = flux.readable.getReader();
    const morceaux: Uint8Array[] = [];
    let longueur = 0;
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) return boutABout(morceaux, longueur);
      morceaux.push(value);
      longueur += value.length;
    }
  })();
  let taille = 0;
  let debut = performance.now();
  try {
    for await (const morceau of typeof source === "function" ? source() : enMorceaux(source)) {
      if (morceau.length === 0) continue;
      taille += morceau.length;
      await ecrivain.write(morceau as Uint8Array<ArrayBuffer>);
      // The stream settles its writes in microtasks: without a timer now and
      // then, hundreds of megabytes would be made and deflated in one task.
      // Longer runs than fflate's: each return costs the window a frame.
      if (pauses && performance.now() - debut > TRANCHE_NATIVE_MS) {
        await new Promise((r) => setTimeout(r, 0));
        debut = performance.now();
      }
    }
    await ecrivain.close();
  } catch (erreur) {
    await ecrivain.abort(erreur).catch(() => undefined);
    await lu.catch(() => undefined);
    throw erreur;
  }
  return depuisGzip(await lu, taille);
}

/**
 * `octets` deflated at zlib's default level by the engine's own zlib, for an
 * entry of `ecrireZip` (`EntreeDeflatee`); null where the engine has none.
 * A worker deflates so what it made, off the window's thread: in one run
 * unless `pauses`, since the timer's turns that keep a window drawing
 * only wait there (hundreds of them for a large collection, each longer
 * on a busy machine).
 */
export function deflater(octets: Uint8Array, pauses = false): Promise<Deflatee> | null {
  return deflateNatif() ? deflaterNatif(octets, pauses) : null;
}

/**
 * Bytes of a large entry deflated first as a sample: an entry whose sample
 * does not shrink by `GAIN_MIN` is compressed already (a PDF, a picture, an
 * archive) and is stored as it is rather than deflated whole for nothing.
 */
const ECHANTILLON = 64 * 1024;
const GAIN_MIN = 0.03;

async function dejaCompresse(octets: Uint8Array): Promise<boolean> {
  const echantillon = await deflaterNatif(octets.subarray(0, ECHANTILLON));
  return echantillon.octets.length > ECHANTILLON * (1 - GAIN_MIN);
}

/** A performance measure "velunara:<nom>" of `duree` ms from `debut`, where the engine records them. */
function mesure(nom: string, debut: number, duree: number): void {
  try {
    performance.measure(`velunara:${nom}`, { start: debut, duration: duree });
  } catch {
    /* no user timing */
  }
}

/**
 * Bytes of one large entry that a deflating worker takes as a segment: a few
 * megabytes, so that the segments of a text of hundreds keep several
 * workers busy, each segment's deflate losing only the 32 KiB of history
 * that it cannot refer back to.
 */
const SEGMENT = 8 << 20;
/** Deflating workers for one entry, at most. */
const WORKERS_DEFLATE_MAX = 4;
/**
 * Cores left to others: one for the window, four for the workers that make
 * the pieces of a progression's text beside the deflate (fenetre.ts).
 */
const COEURS_LAISSES = 5;

/** Deflating workers for one entry, from the cores the machine has. */
function workersDeflate(): number {
  const coeurs = typeof navigator === "object" ? navigator.hardwareConcurrency || 2 : 2;
  return Math.max(1, Math.min(WORKERS_DEFLATE_MAX, coeurs - COEURS_LAISSES));
}

/** Where `deflaterAParte` deflates: in how many workers, by segments of how many bytes (for the tests). */
export interface OptionsDeflateAParte {
  creer?: () => Worker;
  workers?: number;
  segment?: number;
  /** Each segment's deflate stream as soon as it is made, in any order: the very pieces answered. */
  surSegment?: (octets: Uint8Array) => void;
}

/**
 * `deflaterNatif` for an entry given in pieces, its deflate in workers
 * (deflate.worker.ts): the entry is cut into segments of `SEGMENT` bytes
 * (at piece boundaries), handed in turn to each of a few workers, and their
 * deflate streams joined in order into one, with the CRC-32 of the whole
 * (jointure-deflate.ts). The window only makes the pieces, or passes on
 * those another worker makes (a progression's text), yielding every
 * `TRANCHE_NATIVE_MS`, and hands each over without a copy; the bytes handed
 * and not yet written are at most a segment per worker and one more. Where
 * there are no workers, `deflaterNatif`.
 */
export async function deflaterAParte(source: PiecesZip, options: OptionsDeflateAParte = {}): Promise<DeflateeEnPieces> {
  if (!options.creer && typeof Worker !== "function") {
    const d = await deflaterNatif(source);
    return { size: d.size, crc: d.crc, pieces: [d.octets] };
  }
  const creer = options.creer ?? (() => new Worker(new URL("./deflate.worker.ts", import.meta.url), { type: "module" }));
  const nombre = Math.max(1, options.workers ?? workersDeflate());
  const segment = options.segment ?? SEGMENT;
  const plafond = (nombre + 1) * segment;
  const workers: Worker[] = [];
  /** Each worker's segments not yet answered, in the order handed over. */
  const attentes: { ok: (d: Deflatee) => void; ko: (e: Error) => void }[][] = [];
  const segments: Promise<Deflatee>[] = [];
  let enVol = 0;
  /** Each worker's pieces handed and not yet written, their sizes in order. */
  const tailles: number[][] = [];
  let echec: Error | null = null;
  let reveil: (() => void) | null = null;
  const reveiller = (): void => {
    const r = reveil;
    reveil = null;
    r?.();
  };
  const echouer = (e: Error): void => {
    echec ??= e;
    for (const file of attentes) for (const a of file.splice(0)) a.ko(echec);
    reveiller();
  };
  const worker = (i: number): Worker => {
    if (workers[i]) return workers[i];
    const w = creer();
    workers[i] = w;
    attentes[i] = [];
    w.onerror = (e) => echouer(new Error(e.message || "worker"));
    w.onmessage = (e: MessageEvent<{ partie?: unknown; ok?: Deflatee; err?: string; cle?: string }>) => {
      const r = e.data;
      if ("partie" in r) {
        enVol -= tailles[i]!.shift() ?? 0;
      } else if (r.ok) {
        options.surSegment?.(r.ok.octets);
        attentes[i]!.shift()?.ok(r.ok);
      } else echouer(new Error(r.err ?? r.cle ?? "?"));
      reveiller();
    };
    tailles[i] = [];
    return w;
  };
  /** The segment `k` ends: its worker is to answer its deflate. */
  const finir = (k: number, dernier: boolean): void => {
    const i = k % nombre;
    const w = worker(i);
    const p = new Promise<Deflatee>((ok, ko) => attentes[i]!.push({ ok, ko }));
    p.catch(() => undefined);
    segments.push(p);
    w.postMessage({ finSegment: true, dernier });
  };
  // Where the time goes, for the benchmarks: making the pieces here (or
  // waiting for the worker that makes them), waiting for the deflating
  // workers to take them, the yields, and the workers' last stretch.
  const depart = performance.now();
  let fait = 0;
  let attendu = 0;
  let rendu = 0;
  try {
    let taille = 0;
    let k = 0;
    let dansSegment = 0;
    let debut = performance.now();
    const pieces = iterateur(source());
    for (;;) {
      const avant = performance.now();
      const suivant = await pieces.next();
      fait += performance.now() - avant;
      if (suivant.done) break;
      const morceau = suivant.value;
      if (morceau.length === 0) continue;
      if (dansSegment >= segment) {
        finir(k, false);
        k += 1;
        dansSegment = 0;
      }
      taille += morceau.length;
      dansSegment += morceau.length;
      const envoi = morceau.byteOffset === 0 && morceau.byteLength === morceau.buffer.byteLength ? morceau : morceau.slice();
      const i = k % nombre;
      const w = worker(i);
      enVol += envoi.length;
      tailles[i]!.push(envoi.length);
      w.postMessage({ morceau: envoi }, [envoi.buffer as ArrayBuffer]);
      while (enVol > plafond && echec === null) {
        const t = performance.now();
        await new Promise<void>((r) => (reveil = r));
        debut = performance.now();
        attendu += debut - t;
      }
      if (echec !== null) throw echec;
      if (performance.now() - debut > TRANCHE_NATIVE_MS) {
        const t = performance.now();
        await new Promise((r) => setTimeout(r, 0));
        debut = performance.now();
        rendu += debut - t;
      }
    }
    finir(k, true);
    const t = performance.now();
    const faits = await Promise.all(segments);
    mesure("zip: pièces faites (fenêtre)", depart, fait);
    mesure("zip: attente du worker", depart, attendu);
    mesure("zip: fenêtre rendue", depart, rendu);
    mesure("zip: fin du deflate", t, performance.now() - t);
    mesure("zip: parcours des segments (workers, cumulé)", depart, faits.reduce((n, d) => n + (d.parcoursMs ?? 0), 0));
    let crc = 0;
    let total = 0;
    for (const d of faits) {
      crc = combinerCrc(crc, d.crc, d.size);
      total += d.size;
    }
    if (total !== taille) throw new Error("compression du navigateur illisible");
    // Left in pieces: joining the segments of a progression's text (113 MB)
    // was one long task of the window's thread, memset and copy.
    return { size: taille, crc, pieces: faits.map((d) => d.octets) };
  } finally {
    for (const w of workers) w.terminate();
  }
}

/** Entries at least this large are deflated in a worker; smaller ones on the window's thread. */
const SEUIL_ASYNCHRONE = 160_000;

/**
 * A zip archive of `entrees`, deflated at `niveau` (or an entry's own
 * level; level 0 stores), listed in the given order. Where the engine
 * deflates natively, every entry is deflated so, a megabyte at a time (at
 * zlib's default level, whatever level was asked), but a large entry whose
 * first bytes do not deflate is stored. Elsewhere large entries
 * are deflated off the window's thread (fflate's asynchronous writer), small
 * ones and entries given in pieces on it, yielding between short runs. A
 * name given twice keeps its first entry. The buffer of a large entry that
 * covers it whole is handed to the worker, not copied: the caller's bytes
 * are detached afterwards. With a `cache`, deflated entries given whole
 * with a key are taken from it or kept in it.
 */
export async function ecrireZip(entrees: readonly EntreeZip[], niveau: Niveau = 6, cache?: CacheDeflate): Promise<Uint8Array> {
  return joindre(await ecrireZipEnPieces(entrees, niveau, cache));
}

/** The bytes of `pieces` end to end. */
export function joindre(pieces: readonly Uint8Array[]): Uint8Array {
  return boutABout(pieces);
}

/**
 * `ecrireZip`'s archive left as its pieces, in order, never joined: an
 * archive of a hundred megabytes goes to the vault or into a File as they
 * are (joined, it was two tasks of the window's thread of some hundreds of
 * milliseconds each). The pieces are the entries' own bytes where they were
 * given whole: they must not change until the archive has been written.
 */
export async function ecrireZipEnPieces(entrees: readonly EntreeZip[], niveau: Niveau = 6, cache?: CacheDeflate): Promise<Uint8Array[]> {
  const { AsyncZipDeflate, Zip, ZipDeflate, ZipPassThrough } = await moteur();
  const morceaux: Uint8Array[] = [];
  let echec: unknown = null;
  let resoudre: (pieces: Uint8Array[]) => void = () => undefined;
  let rejeter: (erreur: unknown) => void = () => undefined;
  const fin = new Promise<Uint8Array[]>((ok, ko) => {
    resoudre = ok;
    rejeter = ko;
  });
  const zip = new Zip((erreur, morceau, dernier) => {
    if (erreur) {
      echec ??= erreur;
      rejeter(erreur);
      return;
    }
    morceaux.push(morceau);
    if (dernier) resoudre(morceaux);
  });
  /** An entry deflated already, its pieces handed to the archive one by one. */
  const poser = (deja: ZipInputFile, d: Deflatee | DeflateeEnPieces): void => {
    const pieces = piecesDe(d);
    if (pieces.length === 0) deja.ondata?.(null, new Uint8Array(0), true);
    pieces.forEach((p, i) => deja.ondata?.(null, p as Uint8Array<ArrayBuffer>, i === pieces.length - 1));
  };
  const vus = new Set<string>();
  let debut = Date.now();
  try {
    for (const e of entrees) {
      if (vus.has(e.nom) || echec !== null) continue;
      vus.add(e.nom);
      if ("deflatee" in e) {
        const d = e.deflatee;
        const deja: ZipInputFile = { filename: e.nom, compression: 8, flag: drapeauNiveau(ZLIB_PAR_DEFAUT), size: d.size, crc: d.crc, ...UNIX };
        zip.add(deja);
        poser(deja, d);
        continue;
      }
      const octets = e.octets;
      let level = e.niveau ?? niveau;
      if (level > 0 && typeof octets !== "function" && octets.length > 2 * ECHANTILLON && deflateNatif() && (await dejaCompresse(octets))) level = 0;
      const cle = cache && e.cle !== undefined && level > 0 && typeof octets !== "function" ? cleDeCache(e.cle, octets) : null;
      const garde = cle !== null ? cache?.prendre(cle) : undefined;
      const deflatee =
        garde ??
        (level > 0 && deflateNatif()
          ? await (typeof octets === "function" ? deflaterAParte(octets, { surSegment: e.surSegment }) : deflaterNatif(octets))
          : undefined);
      if (deflatee) {
        if (!garde && cle !== null && !("pieces" in deflatee)) cache?.garder(cle, deflatee);
        const flag = drapeauNiveau(garde ? level : ZLIB_PAR_DEFAUT);
        const deja: ZipInputFile = { filename: e.nom, compression: 8, flag, size: deflatee.size, crc: deflatee.crc, ...UNIX };
        zip.add(deja);
        poser(deja, deflatee);
        debut = Date.now();
        continue;
      }
      const fichier =
        level === 0 ? new ZipPassThrough(e.nom)
        : typeof octets !== "function" && octets.length >= SEUIL_ASYNCHRONE ? new AsyncZipDeflate(e.nom, { level })
        : new ZipDeflate(e.nom, { level });
      Object.assign(fichier, UNIX);
      if (cle !== null && cache && !(fichier instanceof ZipPassThrough)) zip.add(memoriser(fichier, (d) => cache.garder(cle, d)));
      else zip.add(fichier);
      if (typeof octets === "function") {
        for await (const morceau of octets()) {
          fichier.push(morceau);
          if (Date.now() - debut > TRANCHE_MS) {
            await new Promise((r) => setTimeout(r, 0));
            debut = Date.now();
          }
        }
        fichier.push(new Uint8Array(0), true);
      } else {
        const entier = octets.byteOffset === 0 && octets.byteLength === octets.buffer.byteLength;
        fichier.push(fichier instanceof AsyncZipDeflate && !entier ? octets.slice() : octets, true);
      }
      if (Date.now() - debut > TRANCHE_MS) {
        await new Promise((r) => setTimeout(r, 0));
        debut = Date.now();
      }
    }
    zip.end();
  } catch (erreur) {
    zip.terminate();
    rejeter(erreur);
  }
  return fin;
}

// ---- Archives read entry by entry ----
//
// A course archive can weigh a gigabyte: its central directory is read
// first (from the end of the file, by slices), every entry is judged from it,
// and each kept entry is inflated alone when its turn comes, so the page
// never holds more than one entry. Names are decoded (UTF-8, else CP437, then
// NFC), split on "/" and "\", and an entry whose name could point outside
// ("/x", "C:\x", "..", a control character), that is encrypted, stored with
// an unknown method or is a link, is counted as ignored and never read.
// Declared sizes are checked against the caps before anything is inflated,
// and an entry is stopped at its declared size while it inflates.

/** Where an archive's bytes come from: a picked file (read by slices) or bytes in memory. */
export interface SourceZip {
  readonly taille: number;
  lire(debut: number, fin: number): Promise<Uint8Array>;
}

export function sourceZip(donnees: Blob | Uint8Array): SourceZip {
  // (A view made in another realm, a test's document, is no `instanceof` here.)
  if (ArrayBuffer.isView(donnees)) {
    return { taille: donnees.length, lire: async (debut, fin) => donnees.subarray(debut, fin) };
  }
  return { taille: donnees.size, lire: async (debut, fin) => new Uint8Array(await donnees.slice(debut, fin).arrayBuffer()) };
}

export type RaisonIgnoree = "nom" | "chiffree" | "methode" | "lien";

export interface EntreeRepertoireZip {
  /** The decoded name, in NFC, as the archive spells it (separators unified to "/"). */
  readonly nom: string;
  readonly segments: readonly string[];
  readonly dossier: boolean;
  readonly tailleDeclaree: number;
  readonly tailleCompressee: number;
  readonly methode: number;
  /** Why the entry is never read, or null. */
  readonly ignoree: RaisonIgnoree | null;
  readonly decalageLocal: number;
}

const CP437 =
  "ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0";

/** An entry name's bytes as text: UTF-8 when they are, else CP437; in NFC. */
export function decoderNomZip(octets: Uint8Array): string {
  let texte: string;
  try {
    texte = new TextDecoder("utf-8", { fatal: true }).decode(octets);
  } catch {
    texte = "";
    for (const o of octets) texte += o < 0x80 ? String.fromCharCode(o) : CP437[o - 0x80];
  }
  return texte.normalize("NFC");
}

/** Whether a decoded name could point outside the archive or hides control characters. */
function nomHostile(nom: string, segments: readonly string[]): boolean {
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f]/.test(nom)) return true;
  if (nom.startsWith("/") || nom.startsWith("\\")) return true;
  if (/^[A-Za-z]:/.test(nom)) return true;
  return segments.some((s) => s === "..");
}

const u16 = (v: DataView, o: number): number => v.getUint16(o, true);
const u32 = (v: DataView, o: number): number => v.getUint32(o, true);
const u64 = (v: DataView, o: number): number => Number(v.getBigUint64(o, true));

async function finDuRepertoire(source: SourceZip): Promise<{ nombre: number; taille: number; decalage: number }> {
  const queue = Math.min(source.taille, 22 + 0xffff + 20);
  const fin = await source.lire(source.taille - queue, source.taille);
  const v = new DataView(fin.buffer, fin.byteOffset, fin.byteLength);
  for (let i = fin.length - 22; i >= 0; i--) {
    if (u32(v, i) !== 0x06054b50) continue;
    let nombre = u16(v, i + 10);
    let taille = u32(v, i + 12);
    let decalage = u32(v, i + 16);
    if ((nombre === 0xffff || taille === 0xffffffff || decalage === 0xffffffff) && i >= 20 && u32(v, i - 20) === 0x07064b50) {
      const ou = u64(v, i - 20 + 8);
      const z = await source.lire(ou, ou + 56);
      const w = new DataView(z.buffer, z.byteOffset, z.byteLength);
      if (z.length < 56 || u32(w, 0) !== 0x06064b50) break;
      nombre = u64(w, 32);
      taille = u64(w, 40);
      decalage = u64(w, 48);
    }
    if (decalage + taille > source.taille) break;
    return { nombre, taille, decalage };
  }
  throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
}

/**
 * The entries of an archive from its central directory, in archive order.
 * Throws a translated text when it is not a zip, or when the entries or
 * their declared sizes pass `limites` (nothing is inflated then).
 */
export async function lireRepertoireZip(source: SourceZip, limites: Partial<LimitesZip> = {}): Promise<EntreeRepertoireZip[]> {
  const caps = { ...LIMITES_ZIP, ...limites };
  const { nombre, taille, decalage } = await finDuRepertoire(source);
  if (nombre > caps.entrees) throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
  const rep = await source.lire(decalage, decalage + taille);
  const v = new DataView(rep.buffer, rep.byteOffset, rep.byteLength);
  const entrees: EntreeRepertoireZip[] = [];
  let total = 0;
  let i = 0;
  while (i + 46 <= rep.length && u32(v, i) === 0x02014b50) {
    if (entrees.length >= caps.entrees) throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
    const systeme = v.getUint8(i + 5);
    const drapeaux = u16(v, i + 8);
    const methode = u16(v, i + 10);
    let tailleCompressee = u32(v, i + 20);
    let tailleDeclaree = u32(v, i + 24);
    const lNom = u16(v, i + 28);
    const lExtra = u16(v, i + 30);
    const lComm = u16(v, i + 32);
    const attributs = u32(v, i + 38);
    let decalageLocal = u32(v, i + 42);
    if (i + 46 + lNom + lExtra + lComm > rep.length) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
    // Zip64 sizes and offset live in the extra field.
    for (let e = i + 46 + lNom; e + 4 <= i + 46 + lNom + lExtra; ) {
      const id = u16(v, e);
      const l = u16(v, e + 2);
      if (id === 0x0001) {
        let p = e + 4;
        if (tailleDeclaree === 0xffffffff && p + 8 <= e + 4 + l) (tailleDeclaree = u64(v, p)), (p += 8);
        if (tailleCompressee === 0xffffffff && p + 8 <= e + 4 + l) (tailleCompressee = u64(v, p)), (p += 8);
        if (decalageLocal === 0xffffffff && p + 8 <= e + 4 + l) decalageLocal = u64(v, p);
      }
      e += 4 + l;
    }
    const decode = decoderNomZip(rep.subarray(i + 46, i + 46 + lNom));
    const nom = decode.replaceAll("\\", "/");
    const dossier = nom.endsWith("/");
    const segments = nom.split("/").filter((s) => s !== "");
    const lien = systeme === 3 && ((attributs >>> 16) & 0xf000) === 0xa000;
    const ignoree: RaisonIgnoree | null = nomHostile(decode, segments)
      ? "nom"
      : drapeaux & 1
        ? "chiffree"
        : lien
          ? "lien"
          : methode !== 0 && methode !== 8
            ? "methode"
            : null;
    if (ignoree === null && !dossier) {
      total += tailleDeclaree;
      if (tailleDeclaree > caps.parEntree || totalRefuse(total, source.taille, caps)) {
        throw new RefusTraduit(ERREUR_ZIP_TROP_GRAND);
      }
      if (decalageLocal + tailleCompressee > source.taille) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
    }
    entrees.push({ nom, segments, dossier, tailleDeclaree, tailleCompressee, methode, ignoree, decalageLocal });
    i += 46 + lNom + lExtra + lComm;
  }
  if (entrees.length !== nombre && nombre !== 0xffff) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  return entrees;
}

/** Where an entry's compressed bytes begin, after its local header; refused when the archive does not hold them. */
async function debutCompresse(source: SourceZip, entree: EntreeRepertoireZip): Promise<number> {
  if (entree.ignoree !== null || entree.dossier) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  const tete = await source.lire(entree.decalageLocal, entree.decalageLocal + 30);
  const v = new DataView(tete.buffer, tete.byteOffset, tete.byteLength);
  if (tete.length < 30 || u32(v, 0) !== 0x04034b50) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  const debut = entree.decalageLocal + 30 + u16(v, 26) + u16(v, 28);
  if (debut + entree.tailleCompressee > source.taille) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  if (entree.methode === 0 && entree.tailleCompressee !== entree.tailleDeclaree) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  return debut;
}

/** An entry's compressed bytes, after its local header; refused when the archive does not hold them. */
async function octetsCompresses(source: SourceZip, entree: EntreeRepertoireZip): Promise<Uint8Array> {
  const debut = await debutCompresse(source, entree);
  const compresse = await source.lire(debut, debut + entree.tailleCompressee);
  if (compresse.length !== entree.tailleCompressee) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
  return compresse;
}

/** Bytes read from the source at a time by `inflerEntreeZip`: a picked file's large entry is never held whole, compressed or not. */
const LECTURE_EN_FLUX = 4 << 20;

/**
 * `longueur` bytes of the source from `debut`, read `LECTURE_EN_FLUX` at a
 * time and handed on in pieces of `piece` at most. The next read is asked for
 * as soon as the one before is handed on: a worker's read of a picked file
 * waits on the window's thread, busy merging, and would hold the inflate.
 */
async function* lectureEnFlux(source: SourceZip, debut: number, longueur: number, piece: number): AsyncGenerator<Uint8Array> {
  const lire = async (lu: number): Promise<Uint8Array> => {
    const n = Math.min(LECTURE_EN_FLUX, longueur - lu);
    const bloc = await source.lire(debut + lu, debut + lu + n);
    if (bloc.length !== n) throw new RefusTraduit(ERREUR_ZIP_ILLISIBLE);
    return bloc;
  };
  let suivant = longueur > 0 ? lire(0) : null;
  for (let lu = 0; suivant !== null; lu += LECTURE_EN_FLUX) {
    const bloc = await suivant;
    suivant = lu + LECTURE_EN_FLUX < longueur ? lire(lu + LECTURE_EN_FLUX) : null;
    // A read left behind when the inflate stops early fails unheard.
    suivant?.catch(() => undefined);
    for (let i = 0; i < bloc.length; i += piece) yield bloc.subarray(i, Math.min(i + piece, bloc.length));
  }
}

/** A run of bytes in memory in pieces of `piece` at most. */
function* enPieces(octets: Uint8Array, piece: number): Generator<Uint8Array> {
  for (let i = 0; i < octets.length; i += piece) yield octets.subarray(i, Math.min(i + piece, octets.length));
}

/**
 * The bytes of one entry, inflated alone and stopped at its declared size:
 * an entry that would inflate past it, or that does not reach it, is refused.
 */
export async function lireEntreeZip(source: SourceZip, entree: EntreeRepertoireZip): Promise<Uint8Array> {
  const compresse = await octetsCompresses(source, entree);
  // A stored entry is a view on the archive's bytes, never a copy.
  if (entree.methode === 0) return compresse;
  const sortie = new Uint8Array(entree.tailleDeclaree);
  let pos = 0;
  await inflerVers(enPieces(compresse, TRANCHE), compresse.length, entree.tailleDeclaree, (morceau) => {
    sortie.set(morceau, pos);
    pos += morceau.length;
  });
  return sortie;
}

/** Bytes of a stored entry handed on at a time by `inflerEntreeZip`. */
const MORCEAU_STOCKE = 1 << 20;

/**
 * The bytes of one entry handed to `recevoir` piece by piece as they are
 * inflated, under the same rules as `lireEntreeZip` (stopped at the declared
 * size, refused short of it), so that an entry of hundreds of megabytes is
 * never held whole, inflated or not: its compressed bytes are read from the
 * source a few megabytes at a time. The next piece is inflated once the
 * promise `recevoir` answers is settled; its failure stops the inflate and
 * is thrown as is.
 */
export async function inflerEntreeZip(
  source: SourceZip,
  entree: EntreeRepertoireZip,
  recevoir: (morceau: Uint8Array) => void | Promise<void>,
): Promise<void> {
  const debut = await debutCompresse(source, entree);
  if (entree.methode === 0) {
    for await (const morceau of lectureEnFlux(source, debut, entree.tailleCompressee, MORCEAU_STOCKE)) await recevoir(morceau);
    return;
  }
  await inflerVers(lectureEnFlux(source, debut, entree.tailleCompressee, TRANCHE), entree.tailleCompressee, entree.tailleDeclaree, recevoir);
}

/** A receiver's failure carried through the inflate's own catch, thrown again as it was. */
class ErreurDuReceveur {
  constructor(readonly erreur: unknown) {}
}

/**
 * Inflates the `longueur` compressed bytes (raw deflate) that `compresse`
 * hands on in slices of `TRANCHE` at most into pieces handed to `recevoir`,
 * refusing past `taille` bytes or short of them.
 */
async function inflerVers(
  compresse: Iterable<Uint8Array> | AsyncIterable<Uint8Array>,
  longueur: number,
  taille: number,
  recevoir: (morceau: Uint8Array) => void | Promise<void>,
): Promise<void> {
  if (inflateNatif() && taille >= SEUIL_INFLATE_NATIF) return inflerNatif(compresse, taille, recevoir);
  const { Inflate } = await moteur();
  let pos = 0;
  let refus: string | null = null;
  let fini = false;
  let sortis: Uint8Array[] = [];
  const inflate = new Inflate((morceau, fin) => {
    if (refus !== null) return;
    if (pos + morceau.length > taille) {
      refus = ERREUR_ZIP_TROP_GRAND;
      return;
    }
    sortis.push(morceau);
    pos += morceau.length;
    if (fin) fini = true;
  });
  let lus = 0;
  for await (const tranche of compresse) {
    lus += tranche.length;
    try {
      inflate.push(tranche, lus >= longueur);
    } catch {
      refus ??= ERREUR_ZIP_ILLISIBLE;
    }
    if (refus !== null) break;
    const prets = sortis;
    sortis = [];
    for (const m of prets) await recevoir(m);
  }
  if (refus === null && (!fini || pos !== taille)) refus = ERREUR_ZIP_ILLISIBLE;
  if (refus !== null) throw new RefusTraduit(refus);
}

// Large entries are inflated by the engine's own zlib (DecompressionStream)
// where it has one: a progression of 400 MB took fflate's JavaScript some
// seconds more. Small ones stay with fflate, whose call costs less.
const SEUIL_INFLATE_NATIF = 1 << 20;

function inflateNatif(): boolean {
  return typeof DecompressionStream === "function";
}

/** `inflerVers` through the engine: stopped at `taille` bytes, refused short of them. */
async function inflerNatif(
  compresse: Iterable<Uint8Array> | AsyncIterable<Uint8Array>,
  taille: number,
  recevoir: (morceau: Uint8Array) => void | Promise<void>,
): Promise<void> {
  const flux = new DecompressionStream("deflate-raw");
  const ecrivain = flux.writable.getWriter();
  const lecteur = flux.readable.getReader();
  // Written while read, by slices as small as fflate's: a slice inflates to
  // 1,000 times its size at most before the cap below is checked. Its
  // failure shows on the reading side too; a failed read of the source
  // stops the stream and is thrown as it was.
  const lecture: { echec?: { erreur: unknown } } = {};
  async function* lue(): AsyncGenerator<Uint8Array> {
    try {
      yield* compresse;
    } catch (erreur) {
      lecture.echec = { erreur };
      await ecrivain.abort(erreur).catch(() => undefined);
      throw erreur;
    }
  }
  const ecriture = (async () => {
    for await (const tranche of lue()) await ecrivain.write(tranche as Uint8Array<ArrayBuffer>);
    await ecrivain.close();
  })();
  ecriture.catch(() => undefined);
  const arreter = async (): Promise<void> => {
    await lecteur.cancel().catch(() => undefined);
    await ecrivain.abort().catch(() => undefined);
  };
  let pos = 0;
  let refus: string | null = null;
  try {
    for (;;) {
      const { done, value } = await lecteur.read();
      if (done) break;
      if (pos + value.length > taille) {
        refus = ERREUR_ZIP_TROP_GRAND;
        await arreter();
        break;
      }
      pos += value.length;
      try {
        await recevoir(value);
      } catch (erreur) {
        await arreter();
        throw new ErreurDuReceveur(erreur);
      }
    }
    if (refus === null) await ecriture;
  } catch (erreur) {
    if (erreur instanceof ErreurDuReceveur) throw erreur.erreur;
    refus ??= ERREUR_ZIP_ILLISIBLE;
  }
  if (lecture.echec) throw lecture.echec.erreur;
  if (refus === null && pos !== taille) refus = ERREUR_ZIP_ILLISIBLE;
  if (refus !== null) throw new RefusTraduit(refus);
}

/**
 * The file entries of an archive held in memory, name → bytes, read through
 * its central directory: the reader for archives written by a streaming
 * writer (this program's own among them). Those carry their sizes after
 * each entry's data, and a streaming read can only find an entry's end by
 * looking for the next signature, which compressed or picture bytes may
 * hold by chance. Entries are checked and inflated as `lireRepertoireZip`
 * and `lireEntreeZip` do; folders, ignored entries and doubtful names are
 * left out. Throws the same translated texts as `lireZipGarde`.
 */
export async function lireZipParRepertoire(octets: Uint8Array, limites: Partial<LimitesZip> = {}): Promise<Map<string, Uint8Array>> {
  const source: SourceZip = { taille: octets.length, lire: async (debut, fin) => octets.subarray(debut, fin) };
  const entrees = new Map<string, Uint8Array>();
  for (const entree of await lireRepertoireZip(source, limites)) {
    if (entree.dossier || entree.ignoree !== null || nomDEntreeDouteux(entree.nom) || entrees.has(entree.nom)) continue;
    entrees.set(entree.nom, await lireEntreeZip(source, entree));
  }
  return entrees;
}
