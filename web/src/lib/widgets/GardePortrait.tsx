// The portrait guard: screens laid out for a wide window ask a tablet held
// upright to turn. It stands aside when the primary pointer is fine, in
// landscape, and while a workshop overlay is open (reading in portrait is
// what the workshop is for). It follows orientation changes live.
import { TabletSmartphone } from "lucide-react";
import { useSyncExternalStore, type ReactNode } from "react";
import { traduire } from "../i18n";
import { atelierOuvertObserve } from "./overlays";

const PORTRAIT = "(orientation: portrait)";
const GROSSIER = "(pointer: coarse)";

function correspond(requete: string): boolean {
  try {
    return typeof matchMedia === "function" && matchMedia(requete).matches;
  } catch {
    return false;
  }
}

function abonner(rappel: () => void): () => void {
  if (typeof matchMedia !== "function") return () => {};
  const listes = [matchMedia(PORTRAIT), matchMedia(GROSSIER)];
  for (const l of listes) l.addEventListener("change", rappel);
  return () => {
    for (const l of listes) l.removeEventListener("change", rappel);
  };
}

const portraitAuDoigt = () => correspond(PORTRAIT) && correspond(GROSSIER);

export function GardePortrait({ pourquoi, children }: { readonly pourquoi: ReactNode; readonly children?: ReactNode }) {
  const bloque = useSyncExternalStore(abonner, portraitAuDoigt, () => false);
  const atelier = atelierOuvertObserve();
  if (!bloque || atelier) return <>{children}</>;
  return (
    <div className="garde-portrait" role="status">
      <TabletSmartphone size={40} strokeWidth={1.5} className="garde-portrait-icone" aria-hidden />
      <h2 className="garde-portrait-titre">{traduire("Tourne ton iPad")}</h2>
      <p className="garde-portrait-pourquoi">{pourquoi}</p>
      <p className="garde-portrait-note">
        {traduire("Le portrait reste ouvert là où il sert vraiment : la lecture d'un cours dans l'atelier.")}
      </p>
    </div>
  );
}
