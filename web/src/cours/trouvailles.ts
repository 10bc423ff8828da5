// What the last look at the course folder found, for the whole window: files
// the program does not know yet, copies of known documents, and documents
// edited outside. Every library page draws it (a banner, a dialog); one scan
// of "Cours" serves both finders of a look, and a look that finds what the
// store already holds publishes nothing, so the pages do not draw again.
//
//   awake ──"Plus tard"──▶ asleep ──window focus──▶ awake (and a new look)
//
// A look while one runs joins it.
import type { FichierInconnu, FichierModifie, ScanIndexe } from "./decouverte";

export interface Trouvaille {
  readonly nouveaux: readonly FichierInconnu[];
  readonly doublons: readonly FichierInconnu[];
  readonly modifies: readonly FichierModifie[];
}

export interface EtatTrouvailles {
  readonly trouvaille: Trouvaille;
  /** The banner sleeps until the next focus. */
  readonly sommeil: boolean;
}

export interface AccesTrouvailles {
  scanner(): Promise<ScanIndexe>;
  findUnknownCourseFiles(scan: ScanIndexe): Promise<FichierInconnu[]>;
  findChangedCourseFiles(scan: ScanIndexe): Promise<FichierModifie[]>;
  /** Calls `rappel` each time the window gains focus. */
  surFocus(rappel: () => void): void;
}

export const TROUVAILLE_VIDE: Trouvaille = { nouveaux: [], doublons: [], modifies: [] };

/** Whether there is something to offer: new or changed files (duplicates alone do not count). */
export function aDesTrouvailles(t: Trouvaille): boolean {
  return t.nouveaux.length > 0 || t.modifies.length > 0;
}

function signature(t: Trouvaille): string {
  const f = (x: FichierInconnu): string => `${x.rel}\u0001${x.size}\u0001${x.modified}\u0001${x.doublon?.genre ?? ""}\u0001${x.destLabel}`;
  return [
    t.nouveaux.map(f).join("\u0000"),
    t.doublons.map(f).join("\u0000"),
    t.modifies.map((m) => `${m.docId}\u0001${m.size}\u0001${m.modified}`).join("\u0000"),
  ].join("\u0002");
}

export function creerTrouvailles(acces: AccesTrouvailles) {
  let etat: EtatTrouvailles = { trouvaille: TROUVAILLE_VIDE, sommeil: false };
  let signee = signature(TROUVAILLE_VIDE);
  const abonnes = new Set<() => void>();
  let enCours: Promise<Trouvaille> | null = null;
  let demarre = false;

  function publier(patch: Partial<EtatTrouvailles>): void {
    etat = { ...etat, ...patch };
    signee = signature(etat.trouvaille);
    for (const f of [...abonnes]) {
      try {
        f();
      } catch (erreur) {
        console.error("[docs] abonné des trouvailles", erreur);
      }
    }
  }

  /** Looks at the course folder once (a call while a look runs joins it); answers what was found. */
  function chercherTrouvailles(): Promise<Trouvaille> {
    enCours ??= (async () => {
      try {
        const scan = await acces.scanner();
        const [inconnus, modifies] = await Promise.all([acces.findUnknownCourseFiles(scan), acces.findChangedCourseFiles(scan)]);
        const trouvaille: Trouvaille = {
          nouveaux: inconnus.filter((f) => f.doublon === null),
          doublons: inconnus.filter((f) => f.doublon !== null),
          modifies,
        };
        if (signature(trouvaille) !== signee) publier({ trouvaille });
        return etat.trouvaille;
      } finally {
        enCours = null;
      }
    })();
    return enCours;
  }

  function retirerTrouvailles(chemins: Iterable<string>): void {
    const partis = new Set(chemins);
    const nouveaux = etat.trouvaille.nouveaux.filter((f) => !partis.has(f.rel));
    if (nouveaux.length !== etat.trouvaille.nouveaux.length) publier({ trouvaille: { ...etat.trouvaille, nouveaux } });
  }

  function viderModifies(): void {
    if (etat.trouvaille.modifies.length > 0) publier({ trouvaille: { ...etat.trouvaille, modifies: [] } });
  }

  function endormirTrouvailles(): void {
    if (!etat.sommeil) publier({ sommeil: true });
  }

  function reveillerTrouvailles(): void {
    if (etat.sommeil) publier({ sommeil: false });
  }

  /** Once per window: a look now, and on every focus the store wakes and looks again. */
  function demarrerTrouvailles(): void {
    if (demarre) return;
    demarre = true;
    acces.surFocus(() => {
      reveillerTrouvailles();
      chercherTrouvailles().catch((erreur: unknown) => console.error("[docs] recherche des fichiers du dossier", erreur));
    });
    chercherTrouvailles().catch((erreur: unknown) => console.error("[docs] recherche des fichiers du dossier", erreur));
  }

  return {
    chercherTrouvailles,
    retirerTrouvailles,
    viderModifies,
    endormirTrouvailles,
    reveillerTrouvailles,
    demarrerTrouvailles,
    abonnerTrouvailles(f: () => void): () => void {
      abonnes.add(f);
      return () => abonnes.delete(f);
    },
    etatTrouvailles: (): EtatTrouvailles => etat,
  };
}


