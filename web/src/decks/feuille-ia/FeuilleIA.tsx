// The instruction sheet for an outside AI tool. The student copies a fixed
// text into the tool of their choice, attaches the course PDF there, and
// brings back the file it returns through our own importer. The sheet only
// shows and copies text: it writes no file and sends nothing anywhere.
import { Sparkles, X } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { fermerSurEchap } from "../../lib/echap";
import { langueCourante, traduire } from "../../lib/i18n";
import "./feuille-ia.css";
import { CONSIGNE_CARTES_EN, CONSIGNE_CARTES_FR, CONSIGNE_QCM_EN, CONSIGNE_QCM_FR } from "./consignes";

export type GenreFeuille = "cartes" | "qcm";

export interface ProprietesFeuilleIA {
  readonly genre: GenreFeuille;
  readonly surFermer: () => void;
  /** Opens the importer's file chooser; the sheet closes first. */
  readonly surImporter: () => void;
}

/** How long "Copiée" stays on the copy button. */
export const DUREE_COPIEE_MS = 2500;

export const COPIE_REFUSEE = "Copie refusée : sélectionne le texte et copie-le à la main.";

/** The instruction text of a sheet, in the interface language. */
export function consigne(genre: GenreFeuille, langue: string = langueCourante()): string {
  const anglais = langue === "en";
  if (genre === "cartes") return anglais ? CONSIGNE_CARTES_EN : CONSIGNE_CARTES_FR;
  return anglais ? CONSIGNE_QCM_EN : CONSIGNE_QCM_FR;
}

/**
 * Puts `texte` on the clipboard: through the clipboard service, else by
 * selecting the whole text area and running the system copy command. Answers
 * whether either worked; on failure the text stays selected for a copy by hand.
 */
export async function copierConsigne(texte: string, zone: HTMLTextAreaElement | null): Promise<boolean> {
  try {
    if (!navigator.clipboard?.writeText) throw new Error("clipboard");
    await navigator.clipboard.writeText(texte);
    return true;
  } catch {
    if (!zone) return false;
    zone.focus();
    zone.select();
    try {
      return document.execCommand("copy");
    } catch {
      return false;
    }
  }
}

export function FeuilleIA({ genre, surFermer, surImporter }: ProprietesFeuilleIA) {
  const texte = consigne(genre);
  const zone = useRef<HTMLTextAreaElement>(null);
  const [copiee, setCopiee] = useState(false);
  const [echec, setEchec] = useState(false);
  const minuterie = useRef<ReturnType<typeof setTimeout> | null>(null);
  fermerSurEchap(surFermer);
  useEffect(() => () => {
    if (minuterie.current) clearTimeout(minuterie.current);
  }, []);

  const copier = async (): Promise<void> => {
    const reussi = await copierConsigne(texte, zone.current);
    setEchec(!reussi);
    if (!reussi) return;
    setCopiee(true);
    if (minuterie.current) clearTimeout(minuterie.current);
    minuterie.current = setTimeout(() => setCopiee(false), DUREE_COPIEE_MS);
  };

  const titre = genre === "cartes" ? "Générer des flashcards avec une IA" : "Générer un QCM avec une IA";
  const fichier = genre === "cartes" ? "un fichier .tsv" : "un fichier .qcm.json";
  return (
    <div className="modal-back" onClick={surFermer}>
      <div className="modal feuille-ia" role="dialog" aria-modal="true" aria-labelledby="feuille-ia-titre" onClick={(e) => e.stopPropagation()}>
        <header className="feuille-ia-tete">
          <Sparkles size={20} aria-hidden />
          <div>
            <h2 id="feuille-ia-titre">{traduire(titre)}</h2>
            <p className="muted">
              {traduire("Avec Claude, ChatGPT ou l'IA de ton choix, à partir de ton poly. Velunara n'envoie rien : tout se passe dans l'outil que tu utilises.")}
            </p>
          </div>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={surFermer}>
            <X size={16} aria-hidden />
          </button>
        </header>
        <ol className="feuille-ia-etapes">
          <li>{traduire("Copie la consigne ci-dessous.")}</li>
          <li>{traduire("Dans l'IA, joins le PDF du cours et colle la consigne.")}</li>
          <li>{traduire("Télécharge {fichier} qu'elle te rend, puis importe-le ici.", { fichier: traduire(fichier) })}</li>
        </ol>
        <label className="feuille-ia-consigne">
          <span>{traduire("Consigne à copier")}</span>
          <textarea ref={zone} readOnly spellCheck={false} value={texte} rows={12} />
        </label>
        <footer className="feuille-ia-pied">
          {echec && (
            <p className="feuille-ia-echec" role="alert">
              {traduire(COPIE_REFUSEE)}
            </p>
          )}
          <button
            type="button"
            className="btn"
            onClick={() => {
              surFermer();
              surImporter();
            }}
          >
            {traduire("Importer le fichier")}
          </button>
          <button type="button" className="btn-add" onClick={() => void copier()}>
            {copiee ? traduire("Copiée") : traduire("Copier la consigne")}
          </button>
        </footer>
      </div>
    </div>
  );
}
