// Work bundles: beside each course document the student worked on, one zip
// archive of that work ("<nom> — notes et erreurs.zip") — the mistakes,
// annotations and attachments as JSON, a Markdown summary, the mistakes'
// captures and the attachments' files. Nothing in the program reads it back.
//
// What must stay true:
//  1. The bundle is named after the document file's stem (the file of "T"
//     is "T.pdf", its twin's "T-2.pdf"): two documents of one title in one
//     folder never share a bundle, and the course projection moves it with
//     the file under the same rule.
//  2. Only a path ending in " — notes et erreurs.zip" is ever written or
//     removed here, and never a path some document's file holds.
//  3. A document's writes run one at a time, each rebuilding the whole
//     bundle from the current rows when it starts: an older state never
//     lands last. A write asked while one waits to start joins it.
//  4. Failures are logged and answered as false; the work stays in the
//     database.
//
// A wait per document, in memory (lost with the window):
//
//   planifierPaquet ──▶ waiting ──(5 s without another call)──▶ write
//                        │  └── planifierPaquet: the wait starts again
//                        └── viderPaquetsEnAttente: cancelled, write now
import type { Annotation } from "../annotations/modele";
import type { Erreur, Piece } from "../annotations/magasin";
import { cleErreur, clePiece } from "../carnet";
import { SUFFIXE_PAQUET, dossierDe, nomDe, sansExtension } from "../noms";
import { CacheDeflate, ecrireZip, type EntreeZip } from "../../lib/zip";
import { donneesJson, extensionPiece, nomCapture, nomPiece, notesMarkdown, type TravailDuDocument } from "./contenu";

/** Delay between the last change of a document's mistakes or attachments and its bundle's write. */
export const DELAI_PAQUET = 5000;
export const LOG_PAQUET_ECHEC = "[paquet] écriture impossible, le travail reste en base";
/** Deflated captures and attachments kept between rewrites, at most this many bytes. */
export const PLAFOND_CACHE_PAQUETS = 96 * 1024 * 1024;

/** What the bundles need of the window. */
export interface AccesPaquets {
  /** The document's title when its row is live, `undefined` when it is not. */
  titreDocument(id: string): string | null | undefined;
  /** The vault path of the document's file, when it has one. */
  relForDoc(id: string): Promise<string | undefined>;
  /** Every document's file path (the bundle must never stand on one). */
  lireDocFiles(): Promise<Readonly<Record<string, string>>>;
  listerErreurs(documentId: string): readonly Erreur[];
  listerAnnotations(documentId: string): readonly Annotation[];
  listerPieces(documentId: string): readonly Piece[];
  lireFichierCarnet(cle: string, type: string): Promise<Blob | null>;
  /** Where the notebook file of a key is stored, when it is. */
  cheminCarnet(cle: string): Promise<string | undefined>;
  vaultWrite(rel: string, octets: Uint8Array): Promise<string>;
  /** Removes the file at the path, never a folder; answers whether one went. */
  retirerFichier(rel: string): Promise<boolean>;
  maintenant(): number;
}

/** The bundle of the document file at `rel`: same folder, the file's stem + " — notes et erreurs.zip". */
export function cheminPaquet(rel: string): string {
  const dossier = dossierDe(rel);
  const nom = `${sansExtension(nomDe(rel))}${SUFFIXE_PAQUET}`;
  return dossier === "" ? nom : `${dossier}/${nom}`;
}

export function creerPaquets(acces: AccesPaquets) {
  const attentes = new Map<string, ReturnType<typeof setTimeout>>();
  // A rewrite after one changed mistake deflates only the JSON and the summary.
  const cache = new CacheDeflate(PLAFOND_CACHE_PAQUETS);
  // Per document: the last write asked, and the one not started yet (later calls join it).
  const files = new Map<string, { derniere: Promise<boolean>; aVenir: Promise<boolean> | null }>();

  async function bundlePermis(chemin: string): Promise<void> {
    if (!chemin.endsWith(SUFFIXE_PAQUET)) throw new Error(`chemin de paquet refusé : ${chemin}`);
    const fichiers = await acces.lireDocFiles();
    if (Object.values(fichiers).some((p) => p.normalize("NFC") === chemin.normalize("NFC"))) {
      throw new Error(`le fichier d'un document porte ce nom : ${chemin}`);
    }
  }

  async function octetsDe(cle: string, type: string): Promise<Uint8Array | null> {
    const blob = await acces.lireFichierCarnet(cle, type).catch(() => null);
    return blob ? new Uint8Array(await blob.arrayBuffer()) : null;
  }

  async function ecrireMaintenant(documentId: string): Promise<boolean> {
    try {
      const titre = acces.titreDocument(documentId);
      if (titre === undefined) return false;
      const rel = await acces.relForDoc(documentId);
      if (rel === undefined) return false;
      const chemin = cheminPaquet(rel);
      await bundlePermis(chemin);

      const travail: TravailDuDocument = {
        document: { id: documentId, titre, fichier: nomDe(rel) },
        erreurs: acces.listerErreurs(documentId),
        annotations: acces.listerAnnotations(documentId),
        pieces: acces.listerPieces(documentId),
      };
      if (travail.erreurs.length === 0 && travail.annotations.length === 0 && travail.pieces.length === 0) {
        await acces.retirerFichier(chemin);
        return false;
      }

      const fichiers: EntreeZip[] = [];
      for (const e of travail.erreurs) {
        if (!e.avecImage) continue;
        const octets = await octetsDe(cleErreur(e.id), "image/png");
        if (octets) fichiers.push({ nom: `captures/${nomCapture(e)}`, octets, cle: cleErreur(e.id) });
      }
      const extensions = new Map<string, string>();
      for (const p of travail.pieces) {
        if (p.genre === "link") continue;
        const cle = clePiece(p.id);
        const extension = extensionPiece(p.mime, await acces.cheminCarnet(cle).catch(() => undefined));
        extensions.set(p.id, extension);
        const octets = await octetsDe(cle, p.mime ?? "application/octet-stream");
        if (octets) fichiers.push({ nom: `pieces/${nomPiece(p, extension)}`, octets, cle });
      }

      const maintenant = acces.maintenant();
      const texte = new TextEncoder();
      const archive = await ecrireZip([
        { nom: "donnees.json", octets: texte.encode(donneesJson(travail, maintenant)) },
        { nom: "notes.md", octets: texte.encode(notesMarkdown(travail, maintenant, nomDe(chemin).slice(0, -SUFFIXE_PAQUET.length), extensions)) },
        ...fichiers,
      ], 6, cache);
      await acces.vaultWrite(chemin, archive);
      return true;
    } catch (erreur) {
      console.error(LOG_PAQUET_ECHEC, erreur);
      return false;
    }
  }

  /** Writes the document's bundle after the write under way for it; answers whether one was written. */
  function ecrirePaquet(documentId: string): Promise<boolean> {
    let file = files.get(documentId);
    if (file?.aVenir) return file.aVenir;
    if (!file) {
      file = { derniere: Promise.resolve(true), aVenir: null };
      files.set(documentId, file);
    }
    const f = file;
    const ecriture = f.derniere.then(() => {
      f.aVenir = null; // started: a later call queues behind it
      return ecrireMaintenant(documentId);
    });
    f.aVenir = ecriture;
    f.derniere = ecriture;
    void ecriture.then(() => {
      if (f.derniere === ecriture) files.delete(documentId);
    });
    return ecriture;
  }

  function planifierPaquet(documentId: string): void {
    if (typeof documentId !== "string" || documentId === "") return;
    const avant = attentes.get(documentId);
    if (avant !== undefined) clearTimeout(avant);
    attentes.set(
      documentId,
      setTimeout(() => {
        attentes.delete(documentId);
        void ecrirePaquet(documentId);
      }, DELAI_PAQUET),
    );
  }

  /** Cancels the document's wait and writes now; settles once this write and those before it are done. */
  async function viderPaquetsEnAttente(documentId: string): Promise<void> {
    const avant = attentes.get(documentId);
    if (avant !== undefined) clearTimeout(avant);
    attentes.delete(documentId);
    await ecrirePaquet(documentId);
  }

  return {
    ecrirePaquet,
    planifierPaquet,
    viderPaquetsEnAttente,
    /** Documents whose write is waiting (tests). */
    enAttente: (): readonly string[] => [...attentes.keys()],
  };
}

export type Paquets = ReturnType<typeof creerPaquets>;
