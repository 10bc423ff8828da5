// The occlusion view: the picture with its masks. The tested masks open when
// the answer is revealed; any mask opens or closes on a click (the clicked
// set starts empty for each card and each picture).
import { useEffect, useState, type CSSProperties } from "react";
import { traduire } from "../../lib/i18n";
import type { NoteFields } from "../notes";
import { urlConnue, urlImage } from "./images";
import { groupOf, groupColour, maskBox, masqueTeste, masquesDessines, readOcclusion } from "./occlusion";

export interface ProprietesOcclusion {
  readonly fields: NoteFields;
  readonly templateIndex: number;
  readonly revealed: boolean;
}

/** The display address of an image key, once known (null meanwhile); `echec` when the lookup failed. */
export function useUrlImage(cle: string | null): { url: string | null; echec: boolean } {
  const [etat, setEtat] = useState<{ cle: string | null; url: string | null; echec: boolean }>(() => ({
    cle,
    url: cle ? (urlConnue(cle) ?? null) : null,
    echec: false,
  }));
  useEffect(() => {
    if (!cle) return;
    const connue = urlConnue(cle);
    if (connue !== undefined) {
      setEtat({ cle, url: connue, echec: false });
      return;
    }
    let vivant = true;
    setEtat({ cle, url: null, echec: false });
    urlImage(cle).then(
      (url) => vivant && setEtat({ cle, url, echec: false }),
      (erreur: unknown) => {
        console.warn("[images]", erreur);
        if (vivant) setEtat({ cle, url: null, echec: true });
      },
    );
    return () => {
      vivant = false;
    };
  }, [cle]);
  if (etat.cle !== cle) return { url: cle ? (urlConnue(cle) ?? null) : null, echec: false };
  return { url: etat.url, echec: etat.echec };
}

export function OcclusionCard({ fields, templateIndex, revealed }: ProprietesOcclusion) {
  const vue = readOcclusion(fields);
  const { url, echec } = useUrlImage(vue?.imageKey ?? null);
  const [clics, setClics] = useState<{ pour: string; ouverts: ReadonlySet<number> }>({ pour: "", ouverts: new Set() });
  if (!vue) return <div className="occ-illisible">{traduire("Occlusion illisible.")}</div>;
  if (!url) {
    return <div className="occ-chargement">{echec ? traduire("Image introuvable.") : traduire("Chargement de l'image…")}</div>;
  }
  const pour = `${templateIndex}\u0000${vue.imageKey}`;
  const ouverts = clics.pour === pour ? clics.ouverts : new Set<number>();
  const basculer = (p: number) => {
    const suivants = new Set(ouverts);
    if (suivants.has(p)) suivants.delete(p);
    else suivants.add(p);
    setClics({ pour, ouverts: suivants });
  };
  return (
    <div className="occ-vue">
      <div className="occ-cadre">
        <img className="occ-image" src={url} alt="" draggable={false} />
        {masquesDessines(vue, templateIndex).map((p) => {
          const masque = vue.occlusions[p]!;
          const teste = masqueTeste(vue, templateIndex, p);
          const ouvert = (revealed && teste) || ouverts.has(p);
          const couleur = teste && !ouvert ? groupColour(groupOf(masque, p)) : null;
          const style: CSSProperties = { ...maskBox(masque), ...(couleur ? { background: couleur } : {}) };
          const texte = ouvert ? masque.answer : teste ? masque.hint : undefined;
          const classes = ["occ-masque", teste ? "teste" : "", ouvert ? "ouvert" : ""].filter(Boolean).join(" ");
          return (
            // Not a focusable button: Space and Enter belong to the review keys.
            <div
              role="button"
              tabIndex={-1}
              key={masque.id ?? `#${p}`}
              className={classes}
              style={style}
              title={traduire("Cliquer pour révéler")}
              onClick={(e) => {
                e.stopPropagation();
                basculer(p);
              }}
            >
              {texte ? <span className="occ-texte">{texte}</span> : null}
            </div>
          );
        })}
      </div>
    </div>
  );
}
