// The notebook's review screens: the mistake card, the "Erreurs à reprendre"
// panel (the open mistakes, oldest first), the one-by-one review over a
// snapshot of that queue, and the panel shown on the Cours or QCM page when
// the flashcards module is off. Titles, excerpts and texts are rendered as
// text nodes only.
import { Trash2, X } from "lucide-react";
import { useEffect, useState } from "react";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { fermerSurEchap } from "../../lib/echap";
import { pluriel, traduire } from "../../lib/i18n";
import { moduleActifObserve } from "../../lib/modules";
import { listerErreurs, modifierErreur, STATUTS_ERREUR, supprimerErreur, type Erreur, type StatutErreur } from "../annotations";
import { fileDeReprise } from "./regles";

/** The review queue, read again at every change event. */
export function fileDeRepriseObservee(): Erreur[] {
  const [file, setFile] = useState<Erreur[]>(() => fileDeReprise(listerErreurs({ tout: true })));
  useEffect(() => {
    const relire = (): void => setFile(fileDeReprise(listerErreurs({ tout: true })));
    relire();
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, []);
  return file;
}

function PuceStatut({ statut, actif, onChoix }: { statut: StatutErreur; actif: boolean; onChoix?: () => void }) {
  const d = STATUTS_ERREUR.find((s) => s.statut === statut) ?? STATUTS_ERREUR[0]!;
  return (
    <button
      type="button"
      className={`carnet-puce${actif ? " active" : ""}`}
      title={traduire(d.aide)}
      aria-pressed={actif}
      style={actif ? { background: d.fond, color: d.encre } : undefined}
      onClick={actif ? undefined : onChoix}
    >
      {traduire(d.libelle)}
    </button>
  );
}

/** A captured passage, read from the notebook files; a frame while loading. */
function CaptureErreur({ erreur }: { erreur: Erreur }) {
  const [etat, setEtat] = useState<{ url: string } | "attente" | "absente">("attente");
  useEffect(() => {
    let vivant = true;
    void import("..")
      .then((c) => c.urlFichierCarnet(`err:${erreur.id}`, erreur.imageR2Key))
      .then(
        (url) => vivant && setEtat({ url }),
        () => vivant && setEtat("absente"),
      );
    return () => {
      vivant = false;
    };
  }, [erreur.id, erreur.imageR2Key]);
  if (etat === "attente") return <div className="carnet-capture attente" />;
  if (etat === "absente") return <p className="carnet-capture-absente">{traduire("Capture indisponible sur cet appareil.")}</p>;
  return <img className="carnet-capture" src={etat.url} alt={traduire("Passage capturé")} />;
}

export interface ProprietesCarteErreur {
  readonly erreur: Erreur;
  readonly onStatut: (statut: StatutErreur) => void;
  readonly onSupprimer: () => void;
  readonly compact?: boolean;
}

export function CarteErreur({ erreur, onStatut, onSupprimer, compact = false }: ProprietesCarteErreur) {
  const situation = [erreur.documentTitre, erreur.page !== null ? traduire("p. {page}", { page: erreur.page }) : null].filter(
    (x): x is string => x !== null && x !== "",
  );
  return (
    <article className={`carnet-carte${compact ? " compacte" : ""}`}>
      <header>
        <h4>{erreur.titre}</h4>
        <button type="button" className="icone" title={traduire("Supprimer cette erreur")} aria-label={traduire("Supprimer cette erreur")} onClick={onSupprimer}>
          <Trash2 size={14} />
        </button>
      </header>
      {situation.length > 0 ? <p className="carnet-situation">{situation.join(" · ")}</p> : null}
      {erreur.extrait ? <blockquote>{erreur.extrait}</blockquote> : null}
      {erreur.avecImage ? <CaptureErreur erreur={erreur} /> : null}
      {erreur.texte ? <p className="carnet-texte">{erreur.texte}</p> : null}
      <div role="group" aria-label={traduire("État de cette erreur")} className="carnet-puces">
        {STATUTS_ERREUR.map((s) => (
          <PuceStatut key={s.statut} statut={s.statut} actif={s.statut === erreur.statut} onChoix={() => onStatut(s.statut)} />
        ))}
      </div>
    </article>
  );
}

/** The open mistakes waiting for review, with the button that starts it; nothing when none wait. */
export function PanneauErreursAReprendre({ onOuvrir }: { readonly onOuvrir: () => void }) {
  const file = fileDeRepriseObservee();
  if (file.length === 0) return null;
  return (
    <section className="carnet-a-reprendre">
      <h3>
        {traduire("Erreurs à reprendre")} <span className="compte">{file.length}</span>
      </h3>
      <ul>
        {file.map((e) => (
          <li key={e.id}>
            <PuceStatut statut={e.statut} actif />
            <span className="titre">{e.titre}</span>
            {e.documentTitre ? <span className="doc">{e.documentTitre}</span> : null}
          </li>
        ))}
      </ul>
      <button type="button" className="primaire" onClick={onOuvrir}>
        {file.length === 1 ? traduire("Reprendre mon erreur") : traduire("Reprendre mes {n} erreurs", { n: file.length })}
      </button>
    </section>
  );
}

/** The one-by-one review over the queue as it was when opened. Escape or a click outside the card closes it. */
export function RepriseDuCarnet({ onFermer }: { readonly onFermer: () => void }) {
  const [file, setFile] = useState<Erreur[]>(() => fileDeReprise(listerErreurs({ tout: true })));
  const [index, setIndex] = useState(0);
  const [reprises, setReprises] = useState(0);
  fermerSurEchap(onFermer);
  const courante = file[index];

  const marquer = (statut: StatutErreur): void => {
    if (!courante) return;
    void modifierErreur(courante.id, { statut });
    setReprises((n) => n + 1);
    setIndex((i) => i + 1);
  };
  const supprimer = (): void => {
    if (!courante) return;
    void supprimerErreur(courante.id);
    setFile((f) => f.filter((e) => e.id !== courante.id));
  };

  return (
    <div className="modal-overlay carnet-reprise" role="dialog" aria-label={traduire("Reprise du carnet")} onClick={(e) => e.target === e.currentTarget && onFermer()}>
      <div className="carnet-reprise-boite">
        <header>
          <h2>{traduire("Reprise du carnet")}</h2>
          {courante ? <span className="position">{`${index + 1} / ${file.length}`}</span> : null}
          <button type="button" className="icone" aria-label={traduire("Fermer")} onClick={onFermer}>
            <X size={16} />
          </button>
        </header>
        {courante ? (
          <>
            <CarteErreur key={courante.id} erreur={courante} onStatut={marquer} onSupprimer={supprimer} />
            <footer>
              <button type="button" className="primaire" onClick={() => marquer("archive")}>
                {traduire("C'est acquis")}
              </button>
              <button type="button" onClick={() => setIndex((i) => i + 1)}>
                {traduire("Pas encore")}
              </button>
            </footer>
          </>
        ) : (
          <div className="carnet-reprise-fin">
            <p className="bilan">
              {reprises === 0
                ? traduire("Rien à reprendre.")
                : pluriel(reprises, "{n} erreur reprise.", "{n} erreurs reprises.")}
            </p>
            <p>{traduire("Les erreurs marquées « acquis » sortent de la file. Les autres y restent, et reviendront la prochaine fois.")}</p>
            <button type="button" onClick={onFermer}>
              {traduire("Fermer")}
            </button>
          </div>
        )}
      </div>
    </div>
  );
}

/** The mistakes panel with the one-by-one review it opens: the home page's, and the other pages' below. */
export function PanneauErreursEtReprise() {
  const [ouverte, setOuverte] = useState(false);
  return (
    <>
      <PanneauErreursAReprendre onOuvrir={() => setOuverte(true)} />
      {ouverte ? <RepriseDuCarnet onFermer={() => setOuverte(false)} /> : null}
    </>
  );
}

/**
 * The mistakes panel of a page that is not the dashboard: shown only when the
 * flashcards module is off, on the Cours page when the course module is on,
 * else on the QCM page. It opens the review.
 */
export function CarnetSansTableau({ place }: { readonly place: string }) {
  const cartes = moduleActifObserve("flashcards");
  const cours = moduleActifObserve("cours");
  const ici = cours ? "cours" : "qcm";
  if (cartes || place !== ici) return null;
  return <PanneauErreursEtReprise />;
}
