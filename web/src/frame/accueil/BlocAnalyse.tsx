// The analytics block of the home page: "Mon effort", "Ma rétention",
// "Mon stock" and, with multiple-choice questions on, "Où je chute". It reads
// the window's snapshot as a cached view (re-read after every change) and
// shows nothing until the first one has arrived.
import { useState } from "react";
import useSWR from "swr";
import { api, type Arbre } from "../../api";
import { epreuves, pourcentReussite } from "../../decks/epreuves";
import { clePlurielle, localeIntl, traduire, traduireEnElements } from "../../lib/i18n";
import { moduleActifObserve } from "../../lib/modules";
import { Chaine } from "../../lib/widgets/Chaine";
import { chargerAnalyse } from "../analyse";
import { retentionGlissante, type Analyse, type JourRevisions } from "../analytique";
import { GrapheAnalyse } from "./GrapheAnalyse";
import {
  ETAPES_STOCK,
  FENETRE_DEPART,
  FENETRES_ANALYSE,
  abregerCompte,
  formatMinutes,
  graduationsAxe,
  nCartes,
  texteEtape,
  tonJauge,
  tonRetention,
} from "./mesures";

const pct = (r: number): string => traduire("{n} %", { n: Math.round(r * 100) });

function jourLong(cle: string): string {
  const [a, m, j] = cle.split("-").map(Number) as [number, number, number];
  return new Intl.DateTimeFormat(localeIntl(), { weekday: "long", day: "numeric", month: "short" }).format(new Date(a, m - 1, j));
}

/** A translated text with its number in bold. */
function enGras(cle: string, n: number | string) {
  return traduireEnElements(cle, { n: <b key="n">{n}</b> });
}

/** The singular or plural text of `n`, its number in bold. */
function enGrasPluriel(n: number, singulier: string, plurielFr: string) {
  return enGras(clePlurielle(n, singulier, plurielFr), n);
}

function PanneauEffort({ analyse, fenetre, setFenetre }: { readonly analyse: Analyse; readonly fenetre: number; readonly setFenetre: (n: number) => void }) {
  const [actif, setActif] = useState<number | null>(null);
  const { serie, bilan, streak } = analyse;
  const axe = graduationsAxe(bilan.pic);
  const jour: JourRevisions | undefined = actif === null ? undefined : serie[actif];
  return (
    <section className="ana-panneau ana-effort">
      <header className="ana-tete">
        <h3>{traduire("Mon effort")}</h3>
        {streak > 0 && (
          <span className="ana-serie" title={traduire("Jours consécutifs avec au moins une carte jouée")}>
            {enGras("{n} j d'affilée", streak)}
          </span>
        )}
        <div className="ana-fenetres" role="group">
          {FENETRES_ANALYSE.map((n) => (
            <button key={n} type="button" className={n === fenetre ? "on" : undefined} aria-pressed={n === fenetre} onClick={() => setFenetre(n)}>
              {traduire("{n} j", { n })}
            </button>
          ))}
        </div>
      </header>
      <GrapheAnalyse
        jours={serie.map((j) => j.jour)}
        valeurs={serie.map((j) => j.revues)}
        top={axe.top}
        graduations={axe.graduations}
        format={String}
        aire
        label={traduire("Cartes jouées par jour sur {jours} jours, au plus {pic} en une journée", { jours: serie.length, pic: bilan.pic })}
        actif={actif}
        surActif={setActif}
      />
      <p className="ana-legende" aria-live="polite">
        {jour ? (
          <>
            <span>{jourLong(jour.jour)}</span>
            {jour.revues === 0 ? (
              <span>{traduire("rien ce jour-là")}</span>
            ) : (
              <>
                <span>{enGrasPluriel(jour.revues, "{n} carte", "{n} cartes")}</span>
                {jour.minutes > 0 && <span>{formatMinutes(jour.minutes)}</span>}
                {jour.connues > 0 && <span>{traduire("{pct} retrouvées", { pct: pct(jour.bonnes / jour.connues) })}</span>}
              </>
            )}
          </>
        ) : (
          <>
            <span>{enGrasPluriel(bilan.revues, "{n} carte", "{n} cartes")}</span>
            <span>{enGrasPluriel(bilan.joursActifs, "{n} jour travaillé", "{n} jours travaillés")}</span>
            <span>{enGras("moyenne {n} / séance", bilan.parJourActif)}</span>
            <span>{enGras("pic {n}", bilan.pic)}</span>
          </>
        )}
      </p>
    </section>
  );
}

function Retention({ valeur, jours }: { readonly valeur: number | null; readonly jours: number }) {
  return (
    <span className={`ana-chiffre ton-${tonRetention(valeur)}`}>
      <b>{valeur === null ? "—" : pct(valeur)}</b> {traduire("{n} j", { n: jours })}
    </span>
  );
}

function PanneauRetention({ analyse }: { readonly analyse: Analyse }) {
  const [actif, setActif] = useState<number | null>(null);
  const valeurs = retentionGlissante(analyse.serie, 7).map((v) => (v === null ? null : v * 100));
  const vide = valeurs.every((v) => v === null);
  const v = actif === null ? null : (valeurs[actif] ?? null);
  return (
    <section className="ana-panneau ana-retention">
      <header className="ana-tete">
        <h3>{traduire("Ma rétention")}</h3>
        <Retention valeur={analyse.retention7} jours={7} />
        <Retention valeur={analyse.retention30} jours={30} />
      </header>
      {vide ? (
        <p className="ana-vide">
          {traduire("Rien à mesurer encore : la rétention ne compte que les cartes déjà apprises qui reviennent. Elle apparaîtra aux premiers rappels.")}
        </p>
      ) : (
        <>
          <GrapheAnalyse
            jours={analyse.serie.map((j) => j.jour)}
            valeurs={valeurs}
            top={100}
            graduations={[0, 50, 85, 100]}
            format={String}
            aire={false}
            label={traduire("Rétention lissée sur 7 jours, fenêtre de {jours} jours", { jours: analyse.serie.length })}
            actif={actif}
            surActif={setActif}
          />
          <p className="ana-legende" aria-live="polite">
            {actif === null ? (
              traduire("Lissée sur 7 jours glissants — parcours la courbe pour lire un jour.")
            ) : (
              <>
                <span>{jourLong(analyse.serie[actif]!.jour)}</span>
                <span>
                  {v === null
                    ? traduire("aucune carte déjà apprise dans les 7 jours")
                    : traduire("{pct} sur 7 jours glissants", { pct: traduire("{n} %", { n: Math.round(v) }) })}
                </span>
              </>
            )}
          </p>
        </>
      )}
    </section>
  );
}

function PanneauStock({ analyse }: { readonly analyse: Analyse }) {
  const m = analyse.maturite;
  const part = m.total === 0 ? 0 : Math.round((m.mures / m.total) * 100);
  const etapes = ETAPES_STOCK.map((e) => ({ ...e, n: m[e.cle] }));
  const presentes = etapes.filter((e) => e.n > 0);
  return (
    <section className="ana-panneau ana-stock">
      <header className="ana-tete">
        <h3>{traduire("Mon stock")}</h3>
        <span className="ana-chiffre">
          <b>{traduire("{n} %", { n: part })}</b> {traduire("mûres")}
        </span>
      </header>
      {m.total === 0 ? (
        <p className="ana-vide">{traduire("Aucune carte. Le stock apparaîtra dès la première.")}</p>
      ) : (
        <>
          <div className="ana-barre" role="img" aria-label={presentes.map((e) => `${traduire(e.nom)} ${e.n}`).join(", ")}>
            {presentes.map((e) => (
              <span
                key={e.cle}
                className={`ana-barre-part ton-${e.ton}`}
                style={{ flexGrow: Math.max(e.n, 0.015 * m.total), flexBasis: 0 }}
                title={`${traduire(e.nom)} · ${e.n}`}
              />
            ))}
          </div>
          <Chaine
            taille="m"
            label={traduire("Le chemin d'une carte, de neuve à mûre")}
            note={traduireEnElements(
              "Toute carte suit ce chemin, dans cet ordre. Le chiffre dans le rond, c'est {combien} dans cet état aujourd'hui ; sur le trait, ce qu'il faut pour passer au suivant.",
              { combien: <b key="c">{traduire("combien tu en as")}</b> },
            )}
            maillons={etapes.map((e) => ({
              cle: e.cle,
              perle: abregerCompte(e.n),
              ton: e.ton,
              dessous: traduire(e.nom),
              ecart: e.passage ? texteEtape(e.passage) : undefined,
              titre: `${traduire(e.nom)} — ${texteEtape(e.aide)} · ${nCartes(e.n)}`,
            }))}
          />
        </>
      )}
    </section>
  );
}

/** The name of a chapter, else of a subject, from the tree. */
function nomsDuRangement(arbre: Arbre | undefined): Map<string, string> {
  const noms = new Map<string, string>();
  for (const a of arbre?.years ?? [])
    for (const s of a.semesters)
      for (const m of s.subjects) {
        noms.set(m.id, m.name);
        for (const c of m.chapters) noms.set(c.id, c.name);
      }
  return noms;
}

export function PanneauChutes() {
  const { data: chutes } = useSWR("chutes", async () => epreuves.chutesParRangement());
  const { data: arbre } = useSWR("tree", () => api.tree());
  const noms = nomsDuRangement(arbre);
  const lignes = (chutes ?? []).filter((c) => c.posees >= 1).slice(0, 5);
  return (
    <section className="ana-panneau ana-chutes">
      <header className="ana-tete">
        <h3>{traduire("Où je chute")}</h3>
        <span className="ana-etiquette">{traduire("QCM")}</span>
      </header>
      {lignes.length === 0 ? (
        <p className="ana-vide">{traduire("Aucune copie encore. Passe une épreuve pour voir où ça résiste.")}</p>
      ) : (
        <ul className="ana-chutes-liste">
          {lignes.map((c) => {
            const p = pourcentReussite(c.justes, c.posees);
            const nom = (c.chapterId && noms.get(c.chapterId)) || (c.subjectId && noms.get(c.subjectId)) || traduire("Sans matière");
            return (
              <li key={`${c.chapterId ?? ""}|${c.subjectId ?? ""}`}>
                <span className="ana-chute-nom">{nom}</span>
                <span className="ana-jauge">
                  <span className={`ana-jauge-plein ton-${tonJauge(p)}`} style={{ width: `${p}%` }} />
                </span>
                <span className="ana-chute-pct">{traduire("{n} %", { n: p })}</span>
                <span className="ana-chute-compte">
                  {c.justes}/{c.posees}
                </span>
              </li>
            );
          })}
        </ul>
      )}
    </section>
  );
}

export function BlocAnalyse() {
  const [fenetre, setFenetre] = useState<number>(FENETRE_DEPART);
  const { data: analyse } = useSWR(["analyse", fenetre], () => chargerAnalyse(fenetre));
  const qcm = moduleActifObserve("qcm");
  if (!analyse) {
    return (
      <div className="ana-bloc ana-attente" role="status" aria-busy="true">
        {traduire("Chargement…")}
      </div>
    );
  }
  return (
    <div className="ana-bloc">
      <PanneauEffort analyse={analyse} fenetre={fenetre} setFenetre={setFenetre} />
      <PanneauRetention analyse={analyse} />
      <PanneauStock analyse={analyse} />
      {qcm && <PanneauChutes />}
    </div>
  );
}

