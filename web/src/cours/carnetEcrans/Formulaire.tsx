// The notebook form of an open document and the workshop's side panel that
// holds it, with the document's notes and attachments. The draft's rules are
// brouillon.ts; this file reads the mistakes again at every change event and
// shows a failed save's reason under the form, the draft kept.
import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { EVENEMENT_CHANGEMENT } from "../../db";
import { traduire } from "../../lib/i18n";
import { ajouterErreur, listerErreurs, modifierErreur, STATUTS_ERREUR, supprimerErreur, type Erreur, type StatutErreur } from "../annotations";
import { brouillonPlein, creerBrouillon, type BrouillonCarnet, type ContexteDocument, type EtatBrouillon } from "./brouillon";
import { PanneauPieces, type PiecesObservees } from "./Pieces";
import { CarteErreur } from "./Reprise";

export interface CarnetObserve extends EtatBrouillon {
  readonly erreurs: Erreur[];
  readonly nbOuvertes: number;
  readonly majBrouillon: BrouillonCarnet["majBrouillon"];
  readonly joindreCapture: BrouillonCarnet["joindreCapture"];
  readonly retirerCapture: BrouillonCarnet["retirerCapture"];
  readonly enregistrer: () => Promise<boolean>;
  readonly changerStatut: (id: string, statut: StatutErreur) => void;
  readonly supprimer: (id: string) => void;
}

/** The notebook of an open document: its draft and its mistakes. */
export function carnetObserve(contexte: ContexteDocument): CarnetObserve {
  const ctx = useRef(contexte);
  ctx.current = contexte;
  const documentId = contexte.documentId;
  const lire = useCallback(() => (documentId ? listerErreurs({ documentId }) : []), [documentId]);
  const [erreurs, setErreurs] = useState<Erreur[]>(lire);
  const abonnes = useRef(new Set<() => void>());
  const [brouillon] = useState(() =>
    creerBrouillon({
      ajouterErreur,
      contexte: () => ctx.current,
      apercu: (image) => URL.createObjectURL(image),
      liberer: (url) => URL.revokeObjectURL(url),
      surChangement: () => {
        for (const f of abonnes.current) f();
      },
    }),
  );
  const etat = useSyncExternalStore(
    (f) => {
      abonnes.current.add(f);
      return () => abonnes.current.delete(f);
    },
    brouillon.lire,
  );
  useEffect(() => () => brouillon.fermer(), [brouillon]);
  useEffect(() => {
    const relire = (): void => setErreurs(lire());
    relire();
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, [lire]);

  return {
    ...etat,
    erreurs,
    nbOuvertes: erreurs.filter((e) => e.statut !== "archive").length,
    majBrouillon: brouillon.majBrouillon,
    joindreCapture: brouillon.joindreCapture,
    retirerCapture: brouillon.retirerCapture,
    enregistrer: async () => {
      const fait = await brouillon.enregistrer();
      if (fait) setErreurs(lire());
      return fait;
    },
    changerStatut: (id, statut) => {
      setErreurs((l) => l.map((e) => (e.id === id ? { ...e, statut } : e)));
      void modifierErreur(id, { statut });
    },
    supprimer: (id) => {
      setErreurs((l) => l.filter((e) => e.id !== id));
      void supprimerErreur(id);
    },
  };
}

export interface ProprietesFormulaire {
  readonly carnet: CarnetObserve;
  /** Arms the workshop's capture tool; none when capture is not available. */
  readonly armerCapture?: () => void;
  readonly captureArmee?: boolean;
}

export function FormulaireErreur({ carnet, armerCapture, captureArmee = false }: ProprietesFormulaire) {
  const b = carnet.brouillon;
  return (
    <form
      className="carnet-formulaire"
      onSubmit={(e) => {
        e.preventDefault();
        void carnet.enregistrer();
      }}
    >
      <input value={b.titre} placeholder={traduire("Ce que j'ai raté (titre court)")} onChange={(e) => carnet.majBrouillon({ titre: e.target.value })} />
      <div role="group" aria-label={traduire("État")} className="carnet-puces">
        {STATUTS_ERREUR.map((s) => (
          <button
            key={s.statut}
            type="button"
            aria-pressed={b.statut === s.statut}
            title={traduire(s.aide)}
            style={b.statut === s.statut ? { background: s.fond, color: s.encre } : undefined}
            onClick={() => carnet.majBrouillon({ statut: s.statut })}
          >
            {traduire(s.libelle)}
          </button>
        ))}
      </div>
      {b.extrait.trim() !== "" ? (
        <div className="carnet-extrait">
          <blockquote>{b.extrait.slice(0, 2000)}</blockquote>
          <button type="button" onClick={() => carnet.majBrouillon({ extrait: "" })}>
            {traduire("Retirer le passage cité")}
          </button>
        </div>
      ) : null}
      {b.image ? (
        <div className="carnet-capture-brouillon">
          <img src={b.image.apercu} alt={traduire("Passage capturé")} />
          <button type="button" onClick={carnet.retirerCapture}>
            {traduire("Retirer la capture")}
          </button>
        </div>
      ) : armerCapture ? (
        <button type="button" aria-pressed={captureArmee} onClick={armerCapture}>
          {captureArmee ? traduire("Tire un rectangle sur le document…") : traduire("Capturer un passage")}
        </button>
      ) : null}
      <textarea
        rows={3}
        value={b.texte}
        placeholder={traduire("Pourquoi je me suis trompé, ce qu'il faut retenir…")}
        onChange={(e) => carnet.majBrouillon({ texte: e.target.value })}
      />
      {b.page !== null ? <span className="carnet-page">{traduire("p. {page}", { page: b.page })}</span> : null}
      <button type="submit" className="primaire" disabled={carnet.enregistrement || !brouillonPlein(b)}>
        {carnet.enregistrement ? traduire("Enregistrement…") : traduire("Ajouter au carnet")}
      </button>
      {carnet.echec ? <p className="erreur">{carnet.echec}</p> : null}
    </form>
  );
}

export type OngletLateral = "notes" | "carnet";

export interface ProprietesPanneauLateral {
  readonly onglet: OngletLateral;
  readonly changerOnglet: (o: OngletLateral) => void;
  readonly fermer: () => void;
  /** The document's notes list, drawn by the workshop; its count shows on the tab. */
  readonly notes: { readonly nombre: number; readonly liste: ReactNode };
  readonly carnet: CarnetObserve;
  readonly pieces: PiecesObservees;
  readonly armerCapture?: () => void;
  readonly captureArmee?: boolean;
}

/** The workshop's side panel: the notes with the attachments, or the notebook. */
export function PanneauLateral(p: ProprietesPanneauLateral) {
  return (
    <aside className="panneau-lateral">
      <div role="tablist" className="panneau-lateral-onglets">
        <button type="button" role="tab" aria-selected={p.onglet === "notes"} onClick={() => p.changerOnglet("notes")}>
          {traduire("Notes")}
          {p.notes.nombre > 0 ? <span className="compte">{p.notes.nombre}</span> : null}
        </button>
        <button type="button" role="tab" aria-selected={p.onglet === "carnet"} onClick={() => p.changerOnglet("carnet")}>
          {traduire("Erreurs")}
          {p.carnet.nbOuvertes > 0 ? <span className="compte">{p.carnet.nbOuvertes}</span> : null}
        </button>
        <button type="button" onClick={p.fermer}>
          {traduire("Fermer")}
        </button>
      </div>
      {p.onglet === "notes" ? (
        <>
          {p.notes.liste}
          <PanneauPieces pieces={p.pieces} />
        </>
      ) : (
        <>
          <FormulaireErreur carnet={p.carnet} armerCapture={p.armerCapture} captureArmee={p.captureArmee} />
          {p.carnet.erreurs.length === 0 ? (
            <p className="vide">
              {traduire("Rien dans le carnet pour ce document. Prends l'outil « erreur » et cadre ce que tu as raté, ou sélectionne le passage puis écris ici.")}
            </p>
          ) : (
            p.carnet.erreurs.map((e) => (
              <CarteErreur key={e.id} erreur={e} compact onStatut={(s) => p.carnet.changerStatut(e.id, s)} onSupprimer={() => p.carnet.supprimer(e.id)} />
            ))
          )}
        </>
      )}
    </aside>
  );
}
