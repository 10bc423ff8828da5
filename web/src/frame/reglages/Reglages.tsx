// The settings dialog "Réglages": its button (foot of the navigation, or the
// title bar in the compact layout), Ctrl+"," anywhere in the shell, and five
// tabs. A tab whose module is off is not listed; the chosen tab is kept while
// the page lives and falls back to the first when it disappears.
import {
  AppWindow,
  BookOpen,
  CalendarDays,
  FolderOpen,
  GraduationCap,
  Keyboard,
  Languages,
  Layers,
  ListChecks,
  MessageCircle,
  Repeat,
  RefreshCw,
  Settings,
  SlidersHorizontal,
  SunMoon,
  Users,
  type LucideIcon,
} from "lucide-react";
import { Suspense, useEffect, useState, type ReactNode } from "react";
import { useLocation } from "react-router";
import { useSWRConfig } from "swr";
import { EditeurRaccourcis } from "../../lib/EditeurRaccourcis";
import { pointeurFin } from "../../lib/appareil";
import { openUrl, vaultRoot } from "../../lib/bridge";
import { estFenetreSecondaire, ouvrirFenetre } from "../../lib/fenetres";
import { choisirLangue, preferenceLangue, traduire, type PreferenceLangue } from "../../lib/i18n";
import {
  FILIERES,
  MODULES,
  choisirModules,
  choisirParcours,
  contientModule,
  filiereAvecJ,
  modulesActifs,
  modulesObserves,
  parcoursObserve,
  type ModuleId,
} from "../../lib/modules";
import { libelleCommande } from "../../lib/raccourcis";
import { choisirTheme, themeChoisiObserve, type ChoixTheme } from "../../lib/widgets/theme";
import { PanneauDossier } from "../coffre/PanneauDossier";
import { Chargement } from "../ecrans";
import { fermerSurEchap } from "../../lib/echap";
import { branchesObservees } from "./branchements";
import { cheminCourt, lienCommunaute, nomDuDossier } from "./chemins";

export type OngletReglages = "general" | "etude" | "dossier" | "raccourcis" | "communaute";

interface DefinitionOnglet {
  readonly id: OngletReglages;
  readonly nom: string;
  readonly icone: LucideIcon;
  readonly flashcards: boolean;
}

const ONGLETS: readonly DefinitionOnglet[] = [
  { id: "general", nom: "Général", icone: SlidersHorizontal, flashcards: false },
  { id: "etude", nom: "Étude", icone: GraduationCap, flashcards: true },
  { id: "dossier", nom: "Dossier", icone: FolderOpen, flashcards: false },
  { id: "raccourcis", nom: "Raccourcis", icone: Keyboard, flashcards: true },
  { id: "communaute", nom: "Communauté", icone: Users, flashcards: false },
];

/** The tabs shown with these modules, in order. */
export function ongletsVisibles(modules: readonly ModuleId[]): OngletReglages[] {
  const flashcards = contientModule(modules, "flashcards");
  return ONGLETS.filter((o) => !o.flashcards || flashcards).map((o) => o.id);
}

const TEINTES_MODULES: Readonly<Record<ModuleId, string>> = {
  cours: "#0071e3",
  flashcards: "#ff9500",
  qcm: "#34c759",
  planning: "#ff3b30",
  j: "#af52de",
};
const ICONES_MODULES: Readonly<Record<ModuleId, LucideIcon>> = {
  cours: BookOpen,
  flashcards: Layers,
  qcm: ListChecks,
  planning: CalendarDays,
  j: Repeat,
};
const GRIS = "#8e8e93";

// Build settings: the users' chat group and the service hosting it (empty: no community row).
const env = (import.meta as { env?: Record<string, string | undefined> }).env ?? {};
const COMMUNAUTE = { lien: env.VITE_VELUNARA_COMMUNAUTE ?? "", service: env.VITE_VELUNARA_COMMUNAUTE_SERVICE ?? "" };

// The tab chosen last, kept while the page lives.
let ongletChoisi: OngletReglages = "general";

function Ligne({ teinte, icone: Icone, titre, phrase, children }: {
  readonly teinte: string;
  readonly icone: LucideIcon;
  readonly titre: ReactNode;
  readonly phrase?: ReactNode;
  readonly children?: ReactNode;
}) {
  return (
    <div className="prm-ligne">
      <span className="prm-pastille" style={{ background: teinte }}>
        <Icone size={14} aria-hidden />
      </span>
      <span className="prm-texte">
        <span>{titre}</span>
        {phrase && <small>{phrase}</small>}
      </span>
      {children}
    </div>
  );
}

/** A new study path, and what it does to the "j" module. */
export function modulesPourFiliere(modules: readonly ModuleId[], filiere: string | null): ModuleId[] {
  const avecJ = filiereAvecJ(filiere);
  const j = modules.includes("j");
  if (avecJ === true && !j) return [...modules, "j"];
  if (avecJ === false && j && modules.length > 1) return modules.filter((m) => m !== "j");
  return [...modules];
}

export function ChoixEtudes() {
  const parcours = parcoursObserve();
  const filiere = FILIERES.find((f) => f.id === parcours.filiere);
  return (
    <span className="prm-etudes">
      <select
        aria-label={traduire("Filière")}
        value={parcours.filiere ?? ""}
        onChange={(e) => {
          const id = e.target.value || null;
          choisirParcours({ filiere: id, etape: null });
          const avant = modulesActifs();
          const apres = modulesPourFiliere(avant, id);
          if (apres.length !== avant.length) choisirModules(apres);
        }}
      >
        <option value="">{traduire("Non précisées")}</option>
        {FILIERES.map((f) => (
          <option key={f.id} value={f.id}>
            {traduire(f.libelle)}
          </option>
        ))}
      </select>
      {filiere && filiere.etapes.length > 0 && (
        <select
          aria-label={traduire("Année")}
          value={parcours.etape ?? ""}
          onChange={(e) => choisirParcours({ filiere: filiere.id, etape: e.target.value || null })}
        >
          <option value="">{traduire("Année ?")}</option>
          {filiere.etapes.map((x) => (
            <option key={x.id} value={x.id}>
              {traduire(x.libelle)}
            </option>
          ))}
        </select>
      )}
    </span>
  );
}

export function BoutonAutreFenetre({ libelle }: { readonly libelle?: boolean }) {
  const { pathname, search } = useLocation();
  const [echec, setEchec] = useState(false);
  if (!pointeurFin() || estFenetreSecondaire()) return null;
  const aide = traduire("Ouvrir cet écran dans une autre fenêtre");
  const ouvrir = async (): Promise<void> => {
    const ok = await ouvrirFenetre({ type: "route", chemin: `${pathname}${search}` }, "Velunara").catch(() => false);
    setEchec(!ok);
  };
  return (
    <button
      type="button"
      className={libelle ? "btn" : "icon-btn"}
      title={echec ? traduire("La fenêtre n'a pas pu s'ouvrir (bloquée par le navigateur ?)") : aide}
      aria-label={aide}
      onClick={() => void ouvrir()}
    >
      {libelle ? traduire("Ouvrir") : <AppWindow size={15} aria-hidden />}
    </button>
  );
}

const CHOIX_THEME: readonly [ChoixTheme, string][] = [
  ["auto", "Automatique"],
  ["light", "Clair"],
  ["dark", "Sombre"],
];
const CHOIX_LANGUE: readonly [PreferenceLangue, string][] = [
  ["auto", "Automatique"],
  ["fr", "Français"],
  ["en", "English"],
];

function PanneauGeneral() {
  const modules = modulesObserves();
  const theme = themeChoisiObserve();
  const fenetres = pointeurFin() && !estFenetreSecondaire();
  return (
    <>
      <section className="prm-groupe">
        <h3>{traduire("Ce que tu utilises")}</h3>
        {MODULES.map((m) => {
          const on = modules.includes(m.id);
          const seul = on && modules.length === 1;
          return (
            <Ligne key={m.id} teinte={TEINTES_MODULES[m.id]} icone={ICONES_MODULES[m.id]} titre={traduire(m.libelle)} phrase={traduire(m.phrase)}>
              <input
                type="checkbox"
                role="switch"
                className="prm-interrupteur"
                aria-label={traduire(m.libelle)}
                checked={on}
                disabled={seul}
                onChange={() => choisirModules(on ? modules.filter((x) => x !== m.id) : [...modules, m.id])}
              />
            </Ligne>
          );
        })}
        <Ligne teinte={GRIS} icone={GraduationCap} titre={traduire("Tes études")} phrase={traduire("Ajoute ce qui est propre à ta filière")}>
          <ChoixEtudes />
        </Ligne>
        <p className="prm-note">{traduire("Ce que tu éteins disparaît de la barre latérale. Rien n'est effacé : tout se rallume ici.")}</p>
      </section>
      <section className="prm-groupe">
        <h3>{traduire("Apparence")}</h3>
        <Ligne
          teinte="#5856d6"
          icone={SunMoon}
          titre={traduire("Clair ou sombre")}
          phrase={theme === "auto" ? traduire("Velunara suit le réglage de l'appareil, y compris le mode automatique.") : undefined}
        >
          <span className="prm-segments" role="group" aria-label={traduire("Clair ou sombre")}>
            {CHOIX_THEME.map(([valeur, nom]) => (
              <button key={valeur} type="button" aria-pressed={theme === valeur} onClick={() => choisirTheme(valeur)}>
                {traduire(nom)}
              </button>
            ))}
          </span>
        </Ligne>
        <Ligne
          teinte={GRIS}
          icone={Languages}
          titre={traduire("Langue")}
          phrase={traduire("Automatique : français, ou anglais hors d'un pays francophone.")}
        >
          <select aria-label={traduire("Langue")} value={preferenceLangue()} onChange={(e) => choisirLangue(e.target.value as PreferenceLangue)}>
            {CHOIX_LANGUE.map(([valeur, nom]) => (
              <option key={valeur} value={valeur}>
                {valeur === "auto" ? traduire(nom) : nom}
              </option>
            ))}
          </select>
        </Ligne>
      </section>
      {fenetres && (
        <section className="prm-groupe">
          <h3>{traduire("Fenêtres")}</h3>
          <Ligne
            teinte={GRIS}
            icone={AppWindow}
            titre={traduire("Autre fenêtre")}
            phrase={traduire("Ouvre l'écran actuel à côté, par exemple le cours et le studio.")}
          >
            <BoutonAutreFenetre libelle />
          </Ligne>
        </section>
      )}
    </>
  );
}

function PanneauDossierReglages() {
  const { mutate } = useSWRConfig();
  const { synchroniser: Synchroniser, icloud: LigneICloud } = branchesObservees();
  const chemin = vaultRoot();
  return (
    <>
      <section className="prm-groupe">
        <Ligne
          teinte="#0071e3"
          icone={FolderOpen}
          titre={nomDuDossier(chemin) ?? "Velunara"}
          phrase={
            chemin ? (
              <code title={chemin}>{cheminCourt(chemin)}</code>
            ) : (
              "…"
            )
          }
        />
        {Synchroniser && (
          <Ligne teinte="#34c759" icone={RefreshCw} titre={traduire("Synchroniser")} phrase={traduire("Relit le Finder et remet l'application d'accord avec lui.")}>
            {/* A plugged panel may still be loading its module: the row waits for it. */}
            <Suspense fallback={null}>
              <Synchroniser fini={() => void mutate(() => true)} />
            </Suspense>
          </Ligne>
        )}
        {LigneICloud && (
          <Suspense fallback={<Chargement />}>
            <LigneICloud />
          </Suspense>
        )}
      </section>
      <section className="prm-groupe">
        <h3>{traduire("Gérer le dossier")}</h3>
        <PanneauDossier integre />
      </section>
    </>
  );
}

function Communaute() {
  const lien = lienCommunaute(COMMUNAUTE.lien);
  if (!lien) return null;
  return (
    <Ligne
      teinte="#25d366"
      icone={MessageCircle}
      titre={`${traduire("Groupe")} ${COMMUNAUTE.service}`.trim()}
      phrase={traduire("Les nouveautés, l'entraide, et tes idées pour l'application.")}
    >
      <button type="button" className="btn" onClick={() => void openUrl(lien)}>
        {traduire("Rejoindre")}
      </button>
    </Ligne>
  );
}

function DialogueReglages({ fermer }: { readonly fermer: () => void }) {
  const modules = modulesObserves();
  const { etude: ReglagesEtude } = branchesObservees();
  const visibles = ongletsVisibles(modules).filter((o) => o !== "etude" || ReglagesEtude);
  const [choisi, setChoisi] = useState<OngletReglages>(ongletChoisi);
  const onglet = visibles.includes(choisi) ? choisi : visibles[0]!;
  const definition = ONGLETS.find((o) => o.id === onglet)!;
  // While a shortcut is being recorded, Escape belongs to the recorder.
  const [enregistrement, setEnregistrement] = useState(false);
  fermerSurEchap(fermer, !enregistrement);
  const choisir = (o: OngletReglages): void => {
    ongletChoisi = o;
    setChoisi(o);
  };
  return (
    <div className="modal-overlay" onClick={fermer}>
      <div
        className="modal prm"
        role="dialog"
        aria-modal="true"
        aria-label={traduire("Réglages : {nom}", { nom: traduire(definition.nom) })}
        onClick={(e) => e.stopPropagation()}
      >
        <header className="prm-tete">
          <h2>{traduire(definition.nom)}</h2>
        </header>
        <div className="prm-onglets" role="tablist" aria-label={traduire("Volets des réglages")}>
          {visibles.map((id) => {
            const o = ONGLETS.find((x) => x.id === id)!;
            const Icone = o.icone;
            return (
              <button key={id} type="button" role="tab" aria-selected={id === onglet} onClick={() => choisir(id)}>
                <Icone size={14} aria-hidden /> {traduire(o.nom)}
              </button>
            );
          })}
        </div>
        <div className="prm-corps" role="tabpanel">
          {onglet === "general" && <PanneauGeneral />}
          {/* A plugged panel may still be loading its module. */}
          <Suspense fallback={<Chargement />}>{onglet === "etude" && ReglagesEtude && <ReglagesEtude />}</Suspense>
          {onglet === "dossier" && <PanneauDossierReglages />}
          {onglet === "raccourcis" && <EditeurRaccourcis onEnregistrement={setEnregistrement} />}
          {onglet === "communaute" && <Communaute />}
        </div>
        <footer className="prm-pied">
          <button type="button" className="btn btn-primaire" onClick={fermer}>
            {traduire("OK")}
          </button>
        </footer>
      </div>
    </div>
  );
}

/** Ctrl+"," or ⌘"," opens the dialog (its default action is prevented). */
function estRaccourciReglages(e: KeyboardEvent): boolean {
  return e.key === "," && (e.ctrlKey || e.metaKey) && !e.altKey;
}

export function Reglages() {
  const [ouvert, setOuvert] = useState(false);
  useEffect(() => {
    const surTouche = (e: KeyboardEvent): void => {
      if (!estRaccourciReglages(e)) return;
      e.preventDefault();
      setOuvert(true);
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, []);
  return (
    <>
      <button
        type="button"
        className="prm-bouton"
        title={traduire("Réglages ({touche})", { touche: libelleCommande(",") })}
        onClick={() => setOuvert(true)}
      >
        <Settings size={16} aria-hidden />
        <span>{traduire("Réglages")}</span>
      </button>
      {ouvert && <DialogueReglages fermer={() => setOuvert(false)} />}
    </>
  );
}
