// Card pictures: the file of a key in the vault's `_Images`, the device's
// blob cache beside it, and the web service for keys older than both.
//
// A picture is looked up in that order: the vault file (an asset address);
// else the cached bytes (an object address), written back into the vault in
// the background when the file is missing, as in a vault copied without its
// pictures; else, for a key of this program, a failure, since nobody else has
// its bytes; else the web service's media address, fetched and cached.
//
// Keys come from outside (imported notes, archives, other devices): every
// path goes through `cheminImage`, which names one plain file directly in
// `_Images` or nothing, and a key it refuses is never joined into a path.
// HTML is parsed in an inert template, never in a live element where an
// `onerror` could run.
import type { CacheBlobs } from "../../api/blobs";
import { vaultExists, vaultList, vaultPath, vaultRead, vaultReadMany, vaultRemove, vaultWrite, vaultWriteMany } from "../../lib/bridge";
import { traduire } from "../../lib/i18n";
import { adresseAsset } from "../../lib/shell";
import { cheminImage, estCleLocale, nouvelleCleImage } from "../cles-images";
import { champsDe } from "../notes";
import { mesurer } from "../../db/mesures";
import { executerAuCalme } from "../../lib/inactivite";

export type Ligne = Readonly<Record<string, unknown>>;

export interface AccesImages {
  readonly cache: Pick<CacheBlobs, "hasBlob" | "readBlob" | "cachedUrl" | "cacheBlob" | "cacheBlobs" | "oublierBlob">;
  /** The web service's media address of an older key. */
  noteMediaUrl(key: string): Promise<{ url: string }>;
  /** What the repair of notes needs of the local database. */
  readonly base: {
    valeurs(table: "notes"): Iterable<Ligne>;
    ligne(table: "notes", id: string): Ligne | undefined;
    writeRow(table: "notes", id: string, patch: Record<string, unknown>): Promise<void> | void;
    withBulkWrites<R>(fn: () => Promise<R>): Promise<R>;
    notifierChangement(): void;
  };
  /** Forgets the display address the rendering keeps for a key. */
  oublierAdresse?(key: string): void;
  nouvelId?(): string;
}

function idAleatoire(): string {
  try {
    if (typeof crypto !== "undefined" && typeof crypto.randomUUID === "function") return crypto.randomUUID();
  } catch {
    /* below */
  }
  return `${Date.now()}-${Math.random().toString(16).slice(2)}`;
}

/** Whether a picture can be stored: its type (given, else its own) is an image type. */
export function estUneImage(blob: Blob, type?: string): boolean {
  const t = (type || blob.type || "image/png").toLowerCase();
  return t.startsWith("image/");
}

const absente = (cle: string): Error => new Error(traduire("image absente de ce dossier Velunara : {cle}", { cle }));

/** The end of an address that names a file of `_Images`: "…/_Images/name" with no "/", "?" or "#" in the name. */
const FIN_IMAGES = /\/_Images\/([^/?#]+)$/;

/** Lookups in flight at once for a batch of pictures. */
const EN_VOL = 8;
/** Pictures kept in the device's cache per storage transaction (some megabytes). */
const IMAGES_PAR_TRANSACTION = 200;

/** Runs `f` on every item, `EN_VOL` at a time; fails with the first failure. */
async function enParallele<T>(items: readonly T[], f: (item: T) => Promise<unknown>): Promise<void> {
  let suivant = 0;
  const ouvrier = async (): Promise<void> => {
    while (suivant < items.length) await f(items[suivant++]!);
  };
  await Promise.all(Array.from({ length: Math.min(EN_VOL, items.length) }, ouvrier));
}

/**
 * The paths among `rels` that their folders list (files, links, placeholders
 * of files still in iCloud), one listing per folder: a path no listing shows
 * is not there, so only those listed are asked one by one. Null when a
 * folder cannot be listed.
 */
async function nomsListes(rels: readonly string[]): Promise<Set<string> | null> {
  const dossiers = new Set(rels.map((r) => r.slice(0, Math.max(0, r.lastIndexOf("/")))));
  const listes = new Set<string>();
  try {
    for (const dossier of dossiers) {
      for (const e of await vaultList(dossier)) listes.add(dossier === "" ? e.name : `${dossier}/${e.name}`);
    }
  } catch {
    return null;
  }
  return listes;
}

export function creerImages(acces: AccesImages) {
  const { cache } = acces;
  const nouvelId = acces.nouvelId ?? idAleatoire;

  /** Writes the cached bytes of a key into the vault when its file is still missing; never fails. */
  async function reecrire(cle: string, rel: string): Promise<void> {
    try {
      if (await vaultExists(rel)) return;
      const octets = await cache.readBlob(cle);
      if (octets) await vaultWrite(rel, octets);
    } catch (e) {
      console.warn("[images] réécriture impossible", cle, e);
    }
  }

  async function enregistrerImage(blob: Blob, type?: string): Promise<string> {
    const t = type || blob.type || "image/png";
    if (!estUneImage(blob, t)) throw new Error(traduire("Ce fichier n'est pas une image."));
    const cle = nouvelleCleImage(nouvelId(), t);
    const rel = cheminImage(cle);
    if (rel === null) throw absente(cle);
    await vaultWrite(rel, new Uint8Array(await blob.arrayBuffer()));
    await cache.cacheBlob(cle, blob);
    return cle;
  }

  /**
   * Stores several pictures as `enregistrerImage` stores each (new keys, the
   * vault file, the device cache), their files written in one call with one
   * disk sync pass; answers their keys in order. When a file cannot be
   * written, the others are removed again and the call fails with that
   * file's message.
   */
  async function enregistrerImages(images: readonly { octets: Uint8Array; type: string }[]): Promise<string[]> {
    const fichiers = images.map(({ octets, type }) => {
      const t = type || "image/png";
      if (!t.toLowerCase().startsWith("image/")) throw new Error(traduire("Ce fichier n'est pas une image."));
      const cle = nouvelleCleImage(nouvelId(), t);
      const rel = cheminImage(cle);
      if (rel === null) throw absente(cle);
      return { cle, rel, bytes: octets, type };
    });
    const { echecs } = await vaultWriteMany(fichiers);
    if (echecs.length > 0) {
      const rates = new Set(echecs.map((e) => e.rel));
      for (const f of fichiers) if (!rates.has(f.rel)) await vaultRemove(f.rel).catch(() => false);
      throw new Error(echecs[0]!.erreur);
    }
    await Promise.all(fichiers.map((f) => cache.cacheBlob(f.cle, new Blob([f.bytes as BlobPart], { type: f.type }))));
    return fichiers.map((f) => f.cle);
  }

  /** Stores a picture that comes with its key; an existing file is kept. */
  async function poserImage(cle: string, octets: Uint8Array, type: string): Promise<void> {
    const rel = cheminImage(cle);
    if (rel === null) throw absente(cle);
    if (!(await vaultExists(rel))) await vaultWrite(rel, octets);
    await cache.cacheBlob(cle, new Blob([octets as Uint8Array<ArrayBuffer>], { type }));
  }

  /**
   * Stores pictures that come with their keys, as `poserImage` stores each,
   * a few looked up at a time and the missing files written in one call
   * (one disk sync pass): two thousand pictures one after the other were a
   * minute of round trips. Answers the keys whose file it wrote. When a file
   * cannot be written, the files this call wrote are removed again and the
   * call fails with that file's message.
   */
  async function poserImages(images: readonly { cle: string; octets: Uint8Array; type: string }[]): Promise<string[]> {
    const fichiers = images.map(({ cle, octets, type }) => {
      const rel = cheminImage(cle);
      if (rel === null) throw absente(cle);
      return { cle, rel, bytes: octets, type };
    });
    const presents = new Set<string>();
    let debut = performance.now();
    const peutEtre = await nomsListes(fichiers.map((f) => f.rel));
    await enParallele(
      fichiers.filter((f) => peutEtre === null || peutEtre.has(f.rel)),
      async (f) => {
        if (await vaultExists(f.rel)) presents.add(f.rel);
      },
    );
    mesurer("import: images cherchées", debut);
    debut = performance.now();
    // A key given twice is written once.
    const aEcrire = [...new Map(fichiers.filter((f) => !presents.has(f.rel)).map((f) => [f.rel, f])).values()];
    const { echecs } = aEcrire.length > 0 ? await vaultWriteMany(aEcrire) : { echecs: [] };
    if (echecs.length > 0) {
      const rates = new Set(echecs.map((e) => e.rel));
      for (const f of aEcrire) if (!rates.has(f.rel)) await vaultRemove(f.rel).catch(() => false);
      throw new Error(echecs[0]!.erreur);
    }
    mesurer("import: images écrites", debut);
    debut = performance.now();
    for (let i = 0; i < fichiers.length; i += IMAGES_PAR_TRANSACTION) {
      await cache.cacheBlobs(fichiers.slice(i, i + IMAGES_PAR_TRANSACTION).map((f) => ({ key: f.cle, octets: f.bytes, type: f.type })));
    }
    mesurer("import: images en cache", debut);
    return aEcrire.map((f) => f.cle);
  }

  async function urlImage(cle: string): Promise<string> {
    const rel = cheminImage(cle);
    if (rel === null && estCleLocale(cle)) throw absente(cle);
    if (rel !== null && (await vaultExists(rel))) return adresseAsset(await vaultPath(rel));
    if (await cache.hasBlob(cle)) {
      const url = await cache.cachedUrl(cle, () => Promise.reject(absente(cle)));
      if (rel !== null) void reecrire(cle, rel);
      return url;
    }
    if (estCleLocale(cle)) throw absente(cle);
    const url = await cache.cachedUrl(cle, async () => (await acces.noteMediaUrl(cle)).url);
    if (rel !== null) void reecrire(cle, rel);
    return url;
  }

  async function lireImage(cle: string): Promise<Uint8Array | null> {
    const rel = cheminImage(cle);
    if (rel !== null) {
      try {
        if (await vaultExists(rel)) return await vaultRead(rel);
      } catch {
        /* the cache below */
      }
    }
    return cache.readBlob(cle);
  }

  /**
   * The bytes of several pictures, as `lireImage` reads each: the vault's
   * files in a few calls, then one by one (the cache, a file still arriving)
   * the keys they did not give. A key with no bytes anywhere is left out.
   */
  async function lireImages(cles: readonly string[]): Promise<Map<string, Uint8Array>> {
    const lues = new Map<string, Uint8Array>();
    const dansLeCoffre = [...new Set(cles)].filter((cle) => cheminImage(cle) !== null);
    try {
      const octets = await vaultReadMany(dansLeCoffre.map((cle) => cheminImage(cle)!));
      dansLeCoffre.forEach((cle, i) => {
        const o = octets[i];
        if (o) lues.set(cle, o);
      });
    } catch {
      /* each below */
    }
    await enParallele(
      [...new Set(cles)].filter((cle) => !lues.has(cle)),
      async (cle) => {
        const octets = await lireImage(cle).catch(() => null);
        if (octets) lues.set(cle, octets);
      },
    );
    return lues;
  }

  async function supprimerImage(cle: string): Promise<void> {
    acces.oublierAdresse?.(cle);
    try {
      await cache.oublierBlob(cle);
    } catch {
      /* nothing cached */
    }
    const rel = cheminImage(cle);
    if (rel === null) return;
    try {
      await vaultRemove(rel);
    } catch {
      /* already gone */
    }
  }

  /**
   * A field's text with every `img` that points at a file of `_Images` by
   * address (and has no key) given the key of that file instead; null when
   * nothing changed.
   */
  function reparerChamp(html: string): string | null {
    if (!html.includes("_Images")) return null;
    const modele = document.createElement("template");
    modele.innerHTML = html;
    let change = false;
    for (const img of modele.content.querySelectorAll("img")) {
      if (img.hasAttribute("data-mkey")) continue;
      const src = img.getAttribute("src");
      if (src === null) continue;
      let adresse = src;
      try {
        adresse = decodeURIComponent(src);
      } catch {
        /* kept as written */
      }
      const nom = FIN_IMAGES.exec(adresse)?.[1];
      if (nom === undefined) continue;
      const cle = `img:${nom}`;
      // The name comes from the note: it becomes a key only if it names a plain file.
      if (cheminImage(cle) === null) continue;
      while (img.hasAttribute("src")) img.removeAttribute("src");
      img.setAttribute("data-mkey", cle);
      change = true;
    }
    return change ? modele.innerHTML : null;
  }

  // Fields parsed by `champsRepares`, for the steps of the repair's reading.
  let analyses = 0;

  /** A note's fields with every picture named by address put back on its key; null when none is. */
  function champsRepares(note: Ligne): Record<string, unknown> | null {
    if (note.deleted_at !== null && note.deleted_at !== undefined) return null;
    const champs = champsDe(note.fields);
    let nouveaux: Record<string, unknown> | null = null;
    for (const [nom, valeur] of Object.entries(champs)) {
      if (typeof valeur !== "string" || !valeur.includes("_Images")) continue;
      analyses++;
      const repare = reparerChamp(valeur);
      if (repare === null) continue;
      nouveaux ??= { ...champs };
      nouveaux[nom] = repare;
    }
    return nouveaux;
  }

  /**
   * The notes to repair, as read: each with the fields it was read with.
   * Steps of a few hundred notes, and one after each note that names a
   * picture (parsing is the slow part).
   */
  function* notesAReparer(): Generator<void, { id: string; lues: unknown; fields: Record<string, unknown> }[]> {
    const trouvees: { id: string; lues: unknown; fields: Record<string, unknown> }[] = [];
    let lues = 0;
    for (const note of [...acces.base.valeurs("notes")]) {
      const avant = analyses;
      const fields = champsRepares(note);
      if (fields) trouvees.push({ id: String(note.id), lues: note.fields, fields });
      if (++lues % 256 === 0 || analyses !== avant) yield;
    }
    return trouvees;
  }

  /**
   * Puts notes that name pictures by address back on their keys; answers the
   * count rewritten. The pass starts with the window's first screen: the
   * notes are read in short tasks while the window is idle, and a note
   * changed meanwhile is repaired from its fields as they are now, not as
   * they were read.
   */
  async function repairImageKeys(): Promise<number> {
    const trouvees = await executerAuCalme(notesAReparer());
    const aEcrire: { id: string; fields: Record<string, unknown> }[] = [];
    for (const { id, lues, fields } of trouvees) {
      const note = acces.base.ligne("notes", id);
      if (!note) continue;
      const actuels = note.fields === lues ? fields : champsRepares(note);
      if (actuels) aEcrire.push({ id, fields: actuels });
    }
    if (aEcrire.length === 0) return 0;
    await acces.base.withBulkWrites(async () => {
      for (const n of aEcrire) await acces.base.writeRow("notes", n.id, { fields: n.fields });
    });
    console.info(`[images] ${aEcrire.length} note(s) remise(s) sur leur clé d'image`);
    acces.base.notifierChangement();
    return aEcrire.length;
  }

  return { enregistrerImage, enregistrerImages, poserImage, poserImages, urlImage, lireImage, lireImages, supprimerImage, repairImageKeys };
}

export type Images = ReturnType<typeof creerImages>;
