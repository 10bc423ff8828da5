// The three style menus of the editors' toolbar: text colour (recent,
// bright and muted palettes, and the theme's colour), highlight, and font
// and size. Each opens a small panel that closes on a press outside or on
// Escape. Removal applies a sentinel that the field then clears.
import { Baseline, Highlighter, Type } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { traduire } from "../../lib/i18n";
import type { PoigneeRichField } from "./RichField";
import { COULEUR_SENTINELLE, POLICE_SENTINELLE, TAILLES } from "./sentinelles";
import { NOMS_SURLIGNAGE, POLICES, SOURDES, VIVES, couleursRecentes, retenirCouleur, type Teinte } from "./styles";

function Menu({ titre, icone, children }: { readonly titre: string; readonly icone: ReactNode; readonly children: (fermer: () => void) => ReactNode }) {
  const [ouvert, setOuvert] = useState(false);
  const racine = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!ouvert) return;
    const dehors = (e: PointerEvent) => {
      if (racine.current && e.target instanceof Node && !racine.current.contains(e.target)) setOuvert(false);
    };
    const echap = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      setOuvert(false);
    };
    document.addEventListener("pointerdown", dehors, true);
    document.addEventListener("keydown", echap);
    return () => {
      document.removeEventListener("pointerdown", dehors, true);
      document.removeEventListener("keydown", echap);
    };
  }, [ouvert]);
  return (
    <div className="style-menu" ref={racine}>
      <button
        type="button"
        className={ouvert ? "icon-btn on" : "icon-btn"}
        title={titre}
        aria-label={titre}
        aria-expanded={ouvert}
        onMouseDown={(e) => e.preventDefault()}
        onClick={() => setOuvert(!ouvert)}
      >
        {icone}
      </button>
      {ouvert && <div className="style-panneau">{children(() => setOuvert(false))}</div>}
    </div>
  );
}

function Nuances({ teintes, onChoisir }: { readonly teintes: readonly Teinte[]; readonly onChoisir: (c: string) => void }) {
  return (
    <div className="style-nuances">
      {teintes.map((t) => (
        <button
          key={t.couleur}
          type="button"
          className="style-nuance"
          style={{ background: t.couleur }}
          title={traduire(t.nom)}
          aria-label={traduire(t.nom)}
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => onChoisir(t.couleur)}
        />
      ))}
    </div>
  );
}

export function MenusStyle({ champ, surlignage }: { readonly champ: () => PoigneeRichField | null; readonly surlignage: readonly string[] }) {
  const [recentes, setRecentes] = useState(couleursRecentes);
  const appliquer = (commande: string, valeur?: string) => champ()?.styler(commande, valeur);
  const toutes = [...VIVES, ...SOURDES];
  return (
    <>
      <Menu titre={traduire("Couleur du texte")} icone={<Baseline size={15} aria-hidden />}>
        {(fermer) => {
          const choisir = (c: string) => {
            appliquer("foreColor", c);
            setRecentes(retenirCouleur(c));
            fermer();
          };
          return (
            <>
              {recentes.length > 0 && (
                <>
                  <p className="style-titre">{traduire("Récentes")}</p>
                  <Nuances teintes={recentes.map((c) => toutes.find((t) => t.couleur === c)!).filter(Boolean)} onChoisir={choisir} />
                </>
              )}
              <p className="style-titre">{traduire("Vives")}</p>
              <Nuances teintes={VIVES} onChoisir={choisir} />
              <p className="style-titre">{traduire("Sourdes")}</p>
              <Nuances teintes={SOURDES} onChoisir={choisir} />
              <button
                type="button"
                className="link style-retirer"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  appliquer("foreColor", COULEUR_SENTINELLE);
                  fermer();
                }}
              >
                {traduire("Couleur du thème")}
              </button>
            </>
          );
        }}
      </Menu>
      {surlignage.length > 0 && (
        <Menu titre={traduire("Surligner")} icone={<Highlighter size={15} aria-hidden />}>
          {(fermer) => (
            <>
              <Nuances
                teintes={surlignage.map((c, i) => ({ couleur: c, nom: NOMS_SURLIGNAGE[i] ?? "Surlignage" }))}
                onChoisir={(c) => {
                  appliquer("hiliteColor", c);
                  fermer();
                }}
              />
              <button
                type="button"
                className="link style-retirer"
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => {
                  appliquer("hiliteColor", COULEUR_SENTINELLE);
                  fermer();
                }}
              >
                {traduire("Retirer le surlignage")}
              </button>
            </>
          )}
        </Menu>
      )}
      <Menu titre={traduire("Écriture (police et taille)")} icone={<Type size={15} aria-hidden />}>
        {(fermer) => (
          <>
            <p className="style-titre">{traduire("Taille")}</p>
            <div className="style-liste">
              {TAILLES.map((t) => (
                <button
                  key={t.pas}
                  type="button"
                  className="style-item"
                  style={{ fontSize: t.em }}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    appliquer("fontSize", String(t.pas));
                    fermer();
                  }}
                >
                  {traduire(t.nom)}
                </button>
              ))}
            </div>
            <p className="style-titre">{traduire("Police")}</p>
            <div className="style-liste">
              {POLICES.map((p) => (
                <button
                  key={p.nom}
                  type="button"
                  className="style-item"
                  style={{ fontFamily: p.famille }}
                  onMouseDown={(e) => e.preventDefault()}
                  onClick={() => {
                    appliquer("fontName", p.famille);
                    fermer();
                  }}
                >
                  {p.nom}
                </button>
              ))}
            </div>
            <button
              type="button"
              className="link style-retirer"
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => {
                appliquer("fontName", POLICE_SENTINELLE);
                fermer();
              }}
            >
              {traduire("Écriture par défaut")}
            </button>
          </>
        )}
      </Menu>
    </>
  );
}
