// The search palette: a keyboard-driven box that finds a course document by
// its title and opens it in the library. Every keystroke runs the search
// again over the in-memory tables; an answer that arrives after a newer query
// was typed is dropped. While open, the arrow keys, Enter and Escape belong to
// the palette (listened on the whole window, defaults prevented).
import { CornerDownLeft, FileText, Search } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useNavigate } from "react-router";
import { traduire } from "../../lib/i18n";
import { chercher } from "./donnees";
import { LONGUEUR_MIN, type ResultatRecherche } from "./recherche";

export const LIMITE_PALETTE = 20;

export type SourceRecherche = (requete: string, limite: number) => Promise<ResultatRecherche[]>;

export function PaletteRecherche({
  open,
  onClose,
  source = chercher,
}: {
  readonly open: boolean;
  readonly onClose: () => void;
  /** Where results come from (the local database's search by default). */
  readonly source?: SourceRecherche;
}) {
  const navigate = useNavigate();
  const [requete, setRequete] = useState("");
  const [resultats, setResultats] = useState<readonly ResultatRecherche[]>([]);
  const [selection, setSelection] = useState(0);
  const champ = useRef<HTMLInputElement>(null);
  const liste = useRef<HTMLUListElement>(null);
  const derniere = useRef(0);

  // Opening starts afresh.
  useEffect(() => {
    if (!open) return;
    derniere.current += 1;
    setRequete("");
    setResultats([]);
    setSelection(0);
    champ.current?.focus();
  }, [open]);

  const changer = (texte: string) => {
    setRequete(texte);
    setSelection(0);
    const numero = ++derniere.current;
    source(texte, LIMITE_PALETTE).then(
      (trouves) => {
        if (numero === derniere.current) setResultats(trouves);
      },
      (erreur: unknown) => {
        console.error("[recherche]", erreur);
        if (numero === derniere.current) setResultats([]);
      },
    );
  };

  const ouvrir = (resultat: ResultatRecherche | undefined) => {
    if (!resultat) return;
    onClose();
    void navigate(resultat.href);
  };

  // The latest values for the window-wide key handler.
  const etat = useRef({ resultats, selection, onClose, ouvrir });
  useEffect(() => {
    etat.current = { resultats, selection, onClose, ouvrir };
  });

  useEffect(() => {
    if (!open) return;
    const surTouche = (e: KeyboardEvent) => {
      const { resultats: rs, selection: sel, onClose: fermer, ouvrir: ouvrirLigne } = etat.current;
      switch (e.key) {
        case "Escape":
          e.preventDefault();
          fermer();
          break;
        case "ArrowDown":
          e.preventDefault();
          setSelection(Math.max(0, Math.min(sel + 1, rs.length - 1)));
          break;
        case "ArrowUp":
          e.preventDefault();
          setSelection(Math.max(0, sel - 1));
          break;
        case "Enter":
          e.preventDefault();
          ouvrirLigne(rs[sel]);
          break;
      }
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, [open]);

  // The selected row stays in view.
  useEffect(() => {
    const ligne = liste.current?.children[selection];
    if (ligne instanceof HTMLElement && typeof ligne.scrollIntoView === "function") ligne.scrollIntoView({ block: "nearest" });
  }, [selection, resultats]);

  if (!open) return null;

  const q = requete.trim();
  let message: string | null = null;
  if (q.length > 0 && q.length < LONGUEUR_MIN) message = traduire("Encore un caractère…");
  else if (q.length >= LONGUEUR_MIN && resultats.length === 0) message = traduire("Aucun résultat pour « {q} ».", { q });

  return (
    <div className="cmdk-overlay" onMouseDown={(e) => e.target === e.currentTarget && onClose()}>
      <div className="cmdk" role="dialog" aria-modal="true" aria-label={traduire("Chercher un poly")}>
        <div className="cmdk-champ">
          <Search size={16} className="cmdk-loupe" aria-hidden />
          <input
            ref={champ}
            className="cmdk-input"
            value={requete}
            placeholder={traduire("Chercher un poly…")}
            aria-label={traduire("Chercher un poly…")}
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => changer(e.target.value)}
          />
          <kbd className="cmdk-kbd">{traduire("Échap")}</kbd>
        </div>
        {message !== null && <p className="cmdk-vide">{message}</p>}
        {resultats.length > 0 && (
          <ul className="cmdk-liste" ref={liste} role="listbox">
            {resultats.map((r, i) => (
              <li
                key={r.id}
                role="option"
                aria-selected={i === selection}
                className={i === selection ? "cmdk-item on" : "cmdk-item"}
                onMouseMove={() => i !== selection && setSelection(i)}
                onClick={() => ouvrir(r)}
              >
                <FileText size={16} className="cmdk-icone" aria-hidden />
                <span className="cmdk-textes">
                  <span className="cmdk-titre">{r.label}</span>
                  {r.context && <span className="cmdk-contexte">{r.context}</span>}
                </span>
                <span className="cmdk-genre">{traduire("Document")}</span>
              </li>
            ))}
          </ul>
        )}
        <div className="cmdk-pied">
          <span className="cmdk-touches">
            <kbd>↑</kbd>
            <kbd>↓</kbd> {traduire("naviguer")}
          </span>
          <span className="cmdk-touches">
            <kbd>
              <CornerDownLeft size={10} aria-hidden />
            </kbd>{" "}
            {traduire("ouvrir")}
          </span>
          <span className="cmdk-hors-ligne">{traduire("Tout est cherché sur cet ordinateur : ça marche hors ligne.")}</span>
        </div>
      </div>
    </div>
  );
}
