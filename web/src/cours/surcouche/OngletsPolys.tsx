// The strip under a workshop screen's header: the other documents of the
// chapter, as tabs (a document outside any chapter has no strip). A click opens one here; a drag (past 7 px, mouse main
// button only) reorders the strip, puts the document beside, or — dropped out
// of the window — opens it in a window of its own. The rules of the drag live
// in regles.ts; this file follows the pointer and draws.
import { FileText, Image as IconeImage } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type PointerEvent as EvenementPointeur, type ReactNode } from "react";
import useSWR from "swr";
import { api } from "../../api";
import { traduire } from "../../lib/i18n";
import type { OngletsAtelier } from "../atelier/crochets";
import { importDansRangement, rangementsObserves, rangerDocument, trierParRangement } from "../index";
import { cibleDuGlisser, glisserCommence, nouvelOrdre, rangementDuVoisin, type CibleGlisser } from "./regles";

/** A document in the workshop. */
export interface DocumentSurcouche {
  readonly id: string;
  readonly kind: string;
  readonly title: string;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly groupId: string | null;
}

export interface ProprietesOngletsPolys {
  readonly document: DocumentSurcouche;
  readonly ouvrirIci: (doc: DocumentSurcouche) => void;
  readonly ouvrirACote: (doc: DocumentSurcouche) => void;
  readonly detacher: (doc: DocumentSurcouche) => void;
  readonly autreCours: () => void;
  /** Whether a document can be opened in a window of its own (default yes). */
  readonly fenetresPossibles?: boolean;
}

interface Glisser {
  readonly doc: DocumentSurcouche;
  readonly pointeur: number;
  readonly x0: number;
  readonly y0: number;
  readonly x: number;
  readonly y: number;
  readonly commence: boolean;
  readonly cible: CibleGlisser | null;
  readonly index: number;
}

const ETIQUETTES: Record<CibleGlisser, string> = {
  barre: "Changer de rang",
  cote: "Poser à côté",
  fenetre: "Ouvrir dans une fenêtre",
};

/** The strip under a workshop screen's header, when its host gives the strip's actions (the overlay does). */
export function ongletsDeLAtelier(p: OngletsAtelier): ReactNode {
  const { document: d, ouvrirIci, ouvrirACote, detacher, autreCours } = p;
  if (!ouvrirIci || !ouvrirACote || !detacher || !autreCours || !d.chapterId) return null;
  const document: DocumentSurcouche = { id: d.id, kind: d.kind, title: d.title, subjectId: d.subjectId ?? null, chapterId: d.chapterId ?? null, groupId: d.groupId ?? null };
  return <OngletsPolys document={document} ouvrirIci={ouvrirIci} ouvrirACote={ouvrirACote} detacher={detacher} autreCours={autreCours} />;
}

export const cleOnglets = (chapterId: string): string => `atelier:onglets:${chapterId}`;

export function OngletsPolys({ document: courant, ouvrirIci, ouvrirACote, detacher, autreCours, fenetresPossibles = true }: ProprietesOngletsPolys) {
  const chapitre = courant.chapterId;
  const { data, mutate } = useSWR(chapitre ? cleOnglets(chapitre) : null, async () => {
    const { documents } = await api.listDocuments({ chapterId: chapitre });
    return documents
      .filter((d) => d.kind === "pdf" || d.kind === "image")
      .map((d): DocumentSurcouche => ({ id: d.id, kind: d.kind, title: d.title, subjectId: courant.subjectId, chapterId: d.chapterId, groupId: d.groupId }));
  });
  const rangements = rangementsObserves(chapitre);
  const relire = useCallback(() => void mutate(), [mutate]);
  const { importer, enCours } = importDansRangement(chapitre, relire);
  const tries = trierParRangement(data ?? [], rangements);
  const onglets = tries.some((d) => d.id === courant.id) ? tries : [courant, ...tries];

  const [survol, setSurvol] = useState(false);
  const [epingle, setEpingle] = useState(false);
  const [glisser, setGlisser] = useState<Glisser | null>(null);
  const barre = useRef<HTMLDivElement | null>(null);
  const fichier = useRef<HTMLInputElement | null>(null);
  const ouvert = survol || epingle || (glisser?.commence ?? false);

  const aide = fenetresPossibles
    ? "Cliquer pour lire ici · tirer dans la barre pour changer son rang · dans la page pour poser à côté · hors de la fenêtre pour un autre écran"
    : "Cliquer pour lire ici · tirer dans la barre pour changer son rang · dans la page pour poser à côté";

  const ranger = useCallback(
    async (doc: DocumentSurcouche, index: number): Promise<void> => {
      const ids = onglets.map((d) => d.id);
      const ordre = nouvelOrdre(ids, doc.id, index);
      if (!ordre) return;
      try {
        const groupes = new Map(onglets.map((d) => [d.id, d.groupId]));
        const r = rangementDuVoisin(ordre, doc.id, (id) => groupes.get(id) ?? null);
        if (r !== undefined && r !== doc.groupId) await rangerDocument(doc.id, r);
        await api.reorderDocuments(ordre);
      } catch (e) {
        console.error("[atelier] nouvel ordre refusé", e);
      } finally {
        await mutate();
      }
    },
    [onglets, mutate],
  );

  // The drag follows the pointer over the whole page, and out of the window.
  useEffect(() => {
    if (!glisser) return undefined;
    const suivre = (e: PointerEvent): void => {
      if (e.pointerId !== glisser.pointeur) return;
      const commence = glisser.commence || glisserCommence(glisser.x0, glisser.y0, e.clientX, e.clientY);
      if (!commence) return;
      const b = barre.current;
      const centres = b ? [...b.querySelectorAll<HTMLElement>(".at-onglet")].map((o) => {
        const r = o.getBoundingClientRect();
        return r.left + r.width / 2;
      }) : [];
      const { cible, index } = cibleDuGlisser(e.clientX, e.clientY, { largeur: window.innerWidth, hauteur: window.innerHeight }, b?.getBoundingClientRect() ?? null, centres, fenetresPossibles);
      setGlisser({ ...glisser, x: e.clientX, y: e.clientY, commence, cible, index });
    };
    const lacher = (e: PointerEvent): void => {
      if (e.pointerId !== glisser.pointeur) return;
      setGlisser(null);
      const { doc } = glisser;
      if (!glisser.commence) {
        if (doc.id !== courant.id) ouvrirIci(doc);
        return;
      }
      if (glisser.cible === "fenetre") detacher(doc);
      else if (glisser.cible === "cote") ouvrirACote(doc);
      else if (glisser.cible === "barre") void ranger(doc, glisser.index);
    };
    const annuler = (e: PointerEvent): void => {
      if (e.pointerId === glisser.pointeur) setGlisser(null);
    };
    document.addEventListener("pointermove", suivre);
    document.addEventListener("pointerup", lacher);
    document.addEventListener("pointercancel", annuler);
    return () => {
      document.removeEventListener("pointermove", suivre);
      document.removeEventListener("pointerup", lacher);
      document.removeEventListener("pointercancel", annuler);
    };
  }, [glisser, courant.id, ouvrirIci, ouvrirACote, detacher, ranger, fenetresPossibles]);

  const presser = (doc: DocumentSurcouche) => (e: EvenementPointeur<HTMLButtonElement>) => {
    if (e.pointerType !== "mouse" || e.button !== 0) return;
    e.preventDefault();
    setGlisser({ doc, pointeur: e.pointerId, x0: e.clientX, y0: e.clientY, x: e.clientX, y: e.clientY, commence: false, cible: null, index: -1 });
  };

  const enCoursDeGlisser = glisser?.commence ? glisser : null;
  return (
    <div className="at-onglets" data-ouvert={ouvert ? "1" : "0"} data-cible={enCoursDeGlisser?.cible ?? undefined} onMouseLeave={() => setSurvol(false)}>
      <button
        type="button"
        className="at-onglets-fleche"
        aria-expanded={ouvert}
        title={traduire(ouvert ? "Replier la liste des polys de ce groupe" : "Déplier la liste des polys de ce groupe")}
        aria-label={traduire(ouvert ? "Replier la liste des polys de ce groupe" : "Déplier la liste des polys de ce groupe")}
        onMouseEnter={() => setSurvol(true)}
        onClick={() => {
          if (ouvert) {
            setSurvol(false);
            setEpingle(false);
          } else setEpingle(true);
        }}
      >
        {ouvert ? "▾" : "▸"}
      </button>
      {ouvert ? (
        <div className="at-onglets-barre" ref={barre} role="tablist">
          {onglets.map((d, i) => (
            <span key={d.id} className="at-onglet-place">
              {enCoursDeGlisser?.cible === "barre" && enCoursDeGlisser.index === i ? <span className="at-onglet-caret" aria-hidden /> : null}
              <button
                type="button"
                role="tab"
                className="at-onglet"
                data-doc={d.id}
                aria-selected={d.id === courant.id}
                title={`${d.title} — ${traduire(aide)}`}
                onPointerDown={presser(d)}
                onKeyDown={(e) => {
                  if ((e.key === "Enter" || e.key === " ") && d.id !== courant.id) {
                    e.preventDefault();
                    ouvrirIci(d);
                  }
                }}
              >
                {d.kind === "image" ? <IconeImage size={14} aria-hidden /> : <FileText size={14} aria-hidden />}
                <span>{d.title}</span>
              </button>
            </span>
          ))}
          {enCoursDeGlisser?.cible === "barre" && enCoursDeGlisser.index >= onglets.length ? <span className="at-onglet-caret" aria-hidden /> : null}
        </div>
      ) : null}
      <button
        type="button"
        className="at-onglets-ajouter"
        title={traduire("Ajouter un document à ce groupe")}
        aria-label={traduire("Ajouter un document à ce groupe")}
        disabled={enCours || !chapitre}
        onClick={() => fichier.current?.click()}
      >
        +
      </button>
      <input
        ref={fichier}
        type="file"
        multiple
        hidden
        accept="application/pdf,.pdf,image/*"
        onChange={(e) => {
          const choisis = [...(e.target.files ?? [])];
          e.target.value = "";
          if (choisis.length > 0) void importer(choisis).then(relire, (err: unknown) => console.error("[atelier] import refusé", err));
        }}
      />
      <button type="button" className="at-onglets-comparer" onClick={autreCours}>
        {traduire("Comparer avec un cours d'un autre groupe")}
      </button>
      {enCoursDeGlisser?.cible ? (
        <>
          {enCoursDeGlisser.cible === "cote" ? <div className="at-zone-cote" aria-hidden /> : null}
          <div className="at-glisser-etiquette" style={{ left: enCoursDeGlisser.x + 14, top: enCoursDeGlisser.y + 16 }}>
            {traduire(ETIQUETTES[enCoursDeGlisser.cible])}
          </div>
        </>
      ) : null}
    </div>
  );
}
