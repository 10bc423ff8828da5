// The deadline panel of a deck's menu: a date from today on, set or moved,
// then the deck's cards are planned before it; the report says how many
// were pulled forward and whether the plan holds.
import { Loader2, X } from "lucide-react";
import { useState } from "react";
import { pluriel, traduire } from "../../lib/i18n";
import type { ActionsDecks, RapportButoir } from "./actions";

function aujourdhui(): string {
  const d = new Date();
  const p = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}`;
}

/** The report's lines: the first plain, the next ones warnings. */
export function lignesRapport(r: RapportButoir, jour: string): string[] {
  const lignes: string[] = [];
  if (r.ramenees > 0) {
    const etalement = pluriel(r.jours, "étalée sur {n} jour", "étalées sur {n} jours");
    lignes.push(pluriel(r.ramenees, "{n} carte ramenée avant le {date}, {etalement}.", "{n} cartes ramenées avant le {date}, {etalement}.", { date: jour, etalement }));
  } else {
    lignes.push(traduire("Date posée : rien ne tombait après le {date}.", { date: jour }));
  }
  if (!r.tenable) {
    if ((r.nouvellesRestantes ?? 0) > 0 && r.parJour != null) {
      lignes.push(
        pluriel(
          r.nouvellesRestantes!,
          "Il reste {n} carte jamais vue : il faudrait en entamer {parJour} par jour. Monte ta limite de nouvelles, ou recule la date.",
          "Il reste {n} cartes jamais vues : il faudrait en entamer {parJour} par jour. Monte ta limite de nouvelles, ou recule la date.",
          { parJour: r.parJour },
        ),
      );
    } else {
      lignes.push(
        pluriel(
          r.refusees ?? 0,
          "{n} carte n'a pas trouvé de place sans faire exploser tes journées. Recule la date, ou monte ta limite de révisions.",
          "{n} cartes n'ont pas trouvé de place sans faire exploser tes journées. Recule la date, ou monte ta limite de révisions.",
        ),
      );
    }
  }
  return lignes;
}

export function DateButoir({
  deckId,
  posee,
  actions,
  onChange,
}: {
  readonly deckId: string;
  readonly posee: string | null;
  readonly actions: Required<Pick<ActionsDecks, "setDeckDeadline" | "applyDeadline" | "removeDeckDeadline">>;
  readonly onChange: () => void;
}) {
  const [jour, setJour] = useState("");
  const [occupe, setOccupe] = useState(false);
  const [lignes, setLignes] = useState<string[]>([]);
  const poser = async () => {
    if (jour === "" || occupe) return;
    setOccupe(true);
    try {
      await actions.setDeckDeadline(deckId, jour);
      setLignes(lignesRapport(await actions.applyDeadline(deckId, jour), jour));
    } catch (e) {
      setLignes([e instanceof Error ? e.message : String(e)]);
    } finally {
      setOccupe(false);
      onChange();
    }
  };
  const retirer = async () => {
    setOccupe(true);
    try {
      await actions.removeDeckDeadline(deckId);
      setJour("");
      setLignes([traduire("Date retirée. Les cartes déjà avancées restent où elles sont — le moteur reprend son rythme à partir de là.")]);
    } finally {
      setOccupe(false);
      onChange();
    }
  };
  return (
    <div className="butoir">
      <p className="muted">
        {traduire(
          "Les cartes qui reviendraient après cette date sont ramenées avant, et étalées sur les jours qui restent. Ta mémorisation n'est pas touchée, seules les dates bougent.",
        )}
      </p>
      <div className="butoir-ligne">
        <input type="date" className="butoir-date" min={aujourdhui()} value={jour} onChange={(e) => setJour(e.target.value)} />
        <button type="button" className="btn" disabled={jour === "" || occupe} onClick={() => void poser()}>
          {occupe && <Loader2 size={14} className="tourne" aria-hidden />}
          {posee ? traduire("Déplacer") : traduire("Poser la date")}
        </button>
        {posee && (
          <button type="button" className="icon-btn" title={traduire("Retirer la date")} aria-label={traduire("Retirer la date")} disabled={occupe} onClick={() => void retirer()}>
            <X size={14} aria-hidden />
          </button>
        )}
      </div>
      {lignes.map((l, i) => (
        <p key={i} className={i === 0 ? "butoir-rapport" : "butoir-rapport avertissement"}>
          {l}
        </p>
      ))}
    </div>
  );
}
