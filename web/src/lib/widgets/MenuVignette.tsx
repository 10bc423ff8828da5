// The overflow menu behind a "more" button. An item either runs an action
// (the menu closes first) or slides in a drawer with its own content, from
// which "Retour au menu" comes back. While open, a press outside closes the
// menu; Escape closes the drawer first, then the menu, and marks the key press
// handled so the page-wide Escape leaves the page alone.
import { ArrowLeft, Ellipsis } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { traduire } from "../i18n";

export interface TiroirVignette {
  readonly titre: string;
  /** The drawer's content; `fermer` closes the whole menu. */
  readonly contenu: (fermer: () => void) => ReactNode;
}

export interface ItemVignette {
  readonly cle: string;
  readonly libelle: string;
  readonly icone?: ReactNode;
  readonly danger?: boolean;
  /** Drawn with a separating line above it. */
  readonly separe?: boolean;
  /** A dot after the label. */
  readonly marque?: boolean;
  /** A short text at the right. */
  readonly indice?: string;
  readonly onChoisir?: () => void;
  readonly tiroir?: TiroirVignette;
}

export function MenuVignette({
  items,
  titre,
  vers = "bas",
}: {
  readonly items: readonly ItemVignette[];
  readonly titre?: string;
  readonly vers?: "bas" | "haut";
}) {
  const [ouvert, setOuvert] = useState(false);
  const [tiroir, setTiroir] = useState<ItemVignette | null>(null);
  const racine = useRef<HTMLDivElement>(null);
  // The key handler reads the drawer as drawn, not as it was when the menu opened.
  const tiroirOuvert = useRef(false);
  useEffect(() => {
    tiroirOuvert.current = tiroir !== null;
  }, [tiroir]);
  const libelle = titre ?? traduire("Autres actions");

  const fermer = () => {
    setOuvert(false);
    setTiroir(null);
  };

  useEffect(() => {
    if (!ouvert) return;
    const surPression = (e: PointerEvent) => {
      if (racine.current && e.target instanceof Node && !racine.current.contains(e.target)) {
        setOuvert(false);
        setTiroir(null);
      }
    };
    const surTouche = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      if (tiroirOuvert.current) setTiroir(null);
      else setOuvert(false);
    };
    document.addEventListener("pointerdown", surPression, true);
    document.addEventListener("keydown", surTouche);
    return () => {
      document.removeEventListener("pointerdown", surPression, true);
      document.removeEventListener("keydown", surTouche);
    };
  }, [ouvert]);

  if (items.length === 0) return null;

  const choisir = (item: ItemVignette) => {
    if (item.tiroir) {
      setTiroir(item);
      return;
    }
    fermer();
    item.onChoisir?.();
  };

  return (
    <div className={ouvert ? "mvi on" : "mvi"} ref={racine}>
      <button
        type="button"
        className={ouvert ? "icon-btn mvi-bouton on" : "icon-btn mvi-bouton"}
        title={libelle}
        aria-label={libelle}
        aria-haspopup="menu"
        aria-expanded={ouvert}
        onClick={() => (ouvert ? fermer() : setOuvert(true))}
      >
        <Ellipsis size={16} aria-hidden />
      </button>
      {ouvert && (
        <div className={vers === "haut" ? "mvi-panneau mvi-haut" : "mvi-panneau"}>
          {tiroir?.tiroir ? (
            <div className="mvi-tiroir">
              <div className="mvi-tiroir-tete">
                <button type="button" className="icon-btn mvi-retour" title={traduire("Retour au menu")} aria-label={traduire("Retour au menu")} onClick={() => setTiroir(null)}>
                  <ArrowLeft size={14} aria-hidden />
                </button>
                <span className="mvi-tiroir-titre">{tiroir.tiroir.titre}</span>
              </div>
              <div className="mvi-tiroir-contenu">{tiroir.tiroir.contenu(fermer)}</div>
            </div>
          ) : (
            <div role="menu" className="mvi-liste">
              {items.map((item) => (
                <button
                  key={item.cle}
                  type="button"
                  role="menuitem"
                  className={["mvi-item", item.danger ? "danger" : "", item.separe ? "separe" : ""].filter(Boolean).join(" ")}
                  onClick={() => choisir(item)}
                >
                  {item.icone != null && <span className="mvi-icone">{item.icone}</span>}
                  <span className="mvi-libelle">{item.libelle}</span>
                  {item.marque && <span className="mvi-marque" aria-hidden />}
                  {item.indice && <span className="mvi-indice">{item.indice}</span>}
                </button>
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  );
}
