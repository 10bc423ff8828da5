// The workshop header's export button: writes the annotated copy now, shows
// it in the file manager, and says for 8 s what was written or why not. A
// text button like its neighbours: an icon would make the header taller.
import { useEffect, useRef, useState } from "react";
import { traduire } from "../../lib/i18n";
import { nomDe } from "../noms";
import { messageExport, type DocumentAnnote } from "./annotes";

/** How long the message stays. */
export const DUREE_MESSAGE_EXPORT = 8000;

export interface ProprietesBoutonExport {
  /** The document, or null while its row is not there. */
  document: DocumentAnnote | null;
  exporter(doc: DocumentAnnote): Promise<{ chemin: string; annotations: number; erreurs: number }>;
}

export function BoutonExportAnnote({ document: doc, exporter }: ProprietesBoutonExport) {
  const [message, setMessage] = useState<{ texte: string; echec: boolean } | null>(null);
  const [enCours, setEnCours] = useState(false);
  const monte = useRef(true);

  useEffect(() => {
    monte.current = true;
    return () => {
      monte.current = false;
    };
  }, []);

  useEffect(() => {
    if (!message) return;
    const minuteur = setTimeout(() => setMessage(null), DUREE_MESSAGE_EXPORT);
    return () => clearTimeout(minuteur);
  }, [message]);

  const pdf = doc?.kind === "pdf";
  const titre = pdf ? traduire("Écrire le PDF annoté maintenant, et le montrer dans le Finder") : traduire("L'export annoté ne vaut que pour un PDF");

  const exporterMaintenant = async (): Promise<void> => {
    if (!doc || !pdf || enCours) return;
    setEnCours(true);
    try {
      const r = await exporter(doc);
      if (monte.current) setMessage({ texte: messageExport(nomDe(r.chemin), r.annotations, r.erreurs), echec: false });
    } catch (erreur) {
      const raison = erreur instanceof Error && erreur.message !== "" ? erreur.message : traduire("erreur inconnue");
      if (monte.current) setMessage({ texte: traduire("Export impossible : {raison}", { raison }), echec: true });
    } finally {
      if (monte.current) setEnCours(false);
    }
  };

  return (
    <>
      <button
        type="button"
        className="atelier-export"
        title={titre}
        aria-busy={enCours}
        disabled={!pdf || enCours}
        onClick={() => void exporterMaintenant()}
      >
        {traduire("PDF annoté")}
      </button>
      {message ? (
        <span className={message.echec ? "atelier-export-message atelier-export-echec" : "atelier-export-message"} role="status">
          {message.texte}
        </span>
      ) : null}
    </>
  );
}
