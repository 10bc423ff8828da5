// The replication engine of one window: this device's writes become journal
// operations, written as compressed files into its own journal folder; the
// other devices' files are read, merged and applied without being journaled
// again. Built from plain inputs (identity, transport, base, clock), so the
// live engine, a preview over an in-memory base and tests share it.
//
// What must stay true:
//  1. One hybrid clock of milliseconds per engine: a tick is max(now,
//     clock + 1), and every valid clock it reads raises it. So a change made
//     after seeing a remote value is later than that value even on a device
//     whose wall clock is behind.
//  2. Pending operations live in the meta store (`lien.tampon[.<w>]`) until
//     written: a window that closes leaves them for the next start.
//  3. Deletions and meta entries of one key keep increasing clocks across the
//     windows of one device: the persist step re-stamps a new operation whose
//     clock does not exceed what another window already used for the key.
//  4. A pull never stops at a bad operation or a damaged file: what cannot be
//     read is counted in `illisibles` and retried, a malformed operation is
//     counted in `ignorees` and skipped, the rest of the file is applied and
//     the file is marked.
//  5. Queued operations (write, pull, snapshot, compaction, adoption) run one
//     at a time on the engine's chain; a failure of one does not stop the next.
//
// The pull, drawn:
//
//   lister ─▶ for each other device ─▶ presence ─▶ for each unmarked file:
//        not ready / arriving ─▶ enAttente     unreadable / not JSON ─▶ illisibles
//        v ≠ 1 ─▶ left for next time           else ─▶ check ─▶ merge ─▶ apply ─▶ mark
//   ─▶ save clocks and marks ─▶ presence of this device (every 10 min)
import type { JournalAppareil } from "../lib/bridge";
import { instantIso, enMillisecondes, type LocalOp, type TableName } from "../db";
import {
  CLE_HLC,
  MARQUES_PAR_SAUVEGARDE,
  PERIODE_PRESENCE,
  SEUIL_COMPACTAGE,
  META_SYNCHRONISEES,
  cleDe,
  cleLigne,
  cleMeta,
  decouperEnvois,
  diffMeta,
  estClockValide,
  fusionnerOps,
  gagnante,
  genreMeta,
  ligneDeCle,
  nomFichier,
  replierMeta,
  validerOp,
  validerPresence,
  valeurEntree,
  type EnvoiJournal,
  type Ligne,
  type OpJournal,
  type PresenceAppareil,
} from "./ops";

/** The marker by which a file still arriving from iCloud Drive is told apart. */
export const MARQUEUR_EN_TELECHARGEMENT = "ICLOUD_EN_TELECHARGEMENT";
export const FICHIER_PRESENCE = "presence.zst";

export interface TransportJournal {
  lister(): Promise<JournalAppareil[]>;
  ecrire(appareil: string, nom: string, texte: string): Promise<void>;
  lire(appareil: string, nom: string): Promise<string>;
  supprimer(appareil: string, noms: readonly string[]): Promise<number>;
}

export interface BaseLien {
  /** The synchronised tables, catalogue order. */
  readonly tables: readonly TableName[];
  ligne(table: TableName, id: string): Ligne | undefined;
  lignes(table: TableName): Iterable<Ligne>;
  /** Applies row writes without journaling them again. */
  appliquer(ecritures: LocalOp[]): Promise<void>;
  getMeta(cle: string): Promise<unknown>;
  /** Writes a meta value without journaling it. */
  setMetaBrut(cle: string, valeur: unknown): Promise<void>;
}

export interface IdentiteJournal {
  id: string;
  nom: string;
}

export interface EntreesLien {
  moi: IdentiteJournal;
  transport: TransportJournal;
  base: BaseLien;
  maintenant?: () => number;
  /** A secondary window's suffix; absent for the main window. */
  fenetre?: string;
  /** False: this engine never writes a presence file. */
  presence?: boolean;
  /** Random fraction for file names (default Math.random). */
  hasard?: () => number;
  /** Lets the page breathe between two files of a pull (default: a zero timeout). */
  ceder?: () => Promise<void>;
}

export interface BilanTirage {
  /** Row writes plus meta entries applied. */
  appliquees: number;
  /** Files applied. */
  lus: number;
  /** Files still arriving. */
  enAttente: number;
  /** Files that could not be read or parsed (retried at the next pull). */
  illisibles: number;
  /** Malformed operations skipped in files that were applied. */
  ignorees: number;
  /** The other devices' presence, in listing order. */
  appareils: PresenceAppareil[];
}

/** Files applied so far out of the files to read. */
export type ProgresTirage = (faits: number, total: number) => void;

/** A change the local database hands over: a row written, or deleted with the clock it had. */
export type Changement = LocalOp;

const CLE_LUS = "lien.lus";
const CLE_FENETRES = "lien.fenetres";
const CLE_INSTANTANE = "lien.instantane";

function estObjet(x: unknown): x is Record<string, unknown> {
  return x !== null && typeof x === "object" && !Array.isArray(x);
}

const cedeParDefaut = (): Promise<void> => new Promise((r) => setTimeout(r, 0));

export function creerLien(entrees: EntreesLien) {
  const { moi, transport, base } = entrees;
  const maintenant = entrees.maintenant ?? Date.now;
  const hasard = entrees.hasard ?? Math.random;
  const ceder = entrees.ceder ?? cedeParDefaut;
  const fenetre = entrees.fenetre;
  const suffixe = fenetre ? `.${fenetre}` : "";
  const cleTampon = `lien.tampon${suffixe}`;
  const cleHorloges = `lien.horloges${suffixe}`;
  const tables: ReadonlySet<string> = new Set(base.tables);

  // ---- Clock ----

  let horloge = 0;
  function lever(t: unknown): void {
    if (estClockValide(t) && t > horloge) horloge = t;
  }
  function tic(): number {
    horloge = Math.max(Math.floor(maintenant()), horloge + 1);
    horlogesModifiees = true;
    return horloge;
  }

  // The clock map is saved only when a key or the clock moved by a tick: with
  // a hundred thousand tombstones it is megabytes, and a row write, which
  // carries its own clock, changes nothing in it.
  const horloges = new Map<string, number>();
  let horlogesChargees = false;
  let horlogesModifiees = false;
  function leverCle(cle: string, at: number): void {
    if (!estClockValide(at)) return;
    if (at > (horloges.get(cle) ?? -1)) {
      horloges.set(cle, at);
      horlogesModifiees = true;
    }
  }

  async function sauverHorloges(): Promise<void> {
    if (!horlogesChargees || !horlogesModifiees) return;
    horlogesModifiees = false;
    try {
      await base.setMetaBrut(cleHorloges, { ...Object.fromEntries(horloges), [CLE_HLC]: horloge });
    } catch (erreur) {
      horlogesModifiees = true;
      throw erreur;
    }
  }

  /**
   * The per-key maximum of every window's stored clock map. This window's
   * own map is left out once loaded: only this engine writes it, so memory
   * already holds all of it.
   */
  async function horlogesStockees(avecLaMienne = !horlogesChargees): Promise<Map<string, number>> {
    const fenetres = await base.getMeta(CLE_FENETRES);
    const cles = new Set(["lien.horloges", cleHorloges]);
    if (Array.isArray(fenetres)) for (const w of fenetres) if (typeof w === "string") cles.add(`lien.horloges.${w}`);
    if (!avecLaMienne) cles.delete(cleHorloges);
    const resultat = new Map<string, number>();
    for (const cle of cles) {
      const carte = await base.getMeta(cle);
      if (!estObjet(carte)) continue;
      for (const [k, v] of Object.entries(carte)) {
        if (estClockValide(v) && v > (resultat.get(k) ?? -1)) resultat.set(k, v);
      }
    }
    return resultat;
  }

  async function rafraichirHorloges(): Promise<void> {
    for (const [k, v] of await horlogesStockees()) {
      if (k === CLE_HLC) lever(v);
      else leverCle(k, v);
    }
  }

  let chargement: Promise<void> | null = null;
  function chargerHorloges(): Promise<void> {
    chargement ??= rafraichirHorloges().then(
      () => {
        horlogesChargees = true;
      },
      (erreur: unknown) => {
        chargement = null;
        throw erreur;
      },
    );
    return chargement;
  }

  // ---- Pending buffer and persist ----

  let tampon: OpJournal[] = [];
  const marquees = new Set<OpJournal>();

  const demarrage: Promise<void> = base.getMeta(cleTampon).then(
    (stocke) => {
      if (!Array.isArray(stocke) || stocke.length === 0) return;
      const repris: OpJournal[] = [];
      for (const brute of stocke) {
        const op = validerOp(brute, tables);
        if (!op) continue;
        lever(op.at);
        if (op.t !== "put") leverCle(cleDe(op), op.at);
        repris.push(op);
      }
      tampon = [...repris, ...tampon];
    },
    (erreur: unknown) => console.error("[lien] tampon illisible", erreur),
  );

  async function persisterUneFois(): Promise<void> {
    if (marquees.size > 0) {
      const stockees = await horlogesStockees(true);
      const precedents = new Map<string, number>();
      for (const op of tampon) {
        if (op.t === "put") continue;
        const k = cleDe(op);
        const p = Math.max(stockees.get(k) ?? 0, precedents.get(k) ?? 0);
        if (marquees.has(op) && op.at <= p) {
          lever(p);
          op.at = tic();
          leverCle(k, op.at);
        }
        precedents.set(k, op.at);
      }
      marquees.clear();
    }
    await base.setMetaBrut(cleTampon, tampon.length ? tampon.map((op) => ({ ...op })) : null);
    await sauverHorloges();
    if (fenetre) {
      const liste = await base.getMeta(CLE_FENETRES);
      const fenetres = Array.isArray(liste) ? liste.filter((w): w is string => typeof w === "string") : [];
      if (!fenetres.includes(fenetre)) await base.setMetaBrut(CLE_FENETRES, [...fenetres, fenetre]);
    }
  }

  let persistEnCours: Promise<void> | null = null;
  let persistEncore = false;
  /** Single-flight: a request during a persist makes it run once more. Never fails. */
  function persister(): Promise<void> {
    if (persistEnCours) {
      persistEncore = true;
      return persistEnCours;
    }
    persistEnCours = (async () => {
      do {
        persistEncore = false;
        try {
          await demarrage;
          await persisterUneFois();
        } catch (erreur) {
          console.error("[lien] tampon non enregistré", erreur);
        }
      } while (persistEncore);
    })().finally(() => {
      persistEnCours = null;
    });
    return persistEnCours;
  }

  // ---- The chain ----

  let chaine: Promise<unknown> = Promise.resolve();
  function enChaine<T>(travail: () => Promise<T>): Promise<T> {
    const resultat = chaine.then(travail);
    chaine = resultat.catch(() => undefined);
    return resultat;
  }

  // ---- Recording local changes ----

  function noterEcritures(changements: readonly Changement[]): void {
    let ajoutees = 0;
    const restampees: { ecriture: LocalOp; avant: unknown }[] = [];
    for (const c of changements) {
      if (!tables.has(c.table)) continue;
      if (c.kind === "put") {
        let at = enMillisecondes(c.row.updated_at);
        let row: Ligne = c.row;
        const tombe = horloges.get(cleLigne(c.table, String(c.row.id))) ?? 0;
        if (at === 0 || !estClockValide(at) || at <= tombe) {
          // Without a readable clock, receivers would compare against 0
          // while we ticked; at or below the row's tombstone (made again in
          // the millisecond of its deletion, or by a device whose clock is
          // behind), every other device would refuse it. Either way the row
          // travels, and stays here, with a fresh clock.
          lever(tombe);
          at = tic();
          row = { ...row, updated_at: instantIso(at) };
          restampees.push({ ecriture: { kind: "put", table: c.table, row }, avant: c.row.updated_at });
        } else {
          lever(at);
        }
        tampon.push({ t: "put", table: c.table, row, at });
      } else {
        lever(enMillisecondes(c.vu));
        const op: OpJournal = { t: "del", table: c.table, id: String(c.id), at: tic() };
        leverCle(cleDe(op), op.at);
        marquees.add(op);
        tampon.push(op);
      }
      ajoutees += 1;
    }
    if (ajoutees > 0) void persister();
    if (restampees.length > 0) {
      // After the write that told us: its store write is queued first, so
      // ours lands on top. A row changed again meanwhile keeps its change.
      queueMicrotask(() => {
        const encore = restampees
          .filter(({ ecriture, avant }) => {
            const id = ecriture.kind === "put" ? String(ecriture.row.id) : ecriture.id;
            return base.ligne(ecriture.table, id)?.updated_at === avant;
          })
          .map(({ ecriture }) => ecriture);
        if (encore.length === 0) return;
        base.appliquer(encore).catch((erreur: unknown) => console.error("[lien] horodatage local", erreur));
      });
    }
  }

  function noterMeta(cle: string, ancien: unknown, nouveau: unknown): void {
    const genre = genreMeta(cle);
    if (!genre) return;
    const entrees = diffMeta(genre, ancien, nouveau);
    for (const { entree, valeur } of entrees) {
      const k = cleMeta(cle, entree);
      if (horlogesChargees) lever(horloges.get(k));
      const op: OpJournal = { t: "meta", cle, entree, valeur, at: tic() };
      leverCle(k, op.at);
      marquees.add(op);
      tampon.push(op);
    }
    if (entrees.length > 0) void persister();
  }

  function reprendre(ops: readonly OpJournal[]): void {
    for (const op of ops) {
      lever(op.at);
      if (op.t !== "put") leverCle(cleDe(op), op.at);
      tampon.push(op);
    }
    if (ops.length > 0) void persister();
  }

  // ---- Writing files ----

  async function ecrireFichiers(ops: readonly OpJournal[]): Promise<void> {
    const lots = decouperEnvois(ops);
    for (let n = 0; n < lots.length; n += 1) {
      const ms = Math.floor(maintenant());
      const envoi: EnvoiJournal = { v: 1, appareil: moi.id, nom: moi.nom, ecrit: instantIso(ms), ops: lots[n] };
      await transport.ecrire(moi.id, nomFichier(ms, hasard(), n), JSON.stringify(envoi));
    }
  }

  function vider(): Promise<number> {
    return enChaine(async () => {
      await demarrage;
      await chargerHorloges();
      if (marquees.size > 0) await persister();
      if (tampon.length === 0) return 0;
      const pris = tampon;
      tampon = [];
      try {
        await ecrireFichiers(pris);
      } catch (erreur) {
        tampon = [...pris, ...tampon];
        void persister();
        throw erreur;
      }
      await rafraichirHorloges();
      await persister();
      return pris.length;
    });
  }

  // ---- Pulling ----

  async function appliquerFichier(ops: readonly OpJournal[]): Promise<number> {
    for (const op of ops) lever(op.at);
    const valeurs = new Map<string, unknown>();
    for (const op of ops) {
      if (op.t === "meta" && genreMeta(op.cle) && !valeurs.has(op.cle)) valeurs.set(op.cle, await base.getMeta(op.cle));
    }
    const resultat = fusionnerOps(ops, {
      ligne: (table, id) => base.ligne(table, id),
      horloge: (k) => horloges.get(k) ?? 0,
      entreeMeta: (cle, entree) => {
        const genre = genreMeta(cle);
        return genre ? valeurEntree(genre, valeurs.get(cle), entree) : null;
      },
    });
    if (resultat.ecritures.length > 0) await base.appliquer(resultat.ecritures);
    let entreesAppliquees = 0;
    for (const [cle, liste] of resultat.meta) {
      const genre = genreMeta(cle);
      if (!genre) continue;
      await base.setMetaBrut(cle, replierMeta(genre, valeurs.get(cle), liste));
      entreesAppliquees += liste.length;
    }
    for (const [k, at] of resultat.horloges) leverCle(k, at);
    return resultat.ecritures.length + entreesAppliquees;
  }

  async function sauverLus(lus: Record<string, string[]>): Promise<void> {
    await sauverHorloges();
    await base.setMetaBrut(CLE_LUS, lus);
  }

  let dernierePresence = 0;

  function tirer(progres?: ProgresTirage): Promise<BilanTirage> {
    return enChaine(async () => {
      await demarrage;
      await chargerHorloges();
      const liste = await transport.lister();
      const stockes = await base.getMeta(CLE_LUS);
      await rafraichirHorloges();
      const bilan: BilanTirage = { appliquees: 0, lus: 0, enAttente: 0, illisibles: 0, ignorees: 0, appareils: [] };
      const lus: Record<string, string[]> = {};
      if (estObjet(stockes)) {
        for (const [appareil, noms] of Object.entries(stockes)) {
          if (Array.isArray(noms)) lus[appareil] = noms.filter((n): n is string => typeof n === "string");
        }
      }
      const autres = liste.filter((a) => a.appareil !== moi.id);
      const aLire = autres.map((a) => {
        const noms = new Set(a.fichiers.map((f) => f.nom));
        const marques = (lus[a.appareil] ?? []).filter((n) => noms.has(n));
        lus[a.appareil] = marques;
        const deja = new Set(marques);
        return { a, marques, fichiers: a.fichiers.filter((f) => f.nom !== FICHIER_PRESENCE && !deja.has(f.nom)) };
      });
      const total = aLire.reduce((n, x) => n + x.fichiers.length, 0);
      let faits = 0;
      let depuisSauvegarde = 0;
      progres?.(0, total);

      for (const { a, marques, fichiers } of aLire) {
        const presence = a.fichiers.find((f) => f.nom === FICHIER_PRESENCE);
        if (presence?.pret) {
          try {
            const p = validerPresence(JSON.parse(await transport.lire(a.appareil, FICHIER_PRESENCE)));
            if (p) bilan.appareils.push(p);
          } catch {
            // A presence file is a courtesy: a bad one changes nothing.
          }
        }
        for (const f of fichiers) {
          faits += 1;
          if (!f.pret) {
            bilan.enAttente += 1;
            continue;
          }
          let texte: string;
          try {
            texte = await transport.lire(a.appareil, f.nom);
          } catch (erreur) {
            if (String(erreur).includes(MARQUEUR_EN_TELECHARGEMENT)) bilan.enAttente += 1;
            else bilan.illisibles += 1;
            continue;
          }
          let corps: unknown;
          try {
            corps = JSON.parse(texte);
          } catch {
            bilan.illisibles += 1;
            continue;
          }
          // Another format version: left for a later version of this program.
          if (!estObjet(corps) || corps.v !== 1 || !Array.isArray(corps.ops)) continue;
          const ops: OpJournal[] = [];
          for (const brute of corps.ops as unknown[]) {
            const op = validerOp(brute, tables);
            if (op) ops.push(op);
            else bilan.ignorees += 1;
          }
          bilan.appliquees += await appliquerFichier(ops);
          marques.push(f.nom);
          bilan.lus += 1;
          depuisSauvegarde += 1;
          if (depuisSauvegarde % MARQUES_PAR_SAUVEGARDE === 0) await sauverLus(lus);
          progres?.(faits, total);
          await ceder();
        }
      }
      await sauverLus(lus);

      const t = Math.floor(maintenant());
      if (entrees.presence !== false && (dernierePresence === 0 || t - dernierePresence > PERIODE_PRESENCE)) {
        dernierePresence = t;
        const corps: PresenceAppareil = { id: moi.id, nom: moi.nom, vu: instantIso(t) };
        await transport.ecrire(moi.id, FICHIER_PRESENCE, JSON.stringify(corps)).catch(() => undefined);
      }
      progres?.(total, total);
      return bilan;
    });
  }

  // ---- Other windows ----

  function reprendreLesAutresFenetres(): Promise<number> {
    return enChaine(async () => {
      await demarrage;
      await chargerHorloges();
      const liste = await base.getMeta(CLE_FENETRES);
      const autres = (Array.isArray(liste) ? liste : []).filter((w): w is string => typeof w === "string" && w !== fenetre);
      if (autres.length === 0) return 0;
      let n = 0;
      for (const w of autres) {
        const leur = await base.getMeta(`lien.tampon.${w}`);
        const ops: OpJournal[] = [];
        if (Array.isArray(leur)) {
          for (const brute of leur) {
            const op = validerOp(brute, tables);
            if (op) ops.push(op);
          }
        }
        reprendre(ops);
        n += ops.length;
        const carte = await base.getMeta(`lien.horloges.${w}`);
        if (estObjet(carte)) {
          for (const [k, v] of Object.entries(carte)) {
            if (k === CLE_HLC) lever(v);
            else if (typeof v === "number") leverCle(k, v);
          }
        }
      }
      await persister();
      for (const w of autres) {
        await base.setMetaBrut(`lien.tampon.${w}`, null);
        await base.setMetaBrut(`lien.horloges.${w}`, null);
      }
      await base.setMetaBrut(CLE_FENETRES, []);
      return n;
    });
  }

  // ---- Snapshot and compaction ----

  function publierInstantane(force = false): Promise<number> {
    return enChaine(async () => {
      if (!force && (await base.getMeta(CLE_INSTANTANE)) === moi.id) return 0;
      await chargerHorloges();
      await rafraichirHorloges();
      const ops: OpJournal[] = [];
      for (const table of base.tables) {
        for (const row of base.lignes(table)) {
          const at = enMillisecondes(row.updated_at);
          ops.push({ t: "put", table, row, at: estClockValide(at) && at > 0 ? at : 1 });
        }
      }
      for (const [cle, genre] of Object.entries(META_SYNCHRONISEES)) {
        const valeur = await base.getMeta(cle);
        for (const { entree, valeur: v } of diffMeta(genre, undefined, valeur)) {
          ops.push({ t: "meta", cle, entree, valeur: v, at: horloges.get(cleMeta(cle, entree)) ?? 1 });
        }
      }
      for (const [k, at] of horloges) {
        const ligne = ligneDeCle(k);
        if (!ligne || !tables.has(ligne.table) || base.ligne(ligne.table, ligne.id)) continue;
        ops.push({ t: "del", table: ligne.table, id: ligne.id, at });
      }
      await ecrireFichiers(ops);
      await base.setMetaBrut(CLE_INSTANTANE, moi.id);
      return ops.length;
    });
  }

  function compacter(seuil = SEUIL_COMPACTAGE): Promise<number> {
    return enChaine(async () => {
      const liste = await transport.lister();
      const miens = (liste.find((a) => a.appareil === moi.id)?.fichiers ?? []).filter(
        (f) => f.pret && f.nom !== FICHIER_PRESENCE,
      );
      if (miens.length <= seuil) return 0;
      const gardees = new Map<string, OpJournal>();
      for (const f of miens) {
        const corps = JSON.parse(await transport.lire(moi.id, f.nom)) as unknown;
        if (!estObjet(corps) || corps.v !== 1 || !Array.isArray(corps.ops)) {
          throw new Error(`journal illisible : ${f.nom}`);
        }
        for (const brute of corps.ops as unknown[]) {
          const op = validerOp(brute, tables);
          if (!op) continue;
          const k = cleDe(op);
          const avant = gardees.get(k);
          gardees.set(k, avant ? gagnante(avant, op) : op);
        }
      }
      // Every new file is written before any old one goes.
      await ecrireFichiers([...gardees.values()]);
      return transport.supprimer(
        moi.id,
        miens.map((f) => f.nom),
      );
    });
  }

  return {
    noterEcritures,
    noterMeta,
    reprendre,
    reprendreLesAutresFenetres,
    vider,
    tirer,
    publierInstantane,
    compacter,
    enAttente: (): number => tampon.length,
  };
}

export type Lien = ReturnType<typeof creerLien>;
