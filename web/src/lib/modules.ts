// The five application modules a student switches on or off, and the study
// path (field of study and year). Both are device preferences in page
// storage, read once when the page loads and held in memory; a change is
// announced to the screens of this window only (other windows see it when
// they load again). A module that is off hides its routes, navigation,
// search scopes and settings tabs; none of its data is touched.
//
// Rules kept here and nowhere else:
// - nothing stored (or anything unreadable) means all five modules;
// - a choice can never switch everything off: an empty choice enables all five;
// - lists stored before the "j" module existed gain it when they hold
//   "planning" (the J-method used to live inside the planner), once, and the
//   flag "velunara.usage.j" records that the upgrade was done.
import { useSyncExternalStore } from "react";
import { traduire } from "./i18n";
import { ecrireStockage, lireStockage, lireStockageJson } from "./stockage";

export type ModuleId = "cours" | "flashcards" | "qcm" | "planning" | "j";

export interface DefinitionModule {
  readonly id: ModuleId;
  /** French label; show it through `traduire`. */
  readonly libelle: string;
  /** French sentence; show it through `traduire`. */
  readonly phrase: string;
}

/** The modules, in canonical order. */
export const MODULES: readonly DefinitionModule[] = [
  { id: "cours", libelle: "Cours", phrase: "Ranger et annoter ses polys" },
  { id: "flashcards", libelle: "Flashcards", phrase: "Retenir par la répétition espacée" },
  { id: "qcm", libelle: "QCM", phrase: "S'entraîner sur des séries de questions" },
  { id: "planning", libelle: "Planning", phrase: "Examens, agenda et révisions à venir" },
  { id: "j", libelle: "Méthode des J", phrase: "Revoir chaque cours à J1, J3, J7… sur une page à part" },
];

const IDS_MODULES: readonly ModuleId[] = MODULES.map((m) => m.id);

export interface ProfilUsage {
  readonly id: "tout" | "flashcards" | "qcm" | "cours-flashcards";
  readonly libelle: string;
  readonly modules: readonly ModuleId[];
}

/** Presets of the "Mon usage" dialog. */
export const PROFILS_USAGE: readonly ProfilUsage[] = [
  { id: "tout", libelle: "Tout", modules: IDS_MODULES },
  { id: "flashcards", libelle: "Flashcards uniquement", modules: ["flashcards"] },
  { id: "qcm", libelle: "QCM uniquement", modules: ["qcm"] },
  { id: "cours-flashcards", libelle: "Cours et flashcards", modules: ["cours", "flashcards"] },
];

export const CLE_USAGE = "velunara.usage";
export const CLE_USAGE_J = "velunara.usage.j";
export const CLE_PARCOURS = "velunara.parcours";

// ---- Study paths ----

export interface Etape {
  readonly id: string;
  /** French label; show it through `traduire`. */
  readonly libelle: string;
}

export interface Filiere {
  readonly id: string;
  readonly libelle: string;
  readonly etapes: readonly Etape[];
}

const ANNEES_UNIVERSITE: readonly Etape[] = [
  { id: "licence", libelle: "Licence" },
  { id: "master", libelle: "Master" },
  { id: "prepa", libelle: "Prépa ou concours" },
  { id: "doctorat", libelle: "Doctorat" },
];

export const FILIERES: readonly Filiere[] = [
  {
    id: "medecine",
    libelle: "Médecine",
    etapes: [
      { id: "pass", libelle: "PASS ou LAS" },
      { id: "dfgsm", libelle: "2e et 3e année" },
      { id: "externat", libelle: "Externat (EDN)" },
      { id: "internat", libelle: "Internat" },
    ],
  },
  {
    id: "sante",
    libelle: "Autre filière de santé",
    etapes: [
      { id: "pass", libelle: "PASS ou LAS" },
      { id: "cursus", libelle: "Après la 1re année" },
    ],
  },
  { id: "droit", libelle: "Droit", etapes: ANNEES_UNIVERSITE },
  { id: "sciences", libelle: "Sciences, ingénierie", etapes: ANNEES_UNIVERSITE },
  { id: "lettres", libelle: "Lettres, langues, sciences humaines", etapes: ANNEES_UNIVERSITE },
  {
    id: "lycee",
    libelle: "Lycée",
    etapes: [
      { id: "seconde", libelle: "Seconde" },
      { id: "premiere", libelle: "Première" },
      { id: "terminale", libelle: "Terminale" },
    ],
  },
  { id: "autre", libelle: "Autre", etapes: [] },
];

export interface Parcours {
  readonly filiere: string | null;
  readonly etape: string | null;
}

const AUCUN_PARCOURS: Parcours = Object.freeze({ filiere: null, etape: null });

// ---- Reading and validating ----

function estModule(valeur: unknown): valeur is ModuleId {
  return typeof valeur === "string" && (IDS_MODULES as readonly string[]).includes(valeur);
}

/** The module ids of `liste` that exist, in canonical order, without repeats. */
function canoniques(liste: readonly unknown[]): ModuleId[] {
  return IDS_MODULES.filter((id) => liste.includes(id));
}

/**
 * The stored choice, brought up to date with the "j" module (and written back
 * when it was); null when there is no choice (nothing, an empty list, or
 * anything unreadable).
 */
function lireChoixStocke(): ModuleId[] | null {
  const texte = lireStockage(CLE_USAGE);
  if (texte === null || texte === "") return null;
  let brut: unknown;
  try {
    brut = JSON.parse(texte);
  } catch {
    return null;
  }
  if (!Array.isArray(brut)) return null;
  const liste = brut.filter(estModule);
  if (lireStockage(CLE_USAGE_J) === null) {
    if (liste.includes("planning") && !liste.includes("j")) liste.push("j");
    ecrireStockage(CLE_USAGE, JSON.stringify(liste));
    ecrireStockage(CLE_USAGE_J, "1");
  }
  return liste.length > 0 ? liste : null;
}

function validerParcours(valeur: unknown): Parcours {
  if (typeof valeur !== "object" || valeur === null) return AUCUN_PARCOURS;
  const { filiere, etape } = valeur as { filiere?: unknown; etape?: unknown };
  const trouvee = FILIERES.find((f) => f.id === filiere);
  if (!trouvee) return AUCUN_PARCOURS;
  const etapeValide = trouvee.etapes.some((e) => e.id === etape) ? (etape as string) : null;
  return { filiere: trouvee.id, etape: etapeValide };
}

function lireParcoursStocke(): Parcours {
  return validerParcours(lireStockageJson(CLE_PARCOURS));
}

// ---- Held values and their listeners (this window only) ----

let modules: readonly ModuleId[] = Object.freeze(canoniques(lireChoixStocke() ?? IDS_MODULES));
let parcours: Parcours = lireParcoursStocke();
const auditeurs = new Set<() => void>();

function annoncer(): void {
  for (const rappel of [...auditeurs]) rappel();
}

function abonner(rappel: () => void): () => void {
  auditeurs.add(rappel);
  return () => auditeurs.delete(rappel);
}

/** The enabled modules, in canonical order. */
export function modulesActifs(): readonly ModuleId[] {
  return modules;
}

/** Whether `liste` holds `m`, or one of them when `m` is a list. */
export function contientModule(liste: readonly ModuleId[], m: ModuleId | readonly ModuleId[]): boolean {
  return typeof m === "string" ? liste.includes(m) : m.some((un) => liste.includes(un));
}

/** Whether a non-empty module choice is stored (the first-run dialog opens when not). */
export function usageChoisi(): boolean {
  return lireChoixStocke() !== null;
}

/** Stores a new choice (an empty one enables all five) and tells every screen of this window. */
export function choisirModules(liste: readonly ModuleId[]): void {
  const gardes = canoniques(liste);
  const choix = gardes.length > 0 ? gardes : [...IDS_MODULES];
  ecrireStockage(CLE_USAGE, JSON.stringify(choix));
  ecrireStockage(CLE_USAGE_J, "1");
  modules = Object.freeze(choix);
  annoncer();
}

/** The current study path. */
export function parcoursCourant(): Parcours {
  return parcours;
}

/** Validates, stores and announces a study path. */
export function choisirParcours(p: Parcours): void {
  parcours = validerParcours(p);
  ecrireStockage(CLE_PARCOURS, JSON.stringify(parcours));
  annoncer();
}

/** The default of the "j" module for a study path: true, false, or null (no opinion). */
export function filiereAvecJ(filiere: string | null | undefined): boolean | null {
  if (filiere === "medecine" || filiere === "sante" || filiere === "droit") return true;
  if (filiere === "lettres") return false;
  return null;
}

/** A medical student in the clinical years (the EDN items apply). */
export function estExternat(p: Parcours = parcours): boolean {
  return p.filiere === "medecine" && p.etape === "externat";
}

/** The wording of the rhythm page's add button. */
export function libelleSuivreCours(p: Parcours = parcours): string {
  return estExternat(p) ? traduire("Ajouter des items") : traduire("Suivre un cours");
}

// ---- For screens that redraw on change ----

/** The enabled modules, redrawing the calling component when they change. */
export function modulesObserves(): readonly ModuleId[] {
  return useSyncExternalStore(abonner, modulesActifs, modulesActifs);
}

/** Whether module `m` is enabled, redrawing on change. */
export function moduleActifObserve(m: ModuleId): boolean {
  return modulesObserves().includes(m);
}

/** The current study path, redrawing on change. */
export function parcoursObserve(): Parcours {
  return useSyncExternalStore(abonner, parcoursCourant, parcoursCourant);
}
