// Pieces shared by the rhythm's screens: the follow-ups read again at every
// change event, dates in the interface's language, the timing of a step, the
// feeling buttons and the row of points. Labels and names are only ever
// rendered as text nodes.
import { Frown, Meh, Smile } from "lucide-react";
import { useEffect, useState } from "react";
import { EVENEMENT_CHANGEMENT } from "../../../db";
import { localeIntl, pluriel, traduire } from "../../../lib/i18n";
import type { CaseJ } from "../calendrier";
import { aujourdhui, joursEntre, type JourJ } from "../jours";
import type { SuiviJ } from "../moteur";
import type { Ressenti } from "../sequences";
import { listerSuivis } from "../index";

export const COULEUR_J = "#8e24aa";

/** Today, read again at every change event (a page left open overnight moves on). */
export function aujourdhuiObserve(): JourJ {
  const [jour, setJour] = useState(aujourdhui);
  useEffect(() => {
    const relire = () => setJour(aujourdhui());
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, []);
  return jour;
}

/** The follow-ups, computed when the screen opens and again at every change event. */
export function suivisJObserves(): SuiviJ[] {
  const [suivis, setSuivis] = useState<SuiviJ[]>(() => listerSuivis());
  useEffect(() => {
    const relire = () => setSuivis(listerSuivis());
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    relire();
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, []);
  return suivis;
}

const dateDe = (jour: JourJ): Date => new Date(Number(jour.slice(0, 4)), Number(jour.slice(5, 7)) - 1, Number(jour.slice(8, 10)), 12);

/** Day number and short month ("3 mars"), without a trailing full stop. */
export function dateCourte(jour: JourJ): string {
  return dateDe(jour).toLocaleDateString(localeIntl(), { day: "numeric", month: "short" }).replace(/\.$/, "");
}

/** Short weekday, day number and short month ("lun. 3 mars"). */
export function dateLongue(jour: JourJ): string {
  return dateDe(jour).toLocaleDateString(localeIntl(), { weekday: "short", day: "numeric", month: "short" }).replace(/\.$/, "");
}

/** When a step falls, from today. */
export function quandJ(c: CaseJ, today: JourJ): string {
  if (c.statut === "retard") return pluriel(c.retard, "{n} jour de retard", "{n} jours de retard");
  const n = joursEntre(today, c.jour);
  if (n === 0) return traduire("aujourd'hui");
  if (n === 1) return traduire("demain");
  return pluriel(n, "dans {n} jour", "dans {n} jours");
}

export const NOMS_RESSENTI: Readonly<Record<Ressenti, string>> = { difficile: "Difficile", correct: "Correct", facile: "Facile" };
const AIDES: Readonly<Record<Ressenti, string>> = {
  difficile: "Le J suivant se rapproche",
  correct: "La séquence telle quelle",
  facile: "Le J suivant s'éloigne",
};

export function Visage({ ressenti }: { readonly ressenti: Ressenti }) {
  const Icone = ressenti === "difficile" ? Frown : ressenti === "facile" ? Smile : Meh;
  return (
    <span className={`mj-visage ${ressenti}`} title={traduire(NOMS_RESSENTI[ressenti])}>
      <Icone size={13} aria-hidden />
    </span>
  );
}

export function BoutonsRessenti({ surChoisir, occupe }: { readonly surChoisir: (r: Ressenti) => void; readonly occupe: boolean }) {
  return (
    <div className="mj-ressentis" role="group" aria-label={traduire("Comment ça s'est passé ?")}>
      {(["difficile", "correct", "facile"] as const).map((r) => (
        <button key={r} type="button" className={`btn mj-ressenti ${r}`} data-ressenti={r} title={traduire(AIDES[r])} disabled={occupe} onClick={() => surChoisir(r)}>
          <Visage ressenti={r} />
          {traduire(NOMS_RESSENTI[r])}
        </button>
      ))}
    </div>
  );
}

/** The row of points: one per case once started, else one per value of the sequence. */
export function FriseJ({ suivi, today }: { readonly suivi: SuiviJ; readonly today: JourJ }) {
  const { etat } = suivi;
  if (!etat.demarre) {
    return (
      <ol className="mj-frise">
        {suivi.sequence.map((v) => (
          <li key={v} className="mj-point" title={`J${v}`}>
            <span className="mj-point-nom">{`J${v}`}</span>
          </li>
        ))}
      </ol>
    );
  }
  return (
    <ol className="mj-frise">
      {etat.cases.map((c) => {
        const titre =
          c.statut === "fait"
            ? traduire("{j} fait le {date}", { j: c.nom, date: dateCourte(c.jour) })
            : traduire("{j} prévu le {date} ({quand})", { j: c.nom, date: dateCourte(c.jour), quand: quandJ(c, today) });
        const prochain = etat.prochain?.rang === c.rang;
        return (
          <li key={c.rang} className={`mj-point ${c.statut}${prochain ? " prochain" : ""}`} data-statut={c.statut} data-rang={c.rang} data-ressenti={c.ressenti ?? undefined} title={titre}>
            <span className="mj-point-nom">{c.nom}</span>
          </li>
        );
      })}
    </ol>
  );
}
