// Devices joining one iCloud folder: each is a harness process with its own
// HOME, vault and device-local database, and a window's local database over
// it. A moves in; B, holding overlapping courses, is refused a plain move,
// previews (nothing written anywhere), then links; C, empty, links. After
// each publishes and pulls, every device holds the same rows, with no year,
// subject, document or deck twice.
import { mkdir, mkdtemp, readFile, readdir, rename, rm, stat, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join, relative } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { creerBaseLocale, SYNC_TABLE_NAMES, type BaseLocale } from "../../src/db";
import type { EtatICloud, JournalAppareil, RapportICloud } from "../../src/lib/bridge";
import { langueDEssai, pluriel, traduire } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import {
  baseDeFenetre,
  creerLien,
  creerRattachement,
  planDeLiaison,
  type Rattachement,
  type TransportJournal,
} from "../../src/sync";
import { demarrerHarness, type Harness } from "../harness";
import { pontDe, transportDe } from "./outils";
import { canalEssai } from "../db/outils";
import { baseMemoire, dossierJournal } from "./memoire";

let partage = "";
const ouverts: Appareil[] = [];

interface Appareil {
  id: string;
  h: Harness;
  racine: string;
  base: BaseLocale;
  r: Rattachement;
  /** Publishes this device's rows into iCloud (what opening the vault starts). */
  publier(): Promise<void>;
  tirer(): Promise<void>;
  lignes(): Promise<Record<string, Record<string, unknown>[]>>;
}

function conteneurDe(h: Harness): TransportJournal {
  return {
    lister: () => h.appeler("journal_lister", { conteneur: true }) as Promise<JournalAppareil[]>,
    lire: (appareil, nom) => h.appeler("journal_lire", { appareil, nom, conteneur: true }) as Promise<string>,
    ecrire: async (appareil, nom, texte) => {
      await h.appeler("journal_ecrire", { appareil, nom, texte });
    },
    supprimer: (appareil, noms) => h.appeler("journal_supprimer", { appareil, noms }) as Promise<number>,
  };
}

async function appareil(id: string, fichiers: Record<string, string>): Promise<Appareil> {
  const home = await mkdtemp(join(tmpdir(), `velunara-${id}-`));
  const h = await demarrerHarness({ home, env: { VELUNARA_ICLOUD_ESSAI: partage, VELUNARA_BASE_ESSAI: join(home, "local", "velunara.db") } });
  const racine = join(home, "Velunara");
  await mkdir(racine, { recursive: true });
  for (const [rel, contenu] of Object.entries(fichiers)) {
    await mkdir(join(racine, rel, ".."), { recursive: true });
    await writeFile(join(racine, rel), contenu);
  }
  const pont = pontDe(h, racine);
  const base = creerBaseLocale({ pont, canal: canalEssai().canal, cible: new EventTarget(), planifier: (f) => void setTimeout(f, 0) });
  expect((await base.initLocalDB()).status).toBe("ready");
  let lien: ReturnType<typeof creerLien> | null = null;
  const moteur = () =>
    (lien ??= creerLien({ moi: { id, nom: id.toUpperCase() }, transport: transportDe(h), base: baseDeFenetre(base), ceder: () => Promise.resolve() }));
  const a: Appareil = {
    id,
    h,
    racine,
    base,
    r: creerRattachement({
      localDB: base.localDB,
      withBulkWrites: base.withBulkWrites,
      flushLocalWrites: base.flushLocalWrites,
      signalerMetaDistante: base.signalerMetaDistante,
      initLocalDB: base.initLocalDB,
      setVaultRoot: (c) => pont.setVaultRoot(c),
      etatICloud: () => h.appeler("icloud_etat", {}) as Promise<EtatICloud>,
      activerICloud: (exclure = []) => h.appeler("icloud_activer", { exclure }) as Promise<RapportICloud>,
      transportConteneur: () => conteneurDe(h),
      synchroniser: () => Promise.resolve(),
      traduire,
      pluriel: (n, s, p) => pluriel(n, s, p),
    }),
    publier: async () => {
      await moteur().publierInstantane(true);
    },
    tirer: async () => {
      const bilan = await moteur().tirer();
      expect(bilan.illisibles).toBe(0);
    },
    lignes: async () => {
      const sortie: Record<string, Record<string, unknown>[]> = {};
      for (const t of SYNC_TABLE_NAMES) {
        const lignes = (await h.appeler("db_query", { sql: `SELECT * FROM ${t} ORDER BY id`, params: [] })) as Record<string, unknown>[];
        if (lignes.length > 0) sortie[t] = lignes;
      }
      return sortie;
    },
  };
  ouverts.push(a);
  return a;
}

async function octetsDe(dossier: string): Promise<Map<string, string>> {
  const sortie = new Map<string, string>();
  for (const e of await readdir(dossier, { recursive: true, withFileTypes: true })) {
    if (!e.isFile()) continue;
    const chemin = join(e.parentPath, e.name);
    sortie.set(relative(dossier, chemin), (await readFile(chemin)).toString("base64"));
  }
  return sortie;
}

const T = "2026-03-01T08:00:00.000Z";
const ligne = (extra: Record<string, unknown>) => ({ updated_at: T, created_at: T, deleted_at: null, ...extra });

async function semer(a: Appareil, p: string, docs: { id: string; titre: string; fichier: string; taille: number }[]) {
  const db = a.base.localDB;
  await db.put("academic_years", ligne({ id: `${p}-an`, label: p === "a" ? "P1" : "PASS 2024-2025", position: 0 }));
  await db.put("semesters", ligne({ id: `${p}-s1`, year_id: `${p}-an`, label: "S1", position: 0 }));
  await db.put("subjects", ligne({ id: `${p}-anat`, semester_id: `${p}-s1`, name: p === "a" ? "Anatomie" : "anatomie", position: 0 }));
  for (const d of docs) {
    await db.put("documents", ligne({ id: d.id, subject_id: `${p}-anat`, title: d.titre, size_bytes: d.taille, original_filename: d.fichier.split("/").pop(), kind: "pdf" }));
  }
  await db.put("decks", ligne({ id: `${p}-deck`, name: "Anatomie", subject_id: `${p}-anat` }));
  await db.setMeta("docFiles", Object.fromEntries(docs.map((d) => [d.id, d.fichier])));
  await db.setMeta("deckDirs", { [`${p}-deck`]: "Decks/Anatomie" });
  await a.base.flushLocalWrites();
}

beforeAll(async () => {
  langueDEssai("fr");
  partage = await mkdtemp(join(tmpdir(), "velunara-icloud-"));
});

afterAll(async () => {
  installerTransport(null);
  for (const a of ouverts) {
    a.base.arreter();
    await a.h.fermer();
    await rm(a.h.home, { recursive: true, force: true });
  }
  await rm(partage, { recursive: true, force: true });
  langueDEssai(null);
});

it("A moves in, B is refused a plain move, previews without writing, links; C links empty; all converge", async () => {
  const coeur = "%PDF coeur de A";
  const a = await appareil("a", {
    "Cours/Anatomie/Coeur.pdf": coeur,
    "Cours/Anatomie/Rein.pdf": "%PDF rein de A",
    "Decks/Anatomie/deck.json": "{}",
  });
  await semer(a, "a", [
    { id: "a-coeur", titre: "Cœur", fichier: "Cours/Anatomie/Coeur.pdf", taille: coeur.length },
    { id: "a-rein", titre: "Rein", fichier: "Cours/Anatomie/Rein.pdf", taille: 14 },
  ]);
  expect(a.r.localADesDonnees()).toBe(true);
  const rapportA = await a.r.passerDansICloud();
  expect(rapportA.root).toBe(partage);
  expect(rapportA.fichiers).toBe(3);
  await a.publier();

  // B: the same heart handout under another title, and another kidney file on A's path.
  const reinB = "%PDF rein de B, plus long";
  const b = await appareil("b", {
    "Cours/Anatomie/Coeur.pdf": coeur,
    "Cours/Anatomie/Rein.pdf": reinB,
    "Decks/Anatomie/deck.json": "{\"b\":1}",
  });
  await semer(b, "b", [
    { id: "b-coeur", titre: "Le cœur", fichier: "Cours/Anatomie/Coeur.pdf", taille: coeur.length },
    { id: "b-rein", titre: "Rein (B)", fichier: "Cours/Anatomie/Rein.pdf", taille: reinB.length },
  ]);
  await expect(b.r.passerDansICloud()).rejects.toThrow(
    "Cet appareil et ton iCloud ont chacun leurs cours : il faut passer par l'aperçu de la fusion pour les relier sans doublon.",
  );

  // One of A's journal files still arriving: the preview refuses, in the singular.
  const dossierA = join(partage, ".velunara", "journal", "a");
  const fichierA = (await readdir(dossierA)).find((n) => !n.startsWith(".") && n !== "presence.zst");
  expect(fichierA).toBeDefined();
  await rename(join(dossierA, fichierA!), join(dossierA, `.${fichierA}.icloud`));
  await expect(b.r.lireICloudAvantLiaison()).rejects.toThrow(/\(1 envoi en route\)\. Laisse l'application ouverte/);
  await rename(join(dossierA, `.${fichierA}.icloud`), join(dossierA, fichierA!));

  // The preview writes nothing into iCloud nor into B's database.
  const avant = await octetsDe(partage);
  const lignesAvant = await b.lignes();
  const ici = await b.r.etatIci();
  const icloud = await b.r.lireICloudAvantLiaison();
  expect(await octetsDe(partage)).toEqual(avant);
  expect(await b.lignes()).toEqual(lignesAvant);
  expect(icloud.tables.documents?.map((d) => d.id).sort()).toEqual(["a-coeur", "a-rein"]);

  const plan = planDeLiaison(ici, icloud, new Set());
  expect(plan.docsReunis).toEqual([{ localId: "b-coeur", titre: "Le cœur" }]);
  expect(plan.decksReunis).toEqual(["b-deck"]);
  const rapportB = await b.r.relierAvecFusion(ici, plan);
  expect(rapportB.root).toBe(partage);
  // B's kidney went next to A's under a free name, and B's document follows it.
  expect(rapportB.renommes).toHaveLength(1);
  const reinRenomme = rapportB.renommes![0]!.vers;
  expect(await readFile(join(partage, reinRenomme), "utf8")).toBe(reinB);
  expect(await readFile(join(partage, "Cours/Anatomie/Rein.pdf"), "utf8")).toBe("%PDF rein de A");
  expect(await b.base.localDB.getMeta("docFiles")).toEqual({ "b-rein": reinRenomme });
  expect(await b.base.localDB.getMeta("deckDirs")).toEqual({});
  // The matched deck folder was left out of the copy.
  expect(await readFile(join(partage, "Decks/Anatomie/deck.json"), "utf8")).toBe("{}");

  await b.publier();
  await a.tirer();
  await b.tirer();

  const c = await appareil("c", {});
  expect(c.r.localADesDonnees()).toBe(false);
  const planC = planDeLiaison(await c.r.etatIci(), await c.r.lireICloudAvantLiaison(), new Set());
  expect(planC.rapprochements).toEqual([]);
  expect(planC.ajouts).toEqual([]);
  await c.r.relierAvecFusion(await c.r.etatIci(), planC);
  await c.tirer();

  const tablesA = await a.lignes();
  expect(await b.lignes()).toEqual(tablesA);
  expect(await c.lignes()).toEqual(tablesA);
  const vivantes = (t: string) => (tablesA[t] ?? []).filter((r) => r.deleted_at === null);
  expect(vivantes("academic_years").map((r) => r.id)).toEqual(["a-an"]);
  expect(vivantes("subjects").map((r) => r.id)).toEqual(["a-anat"]);
  expect(vivantes("decks").map((r) => r.id)).toEqual(["a-deck"]);
  expect(vivantes("documents").map((r) => r.id).sort()).toEqual(["a-coeur", "a-rein", "b-rein"]);
  expect(vivantes("documents").find((r) => r.id === "b-rein")?.subject_id).toBe("a-anat");
  expect((await stat(join(b.racine, "Cours (ancienne copie, avant iCloud)"))).isDirectory()).toBe(true);
}, 60_000);

it("the preview over a shared journal folder writes and deletes nothing there, and counts files still arriving", async () => {
  const dossier = dossierJournal();
  const autre = creerLien({ moi: { id: "a", nom: "A" }, transport: dossier.transport(), base: baseMemoire(), ceder: () => Promise.resolve() });
  autre.noterEcritures([{ kind: "put", table: "subjects", row: { id: "s", name: "Anatomie", updated_at: T } }]);
  await autre.vider();
  const refuse = (): never => {
    throw new Error("pas pendant l'aperçu");
  };
  const r = creerRattachement({
    localDB: { valeurs: () => [], getMeta: refuse, setMeta: refuse, put: refuse, delete: refuse },
    withBulkWrites: refuse,
    flushLocalWrites: refuse,
    signalerMetaDistante: refuse,
    initLocalDB: refuse,
    setVaultRoot: refuse,
    etatICloud: refuse,
    activerICloud: refuse,
    transportConteneur: () => dossier.transport(),
    synchroniser: refuse,
    traduire,
    pluriel: (n, s, p) => pluriel(n, s, p),
  });
  const photo = () => JSON.stringify([...dossier.fichiers].map(([k, v]) => [k, [...v]]));
  const avant = photo();
  const icloud = await r.lireICloudAvantLiaison();
  expect(icloud.tables.subjects).toEqual([{ id: "s", name: "Anatomie", updated_at: T }]);
  expect(photo()).toBe(avant);

  dossier.poser("a", "0000000000001-aaaa-0002.zst", "");
  dossier.poser("a", "0000000000001-aaaa-0003.zst", "");
  for (const nom of ["0000000000001-aaaa-0002.zst", "0000000000001-aaaa-0003.zst"]) dossier.enRoute.add(`a/${nom}`);
  await expect(r.lireICloudAvantLiaison()).rejects.toThrow(/\(2 envois en route\)/);
});
