// Which sections of a grouped list are collapsed, kept per list in page
// storage as a JSON array of section keys. An unreadable value gives nothing
// collapsed; a refused write leaves the state on screen as toggled.
import { useCallback, useState } from "react";
import { ecrireStockage, lireStockageJson } from "../stockage";

function lire(cle: string): ReadonlySet<string> {
  const brut = lireStockageJson(cle);
  return new Set(Array.isArray(brut) ? brut.filter((x): x is string => typeof x === "string") : []);
}

/** The collapsed section keys stored under `cle`, and a toggle for one key. */
export function sectionsRepliees(cle: string): readonly [ReadonlySet<string>, (section: string) => void] {
  const [etat, setEtat] = useState(() => ({ cle, replies: lire(cle) }));
  // Another list key on the same component reads its own set.
  const replies = etat.cle === cle ? etat.replies : lire(cle);
  const basculer = useCallback(
    (section: string) => {
      setEtat((avant) => {
        const suivant = new Set(avant.cle === cle ? avant.replies : lire(cle));
        if (suivant.has(section)) suivant.delete(section);
        else suivant.add(section);
        ecrireStockage(cle, JSON.stringify([...suivant]));
        return { cle, replies: suivant };
      });
    },
    [cle],
  );
  return [replies, basculer] as const;
}
