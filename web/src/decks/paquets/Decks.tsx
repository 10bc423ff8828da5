// The deck list page (/flashcards): the day's counters, the session cards,
// the new-deck form, the decks grouped by subject with their menus, drag and
// drop between and within sections, the navigation panel, and the leech
// dialog. It reads the facade through the view cache ("decks", "fcstats",
// "tree") and leaves its decisions to the rules of regles.ts.
import {
  DndContext,
  DragOverlay,
  PointerSensor,
  pointerWithin,
  rectIntersection,
  useDroppable,
  useSensor,
  useSensors,
  type CollisionDetection,
  type DragEndEvent,
  type DragStartEvent,
} from "@dnd-kit/core";
import { SortableContext, rectSortingStrategy } from "@dnd-kit/sortable";
import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { Link } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api } from "../../api";
import { amorcerClavier } from "../../cours";
import { serviceConfirmation } from "../../lib/dialogues";
import { FenetreRaccourcis } from "../../lib/EditeurRaccourcis";
import { repartirLimite, useDessinProgressif } from "../../lib/dessin-progressif";
import { pluriel, traduire } from "../../lib/i18n";
import {
  BarreRangement,
  ChoixListe,
  EnteteSection,
  GardePortrait,
  MenuVignette,
  SECTION_SANS,
  couleursParChapitre,
  couleursParMatiere,
  emplacementNavigation,
  listeMatieres,
  sectionsRepliees,
  type ItemVignette,
  type Section,
} from "../../lib/widgets";
import { cartesMaudites, hasOwnStudyConfig, repartirDeZero, suspendCardLocal } from "..";
import { useActionsDecks } from "./actions";
import { CarteDeck, ContexteRenommage, creerRenommage } from "./CarteDeck";
import { DateButoir } from "./DateButoir";
import { DialogueSangsues, type ServicesSangsues } from "./DialogueSangsues";
import { EditeurBadge } from "./EditeurBadge";
import {
  TOUS,
  decksAffiches,
  disposition,
  entreesNavigation,
  filtreApresClic,
  memeFiltre,
  ordreApresDepot,
  patchMatiere,
  titreDuFiltre,
  type DeckDeListe,
  type FiltreListe,
} from "./regles";

const CLE_REPLIS = "corvith.decks.replis";
// A drag starts after 6 pixels, so that a click on the grip stays a click.
const OPTIONS_POINTEUR = { activationConstraint: { distance: 6 } };
const PREFIXE_SECTION = "section:";

// The target under the pointer, else the one the dragged ghost overlaps most.
const collision: CollisionDetection = (args) => {
  const sous = pointerWithin(args);
  if (sous.length === 0) return rectIntersection(args);
  // A deck under the pointer wins over the section around it.
  const deck = sous.find((c) => !String(c.id).startsWith(PREFIXE_SECTION));
  return deck ? [deck] : sous;
};

// Cards drawn with the page: about what the window shows of the list under
// the page's header, some 300 pixels high (rows of cards, some 150 pixels
// each, times the columns its width allows). The others follow a run per
// frame, so that no frame styles and lays out the whole list.
function premieresCartes(): number {
  if (typeof window === "undefined") return 24;
  const rangees = Math.ceil(Math.max(0, window.innerHeight - 300) / 150);
  const colonnes = Math.max(1, Math.floor((window.innerWidth - 300) / 250));
  return Math.min(32, Math.max(8, rangees * colonnes));
}
const CARTES_PAR_TOUR = 12;

const SANGSUES: ServicesSangsues = { cartesMaudites, suspendCardLocal, repartirDeZero };

/** A callback whose identity never changes but which always runs the latest function. */
function useRappel<A extends unknown[], R>(f: (...a: A) => R): (...a: A) => R {
  const ref = useRef(f);
  ref.current = f;
  return useCallback((...a: A) => ref.current(...a), []);
}

interface ProprietesGrille {
  readonly decks: readonly DeckDeListe[];
  readonly couleurDe: (d: DeckDeListe) => string | null;
  readonly nomMatiere: (d: DeckDeListe) => string | null;
  readonly plate: boolean;
  readonly butoirs: Readonly<Record<string, string>> | undefined;
  readonly menuDe: (deck: DeckDeListe) => ReactNode;
  readonly onOuvrir: (deck: DeckDeListe) => void;
  readonly onRenomme: (deck: DeckDeListe, nom: string | null) => void;
}

const CHAMPS_GRILLE = ["id", "name", "chapterId", "subjectId", "badge", "badgeCouleur", "total", "due", "fresh"] as const;

/**
 * The sortable grid of a section. Every sortable item follows its section's
 * context, so a section is drawn again only when one of its decks or what
 * they show changed: a rename or a grade redraws one section, not the list.
 */
const GrilleSection = memo(
  function GrilleSection({ decks, couleurDe, nomMatiere, plate, butoirs, menuDe, onOuvrir, onRenomme }: ProprietesGrille) {
    const items = useMemo(() => decks.map((d) => d.id), [decks]);
    return (
      <SortableContext items={items} strategy={rectSortingStrategy}>
        <div className="decks-grille">
          {decks.map((d) => (
            <CarteDeck
              key={d.id}
              deck={d}
              couleur={couleurDe(d)}
              matiereNom={nomMatiere(d)}
              plate={plate}
              butoir={butoirs?.[d.id] ?? null}
              menuDe={menuDe}
              onOuvrir={onOuvrir}
              onRenomme={onRenomme}
            />
          ))}
        </div>
      </SortableContext>
    );
  },
  (a, b) =>
    a.couleurDe === b.couleurDe &&
    a.nomMatiere === b.nomMatiere &&
    a.plate === b.plate &&
    a.butoirs === b.butoirs &&
    a.menuDe === b.menuDe &&
    a.onOuvrir === b.onOuvrir &&
    a.onRenomme === b.onRenomme &&
    a.decks.length === b.decks.length &&
    a.decks.every((d, i) => CHAMPS_GRILLE.every((c) => d[c] === b.decks[i]![c])),
);

interface ProprietesListe {
  readonly sections: readonly Section<DeckDeListe>[];
  readonly entetes: boolean;
  readonly plate: boolean;
  readonly glisse: DeckDeListe | null;
  readonly replis: ReadonlySet<string>;
  readonly filtreNom: boolean;
  readonly capteurs: ReturnType<typeof useSensors>;
  readonly onDebut: (e: DragStartEvent) => void;
  readonly onFin: (e: DragEndEvent) => void;
  readonly onAnnuler: () => void;
  readonly onBasculer: (cle: string) => void;
  readonly onRenommeMatiere: (matiere: string, nom: string) => void;
  readonly couleurDe: ProprietesGrille["couleurDe"];
  readonly nomMatiere: ProprietesGrille["nomMatiere"];
  readonly butoirs: ProprietesGrille["butoirs"];
  readonly menuDe: ProprietesGrille["menuDe"];
  readonly onOuvrir: ProprietesGrille["onOuvrir"];
  readonly onRenomme: ProprietesGrille["onRenomme"];
}

/**
 * The sections under one drag context. Every sortable card follows that
 * context, and it changes each time it is drawn: it is drawn again only when
 * what it lists changed, never for the page's other state.
 */
const ListeTriable = memo(function ListeTriable(p: ProprietesListe) {
  const replies = p.sections.map((s) => p.replis.has(s.cle) && !p.filtreNom);
  const tailles = p.sections.map((s) => s.items.length);
  const [premieres] = useState(premieresCartes);
  const dessinees = useDessinProgressif(
    tailles.reduce((n, t, i) => (replies[i] ? n : n + t), 0),
    premieres,
    CARTES_PAR_TOUR,
  );
  const limites = repartirLimite(tailles, dessinees, replies);
  return (
    <DndContext sensors={p.capteurs} collisionDetection={collision} onDragStart={p.onDebut} onDragEnd={p.onFin} onDragCancel={p.onAnnuler}>
      {p.sections.map((s, i) => {
        const replie = replies[i]!;
        const limite = limites[i]!;
        const cartes = s.items.reduce((n, d) => n + d.total, 0);
        const dus = s.items.reduce((n, d) => n + d.due, 0);
        return (
          <SectionDeposable key={s.cle} cle={s.cle} glisse={p.glisse !== null} vide={s.items.length === 0} nom={s.nom}>
            {p.entetes && (
              <EnteteSection
                nom={s.nom}
                compte={s.items.length}
                replie={replie}
                onBasculer={() => p.onBasculer(s.cle)}
                onRenomme={s.cle.startsWith("__") ? undefined : (n) => p.onRenommeMatiere(s.cle, n)}
                fin={
                  <>
                    <span className="muted">{pluriel(cartes, "{n} carte", "{n} cartes")}</span>
                    {dus > 0 && <span className="deck-section-dues">{pluriel(dus, "{n} due", "{n} dues")}</span>}
                  </>
                }
              />
            )}
            {!replie && (
              <GrilleSection
                decks={limite < s.items.length ? s.items.slice(0, limite) : s.items}
                couleurDe={p.couleurDe}
                nomMatiere={p.nomMatiere}
                plate={p.plate}
                butoirs={p.butoirs}
                menuDe={p.menuDe}
                onOuvrir={p.onOuvrir}
                onRenomme={p.onRenomme}
              />
            )}
          </SectionDeposable>
        );
      })}
      <DragOverlay>{p.glisse ? <div className="deck-fantome">{p.glisse.name}</div> : null}</DragOverlay>
    </DndContext>
  );
});

function SectionDeposable({ cle, glisse, vide, nom, children }: { readonly cle: string; readonly glisse: boolean; readonly vide: boolean; readonly nom: string; readonly children: ReactNode }) {
  const { setNodeRef, isOver } = useDroppable({ id: PREFIXE_SECTION + cle });
  return (
    <div ref={setNodeRef} className={isOver ? "deck-section survol" : "deck-section"} data-section={cle}>
      {children}
      {glisse && vide && <p className="deck-depot muted">{traduire("Déposer ici pour ranger dans « {nom} »", { nom })}</p>}
    </div>
  );
}

export function Decks() {
  const { mutate } = useSWRConfig();
  const actions = useActionsDecks();
  const confirmer = serviceConfirmation();
  const { data: listes } = useSWR("decks", () => api.listDecks());
  const { data: stats } = useSWR("fcstats", () => api.stats());
  const { data: arbre } = useSWR("tree", () => api.tree());
  const { data: butoirs } = useSWR(actions.deckDeadlineMap ? "deckDeadlines" : null, () => actions.deckDeadlineMap!());

  const [filtre, setFiltre] = useState<FiltreListe>(TOUS);
  const [nom, setNom] = useState("");
  const [choixGroupe, setChoixGroupe] = useState(true);
  const [formulaire, setFormulaire] = useState(false);
  const [nouveau, setNouveau] = useState("");
  const [creation, setCreation] = useState(false);
  // Which deck is being renamed: a store that only the cards concerned follow,
  // so that starting or ending a rename redraws two cards, not the list.
  const [renommage] = useState(creerRenommage);
  const setRenomme = renommage.poser;
  const [glisse, setGlisse] = useState<DeckDeListe | null>(null);
  const [surcharge, setSurcharge] = useState<{ base: unknown; decks: DeckDeListe[] } | null>(null);
  const [sangsues, setSangsues] = useState(false);
  const [raccourcis, setRaccourcis] = useState(false);
  const [feuilleIA, setFeuilleIA] = useState(false);
  const [reglages, setReglages] = useState<{ deckId: string | null } | null>(null);
  const [navigateur, setNavigateur] = useState<DeckDeListe | null>(null);
  const [replis, basculerRepli] = sectionsRepliees(CLE_REPLIS);
  const navigation = emplacementNavigation();

  // The list shown at once after a drop, until the next reading of the facade.
  const decks: DeckDeListe[] = surcharge && surcharge.base === listes ? surcharge.decks : (listes?.decks ?? []);
  const matieres = useMemo(() => listeMatieres(arbre), [arbre]);
  const connues = useMemo(() => new Set(matieres.map((m) => m.id)), [matieres]);
  const couleurs = useMemo(() => couleursParMatiere(arbre), [arbre]);
  const couleursChapitres = useMemo(() => couleursParChapitre(arbre), [arbre]);
  const matiereDuChapitre = useMemo(() => {
    const m = new Map<string, string>();
    for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const sub of s.subjects) for (const c of sub.chapters) m.set(c.id, sub.id);
    return m;
  }, [arbre]);
  const nomsMatieres = useMemo(() => new Map(matieres.map((m) => [m.id, m.name])), [matieres]);
  const avecButoir = useMemo(() => new Set(Object.keys(butoirs ?? {})), [butoirs]);
  // Without the navigation slot the whole list is shown.
  const filtreActif = navigation ? filtre : TOUS;

  const affiches = useMemo(() => decksAffiches(decks, filtreActif, nom, connues, avecButoir), [decks, filtreActif, nom, connues, avecButoir]);
  const dispo = useMemo(
    () =>
      disposition({
        tous: decks,
        affiches,
        filtre: filtreActif,
        matieres,
        choixGroupe,
        glisse: glisse !== null,
        noms: { plat: traduire("Tous les decks"), sans: traduire("Sans matière") },
      }),
    [decks, affiches, filtreActif, matieres, choixGroupe, glisse],
  );

  const recharger = useCallback(() => {
    void mutate("decks");
    void mutate("fcstats");
  }, [mutate]);
  const rechargerButoirs = useCallback(() => {
    void mutate("deckDeadlines");
    recharger();
  }, [mutate, recharger]);

  const couleurDe = useCallback(
    (d: DeckDeListe): string | null =>
      (d.subjectId !== null ? couleurs.get(d.subjectId) : undefined) ?? (d.chapterId !== null ? couleursChapitres.get(d.chapterId) : undefined) ?? null,
    [couleurs, couleursChapitres],
  );
  const nomMatiere = useCallback((d: DeckDeListe): string | null => (d.subjectId !== null ? (nomsMatieres.get(d.subjectId) ?? null) : null), [nomsMatieres]);

  // ---- Writes ----

  const creer = async () => {
    const n = nouveau.trim();
    if (n === "" || creation) return;
    setCreation(true);
    try {
      await api.createDeck(n);
      setNouveau("");
      setFormulaire(false);
    } finally {
      setCreation(false);
      recharger();
    }
  };

  const changerMatiere = async (deck: DeckDeListe, matiere: string | null) => {
    setSurcharge({ base: listes, decks: decks.map((d) => (d.id === deck.id ? { ...d, subjectId: matiere } : d)) });
    try {
      await api.updateDeck(deck.id, patchMatiere(deck, matiere, matiereDuChapitre));
    } catch (e) {
      console.error("[paquet] changement de matière impossible", e);
    } finally {
      recharger();
    }
  };

  const reordonner = async (ordre: DeckDeListe[]) => {
    setSurcharge({ base: listes, decks: ordre });
    try {
      await api.reorderDecks(ordre.map((d) => d.id));
    } catch {
      /* the order shown stays until the next reading */
    }
    recharger();
  };

  const supprimer = async (deck: DeckDeListe) => {
    const oui = await confirmer({
      title: traduire("Supprimer le deck « {nom} » ?", { nom: deck.name }),
      message: pluriel(
        deck.total,
        "Ce deck et ses {n} carte seront supprimés définitivement. Action irréversible.",
        "Ce deck et ses {n} cartes seront supprimés définitivement. Action irréversible.",
      ),
      okLabel: traduire("Supprimer définitivement"),
      danger: true,
    });
    if (!oui) return;
    setSurcharge({ base: listes, decks: decks.filter((d) => d.id !== deck.id) });
    try {
      await api.deleteDeck(deck.id);
    } catch (e) {
      console.error("[paquet] suppression impossible", e);
    } finally {
      recharger();
    }
  };

  const onRenomme = useRappel(async (deck: DeckDeListe, n: string | null) => {
    setRenomme(null);
    if (n === null) return;
    try {
      await api.renameDeck(deck.id, n);
    } finally {
      recharger();
    }
  });
  const renommerMatiere = useRappel((matiere: string, n: string) => {
    void api.renameSubject(matiere, n).finally(() => void mutate("tree"));
  });
  const onOuvrir = useRappel((deck: DeckDeListe) => {
    if (actions.NavigateurCartes) setNavigateur(deck);
  });

  // ---- Menus ----

  const menuDe = useRappel((deck: DeckDeListe): ReactNode => {
    const items: ItemVignette[] = [
      { cle: "renommer", libelle: traduire("Renommer"), onChoisir: () => setRenomme(deck.id) },
      {
        cle: "matiere",
        libelle: traduire("Changer de matière"),
        indice: (deck.subjectId !== null ? nomsMatieres.get(deck.subjectId) : undefined) ?? traduire("aucune"),
        tiroir: {
          titre: traduire("Matière du paquet"),
          contenu: (fermer) => (
            <ChoixListe
              options={matieres.map((m) => ({ id: m.id, nom: m.name, groupe: m.group }))}
              valeur={deck.subjectId !== null && connues.has(deck.subjectId) ? deck.subjectId : null}
              vide={traduire("Sans matière")}
              onChoisir={(id) => {
                fermer();
                void changerMatiere(deck, id);
              }}
            />
          ),
        },
      },
      {
        cle: "badge",
        libelle: traduire("Badge du paquet"),
        indice: deck.badge ?? traduire("aucun"),
        tiroir: {
          titre: traduire("Partie de la matière"),
          contenu: (fermer) => (
            <EditeurBadge
              deck={deck}
              onFermer={fermer}
              onPoser={(patch) => {
                void api.updateDeck(deck.id, patch).finally(recharger);
              }}
            />
          ),
        },
      },
    ];
    if (actions.NavigateurCartes) items.push({ cle: "cartes", libelle: traduire("Voir les cartes"), onChoisir: () => setNavigateur(deck) });
    if (actions.StudySettingsDialog) {
      items.push({ cle: "reglages", libelle: traduire("Réglages d'étude"), marque: hasOwnStudyConfig(deck.id), onChoisir: () => setReglages({ deckId: deck.id }) });
    }
    const { setDeckDeadline, applyDeadline, removeDeckDeadline } = actions;
    if (setDeckDeadline && applyDeadline && removeDeckDeadline) {
      const posee = butoirs?.[deck.id] ?? null;
      items.push({
        cle: "butoir",
        libelle: traduire("Date butoir"),
        indice: posee ? traduire("posée") : undefined,
        tiroir: {
          titre: traduire("À savoir pour le…"),
          contenu: () => (
            <DateButoir deckId={deck.id} posee={posee} actions={{ setDeckDeadline, applyDeadline, removeDeckDeadline }} onChange={rechargerButoirs} />
          ),
        },
      });
    }
    if (actions.partagerDeck) items.push({ cle: "partager", libelle: traduire("Partager le deck"), indice: traduire("images comprises"), onChoisir: () => void actions.partagerDeck!(deck.id) });
    if (actions.exporterProgression) items.push({ cle: "progression", libelle: traduire("Exporter la progression"), onChoisir: () => void actions.exporterProgression!(deck.id) });
    if (actions.exporterAnki) items.push({ cle: "anki", libelle: traduire("Exporter pour Anki"), indice: ".apkg", onChoisir: () => void actions.exporterAnki!(deck.id) });
    items.push({ cle: "supprimer", libelle: traduire("Supprimer le deck"), separe: true, danger: true, onChoisir: () => void supprimer(deck) });
    return <MenuVignette items={items} titre={traduire("Actions sur « {nom} »", { nom: deck.name })} />;
  });

  const menuPage: ItemVignette[] = [
    {
      cle: "deck",
      libelle: traduire("Nouveau deck"),
      onChoisir: () => {
        amorcerClavier();
        setFormulaire(true);
      },
    },
  ];
  if (actions.ouvrirImport) menuPage.push({ cle: "import", libelle: traduire("Importer un deck"), indice: ".apkg, .csv, .zip", onChoisir: actions.ouvrirImport });
  if (actions.FeuilleIA) menuPage.push({ cle: "ia", libelle: traduire("Générer des flashcards"), indice: traduire("avec une IA"), onChoisir: () => setFeuilleIA(true) });
  if (actions.exporterProgression) {
    menuPage.push({ cle: "progression", libelle: traduire("Exporter toute la progression"), indice: traduire("vers un autre appareil"), onChoisir: () => void actions.exporterProgression!(null) });
  }
  if (actions.exporterAnki) menuPage.push({ cle: "anki", libelle: traduire("Tout exporter pour Anki"), indice: ".apkg", onChoisir: () => void actions.exporterAnki!(null) });
  if (actions.StudySettingsDialog) menuPage.push({ cle: "reglages", libelle: traduire("Réglages d'étude"), separe: true, onChoisir: () => setReglages({ deckId: null }) });
  menuPage.push({ cle: "raccourcis", libelle: traduire("Raccourcis clavier"), separe: !actions.StudySettingsDialog, onChoisir: () => setRaccourcis(true) });

  // ---- Drag and drop ----

  const capteurs = useSensors(useSensor(PointerSensor, OPTIONS_POINTEUR));
  const sectionDe = (id: string): Section<DeckDeListe> | undefined => dispo.sections.find((s) => s.items.some((d) => d.id === id));

  const debutGlisse = useRappel((e: DragStartEvent) => setGlisse(decks.find((d) => d.id === String(e.active.id)) ?? null));
  const finGlisse = useRappel((e: DragEndEvent) => {
    setGlisse(null);
    const deck = decks.find((d) => d.id === String(e.active.id));
    const cible = e.over ? String(e.over.id) : null;
    if (!deck || cible === null) return;
    const depart = sectionDe(deck.id);
    const arrivee = cible.startsWith(PREFIXE_SECTION) ? dispo.sections.find((s) => PREFIXE_SECTION + s.cle === cible) : sectionDe(cible);
    if (!depart || !arrivee) return;
    if (arrivee.cle !== depart.cle) {
      if (!dispo.groupe) return;
      void changerMatiere(deck, arrivee.cle === SECTION_SANS ? null : arrivee.cle);
      return;
    }
    if (cible.startsWith(PREFIXE_SECTION) || cible === deck.id) return;
    const ids = ordreApresDepot(
      decks.map((d) => d.id),
      new Set(depart.items.map((d) => d.id)),
      deck.id,
      cible,
    );
    const parId = new Map(decks.map((d) => [d.id, d]));
    if (ids.every((id, i) => decks[i]!.id === id)) return;
    void reordonner(ids.map((id) => parId.get(id)!));
  });
  const annulerGlisse = useRappel(() => setGlisse(null));

  // ---- Drawing ----

  const totalDus = stats?.due ?? 0;
  const nav = navigation
    ? entreesNavigation({ decks, matieres, couleurs, avecButoir })
    : null;
  const titre = titreDuFiltre(filtreActif, matieres);
  const Feuille = actions.FeuilleIA;
  const Reglages = actions.StudySettingsDialog;
  const Navigateur = actions.NavigateurCartes;
  const Dossier = actions.DecksDuDossier;
  const ImportExport = actions.ImportExportDeck;

  return (
    <GardePortrait
      pourquoi={traduire(
        "Les paquets s'affichent en grille, avec leurs compteurs. Debout, la grille se replie en une seule colonne et l'écran devient une liste à faire défiler.",
      )}
    >
      <section className="decks-page">
        <header className="decks-entete">
          <div>
            <h1>{traduire("Flashcards")}</h1>
            <p className="muted decks-resume">
              {pluriel(decks.length, "{n} deck", "{n} decks")} · {pluriel(stats?.total ?? 0, "{n} carte", "{n} cartes")}
            </p>
          </div>
          <div className="decks-actions">
            <MenuVignette items={menuPage} titre={traduire("Autres actions")} />
            <Link className="btn ghost" to="/flashcards/studio">
              {traduire("Créer des cartes")}
            </Link>
            <Link className="btn" to="/flashcards/mix">
              {totalDus > 0 ? traduire("Réviser") : traduire("Revoir")}
            </Link>
          </div>
        </header>

        {Dossier && <Dossier onImporte={() => (recharger(), void mutate("tree"))} />}
        {ImportExport && <ImportExport onChange={recharger} />}

        <div className="decks-compteurs">
          <Link className="decks-compteur" to="/flashcards/mix" title={traduire("Réviser les cartes dues de tous les decks")}>
            <b className="compteur-dues" style={totalDus > 0 ? { color: "var(--bad)" } : undefined}>
              {totalDus}
            </b>
            <span>{traduire("Dues aujourd'hui")}</span>
          </Link>
          <div className="decks-compteur">
            <b>{stats?.fresh ?? 0}</b>
            <span>{traduire("Nouvelles")}</span>
          </div>
          <div className="decks-compteur">
            <b>{stats?.total ?? 0}</b>
            <span>{traduire("Cartes au total")}</span>
          </div>
          <button type="button" className="decks-compteur" title={traduire("Voir et traiter les cartes difficiles")} onClick={() => setSangsues(true)}>
            <b className="compteur-sangsues" style={(stats?.leeches ?? 0) > 0 ? { color: "var(--warn)" } : undefined}>
              {stats?.leeches ?? 0}
            </b>
            <span>{traduire("Cartes difficiles")}</span>
          </button>
        </div>

        <div className="decks-seances">
          <Link className="decks-seance" to="/flashcards/partiels">
            <b>{traduire("Réviser en vue des partiels")}</b>
            <span className="muted">{traduire("Plusieurs paquets mélangés, sans échéance. Les réponses comptent.")}</span>
          </Link>
          <Link className="decks-seance" to="/flashcards/autotest">
            <b>{traduire("S'auto-tester")}</b>
            <span className="muted">{traduire("Vrai ou faux, une note à la fin. Rien n'est reprogrammé.")}</span>
          </Link>
        </div>

        {formulaire && (
          <form
            className="decks-nouveau"
            onSubmit={(e) => {
              e.preventDefault();
              void creer();
            }}
          >
            <input
              className="decks-nouveau-champ"
              autoFocus
              value={nouveau}
              placeholder={traduire("Nom du deck (ex. Anatomie — Foie)")}
              onChange={(e) => setNouveau(e.target.value)}
              onKeyDown={(e) => {
                if (e.key === "Escape") {
                  e.preventDefault();
                  setNouveau("");
                  setFormulaire(false);
                }
              }}
            />
            <button type="submit" className="btn" disabled={nouveau.trim() === "" || creation}>
              {creation ? traduire("Création…") : traduire("Créer")}
            </button>
            <button
              type="button"
              className="link"
              onClick={() => {
                setNouveau("");
                setFormulaire(false);
              }}
            >
              {traduire("Annuler")}
            </button>
          </form>
        )}

        <ContexteRenommage value={renommage}>
        <div className="decks-panneau">
          <h2 className="decks-titre">{filtreActif.genre === "matiere" && filtreActif.id !== SECTION_SANS && titre !== "Mes decks" ? titre : traduire(titre)}</h2>
          <BarreRangement filtre={nom} onFiltre={setNom} groupe={dispo.groupe} onGroupe={setChoixGroupe} groupePossible={dispo.switchOffert} />
          {decks.length === 0 ? (
            <p className="muted decks-vide">{traduire("Aucun deck. Crée-en un pour commencer.")}</p>
          ) : affiches.length === 0 && glisse === null ? (
            <p className="muted decks-vide">
              {nom.trim() !== "" ? traduire("Aucun deck ne contient « {texte} ».", { texte: nom.trim() }) : traduire("Aucun paquet dans cette liste.")}
            </p>
          ) : (
            <ListeTriable
              sections={dispo.sections}
              entetes={dispo.entetes}
              plate={dispo.plate}
              glisse={glisse}
              replis={replis}
              filtreNom={nom.trim() !== ""}
              capteurs={capteurs}
              onDebut={debutGlisse}
              onFin={finGlisse}
              onAnnuler={annulerGlisse}
              onBasculer={basculerRepli}
              onRenommeMatiere={renommerMatiere}
              couleurDe={couleurDe}
              nomMatiere={nomMatiere}
              butoirs={butoirs}
              menuDe={menuDe}
              onOuvrir={onOuvrir}
              onRenomme={onRenomme}
            />
          )}
        </div>

        </ContexteRenommage>

        {nav &&
          navigation &&
          createPortal(
            <nav className="decks-nav" aria-label={traduire("Paquets")}>
              <h3>{traduire("Paquets")}</h3>
              {nav.listes.map((e) => (
                <EntreeNav key={e.nom} entree={e} actif={memeFiltre(filtre, e.filtre)} onClic={() => setFiltre(filtreApresClic(filtre, e.filtre))} />
              ))}
              {nav.matieres.length > 0 && <h3>{traduire("Matières")}</h3>}
              {nav.matieres.map((e) => (
                <EntreeNav key={e.filtre.genre === "matiere" ? e.filtre.id : e.nom} entree={e} actif={memeFiltre(filtre, e.filtre)} onClic={() => setFiltre(filtreApresClic(filtre, e.filtre))} />
              ))}
            </nav>,
            navigation,
          )}

        {sangsues && <DialogueSangsues services={SANGSUES} onFermer={() => setSangsues(false)} onChange={recharger} />}
        {raccourcis && <FenetreRaccourcis onClose={() => setRaccourcis(false)} />}
        {feuilleIA && Feuille && (
          <Feuille
            genre="cartes"
            surFermer={() => setFeuilleIA(false)}
            surImporter={() => actions.ouvrirImport?.()}
          />
        )}
        {reglages && Reglages && <Reglages deckId={reglages.deckId} onFermer={() => (setReglages(null), recharger())} />}
        {navigateur && Navigateur && <Navigateur deckId={navigateur.id} nom={navigateur.name} total={navigateur.total} onFermer={() => (setNavigateur(null), recharger())} onChange={recharger} />}
      </section>
    </GardePortrait>
  );
}

function EntreeNav({ entree, actif, onClic }: { readonly entree: ReturnType<typeof entreesNavigation>["listes"][number]; readonly actif: boolean; readonly onClic: () => void }) {
  return (
    <button type="button" className={actif ? "decks-nav-item on" : "decks-nav-item"} aria-current={actif ? "true" : undefined} onClick={onClic}>
      {entree.couleur && <span className="decks-nav-point" style={{ background: entree.couleur }} aria-hidden />}
      <span className="decks-nav-nom">{entree.filtre.genre === "matiere" && entree.filtre.id !== SECTION_SANS ? entree.nom : traduire(entree.nom)}</span>
      {entree.compte > 0 && <span className="decks-nav-compte">{entree.compte}</span>}
    </button>
  );
}
