// Annotated copies: for each PDF course document that carries annotations
// or mistakes, a second PDF beside its file ("Annoté — <nom>.pdf") with the
// work drawn on its pages and summary pages listing the notes and mistakes,
// readable anywhere without the program. A background projection keeps the
// copies in step with the database; the workshop writes one on demand.
//
// What must stay true:
//  1. A copy is named after the document file's stem: two documents of one
//     title in one folder ("T.pdf", "T-2.pdf") have their own copy and their
//     own map entry, and the course projection moves it with the file.
//  2. Only a path whose last segment is a copy name ("Annoté — …pdf", or the
//     older "… — annoté.pdf") is ever written or removed here, never a path
//     a document's file holds — whatever the replicated map says.
//  3. The map "annote.projection" (document id → {rel, sig}) changes only
//     for what a run did: a failed copy leaves the entry and the old file
//     as they were, so the next run tries again. A copy is up to date when
//     its entry's path and signature match, whichever device wrote it.
//  4. Drawing runs in a worker with a time limit (`fabriquer`): a damaged
//     or hostile PDF fails its copy, logged, never the projection.
//
// The projection, main window only:
//
//   start ──▶ armed ──(8 s without "velunara:change")──▶ run ──▶ armed…
//               ▲  └── change: re-armed                   │
//               └──── asked during the run: armed again ◀─┘ when it ends
import { safeName } from "../../lib/chemins";
import { pluriel, traduire } from "../../lib/i18n";
import type { AccesMeta } from "../acces";
import type { Erreur } from "../annotations/magasin";
import { STATUTS_ERREUR, ancreRemarque, familleDe, libelleType, type Annotation } from "../annotations/modele";
import { creerModificateur } from "../meta";
import { PREFIXE_ANNOTE, SUFFIXE_ANNOTE_ANCIEN, dossierDe, nomDe, sansExtension } from "../noms";
import type { AnnotationADessiner, CopieDessinee, EntreeDessin, Fabrication } from "./dessin";
import { passesDifferees, type PassesDifferees } from "../../lib/passes-differees";

/** Part of every signature: a new version rewrites every copy. */
export const VERSION_ANNOTE = 3;
/** Documents larger than this are left to the export button. */
export const PLAFOND_ANNOTE = 128 * 1024 * 1024;
export const CLE_PROJECTION_ANNOTEE = "annote.projection";
/** Delay of a run after the last change event, and after start. */
export const DELAI_PROJECTION_ANNOTEE = 8000;

export const LOG_FABRICATION = "[annoté] fabrication impossible";
/** Longest run of a projection on the window's thread before it yields. */
const TRANCHE_MS = 12;
export const LOG_PROJECTION_ECHOUEE = "[annoté] projection échouée";

type Ligne = Readonly<Record<string, unknown>>;

export interface AccesAnnotes extends AccesMeta {
  /** The documents table's rows, in its order (deleted rows may be among them). */
  documents(): Iterable<Ligne>;
  document(id: string): Ligne | undefined;
  lignesAnnotations(): Iterable<Ligne>;
  lignesErreurs(): Iterable<Ligne>;
  listerAnnotations(documentId: string): readonly Annotation[];
  listerErreurs(documentId: string): readonly Erreur[];
  relForDoc(id: string): Promise<string | undefined>;
  lireDocFiles(): Promise<Readonly<Record<string, string>>>;
  vaultExists(rel: string): Promise<boolean>;
  vaultRead(rel: string): Promise<Uint8Array>;
  vaultWrite(rel: string, octets: Uint8Array): Promise<string>;
  vaultPath(rel: string): Promise<string>;
  /** Removes the file at the path, never a folder; answers whether one went. */
  retirerFichier(rel: string): Promise<boolean>;
  /** The bytes of a document with no file in the vault (blob cache, web service). */
  octetsAilleurs(id: string): Promise<Uint8Array>;
  revealPath(cheminAbsolu: string): Promise<void>;
  /** Draws the copy (in a worker with a time limit, in the window). */
  fabriquer(entree: EntreeDessin): Promise<Fabrication>;
  /** The bytes of an encrypted PDF without its encryption, when it opens with an empty password. */
  dechiffrer(octets: Uint8Array): Promise<Uint8Array>;
  adoptionPermise(): boolean;
  ecouterChangements(rappel: () => void): () => void;
}

export interface EntreeAnnote {
  rel: string;
  sig: string;
}

export interface DocumentAnnote {
  id: string;
  kind: string;
  title: string | null;
}

// ---- Names ----

/** "Annoté — " + the document file's stem + ".pdf". */
export function nomAnnote(stem: string): string {
  return `${PREFIXE_ANNOTE}${stem}.pdf`;
}

/** The copy beside the document file at `rel`. */
export function cheminAnnote(rel: string): string {
  const dossier = dossierDe(rel);
  const nom = nomAnnote(sansExtension(nomDe(rel)));
  return dossier === "" ? nom : `${dossier}/${nom}`;
}

/** The older name of the copy, beside the document file at `rel`. */
export function cheminAnnoteAncien(rel: string): string {
  const dossier = dossierDe(rel);
  const nom = `${sansExtension(nomDe(rel))}${SUFFIXE_ANNOTE_ANCIEN}`;
  return dossier === "" ? nom : `${dossier}/${nom}`;
}

/** Whether the last segment of a path is a copy's name (either form), the path itself sound. */
export function estCheminDeCopie(rel: unknown): rel is string {
  if (typeof rel !== "string" || rel.includes("\0") || rel.startsWith("/")) return false;
  if (!rel.split("/").every((s) => s !== "" && s !== "." && s !== "..")) return false;
  const nom = nomDe(rel.normalize("NFC"));
  return (nom.startsWith(PREFIXE_ANNOTE) && nom.toLowerCase().endsWith(".pdf") && nom.length > PREFIXE_ANNOTE.length + 4) || (nom.endsWith(SUFFIXE_ANNOTE_ANCIEN) && nom.length > SUFFIXE_ANNOTE_ANCIEN.length);
}

// ---- Signatures ----

const texte = (v: unknown): string => (typeof v === "string" ? v : v == null ? "" : String(v));

/** A document's live rows: annotations and mistakes, in table order. */
interface LignesDuDocument {
  a: Ligne[];
  e: Ligne[];
}

/** The live annotation and mistake rows of each document (of one document with `seul`). */
function lignesParDocument(acces: Pick<AccesAnnotes, "lignesAnnotations" | "lignesErreurs">, seul?: string): Map<string, LignesDuDocument> {
  const parDocument = new Map<string, LignesDuDocument>();
  const ajouter = (genre: "a" | "e", l: Ligne): void => {
    if (l.deleted_at != null || typeof l.document_id !== "string") return;
    if (seul !== undefined && l.document_id !== seul) return;
    let lignes = parDocument.get(l.document_id);
    if (!lignes) {
      lignes = { a: [], e: [] };
      parDocument.set(l.document_id, lignes);
    }
    lignes[genre].push(l);
  };
  for (const l of acces.lignesAnnotations()) ajouter("a", l);
  for (const l of acces.lignesErreurs()) ajouter("e", l);
  return parDocument;
}

/** "a" + id + ":" + updated_at per live annotation, "e" + … per live mistake. */
function entreesDe(lignes: LignesDuDocument | undefined): string[] {
  if (!lignes) return [];
  const entree = (prefixe: string) => (l: Ligne) => `${prefixe}${texte(l.id)}:${texte(l.updated_at)}`;
  return [...lignes.a.map(entree("a")), ...lignes.e.map(entree("e"))];
}

const memesLignes = (x: readonly Ligne[], y: readonly Ligne[]): boolean => x.length === y.length && x.every((l, i) => l === y[i]);

/** "v3##" + title + "##" + the sorted entries joined by "|"; null when the document has no live work. */
export function signatureDe(entrees: readonly string[], titre: string): string | null {
  if (entrees.length === 0) return null;
  return `v${VERSION_ANNOTE}##${titre}##${[...entrees].sort().join("|")}`;
}

function lireCarte(valeur: unknown): Map<string, EntreeAnnote> {
  const carte = new Map<string, EntreeAnnote>();
  if (valeur === null || typeof valeur !== "object" || Array.isArray(valeur)) return carte;
  for (const [id, e] of Object.entries(valeur as Record<string, unknown>)) {
    if (e === null || typeof e !== "object") continue;
    const { rel, sig } = e as Record<string, unknown>;
    if (typeof rel === "string" && typeof sig === "string") carte.set(id, { rel, sig });
  }
  return carte;
}

// ---- The copies ----

export function creerAnnotes(acces: AccesAnnotes) {
  const modifierCarte = creerModificateur(acces, CLE_PROJECTION_ANNOTEE);
  // The map, held between runs: its signatures hold every annotation id, so
  // with 200,000 annotations it is megabytes of JSON that a run would
  // otherwise read and parse each time. Another device's change replaces it.
  let tenue: Map<string, EntreeAnnote> | null = null;
  acces.ecouterMeta?.(CLE_PROJECTION_ANNOTEE, (valeur) => {
    tenue = lireCarte(valeur);
  });
  async function carteTenue(): Promise<Map<string, EntreeAnnote>> {
    tenue ??= lireCarte(await acces.getMeta(CLE_PROJECTION_ANNOTEE));
    return tenue;
  }

  function signatureAnnote(documentId: string, titre: string): string | null {
    return signatureDe(entreesDe(lignesParDocument(acces, documentId).get(documentId)), titre);
  }

  // The last run's signatures with the rows they came from: the local
  // database replaces a row's object when it changes, so a document whose
  // rows are the same objects keeps its signature without sorting again.
  let signatures = new Map<string, { lignes: LignesDuDocument; titre: string; sig: string | null }>();
  function signatureSuivie(id: string, lignes: LignesDuDocument | undefined, titre: string, suivantes: typeof signatures): string | null {
    const vide: LignesDuDocument = { a: [], e: [] };
    const l = lignes ?? vide;
    const avant = signatures.get(id);
    const sig =
      avant && avant.titre === titre && memesLignes(avant.lignes.a, l.a) && memesLignes(avant.lignes.e, l.e)
        ? avant.sig
        : signatureDe(entreesDe(l), titre);
    suivantes.set(id, { lignes: l, titre, sig });
    return sig;
  }

  /**
   * Whether a live PDF's copy is up to date (its entry's path and signature
   * match the document's), with the copy's absolute path when it is; null
   * when no copy is made for it (not a PDF, no work, over the size cap).
   */
  async function etatCopieAnnotee(documentId: string): Promise<{ aJour: boolean; chemin: string | null } | null> {
    const doc = acces.document(documentId);
    if (!doc || doc.deleted_at != null || doc.kind !== "pdf") return null;
    if (typeof doc.size_bytes === "number" && doc.size_bytes > PLAFOND_ANNOTE) return null;
    const signature = signatureAnnote(documentId, texte(doc.title));
    if (signature === null) return null;
    const entree = (await carteTenue()).get(documentId);
    const rel = await acces.relForDoc(documentId);
    const aJour = entree !== undefined && rel !== undefined && entree.sig === signature && entree.rel === cheminAnnote(rel);
    if (!aJour) return { aJour: false, chemin: null };
    return { aJour: true, chemin: await acces.vaultPath(entree.rel).catch(() => null) };
  }

  async function entreeAnnote(documentId: string): Promise<EntreeAnnote | null> {
    return lireCarte(await acces.getMeta(CLE_PROJECTION_ANNOTEE)).get(documentId) ?? null;
  }

  /** Refuses any path that is not a copy's, or that a document's file holds. */
  async function verifierCopie(rel: string): Promise<void> {
    if (!estCheminDeCopie(rel)) throw new Error(`chemin de copie annotée refusé : ${rel}`);
    const fichiers = await acces.lireDocFiles();
    const forme = rel.normalize("NFC");
    if (Object.values(fichiers).some((p) => p.normalize("NFC") === forme)) {
      throw new Error(`le fichier d'un document porte ce nom : ${rel}`);
    }
  }

  /**
   * Removes an old copy; anything that is not one is left alone, and so is a
   * copy another document's entry now names (a file that took the old name).
   * Failures are ignored.
   */
  async function retirerCopie(rel: string, id: string, ...cartes: ReadonlyMap<string, EntreeAnnote | null>[]): Promise<void> {
    const forme = rel.normalize("NFC");
    for (const carte of cartes) {
      for (const [autre, e] of carte) {
        if (autre !== id && e !== null && e.rel.normalize("NFC") === forme) return;
      }
    }
    try {
      await verifierCopie(rel);
      await acces.retirerFichier(rel);
    } catch (erreur) {
      console.warn("[annoté] fichier laissé en place", rel, erreur);
    }
  }

  async function octetsSource(id: string): Promise<Uint8Array> {
    const rel = await acces.relForDoc(id);
    if (rel !== undefined && (await acces.vaultExists(rel).catch(() => false))) return acces.vaultRead(rel);
    return acces.octetsAilleurs(id);
  }

  function aDessiner(a: Annotation): AnnotationADessiner {
    const commun = { page: a.page, couleur: a.couleur, texte: a.texte, libelle: libelleType(familleDe(a.kind), a.intention) };
    switch (a.kind) {
      case "surlignage":
        return { ...commun, kind: a.kind, geometrie: a.geometrie };
      case "remarque":
        return { ...commun, kind: a.kind, geometrie: a.geometrie, ancre: ancreRemarque(a) };
      case "trace":
        return { ...commun, kind: a.kind, geometrie: a.geometrie };
      case "postit":
        return { ...commun, kind: a.kind, geometrie: a.geometrie };
    }
  }

  async function fabriquerAnnote(doc: DocumentAnnote): Promise<CopieDessinee> {
    if (doc.kind !== "pdf") throw new Error(traduire("L'export annoté ne vaut que pour un PDF"));
    const libelles = new Map(STATUTS_ERREUR.map((s) => [s.statut, traduire(s.libelle)]));
    const entree: EntreeDessin = {
      octets: await octetsSource(doc.id),
      titre: doc.title ?? "",
      annotations: acces.listerAnnotations(doc.id).map(aDessiner),
      erreurs: acces.listerErreurs(doc.id).map((e) => ({
        page: e.page,
        statut: libelles.get(e.statut) ?? e.statut,
        titre: e.titre,
        extrait: e.extrait,
        texte: e.texte,
      })),
      textes: {
        sousTitre: traduire("Mes reperes et mes erreurs - exporte depuis Velunara"),
        reperes: traduire("Reperes"),
        carnet: traduire("Carnet d'erreurs"),
        sansTexte: traduire("(sans texte)"),
      },
    };
    const premier = await acces.fabriquer(entree);
    if ("copie" in premier) return premier.copie;
    let clair: Uint8Array;
    try {
      clair = await acces.dechiffrer(premier.chiffre);
    } catch (erreur) {
      console.warn("[annoté] PDF non déchiffré", doc.id, erreur);
      // The native side refuses a damaged PDF, or one past its time or size budget, as unreadable.
      if (erreur instanceof Error && erreur.message.startsWith("PDF illisible")) {
        throw new Error(traduire("Ce PDF est illisible : sa copie annotée ne peut pas être écrite."));
      }
      throw new Error(traduire("Ce PDF est protégé par un mot de passe : sa copie annotée ne peut pas être écrite."));
    }
    const second = await acces.fabriquer({ ...entree, octets: clair });
    if ("copie" in second) return second.copie;
    throw new Error(traduire("Ce PDF est protégé par un mot de passe : sa copie annotée ne peut pas être écrite."));
  }

  /** Writes the copy beside the document's file (at the vault's root when it has none there); answers its path. */
  async function ecrireAnnote(doc: { id: string; title: string | null }, octets: Uint8Array): Promise<string> {
    const rel = await acces.relForDoc(doc.id);
    const chemin = rel !== undefined ? cheminAnnote(rel) : nomAnnote(safeName(doc.title?.trim() || "document"));
    await verifierCopie(chemin);
    await acces.vaultWrite(chemin, octets);
    if (rel !== undefined) {
      const ancien = cheminAnnoteAncien(rel);
      if (ancien !== chemin) {
        try {
          await verifierCopie(ancien);
          if (await acces.vaultExists(ancien)) await acces.retirerFichier(ancien);
        } catch {
          // The older copy stays: nothing depends on it.
        }
      }
    }
    return chemin;
  }

  async function exporterAnnote(doc: DocumentAnnote): Promise<{ chemin: string; annotations: number; erreurs: number }> {
    const copie = await fabriquerAnnote(doc);
    const rel = await ecrireAnnote(doc, copie.octets);
    const chemin = await acces.vaultPath(rel);
    await acces.revealPath(chemin).catch(() => undefined);
    return { chemin, annotations: copie.annotations, erreurs: copie.erreurs };
  }

  async function projeterAnnotes(): Promise<{ ecrits: number; retires: number; troplourds: number }> {
    const carte = await carteTenue();
    const fichiers = await acces.lireDocFiles();
    const parDocument = lignesParDocument(acces);
    const suivantes: typeof signatures = new Map();
    const vivants = new Set<string>();
    const changements = new Map<string, EntreeAnnote | null>();
    let ecrits = 0;
    let retires = 0;
    let troplourds = 0;

    let tranche = Date.now();
    for (const doc of acces.documents()) {
      // Thousands of signatures to compare: the window gets its turn between short runs.
      if (Date.now() - tranche > TRANCHE_MS) {
        await new Promise((r) => setTimeout(r, 0));
        tranche = Date.now();
      }
      if (doc.deleted_at != null || typeof doc.id !== "string") continue;
      const id = doc.id;
      vivants.add(id);
      if (doc.kind !== "pdf") continue;
      const titre = texte(doc.title);
      const signature = signatureSuivie(id, parDocument.get(id), titre, suivantes);
      const entree = carte.get(id);
      if (signature === null) {
        if (entree) {
          await retirerCopie(entree.rel, id, carte, changements);
          changements.set(id, null);
          retires += 1;
        }
        continue;
      }
      const rel = fichiers[id];
      if (rel === undefined) continue;
      const chemin = cheminAnnote(rel);
      if (entree && entree.sig === signature && entree.rel === chemin) continue;
      if (typeof doc.size_bytes === "number" && doc.size_bytes > PLAFOND_ANNOTE) {
        troplourds += 1;
        continue;
      }
      try {
        const copie = await fabriquerAnnote({ id, kind: "pdf", title: titre });
        const ecrit = await ecrireAnnote({ id, title: titre }, copie.octets);
        if (entree && entree.rel !== ecrit) await retirerCopie(entree.rel, id, carte, changements);
        changements.set(id, { rel: ecrit, sig: signature });
        ecrits += 1;
      } catch (erreur) {
        console.error(LOG_FABRICATION, titre, erreur);
      }
    }

    signatures = suivantes;

    // Another device's documents may still be arriving: their copies wait.
    if (acces.adoptionPermise()) {
      for (const [id, entree] of carte) {
        if (vivants.has(id)) continue;
        await retirerCopie(entree.rel, id, carte, changements);
        changements.set(id, null);
        retires += 1;
      }
    }

    if (changements.size > 0) {
      try {
        await modifierCarte((ancien) => {
          const valeur = { ...ancien };
          for (const [id, entree] of changements) {
            if (entree === null) delete valeur[id];
            else valeur[id] = entree;
          }
          tenue = lireCarte(valeur);
          return valeur;
        });
      } catch (erreur) {
        tenue = null; // read again next time
        throw erreur;
      }
    }
    return { ecrits, retires, troplourds };
  }

  // ---- The background projection ----

  let projection: PassesDifferees | null = null;

  async function run(): Promise<void> {
    try {
      const { ecrits, retires, troplourds } = await projeterAnnotes();
      if (ecrits > 0 || retires > 0) console.info(`[annoté] ${ecrits} écrit(s), ${retires} retiré(s)`);
      if (troplourds > 0) console.info(`[annoté] ${troplourds} poly(s) au-dessus du plafond : export à la demande`);
    } catch (erreur) {
      console.error(LOG_PROJECTION_ECHOUEE, erreur);
    }
  }

  /**
   * Starts the projection: a run 8 s after start and after the last change
   * event, one at a time; a run asked while one is under way happens once
   * after it. Idempotent: answers the same stop while it runs.
   */
  function demarrerProjectionAnnotee(delai = DELAI_PROJECTION_ANNOTEE): () => void {
    // Started again for a vault opened anew: the map is read again.
    tenue = null;
    if (projection) {
      projection.armer();
      return projection.arreter;
    }
    const passes = passesDifferees(run, delai, (rappel) => acces.ecouterChangements(rappel), () => {
      if (projection === passes) projection = null;
    });
    projection = passes;
    return passes.arreter;
  }

  return {
    signatureAnnote,
    entreeAnnote,
    etatCopieAnnotee,
    fabriquerAnnote,
    ecrireAnnote,
    exporterAnnote,
    projeterAnnotes,
    demarrerProjectionAnnotee,
  };
}

export type Annotes = ReturnType<typeof creerAnnotes>;

/** The workshop's message after an export: the copy's name and what it holds. */
export function messageExport(nom: string, annotations: number, erreurs: number): string {
  const parties: string[] = [];
  if (annotations > 0) parties.push(pluriel(annotations, "{n} annotation", "{n} annotations"));
  if (erreurs > 0) parties.push(pluriel(erreurs, "{n} erreur", "{n} erreurs"));
  return parties.length === 0
    ? traduire("« {nom} » écrit à côté du poly.", { nom })
    : traduire("« {nom} » écrit à côté du poly ({quoi}).", { nom, quoi: parties.join(" · ") });
}
