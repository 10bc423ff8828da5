// One deck, or every deck, as an Anki package: the collection, the pictures
// the fields use (stored, they are compressed already), the media map and
// the format marker. On the desktop the package lands in the vault's
// `Exports` and is shown in the file manager when files open outside.
import { ecrireZip, type Deflatee, type EntreeZip } from "../../lib/zip";
import { traduire } from "../../lib/i18n";
import { mesurer } from "../../db/mesures";
import type { VueCompacte } from "../../db/table-colonnes";
import { avecFichierAuBesoin, ecrireOctetsExport } from "../echange/depot";
import { executerParTranches } from "../../lib/tranches";
import { BUDGET_PREPARATION_MS, HEURE_EN_MS, preparerCollection, type Ligne, type Preparation } from "./ecriture";

export const ERREUR_DECK_INTROUVABLE = "deck introuvable";
export const ERREUR_AUCUNE_CARTE = "aucune carte à exporter";
export const DOSSIER_EXPORTS = "Exports";
const TYPE_APKG = "application/octet-stream";

export interface AccesExportAnki {
  lignes(table: "decks" | "notes" | "cards" | "review_logs"): Iterable<Ligne>;
  /** The path segments of a deck's vault folder (none without subject). */
  cheminDuDeck(deck: Ligne): string[];
  /** A picture key's file name, or null for a key that names no file. */
  nomImage(cle: string): string | null;
  /** The bytes of the pictures found, by key, read together (a key absent is a missing picture). */
  lireImages(cles: readonly string[]): Promise<Map<string, Uint8Array>>;
  /** The bytes of the collection database (written off the window's thread), or them deflated. */
  ecrire(p: Preparation): Promise<Uint8Array | Deflatee>;
  /**
   * The review logs of the cards given, each with the columns the package
   * needs, in steps (`historiqueParPas`); else the table's rows are all read.
   */
  historique?(cartes: ReadonlySet<string>): Generator<undefined, Ligne[]>;
  /** The notes' checksums (`sommesDeControle`), computed off the window's thread where one is given. */
  sommes?(textes: readonly string[]): Promise<number[]>;
  safeName(nom: string): string;
  maintenant(): number;
  /** How long each task of choosing and preparing the rows runs (`BUDGET_PREPARATION_MS`). */
  budget?: number;
}

export interface ResultatApkg {
  /** The package's file name. */
  nom: string;
  /** The package as a file, made when first read (see `avecFichierAuBesoin`). */
  readonly fichier: File;
  notes: number;
  cartes: number;
  revisions: number;
  medias: number;
  manquantes: number;
  ecartees: { raison: string; nombre: number }[];
  /** Absolute path of the written package, on the desktop. */
  chemin?: string;
}

const vivante = (l: Ligne): boolean => l.deleted_at === null || l.deleted_at === undefined;

/** The columns of a review log that a package is made of. */
const COLONNES_HISTORIQUE = ["card_id", "rating", "state_before", "scheduled_days", "difficulty", "duration_ms", "reviewed_at"] as const;

/** Rows walked between two looks at the clock. */
const LIGNES_PAR_PAS = 2_048;

/**
 * The review logs of `cartes` in table order, each a new object of the
 * columns a package needs (a time held as an instant given as
 * `HEURE_EN_MS`, its milliseconds, in place of its text), in steps for `executerParTranches` (a million
 * rows walked at once held the window's thread for seconds). A table held
 * column-wise is walked through a reused row: its own rows are made once
 * and kept by the table, a million objects of every column for a large
 * student's export.
 */
export function* historiqueParPas(vue: VueCompacte | undefined, lignes: () => Iterable<Ligne>, cartes: ReadonlySet<string>): Generator<undefined, Ligne[]> {
  const logs: Ligne[] = [];
  const garder = (r: Ligne): void => {
    if (!cartes.has(String(r.card_id))) return;
    const l: Ligne = {};
    for (const c of COLONNES_HISTORIQUE) l[c] = r[c];
    logs.push(l);
  };
  let pas = 0;
  if (!vue) {
    for (const r of lignes()) {
      garder(r);
      if (++pas % LIGNES_PAR_PAS === 0) yield;
    }
    return logs;
  }
  for (const j of vue.jetons()) {
    if (typeof j !== "number") garder(j);
    else {
      const r = vue.lecture(j);
      if (cartes.has(String(r.card_id))) {
        const l: Ligne = {};
        for (const c of COLONNES_HISTORIQUE) if (c !== "reviewed_at") l[c] = r[c];
        // A time held as an instant is given as its milliseconds: its text
        // (`toISOString`, about 1.7 µs) made and kept by the table's reader
        // for a million logs cost seconds and the collections that followed.
        const ms = vue.instant(j, "reviewed_at");
        if (ms !== undefined) l[HEURE_EN_MS] = ms;
        else l.reviewed_at = r.reviewed_at;
        logs.push(l);
      }
    }
    if (++pas % LIGNES_PAR_PAS === 0) yield;
  }
  return logs;
}

/** `historiqueParPas` run to its end at once. */
export function historiqueDesCartes(vue: VueCompacte | undefined, lignes: () => Iterable<Ligne>, cartes: ReadonlySet<string>): Ligne[] {
  const pas = historiqueParPas(vue, lignes, cartes);
  for (;;) {
    const r = pas.next();
    if (r.done) return r.value;
  }
}

/** The rows of `table` that `garder` keeps, in steps. */
function* filtrerParPas(lignes: Iterable<Ligne>, garder: (l: Ligne) => boolean): Generator<undefined, Ligne[]> {
  const gardees: Ligne[] = [];
  let pas = 0;
  for (const l of lignes) {
    if (garder(l)) gardees.push(l);
    if (++pas % LIGNES_PAR_PAS === 0) yield;
  }
  return gardees;
}

/** The exported decks, notes, cards and review logs, chosen in steps. */
function* choisirLignes(acces: AccesExportAnki, deckId: string | null): Generator<undefined, { decks: Ligne[]; notes: Ligne[]; cartes: Ligne[]; logs: Ligne[] }> {
  const decks = [...acces.lignes("decks")].filter((d) => vivante(d) && d.is_dynamic !== true && d.is_dynamic !== 1 && (deckId === null || d.id === deckId));
  if (decks.length === 0) throw new Error(traduire(ERREUR_DECK_INTROUVABLE));
  const idsDecks = new Set(decks.map((d) => String(d.id)));
  let t = performance.now();
  const notes = yield* filtrerParPas(acces.lignes("notes"), (n) => vivante(n) && idsDecks.has(String(n.deck_id)));
  const idsNotes = new Set(notes.map((n) => String(n.id)));
  mesurer("anki: notes choisies", t);
  t = performance.now();
  const cartes = yield* filtrerParPas(acces.lignes("cards"), (c) => vivante(c) && idsNotes.has(String(c.note_id)));
  if (cartes.length === 0) throw new Error(traduire(ERREUR_AUCUNE_CARTE));
  const idsCartes = new Set(cartes.map((c) => String(c.id)));
  mesurer("anki: cartes choisies", t);
  const logs = acces.historique ? yield* acces.historique(idsCartes) : yield* filtrerParPas(acces.lignes("review_logs"), (l) => idsCartes.has(String(l.card_id)));
  return { decks, notes, cartes, logs };
}

export async function construireApkg(acces: AccesExportAnki, deckId: string | null): Promise<ResultatApkg> {
  return (await apkgEtOctets(acces, deckId)).resultat;
}

async function apkgEtOctets(acces: AccesExportAnki, deckId: string | null): Promise<{ resultat: ResultatApkg; octets: Uint8Array }> {
  // Each phase's span, for the window benchmark (bench/anki_window.mjs).
  let t = performance.now();
  const etape = (nom: string): void => {
    mesurer(`anki: ${nom}`, t);
    t = performance.now();
  };
  // In tasks of a few tens of ms, so that the window draws meanwhile.
  const budget = acces.budget ?? BUDGET_PREPARATION_MS;
  const { decks, notes, cartes, logs } = await executerParTranches(choisirLignes(acces, deckId), undefined, budget);
  etape("lignes choisies");

  const p = await preparerCollection(
    { decks: decks.map((ligne) => ({ ligne, chemin: acces.cheminDuDeck(ligne) })), notes, cartes, logs },
    acces.maintenant(),
    (cle) => acces.nomImage(cle),
    acces.sommes ? (textes) => acces.sommes!(textes) : undefined,
    budget,
  );
  etape("lignes préparées");
  // The pictures are read while the collection is written.
  const [collection, lues] = await Promise.all([acces.ecrire(p).finally(() => mesurer("anki: collection écrite", t)), acces.lireImages([...p.images]).finally(() => mesurer("anki: images lues", t))]);
  t = performance.now();
  const entrees: EntreeZip[] = [ArrayBuffer.isView(collection) ? { nom: "collection.anki21", octets: collection } : { nom: "collection.anki21", deflatee: collection }];
  const carteMedias: Record<string, string> = {};
  let manquantes = 0;
  for (const cle of p.images) {
    const octets = lues.get(cle);
    const nom = acces.nomImage(cle);
    if (!octets || nom === null) {
      manquantes += 1;
      continue;
    }
    const entree = String(Object.keys(carteMedias).length);
    carteMedias[entree] = nom;
    entrees.push({ nom: entree, octets, niveau: 0 });
  }
  entrees.push({ nom: "media", octets: new TextEncoder().encode(JSON.stringify(carteMedias)) });
  entrees.push({ nom: "meta", octets: new Uint8Array([8, 2]) });
  const octets = await ecrireZip(entrees, 6);
  etape("zip");
  const nom = deckId === null ? "Velunara.apkg" : `${acces.safeName(typeof decks[0].name === "string" && decks[0].name !== "" ? decks[0].name : "Deck") || "Deck"}.apkg`;
  const resultat = avecFichierAuBesoin<Omit<ResultatApkg, "fichier">>(
    { nom, notes: p.notes.length, cartes: p.cartes.length, revisions: p.revlog.length, medias: Object.keys(carteMedias).length, manquantes, ecartees: p.ecartees },
    nom,
    octets,
    TYPE_APKG,
  );
  return { resultat, octets };
}

export interface AccesBureau {
  bureau(): boolean;
  ouvertureHorsApp(): boolean;
  vaultWrite(rel: string, octets: Uint8Array): Promise<unknown>;
  vaultPath(rel: string): Promise<string>;
  revealPath(chemin: string): Promise<void>;
}

/** Builds the package, then on the desktop writes it into `Exports` and reveals it. */
export async function exporterApkg(acces: AccesExportAnki & AccesBureau, deckId: string | null): Promise<ResultatApkg> {
  const { resultat, octets } = await apkgEtOctets(acces, deckId);
  if (!acces.bureau()) return resultat;
  const chemin = await ecrireOctetsExport(acces, DOSSIER_EXPORTS, resultat.nom, octets);
  if (acces.ouvertureHorsApp()) {
    try {
      await acces.revealPath(chemin);
    } catch {
      // Showing the file is a courtesy; the package is written.
    }
  }
  // Set in place: a copy would read, and so make, the file.
  resultat.chemin = chemin;
  return resultat;
}
