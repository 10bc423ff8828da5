// The import and export dialog of exam files. The exam page drives it with
// two gestures: `importer()` opens its file chooser, `exporter(id)` writes a
// series' file into the vault. It shows reading, the received or exported
// summary, or the failure text.
import { forwardRef, useImperativeHandle, useRef, useState } from "react";
import { fermerSurEchap } from "../../lib/echap";
import { pluriel, traduire } from "../../lib/i18n";
import { ACCEPTE_EPREUVE } from "../qcm-fichier";
import { DOSSIER_QCM, type ResultatExport, type ResultatImport } from "./echange";
import type { Epreuves } from "./index";

export interface GestesEchange {
  importer(): void;
  exporter(serieId: string): Promise<void>;
}

type Etat =
  | { genre: "ferme" }
  | { genre: "lecture"; nom: string }
  | { genre: "recu"; resultat: ResultatImport }
  | { genre: "exporte"; resultat: ResultatExport }
  | { genre: "erreur"; message: string };

export interface ProprietesEchange {
  readonly store: Pick<Epreuves, "importerFichierEpreuve" | "exporterEpreuve">;
  /** After a successful import (the page refreshes). */
  readonly onImporte?: (resultat: ResultatImport) => void;
}

const message = (erreur: unknown): string => (erreur instanceof Error ? erreur.message : String(erreur));

export const EchangeEpreuve = forwardRef<GestesEchange, ProprietesEchange>(function EchangeEpreuve({ store, onImporte }, ref) {
  const [etat, setEtat] = useState<Etat>({ genre: "ferme" });
  const choix = useRef<HTMLInputElement>(null);

  useImperativeHandle(ref, () => ({
    importer: () => choix.current?.click(),
    async exporter(serieId) {
      try {
        setEtat({ genre: "exporte", resultat: await store.exporterEpreuve(serieId) });
      } catch (erreur) {
        setEtat({ genre: "erreur", message: message(erreur) });
      }
    },
  }));

  const fermer = (): void => {
    if (etat.genre !== "lecture") setEtat({ genre: "ferme" });
  };
  fermerSurEchap(() => setEtat({ genre: "ferme" }), etat.genre !== "ferme" && etat.genre !== "lecture");

  const lire = async (fichier: File): Promise<void> => {
    setEtat({ genre: "lecture", nom: fichier.name });
    try {
      const resultat = await store.importerFichierEpreuve(fichier);
      setEtat({ genre: "recu", resultat });
      onImporte?.(resultat);
    } catch (erreur) {
      setEtat({ genre: "erreur", message: message(erreur) });
    }
  };

  return (
    <>
      <input
        ref={choix}
        type="file"
        accept={ACCEPTE_EPREUVE}
        className="qcm-choix-fichier"
        data-testid="qcm-choix-fichier"
        tabIndex={-1}
        aria-hidden
        onChange={(e) => {
          const fichier = e.target.files?.[0];
          e.target.value = "";
          if (fichier) void lire(fichier);
        }}
      />
      {etat.genre !== "ferme" ? (
        <div className="qcm-echange-voile" role="presentation" onClick={fermer}>
          <div className="qcm-echange" role="dialog" aria-modal="true" onClick={(e) => e.stopPropagation()}>
            {etat.genre !== "lecture" ? (
              <button type="button" className="icon-btn qcm-echange-fermer" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={fermer}>
                ×
              </button>
            ) : null}
            <Contenu etat={etat} onFermer={fermer} />
          </div>
        </div>
      ) : null}
    </>
  );
});

function Contenu({ etat, onFermer }: { readonly etat: Exclude<Etat, { genre: "ferme" }>; readonly onFermer: () => void }) {
  switch (etat.genre) {
    case "lecture":
      return <p>{traduire("Lecture de {nom}…", { nom: etat.nom })}</p>;
    case "recu": {
      const r = etat.resultat;
      return (
        <div data-etat="recu">
          <h2>{traduire("Épreuve")}</h2>
          <p>
            <strong>{traduire("{titre} ajoutée", { titre: r.titre })}</strong>
          </p>
          <p>{pluriel(r.questions, "{n} question", "{n} questions")}</p>
          <p>
            {r.rangee !== null
              ? traduire("rangée dans {rangee}", { rangee: r.rangee })
              : traduire("non classée — à ranger depuis le menu « ⋯ » de sa vignette")}
          </p>
          {r.ecartees.length > 0 ? (
            <>
              <p>{traduire("Questions écartées :")}</p>
              <ul>
                {r.ecartees.map((e) => (
                  <li key={e.raison}>
                    {e.combien} × {e.raison}
                  </li>
                ))}
              </ul>
            </>
          ) : null}
          <button type="button" className="btn-add" onClick={onFermer}>
            {traduire("Terminé")}
          </button>
        </div>
      );
    }
    case "exporte": {
      const r = etat.resultat;
      return (
        <div data-etat="exporte">
          <h2>{traduire("Épreuve exportée")}</h2>
          <p>
            <strong>{r.nom}</strong>
          </p>
          <p>{pluriel(r.questions, "{n} question dans le fichier", "{n} questions dans le fichier")}</p>
          <p>{traduire("posé dans {dossier}, au fond de ton dossier de cours", { dossier: DOSSIER_QCM })}</p>
          {r.ecartees > 0 ? (
            <>
              <p>{traduire("Restées derrière :")}</p>
              <p>
                {pluriel(
                  r.ecartees,
                  "{n} question non terminée — sans bonne réponse, elle ne se corrige pas",
                  "{n} questions non terminées — sans bonne réponse, elle ne se corrige pas",
                )}
              </p>
            </>
          ) : null}
          <p className="muted">
            {traduire("Le fichier se lit et se corrige dans un éditeur de texte. Envoie-le à qui tu veux : il l'ouvre avec « Importer ».")}
          </p>
          <button type="button" className="btn-add" onClick={onFermer}>
            {traduire("Terminé")}
          </button>
        </div>
      );
    }
    case "erreur":
      return (
        <div data-etat="erreur">
          <p role="alert">{etat.message}</p>
          <button type="button" className="btn" onClick={onFermer}>
            {traduire("Fermer")}
          </button>
        </div>
      );
  }
}
