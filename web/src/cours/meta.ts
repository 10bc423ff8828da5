// A meta value that maps keys to vault paths (`docFiles`, `carnetFiles`),
// held in memory after its first read.
//
// What must stay true:
//  1. Only paths that pass the map's check are held: a value written by
//     another device's journal that names something outside the course
//     folder is never acted upon. Refused entries stay in the store as they
//     are (they belong to whoever wrote them) and are logged once.
//  2. The held object is one object for the life of the map: a change
//     reported from elsewhere empties it and refills it in place.
//  3. Every write changes its entries against the stored value (read,
//     change, write in one step), so two writers of different entries never
//     undo each other, whether in this window or another.
import type { AccesMeta } from "./acces";

function objet(valeur: unknown): Record<string, unknown> {
  return valeur !== null && typeof valeur === "object" && !Array.isArray(valeur)
    ? (valeur as Record<string, unknown>)
    : {};
}

export class CarteMeta {
  private readonly tenue: Record<string, string> = {};
  private chargement: Promise<void> | null = null;
  private readonly refuses = new Set<string>();
  private readonly modifier: ReturnType<typeof creerModificateur>;
  // Changes held back by `enLot` (key → new path, or undefined to remove),
  // and the groups on their way to the store.
  private lot: Map<string, string | undefined> | null = null;
  private readonly enVol = new Set<ReadonlyMap<string, string | undefined>>();
  private tailleLot = 50;

  constructor(
    private readonly acces: AccesMeta,
    readonly cle: string,
    private readonly valider: (valeur: unknown) => string | null,
    private readonly zone: string,
  ) {
    this.modifier = creerModificateur(acces, cle);
    acces.ecouterMeta?.(cle, (valeur) => {
      this.remplir(valeur);
      this.chargement = Promise.resolve();
    });
  }

  /** Empties the held object and fills it from `valeur`; answers the entries whose stored form was not current. */
  private remplir(valeur: unknown): Record<string, string> {
    for (const k of Object.keys(this.tenue)) delete this.tenue[k];
    const aReecrire: Record<string, string> = {};
    for (const [k, brut] of Object.entries(objet(valeur))) {
      const chemin = this.valider(brut);
      if (chemin === null) {
        const trace = `${k}\0${String(brut)}`;
        if (!this.refuses.has(trace)) {
          this.refuses.add(trace);
          console.warn(`${this.zone} chemin refusé (${this.cle}) :`, k, brut);
        }
        continue;
      }
      this.tenue[k] = chemin;
      if (chemin !== brut) aReecrire[k] = chemin;
    }
    // Changes of a running group not yet in the store stay in force.
    for (const groupe of [...this.enVol, this.lot ?? new Map<string, string | undefined>()]) {
      for (const [k, chemin] of groupe) {
        if (chemin === undefined) delete this.tenue[k];
        else this.tenue[k] = chemin;
      }
    }
    return aReecrire;
  }

  /** The held object (read from the store the first time; paths in their current form written back). */
  lire(): Promise<Readonly<Record<string, string>>> {
    if (!this.chargement) {
      const chargement = (async () => {
        const aReecrire = this.remplir(await this.acces.getMeta(this.cle));
        if (Object.keys(aReecrire).length > 0) {
          await this.modifier((ancien) => {
            const valeur = { ...ancien };
            for (const [k, chemin] of Object.entries(aReecrire)) if (Object.hasOwn(valeur, k)) valeur[k] = chemin;
            return valeur;
          });
        }
      })();
      this.chargement = chargement;
      chargement.catch(() => {
        if (this.chargement === chargement) this.chargement = null;
      });
    }
    return this.chargement.then(() => this.tenue);
  }

  /** Reads the store again, refilling the held object in place. */
  rafraichir(): Promise<Readonly<Record<string, string>>> {
    this.chargement = null;
    return this.lire();
  }

  /** Forgets what is held (another vault was opened); the next read goes to the store. */
  invalider(): void {
    this.chargement = null;
    for (const k of Object.keys(this.tenue)) delete this.tenue[k];
  }

  /** The held path of one key (after the first read). */
  async chemin(k: string): Promise<string | undefined> {
    return (await this.lire())[k];
  }

  async poser(k: string, chemin: string): Promise<void> {
    const valide = this.valider(chemin);
    if (valide === null) throw new Error(`${this.cle} : chemin refusé : ${chemin}`);
    await this.lire();
    this.tenue[k] = valide;
    await this.ecrire(k, valide);
  }

  async oublier(k: string): Promise<void> {
    await this.lire();
    delete this.tenue[k];
    await this.ecrire(k, undefined);
  }

  /**
   * Runs `travail` with the stored writes of its changes grouped: memory
   * changes at once, the store receives them every `taille` changes and when
   * `travail` ends (or fails). A pass that moves hundreds of files thus
   * writes the map a few times instead of once per file.
   */
  async enLot<R>(travail: () => Promise<R>, taille = 50): Promise<R> {
    if (this.lot) return travail();
    this.lot = new Map();
    this.tailleLot = taille;
    try {
      return await travail();
    } finally {
      try {
        // Changes made while a group is on its way join the next one.
        while (this.lot.size > 0) await this.viderLot();
      } finally {
        this.lot = null;
      }
    }
  }

  private async ecrire(k: string, valeur: string | undefined): Promise<void> {
    if (this.lot) {
      this.lot.set(k, valeur);
      if (this.lot.size >= this.tailleLot) await this.viderLot();
      return;
    }
    await this.appliquer(new Map([[k, valeur]]));
  }

  private async viderLot(): Promise<void> {
    if (!this.lot || this.lot.size === 0) return;
    const changements = this.lot;
    this.lot = new Map();
    this.enVol.add(changements);
    try {
      await this.appliquer(changements);
    } finally {
      this.enVol.delete(changements);
    }
  }

  private appliquer(changements: ReadonlyMap<string, string | undefined>): Promise<unknown> {
    return this.modifier((ancien) => {
      const valeur = { ...ancien };
      let change = false;
      for (const [k, chemin] of changements) {
        if (chemin === undefined) {
          if (Object.hasOwn(valeur, k)) {
            delete valeur[k];
            change = true;
          }
        } else if (valeur[k] !== chemin) {
          valeur[k] = chemin;
          change = true;
        }
      }
      return change ? valeur : null;
    });
  }
}

/** Read-modify-write of an object-valued meta key, through the database's queue when it has one. */
export function creerModificateur(acces: AccesMeta, cle: string) {
  let chaine: Promise<unknown> = Promise.resolve();
  return (calcul: (ancien: Record<string, unknown>) => Record<string, unknown> | null): Promise<unknown> => {
    const enveloppe = (ancien: unknown): { valeur: unknown } | null => {
      const valeur = calcul(objet(ancien));
      return valeur === null ? null : { valeur };
    };
    if (acces.modifierMeta) return acces.modifierMeta(cle, enveloppe);
    const suite = chaine.then(async () => {
      const resultat = enveloppe(await acces.getMeta(cle));
      if (resultat) await acces.setMeta(cle, resultat.valeur);
    });
    chaine = suite.catch(() => undefined);
    return suite;
  };
}
