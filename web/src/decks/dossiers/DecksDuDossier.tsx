// The banner and dialog of the deck list for deck folders and deck files
// found in the vault's `Decks` that are not in the program yet: listed when
// the page opens and each time the window regains focus (which also cancels
// a "later"); each goes to the place its folder designates unless the
// student picks another destination.
import { X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import useSWR from "swr";
import { api } from "../../api";
import { notifierChangement } from "../../db";
import { fermerSurEchap } from "../../lib/echap";
import { surOrdinateur } from "../../lib/appareil";
import { langueCourante, pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import type { ArbreMatieres } from "../../lib/widgets/palette";
import { importDeckFolderCandidate, listDeckFolderCandidates, type Candidat } from "./decouverte";
import "./dossiers.css";

export const CHOIX_CHEMIN = "chemin";
export const CHOIX_AUCUNE = "aucune:";

/**
 * The destination of a choice value: none for "chemin" (the folder's own
 * place), no subject for "aucune:", a subject, or a chapter with the subject
 * that holds it. An unknown chapter or value gives the folder's place.
 */
export function destinationDuChoix(
  valeur: string,
  arbre: ArbreMatieres | null | undefined,
): { subjectId: string | null; chapterId: string | null } | undefined {
  if (valeur === CHOIX_AUCUNE) return { subjectId: null, chapterId: null };
  if (valeur.startsWith("subj:")) return { subjectId: valeur.slice(5), chapterId: null };
  if (valeur.startsWith("chap:")) {
    const id = valeur.slice(5);
    for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const m of s.subjects) if ((m.chapters ?? []).some((c) => c.id === id)) return { subjectId: m.id, chapterId: id };
  }
  return undefined;
}

/** The destination choices after the first one: "Sans matière", then each subject and its chapters by year and semester. */
export function OptionsDestination({ arbre }: { readonly arbre: ArbreMatieres | null | undefined }) {
  return (
    <>
      <option value={CHOIX_AUCUNE}>{traduire("Sans matière")}</option>
      {(arbre?.years ?? []).flatMap((annee) =>
        annee.semesters.map((semestre) => (
          <optgroup key={`${annee.label}-${semestre.label}`} label={`${annee.label} · ${semestre.label}`}>
            {semestre.subjects.flatMap((m) => [
              <option key={m.id} value={`subj:${m.id}`}>
                {m.name}
              </option>,
              ...(m.chapters ?? []).map((c) => (
                <option key={c.id} value={`chap:${c.id}`}>
                  {`${m.name} › ${c.name}`}
                </option>
              )),
            ])}
          </optgroup>
        )),
      )}
    </>
  );
}

interface Ligne {
  readonly candidat: Candidat;
  inclus: boolean;
  choix: string;
}

interface Avancement {
  fait: number;
  total: number;
}

function Dialogue({
  candidats,
  onFermer,
  onFini,
}: {
  readonly candidats: readonly Candidat[];
  readonly onFermer: () => void;
  readonly onFini: () => Promise<void>;
}) {
  const { data: arbre } = useSWR("tree", () => api.tree() as Promise<ArbreMatieres>);
  const [lignes, setLignes] = useState<Ligne[]>(() => candidats.map((candidat) => ({ candidat, inclus: true, choix: CHOIX_CHEMIN })));
  const [avancement, setAvancement] = useState<Avancement | null>(null);
  const [bilan, setBilan] = useState<{ importes: number; erreurs: string[] } | null>(null);
  const enCours = avancement !== null && bilan === null;
  fermerSurEchap(onFermer, !enCours);

  const modifier = (i: number, patch: Partial<Ligne>) => setLignes((l) => l.map((x, j) => (j === i ? { ...x, ...patch } : x)));
  const inclus = lignes.filter((l) => l.inclus);

  const importer = async () => {
    const choisis = inclus;
    setAvancement({ fait: 0, total: choisis.length });
    let importes = 0;
    const erreurs: string[] = [];
    for (const [i, l] of choisis.entries()) {
      try {
        await importDeckFolderCandidate(l.candidat, destinationDuChoix(l.choix, arbre));
        importes += 1;
      } catch (e) {
        erreurs.push(`${l.candidat.nom} : ${e instanceof Error ? e.message : String(e)}`);
      }
      setAvancement({ fait: i + 1, total: choisis.length });
    }
    notifierChangement();
    await onFini();
    setBilan({ importes, erreurs });
  };

  const pourcent = avancement && avancement.total > 0 ? Math.round((avancement.fait / avancement.total) * 100) : 0;
  return (
    <div className="modal-back" onClick={enCours ? undefined : onFermer}>
      <div className="modal decks-dossier" role="dialog" aria-modal="true" aria-label={traduire("Decks du dossier")} onClick={(e) => e.stopPropagation()}>
        <header className="decks-dossier-tete">
          <h2>{traduire("Decks du dossier")}</h2>
          {!enCours && (
            <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={onFermer}>
              <X size={16} aria-hidden />
            </button>
          )}
        </header>
        {bilan ? (
          <div className="decks-dossier-bilan">
            {bilan.importes > 0 && <p>{pluriel(bilan.importes, "{n} deck importé", "{n} decks importés")}</p>}
            {bilan.erreurs.map((e) => (
              <p key={e} className="decks-dossier-erreur">
                {e}
              </p>
            ))}
            <button type="button" className="btn" onClick={onFermer}>
              {traduire("Terminé")}
            </button>
          </div>
        ) : avancement ? (
          <div className="decks-dossier-avancement">
            <p>{traduire("Import ({fait} / {total})…", { fait: avancement.fait, total: avancement.total })}</p>
            <div className="barre" role="progressbar" aria-valuenow={pourcent} aria-valuemin={0} aria-valuemax={100}>
              <div style={{ width: `${pourcent}%` }} />
            </div>
          </div>
        ) : (
          <>
            <p>
              {traduireEnElements(
                "Chaque deck va dans la matière que désigne son dossier, comme un poly : les matières et groupes manquants seront créés (marqués {nouveau}). Change la destination d'un deck si elle ne te va pas.",
                { nouveau: <span className="tag">{traduire("nouveau")}</span> },
              ).map((m, i) => (
                <span key={i}>{m}</span>
              ))}
            </p>
            <ul className="decks-dossier-liste">
              {lignes.map((l, i) => (
                <li key={l.candidat.rel}>
                  <label>
                    <input type="checkbox" checked={l.inclus} onChange={(e) => modifier(i, { inclus: e.target.checked })} />
                    <span className="decks-dossier-nom">{l.candidat.nom}</span>
                  </label>
                  <select value={l.choix} disabled={!l.inclus} onChange={(e) => modifier(i, { choix: e.target.value })}>
                    <option value={CHOIX_CHEMIN}>{l.candidat.nouvelleDest ? `${l.candidat.destLabel} (${traduire("nouveau")})` : l.candidat.destLabel}</option>
                    <OptionsDestination arbre={arbre} />
                  </select>
                </li>
              ))}
            </ul>
            <footer className="decks-dossier-pied">
              <button type="button" className="btn ghost" onClick={onFermer}>
                {traduire("Annuler")}
              </button>
              <button type="button" className="btn" disabled={inclus.length === 0} onClick={() => void importer()}>
                {traduire("Importer ({n})", { n: inclus.length })}
              </button>
            </footer>
          </>
        )}
      </div>
    </div>
  );
}

/** The banner over the deck list, and its dialog. */
export function DecksDuDossier({ onImporte }: { readonly onImporte: () => void }) {
  const [candidats, setCandidats] = useState<Candidat[]>([]);
  const [plusTard, setPlusTard] = useState(false);
  const [ouvert, setOuvert] = useState<readonly Candidat[] | null>(null);

  const lister = useCallback(async () => {
    setCandidats(await listDeckFolderCandidates().catch(() => []));
  }, []);
  useEffect(() => {
    void lister();
    const auFocus = () => {
      setPlusTard(false);
      void lister();
    };
    window.addEventListener("focus", auFocus);
    return () => window.removeEventListener("focus", auFocus);
  }, [lister]);

  if (!surOrdinateur()) return null;
  const n = candidats.length;
  const cle = (langueCourante() === "fr" ? n > 1 : n !== 1)
    ? "{n} decks dans le dossier {dossier} ne sont pas encore dans l'app"
    : "{n} deck dans le dossier {dossier} n'est pas encore dans l'app";
  return (
    <>
      {ouvert === null && !plusTard && n > 0 && (
        <div className="decks-dossier-banniere" role="status">
          <span>
            {traduireEnElements(cle, { n: <b>{n}</b>, dossier: <code>Decks/</code> }).map((m, i) => (
              <span key={i}>{m}</span>
            ))}
          </span>
          <button type="button" className="btn" onClick={() => setOuvert(candidats)}>
            {traduire("Voir")}
          </button>
          <button type="button" className="icon-btn" title={traduire("Plus tard")} aria-label={traduire("Plus tard")} onClick={() => setPlusTard(true)}>
            <X size={16} aria-hidden />
          </button>
        </div>
      )}
      {ouvert !== null && (
        <Dialogue
          candidats={ouvert}
          onFermer={() => setOuvert(null)}
          onFini={async () => {
            onImporte();
            await lister();
          }}
        />
      )}
    </>
  );
}
