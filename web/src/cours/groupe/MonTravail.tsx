// "Mon travail": the progress line of the selected document (its passes, and
// the group's MCQ rate and card recall), then three tabs — the card decks
// made from the document, its attachments, and the mistakes.
import { useMemo, useState } from "react";
import { Link, useLocation } from "react-router";
import type { DocumentResume } from "../../api";
import * as db from "../../db";
import { pluriel, traduire } from "../../lib/i18n";
import { moduleActifObserve } from "../../lib/modules";
import { listerErreurs, modifierErreur, supprimerErreur, type Erreur } from "../annotations";
import { CarteErreur, FormulaireErreur, PanneauPieces, carnetObserve, piecesObservees } from "../carnetEcrans";
import { RondsPassages, passagesObserves } from "../RondsPassages";
import type { NoeudSuivi, Taux, TravauxGroupe } from "../suivi";

type Onglet = "cartes" | "documents" | "erreurs";

interface Proprietes {
  readonly documentId: string | null;
  readonly document: DocumentResume | null;
  readonly subjectId: string | null;
  readonly chapterId: string;
  readonly groupeVide: boolean;
  readonly travaux: TravauxGroupe;
  /** Changes with every change event. */
  readonly version: number;
  /** The group's node of the progress tree. */
  readonly noeud: NoeudSuivi | null;
  /** Opens the workshop on the document (a PDF or an image), for the mistake form's capture. */
  readonly ouvrirAtelier?: () => void;
}

/** A rate shown as a whole percent, good from 80, neutral from 55, bad below. */
export function classeDuTaux(taux: number): "bon" | "moyen" | "faible" {
  const pc = Math.round(taux * 100);
  return pc >= 80 ? "bon" : pc >= 55 ? "moyen" : "faible";
}

function TauxAffiche({ libelle, unite, unites, t }: { libelle: string; unite: string; unites: string; t: Taux | null }) {
  if (!t || t.taux === null) {
    return (
      <span className="eg-taux" title={traduire("Aucune {unite} enregistrée à ce niveau", { unite })}>
        {libelle} —
      </span>
    );
  }
  const pc = Math.round(t.taux * 100);
  return (
    <span className={`eg-taux ${classeDuTaux(t.taux)}`} title={pluriel(t.n, "{pc} % sur {n} {unite}", "{pc} % sur {n} {unite}", { pc, unite: t.n < 2 ? unite : unites })}>
      {libelle} {pc} %
    </span>
  );
}

export function MonTravail({ documentId, document, subjectId, chapterId, groupeVide, travaux, version, noeud, ouvrirAtelier }: Proprietes) {
  const cartesActives = moduleActifObserve("flashcards");
  const qcmActif = moduleActifObserve("qcm");
  const onglets: Onglet[] = [...(documentId && cartesActives ? (["cartes"] as const) : []), ...(documentId ? (["documents"] as const) : []), "erreurs"];
  const [choisi, setChoisi] = useState<Onglet | null>(null);
  const onglet = choisi !== null && onglets.includes(choisi) ? choisi : (onglets[0] as Onglet);
  const t = documentId ? travaux.parDocument.get(documentId) : undefined;
  const ouvertes = documentId ? (t?.erreursOuvertes ?? 0) : travaux.sansDocument;

  return (
    <section className="eg-travail" aria-label={traduire("Mon travail")}>
      <header className="eg-entete">
        <h2>{traduire("Mon travail")}</h2>
      </header>
      <div className="eg-ou">
        <span className="eg-ou-titre">{traduire("Où j'en suis")}</span>
        {documentId ? <Passes documentId={documentId} /> : <span className="muted">{traduire(groupeVide ? "aucun poly" : "choisis un poly pour compter tes passages")}</span>}
        {qcmActif && <TauxAffiche libelle={traduire("QCM")} unite={traduire("copie")} unites={traduire("copies")} t={noeud?.qcm ?? null} />}
        {cartesActives && <TauxAffiche libelle={traduire("Cartes")} unite={traduire("carte")} unites={traduire("cartes")} t={noeud?.cartes ?? null} />}
      </div>
      <div className="eg-onglets" role="tablist">
        {onglets.map((o) => (
          <button key={o} type="button" role="tab" aria-selected={o === onglet} className={`eg-onglet${o === "erreurs" && ouvertes > 0 ? " alerte" : ""}`} onClick={() => setChoisi(o)}>
            {o === "cartes" ? traduire("Flashcards") : o === "documents" ? traduire("Documents") : traduire("Erreurs")}{" "}
            <span className="eg-compte">{o === "cartes" ? (t?.cartes ?? 0) : o === "documents" ? (t?.pieces ?? 0) : ouvertes}</span>
          </button>
        ))}
      </div>
      <div className="eg-onglet-corps" role="tabpanel">
        {onglet === "cartes" && document && <OngletCartes document={document} version={version} />}
        {onglet === "documents" && documentId && <OngletPieces documentId={documentId} />}
        {onglet === "erreurs" && <OngletErreurs documentId={documentId} subjectId={subjectId} chapterId={chapterId} version={version} ouvrirAtelier={ouvrirAtelier} />}
      </div>
    </section>
  );
}

function Passes({ documentId }: { readonly documentId: string }) {
  const { liste, relire } = passagesObserves(documentId);
  return (
    <>
      <RondsPassages documentId={documentId} passes={liste} taille="grand" onChange={relire} />
      <span className="muted">{liste.length === 0 ? traduire("jamais relu") : pluriel(liste.length, "{n} passage", "{n} passages")}</span>
    </>
  );
}

function OngletCartes({ document, version }: { readonly document: DocumentResume; readonly version: number }) {
  const lieu = useLocation();
  const decks = useMemo(() => {
    const parDeck = new Map<string, number>();
    for (const n of db.localDB.valeurs("notes")) {
      if (n.deleted_at != null || n.source_document_id !== document.id) continue;
      const deck = typeof n.deck_id === "string" ? n.deck_id : "";
      parDeck.set(deck, (parDeck.get(deck) ?? 0) + 1);
    }
    return [...parDeck]
      .map(([id, n]) => {
        const d = db.localDB.getSync("decks", id);
        const nom = !d || d.deleted_at != null ? traduire("Paquet supprimé") : typeof d.name === "string" && d.name !== "" ? d.name : traduire("Paquet");
        return { id, nom, n };
      })
      .sort((a, b) => b.n - a.n);
  }, [document.id, version]);
  const retour = encodeURIComponent(`${lieu.pathname}${lieu.search}`);
  const atelier = (deck?: string): string =>
    `/flashcards/studio?doc=${encodeURIComponent(document.id)}${deck ? `&deck=${encodeURIComponent(deck)}` : ""}&retour=${retour}`;
  const source = { id: document.id, kind: document.kind, title: document.title, chapterId: document.chapterId };
  if (decks.length === 0) {
    return (
      <div className="eg-invitation">
        <h3>{traduire("Retenir sans relire")}</h3>
        <p>{traduire("Transforme ce poly en questions : on te les repose au moment où tu es sur le point de les oublier. Dix cartes suffisent pour commencer.")}</p>
        <Link className="btn primary" to={atelier()} state={{ source }}>
          {traduire("Créer mes premières cartes")}
        </Link>
      </div>
    );
  }
  return (
    <div>
      <header className="eg-liste-tete">
        <h3>{traduire("Cartes tirées de ce document")}</h3>
        <Link className="btn" to={atelier()} state={{ source }}>
          {traduire("Fabriquer des cartes")}
        </Link>
      </header>
      <ul className="eg-decks">
        {decks.map((d) => (
          <li key={d.id}>
            <span className="eg-entree-titre">{d.nom}</span>
            <span className="muted">{pluriel(d.n, "{n} note", "{n} notes")}</span>
            <Link className="btn ghost" to={atelier(d.id)} state={{ source }} title={traduire("Créer des cartes dans ce paquet, le poly à côté")}>
              {traduire("Créer des cartes")}
            </Link>
            <Link className="btn ghost" to={`/flashcards/${encodeURIComponent(d.id)}/review`}>
              {traduire("Réviser")}
            </Link>
          </li>
        ))}
      </ul>
    </div>
  );
}

function OngletPieces({ documentId }: { readonly documentId: string }) {
  const pieces = piecesObservees(documentId);
  return <PanneauPieces pieces={pieces} avecTitre={false} />;
}

function OngletErreurs({
  documentId,
  subjectId,
  chapterId,
  version,
  ouvrirAtelier,
}: {
  readonly documentId: string | null;
  readonly subjectId: string | null;
  readonly chapterId: string;
  readonly version: number;
  readonly ouvrirAtelier?: () => void;
}) {
  const carnet = carnetObserve({ documentId, subjectId, chapterId });
  const [formulaire, setFormulaire] = useState(false);
  // Without a document: the group's mistakes that belong to none of its documents.
  const horsPoly = useMemo<Erreur[]>(() => {
    if (documentId) return [];
    return listerErreurs({ chapterId }).filter((e) => {
      const d = e.documentId ? db.localDB.getSync("documents", e.documentId) : undefined;
      return !d || d.deleted_at != null || d.chapter_id !== chapterId;
    });
  }, [documentId, chapterId, version]);
  const erreurs = documentId ? carnet.erreurs : horsPoly;
  if (erreurs.length === 0 && !formulaire) {
    return (
      <div className="eg-invitation">
        <h3>{traduire("Ne pas refaire deux fois la même faute")}</h3>
        <p>
          {documentId
            ? traduire("Note ce qui a coincé, et ce qu'il fallait faire. Dans l'atelier, l'outil « erreur » cadre le passage raté et le range ici tout seul.")
            : traduire(
                "Les erreurs qui ne viennent d'aucun poly — un TD, une colle, un cours pris à la main — se notent ici, et reviennent avec les autres.",
              )}
        </p>
        <button type="button" className="btn primary" onClick={() => setFormulaire(true)}>
          {traduire("Noter ma première erreur")}
        </button>
      </div>
    );
  }
  return (
    <div className="eg-erreurs">
      <FormulaireErreur carnet={carnet} armerCapture={ouvrirAtelier} />
      {erreurs.map((e) => (
        <CarteErreur
          key={e.id}
          erreur={e}
          compact
          onStatut={(statut) => (documentId ? carnet.changerStatut(e.id, statut) : void modifierErreur(e.id, { statut }))}
          onSupprimer={() => (documentId ? carnet.supprimer(e.id) : void supprimerErreur(e.id))}
        />
      ))}
    </div>
  );
}
