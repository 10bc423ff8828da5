// The quick-add panel: a type switch over the text editor's four types and
// the occlusion editor. The text type chosen is remembered; "Occlusion"
// first asks for a picture (pasted or chosen), which then becomes the
// background of the occlusion editor.
import { useEffect, useRef, useState } from "react";
import { imageDuTransfert } from "../../cours/carnetEcrans/images";
import { traduire } from "../../lib/i18n";
import { libelleCommande } from "../../lib/raccourcis";
import type { TypeTexte } from "../edition";
import { storePastedImage } from "../images";
import { CardEditor, LIBELLES_TYPES, dernierType, retenirType } from "./CardEditor";
import { OcclusionEditor, type ImageOcclusion } from "./OcclusionEditor";
import { EntreeImage } from "../../lib/widgets/EntreeImage";

type TypeRapide = TypeTexte | "image_occlusion";

export function QuickAdd({ deckId, onAdded }: { readonly deckId: string | null; readonly onAdded?: () => void }) {
  const [type, setType] = useState<TypeRapide>(dernierType);
  const [image, setImage] = useState<ImageOcclusion | null>(null);
  const [erreur, setErreur] = useState<string | null>(null);
  const fichier = useRef<HTMLInputElement>(null);

  const prendre = async (f: Blob) => {
    try {
      setImage(await storePastedImage(f));
      setErreur(null);
    } catch (e) {
      setErreur(traduire("Échec de l'image : {erreur}", { erreur: e instanceof Error ? e.message : String(e) }));
    }
  };

  // Without a picture yet, a pasted one becomes the background.
  useEffect(() => {
    if (type !== "image_occlusion" || image) return;
    const surCollage = (e: ClipboardEvent) => {
      const f = imageDuTransfert(e.clipboardData);
      if (!f) return;
      e.preventDefault();
      void prendre(f);
    };
    document.addEventListener("paste", surCollage);
    return () => document.removeEventListener("paste", surCollage);
  }, [type, image]);

  const choisir = (t: TypeRapide) => {
    setType(t);
    if (t !== "image_occlusion") retenirType(t);
  };

  return (
    <div className="quick-add">
      <div className="seg editeur-types" role="group">
        {[...LIBELLES_TYPES, ["image_occlusion", "Occlusion"] as const].map(([t, libelle]) => (
          <button key={t} type="button" className={t === type ? "seg-item on" : "seg-item"} aria-pressed={t === type} onClick={() => choisir(t)}>
            {traduire(libelle)}
          </button>
        ))}
      </div>
      {type !== "image_occlusion" ? (
        <CardEditor key={type} deckId={deckId} fixedType={type} onAdded={onAdded} />
      ) : !image ? (
        <div className="occ-vide">
          <p>{traduire("Colle une image ({touche}) ou choisis-en une — elle deviendra le fond à masquer.", { touche: libelleCommande("V") })}</p>
          <button type="button" className="btn ghost" onClick={() => fichier.current?.click()}>
            {traduire("Choisir une image…")}
          </button>
          <EntreeImage ref={fichier} onImage={(f) => void prendre(f)} />
          {erreur && <p className="editeur-erreur" role="alert">{erreur}</p>}
        </div>
      ) : (
        <OcclusionEditor deckId={deckId} image={image} onImage={prendre} onRetirerImage={() => setImage(null)} onAdded={onAdded} />
      )}
    </div>
  );
}
