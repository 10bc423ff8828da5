// Replication inside one window: whether it runs at all, the device's
// journal identity, the engine tied to the local database and to the journal
// commands, the timers (writes, pulls, fingerprint polls, iCloud checks), the
// window going hidden or away, and the link state that screens read.
//
// What must stay true:
//  1. Writes made before the engine exists are not lost: the observers are
//     registered once, at once, and hold what they see until the engine is
//     built (or drop it when the vault is not in iCloud Drive).
//  2. Only the main window pulls, publishes, compacts and polls; a secondary
//     window records and writes its own operations, and the main window
//     adopts what it left.
//  3. One pull at a time per window; failures land in `erreur`, never in the
//     interface as a throw, and the next tick or event retries.
//  4. Adoption of files found in the vault waits for a first successful pull
//     with nothing still arriving: before that, another device's rows may
//     already describe those files.
//
//   no engine ──demarrerICloud, iCloud active──▶ engine running
//      ▲                                              │
//      └──────── arreterLien (next demarrerICloud) ◀──┘
import type { BilanEnvois, EtatICloud } from "../lib/bridge";
import { instantIso, mesurer, type LocalOp, type NoteDeJournal } from "../db";
import { creerLien, type BaseLien, type BilanTirage, type GroupeLien, type Lien, type TransportJournal } from "./lien";
import { META_SYNCHRONISEES, type PresenceAppareil } from "./ops";
import { noterPrise } from "../lib/prises";

export const PERIODE_TIRAGE = 10_000;
export const DELAI_ENVOI = 500;
export const PERIODE_EMPREINTE = 1_500;
export const PERIODE_CONTROLE = 30_000;
export const CLE_APPAREIL = "lien.appareil";
export const CLE_DOCS_VENUS = "lien.docsVenus";

export interface EtatLien {
  connu: boolean;
  icloud: EtatICloud | null;
  appareils: PresenceAppareil[];
  dernierTirage: string | null;
  enAttente: number;
  envois: BilanEnvois | null;
  erreur: string | null;
  /** Files applied out of files to read while a pull runs; null otherwise. */
  tirage: { faits: number; total: number } | null;
}

export const ETAT_LIEN_INITIAL: EtatLien = {
  connu: false,
  icloud: null,
  appareils: [],
  dernierTirage: null,
  enAttente: 0,
  envois: null,
  erreur: null,
  tirage: null,
};

export type Adoption = { ok: true } | { ok: false; raison: string };

export interface IdentiteAppareil {
  id: string;
  nom: string;
}

/** What the link needs of the window's local database. */
export interface BaseLiaison {
  localDB: {
    getSync(table: "documents", id: string): unknown;
    getMeta(cle: string): Promise<unknown>;
    setMeta(cle: string, valeur: unknown): Promise<void>;
  };
  observerLesEcritures(rappel: ((ops: LocalOp[]) => NoteDeJournal | null) | null): void;
  observerLaMeta(cles: Iterable<string>, rappel: ((cle: string, ancien: unknown, nouveau: unknown) => NoteDeJournal | null) | null): void;
  notifierChangement(): void;
}

export interface DependancesLiaison {
  base: BaseLiaison;
  /** The engine's base over the same database (its `appliquer` wrapped by the link). */
  baseLien: BaseLien;
  transport: TransportJournal;
  etatICloud(): Promise<EtatICloud & { nomAppareil?: string }>;
  icloudEnvois(): Promise<BilanEnvois>;
  toutTelecharger(): Promise<number>;
  journalEmpreinte(moi: string): Promise<string>;
  /** Translated texts (French keys). */
  traduire(cle: string, params?: Record<string, string | number>): string;
  pluriel(n: number, singulier: string, plurielFr: string): string;
  /** Read when replication starts: the window's kind is known only after start-up. */
  secondaire(): boolean;
  /** The window's visibility and departure. */
  page: {
    visible(): boolean;
    surVisibilite(rappel: () => void): void;
    surDepart(rappel: () => void): void;
  };
  maintenant?: () => number;
  uuid?: () => string;
  /** Coherence after a pull that applied something. */
  suivreLesFusions(): Promise<unknown>;
  reunirLesEquivalents(): Promise<unknown>;
}

function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

function uuidParDefaut(): string {
  const c = (globalThis as { crypto?: { randomUUID?: () => string } }).crypto;
  if (typeof c?.randomUUID === "function") return c.randomUUID();
  return `${Math.random().toString(36).slice(2)}${Date.now().toString(36)}`;
}

/** A device id that passes the journal name rule. */
export function idAppareil(uuid: string): string {
  return uuid.replace(/[^A-Za-z0-9-]/g, "").slice(0, 40);
}

export function creerLiaison(deps: DependancesLiaison) {
  const { base, transport } = deps;
  const maintenant = deps.maintenant ?? Date.now;
  const uuid = deps.uuid ?? uuidParDefaut;
  let suffixe: string | undefined;
  let suffixeFixe = false;
  // Once per page load: a secondary window keeps its buffer keys across restarts of the link.
  function suffixeDeFenetre(): string | undefined {
    if (!suffixeFixe) {
      suffixeFixe = true;
      suffixe = deps.secondaire() ? uuid().replace(/[^A-Za-z0-9]/g, "").slice(0, 8) : undefined;
    }
    return suffixe;
  }

  // ---- Link state ----

  let etat: EtatLien = ETAT_LIEN_INITIAL;
  const abonnes = new Set<(e: EtatLien) => void>();
  function changer(patch: Partial<EtatLien>): void {
    etat = { ...etat, ...patch };
    for (const abonne of [...abonnes]) {
      try {
        abonne(etat);
      } catch (erreur) {
        console.error("[iCloud] abonné", erreur);
      }
    }
  }

  // ---- Observers: registered once, holding changes until an engine exists ----

  type Note = { ecritures: LocalOp[] } | { cle: string; ancien: unknown; nouveau: unknown };
  let moteur: Lien | null = null;
  let retenues: Note[] | null = [];
  // With an engine, what it records of a change is stored in the change's
  // own transaction (the note it answers); before, the change is held and
  // recorded, then stored on its own, once the engine exists.
  function noter(note: Note): NoteDeJournal | null {
    if (moteur) {
      const journal =
        "ecritures" in note ? moteur.enregistrerEcritures(note.ecritures) : moteur.enregistrerMeta(note.cle, note.ancien, note.nouveau);
      planifierEnvoi();
      return journal;
    }
    retenues?.push(note);
    return null;
  }
  let observateurs = false;
  function observer(): void {
    if (observateurs) return;
    observateurs = true;
    base.observerLesEcritures((ecritures) => noter({ ecritures }));
    base.observerLaMeta(Object.keys(META_SYNCHRONISEES), (cle, ancien, nouveau) => noter({ cle, ancien, nouveau }));
  }

  // ---- Documents that arrived from another device ----

  let docsVenus = new Set<string>();
  async function chargerDocsVenus(): Promise<void> {
    const v = await base.localDB.getMeta(CLE_DOCS_VENUS);
    docsVenus = new Set(Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : []);
  }

  function documentsNouveaux(ecritures: readonly LocalOp[]): string[] {
    return ecritures
      .filter((e) => e.kind === "put" && e.table === "documents" && !base.localDB.getSync("documents", String(e.row.id)))
      .map((e) => (e.kind === "put" ? String(e.row.id) : ""));
  }

  async function noterDocsVenus(nouveaux: readonly string[]): Promise<void> {
    if (nouveaux.length === 0) return;
    for (const id of nouveaux) docsVenus.add(id);
    await base.localDB.setMeta(CLE_DOCS_VENUS, [...docsVenus]);
  }

  async function appliquerArrivees(ecritures: LocalOp[], avec?: Parameters<BaseLien["appliquer"]>[1]): Promise<void> {
    const nouveaux = documentsNouveaux(ecritures);
    await deps.baseLien.appliquer(ecritures, avec);
    await noterDocsVenus(nouveaux);
  }

  /** A group of pulled files, its new documents noted once it has landed. */
  function groupeArrivees(): GroupeLien | null {
    const groupe = deps.baseLien.groupe?.();
    if (!groupe) return null;
    const nouveaux: string[] = [];
    return {
      appliquer: (ecritures, avec) => {
        for (const id of documentsNouveaux(ecritures)) nouveaux.push(id);
        return groupe.appliquer(ecritures, avec);
      },
      terminer: async () => {
        await groupe.terminer();
        await noterDocsVenus(nouveaux);
      },
    };
  }

  async function marquerDocsArrives(ids: readonly string[]): Promise<void> {
    let change = false;
    for (const id of ids) change = docsVenus.delete(id) || change;
    if (change) await base.localDB.setMeta(CLE_DOCS_VENUS, [...docsVenus]);
  }

  // ---- Identity ----

  async function identite(nomAppareil: string | undefined): Promise<IdentiteAppareil> {
    const stockee = await base.localDB.getMeta(CLE_APPAREIL);
    if (estObjet(stockee) && typeof stockee.id === "string" && typeof stockee.nom === "string" && stockee.id !== "") {
      return { id: stockee.id, nom: stockee.nom };
    }
    const nouvelle = { id: idAppareil(uuid()), nom: nomAppareil?.trim() || "Appareil" };
    await base.localDB.setMeta(CLE_APPAREIL, nouvelle);
    return nouvelle;
  }

  // ---- Timers and the running engine ----

  let minuteurEnvoi: ReturnType<typeof setTimeout> | null = null;
  let minuteurTirage: ReturnType<typeof setInterval> | null = null;
  let minuteurEmpreinte: ReturnType<typeof setInterval> | null = null;
  let tirageEnCours = false;
  let dernierControle = 0;
  let moi: IdentiteAppareil | null = null;
  let generation = 0;

  function arreterLien(): void {
    generation += 1;
    moteur = null;
    retenues = [];
    if (minuteurEnvoi) clearTimeout(minuteurEnvoi);
    if (minuteurTirage) clearInterval(minuteurTirage);
    if (minuteurEmpreinte) clearInterval(minuteurEmpreinte);
    minuteurEnvoi = minuteurTirage = minuteurEmpreinte = null;
    changer({ envois: null, appareils: [], dernierTirage: null, enAttente: 0, tirage: null });
  }

  function planifierEnvoi(): void {
    if (minuteurEnvoi) clearTimeout(minuteurEnvoi);
    minuteurEnvoi = setTimeout(() => {
      minuteurEnvoi = null;
      moteur?.vider().catch((erreur: unknown) =>
        changer({ erreur: deps.traduire("Envoi vers iCloud en échec : {erreur}", { erreur: String(erreur) }) }),
      );
    }, DELAI_ENVOI);
  }

  async function controlerICloud(force = false): Promise<void> {
    if (!moteur || deps.secondaire()) return;
    const t = maintenant();
    if (!force && t - dernierControle < PERIODE_CONTROLE) return;
    dernierControle = t;
    deps.toutTelecharger().catch(() => undefined);
    try {
      changer({ envois: await deps.icloudEnvois() });
    } catch {
      // The report stays as it was.
    }
  }

  async function tirerMaintenant(): Promise<void> {
    const lien = moteur;
    if (!lien || deps.secondaire() || tirageEnCours) return;
    tirageEnCours = true;
    try {
      await lien.vider();
      const debut = performance.now();
      const bilan: BilanTirage = await lien.tirer((faits, total) => changer({ tirage: { faits, total } }));
      // For the pull's benchmark in the window (bench/journal_window.mjs).
      if (bilan.lus > 0) mesurer("tirage", debut);
      if (lien !== moteur) return;
      changer({
        appareils: bilan.appareils,
        enAttente: bilan.enAttente,
        dernierTirage: instantIso(maintenant()),
        tirage: null,
        erreur:
          bilan.illisibles > 0
            ? deps.pluriel(
                bilan.illisibles,
                "{n} envoi de ton autre appareil illisible pour l'instant, réessayé au prochain passage.",
                "{n} envois de ton autre appareil illisibles pour l'instant, réessayés au prochain passage.",
              )
            : null,
      });
      if (bilan.appliquees > 0) {
        try {
          await fusionnerDoublonsICloud();
        } catch (erreur) {
          console.error("[iCloud] doublons", erreur);
        }
        try {
          await deps.suivreLesFusions();
          if (adoptionPermise().ok) await deps.reunirLesEquivalents();
        } catch (erreur) {
          console.error("[iCloud] cohérence", erreur);
        }
        base.notifierChangement();
      }
      await controlerICloud();
    } catch (erreur) {
      changer({ tirage: null, erreur: deps.traduire("Lecture d'iCloud en échec : {erreur}", { erreur: String(erreur) }) });
    } finally {
      tirageEnCours = false;
    }
  }

  let fusionnerDoublonsICloud: () => Promise<unknown> = () => Promise.resolve();

  let ecouteVisibilite = false;
  function ecouterLaPage(): void {
    if (ecouteVisibilite) return;
    ecouteVisibilite = true;
    deps.page.surVisibilite(() => {
      if (!deps.page.visible()) {
        moteur?.vider().catch(() => undefined);
      } else {
        void tirerMaintenant();
        void controlerICloud(true);
      }
    });
    if (deps.secondaire()) deps.page.surDepart(() => void moteur?.vider().catch(() => undefined));
  }

  async function demarrerICloud(): Promise<void> {
    arreterLien();
    observer();
    const ici = generation;
    let reponse: EtatICloud & { nomAppareil?: string };
    try {
      reponse = await deps.etatICloud();
    } catch {
      changer({ connu: true, icloud: null });
      retenues = null;
      return;
    }
    if (ici !== generation) return;
    changer({ connu: true, icloud: reponse });
    if (!reponse.actif) {
      retenues = null;
      return;
    }
    moi = await identite(reponse.nomAppareil);
    await chargerDocsVenus();
    if (ici !== generation) return;
    const lien = creerLien({
      moi,
      transport,
      base: { ...deps.baseLien, appliquer: appliquerArrivees, groupe: groupeArrivees },
      fenetre: suffixeDeFenetre(),
      maintenant,
    });
    // Changes are recorded with the engine once it knows every stored
    // tombstone: a row made again after a deletion it applied is stamped after it.
    try {
      await lien.pret();
    } catch (erreur) {
      console.error("[iCloud] horloges", erreur);
    }
    if (ici !== generation) return;
    moteur = lien;
    for (const note of retenues ?? []) {
      if ("ecritures" in note) lien.noterEcritures(note.ecritures);
      else lien.noterMeta(note.cle, note.ancien, note.nouveau);
    }
    if (retenues?.length) planifierEnvoi();
    retenues = null;
    ecouterLaPage();
    if (deps.secondaire()) return;

    await lien.reprendreLesAutresFenetres().catch(() => 0);
    try {
      await lien.publierInstantane();
    } catch (erreur) {
      changer({ erreur: deps.traduire("Publication dans iCloud en échec : {erreur}", { erreur: String(erreur) }) });
    }
    await tirerMaintenant();
    lien.compacter().catch(() => 0);
    await controlerICloud(true);
    if (ici !== generation) return;

    minuteurTirage = setInterval(() => {
      if (deps.page.visible()) void tirerMaintenant();
    }, PERIODE_TIRAGE);
    let empreinte: string | null = null;
    minuteurEmpreinte = setInterval(() => {
      if (tirageEnCours || !deps.page.visible() || !moi) return;
      deps.journalEmpreinte(moi.id).then(
        (texte) => {
          const changee = empreinte !== null && texte !== empreinte;
          empreinte = texte;
          if (changee || etat.enAttente > 0) void tirerMaintenant();
        },
        () => undefined,
      );
    }, PERIODE_EMPREINTE);
  }

  function iCloudActif(): boolean {
    return etat.icloud?.actif === true;
  }

  function adoptionPermise(): Adoption {
    if (!iCloudActif() || !moteur) return { ok: true };
    if (etat.dernierTirage === null) {
      return { ok: false, raison: deps.traduire("Velunara n'a pas encore lu ce que tes autres appareils ont mis dans iCloud.") };
    }
    if (etat.enAttente > 0) {
      return {
        ok: false,
        raison: deps.pluriel(
          etat.enAttente,
          "Ton autre appareil n'a pas fini d'arriver ({n} envoi en route depuis iCloud).",
          "Ton autre appareil n'a pas fini d'arriver ({n} envois en route depuis iCloud).",
        ),
      };
    }
    return { ok: true };
  }

  observer();

  return {
    demarrerICloud,
    arreterLien,
    tirerMaintenant,
    controlerICloud,
    planifierEnvoi,
    etatLien: (): EtatLien => etat,
    abonnerLien(rappel: (e: EtatLien) => void): () => void {
      abonnes.add(rappel);
      return () => abonnes.delete(rappel);
    },
    iCloudActif,
    adoptionPermise,
    docsVenusDAilleurs: (): ReadonlySet<string> => new Set(docsVenus),
    marquerDocsArrives,
    /** Where the merge of documents sharing one file plugs in (a no-op until then). */
    brancherFusionnerDoublonsICloud(f: (() => Promise<unknown>) | null): void {
      if (f) noterPrise("sync.fusionnerDoublonsICloud");
      fusionnerDoublonsICloud = f ?? (() => Promise.resolve());
    },
    /** The engine of this window, for tests and the linking preview. */
    moteur: (): Lien | null => moteur,
  };
}

export type Liaison = ReturnType<typeof creerLiaison>;
