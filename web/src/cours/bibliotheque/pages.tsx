// The five library pages: years, semesters of a year, subjects of a semester,
// groups of a subject (with its documents without group), and a group. They
// read through the view cache ("tree", "alldocs", "subjdocs:" + subject,
// "docs:" + group), write through the facade, then ask the cache to read
// again; their decisions (place, statistics, order) are in regles.ts.
import {
  DndContext,
  PointerSensor,
  pointerWithin,
  rectIntersection,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
} from "@dnd-kit/core";
import { SortableContext, rectSortingStrategy, useSortable } from "@dnd-kit/sortable";
import { CSS } from "@dnd-kit/utilities";
import { Folder } from "lucide-react";
import { memo, useCallback, useEffect, useRef, useState, type ChangeEvent, type MouseEvent, type ReactNode } from "react";
import { Link, Navigate, useNavigate, useParams, useSearchParams } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api, type Arbre, type ChapitreArbre, type DocumentResume, type MatiereArbre } from "../../api";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { GardePortrait, PALETTE_MATIERES, couleurMatiere } from "../../lib/widgets";
import { importDansRangement as importDansLeGroupe } from "..";
import "./bibliotheque.css";
import { branchements } from "./branchements";
import { CadreBibliotheque, LISTE_PAR_CONTENU, LISTE_PAR_REFERENCE, NomEditable, useArbre, useArbreLu, useCreation, useSuppressionBranche } from "./Cadre";
import { CartesDocuments, useFinDeGlisser, useIdsTriables } from "./Documents";
import { POIGNEE_14, POUBELLE_14 } from "./icones";
import { choisirVueMatieres, noterRecent, oublierSemestre, retenirSemestre, vueMatieres, type VueMatieres } from "./preferences";
import {
  arbreReordonne,
  deplacer,
  finDuJourLocal,
  lienDe,
  placeDans,
  statsVides,
  statutMatiere,
  type Place,
  type StatsMatiere,
} from "./regles";

// A drag starts after 6 pixels, so that a click on a grip or a link stays a click.
const OPTIONS_POINTEUR = { activationConstraint: { distance: 6 } };

// The target under the pointer (a document before the group card around it), else the one overlapped most.
const collision: CollisionDetection = (args) => {
  const groupe = String(args.active.id).startsWith("g:");
  // A group is only ever dropped among groups.
  const cibles = groupe ? args.droppableContainers.filter((c) => String(c.id).startsWith("g:")) : args.droppableContainers;
  const sous = pointerWithin({ ...args, droppableContainers: cibles });
  if (sous.length === 0) return rectIntersection({ ...args, droppableContainers: cibles });
  const doc = sous.find((c) => String(c.id).startsWith("d:") && c.id !== args.active.id);
  return doc ? [doc] : sous.filter((c) => c.id !== args.active.id).slice(0, 1);
};

function useCapteurs() {
  return useSensors(useSensor(PointerSensor, OPTIONS_POINTEUR));
}

function Kicker({ children }: { readonly children: ReactNode }) {
  return <div className="bib-kicker">{children}</div>;
}

function BoutonImport({ desactive, semesterId, subjectId }: { desactive: boolean; semesterId?: string | null; subjectId?: string | null }) {
  const Bouton = branchements().BoutonImport;
  return Bouton ? <Bouton desactive={desactive} semesterId={semesterId ?? null} subjectId={subjectId ?? null} /> : null;
}

function Poubelle({ titre, onClick }: { readonly titre: string; readonly onClick: () => void }) {
  return (
    <button type="button" className="bib-icone" title={titre} aria-label={titre} onClick={onClick}>
      {POUBELLE_14}
    </button>
  );
}

// ---- Years ----

export function LibraryYears() {
  const arbre = useArbre();
  const saisir = serviceSaisie();
  const creer = useCreation();
  const supprimer = useSuppressionBranche();
  const { mutate } = useSWRConfig();
  const Carnet = branchements().CarnetSansTableau;
  const annees = arbre?.years ?? [];
  const nouvelle = async () => {
    const label = await saisir({ title: traduire("Nouvelle année (ex. DFGSM2 2025-2026)") });
    if (label) await creer("academic_years", null, label, (l) => api.createYear(l));
  };
  return (
    <CadreBibliotheque
      place={placeDans(arbre, { niveau: "racine" })}
      actions={
        <>
          <BoutonImport desactive={annees.length === 0} />
          <button type="button" className="btn-add" onClick={() => void nouvelle()}>
            {traduire("Année")}
          </button>
        </>
      }
    >
      {Carnet && <Carnet place="cours" />}
      {arbre && annees.length === 0 && <p className="bib-vide">{traduire("Crée une année pour commencer.")}</p>}
      <ul className="bib-grille">
        {annees.map((a) => (
          <li key={a.id} className="bib-carte" data-id={a.id}>
            <Kicker>{traduire("Année")}</Kicker>
            <NomEditable
              nom={a.label}
              lien={lienDe("annee", a.id)}
              enregistrer={(l) => api.renameYear(a.id, l).finally(() => void mutate("tree"))}
            />
            <div className="bib-compte">{pluriel(a.semesters.length, "{n} semestre", "{n} semestres")}</div>
            <Poubelle titre={traduire("Supprimer")} onClick={() => void supprimer("annee", a.id, a.label)} />
          </li>
        ))}
      </ul>
    </CadreBibliotheque>
  );
}

// ---- Semesters ----

export function LibrarySemesters() {
  const { yearId = "" } = useParams();
  const arbre = useArbre();
  const saisir = serviceSaisie();
  const creer = useCreation();
  const supprimer = useSuppressionBranche();
  const { mutate } = useSWRConfig();
  const lu = useArbreLu();
  const place = placeDans(arbre, { niveau: "annee", id: yearId });
  if (lu && !place.annee) return <Navigate to="/library" replace />;
  const semestres = place.annee?.semesters ?? [];
  const nouveau = async () => {
    const label = await saisir({ title: traduire("Nouveau semestre (ex. S1)") });
    if (label) await creer("semesters", yearId, label, (l) => api.createSemester(yearId, l));
  };
  return (
    <CadreBibliotheque
      place={place}
      actions={
        <button type="button" className="btn-add" onClick={() => void nouveau()}>
          {traduire("Semestre")}
        </button>
      }
    >
      <ul className="bib-grille">
        {semestres.map((s) => (
          <li key={s.id} className="bib-carte" data-id={s.id}>
            <Kicker>{traduire("Semestre")}</Kicker>
            <NomEditable
              nom={s.label}
              lien={lienDe("semestre", s.id)}
              enregistrer={(l) => api.renameSemester(s.id, l).finally(() => void mutate("tree"))}
            />
            <div className="bib-compte">{pluriel(s.subjects.length, "{n} matière", "{n} matières")}</div>
            <Poubelle titre={traduire("Supprimer")} onClick={() => void supprimer("semestre", s.id, s.label)} />
          </li>
        ))}
      </ul>
    </CadreBibliotheque>
  );
}

// ---- Subjects ----

/** The card statistics of every subject, read again on each change of the data (every cached view is). */
function useStatistiques(): Readonly<Record<string, StatsMatiere>> {
  return useSWR("subjstats", () => api.subjectStats(finDuJourLocal(Date.now()))).data ?? {};
}

function Jauge({ s }: { readonly s: StatsMatiere }) {
  const parts: [string, number][] = [
    ["neuves", s.neuves],
    ["apprentissage", s.apprentissage],
    ["jeunes", s.jeunes],
    ["mures", s.mures],
  ];
  const titre =
    s.total > 0
      ? traduire("{neuves} neuves · {apprentissage} en apprentissage · {jeunes} jeunes · {mures} mûres", {
          neuves: s.neuves,
          apprentissage: s.apprentissage,
          jeunes: s.jeunes,
          mures: s.mures,
        })
      : undefined;
  return (
    <div className="bib-jauge" title={titre}>
      {s.total > 0 && parts.map(([cle, n]) => <span key={cle} className={`bib-jauge-${cle}`} style={{ width: `${(100 * n) / s.total}%` }} />)}
    </div>
  );
}

function texteStatut(s: StatsMatiere): string {
  const statut = statutMatiere(s);
  switch (statut.cle) {
    case "aRevoir":
      return traduire("{n} à revoir aujourd'hui", { n: statut.n });
    case "nouvelles":
      return pluriel(statut.n, "{n} nouvelle carte", "{n} nouvelles cartes");
    case "aJour":
      return traduire("À jour");
    case "sansCartes":
      return traduire("Pas encore de cartes");
    case "pasCommencee":
      return traduire("Pas encore commencée");
  }
}

function ChoixCouleur({ valeur, choisir }: { readonly valeur: string; readonly choisir: (c: string) => void }) {
  return (
    <div className="bib-couleurs" role="radiogroup" aria-label={traduire("Couleur")}>
      {PALETTE_MATIERES.map((c) => (
        <button
          key={c}
          type="button"
          role="radio"
          aria-checked={c === valeur}
          aria-label={c}
          className={c === valeur ? "bib-couleur choisie" : "bib-couleur"}
          style={{ background: c }}
          onClick={() => choisir(c)}
        />
      ))}
    </div>
  );
}

function CarteMatiere({
  matiere,
  index,
  stats,
  supprimer,
  filtrerClic,
}: {
  readonly matiere: MatiereArbre;
  readonly index: number;
  readonly stats: StatsMatiere;
  readonly supprimer: () => void;
  readonly filtrerClic: (e: { preventDefault(): void }) => void;
}) {
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: matiere.id });
  const { mutate } = useSWRConfig();
  const couleur = couleurMatiere(matiere.color, index);
  const [edition, setEdition] = useState<{ nom: string; couleur: string } | null>(null);
  const enregistrer = async () => {
    if (!edition) return;
    const nom = edition.nom.trim() || matiere.name;
    setEdition(null);
    try {
      await api.updateSubject(matiere.id, { name: nom, color: edition.couleur });
    } finally {
      await mutate("tree");
    }
  };
  return (
    <li
      ref={setNodeRef}
      className="bib-carte bib-matiere"
      data-id={matiere.id}
      style={{ transform: CSS.Transform.toString(transform), transition, borderTopColor: couleur }}
    >
      <button type="button" className="bib-poignee" title={traduire("Glisser pour réordonner")} {...attributes} {...listeners}>
        {POIGNEE_14}
      </button>
      {edition ? (
        <div className="bib-edition">
          <input
            value={edition.nom}
            autoFocus
            aria-label={traduire("Nom de la matière (ex. Anatomie)")}
            onChange={(e) => setEdition({ ...edition, nom: e.target.value })}
            onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), setEdition(null))}
          />
          <ChoixCouleur valeur={edition.couleur} choisir={(c) => setEdition({ ...edition, couleur: c })} />
          <button type="button" className="btn-add" onClick={() => void enregistrer()}>
            {traduire("Enregistrer")}
          </button>
          <button type="button" className="link" onClick={() => setEdition(null)}>
            {traduire("Annuler")}
          </button>
        </div>
      ) : (
        <Link to={lienDe("matiere", matiere.id)} className="bib-matiere-lien" onClick={filtrerClic} style={{ color: couleur }}>
          <Folder size={18} aria-hidden />
          <span className="bib-matiere-nom">{matiere.name}</span>
        </Link>
      )}
      <div className="bib-compte">
        {pluriel(matiere.chapters.length, "{n} groupe", "{n} groupes")} · {pluriel(stats.polys, "{n} poly", "{n} polys")}
      </div>
      <div className="bib-cartes">
        {traduire("Cartes")} <strong>{stats.total > 0 ? stats.total : traduire("aucune")}</strong>
      </div>
      <Jauge s={stats} />
      <div className={stats.aRevoir > 0 ? "bib-statut du" : "bib-statut"}>{texteStatut(stats)}</div>
      <div className="bib-carte-actions">
        <button
          type="button"
          className="bib-icone"
          title={traduire("Renommer / changer la couleur")}
          aria-label={traduire("Renommer / changer la couleur")}
          onClick={() => setEdition({ nom: matiere.name, couleur })}
        >
          ✎
        </button>
        <Poubelle titre={traduire("Supprimer")} onClick={supprimer} />
      </div>
    </li>
  );
}

function FormulaireMatiere({ couleurInitiale, creer, fermer }: { couleurInitiale: string; creer: (nom: string, couleur: string) => void; fermer: () => void }) {
  const [nom, setNom] = useState("");
  const [couleur, setCouleur] = useState(couleurInitiale);
  return (
    <form
      className="bib-formulaire"
      onSubmit={(e) => {
        e.preventDefault();
        if (nom.trim() === "") return;
        creer(nom, couleur);
        fermer();
      }}
      onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), fermer())}
    >
      <input value={nom} autoFocus placeholder={traduire("Nom de la matière (ex. Anatomie)")} onChange={(e) => setNom(e.target.value)} />
      <ChoixCouleur valeur={couleur} choisir={setCouleur} />
      <button type="submit" className="btn-add" disabled={nom.trim() === ""}>
        {traduire("Créer")}
      </button>
      <button type="button" className="link" onClick={fermer}>
        {traduire("Annuler")}
      </button>
    </form>
  );
}

export function LibrarySubjects() {
  const { semesterId = "" } = useParams();
  const navigate = useNavigate();
  const arbre = useArbre();
  const creer = useCreation();
  const supprimer = useSuppressionBranche();
  const { mutate } = useSWRConfig();
  const stats = useStatistiques();
  const capteurs = useCapteurs();
  const glisser = useFinDeGlisser();
  const [vue, setVue] = useState<VueMatieres>(vueMatieres);
  const [formulaire, setFormulaire] = useState(false);
  const lu = useArbreLu();
  const place = placeDans(arbre, { niveau: "semestre", id: semesterId });
  const existe = place.semestre !== null;
  useEffect(() => {
    if (existe) retenirSemestre(semesterId);
    else if (lu) {
      oublierSemestre();
      void navigate("/library", { replace: true });
    }
  }, [existe, lu, semesterId, navigate]);
  const matieres = place.semestre?.subjects ?? [];
  const choisirVue = (v: VueMatieres) => {
    setVue(v);
    choisirVueMatieres(v);
  };
  const finGlisser = (e: DragEndEvent) => {
    glisser.marquer();
    if (!e.over || e.active.id === e.over.id) return;
    const ordre = deplacer(
      matieres.map((m) => m.id),
      String(e.active.id),
      String(e.over.id),
    );
    void (async () => {
      await mutate("tree", (a: Arbre | undefined) => a && arbreReordonne(a, { semesterId }, ordre), { revalidate: false });
      try {
        await api.reorderSubjects(semesterId, ordre);
      } finally {
        await mutate("tree");
      }
    })();
  };
  return (
    <CadreBibliotheque
      place={place}
      actions={
        <>
          <div className="bib-bascule" role="group" aria-label={traduire("Affichage des matières")}>
            <button type="button" aria-pressed={vue === "blocs"} onClick={() => choisirVue("blocs")}>
              {traduire("Blocs")}
            </button>
            <button type="button" aria-pressed={vue === "lignes"} onClick={() => choisirVue("lignes")}>
              {traduire("Lignes")}
            </button>
          </div>
          <BoutonImport desactive={false} semesterId={semesterId} />
          <button type="button" className="btn-add" onClick={() => setFormulaire(true)}>
            {traduire("Matière")}
          </button>
        </>
      }
    >
      {formulaire && (
        <FormulaireMatiere
          couleurInitiale={PALETTE_MATIERES[matieres.length % PALETTE_MATIERES.length]!}
          fermer={() => setFormulaire(false)}
          creer={(nom, couleur) => void creer("subjects", semesterId, nom, (n) => api.createSubject(semesterId, n, couleur))}
        />
      )}
      {vue === "blocs" ? (
        <DndContext sensors={capteurs} onDragEnd={finGlisser}>
          <SortableContext items={matieres.map((m) => m.id)} strategy={rectSortingStrategy}>
            <ul className="bib-grille">
              {matieres.map((m, i) => (
                <CarteMatiere
                  key={m.id}
                  matiere={m}
                  index={i}
                  stats={stats[m.id] ?? statsVides()}
                  supprimer={() => void supprimer("matiere", m.id, m.name)}
                  filtrerClic={glisser.filtrer}
                />
              ))}
            </ul>
          </SortableContext>
        </DndContext>
      ) : (
        <div className="bib-lignes">
          <div className="bib-ligne bib-ligne-tete">
            <span>{traduire("Matière")}</span>
            <span>{traduire("Groupes")}</span>
            <span>{traduire("Cartes")}</span>
          </div>
          {matieres.map((m, i) => {
            const s = stats[m.id] ?? statsVides();
            return (
              <Link key={m.id} to={lienDe("matiere", m.id)} className="bib-ligne" data-id={m.id}>
                <span>
                  <span className="bib-pastille" style={{ background: couleurMatiere(m.color, i) }} /> {m.name}
                </span>
                <span>{m.chapters.length}</span>
                <span>
                  {s.total > 0 ? (
                    <>
                      <Jauge s={s} /> <span className={s.aRevoir > 0 ? "bib-du" : undefined}>{s.aRevoir}</span>
                    </>
                  ) : (
                    traduire("pas de cartes")
                  )}
                </span>
              </Link>
            );
          })}
          <p className="bib-note">{traduire("Le chiffre orange compte les cartes à revoir aujourd'hui.")}</p>
        </div>
      )}
    </CadreBibliotheque>
  );
}

// ---- Groups of a subject ----

type ListeDocs = { documents: DocumentResume[] };

function useDocs(cle: string, lire: () => Promise<ListeDocs>): DocumentResume[] | undefined {
  return useSWR(cle, lire, LISTE_PAR_CONTENU).data?.documents;
}

/**
 * A link's click as the router's links take it (a plain left click opens the
 * page inside the window), for the rows drawn by the hundred, where the
 * router's link component cost as much as the row's own drawing. The address
 * is the anchor's `href`; `filtrer` may cancel the click first.
 */
function useClicDeLien(filtrer: (e: { preventDefault(): void }) => void): (e: MouseEvent<HTMLAnchorElement>) => void {
  const naviguer = useNavigate();
  return useCallback(
    (e: MouseEvent<HTMLAnchorElement>) => {
      filtrer(e);
      if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey || e.ctrlKey || e.shiftKey) return;
      e.preventDefault();
      void naviguer(e.currentTarget.getAttribute("href")!);
    },
    [filtrer, naviguer],
  );
}

/** A group's document; drawn again only when its row changed (its props stay the same otherwise). */
const DocumentDeGroupe = memo(function DocumentDeGroupe({
  doc,
  groupe,
  cle,
  supprimer,
  cliquerLien,
}: {
  readonly doc: DocumentResume;
  readonly groupe: string;
  readonly cle: string;
  readonly supprimer: (doc: DocumentResume, cle: string) => void;
  readonly cliquerLien: (e: MouseEvent<HTMLAnchorElement>) => void;
}) {
  const { attributes, listeners, setNodeRef, transform, transition } = useSortable({ id: `d:${doc.id}`, data: { doc } });
  const Ronds = branchements().RondsMoyens;
  return (
    <li
      ref={setNodeRef}
      className="bib-groupe-doc"
      data-doc={doc.id}
      style={{ transform: CSS.Transform.toString(transform), transition }}
      {...attributes}
      {...listeners}
    >
      {/* The same anchor as the router's link draws. */}
      <a href={`${lienDe("groupe", groupe)}?doc=${encodeURIComponent(doc.id)}`} data-discover="true" onClick={cliquerLien}>
        <span className="bib-doc-type">{traduire(doc.kind === "pdf" ? "PDF" : doc.kind === "image" ? "Image" : "Fichier")}</span>{" "}
        {doc.title}
      </a>
      {Ronds && <Ronds documentId={doc.id} />}
      <Poubelle titre={traduire("Supprimer ce document")} onClick={() => supprimer(doc, cle)} />
    </li>
  );
});

function CarteGroupe({
  groupe,
  supprimerGroupe,
  supprimerDocument,
  filtrerClic,
  cliquerLien,
}: {
  readonly groupe: ChapitreArbre;
  readonly supprimerGroupe: () => void;
  readonly supprimerDocument: (doc: DocumentResume, cle: string) => void;
  readonly filtrerClic: (e: { preventDefault(): void }) => void;
  readonly cliquerLien: (e: MouseEvent<HTMLAnchorElement>) => void;
}) {
  const cle = `docs:${groupe.id}`;
  const lus = useDocs(cle, () => api.listDocuments({ chapterId: groupe.id }));
  // Until its list is read, a group says neither that it is empty nor a count.
  const docs = lus ?? [];
  const ids = useIdsTriables(docs.map((d) => `d:${d.id}`));
  const { attributes, listeners, setNodeRef, transform, transition, isOver } = useSortable({ id: `g:${groupe.id}` });
  const { mutate } = useSWRConfig();
  return (
    <li
      ref={setNodeRef}
      className={isOver ? "bib-carte bib-groupe survol" : "bib-carte bib-groupe"}
      data-id={groupe.id}
      style={{ transform: CSS.Transform.toString(transform), transition }}
    >
      <div className="bib-groupe-tete">
        <button type="button" className="bib-poignee" title={traduire("Glisser pour réordonner")} {...attributes} {...listeners}>
          {POIGNEE_14}
        </button>
        <NomEditable
          nom={groupe.name}
          lien={lienDe("groupe", groupe.id)}
          enregistrer={(n) => api.renameChapter(groupe.id, n).finally(() => void mutate("tree"))}
        />
        <Poubelle titre={traduire("Supprimer")} onClick={supprimerGroupe} />
      </div>
      <SortableContext items={ids} strategy={rectSortingStrategy}>
        <ul className="bib-groupe-docs">
          {docs.map((d) => (
            <DocumentDeGroupe key={d.id} doc={d} groupe={groupe.id} cle={cle} supprimer={supprimerDocument} cliquerLien={cliquerLien} />
          ))}
        </ul>
      </SortableContext>
      {lus?.length === 0 && (
        <p className="bib-vide">{traduire("Rien encore ici. « Importer », dans le groupe, y met un PDF. Un poly d'un autre groupe s'y glisse aussi.")}</p>
      )}
      <Link className="bib-groupe-pied" to={lienDe("groupe", groupe.id)} onClick={filtrerClic}>
        {lus ? `${pluriel(lus.length, "{n} document", "{n} documents")} · ${traduire("Ouvrir")}` : traduire("Ouvrir")}
      </Link>
    </li>
  );
}

/** Which list a document id is in, from the cached lists of the subject page. */
function listeDuDocument(lire: (cle: string) => ListeDocs | undefined, cles: readonly string[], doc: string): string | null {
  for (const cle of cles) if (lire(cle)?.documents.some((d) => d.id === doc)) return cle;
  return null;
}

/**
 * A subject's documents in no group. Its own component: its list read again
 * (at each visit) draws this section again, not the page's groups.
 */
function NonClasses({ subjectId, cle, groupes }: { readonly subjectId: string; readonly cle: string; readonly groupes: readonly ChapitreArbre[] }) {
  const sansGroupe = useDocs(cle, () => api.listDocuments({ subjectId })) ?? [];
  if (sansGroupe.length === 0) return null;
  return (
    <section className="bib-non-classes">
      <h2>{traduire("Non classés · à ranger dans un groupe")}</h2>
      {groupes.length > 0 && <p className="bib-note">{traduire("Glisse-les par leur poignée sur un encadré de groupe, ou passe par le « ⋯ » de la vignette.")}</p>}
      <CartesDocuments documents={sansGroupe} groupes={groupes} cle={cle} />
    </section>
  );
}

export function LibrarySubjectGroupes() {
  const { subjectId = "" } = useParams();
  const arbre = useArbre();
  const saisir = serviceSaisie();
  const confirmer = serviceConfirmation();
  const creer = useCreation();
  const supprimer = useSuppressionBranche();
  const { mutate, cache } = useSWRConfig();
  const capteurs = useCapteurs();
  const glisser = useFinDeGlisser();
  const cliquerLien = useClicDeLien(glisser.filtrer);
  const place = placeDans(arbre, { niveau: "matiere", id: subjectId });
  const lu = useArbreLu(!place.matiere);
  const semestre = place.semestre?.id;
  useEffect(() => {
    if (semestre) retenirSemestre(semestre);
  }, [semestre]);
  const cleSans = `subjdocs:${subjectId}`;
  const idsGroupes = useIdsTriables((place.matiere?.chapters ?? []).map((g) => `g:${g.id}`));
  // The documents' rows take the deletion through a function that stays the same (set below).
  const suppressionDocument = useRef<(d: DocumentResume, cle: string) => Promise<void>>(async () => undefined);
  const supprimerUnDocument = useCallback((d: DocumentResume, cle: string) => void suppressionDocument.current(d, cle), []);
  if (lu && !place.matiere) return <Navigate to="/library" replace />;
  const groupes = place.matiere?.chapters ?? [];
  const cles = [cleSans, ...groupes.map((g) => `docs:${g.id}`)];
  const lire = (cle: string) => cache.get(cle)?.data as ListeDocs | undefined;
  const relireListes = () => cles.forEach((c) => void mutate(c));

  const nouveau = async () => {
    const nom = await saisir({ title: traduire("Nouveau groupe") });
    if (nom) await creer("chapters", subjectId, nom, (n) => api.createChapter(subjectId, n));
  };
  const supprimerDocument = async (doc: DocumentResume, cle: string) => {
    const oui = await confirmer({
      title: traduire("Supprimer « {nom} » ?", { nom: doc.title }),
      message: traduire("Le fichier du document, ses passages de lecture et le document lui-même seront supprimés. Action irréversible."),
      okLabel: traduire("Supprimer définitivement"),
      danger: true,
    });
    if (!oui) return;
    await mutate(cle, (v: ListeDocs | undefined) => v && { documents: v.documents.filter((d) => d.id !== doc.id) }, { revalidate: false });
    try {
      await api.deleteDocument(doc.id);
    } catch (e) {
      console.error("[bibliotheque] suppression du document refusée", e);
    } finally {
      relireListes();
      void mutate("alldocs");
    }
  };
  const deplacerDocument = async (doc: string, de: string, versGroupe: string) => {
    const vers = `docs:${versGroupe}`;
    const moved = lire(de)?.documents.find((d) => d.id === doc);
    if (!moved) return;
    await mutate(de, (v: ListeDocs | undefined) => v && { documents: v.documents.filter((d) => d.id !== doc) }, { revalidate: false });
    await mutate(vers, (v: ListeDocs | undefined) => ({ documents: [...(v?.documents ?? []), { ...moved, chapterId: versGroupe }] }), {
      revalidate: false,
    });
    try {
      await api.updateDocument(doc, { chapterId: versGroupe });
    } finally {
      relireListes();
      void mutate("alldocs");
    }
  };
  suppressionDocument.current = supprimerDocument;
  const finGlisser = (e: DragEndEvent) => {
    glisser.marquer();
    const over = e.over ? String(e.over.id) : null;
    const actif = String(e.active.id);
    if (!over || over === actif) return;
    if (actif.startsWith("g:")) {
      if (!over.startsWith("g:")) return;
      const ordre = deplacer(
        groupes.map((g) => g.id),
        actif.slice(2),
        over.slice(2),
      );
      void (async () => {
        await mutate("tree", (a: Arbre | undefined) => a && arbreReordonne(a, { subjectId }, ordre), { revalidate: false });
        await api.reorderChapters(subjectId, ordre).catch(() => undefined);
        await mutate("tree");
      })();
      return;
    }
    const doc = actif.slice(2);
    const de = listeDuDocument(lire, cles, doc);
    if (!de) return;
    if (over.startsWith("g:")) {
      if (`docs:${over.slice(2)}` !== de) void deplacerDocument(doc, de, over.slice(2));
      return;
    }
    const autre = over.slice(2);
    const sa = listeDuDocument(lire, cles, autre);
    if (sa === de) {
      const ordre = deplacer(lire(de)!.documents.map((d) => d.id), doc, autre);
      const parId = new Map(lire(de)!.documents.map((d) => [d.id, d]));
      void (async () => {
        await mutate(de, { documents: ordre.map((id) => parId.get(id)!) }, { revalidate: false });
        await api.reorderDocuments(ordre).catch(() => undefined);
        void mutate(de);
      })();
    } else if (sa && sa !== cleSans) void deplacerDocument(doc, de, sa.slice("docs:".length));
  };
  return (
    <CadreBibliotheque
      place={place}
      actions={
        <>
          <BoutonImport desactive={false} subjectId={subjectId} />
          <button type="button" className="btn-add" onClick={() => void nouveau()}>
            {traduire("Groupe")}
          </button>
        </>
      }
    >
      {arbre && groupes.length === 0 && <p className="bib-vide">{traduire("Ajoute un groupe : les documents se rangent dedans.")}</p>}
      <DndContext sensors={capteurs} collisionDetection={collision} onDragEnd={finGlisser}>
        <SortableContext items={idsGroupes} strategy={rectSortingStrategy}>
          <ul className="bib-grille bib-groupes">
            {groupes.map((g) => (
              <CarteGroupe
                key={g.id}
                groupe={g}
                supprimerGroupe={() => void supprimer("groupe", g.id, g.name)}
                supprimerDocument={supprimerUnDocument}
                filtrerClic={glisser.filtrer}
                cliquerLien={cliquerLien}
              />
            ))}
          </ul>
        </SortableContext>
        <NonClasses subjectId={subjectId} cle={cleSans} groupes={groupes} />
      </DndContext>
    </CadreBibliotheque>
  );
}

// ---- A group ----

/** Until the group workspace is plugged in: the group's documents as cards, in their own order. */
function DocumentsDuGroupe({ chapterId, groupes }: { readonly chapterId: string; readonly groupes: readonly ChapitreArbre[] }) {
  const cle = `docs:${chapterId}`;
  const docs = useDocs(cle, () => api.listDocuments({ chapterId })) ?? [];
  const capteurs = useCapteurs();
  const { mutate } = useSWRConfig();
  const finGlisser = (e: DragEndEvent) => {
    if (!e.over || e.active.id === e.over.id) return;
    const ordre = deplacer(
      docs.map((d) => `d:${d.id}`),
      String(e.active.id),
      String(e.over.id),
    ).map((id) => id.slice(2));
    const parId = new Map(docs.map((d) => [d.id, d]));
    void (async () => {
      await mutate(cle, { documents: ordre.map((id) => parId.get(id)!) }, { revalidate: false });
      await api.reorderDocuments(ordre).catch(() => undefined);
      void mutate(cle);
    })();
  };
  return (
    <DndContext sensors={capteurs} onDragEnd={finGlisser}>
      <CartesDocuments documents={docs} groupes={groupes.filter((g) => g.id !== chapterId)} cle={cle} />
    </DndContext>
  );
}

export function LibraryGroupe() {
  const { chapterId = "" } = useParams();
  const [recherche] = useSearchParams();
  const doc = recherche.get("doc");
  const arbre = useArbre();
  const { mutate } = useSWRConfig();
  const lu = useArbreLu();
  const place: Place = placeDans(arbre, { niveau: "groupe", id: chapterId });
  const semestre = place.semestre?.id;
  const [importEnCours, setImportEnCours] = useState(false);
  const [erreur, setErreur] = useState<string | null>(null);
  const fichiers = useRef<HTMLInputElement>(null);
  const { EspaceGroupe, importDansRangement } = branchements();
  const rangement = importDansLeGroupe(chapterId, () => void mutate(`docs:${chapterId}`));
  useEffect(() => {
    if (semestre) retenirSemestre(semestre);
  }, [semestre]);
  const docsDuGroupe = useSWR(`docs:${chapterId}`, () => api.listDocuments({ chapterId }), LISTE_PAR_REFERENCE).data?.documents;
  // Until the workspace selects documents itself, opening a group on one of its documents counts as selecting it.
  useEffect(() => {
    if (!EspaceGroupe && doc && docsDuGroupe?.some((d) => d.id === doc)) noterRecent(doc, chapterId);
  }, [EspaceGroupe, doc, chapterId, docsDuGroupe]);
  if (lu && !place.groupe) return <Navigate to="/library" replace />;

  const importer = async (e: ChangeEvent<HTMLInputElement>) => {
    const choisis = [...(e.target.files ?? [])];
    e.target.value = "";
    if (choisis.length === 0) return;
    setImportEnCours(true);
    setErreur(null);
    try {
      if (importDansRangement) await importDansRangement(choisis, { chapterId, rangementId: null });
      else {
        // Asks where to file them when the group has rangements; a failed file does not stop the next ones.
        const bilan = await rangement.importer(choisis);
        if (bilan.echecs.length > 0) {
          setErreur(bilan.echecs.map((e) => traduire("« {nom} » n'a pas été importé : {raison}", { nom: e.nom, raison: e.raison })).join("\n"));
        }
      }
    } catch (err) {
      setErreur(err instanceof Error ? err.message : String(err));
    } finally {
      setImportEnCours(false);
      void mutate(`docs:${chapterId}`);
      void mutate("alldocs");
    }
  };
  const sousTitre = place.matiere && place.groupe ? `${place.matiere.name} · ${place.groupe.name}` : "";
  return (
    <CadreBibliotheque
      place={place}
      actions={
        <>
          <input ref={fichiers} type="file" multiple hidden onChange={(e) => void importer(e)} />
          <button type="button" className="btn-add" disabled={importEnCours} onClick={() => fichiers.current?.click()}>
            {traduire(importEnCours ? "Import en cours…" : "Importer")}
          </button>
        </>
      }
    >
      {erreur && <p className="bib-erreur">{erreur}</p>}
      <GardePortrait
        pourquoi={traduire(
          EspaceGroupe
            ? "La page d'un cours se lit en deux colonnes : le poly d'un côté, ton travail de l'autre. Debout, il ne reste assez de place ni pour l'un ni pour l'autre."
            : "Les documents d'un groupe se travaillent en paysage.",
        )}
      >
        {EspaceGroupe ? (
          <EspaceGroupe chapterId={chapterId} doc={doc} sousTitre={sousTitre} />
        ) : (
          <>
            {sousTitre && <p className="bib-sous-titre">{sousTitre}</p>}
            <DocumentsDuGroupe chapterId={chapterId} groupes={place.matiere?.chapters ?? []} />
          </>
        )}
      </GardePortrait>
    </CadreBibliotheque>
  );
}
