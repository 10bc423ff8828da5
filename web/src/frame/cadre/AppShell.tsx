// The frame around every ordinary page: a side column with the brand, the
// module navigation, the page's own navigation slot and the settings button,
// and a main column with the title bar (the page's title slot, then search,
// countdown and status badges) above the page. It stays while the routes
// change below it, and hosts the page-wide overlays.
//
//   page > shell > shell-body
//     ├─ appnav:  brand · appnav-list · appnav-page (slot) · appnav-foot
//     └─ appcol:  titlebar (titlebar-page slot · titlebar-right) · appmain
//   then: search palette · overlays given by the root
//
// In the compact layout (finger device, narrow window) the stylesheet turns
// the side column into a bottom bar; the slot and the foot go, and the
// settings button moves to the right of the title bar.
import { BookOpen, CalendarDays, Layers, LayoutDashboard, ListChecks, Search, type LucideIcon } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { Link, Outlet, useLocation, useNavigate } from "react-router";
import { traduire } from "../../lib/i18n";
import { contientModule, modulesActifs, modulesObserves } from "../../lib/modules";
import { retirerStockage } from "../../lib/stockage";
import { FournisseurEmplacements } from "../../lib/widgets/emplacements";
import { Logo } from "../../lib/widgets/Logo";
import { BadgeErreurEcriture, BadgeICloudBloque } from "../coffre/badges";
import { modeCompactObserve } from "./compact";
import { CompteARebours } from "./CompteARebours";
import { dernierSemestre } from "./donnees";
import { cibleCours, entreeActive, entreesVisibles, pageAvecOutils, type IconeNavigation } from "./navigation";
import { PaletteRecherche } from "./PaletteRecherche";

const ICONES: Readonly<Record<IconeNavigation, LucideIcon>> = {
  tableau: LayoutDashboard,
  planning: CalendarDays,
  cours: BookOpen,
  flashcards: Layers,
  qcm: ListChecks,
};

/** A key that the former navigation stored and nothing reads any more. */
const CLE_OBSOLETE_NAVIGATION = "corvith.navmode";

/**
 * A slot element made with the shell, before its first commit: the page below
 * portals into it in that same commit, so its first frame needs one render.
 */
function useEmplacement(classe: string): HTMLDivElement {
  const [slot] = useState(() => {
    const element = document.createElement("div");
    element.className = classe;
    return element;
  });
  return slot;
}

export interface ProprietesAppShell {
  /** The page; by default the matched child route. */
  readonly children?: ReactNode;
  /** The settings button (foot of the side column, or the title bar in the compact layout). */
  readonly reglages?: ReactNode;
  /** Page-wide overlays drawn after the frame (the notice of documents changed outside, the first-run dialog). */
  readonly superpositions?: ReactNode;
}

export function AppShell({ children, reglages, superpositions }: ProprietesAppShell) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const modules = modulesObserves();
  const compact = modeCompactObserve();
  const cours = contientModule(modules, "cours");
  const planning = contientModule(modules, "planning");
  const [palette, setPalette] = useState(false);
  const slotNavigation = useEmplacement("appnav-page");
  const slotTitre = useEmplacement("titlebar-page");
  const liste = useRef<HTMLUListElement>(null);
  const barreTitre = useRef<HTMLElement>(null);

  useEffect(() => {
    retirerStockage(CLE_OBSOLETE_NAVIGATION);
  }, []);

  // The slots take their places before the frame is painted: the title slot
  // first in the title bar, the navigation slot after the module list (before
  // the foot), and out of the side column in the compact layout.
  useLayoutEffect(() => {
    const barre = barreTitre.current;
    if (barre && slotTitre.parentNode !== barre) barre.prepend(slotTitre);
    if (compact) slotNavigation.remove();
    else if (liste.current && slotNavigation.previousSibling !== liste.current) liste.current.after(slotNavigation);
  }, [compact, slotNavigation, slotTitre]);

  // Ctrl+K / ⌘K toggles the palette, only while "cours" is on at the time of the press.
  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (e.code !== "KeyK" || !(e.ctrlKey || e.metaKey)) return;
      if (!contientModule(modulesActifs(), "cours")) return;
      e.preventDefault();
      setPalette((ouvert) => !ouvert);
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, []);

  const outils = pageAvecOutils(pathname);

  return (
    <div className="page">
      <div className={compact ? "shell compact" : "shell"}>
        <div className="shell-body">
          <nav className="appnav" aria-label={traduire("Navigation")}>
            <div className="brand">
              <Logo size={60} mot={false} className="brand-marque" />
              <span className="brand-nom">Velunara</span>
            </div>
            <ul className="appnav-list" ref={liste}>
              {entreesVisibles(modules).map((entree) => {
                const Icone = ICONES[entree.icone];
                const libelle = traduire(entree.libelle);
                const active = entreeActive(entree, pathname);
                return (
                  <li key={entree.cible}>
                    <Link
                      to={entree.cible}
                      className={active ? "appnav-item active" : "appnav-item"}
                      title={libelle}
                      aria-current={active ? "page" : undefined}
                      onClick={(e) => {
                        if (entree.icone !== "cours") return;
                        const cible = cibleCours(dernierSemestre());
                        if (cible === entree.cible) return;
                        e.preventDefault();
                        void navigate(cible);
                      }}
                    >
                      <Icone size={17} strokeWidth={1.8} className="appnav-icone" aria-hidden />
                      <span className="appnav-libelle">{libelle}</span>
                    </Link>
                  </li>
                );
              })}
            </ul>
            {!compact && <div className="appnav-foot">{reglages}</div>}
          </nav>
          <div className="appcol">
            <header className="titlebar" ref={barreTitre}>
              <div className="titlebar-right">
                {outils && cours && (
                  <button type="button" className="titlebar-search" title={traduire("Chercher un poly")} onClick={() => setPalette(true)}>
                    <Search size={14} aria-hidden />
                    <span className="titlebar-search-texte">{traduire("Chercher un poly…")}</span>
                  </button>
                )}
                {outils && planning && <CompteARebours />}
                <BadgeErreurEcriture />
                <BadgeICloudBloque />
                {compact && reglages}
              </div>
            </header>
            <main className="appmain">
              <FournisseurEmplacements navigation={compact ? null : slotNavigation} barreTitre={slotTitre}>
                {children ?? <Outlet />}
              </FournisseurEmplacements>
            </main>
          </div>
        </div>
      </div>
      <PaletteRecherche open={palette && cours} onClose={() => setPalette(false)} />
      {superpositions}
    </div>
  );
}
