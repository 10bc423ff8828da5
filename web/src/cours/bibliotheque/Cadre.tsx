// The frame every library page shares: the header (breadcrumb and the page's
// actions), the navigation column drawn into the shell's slot (the semester's
// subjects, one unfolded at a time, and the recent documents), and the
// found-files panel when it is plugged in. Also the small pieces the pages
// share: the cached tree, inline renaming, and the deletion of a tree row.
import { ChevronRight } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Link, useLocation } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api, type Arbre } from "../../api";
import { serviceChoix, serviceConfirmation } from "../../lib/dialogues";
import { traduire } from "../../lib/i18n";
import { couleurMatiere, emplacementNavigation } from "../../lib/widgets";
import { equivalentExistant } from "../../sync";
import { libelleDe, type TableArbre } from "../../lib/libelles";
import { branchements } from "./branchements";
import { creerAvecEquivalence } from "./creation";
import { EVENEMENT_RECENTS, recents } from "./preferences";
import { lienDe, miettes, recentsAffiches, sansLigne, type Place } from "./regles";

/** The cached subject tree. */
export function useArbre(): Arbre | undefined {
  return useSWR("tree", () => api.tree()).data;
}

/**
 * Whether the tree has been read in this run and no read is under way: a
 * value restored from the previous run's cache may miss rows made since, so a
 * page decides that its row is gone only from a fresh one. `utile` false (the
 * page found its row): answers false without looking, and the page is not
 * drawn again when a read of the tree starts and ends (the cache draws again
 * only for what was read).
 */
export function useArbreLu(utile = true): boolean {
  const etat = useSWR("tree", () => api.tree());
  return utile && etat.data !== undefined && !etat.isValidating;
}

/**
 * For lists of documents: the view cache compares a new answer with the old
 * by hashing both, which for thousands of documents costs more than drawing
 * the list again. A new answer is simply taken.
 */
export const LISTE_PAR_REFERENCE = { compare: (a: unknown, b: unknown) => a === b } as const;

/** Two rows whose own fields hold the same values (a document summary holds only plain values). */
function memesChamps(a: object, b: object): boolean {
  if (a === b) return true;
  const ca = Object.keys(a);
  if (ca.length !== Object.keys(b).length) return false;
  return ca.every((c) => (a as Record<string, unknown>)[c] === (b as Record<string, unknown>)[c]);
}

/**
 * For the short lists of a subject page (a group's documents, those in no
 * group): read again at each visit, an answer equal to the one kept, field by
 * field, keeps the kept one, so that the page's groups and documents are not
 * drawn again (a few dozen rows: cheaper to compare than to draw).
 */
export const LISTE_PAR_CONTENU = {
  compare: (a: { documents: readonly object[] } | undefined, b: { documents: readonly object[] } | undefined): boolean =>
    a === b || (a !== undefined && b !== undefined && a.documents.length === b.documents.length && a.documents.every((d, i) => memesChamps(d, b.documents[i]!))),
} as const;

/** Creation of a tree row after the equivalence check, then the tree read again. */
export function useCreation() {
  const confirmer = serviceConfirmation();
  const choisir = serviceChoix();
  const { mutate } = useSWRConfig();
  return useCallback(
    async (table: TableArbre, parentId: string | null, libelle: string, creer: (l: string) => Promise<unknown>) => {
      const propre = libelle.trim();
      if (propre === "") return;
      try {
        await creerAvecEquivalence(
          { equivalentExistant: (t, p, l) => equivalentExistant(t, p, l), libelleDe, confirmer, choisir },
          table,
          parentId,
          propre,
          creer,
        );
      } finally {
        await mutate("tree");
      }
    },
    [confirmer, choisir, mutate],
  );
}

export type NiveauBranche = "annee" | "semestre" | "matiere" | "groupe";

const TITRES_SUPPRESSION: Readonly<Record<NiveauBranche, string>> = {
  annee: "Supprimer l'année « {nom} » ?",
  semestre: "Supprimer le semestre « {nom} » ?",
  matiere: "Supprimer la matière « {nom} » ?",
  groupe: "Supprimer le groupe « {nom} » ?",
};

const SUPPRESSIONS: Readonly<Record<NiveauBranche, (id: string) => Promise<unknown>>> = {
  annee: (id) => api.deleteYear(id),
  semestre: (id) => api.deleteSemester(id),
  matiere: (id) => api.deleteSubject(id),
  groupe: (id) => api.deleteChapter(id),
};

/** Deleting a branch of the tree: asked first, gone from the screen at once, the tree read again whatever happens. */
export function useSuppressionBranche() {
  const confirmer = serviceConfirmation();
  const { mutate } = useSWRConfig();
  return useCallback(
    async (niveau: NiveauBranche, id: string, nom: string) => {
      const oui = await confirmer({
        title: traduire(TITRES_SUPPRESSION[niveau], { nom }),
        message: traduire(
          "Ses documents et ses paquets ne sont pas supprimés : ils restent dans Velunara, sans rangement, et tu les retrouves dans les listes de ménage pour les ranger ailleurs ou les supprimer.",
        ),
        okLabel: traduire("Supprimer définitivement"),
        danger: true,
      });
      if (!oui) return;
      await mutate("tree", (arbre: Arbre | undefined) => (arbre ? sansLigne(arbre, id) : arbre), { revalidate: false });
      try {
        await SUPPRESSIONS[niveau](id);
      } catch (erreur) {
        console.error("[bibliotheque] suppression refusée", erreur);
      } finally {
        await mutate("tree");
      }
    },
    [confirmer, mutate],
  );
}

/**
 * A name renamed in place: the pencil opens a field; Enter or leaving it
 * saves a changed, non-empty text; Escape restores the name.
 */
export function NomEditable({
  nom,
  lien,
  enregistrer,
  className,
}: {
  readonly nom: string;
  readonly lien?: string | null;
  readonly enregistrer: (nom: string) => unknown;
  readonly className?: string;
}) {
  const [edition, setEdition] = useState<string | null>(null);
  // The field's blur also comes when it leaves the screen after Enter or Escape: only the first ending counts.
  const fini = useRef(false);
  const commencer = () => {
    fini.current = false;
    setEdition(nom);
  };
  const finir = (garder: boolean) => {
    if (fini.current) return;
    fini.current = true;
    const texte = edition?.trim() ?? "";
    setEdition(null);
    if (garder && texte !== "" && texte !== nom) void enregistrer(texte);
  };
  if (edition !== null) {
    return (
      <input
        className={`bib-renommage ${className ?? ""}`}
        value={edition}
        autoFocus
        aria-label={traduire("Renommer")}
        onChange={(e) => setEdition(e.target.value)}
        onBlur={() => finir(true)}
        onKeyDown={(e: KeyboardEvent<HTMLInputElement>) => {
          if (e.key === "Enter") finir(true);
          else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            finir(false);
          }
        }}
      />
    );
  }
  return (
    <span className={`bib-nom ${className ?? ""}`}>
      {lien ? <Link to={lien}>{nom}</Link> : <span>{nom}</span>}
      <button type="button" className="bib-icone" title={traduire("Renommer")} aria-label={traduire("Renommer")} onClick={commencer}>
        ✎
      </button>
    </span>
  );
}

function NavigationSemestre({ place }: { readonly place: Place }) {
  const slot = emplacementNavigation();
  const { pathname } = useLocation();
  const [liste, setListe] = useState(recents);
  // Every document is read only when there are recents to show.
  const documents = useSWR(liste.length > 0 ? "alldocs" : null, () => api.listDocuments(), LISTE_PAR_REFERENCE).data?.documents;
  const [ouverte, setOuverte] = useState<string | null>(place.matiere?.id ?? null);
  useEffect(() => setOuverte(place.matiere?.id ?? null), [place.matiere?.id]);
  useEffect(() => {
    const relire = () => setListe(recents());
    window.addEventListener(EVENEMENT_RECENTS, relire);
    return () => window.removeEventListener(EVENEMENT_RECENTS, relire);
  }, []);
  const semestre = place.semestre;
  if (!slot || !semestre) return null;
  const titre = place.annee ? `${place.annee.label} · ${semestre.label}` : semestre.label;
  const affiches = recentsAffiches(liste, documents ?? []);
  return createPortal(
    <div className="bib-navigation">
      <Link className="bib-nav-titre" to={lienDe("semestre", semestre.id)} title={traduire("Toutes les matières du semestre")}>
        {titre}
      </Link>
      <ul className="bib-nav-matieres">
        {semestre.subjects.map((m, i) => {
          const lien = lienDe("matiere", m.id);
          const depliee = ouverte === m.id;
          return (
            <li key={m.id}>
              <Link to={lien} className={pathname === lien ? "bib-nav-matiere active" : "bib-nav-matiere"}>
                <span className="bib-pastille" style={{ background: couleurMatiere(m.color, i) }} />
                <span>{m.name}</span>
              </Link>
              {m.chapters.length > 0 && (
                <button type="button" className="bib-nav-deplier" onClick={() => setOuverte(depliee ? null : m.id)}>
                  {traduire(depliee ? "Replier" : "Voir les groupes")}
                </button>
              )}
              {depliee && (
                <ul className="bib-nav-groupes">
                  {m.chapters.map((c) => (
                    <li key={c.id}>
                      <Link to={lienDe("groupe", c.id)}>{c.name}</Link>
                    </li>
                  ))}
                </ul>
              )}
            </li>
          );
        })}
      </ul>
      {affiches.length > 0 && (
        <div className="bib-nav-recents">
          <div className="bib-nav-sous-titre">{traduire("Récents")}</div>
          <ul>
            {affiches.map((r) => (
              <li key={r.doc}>
                <Link to={`${lienDe("groupe", r.groupe)}?doc=${encodeURIComponent(r.doc)}`}>{r.titre}</Link>
              </li>
            ))}
          </ul>
        </div>
      )}
    </div>,
    slot,
  );
}

/** The frame of a library page: header with breadcrumb and actions, navigation column, found-files panel, body. */
export function CadreBibliotheque({
  place,
  actions,
  children,
}: {
  readonly place: Place;
  readonly actions?: ReactNode;
  readonly children?: ReactNode;
}) {
  const { mutate } = useSWRConfig();
  const { PanneauTrouves } = branchements();
  const trail = miettes(place, traduire("Cours"));
  return (
    <section className="bibliotheque">
      <header className="bib-entete">
        <nav className="bib-miettes" aria-label={traduire("Fil d'Ariane")}>
          {trail.map((m, i) => (
            <span key={i} className="bib-miette">
              {i > 0 && <ChevronRight size={13} aria-hidden />}
              {m.lien ? <Link to={m.lien}>{m.libelle}</Link> : <span aria-current="page">{m.libelle}</span>}
            </span>
          ))}
        </nav>
        <div className="bib-actions">{actions}</div>
      </header>
      {PanneauTrouves && <PanneauTrouves surFin={() => void mutate(() => true)} />}
      <NavigationSemestre place={place} />
      {children}
    </section>
  );
}
