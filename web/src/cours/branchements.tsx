// Plugs the course screens into the pages that wait for them: the mistakes
// panel into the exam screens and the library, the reading-pass dots into
// the library's document rows, the found-files panel, the import button and
// the workshop overlay into the library pages, the clean-up lists'
// re-attaching of notes into the data facade, the work bundles into the store
// and the workshop's close, the annotated copies into the workshop's header
// and the group workspace, and text recognition, the passes with the chrono,
// the side panel and the document strip into the workshop. Called once at
// start-up in every window. (The exam screens reach the notebook's store by
// themselves.)
import { api, brancherRelais } from "../api";
import * as db from "../db";
import { brancherCarnetSansTableau } from "../decks/epreuves/carnet";
import { supprimerImage } from "../decks/images";
import { vaultExists } from "../lib/bridge";
import { composantDiffere } from "../lib/differe";
import { brancherCopiesAnnotees } from "./annote";
import { brancherAtelier } from "./atelier/crochets";
import { brancherBibliotheque } from "./bibliotheque/branchements";
import { CarnetSansTableau } from "./carnetEcrans";
import { brancherAtelierCours } from "./atelierCours";
import * as cours from "./index";
import { lirePassages, metaDeLaFenetre } from "./index";
import { creerNettoyage, type ListesInvisibles } from "./nettoyage";
import { brancherOcr } from "./ocr";
import { brancherPaquetsDeLaFenetre, viderPaquetsEnAttente } from "./paquets";
import { textePassages } from "./passages";
import { RondsMoyens } from "./RondsPassages";
import type { Ligne } from "./arbre";
import { SurcoucheAtelier, ongletsDeLAtelier } from "./surcouche";

/** A document's passes as read-only dots, its passes listed in the tooltip (read once a drawing). */
function PassagesDuDocument({ documentId }: { readonly documentId: string }) {
  const passes = lirePassages(documentId);
  return <RondsMoyens valeur={passes.length} titre={textePassages(passes)} />;
}

// The import button, the group workspace and the found-files panel are not on
// the first screen: their modules (drag and drop among them) load on first
// use, or with the pages' modules when the window is idle.
const BoutonImport = composantDiffere(async () => (await import("./bibliotheque/BoutonImport")).BoutonImport);
const EspaceGroupe = composantDiffere(async () => (await import("./groupe/EspaceGroupe")).EspaceGroupe);

// The pruning of emptied folders belongs to the synchronisation, above this
// layer: the wiring list hands it in (`brancherEcransCours`).
let elaguerDossiersVides: (dossier: string) => Promise<number> = async () => 0;

const PanneauTrouves = composantDiffere(async () => (await import("./bibliotheque/PanneauTrouves")).creerPanneauTrouves({
  etatTrouvailles: cours.etatTrouvailles,
  abonnerTrouvailles: cours.abonnerTrouvailles,
  demarrerTrouvailles: cours.demarrerTrouvailles,
  chercherTrouvailles: cours.chercherTrouvailles,
  endormirTrouvailles: cours.endormirTrouvailles,
  retirerTrouvailles: cours.retirerTrouvailles,
  viderModifies: cours.viderModifies,
  scanner: cours.scannerCours,
  suivreLesDeplacements: cours.suivreLesDeplacements,
  findUnknownCourseFiles: cours.findUnknownCourseFiles,
  adopterFichiers: cours.adopterFichiers,
  reindexChangedFile: cours.reindexChangedFile,
  reconcileCourseFiles: cours.reconcileCourseFiles,
  elaguerDossiersVides: (dossier) => elaguerDossiersVides(dossier),
  placeDe: (id) => {
    const d = db.localDB.getSync("documents", id);
    const texte = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
    return { subjectId: texte(d?.subject_id), chapterId: texte(d?.chapter_id) };
  },
  notifierChangement: () => db.notifierChangement(),
}));

// The tables the clean-up lists read.
const TABLES_NETTOYAGE: readonly db.TableName[] = ["documents", "notes", "cards", "decks", "academic_years", "semesters", "subjects", "chapters"];

/** This window's clean-up lists: what no screen reaches any more. */
export const nettoyage = creerNettoyage({
  lignes: (table) => db.localDB.valeurs(table as db.TableName) as Iterable<Ligne>,
  ligne: (table, id) => db.localDB.getSync(table as db.TableName, id) as Ligne | undefined,
  cheminDuDocument: (id) => cours.relForDoc(id),
  vaultExists,
  forgetDocumentFile: cours.forgetDocumentFile,
  deleteDocument: (id) => api.deleteDocument(id),
  removeRow: (table, id) => db.removeRow(table as db.TableName, id),
  writeRow: (table, id, patch) => db.writeRow(table as db.TableName, id, patch),
  supprimerImage,
  removeFlashNote: async (id) => void (await api.deleteNote(id)),
  version: () => TABLES_NETTOYAGE.reduce((s, t) => s + db.localDB.version(t), 0),
});

const GENRES: Readonly<Record<string, string>> = {
  semesters: "semestre sans année",
  subjects: "matière sans semestre",
  chapters: "chapitre sans matière",
};

/** The clean-up lists in the home page's shape; a purge acts on the items of the last look that it names. */
export function nettoyageDeLAccueil() {
  let derniere: ListesInvisibles | null = null;
  return {
    async findInvisible() {
      const l = await nettoyage.findInvisible();
      derniere = l;
      return {
        documents: l.docs.map((d) => ({ id: d.id, title: d.title, surDisque: d.onDisk, sizeBytes: d.sizeBytes })),
        notes: l.notes.map((n) => ({ id: n.id, type: n.type, cartes: n.cardIds.length, images: n.mediaKeys.length })),
        noeuds: l.nodes.map((n) => ({ id: n.id, name: n.name, genre: GENRES[n.table] ?? n.kindLabel })),
      };
    },
    reattachNotes: (ids: readonly string[], deckId: string) => nettoyage.reattachNotes(ids, deckId),
    async purgeInvisible(items: {
      readonly documents: readonly { id: string }[];
      readonly notes: readonly { id: string }[];
      readonly noeuds: readonly { id: string }[];
    }) {
      const l = derniere ?? (await nettoyage.findInvisible());
      const ids = (x: readonly { id: string }[]) => new Set(x.map((e) => e.id));
      const [docs, notes, noeuds] = [ids(items.documents), ids(items.notes), ids(items.noeuds)];
      const bilan = await nettoyage.purgeInvisible({
        docs: l.docs.filter((d) => docs.has(d.id)),
        notes: l.notes.filter((n) => notes.has(n.id)),
        nodes: l.nodes.filter((n) => noeuds.has(n.id)),
      });
      return bilan.failures.map((f) => ({ element: f.what, raison: f.reason }));
    },
  };
}

/** Plugs the course screens in, with the synchronisation's pruning of emptied folders; answers the unplugging. */
export function brancherEcransCours(sync: { readonly elaguerDossiersVides: (dossier: string) => Promise<number> }): () => void {
  elaguerDossiersVides = sync.elaguerDossiersVides;
  brancherRelais({ reattachNotes: nettoyage.reattachNotes });
  // A file changed outside no longer matches the text recognised on its old pages.
  cours.brancherOublierTexteReconnu(brancherOcr(metaDeLaFenetre).oublierOcr);
  brancherAtelierCours();
  const debrancher = [
    brancherCarnetSansTableau(CarnetSansTableau),
    brancherBibliotheque({ CarnetSansTableau, RondsMoyens: PassagesDuDocument, PanneauTrouves, BoutonImport, EspaceGroupe, SurcoucheAtelier }),
    brancherPaquetsDeLaFenetre(),
  ];
  // The workshop closes once its document's bundle is written; the chapter's
  // document strip goes under its header (for the overlay's screens).
  brancherAtelier({ viderPaquetsEnAttente, onglets: ongletsDeLAtelier });
  brancherCopiesAnnotees();
  return () => {
    for (const f of debrancher) f();
  };
}
