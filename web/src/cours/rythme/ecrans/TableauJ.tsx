// The board of "Mes J" (day and week views): one column per day, one card
// per J item. A click opens the course's bubble (on the step when it is
// done); a card dragged to another day is moved there, pinned. With a mouse
// the drag starts after 5 px; with touch or a pen after holding 250 ms, and
// moving more than 8 px before that leaves the gesture to scrolling.
import { useEffect, useMemo, useRef, useState, type KeyboardEvent as ToucheReact, type PointerEvent as PointeurReact } from "react";
import { localeIntl, traduire } from "../../../lib/i18n";
import { libelleSuivreCours } from "../../../lib/modules";
import type { ProprietesTableauJ } from "../../planning/crochets";
import type { Seance } from "../../planning/seances";
import { lireJRef } from "../calendrier";
import { numeroEdn } from "../edn";
import type { SuiviJ } from "../moteur";
import { COULEUR_J, suivisJObserves, Visage } from "./commun";

const SEUIL_SOURIS = 5;
const ATTENTE_TACTILE = 250;
const TOLERANCE_TACTILE = 8;
const DENSE = 5;

/** Not done first, then overdue ones, then by start (no time first), then title. */
export function trierCartesJ(liste: readonly Seance[]): Seance[] {
  const collation = new Intl.Collator("fr");
  return [...liste].sort(
    (a, b) =>
      Number(a.fait) - Number(b.fait) ||
      Number(b.raison === "en retard") - Number(a.raison === "en retard") ||
      (a.debut ?? -1) - (b.debut ?? -1) ||
      collation.compare(a.titre, b.titre),
  );
}

interface Glisse {
  id: string;
  x: number;
  y: number;
  jour: string | null;
}

function CarteJ({
  s,
  suivi,
  dense,
  surPointeur,
  surTouche,
}: {
  readonly s: Seance;
  readonly suivi: SuiviJ | undefined;
  readonly dense: boolean;
  readonly surPointeur: (e: PointeurReact<HTMLDivElement>, s: Seance) => void;
  readonly surTouche: (e: ToucheReact<HTMLDivElement>, s: Seance) => void;
}) {
  const i = s.titre.indexOf(" · ");
  const etape = i < 0 ? s.titre : s.titre.slice(0, i);
  const nom = suivi?.nom ?? (i < 0 ? "" : s.titre.slice(i + 3));
  const numero = suivi?.cible === "item" ? numeroEdn(nom) : null;
  const ref = lireJRef(s.jRef);
  const ressenti = s.fait && suivi && ref ? (suivi.etat.cases.find((c) => c.rang === ref.rang && c.statut === "fait")?.ressenti ?? null) : null;
  const retard = !s.fait && s.raison === "en retard";
  const sous = suivi?.sousTitre ?? "";
  const titre = [[etape, nom, sous].filter((x) => x !== "").join(" · "), traduire(s.fait ? "Fait. Clique pour le détail" : "Clique pour le cocher, glisse pour le changer de jour")].join("\n");
  const classes = ["mj-carte"];
  if (s.fait) classes.push("fait");
  if (retard) classes.push("retard");
  if (dense) classes.push("dense");
  if (s.epinglee) classes.push("epinglee");
  return (
    <div
      role="button"
      tabIndex={0}
      className={classes.join(" ")}
      data-seance={s.id}
      title={titre}
      style={{ ["--mj-accent" as string]: suivi?.couleur ?? s.couleur ?? COULEUR_J }}
      onPointerDown={(e) => surPointeur(e, s)}
      onKeyDown={(e) => surTouche(e, s)}
    >
      <span className="mj-carte-etape">{etape}</span>
      <span className="mj-carte-nom">
        {numero !== null ? (
          <>
            <b>{numero}</b> {nom.slice(nom.indexOf(" · ") + 3)}
          </>
        ) : (
          nom
        )}
      </span>
      {!dense && s.debut !== null && <span className="mj-carte-heure">{`${String(Math.floor(s.debut / 60)).padStart(2, "0")}:${String(s.debut % 60).padStart(2, "0")}`}</span>}
      {retard &&
        (dense ? (
          <span className="mj-carte-retard" title={traduire("En retard")}>
            !
          </span>
        ) : (
          <span className="mj-carte-retard">{` · ${traduire("en retard")}`}</span>
        ))}
      {ressenti && <Visage ressenti={ressenti} />}
      {!dense && sous !== "" && <span className="mj-carte-sous">{sous}</span>}
    </div>
  );
}

export function TableauJ(p: ProprietesTableauJ) {
  const suivis = suivisJObserves();
  const parId = useMemo(() => new Map(suivis.map((s) => [s.id, s])), [suivis]);
  const [glisse, setGlisse] = useState<Glisse | null>(null);
  const geste = useRef<{ fin(): void } | null>(null);
  useEffect(() => () => geste.current?.fin(), []);
  const locale = localeIntl();

  const ouvrir = (s: Seance, x: number, y: number) => {
    const ref = lireJRef(s.jRef);
    if (ref) p.surOuvrirBulle(ref.suiviId, s.fait ? ref.rang : null, x, y);
  };

  const colonneSous = (x: number, y: number): string | null => {
    const el = document.elementFromPoint(x, y);
    return (el?.closest("[data-colonne]") as HTMLElement | null)?.dataset.colonne ?? null;
  };

  const surPointeur = (e: PointeurReact<HTMLDivElement>, s: Seance) => {
    if (e.button !== 0) return;
    geste.current?.fin();
    const souris = e.pointerType === "mouse";
    const x0 = e.clientX;
    const y0 = e.clientY;
    let enGlisse = false;
    let abandon = false;
    let minuterie: ReturnType<typeof setTimeout> | null = null;
    const commencer = (x: number, y: number) => {
      enGlisse = true;
      setGlisse({ id: s.id, x, y, jour: colonneSous(x, y) });
    };
    if (!souris) minuterie = setTimeout(() => !abandon && commencer(x0, y0), ATTENTE_TACTILE);
    const bouger = (ev: PointerEvent) => {
      const d = Math.hypot(ev.clientX - x0, ev.clientY - y0);
      if (!enGlisse) {
        if (souris && d > SEUIL_SOURIS) commencer(ev.clientX, ev.clientY);
        else if (!souris && d > TOLERANCE_TACTILE) {
          // Moving before the hold: the gesture belongs to scrolling.
          abandon = true;
          fin();
        }
        return;
      }
      ev.preventDefault();
      setGlisse({ id: s.id, x: ev.clientX, y: ev.clientY, jour: colonneSous(ev.clientX, ev.clientY) });
    };
    const lacher = (ev: PointerEvent) => {
      const etaitEnGlisse = enGlisse;
      fin();
      if (abandon) return;
      if (etaitEnGlisse) {
        const jour = colonneSous(ev.clientX, ev.clientY);
        if (jour && jour !== s.jour) p.surDeplacerSeance(s.id, jour, s.debut);
      } else ouvrir(s, ev.clientX, ev.clientY);
    };
    const fin = () => {
      if (minuterie) clearTimeout(minuterie);
      window.removeEventListener("pointermove", bouger);
      window.removeEventListener("pointerup", lacher);
      window.removeEventListener("pointercancel", annuler);
      setGlisse(null);
      geste.current = null;
    };
    const annuler = () => {
      abandon = true;
      fin();
    };
    window.addEventListener("pointermove", bouger, { passive: false });
    window.addEventListener("pointerup", lacher);
    window.addEventListener("pointercancel", annuler);
    geste.current = { fin };
  };

  const surTouche = (e: ToucheReact<HTMLDivElement>, s: Seance) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    const r = e.currentTarget.getBoundingClientRect();
    ouvrir(s, r.left + r.width / 2, r.top + r.height / 2);
  };

  const parJour = new Map<string, Seance[]>(p.jours.map((j) => [j, []]));
  for (const s of p.seances) if (s.genre === "j") parJour.get(s.jour)?.push(s);
  const aucun = [...parJour.values()].every((l) => l.length === 0);
  const enGlisse = glisse ? p.seances.find((s) => s.id === glisse.id) : undefined;

  return (
    <div className={`mj-tableau ${p.vue === "day" ? "jour" : "semaine"}`} data-vue={p.vue}>
      <div className="mj-colonnes" style={{ gridTemplateColumns: `repeat(${p.jours.length}, minmax(0, 1fr))` }}>
        {p.jours.map((jour) => {
          const liste = trierCartesJ(parJour.get(jour) ?? []);
          const dense = liste.length > DENSE;
          const d = new Date(`${jour}T12:00:00`);
          const classes = ["mj-colonne"];
          if (jour === p.aujourdhui) classes.push("aujourdhui");
          if (jour < p.aujourdhui) classes.push("passe");
          if (glisse?.jour === jour) classes.push("cible");
          return (
            <section key={jour} className={classes.join(" ")} data-colonne={jour}>
              <header className="mj-colonne-tete">
                <span className="mj-colonne-jour">{d.toLocaleDateString(locale, { weekday: "short" })}</span>
                <button type="button" className="mj-colonne-numero" title={traduire("Voir cette journée")} onClick={() => p.surOuvrirJour(jour)}>
                  {d.getDate()}
                </button>
              </header>
              <div className="mj-colonne-cartes">
                {liste.map((s) => (
                  <CarteJ key={s.id} s={s} suivi={parId.get(lireJRef(s.jRef)?.suiviId ?? "")} dense={dense} surPointeur={surPointeur} surTouche={surTouche} />
                ))}
              </div>
            </section>
          );
        })}
      </div>
      {aucun && suivis.length === 0 && (
        <div className="mj-tableau-vide">
          <p>{traduire("Aucun cours suivi en méthode des J pour l'instant.")}</p>
          <button type="button" className="btn-add" onClick={p.surAjouter}>
            {libelleSuivreCours()}
          </button>
        </div>
      )}
      {glisse && enGlisse && (
        <div className="mj-carte mj-fantome" style={{ left: glisse.x + 6, top: glisse.y + 6 }} aria-hidden>
          {enGlisse.titre}
        </div>
      )}
    </div>
  );
}
