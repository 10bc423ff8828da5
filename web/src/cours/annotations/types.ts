// The catalogue of annotation types the student created, over the meta
// store: one list per family under `postitTypes`, `surlignageTypes` and
// `remarqueTypes`, replicated between devices as whole values.
//
// Each list is read once and kept in memory for the life of the page; a value
// arriving from elsewhere (another device, another window) replaces it. The
// built-in types are never stored unless recoloured: an entry under a
// built-in key only overrides its colour, and removing it brings the
// built-in colour back. What is offered is composed by `composerTypes`
// (modele.ts), which also lists intents found only on annotations.
import {
  composerTypes,
  nettoyerLibelle,
  PALETTES_ANNOTATION,
  lireTypesStockes,
  estTypeIntegre,
  typeParmi,
  type FamilleType,
  type TypeAnnotation,
  type UsageType,
} from "./modele";

export const CLES_TYPES: Readonly<Record<FamilleType, string>> = Object.freeze({
  postit: "postitTypes",
  surlignage: "surlignageTypes",
  remarque: "remarqueTypes",
});

const FAMILLES: readonly FamilleType[] = ["postit", "surlignage", "remarque"];

/** An annotation row as the type catalogue reads it. */
export interface LigneAnnotation {
  id: string;
  kind?: unknown;
  intent?: unknown;
  color?: unknown;
  deleted_at?: unknown;
}

/** What annotations need of the local database. */
export interface AccesAnnotations {
  getMeta(cle: string): Promise<unknown>;
  setMeta(cle: string, valeur: unknown): Promise<void>;
  /** Listens to a meta value changed elsewhere; answers the removal. */
  ecouterMeta?(cle: string, rappel: (valeur: unknown) => void): (() => void) | void;
  /** Every row of `doc_annotations` (deleted ones included), in table order, read at once. */
  lignesAnnotations(): Iterable<LigneAnnotation>;
  writeRow(table: "doc_annotations", id: string, patch: Record<string, unknown>): Promise<unknown>;
  /**
   * A number that changes whenever the annotation rows may have changed; with
   * it, what the catalogue reads of the rows is kept until it changes.
   */
  versionAnnotations?(): number;
}

/** What the catalogue reads of a family's live annotations: each intent's first use, in table order, and its count. */
interface Usages {
  premieres: UsageType[];
  comptes: Map<string, number>;
}

function* vivantes(acces: AccesAnnotations, kind: string): Iterable<LigneAnnotation> {
  for (const ligne of acces.lignesAnnotations()) {
    if (ligne.deleted_at == null && ligne.kind === kind) yield ligne;
  }
}

/**
 * Rewrites the intent of every live annotation of a kind, on every document,
 * one row after the other in table order; answers how many were rewritten.
 */
export async function retiqueterAnnotations(
  acces: AccesAnnotations,
  kind: string,
  ancienne: string,
  nouvelle: string | null,
): Promise<number> {
  const ids = [...vivantes(acces, kind)].filter((l) => l.intent === ancienne).map((l) => l.id);
  for (const id of ids) await acces.writeRow("doc_annotations", id, { intent: nouvelle });
  return ids.length;
}

export interface CatalogueTypes {
  /** The types offered for a family, from memory (the stored lists start loading on first use). */
  typesDeFamille(famille: FamilleType): TypeAnnotation[];
  typeDe(famille: FamilleType, cle: string): TypeAnnotation;
  /** Reads the three stored lists if not yet read. */
  chargerTypes(): Promise<void>;
  /** Called after each change of a list (loaded, written here, or arrived from elsewhere); answers the removal. */
  ecouterTypes(rappel: () => void): () => void;
  creerType(famille: FamilleType, libelle: string, couleur: string): Promise<string | null>;
  recolorerType(famille: FamilleType, cle: string, couleur: string): Promise<void>;
  renommerType(famille: FamilleType, ancienne: string, libelle: string): Promise<string | null>;
  retirerType(famille: FamilleType, cle: string): Promise<void>;
  compterUsages(famille: FamilleType, cle: string): number;
  estTypeIntegre(famille: FamilleType, cle: string): boolean;
  /** Stops following the meta store. */
  arreter(): void;
}

export function creerCatalogueTypes(acces: AccesAnnotations): CatalogueTypes {
  const caches = new Map<FamilleType, TypeAnnotation[]>();
  const ecouteurs = new Set<() => void>();
  let chargement: Promise<void> | null = null;

  const signaler = (): void => {
    for (const rappel of [...ecouteurs]) rappel();
  };

  // A remote value replaces the list whether or not it was read: it is newer.
  const arrets = FAMILLES.map((famille) =>
    acces.ecouterMeta?.(CLES_TYPES[famille], (valeur) => {
      caches.set(famille, lireTypesStockes(valeur));
      signaler();
    }),
  );

  function chargerTypes(): Promise<void> {
    chargement ??= (async () => {
      for (const famille of FAMILLES) {
        if (caches.has(famille)) continue;
        let valeur: unknown = null;
        try {
          valeur = await acces.getMeta(CLES_TYPES[famille]);
        } catch (erreur) {
          console.error("[atelier] types d'annotation illisibles", famille, erreur);
        }
        // A remote value may have arrived while reading.
        if (!caches.has(famille)) caches.set(famille, lireTypesStockes(valeur));
      }
      signaler();
    })();
    return chargement;
  }

  function stockes(famille: FamilleType): TypeAnnotation[] {
    const liste = caches.get(famille);
    if (liste) return liste;
    void chargerTypes();
    return [];
  }

  const usagesLus = new Map<FamilleType, { version: number; usages: Usages }>();

  // Only an intent's first use counts for its colour, so the first uses alone
  // compose the same list as every annotation would.
  function usages(famille: FamilleType): Usages {
    const version = acces.versionAnnotations?.();
    const lu = usagesLus.get(famille);
    if (lu && version !== undefined && lu.version === version) return lu.usages;
    const resultat: Usages = { premieres: [], comptes: new Map() };
    for (const l of vivantes(acces, famille)) {
      if (typeof l.intent !== "string") continue;
      const n = resultat.comptes.get(l.intent);
      if (n === undefined) resultat.premieres.push({ kind: l.kind, intent: l.intent, color: l.color });
      resultat.comptes.set(l.intent, (n ?? 0) + 1);
    }
    if (version !== undefined) usagesLus.set(famille, { version, usages: resultat });
    return resultat;
  }

  function typesDeFamille(famille: FamilleType): TypeAnnotation[] {
    return composerTypes(famille, stockes(famille), usages(famille).premieres);
  }

  function typeDe(famille: FamilleType, cle: string): TypeAnnotation {
    return typeParmi(famille, typesDeFamille(famille), cle);
  }

  async function ecrire(famille: FamilleType, liste: TypeAnnotation[]): Promise<void> {
    caches.set(famille, liste);
    signaler();
    await acces.setMeta(CLES_TYPES[famille], liste);
  }

  const sans = (liste: readonly TypeAnnotation[], ...cles: string[]): TypeAnnotation[] =>
    liste.filter((t) => !cles.includes(t.cle));

  async function creerType(famille: FamilleType, libelle: string, couleur: string): Promise<string | null> {
    await chargerTypes();
    const cle = nettoyerLibelle(libelle);
    if (cle === "") return null;
    const palette = PALETTES_ANNOTATION[famille];
    const teinte = palette.includes(couleur) ? couleur : palette[0];
    await ecrire(famille, [...sans(stockes(famille), cle), { cle, libelle: cle, couleur: teinte }]);
    return cle;
  }

  async function recolorerType(famille: FamilleType, cle: string, couleur: string): Promise<void> {
    await chargerTypes();
    if (!PALETTES_ANNOTATION[famille].includes(couleur)) return;
    const actuel = typeDe(famille, cle);
    await ecrire(famille, [...sans(stockes(famille), cle), { ...actuel, couleur }]);
  }

  async function renommerType(famille: FamilleType, ancienne: string, libelle: string): Promise<string | null> {
    await chargerTypes();
    const cle = nettoyerLibelle(libelle);
    if (cle === "" || cle === ancienne) return null;
    const { couleur } = typeDe(famille, ancienne);
    await ecrire(famille, [...sans(stockes(famille), ancienne, cle), { cle, libelle: cle, couleur }]);
    await retiqueterAnnotations(acces, famille, ancienne, cle);
    return cle;
  }

  async function retirerType(famille: FamilleType, cle: string): Promise<void> {
    await chargerTypes();
    const liste = stockes(famille);
    if (liste.some((t) => t.cle === cle)) await ecrire(famille, sans(liste, cle));
  }

  function compterUsages(famille: FamilleType, cle: string): number {
    return usages(famille).comptes.get(cle) ?? 0;
  }

  return {
    typesDeFamille,
    typeDe,
    chargerTypes,
    ecouterTypes(rappel) {
      ecouteurs.add(rappel);
      return () => void ecouteurs.delete(rappel);
    },
    creerType,
    recolorerType,
    renommerType,
    retirerType,
    compterUsages,
    estTypeIntegre,
    arreter() {
      for (const arret of arrets) if (typeof arret === "function") arret();
      ecouteurs.clear();
    },
  };
}

