// The home page while flashcards are on: today's date as the title, the
// cards to review with a time estimate and the decks that need it most, the
// mistakes to redo (when that panel is plugged in), the widget of unreachable
// items in the head, and the analytics block.
//
// The review panel's figures are read at once on its first draw when the
// views' cache has none (the database is in memory): the first frame of the
// home screen shows the real counts, and "Rien à réviser" only when nothing is
// due. Without figures (that read failed) it shows "Chargement…" until they come.
import { useState } from "react";
import { createPortal } from "react-dom";
import { Link } from "react-router";
import useSWR, { useSWRConfig } from "swr";
import { api, apiImmediat, type Arbre, type DeckResume } from "../../api";
import { mesurer } from "../../db";
import { pluriel, traduire, traduireEnContexte, traduireEnElements } from "../../lib/i18n";
import { modulesObserves, contientModule } from "../../lib/modules";
import { emplacementBarreTitre } from "../../lib/widgets/emplacements";
import { BlocAnalyse } from "./BlocAnalyse";
import { dureeEstimee } from "./mesures";
import { titreDuJour } from "./titre";
import { PanneauErreursBranche } from "./branchements";
import { WidgetNettoyage } from "./WidgetNettoyage";

/** Decks with cards due or new, most first. */
export function decksAReviser(decks: readonly DeckResume[]): DeckResume[] {
  return decks.filter((d) => d.due > 0 || d.fresh > 0).sort((a, b) => b.due + b.fresh - (a.due + a.fresh));
}


function couleursDesMatieres(arbre: Arbre | undefined): Map<string, string> {
  const couleurs = new Map<string, string>();
  for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const m of s.subjects) if (m.color) couleurs.set(m.id, m.color);
  return couleurs;
}

function Tete() {
  const slot = emplacementBarreTitre();
  const tete = (
    <div className="dash-tete">
      <h1 className="dash-titre">{titreDuJour(new Date())}</h1>
      <div className="dash-actions">
        <WidgetNettoyage />
      </div>
    </div>
  );
  return slot ? createPortal(tete, slot) : tete;
}

/**
 * A view of the cache under `cle`, fetched by `lire` as `useSWR` does; when
 * the cache has no data for it on the first draw, `lireTout` gives it at once.
 */
function useVueImmediate<T>(cle: string, lire: () => Promise<T>, lireTout: () => T): T | undefined {
  const { cache } = useSWRConfig();
  const [premiere] = useState(() => {
    if (cache.get(cle)?.data !== undefined) return undefined;
    const debut = performance.now();
    try {
      return lireTout();
    } catch {
      return undefined;
    } finally {
      mesurer("première lecture de l'accueil", debut);
    }
  });
  return useSWR(cle, lire, premiere === undefined ? undefined : { fallbackData: premiere }).data;
}

function PanneauRevision() {
  const stats = useVueImmediate("fcstats", () => api.stats(), apiImmediat.stats);
  const decks = useVueImmediate("decks", () => api.listDecks(), apiImmediat.listDecks);
  const arbre = useVueImmediate("tree", () => api.tree(), apiImmediat.tree);
  if (stats === undefined || decks === undefined) {
    return (
      <section className="dash-panneau dash-revision" aria-busy="true">
        <p className="dash-vide" role="status">
          {traduire("Chargement…")}
        </p>
      </section>
    );
  }
  const dues = stats.due;
  const neuves = stats.fresh;
  const difficiles = stats.leeches;
  const aReviser = decksAReviser(decks.decks);
  const couleurs = couleursDesMatieres(arbre);
  const premier = aReviser[0];
  return (
    <section className="dash-panneau dash-revision">
      <header className="dash-panneau-tete">
        <h2>{dues > 0 ? pluriel(dues, "À réviser : {n} carte", "À réviser : {n} cartes") : traduire("Rien à réviser")}</h2>
        <span className="dash-estimation">
          {dues > 0 ? dureeEstimee(dues) : neuves > 0 ? pluriel(neuves, "{n} nouvelle", "{n} nouvelles") : null}
        </span>
      </header>
      {aReviser.length === 0 ? (
        <p className="dash-vide">{traduire("Tout est à jour.")}</p>
      ) : (
        <ul className="dash-decks">
          {aReviser.slice(0, 3).map((d) => (
            <li key={d.id}>
              <Link to={`/flashcards/${encodeURIComponent(d.id)}/review`} className="dash-deck">
                <span className="dash-point" style={{ background: (d.subjectId && couleurs.get(d.subjectId)) || "var(--neutral)" }} />
                <span className="dash-deck-nom">{d.name}</span>
                <span className="dash-deck-comptes">
                  {[
                    d.due > 0 ? traduire("{n} à revoir", { n: d.due }) : null,
                    d.fresh > 0 ? pluriel(d.fresh, "{n} nouvelle", "{n} nouvelles") : null,
                  ]
                    .filter(Boolean)
                    .join(" · ")}
                </span>
              </Link>
            </li>
          ))}
        </ul>
      )}
      {premier && (
        <footer className="dash-pied">
          <Link to={`/flashcards/${encodeURIComponent(premier.id)}/review`} className="btn btn-primaire">
            {dues > 0 ? traduire("Réviser les {n}", { n: dues }) : traduireEnContexte("revision", "Commencer")}
          </Link>
          {aReviser.length > 3 && (
            <Link to="/flashcards" className="dash-autres">
              {pluriel(aReviser.length - 3, "Et {n} autre paquet", "Et {n} autres paquets")}
            </Link>
          )}
          {difficiles > 0 && (
            <span className="dash-difficiles">
              {traduireEnElements(difficiles === 1 ? "{n} difficile" : "{n} difficiles", { n: <b key="n">{difficiles}</b> })}
            </span>
          )}
        </footer>
      )}
    </section>
  );
}

export function Dashboard() {
  const modules = modulesObserves();
  const erreurs = contientModule(modules, ["cours", "qcm"]);
  return (
    <div className="dash">
      <Tete />
      <div className="dash-haut">
        <PanneauRevision />
        {erreurs && <PanneauErreursBranche />}
      </div>
      <BlocAnalyse />
    </div>
  );
}
