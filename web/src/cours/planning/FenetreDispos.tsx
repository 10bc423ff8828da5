// The availability dialog of one day: its window ("De", "à"), how many
// sessions it offers, and the rule to write (that date, or every such
// weekday), close the day, go back to the usual rule, or forget the weekday's.
import { X } from "lucide-react";
import { useState } from "react";
import { fermerSurEchap } from "../../lib/echap";
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { hhmm, jourDeSemaine, minutesDe, type Jour } from "./dates";
import { DISPO_PAR_DEFAUT, dispoDuJour, seancesPossibles, type Dispo, type Dispos } from "./dispos";
import { jourLong, nomJourSemaine } from "./libelles";

export interface ActionsDispos {
  poserDispo(genre: "dow" | "day", cle: number | Jour, dispo: Dispo): Promise<void>;
  oublierDispo(genre: "dow" | "day", cle: number | Jour): Promise<void>;
}

export function FenetreDispos({
  jour,
  dispos,
  actions,
  surFermer,
}: {
  readonly jour: Jour;
  readonly dispos: Dispos;
  readonly actions: ActionsDispos;
  readonly surFermer: () => void;
}) {
  fermerSurEchap(surFermer);
  const locale = localeIntl();
  const dow = jourDeSemaine(jour);
  const regleDate = dispos.parDate.get(jour) ?? null;
  const regleSemaine = dispos.parSemaine.get(dow) ?? null;
  const depart = dispoDuJour(dispos, jour, dow) ?? DISPO_PAR_DEFAUT;
  const [de, setDe] = useState(hhmm(depart.start));
  const [a, setA] = useState(hhmm(depart.end));
  const [ferme, setFerme] = useState(depart.closed);
  const debut = minutesDe(de);
  const fin = minutesDe(a);
  const valide = debut !== null && fin !== null && fin > debut;
  const dispo: Dispo = { start: debut ?? 0, end: fin ?? 0, closed: false };
  const nomJour = nomJourSemaine(jour, locale);

  const agir = (travail: () => Promise<void>) => {
    void travail()
      .catch((e: unknown) => console.error("[planning] disponibilités", e))
      .finally(surFermer);
  };

  return (
    <div className="modal-back" onClick={(e) => e.target === e.currentTarget && surFermer()}>
      <div className="modal pl-dispos" role="dialog" aria-modal="true" aria-label={traduire("Mes disponibilités")}>
        <div className="pl-panneau-tete">
          <h2 className="pl-panneau-titre">{traduire("Mes disponibilités")}</h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={surFermer}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="pl-dispos-corps">
          <p className="pl-dispos-jour">
            {jourLong(jour, locale)}
            {regleDate && ` · ${traduire("exception posée")}`}
          </p>
          <div className="pl-dispos-heures">
            <label>
              {traduire("De")}
              <input type="time" value={de} onChange={(e) => (setDe(e.target.value), setFerme(false))} />
            </label>
            <label>
              {traduire("à")}
              <input type="time" value={a} onChange={(e) => (setA(e.target.value), setFerme(false))} />
            </label>
          </div>
          <p className={valide ? "pl-dispos-seances" : "pl-dispos-seances pl-erreur"}>
            {!valide
              ? traduire("L'heure de fin doit être après le début.")
              : ferme
                ? traduire("barré")
                : pluriel(seancesPossibles(dispo), "≈ {n} séance de révision", "≈ {n} séances de révision")}
          </p>
          <div className="pl-dispos-boutons">
            <button type="button" className="btn-add" disabled={!valide} onClick={() => agir(() => actions.poserDispo("day", jour, dispo))}>
              {traduire("Ce jour-là")}
            </button>
            <button type="button" className="btn" disabled={!valide} onClick={() => agir(() => actions.poserDispo("dow", dow, dispo))}>
              {traduire("Tous les {jour}s", { jour: nomJour })}
            </button>
          </div>
          <div className="pl-dispos-liens">
            <button type="button" className="pl-lien" onClick={() => agir(() => actions.poserDispo("day", jour, { ...dispo, closed: true }))}>
              {traduire("Je ne peux pas ce jour-là")}
            </button>
            {regleDate && (
              <button type="button" className="pl-lien" onClick={() => agir(() => actions.oublierDispo("day", jour))}>
                {traduire("Comme d'habitude")}
              </button>
            )}
            {!regleDate && regleSemaine && (
              <button type="button" className="pl-lien" onClick={() => agir(() => actions.oublierDispo("dow", dow))}>
                {traduire("Oublier la règle des {jour}s", { jour: nomJour })}
              </button>
            )}
          </div>
        </div>
      </div>
    </div>
  );
}
