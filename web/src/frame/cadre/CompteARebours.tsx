// The title bar's exam countdown: the next exam within 240 days, "J-n" in
// bold, urgent in the last week. Read through the view cache under
// ["countdown", today], so a new day asks again.
import { Hourglass } from "lucide-react";
import useSWR from "swr";
import { localeIntl } from "../../lib/i18n";
import { cleDuJour, fenetreExamens, prochainExamen } from "./compteARebours";
import { evenementsEntre } from "./donnees";

export function CompteARebours() {
  const maintenant = new Date();
  const { debut, fin } = fenetreExamens(maintenant);
  const { data } = useSWR(["countdown", cleDuJour(debut)], () => evenementsEntre(debut.toISOString(), fin.toISOString()));
  const examen = data ? prochainExamen(data, maintenant) : null;
  if (!examen) return null;
  const date = examen.debut.toLocaleDateString(localeIntl(), { weekday: "long", day: "numeric", month: "long", year: "numeric" });
  return (
    <span className={examen.urgent ? "countdown urgent" : "countdown"} title={date}>
      <Hourglass size={13} className="countdown-icone" aria-hidden />
      <span className="countdown-titre">{examen.evenement.title}</span>
      <span className="countdown-sep"> · </span>
      <b className="countdown-jours">J-{examen.jours}</b>
    </span>
  );
}
