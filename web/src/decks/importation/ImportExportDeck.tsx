// The deck list's import and export dialog. One state drives it: reading a
// chosen file, writing its cards with a bar, preparing an export, then the
// report of what happened with the follow-ups a progression import offers.
// While work runs, nothing closes it; afterwards its close button, a click
// outside, Escape and "Terminé" bring it back to idle.
import { X } from "lucide-react";
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import useSWR from "swr";
import { api } from "../../api";
import { fermerSurEchap } from "../../lib/echap";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import type { ArbreMatieres } from "../../lib/widgets/palette";
import { CHOIX_AUCUNE, OptionsDestination, destinationDuChoix } from "../dossiers/DecksDuDossier";
import type { ResultatImport, ResultatPartage, ResultatProgression } from "../echange/archives";
import type { ResultatApkg } from "../anki/exportation";
import { EchecEcritureExport } from "../echange/depot";
import type { ImportReport } from "./ecrivain";
import { resetDeckProgress } from "./index";
import { IMPORT_ACCEPT } from "./lecture";
import { importerDeckOuProgression } from "./importer";

export type EtatDialogue =
  | { k: "idle" }
  | { k: "reading"; nom: string }
  | { k: "writing"; fait: number; total: number }
  | { k: "sending"; nom: string }
  | { k: "sent"; r: ResultatPartage }
  | { k: "progression-sent"; r: ResultatProgression }
  | { k: "anki-sent"; r: ResultatApkg }
  | { k: "progression-done"; r: ResultatImport }
  | { k: "done"; r: ImportReport }
  | { k: "error"; titre: string; texte: string };

/** What the dialog runs; the window's own functions by default, others in tests. */
export interface ServicesDialogue {
  importer: typeof importerDeckOuProgression;
  partager: (deckId: string) => Promise<ResultatPartage>;
  exporterProgression: (deckId: string | null) => Promise<ResultatProgression>;
  exporterAnki: (deckId: string | null) => Promise<ResultatApkg>;
  nomDuDeck: (deckId: string | null) => string;
}

// ---- The state, shared by the page's gestures and the dialog ----

let etat: EtatDialogue = { k: "idle" };
const abonnes = new Set<() => void>();
function poser(suivant: EtatDialogue): void {
  etat = suivant;
  for (const f of abonnes) f();
}
export const etatDialogue = (): EtatDialogue => etat;
const occupe = (e: EtatDialogue): boolean => e.k === "reading" || e.k === "writing" || e.k === "sending";
const texteDErreur = (e: unknown): string => {
  if (e instanceof EchecEcritureExport) return traduire("Impossible d'écrire {fichier} dans {dossier} : {raison}", { fichier: e.fichier, dossier: e.dossier, raison: e.raison });
  return e instanceof Error ? e.message : String(e);
};
const TITRES_EXPORT = { partage: "Partage de deck", progression: "Progression", anki: "Export pour Anki" } as const;

let selecteur: HTMLInputElement | null = null;
/** Opens the hidden file chooser (the deck list's "Importer un deck"). */
export function ouvrirImport(): void {
  selecteur?.click();
}

/** Imports a chosen file: a deck (any format) or a progression. */
export async function importerFichier(services: ServicesDialogue, fichier: File): Promise<void> {
  if (occupe(etat)) return;
  poser({ k: "reading", nom: fichier.name });
  try {
    // The file itself: a progression archive of hundreds of megabytes is read by slices, never whole here.
    const r = await services.importer(fichier, fichier.name, (fait, total) => poser({ k: "writing", fait, total }));
    poser(r.genre === "progression" ? { k: "progression-done", r: r.resultat } : { k: "done", r: r.rapport });
  } catch (e) {
    poser({ k: "error", titre: "Import de deck", texte: texteDErreur(e) });
  }
}

/** Runs an export, showing "sending" until its report. */
export async function exporter(services: ServicesDialogue, genre: "partage" | "progression" | "anki", deckId: string | null): Promise<void> {
  if (occupe(etat)) return;
  poser({ k: "sending", nom: deckId === null ? traduire("tous les decks") : services.nomDuDeck(deckId) });
  try {
    if (genre === "partage" && deckId !== null) poser({ k: "sent", r: await services.partager(deckId) });
    else if (genre === "anki") poser({ k: "anki-sent", r: await services.exporterAnki(deckId) });
    else poser({ k: "progression-sent", r: await services.exporterProgression(deckId) });
  } catch (e) {
    poser({ k: "error", titre: TITRES_EXPORT[genre], texte: texteDErreur(e) });
  }
}

// ---- Reports ----

function Chemin({ chemin }: { readonly chemin?: string }) {
  return chemin ? <li className="iedeck-chemin"><code>{chemin}</code></li> : null;
}

function ligneRevisions(n: number): string {
  return pluriel(n, "{n} révision dans l'historique", "{n} révisions dans l'historique");
}

function RapportPartage({ r }: { readonly r: ResultatPartage }) {
  return (
    <ul className="iedeck-rapport">
      <li><strong>{traduire("{fichier} prêt à envoyer", { fichier: r.nom })}</strong></li>
      <li>{pluriel(r.notes, "{n} note", "{n} notes")}</li>
      <li>{r.medias > 0 ? pluriel(r.medias, "{n} image dans le fichier", "{n} images dans le fichier") : traduire("aucune image à joindre")}</li>
      <li>{traduire("un seul fichier à joindre : le camarade l'importe tel quel")}</li>
      {r.manquantes.length > 0 && (
        <li>
          {traduire("Images absentes de cet ordinateur, donc pas dans le fichier :")} {r.manquantes.join(", ")}
        </li>
      )}
      <Chemin chemin={r.chemin} />
    </ul>
  );
}

function RapportExportProgression({ r }: { readonly r: ResultatProgression }) {
  return (
    <ul className="iedeck-rapport">
      <li><strong>{traduire("{fichier} prêt", { fichier: r.nom })}</strong></li>
      <li>
        {pluriel(r.decks, "{n} deck", "{n} decks")}, {pluriel(r.cartes, "{n} carte", "{n} cartes")}
      </li>
      <li>{ligneRevisions(r.revisions)}</li>
      {r.medias > 0 && <li>{pluriel(r.medias, "{n} image", "{n} images")}</li>}
      {r.suivisJ > 0 && (
        <li>
          {pluriel(r.suivisJ, "{n} cours suivi en méthode des J, avec leurs J faits et leurs réglages", "{n} cours suivis en méthode des J, avec leurs J faits et leurs réglages")}
        </li>
      )}
      <li>{traduire("sur l'autre appareil : « Importer un deck », puis ce fichier. Ce qui y est déjà est mis à jour, rien n'est dupliqué.")}</li>
      {r.manquantes > 0 && (
        <li>{pluriel(r.manquantes, "{n} image absente de cet appareil, donc pas dans le fichier.", "{n} images absentes de cet appareil, donc pas dans le fichier.")}</li>
      )}
      <Chemin chemin={r.chemin} />
    </ul>
  );
}

function RapportAnki({ r }: { readonly r: ResultatApkg }) {
  return (
    <ul className="iedeck-rapport">
      <li><strong>{traduire("{fichier} prêt", { fichier: r.nom })}</strong></li>
      <li>
        {pluriel(r.notes, "{n} note", "{n} notes")} → {pluriel(r.cartes, "{n} carte, échéances comprises", "{n} cartes, échéances comprises")}
      </li>
      <li>{ligneRevisions(r.revisions)}</li>
      {r.medias > 0 && <li>{pluriel(r.medias, "{n} image", "{n} images")}</li>}
      <li>{traduire("s'ouvre dans Anki, AnkiDroid et AnkiMobile ; l'exporter à nouveau met à jour les mêmes cartes")}</li>
      {r.manquantes > 0 && (
        <li>{pluriel(r.manquantes, "{n} image absente de cet appareil, donc pas dans le fichier.", "{n} images absentes de cet appareil, donc pas dans le fichier.")}</li>
      )}
      {r.ecartees.map((e) => (
        <li key={e.raison}>
          {e.nombre} × {traduire(e.raison)}
        </li>
      ))}
      <Chemin chemin={r.chemin} />
    </ul>
  );
}

function Ecartees({ titre, lignes }: { readonly titre: string; readonly lignes: readonly { raison: string; nombre: number }[] }) {
  if (lignes.length === 0) return null;
  return (
    <li>
      {traduire(titre)}
      <ul>
        {lignes.map((l) => (
          <li key={l.raison}>
            {l.nombre} × {traduire(l.raison)}
          </li>
        ))}
      </ul>
    </li>
  );
}

function RapportDeck({ r, onChange }: { readonly r: ImportReport; readonly onChange: () => void }) {
  const [rapport, setRapport] = useState(r);
  const [choix, setChoix] = useState(CHOIX_AUCUNE);
  const { data: arbre } = useSWR("tree", () => api.tree() as Promise<ArbreMatieres>);
  const repartir = async (): Promise<void> => {
    await resetDeckProgress(rapport.deckId);
    setRapport({ ...rapport, cartesEtudiees: 0, revisions: 0 });
    onChange();
  };
  const ranger = async (valeur: string): Promise<void> => {
    setChoix(valeur);
    const dest = destinationDuChoix(valeur, arbre) ?? { subjectId: null, chapterId: null };
    await api.updateDeck(rapport.deckId, { subjectId: dest.subjectId, chapterId: dest.chapterId });
    onChange();
  };
  return (
    <ul className="iedeck-rapport">
      <li><strong>{traduire("{nom} importé", { nom: rapport.deckName })}</strong></li>
      <li>
        {pluriel(rapport.notes, "{n} note", "{n} notes")} → {pluriel(rapport.cards, "{n} carte", "{n} cartes")}
      </li>
      {rapport.media > 0 && <li>{pluriel(rapport.media, "{n} média", "{n} médias")}</li>}
      {rapport.cartesEtudiees > 0 && (
        <li>
          {pluriel(rapport.cartesEtudiees, "progression reprise : {n} carte déjà étudiée, {revisions}", "progression reprise : {n} cartes déjà étudiées, {revisions}", {
            revisions: ligneRevisions(rapport.revisions),
          })}
          <p>
            {traduire("Ce fichier contenait des échéances. Si ce ne sont pas les tiennes (un deck reçu d'un camarade),")}{" "}
            <button type="button" className="btn ghost" onClick={() => void repartir()}>
              {traduire("repartir de zéro")}
            </button>
          </p>
        </li>
      )}
      <li>
        <label className="iedeck-ranger">
          {traduire("Ranger dans")}{" "}
          <select value={choix} onChange={(e) => void ranger(e.target.value)}>
            <OptionsDestination arbre={arbre} />
          </select>
        </label>
      </li>
      {rapport.mediaManquants > 0 && (
        <li>
          {pluriel(rapport.mediaManquants, "{n} image manque dans ce fichier.", "{n} images manquent dans ce fichier.")}{" "}
          {traduireEnElements(
            "Ce deck a été envoyé sans ses images (un {json} seul les laisse derrière lui). Demande à son auteur de le repartager depuis le menu « ⋯ » de sa vignette : il obtiendra un fichier {zip} qui les contient.",
            { json: <code>deck.json</code>, zip: <code>.velunara.zip</code> },
          ).map((m, i) => (
            <span key={i}>{m}</span>
          ))}
        </li>
      )}
      <Ecartees titre="Notes écartées :" lignes={rapport.skipped.map((s) => ({ raison: s.reason, nombre: s.count }))} />
    </ul>
  );
}

/** Whether a progression import changed nothing here. */
export function dejaAJour(r: ResultatImport): boolean {
  const b = r.bilan;
  return (
    b.decksCrees.length === 0 &&
    b.notesAjoutees === 0 &&
    b.notesMisesAJour === 0 &&
    b.cartesAjoutees === 0 &&
    b.cartesAvancees === 0 &&
    b.revisionsAjoutees === 0 &&
    (b.j === undefined || (b.j.suivisAjoutes === 0 && b.j.passagesAjoutes === 0))
  );
}

function RapportProgression({ r, onChange }: { readonly r: ResultatImport; readonly onChange: () => void }) {
  const b = r.bilan;
  const j = b.j;
  const ici = b.supprimesIci.decks.length + b.supprimesIci.notes.length + (j?.supprimesIci.length ?? 0);
  const labas = { decks: b.supprimesLaBas.decks.length, notes: b.supprimesLaBas.notes.length, suivis: j?.supprimesLaBas.length ?? 0 };
  const totalLabas = labas.decks + labas.notes + labas.suivis;
  const confirmer = serviceConfirmation();
  const suite = async (travail: () => Promise<ResultatImport>): Promise<void> => {
    poser({ k: "reading", nom: traduire("la progression") });
    try {
      poser({ k: "progression-done", r: await travail() });
    } catch (e) {
      poser({ k: "error", titre: "Progression", texte: texteDErreur(e) });
    }
    onChange();
  };
  const supprimer = async (): Promise<void> => {
    const quoi = [
      labas.decks > 0 ? pluriel(labas.decks, "{n} deck", "{n} decks") : null,
      labas.notes > 0 ? pluriel(labas.notes, "{n} note", "{n} notes") : null,
      labas.suivis > 0 ? pluriel(labas.suivis, "{n} cours suivi en méthode des J", "{n} cours suivis en méthode des J") : null,
    ].filter((x): x is string => x !== null).join(", ");
    const ok = await confirmer({
      title: traduire("Supprimer ici aussi ?"),
      message: pluriel(totalLabas, "{quoi} : supprimé sur l'autre appareil. Ils seront supprimés de celui-ci, avec leur progression.", "{quoi} : supprimés sur l'autre appareil. Ils seront supprimés de celui-ci, avec leur progression.", { quoi }),
      okLabel: traduire("Supprimer ici aussi"),
      danger: true,
    });
    if (!ok) return;
    await suite(async () => {
      await r.supprimerCommeLaBas();
      const vide = { decks: [], notes: [] };
      return { ...r, bilan: { ...b, supprimesLaBas: vide, j: j && { ...j, supprimesLaBas: [] } } };
    });
  };
  const noms = (l: readonly string[]): string => l.join(", ");
  return (
    <ul className="iedeck-rapport">
      <li><strong>{traduire(dejaAJour(r) ? "Déjà à jour" : "Progression reprise")}</strong></li>
      {b.decksCrees.length > 0 && <li>{pluriel(b.decksCrees.length, "{n} deck ajouté : {noms}", "{n} decks ajoutés : {noms}", { noms: noms(b.decksCrees) })}</li>}
      {b.decksFusionnes.length > 0 && (
        <li>{pluriel(b.decksFusionnes.length, "{n} deck déjà là, mis à jour : {noms}", "{n} decks déjà là, mis à jour : {noms}", { noms: noms(b.decksFusionnes) })}</li>
      )}
      {b.notesAjoutees > 0 && <li>{pluriel(b.notesAjoutees, "{n} note ajoutée", "{n} notes ajoutées")}</li>}
      {b.notesMisesAJour > 0 && <li>{pluriel(b.notesMisesAJour, "{n} note modifiée plus récemment là-bas", "{n} notes modifiées plus récemment là-bas")}</li>}
      {b.cartesAvancees > 0 && <li>{pluriel(b.cartesAvancees, "{n} carte révisée plus récemment là-bas", "{n} cartes révisées plus récemment là-bas")}</li>}
      {b.revisionsAjoutees > 0 && <li>{pluriel(b.revisionsAjoutees, "{n} révision ajoutée à l'historique", "{n} révisions ajoutées à l'historique")}</li>}
      {r.medias > 0 && <li>{pluriel(r.medias, "{n} image", "{n} images")}</li>}
      {(j?.suivisAjoutes ?? 0) > 0 && <li>{pluriel(j!.suivisAjoutes, "{n} cours suivi en méthode des J", "{n} cours suivis en méthode des J")}</li>}
      {(j?.passagesAjoutes ?? 0) > 0 && <li>{pluriel(j!.passagesAjoutes, "{n} J fait sur l'autre appareil", "{n} J faits sur l'autre appareil")}</li>}
      {(j?.introuvables ?? 0) > 0 && (
        <li>
          {pluriel(
            j!.introuvables,
            "{n} cours suivi en méthode des J porte sur un poly ou un chapitre absent de cet appareil : ajoute-le, puis réimporte ce fichier.",
            "{n} cours suivis en méthode des J portent sur un poly ou un chapitre absent de cet appareil : ajoute-le, puis réimporte ce fichier.",
          )}
        </li>
      )}
      {ici > 0 && (
        <li>
          {pluriel(ici, "{n} élément que tu avais supprimé ici existe encore sur l'autre appareil. Ils n'ont pas été remis.", "{n} éléments que tu avais supprimés ici existent encore sur l'autre appareil. Ils n'ont pas été remis.")}{" "}
          <button type="button" className="btn ghost" onClick={() => void suite(() => r.restaurer())}>
            {traduire("Les remettre")}
          </button>
        </li>
      )}
      {totalLabas > 0 && (
        <li>
          {pluriel(totalLabas, "{n} élément supprimé sur l'autre appareil existe encore ici. Rien n'a été effacé.", "{n} éléments supprimés sur l'autre appareil existent encore ici. Rien n'a été effacé.")}{" "}
          <button type="button" className="btn ghost" onClick={() => void supprimer()}>
            {traduire("Les supprimer ici aussi")}
          </button>
        </li>
      )}
      <Ecartees titre="Écarté :" lignes={b.ecartees} />
    </ul>
  );
}

// ---- The dialog ----

const TITRES: Readonly<Record<Exclude<EtatDialogue["k"], "idle" | "error">, string>> = {
  reading: "Import de deck",
  writing: "Import de deck",
  sending: "Partage de deck",
  sent: "Partage de deck",
  "progression-sent": "Progression",
  "anki-sent": "Export pour Anki",
  "progression-done": "Progression",
  done: "Import de deck",
};

export function ImportExportDeck({ services, onChange }: { readonly services: ServicesDialogue; readonly onChange: () => void }) {
  const e = useSyncExternalStore(
    (f) => {
      abonnes.add(f);
      return () => abonnes.delete(f);
    },
    () => etat,
  );
  const entree = useRef<HTMLInputElement>(null);
  useEffect(() => {
    selecteur = entree.current;
    return () => {
      if (selecteur === entree.current) selecteur = null;
    };
  }, []);
  // Lists reload once an import or a follow-up has written.
  useEffect(() => {
    if (e.k === "done" || e.k === "progression-done") onChange();
  }, [e, onChange]);
  const fermer = (): void => {
    if (!occupe(etat)) poser({ k: "idle" });
  };
  fermerSurEchap(fermer, e.k !== "idle");

  let corps: ReactNode = null;
  const attente = <div className="iedeck-barre iedeck-attente" role="progressbar" aria-busy="true"><span /></div>;
  if (e.k === "reading") corps = <><p>{traduire("Lecture de {nom}…", { nom: e.nom })}</p>{attente}</>;
  else if (e.k === "writing") {
    const pourcent = e.total > 0 ? Math.round((e.fait / e.total) * 100) : 0;
    corps = (
      <>
        <p>{traduire("Écriture des cartes ({fait} / {total})…", { fait: e.fait, total: e.total })}</p>
        <div className="iedeck-barre" role="progressbar" aria-valuenow={pourcent} aria-valuemin={0} aria-valuemax={100}>
          <span style={{ width: `${pourcent}%` }} />
        </div>
      </>
    );
  } else if (e.k === "sending") corps = <><p>{traduire("Préparation de {nom}, images comprises…", { nom: e.nom })}</p>{attente}</>;
  else if (e.k === "sent") corps = <RapportPartage r={e.r} />;
  else if (e.k === "progression-sent") corps = <RapportExportProgression r={e.r} />;
  else if (e.k === "anki-sent") corps = <RapportAnki r={e.r} />;
  else if (e.k === "progression-done") corps = <RapportProgression r={e.r} onChange={onChange} />;
  else if (e.k === "done") corps = <RapportDeck r={e.r} onChange={onChange} />;
  else if (e.k === "error") corps = <p className="iedeck-erreur" role="alert">{e.texte}</p>;

  return (
    <>
      <input
        ref={entree}
        type="file"
        accept={IMPORT_ACCEPT}
        hidden
        onChange={(ev) => {
          const f = ev.target.files?.[0];
          ev.target.value = "";
          if (f) void importerFichier(services, f);
        }}
      />
      {e.k !== "idle" && (
        <div className="modal-back" onClick={fermer}>
          <div className="modal iedeck" role="dialog" aria-modal="true" aria-labelledby="iedeck-titre" onClick={(ev) => ev.stopPropagation()}>
            <header className="iedeck-tete">
              <h2 id="iedeck-titre">{traduire(e.k === "error" ? e.titre : TITRES[e.k])}</h2>
              {!occupe(e) && (
                <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={fermer}>
                  <X size={16} aria-hidden />
                </button>
              )}
            </header>
            {corps}
            {!occupe(e) && (
              <footer className="iedeck-pied">
                <button type="button" className="btn-add" onClick={fermer}>
                  {traduire(e.k === "error" ? "Fermer" : "Terminé")}
                </button>
              </footer>
            )}
          </div>
        </div>
      )}
    </>
  );
}
