// The reading chrono on screen: the hook that runs it for the open document
// (stopped while the window is hidden, restarted from 0 when the document
// changes) and the widget the workshop shows. The state machine is chrono.ts.
import { Clock, Minimize2, Pause, Play } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { traduire } from "../lib/i18n";
import { ecrireStockage, lireStockage } from "../lib/stockage";
import {
  basculerPause as basculer,
  changerVisibilite,
  chronoMontre,
  chronoNeuf,
  CLE_CHRONO_VISIBLE,
  ecoule,
  formaterChrono,
  remettreAZero as zero,
  type EtatChrono,
} from "./chrono";

export interface Chrono {
  readonly secondes: number;
  readonly minutes: number;
  readonly enPause: boolean;
  readonly basculerPause: () => void;
  readonly visible: boolean;
  readonly masquerOuMontrer: () => void;
  readonly remettreAZero: () => void;
}

const cachee = (): boolean => typeof document !== "undefined" && document.visibilityState === "hidden";

/** The chrono of the open document. */
export function chronoObserve(documentId: string | null): Chrono {
  const etat = useRef<EtatChrono>(chronoNeuf(Date.now(), cachee()));
  const [secondes, setSecondes] = useState(0);
  const [enPause, setEnPause] = useState(false);
  const [visible, setVisible] = useState(() => chronoMontre(lireStockage(CLE_CHRONO_VISIBLE)));

  const afficher = useCallback(() => {
    setSecondes(Math.floor(ecoule(etat.current, Date.now()) / 1000));
    setEnPause(etat.current.enPause);
  }, []);
  const changer = useCallback(
    (f: (e: EtatChrono, t: number) => EtatChrono) => {
      etat.current = f(etat.current, Date.now());
      afficher();
    },
    [afficher],
  );

  useEffect(() => {
    changer((_, t) => chronoNeuf(t, cachee()));
  }, [documentId, changer]);

  useEffect(() => {
    const surVisibilite = (): void => changer((e, t) => changerVisibilite(e, cachee(), t));
    document.addEventListener("visibilitychange", surVisibilite);
    const minuterie = window.setInterval(afficher, 1000);
    return () => {
      document.removeEventListener("visibilitychange", surVisibilite);
      window.clearInterval(minuterie);
    };
  }, [afficher, changer]);

  return {
    secondes,
    minutes: Math.floor(secondes / 60),
    enPause,
    basculerPause: () => changer(basculer),
    visible,
    masquerOuMontrer: () =>
      setVisible((v) => {
        ecrireStockage(CLE_CHRONO_VISIBLE, v ? "non" : "oui");
        return !v;
      }),
    remettreAZero: () => changer(zero),
  };
}

/** The workshop's chrono widget: the time, its pause, and the choice to reduce it to its icon. */
export function ChronoLecture({ chrono }: { readonly chrono: Chrono }) {
  const [tiroir, setTiroir] = useState(false);
  const titre = chrono.enPause
    ? traduire("Chrono en pause. Il reprendra là où il s'est arrêté.")
    : traduire("Temps passé sur ce poly. Il sera enregistré avec le prochain passage déclaré.");
  const pause = (
    <button type="button" className="icone" onClick={chrono.basculerPause} aria-label={chrono.enPause ? traduire("Reprendre le chrono") : traduire("Mettre le chrono en pause")}>
      {chrono.enPause ? <Play size={14} /> : <Pause size={14} />}
    </button>
  );
  const temps = <span className="chrono-temps">{formaterChrono(chrono.secondes)}</span>;
  if (!chrono.visible) {
    return (
      <span className="chrono reduit" title={titre}>
        <button type="button" className="icone" title={traduire("Montrer le chrono")} onClick={() => setTiroir((o) => !o)}>
          {chrono.enPause ? <Pause size={14} /> : <Clock size={14} />}
        </button>
        {tiroir ? (
          <span className="chrono-tiroir">
            {temps}
            {pause}
            <button
              type="button"
              onClick={() => {
                setTiroir(false);
                chrono.masquerOuMontrer();
              }}
            >
              {traduire("Garder le chrono ouvert")}
            </button>
          </span>
        ) : null}
      </span>
    );
  }
  return (
    <span className="chrono" title={titre}>
      <button type="button" className="icone" title={traduire("Réduire le chrono à son icône")} onClick={chrono.masquerOuMontrer}>
        {chrono.enPause ? <Pause size={14} /> : <Clock size={14} />}
      </button>
      {temps}
      {pause}
      <button
        type="button"
        className="chrono-reduire"
        title={traduire("Réduire le chrono à son icône (il continue de compter)")}
        aria-label={traduire("Réduire le chrono à son icône (il continue de compter)")}
        onClick={chrono.masquerOuMontrer}
      >
        <Minimize2 size={13} aria-hidden />
      </button>
    </span>
  );
}
