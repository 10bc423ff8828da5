// The workshop over the page: one or two workshop screens side by side, each
// with the strip of its chapter's documents, the course picker, and the
// detaching of a document into a window of its own. While it is shown it
// counts as an open workshop (the portrait guard stands aside).
//
//   left   the document asked for, or what replaced it; its close button
//          closes the whole overlay
//   right  none, or the document put beside; its close button removes it
//   active the pane that last received a press: only it answers the keyboard
import { lazy, Suspense, useCallback, useEffect, useState } from "react";
import { localDB } from "../../db";
import { ouvrirFenetre } from "../../lib/fenetres";
import { traduire } from "../../lib/i18n";
import { ouvrirOverlayAtelier } from "../../lib/widgets";
import { crochetsAtelier } from "../atelier/crochets";
import { documentUrl, openDocument } from "../index";
import { ChoixCoursACote } from "./ChoixCoursACote";
import { DeuxVolets } from "./DeuxVolets";
import type { DocumentSurcouche } from "./OngletsPolys";

// The workshop brings the PDF renderer: loaded only when a document is shown.
const Atelier = lazy(async () => ({ default: (await import("../atelier/Atelier")).Atelier }));

const texte = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);

/** A live document row as the workshop shows it; null when the row is gone. */
export function documentDeLaBase(id: string): DocumentSurcouche | null {
  const r = localDB.getSync("documents", id);
  if (!r || (r.deleted_at !== null && r.deleted_at !== undefined)) return null;
  const chapterId = texte(r.chapter_id);
  const chapitre = chapterId ? localDB.getSync("chapters", chapterId) : undefined;
  return {
    id,
    kind: texte(r.kind) ?? "pdf",
    title: typeof r.title === "string" ? r.title : "",
    subjectId: texte(r.subject_id) ?? texte(chapitre?.subject_id),
    chapterId,
    groupId: texte(r.group_id),
  };
}

export interface ProprietesSurcoucheAtelier {
  readonly doc: string;
  readonly fermer: () => void;
  /** Shown under the title of the document first asked for. */
  readonly sousTitre?: string;
  /** The page the document first asked for opens at. */
  readonly page?: number;
}

type Volet = "gauche" | "droite";

const ouvrirDehors = (d: { id: string }): void => void openDocument(d).catch((e: unknown) => console.error("[atelier] ouverture impossible", e));

export function SurcoucheAtelier({ doc, fermer, sousTitre, page }: ProprietesSurcoucheAtelier) {
  const [gauche, setGauche] = useState<DocumentSurcouche | null>(() => documentDeLaBase(doc));
  const [droite, setDroite] = useState<DocumentSurcouche | null>(null);
  const [choix, setChoix] = useState(false);
  const [echecFenetre, setEchecFenetre] = useState(false);
  const [actif, setActif] = useState<Volet>("gauche");

  useEffect(() => ouvrirOverlayAtelier(), []);
  if (gauche === null && documentDeLaBase(doc)) setGauche(documentDeLaBase(doc));
  if (actif === "droite" && !droite) setActif("gauche");

  const ouvrirIci = useCallback((volet: Volet) => (d: DocumentSurcouche) => (volet === "gauche" ? setGauche(d) : setDroite(d)), []);
  const ouvrirACote = useCallback(
    (volet: Volet) => (d: DocumentSurcouche) => {
      if (volet === "gauche" && d.id === gauche?.id) return;
      setDroite(d);
    },
    [gauche?.id],
  );
  const detacher = useCallback(
    (d: DocumentSurcouche) => {
      void ouvrirFenetre({ type: "atelier", doc: d.id }, d.title || traduire("Document")).then((ok) => {
        if (!ok) return setEchecFenetre(true);
        if (d.id === gauche?.id) {
          void crochetsAtelier.viderPaquetsEnAttente(d.id);
          if (droite) {
            setGauche(droite);
            setDroite(null);
          } else fermer();
        } else if (d.id === droite?.id) {
          void crochetsAtelier.viderPaquetsEnAttente(d.id);
          setDroite(null);
        }
      });
    },
    [gauche?.id, droite, fermer],
  );
  const autreCours = useCallback(() => setChoix(true), []);

  if (!gauche) return null;
  const premier = gauche.id === doc;
  // What each screen is told: the strip's actions, alone or in a pair, and whether it answers the keyboard.
  const strip = (v: Volet) => ({
    ouvrirIci: ouvrirIci(v),
    ouvrirACote: ouvrirACote(v),
    detacher,
    autreCours,
    disposition: droite ? ("duo" as const) : ("seul" as const),
    actif: actif === v,
  });
  const volet = (v: Volet, d: DocumentSurcouche) => (
    <div className="at-ecran" data-volet={v} data-actif={actif === v ? "1" : "0"} onPointerDownCapture={() => setActif(v)}>
      <Suspense fallback={<p className="pile-chargement">{traduire("Ouverture du cours…")}</p>}>
        {v === "gauche" ? (
          <Atelier
            document={d}
            adresseDe={documentUrl}
            {...(premier && sousTitre ? { subtitle: sousTitre } : {})}
            premierePage={premier ? (page ?? null) : null}
            close={fermer}
            closeLabel={droite ? traduire("Fermer les deux cours (Échap)") : traduire("Fermer (Échap)")}
            ouvrirDehors={ouvrirDehors}
            {...strip(v)}
          />
        ) : (
          <Atelier
            key={d.id}
            document={d}
            adresseDe={documentUrl}
            close={() => setDroite(null)}
            closeLabel={traduire("Refermer ce volet")}
            ouvrirDehors={ouvrirDehors}
            {...strip(v)}
          />
        )}
      </Suspense>
    </div>
  );

  return (
    <div className="at-overlay" data-volets={droite ? 2 : 1}>
      <DeuxVolets left={volet("gauche", gauche)} right={droite ? volet("droite", droite) : undefined} />
      {choix ? (
        <ChoixCoursACote
          exclu={gauche.id}
          fermer={() => setChoix(false)}
          choisir={(d) => {
            setChoix(false);
            const choisi = documentDeLaBase(d.id);
            if (choisi && choisi.id !== gauche.id) setDroite(choisi);
          }}
        />
      ) : null}
      {echecFenetre ? (
        <div className="at-avis" role="alert">
          <p>{traduire("La fenêtre n'a pas pu s'ouvrir. Si le navigateur bloque les fenêtres surgissantes, autorise-les pour Velunara.")}</p>
          <button type="button" onClick={() => setEchecFenetre(false)}>
            {traduire("Fermer")}
          </button>
        </div>
      ) : null}
    </div>
  );
}
