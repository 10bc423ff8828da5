// The month grid (42 days from the Monday on or before the first) and the
// year view (twelve mini months with their marks). A plan item's chip can be
// dragged to another day: it keeps its time and is pinned.
import { useMemo, useRef, useState, type PointerEvent as PointeurReact } from "react";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import type { EvenementAffiche, ProprietesVue } from "./crochets";
import { dateDuJour, hhmm, jourDe, jourDeSemaine, joursGrilleMois, minutesLocales, type Jour } from "./dates";
import { dispoDuJour } from "./dispos";
import { GesteSeance, capturer } from "./gestes";
import { entreesMois, marquesAnnee } from "./grille";
import { TitreSeance, titreSeance } from "./GrilleSemaine";
import { initialesSemaine, majuscule } from "./libelles";
import type { Seance } from "./seances";

function jourSousPointeur(x: number, y: number): Jour | null {
  const el = typeof document.elementFromPoint === "function" ? document.elementFromPoint(x, y) : null;
  return (el?.closest("[data-jour]") as HTMLElement | null)?.dataset.jour ?? null;
}

function PuceSeance({
  s,
  flashcards,
  surCocher,
  surDeplacer,
  surCible,
}: {
  readonly s: Seance;
  readonly flashcards: boolean;
  readonly surCocher: (s: Seance, x: number, y: number) => void;
  readonly surDeplacer: (id: string, jour: Jour, debut: number | null) => void;
  readonly surCible: (j: Jour | null) => void;
}) {
  const geste = useRef<GesteSeance | null>(null);
  const dernierY = useRef(0);
  const surAppui = (e: PointeurReact<HTMLDivElement>) => {
    if (e.button !== 0 && e.pointerType === "mouse") return;
    e.stopPropagation();
    dernierY.current = e.clientY;
    const g = new GesteSeance(
      { minuteA: () => null, jourA: (x) => jourSousPointeur(x, dernierY.current) },
      { jour: s.jour, debut: s.debut, minutes: s.minutes },
      {
        apercu: (jour) => surCible(jour),
        cocher: (x, y) => surCocher(s, x, y),
        retablir: () => surCible(null),
        deplacer: (jour, debut) => (surCible(null), surDeplacer(s.id, jour, debut)),
      },
    );
    g.appui(e);
    geste.current = g;
    capturer(e.currentTarget, e.pointerId);
  };
  return (
    <div
      className={["pl-puce-seance", "pl-seance", s.fait ? "fait" : ""].join(" ").trim()}
      data-seance={s.id}
      style={{ borderColor: s.couleur ?? "#8e24aa" }}
      title={`${titreSeance(s, flashcards)}\n${s.fait ? traduire("Fait : cliquer pour décocher") : traduire("Cliquer pour cocher · glisser sur un autre jour pour reporter")}`}
      onPointerDown={surAppui}
      onPointerMove={(e) => {
        dernierY.current = e.clientY;
        geste.current?.deplacement(e);
      }}
      onPointerUp={(e) => {
        const g = geste.current;
        geste.current = null;
        g?.relache(e);
      }}
      onPointerCancel={() => (geste.current?.annuler(), (geste.current = null))}
    >
      {s.debut !== null && <span className="pl-heure">{hhmm(s.debut)}</span>}
      <TitreSeance s={s} flashcards={flashcards} />
    </div>
  );
}

function LigneEvenement({ e, ouvrir }: { readonly e: EvenementAffiche; readonly ouvrir: (e: EvenementAffiche) => void }) {
  if (e.allDay) {
    return (
      <button type="button" className="pl-bande" data-evenement={e.id} style={{ background: e.couleurAffichee }} title={e.title} onClick={(ev) => (ev.stopPropagation(), ouvrir(e))}>
        {e.title}
      </button>
    );
  }
  return (
    <button type="button" className="pl-ligne-evt" data-evenement={e.id} title={e.title} onClick={(ev) => (ev.stopPropagation(), ouvrir(e))}>
      <span className="pl-point" style={{ background: e.couleurAffichee }} />
      <span className="pl-heure">{hhmm(minutesLocales(new Date(e.startsAt ?? 0)))}</span>
      <span className="pl-ligne-titre">{e.title}</span>
    </button>
  );
}

export function GrilleMois(p: ProprietesVue) {
  const locale = localeIntl();
  const [cible, setCible] = useState<Jour | null>(null);
  const mois = p.curseur.slice(0, 7);
  const jours = useMemo(() => joursGrilleMois(p.curseur), [p.curseur]);
  const parJour = useMemo(() => {
    const m = new Map<Jour, { evenements: EvenementAffiche[]; seances: Seance[] }>();
    for (const j of jours) m.set(j, { evenements: [], seances: [] });
    for (const e of p.evenements) if (e.startsAt) m.get(jourDe(new Date(e.startsAt)))?.evenements.push(e);
    for (const s of p.seances) m.get(s.jour)?.seances.push(s);
    return m;
  }, [jours, p.evenements, p.seances]);

  return (
    <div className="pl-mois">
      <div className="pl-mois-tetes">
        {initialesSemaine(locale).map((_, i) => (
          <span key={i} className="pl-mois-tete">
            {majuscule(dateDuJour(jours[i] as Jour).toLocaleDateString(locale, { weekday: "short" }))}
          </span>
        ))}
      </div>
      <div className="pl-mois-grille">
        {jours.map((j) => {
          const { visibles, autres } = entreesMois(parJour.get(j)!.evenements, parJour.get(j)!.seances);
          const ferme = dispoDuJour(p.dispos, j, jourDeSemaine(j))?.closed === true;
          const classes = ["pl-mois-jour"];
          if (j.slice(0, 7) !== mois) classes.push("dehors");
          if (j === p.aujourdhui) classes.push("aujourdhui");
          if (ferme) classes.push("barre");
          if (cible === j) classes.push("cible");
          const premier = j.endsWith("-01");
          return (
            <div key={j} className={classes.join(" ")} data-jour={j} onClick={(e) => e.target === e.currentTarget && p.surClicJour(j)}>
              <button
                type="button"
                className="pl-mois-numero"
                title={ferme ? traduire("Journée barrée : aucune révision ne s'y posera") : traduire("Voir cette journée")}
                onClick={() => p.surOuvrirJour(j)}
              >
                {premier ? dateDuJour(j).toLocaleDateString(locale, { day: "numeric", month: "short" }) : Number(j.slice(8))}
              </button>
              {visibles.map((v) =>
                v.genre === "evenement" ? (
                  <LigneEvenement key={v.e.id} e={v.e} ouvrir={p.surOuvrirEvenement} />
                ) : (
                  <PuceSeance key={v.s.id} s={v.s} flashcards={p.flashcards} surCocher={p.surCocherSeance} surDeplacer={p.surDeplacerSeance} surCible={setCible} />
                ),
              )}
              {autres > 0 && (
                <button type="button" className="pl-autres" title={traduire("Voir toute la journée")} onClick={() => p.surOuvrirJour(j)}>
                  {pluriel(autres, "{n} autre", "{n} autres")}
                </button>
              )}
            </div>
          );
        })}
      </div>
    </div>
  );
}

export function VueAnnee(p: ProprietesVue) {
  const locale = localeIntl();
  const annee = p.curseur.slice(0, 4);
  const marques = useMemo(() => marquesAnnee(p.evenements, p.seances), [p.evenements, p.seances]);
  const initiales = initialesSemaine(locale);
  return (
    <div className="pl-annee">
      {Array.from({ length: 12 }, (_, m) => {
        const premier = `${annee}-${String(m + 1).padStart(2, "0")}-01`;
        return (
          <section key={m} className="pl-annee-mois">
            <h3 className="pl-annee-titre">{majuscule(dateDuJour(premier).toLocaleDateString(locale, { month: "long" }))}</h3>
            <div className="pl-annee-grille">
              {initiales.map((l, i) => (
                <span key={`t${i}`} className="pl-minimois-entete">
                  {l}
                </span>
              ))}
              {joursGrilleMois(premier).map((j) => {
                const mq = marques.get(j);
                const classes = ["pl-annee-jour"];
                if (j.slice(0, 7) !== premier.slice(0, 7)) classes.push("dehors");
                else if (j === p.aujourdhui) classes.push("aujourdhui");
                else if (mq?.examen) classes.push("examen");
                else if (mq?.evenement) classes.push("evenements");
                if (mq?.revision && j.slice(0, 7) === premier.slice(0, 7)) classes.push("revision");
                return (
                  <button
                    key={j}
                    type="button"
                    className={classes.join(" ")}
                    data-jour={j}
                    title={mq?.revision ? traduire("Des révisions ce jour-là") : undefined}
                    onClick={() => p.surChoisirJour(j)}
                  >
                    {Number(j.slice(8))}
                  </button>
                );
              })}
            </div>
          </section>
        );
      })}
    </div>
  );
}
