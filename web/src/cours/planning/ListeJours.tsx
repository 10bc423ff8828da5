// The displayed days as a plain list: what the page shows until the grids
// are plugged in (`brancherGrilles`). Each day with its availability label,
// its events (a click opens the editor when there is one) and its items.
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import type { ProprietesVue } from "./crochets";
import { hhmm, jourDe, jourDeSemaine, minutesLocales } from "./dates";
import { dispoDuJour, libelleDispo } from "./dispos";
import { jourLong } from "./libelles";
import { titreEnDeux } from "./seances";

export function ListeJours(p: ProprietesVue) {
  const locale = localeIntl();
  const parJour = new Map<string, { evenements: ProprietesVue["evenements"][number][]; seances: ProprietesVue["seances"][number][] }>();
  for (const j of p.jours) parJour.set(j, { evenements: [], seances: [] });
  for (const e of p.evenements) if (e.startsAt) parJour.get(jourDe(new Date(e.startsAt)))?.evenements.push(e);
  for (const s of p.seances) parJour.get(s.jour)?.seances.push(s);
  const etendue = p.vue === "month" || p.vue === "year";
  return (
    <div className="pl-liste">
      {[...parJour].map(([jour, { evenements, seances }]) => {
        if (etendue && evenements.length === 0 && seances.length === 0) return null;
        const dispo = dispoDuJour(p.dispos, jour, jourDeSemaine(jour));
        return (
          <section key={jour} className={jour === p.aujourdhui ? "pl-liste-jour aujourdhui" : "pl-liste-jour"} data-jour={jour}>
            <div className="pl-liste-tete">
              <button type="button" className="pl-lien pl-liste-date" title={traduire("Voir cette journée")} onClick={() => p.surOuvrirJour(jour)}>
                {jourLong(jour, locale)}
              </button>
              {p.page === "planning" && (
                <button type="button" className={dispo ? "pl-dispo-bouton" : "pl-dispo-bouton muet"} title={traduire("Régler mes disponibilités ce jour-là")} onClick={() => p.surDispos(jour)}>
                  {libelleDispo(dispo, traduire("barré")) ?? traduire("dispos")}
                </button>
              )}
            </div>
            <ul className="pl-liste-entrees">
              {evenements
                .sort((a, b) => Number(b.allDay) - Number(a.allDay) || String(a.startsAt).localeCompare(String(b.startsAt)))
                .map((e) => (
                  <li key={e.id}>
                    <button type="button" className="pl-liste-evenement" data-evenement={e.id} onClick={() => p.surOuvrirEvenement(e)}>
                      <span className="pl-point" style={{ background: e.couleurAffichee }} />
                      {!e.allDay && <span className="pl-heure">{hhmm(minutesLocales(new Date(e.startsAt as string)))}</span>}
                      <span className="pl-liste-titre">{e.title}</span>
                      {e.location && <span className="pl-note">{e.location}</span>}
                    </button>
                  </li>
                ))}
              {seances.map((s) => {
                const { etape, reste } = titreEnDeux(s.titre);
                return (
                  <li key={s.id}>
                    <button type="button" className={s.fait ? "pl-liste-seance fait" : "pl-liste-seance"} data-seance={s.id} onClick={(ev) => p.surCocherSeance(s, ev.clientX, ev.clientY)}>
                      <span className="pl-point" style={{ background: s.couleur ?? "#8e24aa" }} />
                      {s.debut !== null && <span className="pl-heure">{hhmm(s.debut)}</span>}
                      <span className="pl-liste-titre">
                        <b>{etape}</b>
                        {reste}
                      </span>
                      {p.flashcards && s.cartes !== null && s.cartes > 0 && !s.fait && (
                        <span className="pl-cartes" title={pluriel(s.cartes, "{titre} — {n} carte à faire", "{titre} — {n} cartes à faire", { titre: s.titre })}>
                          {s.cartes}
                        </span>
                      )}
                    </button>
                  </li>
                );
              })}
            </ul>
          </section>
        );
      })}
    </div>
  );
}
