// The group workspace: on the left "Le cours" shows one document of the group
// at a time, with the drawer of all its files; on the right "Mon travail"
// shows the progress line and the work made from the document. Counts,
// passes and the progress tree are read again on every change event.
import { ChevronLeft, ChevronRight, FolderOpen } from "lucide-react";
import { lazy, Suspense, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import useSWR, { useSWRConfig } from "swr";
import { api, type DocumentResume } from "../../api";
import * as db from "../../db";
import { serviceConfirmation } from "../../lib/dialogues";
import { traduire } from "../../lib/i18n";
import { ecrireStockage, lireStockage } from "../../lib/stockage";
import { MenuVignette } from "../../lib/widgets";
import { revealPath } from "../../lib/bridge";
import { openDocument, rangementsObserves, trierParRangement } from "..";
import { LISTE_PAR_REFERENCE, NomEditable } from "../bibliotheque/Cadre";
import { ouvrirAtelier } from "../bibliotheque/Documents";
import { branchements, type ProprietesEspaceGroupe } from "../bibliotheque/branchements";
import { noterRecent } from "../bibliotheque/preferences";
import { arbreDeSuivi, noeudDe, travauxDuGroupe, type LectureSuivi, type TravauxGroupe } from "../suivi";
import { ESSAIS_COPIE, PERIODE_COPIE_MS, PLAFOND_ANNOTE, copieAnnoteeBranchee, type EtatCopieAnnotee } from "./copieAnnotee";
import { MonTravail } from "./MonTravail";
import { SANS_DOCUMENT, choisirSelection } from "./regles";
import { TiroirFichiers } from "./TiroirFichiers";
import "./groupe.css";

const Apercu = lazy(() => import("./Apercu"));

export const cleDocumentRetenu = (chapterId: string): string => `velunara.groupe.${chapterId}.doc`;

const lectureFenetre: LectureSuivi = {
  lignes: (t) => db.localDB.valeurs(t as db.TableName) as Iterable<{ id: string }>,
  ligne: (t, id) => db.localDB.getSync(t as db.TableName, id) as { id: string } | undefined,
};

// The change events, as a version number a component can follow.
let version = 0;
const abonnes = new Set<() => void>();
if (typeof window !== "undefined") {
  window.addEventListener(db.EVENEMENT_CHANGEMENT, () => {
    version += 1;
    for (const f of [...abonnes]) f();
  });
}
function versionDesDonnees(): number {
  return useSyncExternalStore(
    (f) => {
      abonnes.add(f);
      return () => abonnes.delete(f);
    },
    () => version,
  );
}

export function EspaceGroupe({ chapterId, doc: parametre, sousTitre }: ProprietesEspaceGroupe) {
  const cle = `docs:${chapterId}`;
  const { mutate } = useSWRConfig();
  const liste = useSWR(cle, () => api.listDocuments({ chapterId }), LISTE_PAR_REFERENCE).data?.documents;
  const rangements = rangementsObserves(chapterId);
  const docs = useMemo(() => trierParRangement(liste ?? [], rangements), [liste, rangements]);
  const ordre = useMemo(() => docs.map((d) => d.id), [docs]);
  const v = versionDesDonnees();
  const travaux = useMemo(() => travauxDuGroupe(lectureFenetre, chapterId, ordre), [chapterId, ordre, v]);
  const subjectId = useMemo(() => {
    const c = db.localDB.getSync("chapters", chapterId);
    return typeof c?.subject_id === "string" ? c.subject_id : null;
  }, [chapterId, v]);
  // The group's line needs its own subject's tree only.
  const noeud = useMemo(
    () => (subjectId === null ? null : noeudDe(arbreDeSuivi(lectureFenetre, Date.now(), { matiere: subjectId }).arbre, chapterId)),
    [chapterId, subjectId, v],
  );

  // Selection: the query parameter applies until the group changes.
  const [selection, setSelection] = useState<string | null>(null);
  const parametreApplique = useRef<string | null>(null);
  const [tiroir, setTiroir] = useState(false);
  // The workshop over the page, opened from "Consulter" or from the mistake form's capture.
  const [surcouche, setSurcouche] = useState<string | null>(null);
  useEffect(() => {
    setSelection(null);
    setTiroir(false);
    parametreApplique.current = null;
  }, [chapterId]);
  useEffect(() => {
    if (liste === undefined) return;
    const param = parametreApplique.current === chapterId ? null : parametre;
    const choisie = choisirSelection(selection, ordre, param, lireStockage(cleDocumentRetenu(chapterId)));
    if (ordre.length > 0) parametreApplique.current = chapterId;
    if (choisie !== selection) setSelection(choisie);
  }, [liste, ordre, selection, parametre, chapterId]);
  useEffect(() => {
    if (selection === null || selection === SANS_DOCUMENT) return;
    ecrireStockage(cleDocumentRetenu(chapterId), selection);
    noterRecent(selection, chapterId);
  }, [selection, chapterId]);

  const relire = (): void => {
    void mutate(cle);
    void mutate("alldocs");
  };
  const courant = docs.find((d) => d.id === selection) ?? null;

  return (
    <div className="eg">
      <LeCours
        chapterId={chapterId}
        docs={docs}
        courant={courant}
        sansDocument={selection === SANS_DOCUMENT}
        travaux={travaux}
        sousTitre={sousTitre}
        choisir={setSelection}
        relire={relire}
        tiroir={tiroir}
        setTiroir={setTiroir}
        rangements={rangements}
        surcouche={surcouche}
        setSurcouche={setSurcouche}
      />
      <MonTravail
        documentId={courant?.id ?? null}
        document={courant}
        subjectId={subjectId}
        chapterId={chapterId}
        groupeVide={docs.length === 0}
        travaux={travaux}
        version={v}
        noeud={noeud}
        ouvrirAtelier={courant && (courant.kind === "pdf" || courant.kind === "image") ? () => ouvrirAtelier(courant, setSurcouche) : undefined}
      />
    </div>
  );
}

interface ProprietesLeCours {
  readonly chapterId: string;
  readonly docs: readonly DocumentResume[];
  readonly courant: DocumentResume | null;
  readonly sansDocument: boolean;
  readonly travaux: TravauxGroupe;
  readonly sousTitre: string;
  readonly choisir: (id: string | null) => void;
  readonly relire: () => void;
  readonly tiroir: boolean;
  readonly setTiroir: (ouvert: boolean) => void;
  readonly rangements: ReturnType<typeof rangementsObserves>;
  readonly surcouche: string | null;
  readonly setSurcouche: (doc: string | null) => void;
}

function dateCourte(iso: string): string {
  const d = new Date(`${iso.slice(0, 10)}T12:00:00`);
  return Number.isNaN(d.getTime()) ? iso : d.toLocaleDateString();
}

/** The annotated copy of the selected PDF, asked again every 3 s while not up to date, 20 times at most. */
function useCopieAnnotee(doc: DocumentResume | null): EtatCopieAnnotee | null {
  const [etat, setEtat] = useState<EtatCopieAnnotee | null>(null);
  useEffect(() => {
    setEtat(null);
    const lire = copieAnnoteeBranchee();
    if (!lire || !doc || doc.kind !== "pdf" || (doc.sizeBytes ?? 0) > PLAFOND_ANNOTE) return;
    let vivant = true;
    let essais = 0;
    let minuteur: ReturnType<typeof setTimeout> | null = null;
    const demander = (): void => {
      essais += 1;
      lire(doc.id).then(
        (e) => {
          if (!vivant) return;
          setEtat(e);
          if (e && !e.aJour && essais < ESSAIS_COPIE) minuteur = setTimeout(demander, PERIODE_COPIE_MS);
        },
        () => undefined,
      );
    };
    demander();
    return () => {
      vivant = false;
      if (minuteur !== null) clearTimeout(minuteur);
    };
  }, [doc?.id, doc?.kind, doc?.sizeBytes]);
  return etat;
}

function LeCours({ chapterId, docs, courant, sansDocument, travaux, sousTitre, choisir, relire, tiroir, setTiroir, rangements, surcouche, setSurcouche }: ProprietesLeCours) {
  const i = courant ? docs.indexOf(courant) : -1;
  const bouton = useRef<HTMLButtonElement>(null);
  const confirmer = serviceConfirmation();
  const [erreur, setErreur] = useState<string | null>(null);
  const Surcouche = branchements().SurcoucheAtelier;
  const copie = useCopieAnnotee(courant);
  useEffect(() => setErreur(null), [courant?.id]);

  const supprimer = async (d: DocumentResume): Promise<void> => {
    const oui = await confirmer({
      title: traduire("Supprimer « {nom} » ?", { nom: d.title }),
      message: traduire("Ce document sera supprimé définitivement, y compris le fichier sur ton disque. Action irréversible."),
      danger: true,
    });
    if (!oui) return;
    try {
      await api.deleteDocument(d.id);
      choisir(null);
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    } finally {
      relire();
    }
  };
  const ouvrirDehors = async (d: DocumentResume): Promise<void> => {
    if (d.kind === "text") return;
    try {
      await openDocument({ id: d.id });
    } catch (e) {
      setErreur(e instanceof Error ? e.message : String(e));
    }
  };

  return (
    <section className="eg-cours" aria-label={traduire("Le cours")}>
      <header className="eg-entete">
        <h2>{traduire("Le cours")}</h2>
        {courant && (
          <div className="eg-navigation">
            <button type="button" className="icon-btn" disabled={i <= 0} title={traduire("Document précédent")} aria-label={traduire("Document précédent")} onClick={() => choisir(docs[i - 1]!.id)}>
              <ChevronLeft size={16} aria-hidden />
            </button>
            <span className="eg-rang">
              {i + 1}/{docs.length}
            </span>
            <button type="button" className="icon-btn" disabled={i >= docs.length - 1} title={traduire("Document suivant")} aria-label={traduire("Document suivant")} onClick={() => choisir(docs[i + 1]!.id)}>
              <ChevronRight size={16} aria-hidden />
            </button>
          </div>
        )}
        {courant && (
          <div className="eg-titre">
            <NomEditable
              nom={courant.title}
              enregistrer={async (title: string) => {
                try {
                  await api.updateDocument(courant.id, { title });
                } finally {
                  relire();
                }
              }}
            />
            {courant.pageCount != null && <span className="muted">{traduire("{n} p.", { n: courant.pageCount })}</span>}
            {courant.courseDate && <span className="muted">{traduire("cours du {date}", { date: dateCourte(courant.courseDate) })}</span>}
          </div>
        )}
        <button ref={bouton} type="button" className="btn eg-tiroir-bouton" onClick={() => setTiroir(!tiroir)} aria-expanded={tiroir}>
          <FolderOpen size={15} aria-hidden /> {traduire("Les fichiers de ce groupe")} <span className="eg-compte">{docs.length}</span>
          {travaux.sansDocument > 0 && <span className="eg-pilule-rouge">{travaux.sansDocument}</span>}
        </button>
      </header>
      {tiroir && (
        <TiroirFichiers
          chapterId={chapterId}
          docs={docs}
          rangements={rangements}
          travaux={travaux}
          ancre={bouton}
          fermer={() => setTiroir(false)}
          choisir={(id) => {
            choisir(id);
            setTiroir(false);
          }}
          relire={relire}
        />
      )}
      <div className="eg-corps">
        {sansDocument ? (
          <p className="eg-vide">
            {traduire(
              "Les erreurs notées ici ne viennent d'aucun poly : un TD, une colle, un cours pris à la main. Elles se lisent dans « Mon travail ».",
            )}
          </p>
        ) : courant ? (
          <Suspense fallback={<p className="muted">{traduire("Chargement…")}</p>}>
            <Apercu doc={courant} surErreur={setErreur} />
          </Suspense>
        ) : (
          <p className="eg-vide">
            {traduire(
              "Aucun document dans ce groupe. « Importer » ajoute un PDF, un DOCX ou une image — ou glisse des fichiers depuis le Finder sur un rangement du tiroir.",
            )}
          </p>
        )}
        {erreur && <p className="bib-erreur">{erreur}</p>}
      </div>
      {courant && (
        <footer className="eg-pied">
          {(courant.kind === "pdf" || courant.kind === "image") && (
            <button type="button" className="btn primary" onClick={() => ouvrirAtelier(courant, setSurcouche)}>
              {traduire("Consulter")}
            </button>
          )}
          <MenuVignette
            titre={traduire("Autres actions sur « {nom} »", { nom: courant.title })}
            items={[
              { cle: "ouvrir", libelle: traduire("Ouvrir hors de l'app"), onChoisir: () => void ouvrirDehors(courant) },
              ...(copie?.aJour && copie.chemin
                ? [{ cle: "annote", libelle: traduire("Montrer le PDF annoté dans le Finder"), onChoisir: () => void revealPath(copie.chemin!).catch(() => undefined) }]
                : []),
              { cle: "supprimer", libelle: traduire("Supprimer définitivement"), danger: true, separe: true, onChoisir: () => void supprimer(courant) },
            ]}
          />
        </footer>
      )}
      {surcouche && Surcouche && <Surcouche doc={surcouche} fermer={() => setSurcouche(null)} />}
      {sousTitre && <span hidden data-sous-titre={sousTitre} />}
    </section>
  );
}
