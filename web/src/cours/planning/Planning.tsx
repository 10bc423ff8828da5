// The planner page ("/planning"): two pages, "Planning" (events, with the
// rhythm's items laid over them on request) and "Mes J" (the rhythm's items),
// each in four views. This component holds the page state (view, cursor,
// page, draft, side panels, hidden types), reads the displayed range through
// the view cache and re-reads on every change event, and hands the drawing
// to the views plugged in with `brancherGrilles` (a list by day until then).
//
// Loading: opening and every change of range re-read the items and rules
// (after the deck deadlines when the "flashcards" module is on); every change
// event re-reads them and projects the rhythm; the base types are offered
// when the types first arrive.
import { CalendarPlus, ChevronDown, ChevronLeft, ChevronRight, Plus, Settings2, Tags, Upload } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { createPortal } from "react-dom";
import useSWR from "swr";
import { api, type Evenement } from "../../api";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { champEditable } from "../../lib/champs";
import { serviceConfirmation } from "../../lib/dialogues";
import { langueCourante, localeIntl, traduire } from "../../lib/i18n";
import { contientModule, libelleSuivreCours, modulesObserves } from "../../lib/modules";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { emplacementBarreTitre, emplacementNavigation } from "../../lib/widgets";
import { CLE_PAGE, ecrireTypesMasques, lireTypesMasques } from "./appareil";
import { Avis } from "./Avis";
import { brouillonDe, nouveauBrouillon } from "./brouillon";
import {
  grillesBranchees,
  rythmeBranche,
  type Brouillon,
  type EvenementAffiche,
  type ProprietesVue,
} from "./crochets";
import { ajouterJours, deplacerCurseur, instantDuJour, jourDe, joursAffiches, type Jour, type Vue } from "./dates";
import { FenetreDispos } from "./FenetreDispos";
import { donneesPlanning, stockageAppareil } from "./fenetre";
import { partiesSemaine, titreVue } from "./libelles";
import { ListeJours } from "./ListeJours";
import { PanneauTypes } from "./PanneauTypes";
import { OngletsPage, RailPlanning, type PagePlanning } from "./RailPlanning";
import type { Seance } from "./seances";
import { CLE_METHODE_J, cleTypeEvenement, couleurAffichage } from "./typage";

export const VUES: readonly { id: Vue; nom: string; fr: string; en: string }[] = [
  { id: "day", nom: "Jour", fr: "j", en: "d" },
  { id: "week", nom: "Semaine", fr: "s", en: "w" },
  { id: "month", nom: "Mois", fr: "m", en: "m" },
  { id: "year", nom: "Année", fr: "a", en: "y" },
];

const raccourciVue = (v: (typeof VUES)[number]): string => (langueCourante() === "en" ? v.en : v.fr);

/** A counter that moves on every "velunara:change". */
function versionDesChangements(): number {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const surChangement = () => setVersion((v) => v + 1);
    window.addEventListener(EVENEMENT_CHANGEMENT, surChangement);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, surChangement);
  }, []);
  return version;
}

function MenuVue({ vue, choisir }: { readonly vue: Vue; readonly choisir: (v: Vue) => void }) {
  const [ouvert, setOuvert] = useState(false);
  const racine = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: PointerEvent) => {
      if (!racine.current?.contains(e.target as Node)) setOuvert(false);
    };
    const echap = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      setOuvert(false);
    };
    window.addEventListener("pointerdown", dehors, true);
    window.addEventListener("keydown", echap, true);
    return () => {
      window.removeEventListener("pointerdown", dehors, true);
      window.removeEventListener("keydown", echap, true);
    };
  }, [ouvert]);
  const courante = VUES.find((v) => v.id === vue) ?? VUES[1]!;
  return (
    <div className="pl-menu-vue" ref={racine}>
      <button type="button" className="btn pl-menu-vue-bouton" aria-haspopup="listbox" aria-expanded={ouvert} onClick={() => setOuvert(!ouvert)}>
        {traduire(courante.nom)}
        <ChevronDown size={13} aria-hidden />
      </button>
      {ouvert && (
        <ul className="pl-menu-vue-liste" role="listbox" aria-label={traduire("Vue")}>
          {VUES.map((v) => (
            <li key={v.id} role="option" aria-selected={v.id === vue}>
              <button type="button" onClick={() => (choisir(v.id), setOuvert(false))}>
                {traduire(v.nom)}
                <kbd>{raccourciVue(v).toUpperCase()}</kbd>
              </button>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}

export function Planning() {
  const modules = modulesObserves();
  const moduleP = contientModule(modules, "planning");
  const moduleJ = contientModule(modules, "j");
  const flashcards = contientModule(modules, "flashcards");
  const deuxModules = moduleP && moduleJ;
  const slotNavigation = emplacementNavigation();
  const slotTitre = emplacementBarreTitre();
  const confirmer = serviceConfirmation();
  const grilles = grillesBranchees();
  const rythme = rythmeBranche();

  const [pageStockee, setPageStockee] = useState<PagePlanning>(() => (lireStockage(CLE_PAGE) === "j" ? "j" : "planning"));
  const page: PagePlanning = moduleJ && (!moduleP || pageStockee === "j") ? "j" : "planning";
  const [vue, setVue] = useState<Vue>("week");
  const [curseur, setCurseur] = useState<Jour>(() => jourDe(new Date()));
  const [brouillon, setBrouillon] = useState<Brouillon | null>(null);
  const [panneau, setPanneau] = useState<null | "types" | "ajout" | "options">(null);
  const [bulle, setBulle] = useState<{ suiviId: string; rang: number | null; x: number; y: number } | null>(null);
  const [joursDispos, setJourDispos] = useState<Jour | null>(null);
  const [masques, setMasquesEtat] = useState<string[]>(() => lireTypesMasques(stockageAppareil));
  const [avis, setAvis] = useState<string[] | null>(null);
  const [importEnCours, setImportEnCours] = useState(false);
  const fichier = useRef<HTMLInputElement>(null);
  const version = versionDesChangements();
  const aujourdhui = jourDe(new Date());

  const jours = useMemo(() => joursAffiches(vue, curseur), [vue, curseur]);
  const premier = jours[0] as Jour;
  const dernier = jours[jours.length - 1] as Jour;
  const deSeances = ajouterJours(premier, -7);
  const aSeances = ajouterJours(dernier, 7);

  const choisirPage = (p: PagePlanning) => {
    setPageStockee(p);
    ecrireStockage(CLE_PAGE, p === "j" ? "j" : "planning");
  };
  const changerMasques = useCallback((liste: string[]) => {
    setMasquesEtat(liste);
    ecrireTypesMasques(stockageAppareil, liste);
  }, []);

  // ---- Reads ----

  const { data: types, mutate: relireTypes } = useSWR(["planning-types"], async () => (await api.listEventTypes()).types);
  const { data: evenements, mutate: relireEvenements } = useSWR(
    page === "planning" ? ["planning-evenements", premier, dernier] : null,
    async () => (await api.listEvents(instantDuJour(premier, 0).toISOString(), new Date(instantDuJour(ajouterJours(dernier, 1), 0).getTime() - 1).toISOString())).events,
  );
  const { data: seances, mutate: relireSeances } = useSWR(["planning-seances", deSeances, aSeances, flashcards], () =>
    donneesPlanning.lireSeances(deSeances, aSeances, Date.now()),
  );
  // Availability rules are read from memory, on each change.
  const dispos = useMemo(() => donneesPlanning.lireDispos(), [version]);

  // Deadlines first, then the items again, on opening and on each new range.
  useEffect(() => {
    if (!flashcards || !rythme.applyAllDeadlines) return;
    rythme
      .applyAllDeadlines()
      .catch(() => undefined)
      .finally(() => void relireSeances());
  }, [deSeances, aSeances, flashcards]);

  // The rhythm's projection: once on opening, then after every change.
  useEffect(() => {
    rythme.projeterLesJ?.().catch(() => undefined);
  }, [version]);

  // Base types, once the types have arrived.
  const typesOfferts = useRef(false);
  useEffect(() => {
    if (!types || typesOfferts.current) return;
    typesOfferts.current = true;
    donneesPlanning
      .assurerTypes(types)
      .then((n) => n > 0 && void relireTypes())
      .catch((e: unknown) => console.error("[planning] types de base", e));
  }, [types]);

  const typesParId = useMemo(() => new Map((types ?? []).map((t) => [t.id, t])), [types]);
  // Each record keeps its displayed object while its colour stays: the grids
  // then draw again only the entries a change of hidden types moves.
  const affiches = useRef(new WeakMap<Evenement, EvenementAffiche>());
  const evenementsAffiches = useMemo<EvenementAffiche[]>(() => {
    if (page !== "planning") return [];
    const caches = new Set(masques);
    const liste: EvenementAffiche[] = [];
    for (const e of evenements ?? []) {
      const cle = cleTypeEvenement(e, typesParId);
      if (cle !== null && caches.has(cle)) continue;
      const couleur = couleurAffichage(e, typesParId);
      let affiche = affiches.current.get(e);
      if (affiche?.couleurAffichee !== couleur) {
        affiche = { ...e, couleurAffichee: couleur };
        affiches.current.set(e, affiche);
      }
      liste.push(affiche);
    }
    return liste;
  }, [evenements, masques, typesParId, page]);
  const seancesAffichees = useMemo(() => {
    const montrer = page === "j" || (moduleJ && !masques.includes(CLE_METHODE_J));
    return montrer ? (seances ?? []).filter((s) => s.genre === "j") : [];
  }, [seances, page, moduleJ, masques]);

  // ---- Keyboard ----

  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (e.ctrlKey || e.metaKey || e.altKey || e.defaultPrevented) return;
      if (champEditable(e.target) || (e.target instanceof Element && e.target.closest("input, textarea, select"))) return;
      const touche = e.key.toLowerCase();
      if (touche === "t") {
        setCurseur(jourDe(new Date()));
        return;
      }
      const v = VUES.find((x) => raccourciVue(x) === touche);
      if (v) setVue(v.id);
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, []);

  // ---- Actions ----

  const deplacerSeance = (id: string, jour: Jour, debut: number | null) => {
    void relireSeances((liste) => liste?.map((s) => (s.id === id ? { ...s, jour, debut, epinglee: true } : s)), { revalidate: false });
    donneesPlanning
      .deplacerSeance(id, jour, debut)
      .catch((e: unknown) => console.error("[planning] déplacement", e))
      .finally(() => void relireSeances());
  };

  const cocherSeance = (s: Seance, x: number, y: number) => {
    if (s.fait) {
      rythme
        .decocherJ?.(s)
        .catch((e: unknown) => console.error("[planning] décocher", e))
        .finally(() => void relireSeances());
      return;
    }
    const ref = rythme.lireJRef?.(s.jRef) ?? null;
    if (rythme.BulleJ && ref) setBulle({ suiviId: ref.suiviId, rang: null, x, y });
  };
  const ouvrirBulle = (suiviId: string, rang: number | null, x: number, y: number) => {
    if (rythme.BulleJ) setBulle({ suiviId, rang, x, y });
  };

  const deplacerEvenement = (e: EvenementAffiche, debut: string, fin: string) => {
    void relireEvenements((liste) => liste?.map((x) => (x.id === e.id ? { ...x, startsAt: debut, endsAt: fin } : x)), { revalidate: false });
    api
      .updateEvent(e.id, { startsAt: debut, endsAt: fin })
      .catch((err: unknown) => console.error("[planning] déplacement", err))
      .finally(() => void relireEvenements());
  };

  const supprimerEvenement = async (id: string) => {
    const oui = await confirmer({
      title: traduire("Supprimer cet événement ?"),
      message: traduire("Il sera supprimé définitivement du calendrier."),
      okLabel: traduire("Supprimer"),
      danger: true,
    });
    if (!oui) return;
    setBrouillon(null);
    void relireEvenements((liste) => liste?.filter((x) => x.id !== id), { revalidate: false });
    api
      .deleteEvent(id)
      .catch((err: unknown) => console.error("[planning] suppression", err))
      .finally(() => void relireEvenements());
  };

  const importer = async (f: File) => {
    setImportEnCours(true);
    try {
      const bilan = await donneesPlanning.importer(new Uint8Array(await f.arrayBuffer()), Date.now());
      setAvis(bilan.lignes);
    } catch (e) {
      setAvis([e instanceof Error ? e.message : String(e)]);
    } finally {
      setImportEnCours(false);
      void relireEvenements();
    }
  };

  const nouvelEvenement = () => {
    if (page === "j") setPanneau(panneau === "ajout" ? null : "ajout");
    else setBrouillon(nouveauBrouillon(curseur, 480, 540));
  };

  const proprietesVue: ProprietesVue = {
    vue,
    page,
    curseur,
    jours,
    aujourdhui,
    evenements: evenementsAffiches,
    seances: seancesAffichees,
    dispos,
    flashcards,
    brouillon,
    surNouvelEvenement: (jour, debut, fin) => setBrouillon(nouveauBrouillon(jour, debut, fin)),
    surNouvelleJournee: (jour) => setBrouillon(nouveauBrouillon(jour, 0, 1439, true)),
    surOuvrirEvenement: (e) => setBrouillon(brouillonDe(e)),
    surDeplacerEvenement: deplacerEvenement,
    surDeplacerSeance: deplacerSeance,
    surCocherSeance: cocherSeance,
    surOuvrirJour: (j) => (setCurseur(j), setVue("day")),
    surChoisirJour: (j) => (setCurseur(j), setVue("week")),
    surClicJour: (j) => page === "planning" && setBrouillon(nouveauBrouillon(j, 0, 1439, true)),
    surDispos: setJourDispos,
  };

  // ---- Drawing ----

  const locale = localeIntl();
  const semaine = vue === "week" ? partiesSemaine(curseur, locale) : null;
  const barre = (
    <div className="pl-barre">
      <div className="pl-nav">
        <button type="button" className="icon-btn" title={traduire("Précédent")} aria-label={traduire("Précédent")} onClick={() => setCurseur(deplacerCurseur(vue, curseur, -1))}>
          <ChevronLeft size={16} aria-hidden />
        </button>
        <button type="button" className="btn pl-aujourdhui" onClick={() => setCurseur(jourDe(new Date()))}>
          {traduire("Aujourd'hui")}
        </button>
        <button type="button" className="icon-btn" title={traduire("Suivant")} aria-label={traduire("Suivant")} onClick={() => setCurseur(deplacerCurseur(vue, curseur, 1))}>
          <ChevronRight size={16} aria-hidden />
        </button>
      </div>
      <div className="pl-titre">
        <h2 className="pl-titre-texte">{titreVue(vue, curseur, locale)}</h2>
        {semaine && <span className="pl-sous-titre">{traduire("Semaine {n} · du {debut} au {fin}", semaine)}</span>}
      </div>
      {deuxModules && !slotNavigation && <OngletsPage page={page} choisir={choisirPage} />}
      <div className="seg pl-vues" role="group" aria-label={traduire("Vue")}>
        {VUES.map((v) => (
          <button
            key={v.id}
            type="button"
            className={v.id === vue ? "seg-item on" : "seg-item"}
            aria-pressed={v.id === vue}
            data-vue={v.id}
            title={`${traduire(v.nom)} (${raccourciVue(v).toUpperCase()})`}
            onClick={() => setVue(v.id)}
          >
            {traduire(v.nom)}
          </button>
        ))}
      </div>
      <MenuVue vue={vue} choisir={setVue} />
      {page === "planning" ? (
        <>
          <button
            type="button"
            className={masques.length > 0 ? "icon-btn on pl-bouton-types" : "icon-btn pl-bouton-types"}
            title={traduire("Types d'événements")}
            aria-label={traduire("Types d'événements")}
            onClick={() => setPanneau(panneau === "types" ? null : "types")}
          >
            <Tags size={16} aria-hidden />
          </button>
          <button
            type="button"
            className="icon-btn pl-bouton-import"
            title={traduire("Importer un calendrier (.ics)")}
            aria-label={traduire("Importer un calendrier (.ics)")}
            disabled={importEnCours}
            onClick={() => fichier.current?.click()}
          >
            <Upload size={16} aria-hidden />
          </button>
          <input
            ref={fichier}
            type="file"
            className="pl-fichier"
            accept=".ics,text/calendar"
            hidden
            onChange={(e) => {
              const f = e.target.files?.[0];
              e.target.value = "";
              if (f) void importer(f);
            }}
          />
        </>
      ) : (
        <button
          type="button"
          className={panneau === "options" ? "icon-btn on" : "icon-btn"}
          title={[traduire("Séquence et options"), traduire("La séquence des J (J1, J3, J7…), pour tous les cours ou un seul"), traduire("Afficher les J dans le planning officiel")].join("\n")}
          aria-label={traduire("Séquence et options")}
          onClick={() => setPanneau(panneau === "options" ? null : "options")}
        >
          <Settings2 size={16} aria-hidden />
        </button>
      )}
      <button
        type="button"
        className="icon-btn pl-plus"
        title={page === "planning" ? traduire("Nouvel événement") : libelleSuivreCours()}
        aria-label={page === "planning" ? traduire("Nouvel événement") : libelleSuivreCours()}
        onClick={nouvelEvenement}
      >
        {page === "planning" ? <CalendarPlus size={16} aria-hidden /> : <Plus size={16} aria-hidden />}
      </button>
    </div>
  );

  const rail = slotNavigation
    ? createPortal(
        <RailPlanning
          page={page}
          deuxModules={deuxModules}
          moduleJ={moduleJ}
          choisirPage={choisirPage}
          types={types ?? []}
          masques={masques}
          basculer={(cle) => changerMasques(masques.includes(cle) ? masques.filter((k) => k !== cle) : [...masques, cle])}
          ouvrirTypes={() => setPanneau("types")}
          curseur={curseur}
          aujourdhui={aujourdhui}
          affiches={new Set(vue === "day" || vue === "week" ? jours : [])}
          choisirJour={setCurseur}
          RailCoursSuivis={rythme.RailCoursSuivis}
          ouvrirBulle={(suiviId, x, y) => ouvrirBulle(suiviId, null, x, y)}
        />,
        slotNavigation,
      )
    : null;

  let corps;
  if (page === "j" && (vue === "day" || vue === "week") && rythme.TableauJ) {
    const TableauJ = rythme.TableauJ;
    corps = <TableauJ {...proprietesVue} surAjouter={() => setPanneau("ajout")} surOuvrirBulle={ouvrirBulle} />;
  } else if ((vue === "day" || vue === "week") && grilles.GrilleSemaine) {
    corps = <grilles.GrilleSemaine {...proprietesVue} />;
  } else if (vue === "month" && grilles.GrilleMois) {
    corps = <grilles.GrilleMois {...proprietesVue} />;
  } else if (vue === "year" && grilles.VueAnnee) {
    corps = <grilles.VueAnnee {...proprietesVue} />;
  } else {
    corps = <ListeJours {...proprietesVue} />;
  }

  const Editeur = grilles.EditeurEvenement;
  const { BulleJ, PanneauJ } = rythme;

  return (
    <section className="pl-page" data-page={page} data-vue={vue}>
      <h1 className="pl-titre-page">{traduire(page === "j" ? "Mes J" : "Planning")}</h1>
      {slotTitre ? createPortal(barre, slotTitre) : barre}
      {rail}
      <div className="pl-corps">{corps}</div>
      {panneau === "types" && page === "planning" && (
        <PanneauTypes
          types={types ?? []}
          masques={masques}
          moduleJ={moduleJ}
          changerMasques={changerMasques}
          recharger={() => (void relireTypes(), void relireEvenements())}
          supprimerType={(id) => donneesPlanning.supprimerType(id)}
          surFermer={() => setPanneau(null)}
        />
      )}
      {(panneau === "ajout" || panneau === "options") && PanneauJ && (
        <PanneauJ
          mode={panneau}
          surFermer={() => setPanneau(null)}
          visible={!masques.includes(CLE_METHODE_J)}
          surVisible={(v) => changerMasques(v ? masques.filter((k) => k !== CLE_METHODE_J) : [...masques, CLE_METHODE_J])}
        />
      )}
      {bulle && BulleJ && (
        <BulleJ key={`${bulle.suiviId}:${bulle.rang ?? ""}`} suiviId={bulle.suiviId} rang={bulle.rang} x={bulle.x} y={bulle.y} surFermer={() => (setBulle(null), void relireSeances())} />
      )}
      {joursDispos && (
        <FenetreDispos
          jour={joursDispos}
          dispos={dispos}
          actions={donneesPlanning}
          surFermer={() => setJourDispos(null)}
        />
      )}
      {brouillon && Editeur && (
        <Editeur
          brouillon={brouillon}
          types={types ?? []}
          rechargerTypes={async () => (await relireTypes()) ?? []}
          surFermer={() => setBrouillon(null)}
          surEnregistre={() => (setBrouillon(null), void relireEvenements())}
          surSupprimer={(id) => void supprimerEvenement(id)}
        />
      )}
      {avis && <Avis lignes={avis} surFermer={() => setAvis(null)} />}
    </section>
  );
}
