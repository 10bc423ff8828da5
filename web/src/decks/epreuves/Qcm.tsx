// The exam page (/qcm): the student's exams as cards grouped by subject and
// chapter, in three tabs: "Passer" (ready exams), "Édition" (every exam,
// drafts included) and "Historique" (the attempts). Everything is read again
// on every change event; decisions live in historique.ts and the stores.
//
// A vault holds hundreds of exams and thousands of attempts, so drawing stays
// proportional to what is seen and what changed: each card is memoised on
// plain values (its exam, counts, last score, labels) and stable callbacks, so
// a change event or a key in the name filter redraws only the cards whose
// values moved; and cards are built by runs of 24 once the run comes near the
// view (the first ones with the first drawing), a run not built yet holding
// its place in the grid with one plain box of its height.
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  rectIntersection,
  useDraggable,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { GripVertical } from "lucide-react";
import { memo, startTransition, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentType, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter, useNavigate, useSearchParams } from "react-router";
import useSWR from "swr";
import { api } from "../../api";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import { langueCourante, pluriel, traduire, traduireEnContexte, traduireEnElements } from "../../lib/i18n";
import {
  BarreRangement,
  ChoixListe,
  EnteteSection,
  FournisseurEmplacements,
  MenuVignette,
  SECTION_SANS,
  SECTION_TOUT,
  TagMatiere,
  couleursParChapitre,
  couleursParMatiere,
  emplacementNavigation,
  listeMatieres,
  normaliser,
  regrouper,
  sectionsRepliees,
  type ItemVignette,
  type Section,
} from "../../lib/widgets";
import type { Serie } from "../qcm";
import { CarnetSansTableau } from "./carnet";
import { EchangeEpreuve, type GestesEchange } from "./EchangeEpreuve";
import { EditeurSerie, useChangements } from "./EditeurSerie";
import { HistoriqueCopies } from "./HistoriqueCopies";
import {
  SANS_MATIERE,
  comptesFiltres,
  grouperCopies,
  passeFiltre,
  reordonnerDansListe,
  tentativesParSerie,
  type FiltreListe,
  type GroupeDeCopies,
} from "./historique";
import { epreuves, pourcentTentative, type Epreuves, type Tentative } from "./index";
import { titreRattrapage, type Rejeu } from "./QcmSession";
import "./epreuves.css";
import { declarerPrises, noterPrise } from "../../lib/prises";
import { quandInactif as quandCalme } from "../../lib/inactivite";

export const CLE_REPLIS_EPREUVES = "corvith.qcm.replis";
const OPTIONS_POINTEUR = { activationConstraint: { distance: 6 } };
const PREFIXE_ZONE = "zone:";

export type Onglet = "passer" | "edition" | "historique";

/** The instruction sheet for an outside AI tool, plugged in by its own feature. */
export type FeuilleInstructions = ComponentType<{ readonly genre: "qcm"; readonly surFermer: () => void; readonly surImporter: () => void }>;
let feuilleInstructions: FeuilleInstructions | null = null;
/** Plugs the instruction sheet ("Générer un QCM" stays hidden until then). */
declarerPrises("epreuves.feuilleQcm");
export function brancherFeuilleQcm(f: FeuilleInstructions | null): void {
  if (f) noterPrise("epreuves.feuilleQcm");
  feuilleInstructions = f;
}

/** The exam importer, for the instruction sheet's "Importer le fichier". */
let gestesCourants: GestesEchange | null = null;
export function ouvrirImportEpreuve(): void {
  gestesCourants?.importer();
}

export function ongletInitial(valeur: string | null): Onglet {
  return valeur === "historique" || valeur === "edition" ? valeur : "passer";
}

// A chapter sub-section under the pointer wins over the exams in it only
// when no exam is under the pointer.
const collision: CollisionDetection = (args) => {
  const sous = pointerWithin(args);
  if (sous.length === 0) return rectIntersection(args);
  const carte = sous.find((c) => !String(c.id).startsWith(PREFIXE_ZONE));
  return carte ? [carte] : sous;
};

/** What the cards read of the exams' questions and attempts. */
interface Contexte {
  readonly comptes: ReadonlyMap<string, { total: number; pretes: number }>;
  readonly copies: ReadonlyMap<string, readonly Tentative[]>;
}

/** What a card does; the same object for the page's whole life, so cards stay memoised. */
interface GestesVignette {
  readonly ouvrir: (s: Serie) => void;
  readonly principal: (s: Serie) => void;
}

/** A card's menu, for an exam and whether it has missed questions to retake. */
type MenuDe = (s: Serie, aRefaire: boolean) => ReactNode;

export function Qcm() {
  return <PageEpreuves store={epreuves} />;
}

/**
 * `aPart`: drawn once outside the document ahead of the first visit
 * (`dessinerAPart`), where the page leaves no hook of its own behind.
 */
export function PageEpreuves({ store, aPart = false }: { readonly store: Epreuves; readonly aPart?: boolean }) {
  const version = useChangements();
  const navigate = useNavigate();
  const saisir = serviceSaisie();
  const confirmer = serviceConfirmation();
  const [params, setParams] = useSearchParams();
  const [onglet, setOngletEtat] = useState<Onglet>(() => ongletInitial(params.get("onglet")));
  const [editee, setEditee] = useState<string | null>(null);
  const [filtre, setFiltre] = useState<FiltreListe>({ type: "toutes" });
  const [nom, setNom] = useState("");
  const [choixGroupe, setChoixGroupe] = useState(true);
  const [glisse, setGlisse] = useState<Serie | null>(null);
  const [feuille, setFeuille] = useState(false);
  const [replis, basculerRepli] = sectionsRepliees(CLE_REPLIS_EPREUVES);
  const echange = useRef<GestesEchange>(null);
  const navigation = emplacementNavigation();
  const { data: arbre } = useSWR("tree", () => api.tree());

  const setOnglet = (o: Onglet): void => {
    setOngletEtat(o);
    const p = new URLSearchParams(params);
    if (o === "passer") p.delete("onglet");
    else p.set("onglet", o);
    setParams(p, { replace: true });
  };

  // The answers by attempt, gathered again after each change.
  useEffect(() => preparerReponsesAuRepos(store), [store, version]);
  useLayoutEffect(() => {
    if (aPart) return;
    pageDessinee = true;
    // A drawing aside not finished yet is of no more use (taken down outside this commit).
    if (defaireAPart) queueMicrotask(defaireAPart);
  }, [aPart]);

  // Read again on every change event.
  const donnees = useMemo(() => {
    const series = store.listerSeries();
    const tentatives = store.listerTentatives();
    return { series, tentatives, comptes: store.comptesParSerie(), copies: copiesParSerie(tentatives) };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [store, version]);
  const { series, tentatives, comptes, copies } = donnees;
  // The falls per chapter are read by the history tab alone.
  const historique = onglet === "historique";
  const chutes = useMemo(
    () => (historique ? store.chutesParRangement() : []),
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [store, version, historique],
  );

  const matieres = useMemo(() => listeMatieres(arbre), [arbre]);
  const connues = useMemo(() => new Set(matieres.map((m) => m.id)), [matieres]);
  const nomsMatieres = useMemo(() => new Map(matieres.map((m) => [m.id, m.name])), [matieres]);
  const couleurs = useMemo(() => couleursParMatiere(arbre), [arbre]);
  const couleursChapitres = useMemo(() => couleursParChapitre(arbre), [arbre]);
  const chapitres = useMemo(() => {
    const noms = new Map<string, string>();
    const parMatiere = new Map<string, { id: string; name: string }[]>();
    for (const a of arbre?.years ?? [])
      for (const s of a.semesters)
        for (const m of s.subjects) {
          parMatiere.set(m.id, [...(m.chapters ?? [])]);
          for (const c of m.chapters ?? []) noms.set(c.id, c.name);
        }
    return { noms, parMatiere };
  }, [arbre]);

  const filtreActif: FiltreListe = navigation ? filtre : { type: "toutes" };
  const pli = normaliser(nom.trim());
  const affichees = series.filter((s) => passeFiltre(filtreActif, s, copies, connues) && (pli === "" || titreNormalise(s).includes(pli)));
  // The history's groups, made again only when the attempts or the exams shown change.
  const seriesMontrees = filtreActif.type === "toutes" ? null : JSON.stringify(affichees.map((s) => s.id));
  const groupesCopies = useMemo(() => {
    if (!historique) return [];
    const cles = [tentatives, seriesMontrees, series, arbre, langueCourante(), store];
    if (derniersGroupes && derniersGroupes.cles.every((c, i) => c === cles[i])) return derniersGroupes.groupes;
    const ids = seriesMontrees === null ? null : new Set<string>(JSON.parse(seriesMontrees) as string[]);
    const montrees = ids === null ? tentatives : tentatives.filter((t) => t.serieId !== null && ids.has(t.serieId));
    const groupes = grouperCopies(
      montrees,
      (id) => store.lireSerie(id)?.titre,
      (id) => nomsMatieres.get(id),
      { tirages: traduire("Tirages"), tiragesDe: (m) => traduire("Tirages — {matiere}", { matiere: m }) },
    );
    derniersGroupes = { cles, groupes };
    return groupes;
  }, [historique, seriesMontrees, tentatives, series, arbre, store, nomsMatieres]);
  const pretes = (s: Serie): boolean => (comptes.get(s.id)?.pretes ?? 0) > 0;
  const nbPretes = series.filter(pretes).length;

  // ---- Actions ----
  const composer = (s: Serie): void => void navigate("/qcm/session", { state: { serieId: s.id } });
  const refaire = (s: Serie): void => {
    const questions = store.questionsARejouer({ serieId: s.id });
    if (questions.length === 0) return;
    const rejeu: Rejeu = { titre: titreRattrapage(s.titre), questions, subjectId: s.subjectId, chapterId: s.chapterId, edn: s.bareme?.mode === "edn" };
    void navigate("/qcm/session", { state: { rejeu } });
  };
  const refaireCopie = (t: Tentative): void => {
    const questions = store.questionsARejouer({ tentativeId: t.id });
    if (questions.length === 0) return;
    const serie = t.serieId !== null ? store.lireSerie(t.serieId) : undefined;
    const rejeu: Rejeu = {
      titre: titreRattrapage(serie?.titre ?? t.titre),
      questions,
      subjectId: t.subjectId,
      chapterId: t.chapterId,
      edn: serie?.bareme?.mode === "edn",
    };
    void navigate("/qcm/session", { state: { rejeu } });
  };
  const nouvelle = async (): Promise<void> => {
    const titre = await saisir({
      title: traduire("Nouvelle série de QCM"),
      placeholder: traduire("Annales 2024, Colle du 12 septembre, Cardio — 40 questions…"),
    });
    if (!titre || titre.trim() === "") return;
    const id = await store.creerSerie({ titre });
    setEditee(id);
    setOnglet("edition");
  };
  const supprimer = async (s: Serie): Promise<void> => {
    const oui = await confirmer({
      title: traduire("Supprimer « {titre} » ?", { titre: s.titre }),
      message: traduire("L'épreuve et ses questions seront supprimées définitivement."),
      okLabel: traduire("Supprimer"),
      danger: true,
    });
    if (oui) await store.supprimerSerie(s.id);
  };
  const importer = (): void => echange.current?.importer();

  // The cards and their menus call the latest actions through this, so their
  // callbacks can stay the same objects from one drawing to the next.
  const actions = useRef({ composer, refaire, supprimer, setEditee, onglet });
  actions.current = { composer, refaire, supprimer, setEditee, onglet };
  const gestes = useMemo<GestesVignette>(
    () => ({
      ouvrir: (s) => actions.current.setEditee(s.id),
      principal: (s) => (actions.current.onglet === "passer" ? actions.current.composer(s) : actions.current.setEditee(s.id)),
    }),
    [],
  );

  const menuDe: MenuDe = useCallback(
    (s, aRefaire) => {
      const chapitresMatiere = s.subjectId !== null ? (chapitres.parMatiere.get(s.subjectId) ?? []) : [];
      const items: ItemVignette[] = [];
      if (onglet === "passer") items.push({ cle: "editer", libelle: traduire("Éditer l'épreuve"), onChoisir: () => actions.current.setEditee(s.id) });
      else items.push({ cle: "composer", libelle: traduire("Composer"), onChoisir: () => actions.current.composer(s) });
      if (aRefaire) items.push({ cle: "ratees", libelle: traduire("Refaire mes ratées"), onChoisir: () => actions.current.refaire(s) });
      items.push({
        cle: "matiere",
        libelle: traduire("Changer de matière"),
        separe: true,
        indice: (s.subjectId !== null ? nomsMatieres.get(s.subjectId) : undefined) ?? traduire("aucune"),
        tiroir: {
          titre: traduire("Matière de l'épreuve"),
          contenu: (fermer) => (
            <ChoixListe
              options={matieres.map((m) => ({ id: m.id, nom: m.name, groupe: m.group }))}
              valeur={s.subjectId !== null && connues.has(s.subjectId) ? s.subjectId : null}
              vide={traduire("Sans matière")}
              onChoisir={(id) => {
                fermer();
                void store.modifierSerie(s.id, { subjectId: id, chapterId: null });
              }}
            />
          ),
        },
      });
      if (chapitresMatiere.length > 0) {
        items.push({
          cle: "chapitre",
          libelle: traduire("Changer de chapitre"),
          indice: (s.chapterId !== null ? chapitres.noms.get(s.chapterId) : undefined) ?? traduire("aucun"),
          tiroir: {
            titre: traduire("Chapitre de l'épreuve"),
            contenu: (fermer) => (
              <ChoixListe
                options={chapitresMatiere.map((c) => ({ id: c.id, nom: c.name }))}
                valeur={s.chapterId}
                vide={traduire("Sans chapitre")}
                onChoisir={(id) => {
                  fermer();
                  void store.modifierSerie(s.id, { chapterId: id });
                }}
              />
            ),
          },
        });
      }
      items.push({ cle: "dupliquer", libelle: traduire("Dupliquer"), separe: true, onChoisir: () => void store.dupliquerSerie(s.id) });
      items.push({ cle: "exporter", libelle: traduire("Partager l'épreuve"), onChoisir: () => void echange.current?.exporter(s.id) });
      items.push({ cle: "supprimer", libelle: traduire("Supprimer l'épreuve"), danger: true, onChoisir: () => void actions.current.supprimer(s) });
      return <MenuVignette items={items} titre={traduire("Actions sur « {titre} »", { titre: s.titre })} />;
    },
    [onglet, matieres, connues, nomsMatieres, chapitres, store],
  );

  const dialogue = (
    <EchangeEpreuve
      ref={(g) => {
        echange.current = g;
        if (!aPart) gestesCourants = g;
      }}
      store={store}
    />
  );

  if (editee !== null && store.lireSerie(editee)) {
    return (
      <>
        <EditeurSerie
          serieId={editee}
          arbre={arbre}
          store={store}
          onFermer={() => setEditee(null)}
          onComposer={(id) => {
            setEditee(null);
            void navigate("/qcm/session", { state: { serieId: id } });
          }}
        />
        {dialogue}
      </>
    );
  }

  const F = feuilleInstructions;
  const menuPage: ItemVignette[] = F
    ? [{ cle: "ia", libelle: traduire("Générer un QCM"), indice: traduire("avec une IA"), onChoisir: () => setFeuille(true) }]
    : [];
  const enCours = series.length - nbPretes;
  const nbCopies = tentatives.length;
  const visibles = onglet === "passer" ? affichees.filter(pretes) : affichees;

  const contexte: Contexte = { comptes, copies };
  const corps = (): ReactNode => {
    if (onglet === "historique") {
      return (
        <HistoriqueCopies
          groupes={groupesCopies}
          chutes={chutes}
          nomMatiere={(id) => (id !== null ? (nomsMatieres.get(id) ?? null) : null)}
          nomChapitre={(id) => (id !== null ? (chapitres.noms.get(id) ?? null) : null)}
          services={{ supprimerTentative: (id) => store.supprimerTentative(id), refaire: refaireCopie }}
          onPasser={() => setOnglet("passer")}
        />
      );
    }
    const ecrite = traduireEnElements("Une épreuve est {ecrite} : une annale, une colle, les 40 questions d'un poly. Elle garde son ordre, son barème, ses explications — et se repasse à l'identique pour se comparer. Elle s'écrit ici, ou elle arrive d'un camarade en un fichier.", {
      ecrite: <b key="e">{traduire("écrite")}</b>,
    });
    if (onglet === "passer" && (series.length === 0 || (nbPretes === 0 && filtreActif.type === "toutes" && pli === ""))) {
      return (
        <div className="qcm-vide">
          <p>
            <b>{traduire("Aucune épreuve prête.")}</b>
          </p>
          <p className="muted">{ecrite}</p>
          <button type="button" className="btn" onClick={importer}>
            {traduire("Ouvrir une épreuve reçue")}
          </button>
          <button type="button" className="btn-add" onClick={() => setOnglet("edition")}>
            {traduire("En écrire une")}
          </button>
        </div>
      );
    }
    if (onglet === "edition" && series.length === 0) {
      const sansFin = traduireEnElements(
        "Une épreuve est {ecrite} : une annale, une colle, les 40 questions d'un poly. Elle garde son ordre, son barème, ses explications — et se repasse à l'identique pour se comparer.",
        { ecrite: <b key="e">{traduire("écrite")}</b> },
      );
      return (
        <div className="qcm-vide">
          <p>
            <b>{traduire("Aucune épreuve pour l'instant.")}</b>
          </p>
          <p className="muted">{sansFin}</p>
          <button type="button" className="btn-add" onClick={() => void nouvelle()}>
            {traduire("Écrire ma première épreuve")}
          </button>
          <button type="button" className="btn" onClick={importer}>
            {traduire("Ouvrir une épreuve reçue")}
          </button>
        </div>
      );
    }
    if (visibles.length === 0 && glisse === null) {
      const t = nom.trim();
      const texte =
        onglet === "passer"
          ? t !== ""
            ? traduire("Aucune épreuve prête ne contient « {filtre} ».", { filtre: t })
            : traduire("Aucune épreuve prête dans cette liste.")
          : t !== ""
            ? traduire("Aucune épreuve ne contient « {filtre} ».", { filtre: t })
            : traduire("Aucune épreuve dans cette liste.");
      return <p className="muted qcm-vide">{texte}</p>;
    }
    return (
      <SectionsEpreuves
        series={visibles}
        tout={series}
        groupe={filtreActif.type === "matiere" ? true : choixGroupe}
        contexte={contexte}
        matieres={matieres}
        chapitres={chapitres.noms}
        couleurs={couleurs}
        couleursChapitres={couleursChapitres}
        nomsMatieres={nomsMatieres}
        replis={replis}
        filtreNom={pli !== ""}
        onBasculer={basculerRepli}
        onglet={onglet}
        glisse={glisse}
        setGlisse={setGlisse}
        menuDe={menuDe}
        gestes={gestes}
        store={store}
      />
    );
  };

  const titrePanneau =
    filtreActif.type === "jamais"
      ? traduire("Jamais passées")
      : filtreActif.type === "refaire"
        ? traduire("À refaire")
        : filtreActif.type === "matiere"
          ? filtreActif.id === SANS_MATIERE
            ? traduire("Sans matière")
            : (nomsMatieres.get(filtreActif.id) ?? traduire("Mes épreuves"))
          : traduire("Mes épreuves");
  const c = comptesFiltres(series, copies, connues);

  return (
    <section className="qcm-liste qcm-epreuves">
      <header className="qcm-liste-tete">
        <div>
          <h1>{traduire("QCM")}</h1>
          <p className="muted">
            {pluriel(nbPretes, "{n} épreuve prête", "{n} épreuves prêtes")}
            {enCours > 0 ? ` · ${traduire("{n} en cours d'écriture", { n: enCours })}` : ""}
          </p>
        </div>
        <div className="qcm-liste-actions">
          {menuPage.length > 0 ? <MenuVignette items={menuPage} titre={traduire("Autres actions")} /> : null}
          <button type="button" className="btn" title={traduire("Ouvrir une épreuve reçue (.qcm.json)")} onClick={importer}>
            {traduire("Importer")}
          </button>
          {onglet === "edition" ? (
            <button type="button" className="btn-add" onClick={() => void nouvelle()}>
              {traduire("Série")}
            </button>
          ) : null}
        </div>
      </header>
      <div className="qcm-onglets" role="tablist">
        {(["passer", "edition", "historique"] as const).map((o) => (
          <button key={o} type="button" role="tab" aria-selected={onglet === o} className={onglet === o ? "actif" : ""} onClick={() => setOnglet(o)}>
            {o === "passer" ? traduireEnContexte("onglet", "Passer") : o === "edition" ? traduire("Édition") : traduire("Historique")}
            {o === "historique" && nbCopies > 0 ? <span className="qcm-compte"> {nbCopies}</span> : null}
          </button>
        ))}
      </div>
      {onglet === "passer" ? <CarnetSansTableau place="qcm" /> : null}
      {onglet === "historique" ? (
        corps()
      ) : (
        <div className="qcm-panneau">
          <h2>
            {titrePanneau}
            {onglet === "edition" ? <span className="muted"> · {traduire("brouillons compris")}</span> : null}
          </h2>
          {series.length > 3 ? (
            <BarreRangement
              filtre={nom}
              onFiltre={setNom}
              groupe={choixGroupe}
              onGroupe={setChoixGroupe}
              quoi={traduire("Filtrer par titre")}
              groupePossible={filtreActif.type !== "matiere"}
            />
          ) : null}
          {corps()}
        </div>
      )}
      {navigation
        ? createPortal(
            <nav className="decks-nav qcm-nav" aria-label={traduire("Épreuves")}>
              <h3>{traduire("Épreuves")}</h3>
              <EntreeNav nom={traduire("Toutes les épreuves")} compte={c.toutes} actif={filtre.type === "toutes"} onClic={() => setFiltre({ type: "toutes" })} />
              {c.jamais > 0 ? (
                <EntreeNav nom={traduire("Jamais passées")} compte={c.jamais} actif={filtre.type === "jamais"} onClic={() => setFiltre(filtre.type === "jamais" ? { type: "toutes" } : { type: "jamais" })} />
              ) : null}
              {c.refaire > 0 ? (
                <EntreeNav nom={traduire("À refaire")} compte={c.refaire} du actif={filtre.type === "refaire"} onClic={() => setFiltre(filtre.type === "refaire" ? { type: "toutes" } : { type: "refaire" })} />
              ) : null}
              {c.parMatiere.size > 0 ? <h3>{traduire("Matières")}</h3> : null}
              {matieres
                .filter((m) => (c.parMatiere.get(m.id) ?? 0) > 0)
                .map((m) => {
                  const actif = filtre.type === "matiere" && filtre.id === m.id;
                  return (
                    <EntreeNav key={m.id} nom={m.name} couleur={couleurs.get(m.id)} compte={c.parMatiere.get(m.id)!} actif={actif} onClic={() => setFiltre(actif ? { type: "toutes" } : { type: "matiere", id: m.id })} />
                  );
                })}
              {(c.parMatiere.get(SANS_MATIERE) ?? 0) > 0 ? (
                <EntreeNav
                  nom={traduire("Sans matière")}
                  couleur="var(--border-2)"
                  compte={c.parMatiere.get(SANS_MATIERE)!}
                  actif={filtre.type === "matiere" && filtre.id === SANS_MATIERE}
                  onClic={() => setFiltre(filtre.type === "matiere" && filtre.id === SANS_MATIERE ? { type: "toutes" } : { type: "matiere", id: SANS_MATIERE })}
                />
              ) : null}
            </nav>,
            navigation,
          )
        : null}
      {feuille && F ? (
        <F
          genre="qcm"
          surFermer={() => setFeuille(false)}
          surImporter={importer}
        />
      ) : null}
      {dialogue}
    </section>
  );
}

function EntreeNav(p: { readonly nom: string; readonly compte: number; readonly actif: boolean; readonly onClic: () => void; readonly couleur?: string | undefined; readonly du?: boolean }) {
  return (
    <button type="button" className={p.actif ? "decks-nav-item on" : "decks-nav-item"} aria-current={p.actif ? "true" : undefined} onClick={p.onClic}>
      {p.couleur ? <span className="decks-nav-point" style={{ background: p.couleur }} aria-hidden /> : null}
      <span className="decks-nav-nom">{p.nom}</span>
      {p.compte > 0 ? <span className={p.du ? "decks-nav-compte compteur-dues" : "decks-nav-compte"}>{p.compte}</span> : null}
    </button>
  );
}

interface ProprietesSections {
  readonly series: readonly Serie[];
  readonly tout: readonly Serie[];
  readonly groupe: boolean;
  readonly contexte: Contexte;
  readonly matieres: ReturnType<typeof listeMatieres>;
  readonly chapitres: ReadonlyMap<string, string>;
  readonly couleurs: ReadonlyMap<string, string>;
  readonly couleursChapitres: ReadonlyMap<string, string>;
  readonly nomsMatieres: ReadonlyMap<string, string>;
  readonly replis: ReadonlySet<string>;
  readonly filtreNom: boolean;
  readonly onBasculer: (cle: string) => void;
  readonly onglet: Onglet;
  readonly glisse: Serie | null;
  readonly setGlisse: (s: Serie | null) => void;
  readonly menuDe: MenuDe;
  readonly gestes: GestesVignette;
  readonly store: Pick<Epreuves, "modifierSerie">;
}

// Cards built with the page's first drawing, in list order: about what the
// window shows (its rows of cards times the columns its width allows), few
// enough to paint at once. The others are built by runs when the run comes
// within the margin of the view.
function premieresVignettes(): number {
  if (typeof window === "undefined") return 24;
  const rangees = Math.ceil(window.innerHeight / (hauteurVignette + ECART_GRILLE));
  const colonnes = Math.max(1, Math.floor((window.innerWidth - 560) / (240 + ECART_GRILLE)));
  return Math.min(32, Math.max(8, rangees * colonnes));
}
const VIGNETTES_PAR_BLOC = 24;
const MARGE_EVEIL = "800px 0px";
const ECART_GRILLE = 10;

// A built card's height and the grid's columns, measured once after a paint,
// for the boxes that hold the places of runs not built yet.
let hauteurVignette = 124;
let colonnesGrille = 1;
let grilleMesuree = false;
function hauteurBloc(n: number): number {
  const rangees = Math.ceil(n / colonnesGrille);
  return rangees * (hauteurVignette + ECART_GRILLE) - ECART_GRILLE;
}

type Eveil = (element: Element, eveiller: () => void) => () => void;

// The lists of the last visit, kept for the next: the attempts and the
// exams come as the same arrays while their tables keep their versions, the
// tree as the same object while it reads the same, so a visit with nothing
// changed groups nothing again.
let dernieresCopies: { readonly tentatives: readonly Tentative[]; readonly copies: Map<string, Tentative[]> } | null = null;
function copiesParSerie(tentatives: readonly Tentative[]): Map<string, Tentative[]> {
  if (dernieresCopies?.tentatives !== tentatives) dernieresCopies = { tentatives, copies: tentativesParSerie(tentatives) };
  return dernieresCopies.copies;
}
let derniersGroupes: { readonly cles: readonly unknown[]; readonly groupes: GroupeDeCopies[] } | null = null;

// Answers gathered per idle slice: a few milliseconds of work.
const REPONSES_PAR_TRANCHE = 20_000;

/**
 * Gathers the store's answers by attempt a slice at a time while the window
 * is idle, so that a stored sheet or a retake opened next finds them without
 * a pause; answers the cancellation.
 */
export function preparerReponsesAuRepos(store: Pick<Epreuves, "preparerReponses">): () => void {
  let annuler = (): void => undefined;
  const tranche = (): void => {
    if (!store.preparerReponses(REPONSES_PAR_TRANCHE)) annuler = quandInactif(tranche, 0);
  };
  annuler = quandInactif(tranche, 50);
  return () => annuler();
}

/**
 * Reads the exam page's lists once, one per idle moment (each is kept while
 * its tables keep their versions), so that the page opened first thing after
 * start draws as it does on a later visit; then, at the next moment with no
 * input, `ensuite`. Answers the cancellation.
 */
export function preparerListesAuRepos(
  store: Pick<Epreuves, "listerSeries" | "listerTentatives" | "comptesParSerie">,
  ensuite?: () => () => void,
): () => void {
  const etapes = [() => store.listerSeries(), () => copiesParSerie(store.listerTentatives()), () => store.comptesParSerie()];
  let annuler = (): void => undefined;
  const suivante = (): void => {
    etapes.shift()?.();
    if (etapes.length > 0) annuler = quandInactif(suivante, 50);
    else if (ensuite) annuler = quandCalme(() => (annuler = ensuite()));
  };
  annuler = quandInactif(suivante, 50);
  return () => annuler();
}

// Set once the page has been drawn in the window: its code has run.
let pageDessinee = false;
// The drawing aside under way, if any.
let defaireAPart: (() => void) | null = null;

/**
 * Draws the "Passer" tab once outside the document, then takes it down as
 * soon as it is there. The first drawing of a page runs its code for the
 * first time (the engine compiles each function as it first runs it), which
 * made the page's first visit about twice as long as a later one: the
 * student opening the exams first thing meets the later one. Drawn as a
 * transition, so that its drawing yields to the window between short
 * slices; nothing of it reaches the document (no navigation slot, no
 * import hook, no card size read). Nothing once the page has been drawn in
 * the window, and given up if it is drawn meanwhile. Answers the
 * cancellation.
 */
export function dessinerAPart(store: Epreuves): () => void {
  if (pageDessinee || typeof document === "undefined") return () => undefined;
  const racine = createRoot(document.createElement("div"));
  let fini = false;
  const defaire = (): void => {
    if (fini) return;
    fini = true;
    defaireAPart = null;
    racine.unmount();
  };
  // Last in the tree, so its layout effect follows the page's: the page is
  // committed, and taken down right after the task that committed it.
  const Fin = () => {
    useLayoutEffect(() => queueMicrotask(defaire), []);
    return null;
  };
  defaireAPart = defaire;
  startTransition(() =>
    racine.render(
      <MemoryRouter initialEntries={["/qcm"]}>
        <FournisseurEmplacements navigation={document.createElement("nav")} barreTitre={null}>
          <PageEpreuves store={store} aPart />
        </FournisseurEmplacements>
        <Fin />
      </MemoryRouter>,
    ),
  );
  return defaire;
}

/**
 * The window's answers gathered, the exam page's lists read and the page
 * drawn aside ahead, as soon as the exam pages' module is there (loaded
 * while the window is idle after start-up): the first sheet or exam page
 * opened finds them.
 */
export function preparerReponsesDeLaFenetre(): void {
  preparerListesAuRepos(epreuves, () => dessinerAPart(epreuves));
  preparerReponsesAuRepos(epreuves);
}

/**
 * Runs `f` when the window is idle, or, where the engine cannot tell, as a
 * task of its own after `attente` ms (frames and input go between two such
 * tasks); answers the cancellation.
 */
function quandInactif(f: () => void, attente: number): () => void {
  if (typeof requestIdleCallback === "function") {
    const id = requestIdleCallback(f, { timeout: 2000 });
    return () => cancelIdleCallback(id);
  }
  const id = setTimeout(f, attente);
  return () => clearTimeout(id);
}

/** The nearest ancestor that scrolls, or null for the window's own view. */
function ancetreDefilant(element: Element): Element | null {
  for (let e = element.parentElement; e; e = e.parentElement) {
    const { overflowY } = getComputedStyle(e);
    if (overflowY === "auto" || overflowY === "scroll") return e;
  }
  return null;
}

/**
 * Calls `eveiller` once `element` comes within the margin of the view;
 * without an observer (tests), at once. The margin applies to the box that
 * scrolls the page, found on the first element observed (a margin on the
 * window's view would stop at that box's edge).
 */
function creerEveil(): { observer: Eveil; arreter: () => void } {
  if (typeof IntersectionObserver === "undefined") {
    return { observer: (_e, eveiller) => (eveiller(), () => undefined), arreter: () => undefined };
  }
  const rappels = new Map<Element, () => void>();
  let io: IntersectionObserver | null = null;
  const surEntrees = (entrees: IntersectionObserverEntry[]): void => {
    for (const e of entrees) {
      if (!e.isIntersecting) continue;
      const rappel = rappels.get(e.target);
      rappels.delete(e.target);
      io?.unobserve(e.target);
      rappel?.();
    }
  };
  return {
    observer(element, eveiller) {
      io ??= new IntersectionObserver(surEntrees, { root: ancetreDefilant(element), rootMargin: MARGE_EVEIL });
      const observateur = io;
      rappels.set(element, eveiller);
      observateur.observe(element);
      return () => {
        rappels.delete(element);
        observateur.unobserve(element);
      };
    },
    arreter: () => io?.disconnect(),
  };
}

// Titles folded for the name filter, once per exam reading.
const titresNormalises = new WeakMap<Serie, string>();
function titreNormalise(s: Serie): string {
  let t = titresNormalises.get(s);
  if (t === undefined) {
    t = normaliser(s.titre);
    titresNormalises.set(s, t);
  }
  return t;
}

/** The exams in sections by subject and chapter, with drag and drop between and within them. */
export function SectionsEpreuves(p: ProprietesSections) {
  const capteurs = useSensors(useSensor(PointerSensor, OPTIONS_POINTEUR));
  const [eveil] = useState(creerEveil);
  useLayoutEffect(() => eveil.arreter, [eveil]);
  const sections: Section<Serie>[] = regrouper(p.series, {
    groupe: p.groupe,
    matieres: p.matieres,
    matiereDe: (s) => s.subjectId,
    chapitreDe: (s) => s.chapterId,
    chapitres: p.chapitres,
    nomPlat: traduire("Toutes les épreuves"),
    nomSans: traduire("Sans matière"),
    nomSansChapitre: traduire("Sans chapitre"),
  });
  const plate = sections.length === 1 && sections[0]!.cle === SECTION_TOUT;
  const entetes = sections.length > 1 || !plate;
  const ou = (id: string): { section: Section<Serie>; sous: Section<Serie>["sousSections"][number] } | undefined => {
    for (const section of sections) for (const sous of section.sousSections) if (sous.items.some((s) => s.id === id)) return { section, sous };
    return undefined;
  };
  const zone = (cle: string): { section: Section<Serie>; sous: Section<Serie>["sousSections"][number] } | undefined => {
    for (const section of sections) for (const sous of section.sousSections) if (`${PREFIXE_ZONE}${section.cle}|${sous.cle}` === cle) return { section, sous };
    return undefined;
  };
  const debut = (e: DragStartEvent): void => p.setGlisse(p.series.find((s) => s.id === String(e.active.id)) ?? null);
  const fin = (e: DragEndEvent): void => {
    p.setGlisse(null);
    const serie = p.series.find((s) => s.id === String(e.active.id));
    const cible = e.over ? String(e.over.id) : null;
    if (!serie || cible === null) return;
    const depart = ou(serie.id);
    const arrivee = cible.startsWith(PREFIXE_ZONE) ? zone(cible) : ou(cible);
    if (!depart || !arrivee) return;
    if (arrivee.section.cle !== depart.section.cle || arrivee.sous.cle !== depart.sous.cle) {
      if (arrivee.section.cle === SECTION_TOUT) return;
      void p.store.modifierSerie(serie.id, {
        subjectId: arrivee.section.cle === SECTION_SANS ? null : arrivee.section.cle,
        chapterId: arrivee.sous.cle === SECTION_SANS ? null : arrivee.sous.cle,
      });
      return;
    }
    if (cible.startsWith(PREFIXE_ZONE) || cible === serie.id) return;
    const changes = reordonnerDansListe(
      p.tout.map((s) => s.id),
      depart.sous.items.map((s) => s.id),
      serie.id,
      cible,
    );
    void (async () => {
      for (const c of changes) await p.store.modifierSerie(c.id, { position: c.position });
    })();
  };
  let rang = 0;
  const [premieres] = useState(premieresVignettes);
  const vignette = (s: Serie): ReactNode => {
    const c = p.contexte.comptes.get(s.id);
    const copies = p.contexte.copies.get(s.id) ?? [];
    const derniere = copies[copies.length - 1];
    return (
      <VignetteEpreuve
        key={s.id}
        serie={s}
        onglet={p.onglet}
        plate={plate}
        pretes={c?.pretes ?? 0}
        total={c?.total ?? 0}
        copies={copies.length}
        dernierPct={derniere ? pourcentTentative(derniere) : null}
        aRefaire={copies.some((t) => t.justes < t.questions)}
        couleur={(s.subjectId !== null ? p.couleurs.get(s.subjectId) : undefined) ?? (s.chapterId !== null ? p.couleursChapitres.get(s.chapterId) : undefined) ?? null}
        matiere={s.subjectId !== null ? (p.nomsMatieres.get(s.subjectId) ?? null) : null}
        chapitre={s.chapterId !== null ? (p.chapitres.get(s.chapterId) ?? null) : null}
        menuDe={p.menuDe}
        gestes={p.gestes}
      />
    );
  };
  const blocs = (items: readonly Serie[]): ReactNode[] => {
    const sortie: ReactNode[] = [];
    for (let k = 0; k < items.length; k += VIGNETTES_PAR_BLOC) {
      const bloc = items.slice(k, k + VIGNETTES_PAR_BLOC);
      sortie.push(<BlocVignettes key={k} items={bloc} construit={rang < premieres} eveil={eveil} vignette={vignette} />);
      rang += bloc.length;
    }
    return sortie;
  };
  return (
    <DndContext sensors={capteurs} collisionDetection={collision} onDragStart={debut} onDragEnd={fin} onDragCancel={() => p.setGlisse(null)}>
      {sections.map((section) => {
        const replie = p.replis.has(section.cle) && !p.filtreNom;
        const questions = section.items.reduce((n, s) => n + (p.contexte.comptes.get(s.id)?.pretes ?? 0), 0);
        return (
          <div key={section.cle} className="qcm-section" data-section={section.cle}>
            {entetes ? (
              <EnteteSection
                nom={section.nom}
                compte={section.items.length}
                replie={replie}
                onBasculer={() => p.onBasculer(section.cle)}
                fin={<span className="muted">{pluriel(questions, "{n} question", "{n} questions")}</span>}
              />
            ) : null}
            {!replie
              ? section.sousSections.map((sous) => {
                  return (
                    <ZoneChapitre
                      key={sous.cle}
                      id={`${PREFIXE_ZONE}${section.cle}|${sous.cle}`}
                      nom={sous.nom}
                      compte={sous.items.length}
                      titre={section.sousSections.length > 1 || sous.cle !== SECTION_SANS}
                    >
                      {blocs(sous.items)}
                    </ZoneChapitre>
                  );
                })
              : null}
          </div>
        );
      })}
      <DragOverlay>{p.glisse ? <div className="deck-fantome">{p.glisse.titre}</div> : null}</DragOverlay>
    </DndContext>
  );
}

interface ProprietesBloc {
  readonly items: readonly Serie[];
  /** Built with the first drawing. */
  readonly construit: boolean;
  readonly eveil: { observer: Eveil };
  readonly vignette: (s: Serie) => ReactNode;
}

/** A run of cards, or, until it comes near the view, one box of its height across the grid. */
function BlocVignettes({ items, construit, eveil, vignette }: ProprietesBloc) {
  const [reveille, setReveille] = useState(construit);
  const boite = useRef<HTMLDivElement>(null);
  const fait = reveille || construit;
  useLayoutEffect(() => {
    const element = boite.current;
    if (fait || !element) return;
    return eveil.observer(element, () => setReveille(true));
  }, [fait, eveil]);
  if (!fait) return <div ref={boite} className="qcm-vignettes-place" style={{ height: hauteurBloc(items.length) }} aria-hidden />;
  return <>{items.map(vignette)}</>;
}

function ZoneChapitre({ id, nom, compte, titre, children }: { readonly id: string; readonly nom: string; readonly compte: number; readonly titre: boolean; readonly children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id });
  return (
    <div ref={setNodeRef} className={isOver ? "qcm-sous-section survol" : "qcm-sous-section"} data-zone={id}>
      {titre ? (
        <h4 className="qcm-sous-titre">
          {nom} <span className="muted">{compte}</span>
        </h4>
      ) : null}
      <div className="qcm-grille-epreuves">{children}</div>
    </div>
  );
}

interface ProprietesVignette {
  readonly serie: Serie;
  readonly onglet: Onglet;
  readonly plate: boolean;
  /** Questions ready and in all. */
  readonly pretes: number;
  readonly total: number;
  /** Attempts handed in, and the last one's percentage (null without any). */
  readonly copies: number;
  readonly dernierPct: number | null;
  /** Whether an attempt has missed questions to retake. */
  readonly aRefaire: boolean;
  readonly couleur: string | null;
  readonly matiere: string | null;
  readonly chapitre: string | null;
  readonly menuDe: MenuDe;
  readonly gestes: GestesVignette;
}

export const VignetteEpreuve = memo(function VignetteEpreuve({
  serie,
  onglet,
  plate,
  pretes,
  total,
  copies,
  dernierPct,
  aRefaire,
  couleur,
  matiere,
  chapitre,
  menuDe,
  gestes,
}: ProprietesVignette) {
  const drag = useDraggable({ id: serie.id });
  const depot = useDroppable({ id: serie.id });
  const noeud = useRef<HTMLElement | null>(null);
  useLayoutEffect(() => {
    if (grilleMesuree) return;
    grilleMesuree = true;
    // After the paint, when reading the layout costs nothing more.
    requestAnimationFrame(() => {
      const n = noeud.current;
      // A card drawn outside the document (or gone) has no size to read.
      if (!n?.isConnected) {
        grilleMesuree = false;
        return;
      }
      const h = n.getBoundingClientRect().height;
      if (h > 0) hauteurVignette = h;
      const grille = n.parentElement;
      if (grille) colonnesGrille = Math.max(1, getComputedStyle(grille).gridTemplateColumns.split(" ").length);
    });
  }, []);
  const principal =
    onglet === "passer" ? traduire("Composer") : pretes === 0 ? traduire("Écrire les questions") : traduire("Éditer");
  return (
    <article
      ref={(n) => {
        noeud.current = n;
        drag.setNodeRef(n);
        depot.setNodeRef(n);
      }}
      className={depot.isOver ? "qcm-vignette survol" : "qcm-vignette"}
      data-serie={serie.id}
      style={drag.isDragging ? { opacity: 0.4 } : undefined}
    >
      <span
        className="qcm-vignette-rail"
        style={{ background: couleur ?? "var(--border-2)" }}
        title={matiere ? traduire("Matière") : traduire("Non rattachée à une matière")}
      />
      <button type="button" className="qcm-poignee" title={traduire("Glisser pour réordonner ou changer de groupe")} {...drag.attributes} {...drag.listeners}>
        <GripVertical size={14} />
      </button>
      <div className="qcm-vignette-corps">
        <div className="qcm-vignette-tete">
          <button type="button" className="qcm-liste-titre" title={traduire("Ouvrir l'éditeur")} onClick={() => gestes.ouvrir(serie)}>
            {serie.titre}
          </button>
          {menuDe(serie, aRefaire)}
        </div>
        {plate && matiere ? <TagMatiere nom={matiere} couleur={couleur} second={chapitre} /> : null}
        <p className="muted qcm-vignette-ligne">
          {pluriel(pretes, "{n} question", "{n} questions")}
          {total > pretes ? ` · ${traduire("{n} à finir", { n: total - pretes })}` : ""}
          {dernierPct !== null ? (
            <>
              {" · "}
              <span title={traduire("Copies rendues sur cette épreuve")}>{pluriel(copies, "{n} copie", "{n} copies")}</span>
              {" · "}
              <span title={traduire("Score de la dernière copie")}>{traduire("{pct} % la dernière", { pct: dernierPct })}</span>
            </>
          ) : null}
        </p>
        <button type="button" className={onglet === "edition" && pretes > 0 ? "btn ghost" : "btn-add"} onClick={() => gestes.principal(serie)}>
          {principal}
        </button>
      </div>
    </article>
  );
});
