// The leech dialog: the cards forgotten again and again, most lapses first,
// each with its chain of passes and three ways to treat it (rewrite, set
// aside or bring back, start from zero). Read again after each action.
import { X } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { fermerSurEchap } from "../../lib/echap";
import { pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import type { CarteMaudite } from "../historique";
import { ChaineCarte } from "./ChaineCarte";

export interface ServicesSangsues {
  readonly cartesMaudites: () => CarteMaudite[];
  readonly suspendCardLocal: (cardId: string, suspendre: boolean) => Promise<unknown>;
  readonly repartirDeZero: (cardId: string) => Promise<unknown>;
}

function enElements(cle: string, elements: Record<string, ReactNode>) {
  return traduireEnElements(cle, elements).map((m, i) => <span key={i}>{m}</span>);
}

export function DialogueSangsues({
  services,
  onFermer,
  onChange,
}: {
  readonly services: ServicesSangsues;
  readonly onFermer: () => void;
  readonly onChange: () => void;
}) {
  const [cartes, setCartes] = useState<CarteMaudite[] | null>(null);
  const relire = useCallback(() => {
    setCartes(services.cartesMaudites());
  }, [services]);
  useEffect(() => {
    // Drawn once before reading, so that "Chargement…" shows on a large vault.
    const t = setTimeout(relire, 0);
    return () => clearTimeout(t);
  }, [relire]);
  fermerSurEchap(onFermer);

  const agir = async (action: Promise<unknown>) => {
    try {
      await action;
    } finally {
      relire();
      onChange();
    }
  };

  return (
    <div className="modal-back" onClick={onFermer}>
      <div className="modal sangsues" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
        <header className="sangsues-tete">
          <h2>
            {traduire("Cartes difficiles")} {cartes !== null && <span className="muted">{cartes.length}</span>}
          </h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={onFermer}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <div className="sangsues-corps">
          <p>
            {enElements(
              "Ces cartes ont été oubliées un grand nombre de fois. Le bon geste est presque toujours de les {reecrire} — plus courtes, une idée à la fois — pas de les répéter une fois de plus.",
              { reecrire: <b>{traduire("réécrire")}</b> },
            )}
          </p>
          <p className="muted">
            {enElements(
              "Chaque perle est un passage — {rouge} quand la carte a été oubliée, {verte} quand elle a été retrouvée — et la longueur du lien, le temps écoulé. La perle en creux, à droite, est son prochain retour.",
              { rouge: <span className="ton-faible-texte">{traduire("rouge")}</span>, verte: <span className="ton-bon-texte">{traduire("verte")}</span> },
            )}
          </p>
          {cartes === null ? (
            <p className="muted">{traduire("Chargement…")}</p>
          ) : cartes.length === 0 ? (
            <p className="sangsues-vide">{traduire("Aucune carte difficile. Rien à réparer aujourd'hui.")}</p>
          ) : (
            <ul className="sangsues-liste">
              {cartes.map((c) => {
                return (
                  <li key={c.cardId} className="sangsue" data-carte={c.cardId}>
                    <div className="sangsue-apercu">{c.apercu === "(carte sans texte)" ? traduire(c.apercu) : c.apercu}</div>
                    <div className="sangsue-infos muted">
                      <span>{c.deckNom === "(deck supprimé)" ? traduire(c.deckNom) : c.deckNom}</span> ·{" "}
                      <span>{pluriel(c.oublis, "{n} oubli", "{n} oublis")}</span>
                      {c.enPause && <span className="sangsue-pause">{traduire("de côté")}</span>}
                    </div>
                    <ChaineCarte vie={c.vie} enPause={c.enPause} />
                    <div className="sangsue-actions">
                      <Link className="btn" to={`/flashcards/studio?edit=${encodeURIComponent(c.noteId)}`} onClick={onFermer}>
                        {traduire("Réécrire")}
                      </Link>
                      {c.enPause ? (
                        <button type="button" className="btn ghost" title={traduire("Remettre en circulation")} onClick={() => void agir(services.suspendCardLocal(c.cardId, false))}>
                          {traduire("Reprendre")}
                        </button>
                      ) : (
                        <button type="button" className="btn ghost" title={traduire("Mettre de côté")} onClick={() => void agir(services.suspendCardLocal(c.cardId, true))}>
                          {traduire("De côté")}
                        </button>
                      )}
                      <button
                        type="button"
                        className="btn ghost"
                        title={traduire("Effacer sa progression : la carte redevient neuve")}
                        onClick={() => void agir(services.repartirDeZero(c.cardId))}
                      >
                        {traduire("Repartir de zéro")}
                      </button>
                    </div>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
        <footer className="sangsues-pied">
          <button type="button" className="btn" onClick={onFermer}>
            {traduire("Fermer")}
          </button>
        </footer>
      </div>
    </div>
  );
}
