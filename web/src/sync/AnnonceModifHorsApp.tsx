// Short notices about documents edited with another application: one per
// "velunara:documents-repris" event, each shown for five seconds, stacked in
// the order they came.
import { useEffect, useRef, useState } from "react";
import { EVENEMENT_DOCUMENTS_REPRIS } from "../cours/decouverte";
import { pluriel, traduire } from "../lib/i18n";
import "./synchronisation.css";

export const DUREE_ANNONCE_MS = 5000;

/** The notice's text for the documents taken up again; null for none. */
export function texteAnnonce(titres: readonly string[]): string | null {
  if (titres.length === 0) return null;
  if (titres.length === 1) return traduire("« {titre} » a été modifié hors de l'app — c'est pris en compte.", { titre: titres[0] });
  return pluriel(titres.length, "{n} documents modifiés hors de l'app — c'est pris en compte.", "{n} documents modifiés hors de l'app — c'est pris en compte.");
}

export function AnnonceModifHorsApp() {
  const [annonces, setAnnonces] = useState<{ id: number; texte: string }[]>([]);
  const suivant = useRef(0);
  useEffect(() => {
    const minuteries = new Set<ReturnType<typeof setTimeout>>();
    const surReprise = (e: Event): void => {
      const detail = (e as CustomEvent<unknown>).detail;
      const titres = Array.isArray(detail) ? detail.map((d) => (d && typeof d === "object" && typeof (d as { titre?: unknown }).titre === "string" ? (d as { titre: string }).titre : "")) : [];
      const texte = texteAnnonce(titres);
      if (texte === null) return;
      const id = ++suivant.current;
      setAnnonces((a) => [...a, { id, texte }]);
      const m = setTimeout(() => {
        minuteries.delete(m);
        setAnnonces((a) => a.filter((x) => x.id !== id));
      }, DUREE_ANNONCE_MS);
      minuteries.add(m);
    };
    window.addEventListener(EVENEMENT_DOCUMENTS_REPRIS, surReprise);
    return () => {
      window.removeEventListener(EVENEMENT_DOCUMENTS_REPRIS, surReprise);
      for (const m of minuteries) clearTimeout(m);
    };
  }, []);
  if (annonces.length === 0) return null;
  return (
    <div className="annonces-hors-app" role="status" aria-live="polite">
      {annonces.map((a) => (
        <p key={a.id} className="annonce-hors-app">
          {a.texte}
        </p>
      ))}
    </div>
  );
}
