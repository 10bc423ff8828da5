// The planner's rail in the navigation column: the page tabs, the types to
// show or hide (or the followed courses on "Mes J"), and the mini month.
import { ChevronDown, ChevronLeft, ChevronRight } from "lucide-react";
import { useState, type ComponentType } from "react";
import type { TypeEvenement } from "../../api";
import { localeIntl, traduire } from "../../lib/i18n";
import { deplacerCurseur, joursGrilleMois, type Jour } from "./dates";
import { initialesSemaine, moisAnnee } from "./libelles";
import { CLE_EXAMEN, CLE_METHODE_J, COULEUR_EXAMEN, couleurCoche } from "./typage";

export type PagePlanning = "planning" | "j";

export function OngletsPage({ page, choisir }: { readonly page: PagePlanning; readonly choisir: (p: PagePlanning) => void }) {
  return (
    <div className="seg pl-onglets" role="group" aria-label={traduire("Page du planning")}>
      <button type="button" className={page === "planning" ? "seg-item on" : "seg-item"} title={traduire("Cours et examens")} aria-pressed={page === "planning"} onClick={() => choisir("planning")}>
        {traduire("Planning")}
      </button>
      <button type="button" className={page === "j" ? "seg-item on" : "seg-item"} title={traduire("Les J, une carte par révision")} aria-pressed={page === "j"} onClick={() => choisir("j")}>
        {traduire("Mes J")}
      </button>
    </div>
  );
}

export function MiniMois({
  curseur,
  aujourdhui,
  affiches,
  choisir,
}: {
  readonly curseur: Jour;
  readonly aujourdhui: Jour;
  /** The displayed days (day and week views), marked. */
  readonly affiches: ReadonlySet<Jour>;
  readonly choisir: (j: Jour) => void;
}) {
  const locale = localeIntl();
  const [mois, setMois] = useState(curseur.slice(0, 7));
  const [suivi, setSuivi] = useState(curseur);
  if (suivi !== curseur) {
    // The cursor moved: the mini month follows it.
    setSuivi(curseur);
    setMois(curseur.slice(0, 7));
  }
  const premier = `${mois}-01`;
  return (
    <div className="pl-minimois">
      <div className="pl-minimois-tete">
        <span className="pl-minimois-titre">{moisAnnee(premier, locale)}</span>
        <button type="button" className="icon-btn" title={traduire("Mois précédent")} aria-label={traduire("Mois précédent")} onClick={() => setMois(deplacerCurseur("month", premier, -1).slice(0, 7))}>
          <ChevronLeft size={14} aria-hidden />
        </button>
        <button type="button" className="icon-btn" title={traduire("Mois suivant")} aria-label={traduire("Mois suivant")} onClick={() => setMois(deplacerCurseur("month", premier, 1).slice(0, 7))}>
          <ChevronRight size={14} aria-hidden />
        </button>
      </div>
      <div className="pl-minimois-grille">
        {initialesSemaine(locale).map((l, i) => (
          <span key={`t${i}`} className="pl-minimois-entete">
            {l}
          </span>
        ))}
        {joursGrilleMois(premier).map((j) => {
          const classes = ["pl-minimois-jour"];
          if (j.slice(0, 7) !== mois) classes.push("dehors");
          if (j === curseur) classes.push("curseur");
          if (j === aujourdhui) classes.push("aujourdhui");
          if (affiches.has(j)) classes.push("affiche");
          return (
            <button key={j} type="button" className={classes.join(" ")} data-jour={j} onClick={() => choisir(j)}>
              {Number(j.slice(8))}
            </button>
          );
        })}
      </div>
    </div>
  );
}

function LigneType({ nom, couleur, affiche, basculer }: { readonly nom: string; readonly couleur: string; readonly affiche: boolean; readonly basculer: () => void }) {
  return (
    <li>
      <button
        type="button"
        className="pl-rail-type"
        role="checkbox"
        aria-checked={affiche}
        title={affiche ? traduire("Masquer du calendrier") : traduire("Afficher sur le calendrier")}
        onClick={basculer}
      >
        <span className="pl-case" style={{ background: affiche ? couleur : "transparent", borderColor: couleur, color: couleurCoche(couleur) }}>
          {affiche ? "✓" : ""}
        </span>
        <span className="pl-rail-type-nom">{nom}</span>
      </button>
    </li>
  );
}

export function RailPlanning({
  page,
  deuxModules,
  moduleJ,
  choisirPage,
  types,
  masques,
  basculer,
  ouvrirTypes,
  curseur,
  aujourdhui,
  affiches,
  choisirJour,
  RailCoursSuivis,
  ouvrirBulle,
}: {
  readonly page: PagePlanning;
  readonly deuxModules: boolean;
  readonly moduleJ: boolean;
  readonly choisirPage: (p: PagePlanning) => void;
  readonly types: readonly TypeEvenement[];
  readonly masques: readonly string[];
  readonly basculer: (cle: string) => void;
  readonly ouvrirTypes: () => void;
  readonly curseur: Jour;
  readonly aujourdhui: Jour;
  readonly affiches: ReadonlySet<Jour>;
  readonly choisirJour: (j: Jour) => void;
  readonly RailCoursSuivis?: ComponentType<{ surOuvrir(suiviId: string, x: number, y: number): void }>;
  readonly ouvrirBulle: (suiviId: string, x: number, y: number) => void;
}) {
  const [typesOuverts, setTypesOuverts] = useState(true);
  const masque = new Set(masques);
  return (
    <div className="pl-rail">
      {deuxModules && <OngletsPage page={page} choisir={choisirPage} />}
      {page === "j" ? (
        <section className="pl-rail-section">
          <h3 className="pl-section-titre">{traduire("Cours suivis")}</h3>
          {RailCoursSuivis ? <RailCoursSuivis surOuvrir={ouvrirBulle} /> : null}
        </section>
      ) : (
        <>
          <section className="pl-rail-section">
            <div className="pl-rail-section-tete">
              <button type="button" className="pl-pli" aria-expanded={typesOuverts} onClick={() => setTypesOuverts(!typesOuverts)}>
                <ChevronDown size={13} className={typesOuverts ? "" : "replie"} aria-hidden />
                {traduire("Types")}
              </button>
              <button type="button" className="pl-lien" onClick={ouvrirTypes}>
                {traduire("Gérer")}
              </button>
            </div>
            {typesOuverts && (
              <ul className="pl-rail-types">
                <LigneType nom={traduire("Examen")} couleur={COULEUR_EXAMEN} affiche={!masque.has(CLE_EXAMEN)} basculer={() => basculer(CLE_EXAMEN)} />
                {types.map((t) => (
                  <LigneType key={t.id} nom={t.name} couleur={t.color} affiche={!masque.has(t.id)} basculer={() => basculer(t.id)} />
                ))}
              </ul>
            )}
          </section>
          {moduleJ && (
            <section className="pl-rail-section">
              <h3 className="pl-section-titre">{traduire("Révisions")}</h3>
              <ul className="pl-rail-types">
                <LigneType nom={traduire("Méthode des J")} couleur="#8e24aa" affiche={!masque.has(CLE_METHODE_J)} basculer={() => basculer(CLE_METHODE_J)} />
              </ul>
            </section>
          )}
        </>
      )}
      <MiniMois curseur={curseur} aujourdhui={aujourdhui} affiches={affiches} choisir={choisirJour} />
    </div>
  );
}

