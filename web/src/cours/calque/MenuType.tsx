// The type menu of post-its and remark cards: a button with the type's colour
// dot and label that opens the family's types; choosing one hands back its
// key and colour. Escape or a press outside closes it.
import { useEffect, useRef, useState } from "react";
import { ChevronDown } from "lucide-react";
import { traduire } from "../../lib/i18n";
import { libelleType, typesDeFamille, type FamilleType, type TypeAnnotation } from "../annotations";

export interface ProprietesMenuType {
  famille: FamilleType;
  intention: string | null;
  couleur: string;
  choisir(type: TypeAnnotation): void;
  /** Called when the menu opens (a card makes its remark the active one). */
  ouvert?(): void;
  desactive?: boolean;
}

export function MenuType({ famille, intention, couleur, choisir, ouvert, desactive = false }: ProprietesMenuType) {
  const [affiche, setAffiche] = useState(false);
  const racine = useRef<HTMLDivElement | null>(null);
  const libelle = libelleType(famille, intention);

  useEffect(() => {
    if (!affiche) return;
    const dehors = (e: PointerEvent): void => {
      if (racine.current && !racine.current.contains(e.target as Node)) setAffiche(false);
    };
    const touche = (e: KeyboardEvent): void => {
      if (e.key === "Escape") {
        e.stopPropagation();
        setAffiche(false);
      }
    };
    document.addEventListener("pointerdown", dehors, true);
    document.addEventListener("keydown", touche, true);
    return () => {
      document.removeEventListener("pointerdown", dehors, true);
      document.removeEventListener("keydown", touche, true);
    };
  }, [affiche]);

  return (
    <div ref={racine} className="menu-type">
      <button
        type="button"
        className="menu-type-bouton"
        title={traduire("{type} : changer le type", { type: libelle })}
        disabled={desactive}
        onPointerDown={(e) => e.stopPropagation()}
        onClick={() => {
          setAffiche((a) => !a);
          if (!affiche) ouvert?.();
        }}
      >
        <span className="menu-type-pastille" style={{ background: couleur }} />
        <span className="menu-type-libelle">{libelle}</span>
        <ChevronDown size={12} aria-hidden />
      </button>
      {affiche ? (
        <ul className="menu-type-liste" role="menu">
          {typesDeFamille(famille).map((t) => (
            <li key={t.cle}>
              <button
                type="button"
                role="menuitemradio"
                aria-checked={t.cle === intention}
                onClick={() => {
                  setAffiche(false);
                  if (t.cle !== intention || t.couleur !== couleur) choisir(t);
                }}
              >
                <span className="menu-type-pastille" style={{ background: t.couleur }} />
                {libelleType(famille, t.cle)}
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
