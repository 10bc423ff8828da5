// An engine's inputs held in memory, for tests whose point is the engine
// itself: a journal folder shared by several devices (files kept as text,
// some marked as still arriving) and a base of rows and meta values that
// records what the engine applied.
import type { JournalAppareil } from "../../src/lib/bridge";
import { SYNC_TABLE_NAMES, type LocalOp } from "../../src/db";
import { registreEnMemoire, type BaseLien, type RegistreEnMemoire, type TransportJournal } from "../../src/sync";

export interface DossierJournal {
  fichiers: Map<string, Map<string, string>>;
  /** "appareil/nom" of files that exist only as placeholders. */
  enRoute: Set<string>;
  /** "appareil/nom" whose reading fails with this text. */
  echecs: Map<string, string>;
  transport(): TransportJournal;
  poser(appareil: string, nom: string, corps: unknown): void;
}

export function dossierJournal(): DossierJournal {
  const fichiers = new Map<string, Map<string, string>>();
  const enRoute = new Set<string>();
  const echecs = new Map<string, string>();
  const dossier = (a: string): Map<string, string> => {
    let d = fichiers.get(a);
    if (!d) fichiers.set(a, (d = new Map()));
    return d;
  };
  return {
    fichiers,
    enRoute,
    echecs,
    poser(appareil, nom, corps) {
      dossier(appareil).set(nom, typeof corps === "string" ? corps : JSON.stringify(corps));
    },
    transport: () => ({
      lister: (): Promise<JournalAppareil[]> =>
        Promise.resolve(
          [...fichiers.keys()].sort().map((appareil) => ({
            appareil,
            fichiers: [...dossier(appareil).keys()].sort().map((nom) => ({ nom, pret: !enRoute.has(`${appareil}/${nom}`) })),
          })),
        ),
      ecrire: (appareil, nom, texte) => {
        dossier(appareil).set(nom, texte);
        return Promise.resolve();
      },
      lire: (appareil, nom) => {
        const echec = echecs.get(`${appareil}/${nom}`);
        if (echec) return Promise.reject(echec);
        const texte = fichiers.get(appareil)?.get(nom);
        return texte === undefined ? Promise.reject("No such file or directory") : Promise.resolve(texte);
      },
      supprimer: (appareil, noms) => {
        let n = 0;
        for (const nom of noms) if (fichiers.get(appareil)?.delete(nom)) n += 1;
        return Promise.resolve(n);
      },
    }),
  };
}

export interface BaseMemoire extends BaseLien {
  lignesDe: Map<string, Map<string, Record<string, unknown>>>;
  meta: Map<string, unknown>;
  /** Every list of writes handed to `appliquer`. */
  appliquees: LocalOp[][];
  /** The engine's bookkeeping. */
  tenu: RegistreEnMemoire;
}

export function baseMemoire(): BaseMemoire {
  const lignesDe = new Map<string, Map<string, Record<string, unknown>>>(SYNC_TABLE_NAMES.map((t) => [t, new Map()]));
  const meta = new Map<string, unknown>();
  const appliquees: LocalOp[][] = [];
  const tenu = registreEnMemoire();
  const table = (t: string) => {
    const m = lignesDe.get(t);
    if (!m) throw new Error(`table locale inconnue : ${t}`);
    return m;
  };
  return {
    lignesDe,
    meta,
    appliquees,
    tenu,
    tables: SYNC_TABLE_NAMES,
    ligne: (t, id) => table(t).get(id),
    lignes: (t) => table(t).values(),
    appliquer(ecritures, avec) {
      if (ecritures.length > 0) appliquees.push(ecritures);
      for (const e of ecritures) {
        if (e.kind === "put") table(e.table).set(String(e.row.id), e.row);
        else table(e.table).delete(e.id);
      }
      for (const [cle, valeur] of avec?.meta ?? []) meta.set(cle, JSON.parse(JSON.stringify(valeur ?? null)) as unknown);
      if (avec?.registre) tenu.appliquer(avec.registre);
      return Promise.resolve();
    },
    enregistrer(registre) {
      tenu.appliquer(registre);
      return Promise.resolve();
    },
    instructions: () => [],
    registre: tenu.lecture,
    // Through JSON, as the store keeps it.
    getMeta: (cle) => Promise.resolve(meta.has(cle) ? (JSON.parse(JSON.stringify(meta.get(cle))) as unknown) : undefined),
    setMetaBrut(cle, valeur) {
      if (valeur === undefined) meta.delete(cle);
      else meta.set(cle, JSON.parse(JSON.stringify(valeur)) as unknown);
      return Promise.resolve();
    },
  };
}

/** The operations of every file of a device that holds any, in name order. */
export function opsDe(dossier: DossierJournal, appareil: string): Record<string, unknown>[] {
  const d = dossier.fichiers.get(appareil) ?? new Map<string, string>();
  return [...d.keys()]
    .sort()
    .filter((n) => n !== "presence.zst" && d.get(n) !== "")
    .flatMap((n) => (JSON.parse(d.get(n) ?? "{}") as { ops: Record<string, unknown>[] }).ops);
}
