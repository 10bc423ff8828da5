// Joining iCloud Drive: the plain move of the vault, and the linking of a
// device that already holds courses with an iCloud side that holds others.
//
// What must stay true:
//  1. The preview writes nothing anywhere: its engine has no presence file,
//     its transport refuses to write and deletes nothing, its base lives in
//     memory and is dropped afterwards.
//  2. A plain move is refused when both sides hold courses: only the plan
//     avoids duplicating every year, subject, document and deck.
//  3. Files the move had to copy under another name are followed in
//     `docFiles` before the database opens again, so a document never opens
//     the other device's file.
import type { EtatICloud, RapportICloud } from "../lib/bridge";
import { executerParTranches, parcourirParTranches } from "../lib/tranches";
import { SYNC_TABLE_NAMES, instantIso, type LocalDbState, type LocalOp, type TableName } from "../db";
import { creerLien, type BaseLien, type TransportJournal } from "./lien";
import { registreEnMemoire } from "./registre";
import { META_SYNCHRONISEES, type Ligne } from "./ops";
import {
  aDesDonnees,
  docFilesRenommes,
  ecrituresDeLiaisonPasAPas,
  exclusionsDeLiaison,
  metaDeLiaison,
  type EtatCote,
  type PlanLiaison,
} from "./plan-liaison";

/** The meta values of this device that the linking reads. */
export const META_LIAISON = ["docFiles", "deckDirs", "docFingerprints", "annote.projection"] as const;

export const ECRITURE_REFUSEE_APERCU = "l'aperçu n'écrit rien dans iCloud";

export interface DependancesRattachement {
  localDB: {
    valeurs(table: TableName): Iterable<unknown>;
    getMeta(cle: string): Promise<unknown>;
    setMeta(cle: string, valeur: unknown): Promise<void>;
    put(table: TableName, row: Ligne): Promise<void>;
    delete(table: TableName, id: string): Promise<void>;
  };
  withBulkWrites<R>(fn: () => R | Promise<R>): Promise<R>;
  flushLocalWrites(): Promise<void>;
  signalerMetaDistante(cle: string, valeur: unknown): void;
  initLocalDB(): Promise<LocalDbState>;
  setVaultRoot(chemin: string): void;
  etatICloud(): Promise<EtatICloud>;
  activerICloud(exclure?: readonly string[]): Promise<RapportICloud>;
  /** The journals of the iCloud container, read only by the preview. */
  transportConteneur(): TransportJournal;
  /** The vault synchronisation run, started without waiting after linking. */
  synchroniser(): Promise<unknown>;
  traduire(cle: string, params?: Record<string, string | number>): string;
  pluriel(n: number, singulier: string, plurielFr: string): string;
  maintenant?: () => number;
}

export function creerRattachement(deps: DependancesRattachement) {
  const maintenant = deps.maintenant ?? Date.now;

  function localADesDonnees(): boolean {
    return aDesDonnees((t) => deps.localDB.valeurs(t as TableName) as Iterable<Ligne>);
  }

  /** After the move: follow renamed files, then open the container's device-local database. */
  async function rouvrir(rapport: RapportICloud): Promise<void> {
    if (rapport.renommes?.length) {
      const avant = await deps.localDB.getMeta("docFiles");
      const apres = docFilesRenommes(avant, rapport.renommes);
      if (apres !== avant) {
        await deps.localDB.setMeta("docFiles", apres);
        deps.signalerMetaDistante("docFiles", apres);
      }
    }
    await deps.flushLocalWrites();
    deps.setVaultRoot(rapport.root);
    const etat = await deps.initLocalDB();
    if (etat.status !== "ready") {
      throw new Error(
        (etat.status === "error" && etat.message) || deps.traduire("le coffre iCloud ne s'est pas rouvert"),
      );
    }
  }

  async function passerDansICloud(): Promise<RapportICloud> {
    const etat = await deps.etatICloud();
    if (etat.donneesPresentes && !etat.actif && localADesDonnees()) {
      throw new Error(
        deps.traduire(
          "Cet appareil et ton iCloud ont chacun leurs cours : il faut passer par l'aperçu de la fusion pour les relier sans doublon.",
        ),
      );
    }
    await deps.flushLocalWrites();
    const rapport = await deps.activerICloud([]);
    await rouvrir(rapport);
    return rapport;
  }

  async function etatIci(): Promise<EtatCote> {
    // Every table's rows at one moment, then their copies (over a million
    // rows on a large side) made in short tasks.
    const lues = SYNC_TABLE_NAMES.map((t): [string, Ligne[]] => [t, [...(deps.localDB.valeurs(t) as Iterable<Ligne>)]]);
    const tables = await executerParTranches(copiesDesLignes(lues));
    const meta: Record<string, unknown> = {};
    for (const cle of META_LIAISON) {
      const v = await deps.localDB.getMeta(cle);
      if (v !== undefined) meta[cle] = v;
    }
    return { tables, meta };
  }

  async function lireICloudAvantLiaison(progres?: (faits: number, total: number) => void): Promise<EtatCote> {
    const conteneur = deps.transportConteneur();
    const transport: TransportJournal = {
      lister: () => conteneur.lister(),
      lire: (appareil, nom) => conteneur.lire(appareil, nom),
      ecrire: () => Promise.reject(new Error(deps.traduire(ECRITURE_REFUSEE_APERCU))),
      supprimer: () => Promise.resolve(0),
    };
    const lignes = new Map<string, Map<string, Ligne>>(SYNC_TABLE_NAMES.map((t) => [t, new Map()]));
    const meta = new Map<string, unknown>();
    const registre = registreEnMemoire();
    const base: BaseLien = {
      tables: SYNC_TABLE_NAMES,
      ligne: (table, id) => lignes.get(table)?.get(id),
      lignes: (table) => lignes.get(table)?.values() ?? [],
      appliquer: (ecritures: LocalOp[], avec) => {
        for (const e of ecritures) {
          const m = lignes.get(e.table);
          if (!m) continue;
          if (e.kind === "put") m.set(String(e.row.id), { ...e.row });
          else m.delete(e.id);
        }
        for (const [cle, valeur] of avec?.meta ?? []) meta.set(cle, valeur);
        if (avec?.registre) registre.appliquer(avec.registre);
        return Promise.resolve();
      },
      getMeta: (cle) => Promise.resolve(meta.get(cle)),
      setMetaBrut: (cle, valeur) => {
        meta.set(cle, valeur);
        return Promise.resolve();
      },
      enregistrer: (r) => {
        registre.appliquer(r);
        return Promise.resolve();
      },
      instructions: () => [],
      registre: registre.lecture,
    };
    const moteur = creerLien({ moi: { id: "apercu-liaison", nom: "aperçu" }, transport, base, presence: false, maintenant });
    const bilan = await moteur.tirer(progres);
    if (bilan.enAttente > 0) {
      throw new Error(
        deps.pluriel(
          bilan.enAttente,
          "iCloud n'a pas fini d'apporter ce que ton autre appareil y a mis ({n} envoi en route). Laisse l'application ouverte une minute, connectée à Internet, puis réessaie : relier maintenant risquerait des doublons.",
          "iCloud n'a pas fini d'apporter ce que ton autre appareil y a mis ({n} envois en route). Laisse l'application ouverte une minute, connectée à Internet, puis réessaie : relier maintenant risquerait des doublons.",
        ),
      );
    }
    const tables: Record<string, Ligne[]> = {};
    for (const [t, m] of lignes) tables[t] = [...m.values()];
    const metaSortie: Record<string, unknown> = {};
    for (const cle of Object.keys(META_SYNCHRONISEES)) if (meta.has(cle)) metaSortie[cle] = meta.get(cle);
    return { tables, meta: metaSortie };
  }

  async function relierAvecFusion(ici: EtatCote, plan: PlanLiaison): Promise<RapportICloud> {
    await deps.flushLocalWrites();
    const rapport = await deps.activerICloud(exclusionsDeLiaison(plan, ici));
    const instant = instantIso(maintenant());
    // A large side holds over a million rows: the writes are made, then
    // written, in short tasks, so that the window keeps drawing.
    const ecritures = await executerParTranches(ecrituresDeLiaisonPasAPas(plan, ici, instant));
    await deps.withBulkWrites(() =>
      parcourirParTranches(ecritures, (e) =>
        e.kind === "put" ? deps.localDB.put(e.table as TableName, e.row) : deps.localDB.delete(e.table as TableName, e.id),
      ),
    );
    const meta = metaDeLiaison(plan, ici.meta);
    if ("docFiles" in meta) meta.docFiles = docFilesRenommes(meta.docFiles, rapport.renommes);
    for (const [cle, valeur] of Object.entries(meta)) {
      await deps.localDB.setMeta(cle, valeur);
      deps.signalerMetaDistante(cle, valeur);
    }
    // The renamed files are already followed above.
    await rouvrir({ ...rapport, renommes: [] });
    deps.synchroniser().catch((erreur: unknown) => console.error("[iCloud] rangement", erreur));
    return rapport;
  }

  return { passerDansICloud, etatIci, lireICloudAvantLiaison, relierAvecFusion, localADesDonnees };
}

export type Rattachement = ReturnType<typeof creerRattachement>;

function* copiesDesLignes(lues: readonly [string, Ligne[]][]): Generator<void, Record<string, Ligne[]>> {
  const tables: Record<string, Ligne[]> = {};
  let fait = 0;
  for (const [table, lignes] of lues) {
    const copies: Ligne[] = [];
    for (const r of lignes) {
      copies.push({ ...r });
      if (++fait % 4096 === 0) yield;
    }
    tables[table] = copies;
  }
  return tables;
}
