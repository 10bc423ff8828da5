// Rangements of a chapter (`doc_groups`): named sorts of its documents (a
// lecture, past papers, a tutorial session), optionally tied to a session day.
// A rangement is only a sort: no file moves on disk; a document belongs to at
// most one through its `group_id` (null: no rangement).
//
// The operations take the local database as an argument, like the reading
// passes, so tests run them over a real vault. Importing files into a chapter
// asks where to file them; that question is `importerDansRangement`, written
// against a small set of services (choice, prompt, upload) so that the screen
// only supplies them.
import type { BaseLocale, LigneBrute } from "../db";
import { traduire } from "../lib/i18n";

export const NOM_RANGEMENT_MAX = 140;

export interface Rangement {
  readonly id: string;
  readonly chapterId: string | null;
  readonly nom: string;
  /** "YYYY-MM-DD", or null. */
  readonly dateSeance: string | null;
  readonly position: number;
}

export type BaseRangements = Pick<BaseLocale, "localDB" | "writeRow" | "removeRow" | "nouvelId">;

const vivante = (r: LigneBrute | undefined): r is LigneBrute => r !== undefined && (r.deleted_at === null || r.deleted_at === undefined);

function rangementDe(r: LigneBrute): Rangement {
  const position = Number(r.position);
  return {
    id: String(r.id),
    chapterId: typeof r.chapter_id === "string" && r.chapter_id !== "" ? r.chapter_id : null,
    nom: typeof r.name === "string" ? r.name : "",
    dateSeance: typeof r.session_date === "string" && r.session_date !== "" ? r.session_date.slice(0, 10) : null,
    position: r.position !== null && r.position !== undefined && r.position !== "" && Number.isFinite(position) ? position : 0,
  };
}

/** A rangement's name: trimmed, cut to 140 characters, "Sans nom" when nothing is left. */
export function nomDeRangement(nom: unknown): string {
  const t = [...(typeof nom === "string" ? nom.trim() : "")].slice(0, NOM_RANGEMENT_MAX).join("");
  return t === "" ? "Sans nom" : t;
}

const JOUR = /^\d{4}-\d{2}-\d{2}$/;
const MOIS = [
  "janvier", "février", "mars", "avril", "mai", "juin",
  "juillet", "août", "septembre", "octobre", "novembre", "décembre",
];

/**
 * The name of a session's rangement: "Séance du 3 octobre". The name is
 * stored and shared between devices, so it is written in French whatever the
 * page's language. The day is read at local noon so that no time-zone shift
 * moves it; "Séance" when it cannot be read.
 */
export function nomDeSeance(jour: string): string {
  const d = JOUR.test(jour) ? new Date(`${jour}T12:00:00`) : new Date(Number.NaN);
  const [a, m, j] = jour.split("-").map(Number);
  if (Number.isNaN(d.getTime()) || d.getFullYear() !== a || d.getMonth() + 1 !== m || d.getDate() !== j) return "Séance";
  return `Séance du ${d.getDate()} ${MOIS[d.getMonth()]}`;
}

/**
 * The documents ordered by their rangement's place in `rangements`; those
 * without a known rangement last. Stable: each rangement keeps the documents'
 * own order.
 */
export function trierParRangement<D extends { readonly groupId: string | null }>(
  documents: readonly D[],
  rangements: readonly Pick<Rangement, "id">[],
): D[] {
  const place = new Map<string, number>();
  rangements.forEach((r, i) => place.set(r.id, i));
  const rang = (d: D): number => (d.groupId !== null ? place.get(d.groupId) : undefined) ?? rangements.length;
  return documents
    .map((d, i) => ({ d, i, r: rang(d) }))
    .sort((a, b) => a.r - b.r || a.i - b.i)
    .map((x) => x.d);
}

export function creerRangements(base: BaseRangements, maintenant: () => number = Date.now) {
  const { localDB } = base;

  function lignesDuChapitre(chapterId: string): LigneBrute[] {
    const out: LigneBrute[] = [];
    for (const r of localDB.valeurs("doc_groups")) if (vivante(r) && r.chapter_id === chapterId) out.push(r);
    return out;
  }

  function listerRangements(chapterId: string): Rangement[] {
    return lignesDuChapitre(chapterId)
      .map(rangementDe)
      .sort((a, b) => a.position - b.position || a.nom.localeCompare(b.nom));
  }

  async function creerRangement(chapterId: string, nom: string, dateSeance?: string | null): Promise<string> {
    const positions = lignesDuChapitre(chapterId).map((r) => rangementDe(r).position);
    const id = base.nouvelId();
    await base.writeRow("doc_groups", id, {
      chapter_id: chapterId,
      name: nomDeRangement(nom),
      session_date: typeof dateSeance === "string" && JOUR.test(dateSeance) ? dateSeance : null,
      position: positions.length === 0 ? 0 : Math.max(...positions) + 1,
      collapsed: false,
      created_at: new Date(maintenant()).toISOString(),
    });
    return id;
  }

  /** Writes a patch to a live rangement; one that is gone is not brought back. */
  async function modifier(id: string, patch: Record<string, unknown>): Promise<void> {
    if (!vivante(localDB.getSync("doc_groups", id))) throw new Error(traduire("Ce rangement n'existe plus."));
    await base.writeRow("doc_groups", id, patch);
  }

  async function renommerRangement(id: string, nom: string): Promise<void> {
    await modifier(id, { name: nomDeRangement(nom) });
  }

  /** Sets the session day; anything but "YYYY-MM-DD" clears it. */
  async function dateDeSeance(id: string, jour: string | null): Promise<void> {
    await modifier(id, { session_date: typeof jour === "string" && JOUR.test(jour) ? jour : null });
  }

  /** Deletes the rangement; its documents stay in the chapter without rangement. */
  async function supprimerRangement(id: string): Promise<void> {
    for (const d of localDB.valeurs("documents")) {
      if (vivante(d) && d.group_id === id) await base.writeRow("documents", String(d.id), { group_id: null });
    }
    await base.removeRow("doc_groups", id);
  }

  /** The rangement at index i gets position i; those already there are not written again. */
  async function ordonnerRangements(ids: readonly string[]): Promise<void> {
    for (let i = 0; i < ids.length; i++) {
      const r = localDB.getSync("doc_groups", ids[i] as string);
      if (vivante(r) && rangementDe(r).position !== i) await base.writeRow("doc_groups", String(r.id), { position: i });
    }
  }

  async function rangerDocument(documentId: string, rangementId: string | null): Promise<void> {
    if (!vivante(localDB.getSync("documents", documentId))) throw new Error(traduire("Ce document n'existe plus."));
    await base.writeRow("documents", documentId, { group_id: rangementId });
  }

  /** The chapter's rangement of a session day, created when missing; null without a day. */
  async function rangementDuJour(chapterId: string, jour: string | null | undefined): Promise<string | null> {
    if (typeof jour !== "string" || jour.trim() === "") return null;
    const j = jour.slice(0, 10);
    const existant = listerRangements(chapterId).find((r) => r.dateSeance === j);
    if (existant) return existant.id;
    return creerRangement(chapterId, nomDeSeance(j), j);
  }

  return {
    listerRangements,
    creerRangement,
    renommerRangement,
    dateDeSeance,
    supprimerRangement,
    ordonnerRangements,
    rangerDocument,
    rangementDuJour,
  };
}

export type Rangements = ReturnType<typeof creerRangements>;

// ---- Importing into a chapter ----

/** Where imported files go: a rangement's id, or null for none. */
export type Destination = string | null;

const NOUVEAU = Symbol("nouveau");
type Reponse = { readonly id: string } | typeof NOUVEAU | "sans";

export interface ServicesImport {
  readonly rangements: Pick<Rangements, "listerRangements" | "creerRangement">;
  readonly choisir: <V>(demande: {
    title: string;
    message?: string;
    options: readonly { valeur: V; libelle: string; aide?: string }[];
    cancelLabel?: string;
  }) => Promise<V | null>;
  readonly saisir: (demande: { title: string; placeholder?: string }) => Promise<string | null>;
  /** The facade's `uploadDocument`. */
  readonly importer: (fichier: File, cible: { chapterId: string; groupId: string | null }) => Promise<unknown>;
}

export interface EchecImport {
  readonly nom: string;
  readonly raison: string;
}

export interface BilanImport {
  /** False when nothing was imported because the question was cancelled (or there was nothing to do). */
  readonly lance: boolean;
  readonly importes: number;
  readonly echecs: readonly EchecImport[];
}

const RIEN: BilanImport = { lance: false, importes: 0, echecs: [] };

/** The question of where to file the given files; undefined when cancelled. */
async function demanderDestination(s: ServicesImport, chapterId: string, fichiers: readonly File[]): Promise<Destination | undefined> {
  const liste = s.rangements.listerRangements(chapterId);
  if (liste.length === 0) return null;
  const premier = fichiers[0] as File;
  const reponse = await s.choisir<Reponse>({
    title:
      fichiers.length === 1
        ? traduire("Ranger « {nom} » où ?", { nom: premier.name })
        : traduire("Ranger ces {n} fichiers où ?", { n: fichiers.length }),
    message: traduire(
      "Un rangement n'est qu'un tri : rien ne bouge sur le disque, et un document se déplace à tout moment en le glissant.",
    ),
    options: [
      ...liste.map((r) => ({ valeur: { id: r.id } as Reponse, libelle: r.nom, ...(r.dateSeance ? { aide: r.dateSeance } : {}) })),
      { valeur: NOUVEAU as Reponse, libelle: traduire("Nouveau rangement…") },
      { valeur: "sans" as Reponse, libelle: traduire("Sans rangement") },
    ],
    cancelLabel: traduire("Annuler l'import"),
  });
  if (reponse === null) return undefined;
  if (reponse === "sans") return null;
  if (reponse !== NOUVEAU) return reponse.id;
  const nom = await s.saisir({ title: traduire("Nom du rangement"), placeholder: traduire("Cours magistral 3, Annales, TD…") });
  if (nom === null || nom.trim() === "") return undefined;
  return s.rangements.creerRangement(chapterId, nom);
}

/**
 * Imports files into a chapter, in turn, into the given rangement or the one
 * the student picks. A file that fails is reported by name and reason and the
 * next ones are still imported; `apresChaque` runs after every file.
 */
export async function importerDansRangement(
  s: ServicesImport,
  chapterId: string | null,
  fichiers: readonly File[],
  destination: Destination | undefined,
  apresChaque: () => void,
): Promise<BilanImport> {
  if (!chapterId || fichiers.length === 0) return RIEN;
  const groupId = destination !== undefined ? destination : await demanderDestination(s, chapterId, fichiers);
  if (groupId === undefined) return RIEN;
  let importes = 0;
  const echecs: EchecImport[] = [];
  for (const f of fichiers) {
    try {
      await s.importer(f, { chapterId, groupId });
      importes++;
    } catch (e) {
      echecs.push({ nom: f.name, raison: e instanceof Error ? e.message : String(e) });
    }
    apresChaque();
  }
  return { lance: true, importes, echecs };
}
