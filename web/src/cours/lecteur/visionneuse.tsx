// A document view on its own: the scrolling area, its zoom (fitted to the
// area when the source first shows), and the page stack. The workshop screen
// builds its own around the same parts; this one serves where a document is
// only read (a workshop window until the workshop is there).
import { useCallback, useEffect, useRef, useState } from "react";
import { zoomAjuste } from "./geometrie";
import { PilePages, type CalquesPage } from "./pages";
import { useSourceDuDocument, type AdresseDuDocument, type DocumentAOuvrir } from "./source";
import { zoomDePage } from "./zoom";

export interface ProprietesVisionneuse {
  doc: DocumentAOuvrir | null;
  adresseDe: AdresseDuDocument;
  calques?: CalquesPage;
  /** The margin column of remarks is shown (the document has remarks). */
  margeVisible?: boolean;
  texteDemande?: boolean;
  surPageCourante?(page: number): void;
}

export function Visionneuse({ doc, adresseDe, calques, margeVisible = false, texteDemande, surPageCourante }: ProprietesVisionneuse) {
  const zone = useRef<HTMLDivElement | null>(null);
  const etat = useSourceDuDocument(doc, adresseDe);
  const { zoom, setZoom } = zoomDePage(zone, 1);
  const [ajuste, setAjuste] = useState<string | null>(null);
  const source = etat.etat === "pret" ? etat.source : null;

  // The first zoom fits page 1 to the area, once per document shown.
  const surFormat = useCallback(
    (format: number) => {
      const z = zone.current;
      if (!z || !doc || ajuste === doc.id) return;
      setAjuste(doc.id);
      setZoom(
        zoomAjuste({ format, largeur: z.clientWidth, hauteur: z.clientHeight, avecMarge: margeVisible, largeurEcran: window.innerWidth }),
      );
    },
    [doc, ajuste, setZoom, margeVisible],
  );
  useEffect(() => {
    if (etat.etat === "chargement") setAjuste(null);
  }, [etat.etat]);

  return (
    <div ref={zone} className="visionneuse" data-zoom={zoom}>
      {etat.etat === "erreur" ? (
        <p className="visionneuse-erreur" role="alert">
          {etat.erreur}
        </p>
      ) : (
        <PilePages
          source={source}
          zone={zone}
          zoom={zoom}
          calques={calques}
          margeVisible={margeVisible}
          texteDemande={texteDemande}
          surPageCourante={surPageCourante}
          surFormat={surFormat}
        />
      )}
    </div>
  );
}
