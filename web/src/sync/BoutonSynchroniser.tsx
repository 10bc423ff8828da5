// The "Synchroniser" button of the settings dialog, the run's dialog and its
// report. The button names the current step while a run goes and cannot be
// pressed again; the report or the failure opens in a dialog that a click
// outside, its close button or Escape closes.
import { RefreshCw, X } from "lucide-react";
import { useState, type ReactNode } from "react";
import { fermerSurEchap } from "../lib/echap";
import { serviceConfirmation } from "../lib/dialogues";
import { pluriel, traduire, traduireEnElements } from "../lib/i18n";
import { contientModule, modulesObserves } from "../lib/modules";
import { LIBELLE_ETAPE, rienNAChange, type DocumentSansFichier, type EtapeSynchronisation, type RapportSynchronisation } from "./synchronisation";
import type { Suggestion } from "./fusions";
import "./synchronisation.css";

export interface ServicesSynchroniser {
  synchroniser(surEtape?: (etape: EtapeSynchronisation) => void): Promise<RapportSynchronisation>;
  retirerLesAbsents(absents: readonly DocumentSansFichier[]): Promise<number>;
  reunirDeux(table: Suggestion["table"], a: string, b: string): Promise<unknown>;
}

type Etat = { k: "repos" } | { k: "cours"; etape: EtapeSynchronisation } | { k: "bilan"; r: RapportSynchronisation; retires: number } | { k: "erreur"; texte: string };

const enElements = (cle: string, elements: Record<string, ReactNode>, params: Record<string, string | number> = {}) =>
  traduireEnElements<ReactNode>(cle, { ...Object.fromEntries(Object.entries(params).map(([k, v]) => [k, String(v)])), ...elements }).map((m, i) => <span key={i}>{m}</span>);

const MAX_LISTE = 40;
const MAX_IMAGES = 12;
const sansCours = (rel: string): string => rel.replace(/^Cours\//, "");

function libelleDe(ligne: Record<string, unknown>): string {
  for (const cle of ["label", "name", "title"]) if (typeof ligne[cle] === "string") return ligne[cle] as string;
  return "";
}

const MEME: Readonly<Record<string, string>> = { academic_years: "même année", semesters: "même semestre", subjects: "même matière" };

function Compteur({ n, un, plusieurs }: { readonly n: number; readonly un: string; readonly plusieurs: string }) {
  if (n <= 0) return null;
  return (
    <li>
      <strong>{n}</strong> {pluriel(n, un, plusieurs)}
    </li>
  );
}

function SuggestionsEquivalents({ suggestions, reunir }: { readonly suggestions: readonly Suggestion[]; readonly reunir: ServicesSynchroniser["reunirDeux"] }) {
  const [faits, setFaits] = useState<ReadonlySet<number>>(new Set());
  if (suggestions.length === 0) return null;
  return (
    <section className="synchro-section">
      <h3>{traduire("Ça se ressemble : est-ce la même chose ?")}</h3>
      <p>{traduire("Velunara ne réunit jamais seul ce qui n'est que ressemblant. Si c'est la même chose, réunis-les : tout ce que contient le second passe dans le premier.")}</p>
      <ul>
        {suggestions.map((s, i) => (
          <li key={i}>
            {libelleDe(s.a)} / {libelleDe(s.b)}{" "}
            {faits.has(i) ? (
              <span className="muted">{traduire("réunis")}</span>
            ) : (
              <button
                type="button"
                className="btn ghost"
                onClick={() => void reunir(s.table, String(s.a.id), String(s.b.id)).then(() => setFaits((f) => new Set(f).add(i)))}
              >
                {traduire("Réunir")}
              </button>
            )}
          </li>
        ))}
      </ul>
    </section>
  );
}

export function BilanSynchronisation({
  r,
  retires,
  services,
  surRetirer,
  surFermer,
}: {
  readonly r: RapportSynchronisation;
  readonly retires: number;
  readonly services: ServicesSynchroniser;
  readonly surRetirer: () => void;
  readonly surFermer: () => void;
}) {
  const modules = modulesObserves();
  const rien = rienNAChange(r);
  const cours = <code>Cours/</code>;
  const accord = rien && !r.dossierVide && r.enRoute.length === 0 && r.adoptionReportee === null && r.equivalents.length === 0 && r.suggestions.length === 0;
  return (
    <div className="synchro-bilan">
      {r.dossierVide && (
        <p className="synchro-erreur" role="alert">
          {enElements(
            "Le dossier {cours} est vide ou illisible. Si tu l'as déplacé, remets-le en place (ou change de dossier dans {dossier}) avant de retirer quoi que ce soit.",
            { cours, dossier: <strong>{traduire("Dossier Velunara")}</strong> },
          )}
        </p>
      )}
      {accord && <p>{traduire("Tout est déjà d'accord avec le dossier.")}</p>}
      {!rien && (
        <ul className="synchro-compteurs">
          <Compteur n={r.suivis} un="fichier retrouvé après un déplacement au Finder" plusieurs="fichier(s) retrouvé(s) après un déplacement au Finder" />
          <Compteur n={r.adoptes} un="fichier du dossier ajouté à l'application" plusieurs="fichier(s) du dossier ajouté(s) à l'application" />
          <Compteur n={r.doublons} un="fichier ignoré : l'application a déjà ce document" plusieurs="fichier(s) ignoré(s) : l'application a déjà ce document" />
          <Compteur n={r.relus} un="document modifié dehors, relu" plusieurs="document(s) modifié(s) dehors, relu(s)" />
          <Compteur n={r.ranges} un="fichier rangé selon l'application (annotés et notes compris)" plusieurs="fichier(s) rangé(s) selon l'application (annotés et notes compris)" />
          <Compteur n={r.dossiersVides} un="dossier vide retiré du dossier Velunara" plusieurs="dossier(s) vide(s) retiré(s) du dossier Velunara" />
        </ul>
      )}
      {contientModule(modules, "flashcards") && (
        <section className="synchro-section">
          <h3>{traduire("Paquets de cartes")}</h3>
          <ul className="synchro-compteurs">
            <Compteur n={r.decksEcrits} un="paquet écrit dans le dossier, rangé comme les cours" plusieurs="paquet(s) écrit(s) dans le dossier, rangés comme les cours" />
            <Compteur n={r.images} un="image de carte posée à côté de son paquet" plusieurs="image(s) de carte posée(s) à côté de leur paquet" />
            <Compteur n={r.decksImportes.length} un="paquet apporté par le dossier" plusieurs="paquet(s) apporté(s) par le dossier" />
          </ul>
          {r.decksImportes.length > 0 && (
            <ul>
              {r.decksImportes.map((d, i) => (
                <li key={i}>
                  {d.nom} · {pluriel(d.notes, "{n} carte", "{n} cartes")}
                  {d.imagesManquantes > 0 && <> · {pluriel(d.imagesManquantes, "{n} image absente", "{n} images absentes")}</>}
                </li>
              ))}
            </ul>
          )}
          {r.imagesManquantes.length > 0 && (
            <>
              <p className="synchro-avertissement">
                {enElements(
                  r.imagesManquantes.length === 1
                    ? "{n} image réclamée par des cartes est introuvable sur cet ordinateur : ces cartes partiront {sansPhoto} si tu partages le paquet."
                    : "{n} images réclamées par des cartes sont introuvables sur cet ordinateur : ces cartes partiront {sansPhoto} si tu partages le paquet.",
                  { sansPhoto: <strong>{traduire("sans leur photo")}</strong> },
                  { n: r.imagesManquantes.length },
                )}
              </p>
              <ul className="synchro-liste">
                {r.imagesManquantes.slice(0, MAX_IMAGES).map((nom) => (
                  <li key={nom}>{nom}</li>
                ))}
              </ul>
            </>
          )}
        </section>
      )}
      {retires > 0 && <p>{pluriel(retires, "{n} document retiré de l'application.", "{n} documents retirés de l'application.")}</p>}
      {r.equivalents.length > 0 && (
        <section className="synchro-section">
          <h3>{traduire("Arborescence remise d'accord")}</h3>
          <ul>
            {r.equivalents.map((e, i) => (
              <li key={i}>
                {traduire("« {fondu} » réuni à « {garde} »", { fondu: e.fondu, garde: e.garde })} · {traduire(MEME[e.table] ?? "même groupe")}
              </li>
            ))}
          </ul>
        </section>
      )}
      <SuggestionsEquivalents suggestions={r.suggestions} reunir={services.reunirDeux} />
      {r.fusionnes > 0 && (
        <p>
          {pluriel(
            r.fusionnes,
            "{n} poly arrivé deux fois par iCloud, réuni en un seul document (annotations et passages gardés).",
            "{n} polys arrivés deux fois par iCloud, réunis en un seul document (annotations et passages gardés).",
          )}
        </p>
      )}
      {r.adoptionReportee !== null && (
        <section className="synchro-section">
          <h3>{traduire("Nouveaux fichiers : un peu de patience")}</h3>
          <p>
            {r.adoptionReportee}{" "}
            {traduire("Les nouveaux fichiers du dossier seront ajoutés dès que tout sera arrivé : rien n'est perdu, et tu n'as rien à faire. Relance « Synchroniser » dans un moment.")}
          </p>
        </section>
      )}
      {r.enRoute.length > 0 && (
        <section className="synchro-section">
          <h3>{traduire("En route depuis ton autre appareil")}</h3>
          <p>
            {pluriel(
              r.enRoute.length,
              "{n} poly est déjà dans l'application mais son fichier n'est pas encore arrivé par iCloud. Il arrivera tout seul.",
              "{n} polys sont déjà dans l'application mais leur fichier n'est pas encore arrivé par iCloud. Ils arriveront tout seul.",
            )}{" "}
            {traduire("Si ça dure, l'espace iCloud est peut-être plein : l'autre appareil te le signale.")}
          </p>
          <ul className="synchro-liste">
            {r.enRoute.slice(0, MAX_LISTE).map((d) => (
              <li key={d.docId}>
                {d.titre} <span className="muted">{d.rel ? sansCours(d.rel) : ""}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {r.absents.length > 0 && (
        <section className="synchro-section">
          <h3>{traduire("Fichiers disparus du dossier")}</h3>
          <p>
            {enElements(
              r.absents.length === 1
                ? "{n} document de l'application n'a plus de fichier dans {cours}. Il ne s'ouvrira pas."
                : "{n} documents de l'application n'ont plus de fichier dans {cours}. Ils ne s'ouvriront pas.",
              { cours },
              { n: r.absents.length },
            )}{" "}
            {traduire("Rien n'a été supprimé : à toi de décider.")}
          </p>
          <ul className="synchro-liste">
            {r.absents.slice(0, MAX_LISTE).map((d) => (
              <li key={d.docId}>
                {d.titre} <span className="muted">{d.rel ? sansCours(d.rel) : traduire("jamais posé sur ce disque")}</span>
              </li>
            ))}
          </ul>
          <div className="synchro-actions">
            <button type="button" className="btn danger" disabled={r.dossierVide} onClick={surRetirer}>
              {r.absents.length === 1 ? traduire("Retirer ce document") : traduire("Retirer ces {n} documents", { n: r.absents.length })}
            </button>
            <button type="button" className="btn" onClick={surFermer}>
              {traduire("Les garder")}
            </button>
          </div>
        </section>
      )}
      {r.erreurs.length > 0 && (
        <section className="synchro-section">
          <h3>{traduire("Ce qui n'a pas marché")}</h3>
          <ul className="synchro-liste">
            {r.erreurs.map((e, i) => (
              <li key={i}>{e}</li>
            ))}
          </ul>
        </section>
      )}
      {r.absents.length === 0 && (
        <div className="synchro-actions">
          <button type="button" className="btn-add" onClick={surFermer}>
            {traduire("Terminé")}
          </button>
        </div>
      )}
    </div>
  );
}

export function BoutonSynchroniser({ services, fini }: { readonly services: ServicesSynchroniser; readonly fini?: () => void }) {
  const [etat, setEtat] = useState<Etat>({ k: "repos" });
  const confirmer = serviceConfirmation();
  const fermer = (): void => setEtat((e) => (e.k === "cours" ? e : { k: "repos" }));
  fermerSurEchap(fermer, etat.k === "bilan" || etat.k === "erreur");

  const lancer = async (): Promise<void> => {
    if (etat.k === "cours") return;
    setEtat({ k: "cours", etape: "lecture" });
    try {
      const r = await services.synchroniser((etape) => setEtat({ k: "cours", etape }));
      setEtat({ k: "bilan", r, retires: 0 });
      fini?.();
    } catch (e) {
      setEtat({ k: "erreur", texte: e instanceof Error ? e.message : String(e) });
    }
  };

  const retirer = async (r: RapportSynchronisation): Promise<void> => {
    const n = r.absents.length;
    const ok = await confirmer({
      title: pluriel(n, "Retirer {n} document de l'application ?", "Retirer {n} documents de l'application ?"),
      message: traduire(
        "Leur fichier n'est plus dans le dossier. Les retirer efface leur fiche, leur rangement et le compte de leurs relectures. Ce qui RESTE : les erreurs du carnet et les pièces jointes, qui gardent leur matière. Aucun fichier n'est touché sur le disque.",
      ),
      okLabel: pluriel(n, "Retirer {n} document", "Retirer {n} documents"),
      danger: true,
    });
    if (!ok) return;
    const retires = await services.retirerLesAbsents(r.absents);
    setEtat({ k: "bilan", r: { ...r, absents: [] }, retires });
    fini?.();
  };

  const enCours = etat.k === "cours";
  return (
    <>
      <button type="button" className="btn synchro-bouton" title={traduire("Relire le dossier et le remettre d'accord avec l'application")} disabled={enCours} onClick={() => void lancer()}>
        <RefreshCw size={15} aria-hidden className={enCours ? "synchro-tourne" : undefined} />
        {enCours ? traduire(LIBELLE_ETAPE[etat.etape]) : traduire("Synchroniser")}
      </button>
      {(etat.k === "bilan" || etat.k === "erreur") && (
        <div className="modal-back" onClick={fermer}>
          <div className="modal synchro" role="dialog" aria-modal="true" aria-labelledby="synchro-titre" onClick={(e) => e.stopPropagation()}>
            <header className="synchro-tete">
              <h2 id="synchro-titre">{traduire("Synchronisation")}</h2>
              <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={fermer}>
                <X size={16} aria-hidden />
              </button>
            </header>
            {etat.k === "erreur" ? (
              <p className="synchro-erreur" role="alert">
                {etat.texte}
              </p>
            ) : (
              <BilanSynchronisation r={etat.r} retires={etat.retires} services={services} surRetirer={() => void retirer(etat.r)} surFermer={fermer} />
            )}
          </div>
        </div>
      )}
    </>
  );
}
