// What the course screens put into the workshop: the reading passes with the
// chrono in the header, the side panel (notes with attachments, or the
// notebook fed by the capture tool), and the counts on the toolbar's
// notebook and notes buttons. Plugged in once at start-up.
import { useEffect, useMemo, useRef, useState } from "react";
import { EVENEMENT_CHANGEMENT } from "../db";
import { traduire } from "../lib/i18n";
import { listerAnnotations, listerErreurs, listerPieces, typeDe, type Annotation } from "./annotations";
import { brancherAtelier, type PanneauAtelier } from "./atelier/crochets";
import { carnetObserve, imageDuTransfert, PanneauLateral, piecesObservees, type CarnetObserve } from "./carnetEcrans";
import { ChronoLecture, chronoObserve } from "./Chrono";
import { dureePassage } from "./passages";
import { etatJDuPoly } from "./rythme";
import { passagesObserves, RondsPassages } from "./RondsPassages";

// ---- Header: "Relu", the large dots fed by the chrono, the chrono ----

export function PassagesAtelier({ documentId }: { readonly documentId: string }) {
  const chrono = chronoObserve(documentId);
  const { liste } = passagesObserves(documentId);
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    if (message === null) return undefined;
    const minuteur = window.setTimeout(() => setMessage(null), 4000);
    return () => window.clearTimeout(minuteur);
  }, [message]);
  useEffect(() => setMessage(null), [documentId]);
  const indice = useMemo(() => etatJDuPoly(documentId, liste), [documentId, liste]);
  return (
    <span className="atelier-passages">
      <span className="atelier-relu">{traduire("Relu")}</span>
      <RondsPassages
        documentId={documentId}
        passes={liste}
        taille="grand"
        minutesMesurees={chrono.minutes}
        indice={indice}
        onChange={(c) => {
          if (!c.declare) return;
          const duree = dureePassage(c.minutes ?? null);
          setMessage(duree ? traduire("Passage enregistré · {duree}", { duree }) : traduire("Passage enregistré"));
          chrono.remettreAZero();
        }}
      />
      {message ? (
        <span className="atelier-passage-enregistre" role="status">
          {message}
        </span>
      ) : null}
      <ChronoLecture chrono={chrono} />
    </span>
  );
}

// ---- Side panel ----

type Note = Extract<Annotation, { kind: "postit" | "remarque" }>;

/** The document's post-its and remarks, read again at every change. */
function notesObservees(documentId: string): readonly Note[] {
  const [version, setVersion] = useState(0);
  useEffect(() => {
    const relire = (): void => setVersion((v) => v + 1);
    window.addEventListener(EVENEMENT_CHANGEMENT, relire);
    return () => window.removeEventListener(EVENEMENT_CHANGEMENT, relire);
  }, []);
  const annotations = listerAnnotations(documentId);
  return useMemo(
    () => annotations.filter((a): a is Note => a.kind === "postit" || a.kind === "remarque"),
    // The store keeps a document's list as one array until one of its annotations changes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [annotations, version],
  );
}

const familleDe = (n: Note): "postit" | "remarque" => (n.kind === "postit" ? "postit" : "remarque");
const etiquetteDe = (n: Note): string => `${n.kind}:${n.intention ?? ""}`;
const libelleDe = (n: Note): string => typeDe(familleDe(n), n.intention ?? "").libelle;

/** The label chips of a notes list: one per label, by count descending, with its first note's colour. */
export function etiquettesDesNotes(notes: readonly Note[]): { cle: string; libelle: string; couleur: string; nombre: number }[] {
  const parCle = new Map<string, { cle: string; libelle: string; couleur: string; nombre: number }>();
  for (const n of notes) {
    const cle = etiquetteDe(n);
    const e = parCle.get(cle);
    if (e) e.nombre++;
    else parCle.set(cle, { cle, libelle: libelleDe(n), couleur: n.couleur, nombre: 1 });
  }
  return [...parCle.values()].sort((a, b) => b.nombre - a.nombre);
}

export function ListeNotes({ notes, allerALaPage }: { readonly notes: readonly Note[]; readonly allerALaPage?: (page: number) => void }) {
  const [filtre, setFiltre] = useState<string | null>(null);
  const etiquettes = etiquettesDesNotes(notes);
  const visibles = [...notes].filter((n) => filtre === null || etiquetteDe(n) === filtre).sort((a, b) => a.page - b.page);
  return (
    <section className="atelier-notes">
      <h2>
        {traduire("Notes")} <span className="compte">{notes.length}</span>
      </h2>
      {notes.length === 0 ? (
        <p className="vide">
          {traduire(
            "Aucune note pour l'instant. Prends l'outil « Remarque » et sélectionne le passage qui te pose question — ou le post-it, pour marquer un endroit de la page.",
          )}
        </p>
      ) : (
        <>
          {etiquettes.length > 1 ? (
            <div className="atelier-notes-etiquettes">
              <button type="button" aria-pressed={filtre === null} onClick={() => setFiltre(null)}>
                {traduire("Toutes")} <span className="compte">{notes.length}</span>
              </button>
              {etiquettes.map((e) => (
                <button
                  key={e.cle}
                  type="button"
                  data-etiquette={e.cle}
                  aria-pressed={filtre === e.cle}
                  style={{ background: e.couleur }}
                  onClick={() => setFiltre((f) => (f === e.cle ? null : e.cle))}
                >
                  {e.libelle} <span className="compte">{e.nombre}</span>
                </button>
              ))}
            </div>
          ) : null}
          {visibles.length === 0 ? (
            <p className="vide">{traduire("Aucune note avec cette étiquette.")}</p>
          ) : (
            <ul>
              {visibles.map((n) => {
                const texte = (n.texte ?? "").trim();
                return (
                  <li key={n.id}>
                    <button type="button" className="atelier-note" title={texte} onClick={() => allerALaPage?.(n.page)}>
                      <span className="atelier-note-page">{traduire("p. {page}", { page: n.page })}</span>
                      <span className="atelier-note-type" style={{ background: n.couleur }}>
                        {libelleDe(n)}
                      </span>
                      <span className="atelier-note-texte">{texte || traduire("sans texte")}</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </>
      )}
    </section>
  );
}

// Each draft the screen hands over is applied once, even when the panel opens again.
const appliques = new WeakSet<object>();

async function blobDeAdresse(adresse: string): Promise<Blob> {
  return (await fetch(adresse)).blob();
}

/** Takes the excerpt or picture the screen left for the notebook. */
function useBrouillonDeLEcran(carnet: CarnetObserve, brouillon: PanneauAtelier["brouillon"]): void {
  const dernier = useRef(carnet);
  dernier.current = carnet;
  useEffect(() => {
    if (!brouillon || appliques.has(brouillon)) return;
    appliques.add(brouillon);
    const c = dernier.current;
    if (brouillon.extrait) c.majBrouillon({ extrait: brouillon.extrait, page: brouillon.page });
    if (brouillon.image) {
      blobDeAdresse(brouillon.image).then(
        (image) => dernier.current.joindreCapture(image, brouillon.page),
        (e: unknown) => console.error("[carnet] capture illisible", e),
      );
    }
  }, [brouillon]);
}

export function PanneauAtelierCours(p: PanneauAtelier) {
  const doc = p.document;
  const carnet = carnetObserve({ documentId: doc.id, subjectId: doc.subject ?? null, chapterId: doc.chapter ?? null });
  const pieces = piecesObservees(doc.id);
  const notes = notesObservees(doc.id);
  useBrouillonDeLEcran(carnet, p.brouillon);
  return (
    <div
      className="atelier-lateral"
      onDragOver={(e) => {
        if (p.onglet === "carnet" && [...e.dataTransfer.types].includes("Files")) e.preventDefault();
      }}
      onDrop={(e) => {
        if (p.onglet !== "carnet") return;
        const image = imageDuTransfert(e.dataTransfer);
        if (!image) return;
        e.preventDefault();
        carnet.joindreCapture(image, carnet.brouillon.page);
      }}
      onPaste={(e) => {
        if (p.onglet !== "carnet") return;
        const image = imageDuTransfert(e.clipboardData);
        if (!image) return;
        e.preventDefault();
        carnet.joindreCapture(image, carnet.brouillon.page);
      }}
    >
      <PanneauLateral
        onglet={p.onglet}
        changerOnglet={(o) => p.changerOnglet?.(o)}
        fermer={p.fermer}
        notes={{ nombre: notes.length, liste: <ListeNotes notes={notes} allerALaPage={p.allerALaPage} /> }}
        carnet={carnet}
        pieces={pieces}
        armerCapture={p.armerCapture}
        captureArmee={p.captureArmee}
      />
    </div>
  );
}

/** Plugs the passes, the side panel and the toolbar counts into the workshop. */
export function brancherAtelierCours(): void {
  brancherAtelier({
    passes: (documentId) => <PassagesAtelier documentId={documentId} />,
    panneau: (p) => <PanneauAtelierCours key={p.document.id} {...p} />,
    erreursOuvertes: (documentId) => listerErreurs({ documentId }).filter((e) => e.statut !== "archive").length,
    pieces: (documentId) => listerPieces({ documentId }).length,
    ecouterCompteurs(rappel) {
      window.addEventListener(EVENEMENT_CHANGEMENT, rappel);
      return () => window.removeEventListener(EVENEMENT_CHANGEMENT, rappel);
    },
  });
}
