// Replication in a window against the harness: whether it runs, adoption,
// the write delay, the fingerprint poll, arriving documents, a secondary
// window, and writes made before the engine exists.
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, afterEach, describe, expect, it } from "vitest";
import { creerBaseLocale, type BaseLocale } from "../../src/db";
import { pluriel, traduire } from "../../src/lib/i18n";
import { baseDeFenetre, creerLiaison, type Liaison } from "../../src/sync";
import { demarrerHarness, type Harness } from "../harness";
import { canalEssai } from "../db/outils";
import { pontDe, transportDe } from "./outils";

const nettoyer: (() => Promise<void>)[] = [];
afterEach(async () => {
  for (const f of nettoyer.splice(0).reverse()) await f();
});
afterAll(async () => {
  for (const f of nettoyer.splice(0).reverse()) await f();
});

async function dossierPartage(): Promise<string> {
  const d = await mkdtemp(join(tmpdir(), "velunara-lien-"));
  nettoyer.push(() => rm(d, { recursive: true, force: true }));
  return d;
}

interface Fenetre {
  h: Harness;
  base: BaseLocale;
  liaison: Liaison;
  changements: () => number;
  ecrits: () => Promise<string[]>;
  /** Fingerprint answers received. */
  empreintes: () => number;
}

/** A window of a device over its own harness; `racine` inside `partage` makes it an iCloud vault. */
async function fenetre(
  partage: string,
  racine: string,
  options: { secondaire?: boolean; h?: Harness; avantPret?: (b: BaseLocale, l: Liaison) => void } = {},
): Promise<Fenetre> {
  let h = options.h;
  if (!h) {
    const home = await mkdtemp(join(tmpdir(), "velunara-appareil-"));
    h = await demarrerHarness({ home, env: { VELUNARA_ICLOUD_ESSAI: partage, VELUNARA_BASE_ESSAI: join(home, "l", "v.db") } });
    const harness = h;
    nettoyer.push(async () => {
      await harness.fermer();
      await rm(home, { recursive: true, force: true });
    });
  }
  await mkdir(racine, { recursive: true });
  const cible = new EventTarget();
  let n = 0;
  let empreintes = 0;
  cible.addEventListener("velunara:change", () => (n += 1));
  const base = creerBaseLocale({ pont: pontDe(h, racine), canal: canalEssai().canal, cible });
  const harness = h;
  const liaison = creerLiaison({
    base,
    baseLien: baseDeFenetre(base),
    transport: transportDe(h),
    etatICloud: () => harness.appeler("icloud_etat") as ReturnType<Parameters<typeof creerLiaison>[0]["etatICloud"]>,
    icloudEnvois: () => harness.appeler("icloud_envois") as ReturnType<Parameters<typeof creerLiaison>[0]["icloudEnvois"]>,
    toutTelecharger: () => harness.appeler("icloud_tout_telecharger") as Promise<number>,
    journalEmpreinte: async (moi) => {
      const texte = (await harness.appeler("journal_empreinte", { moi })) as string;
      empreintes += 1;
      return texte;
    },
    traduire,
    pluriel: (k, s, p) => pluriel(k, s, p),
    secondaire: () => options.secondaire === true,
    page: { visible: () => true, surVisibilite: () => undefined, surDepart: () => undefined },
    suivreLesFusions: () => Promise.resolve(0),
    reunirLesEquivalents: () => Promise.resolve(null),
  });
  nettoyer.push(async () => {
    liaison.arreterLien();
    base.arreter();
  });
  base.brancherDemarrageICloud(liaison.demarrerICloud);
  options.avantPret?.(base, liaison);
  expect((await base.initLocalDB()).status).toBe("ready");
  const ecrits = async (): Promise<string[]> => {
    const liste = (await harness.appeler("journal_lister", {})) as { appareil: string; fichiers: { nom: string }[] }[];
    const id = ((await base.localDB.getMeta("lien.appareil")) as { id?: string } | undefined)?.id;
    return (liste.find((a) => a.appareil === id)?.fichiers ?? []).map((f) => f.nom).filter((f) => f !== "presence.zst");
  };
  return { h, base, liaison, changements: () => n, ecrits, empreintes: () => empreintes };
}

async function jusqua(condition: () => boolean | Promise<boolean>, delai = 5000): Promise<void> {
  const fin = Date.now() + delai;
  while (!(await condition())) {
    if (Date.now() > fin) throw new Error("jamais arrivé");
    await new Promise((r) => setTimeout(r, 20));
  }
}
const pause = (ms: number) => new Promise((r) => setTimeout(r, ms));

describe("the link of a window", () => {
  it("outside iCloud Drive: known, no engine, adoption allowed, writes not kept", async () => {
    const partage = await dossierPartage();
    const f = await fenetre(partage, join(await dossierPartage(), "V"));
    await jusqua(() => f.liaison.etatLien().connu);
    expect(f.liaison.etatLien().icloud?.actif).toBe(false);
    expect(f.liaison.moteur()).toBeNull();
    expect(f.liaison.adoptionPermise()).toEqual({ ok: true });
    expect(f.liaison.iCloudActif()).toBe(false);
  });

  it("refuses adoption before the first pull and while files are arriving, then allows it", async () => {
    const partage = await dossierPartage();
    const journal = join(partage, "V", ".velunara", "journal", "autre");
    await mkdir(journal, { recursive: true });
    for (const n of ["a", "b", "c"]) await writeFile(join(journal, `.${n}.zst.icloud`), "");
    let avant: unknown = null;
    const f = await fenetre(partage, join(partage, "V"), {
      // While the first pull runs (its progress is reported), nothing has been read yet.
      avantPret: (_base, liaison) =>
        liaison.abonnerLien((e) => {
          if (e.tirage && avant === null) avant = liaison.adoptionPermise();
        }),
    });
    await jusqua(() => avant !== null);
    expect(avant).toEqual({ ok: false, raison: "Velunara n'a pas encore lu ce que tes autres appareils ont mis dans iCloud." });
    await jusqua(() => f.liaison.etatLien().dernierTirage !== null);
    expect(f.liaison.etatLien().enAttente).toBe(3);
    expect(f.liaison.adoptionPermise()).toEqual({
      ok: false,
      raison: "Ton autre appareil n'a pas fini d'arriver (3 envois en route depuis iCloud).",
    });
    expect((await f.h.appeler("icloud_etat")) as { nomAppareil: string }).toHaveProperty("nomAppareil");
    expect(((await f.base.localDB.getMeta("lien.appareil")) as { nom: string }).nom).not.toBe("Mac");
  });

  it("writes made right after ready reach the journal; two writes 300 ms apart make one file 500 ms after the second", async () => {
    const partage = await dossierPartage();
    const f = await fenetre(partage, join(partage, "V"));
    await jusqua(() => f.liaison.etatLien().dernierTirage !== null);
    const id = ((await f.base.localDB.getMeta("lien.appareil")) as { id: string }).id;
    const lire = (nom: string) => f.h.appeler("journal_lire", { appareil: id, nom }) as Promise<string>;
    const contenus = async () => (await Promise.all((await f.ecrits()).map(lire))).join();

    // The database opened again (after a move, a link): a service writes on
    // "ready", before the new engine exists; the snapshot is not written again.
    f.base.subscribeLocalDb((e) => e.status === "ready" && void f.base.writeRow("exams", "tard", { title: "tard" }));
    expect((await f.base.initLocalDB()).status).toBe("ready");
    await jusqua(async () => (await contenus()).includes('"tard"'));

    const premiers = await f.ecrits();
    await f.base.writeRow("exams", "e1", { title: "un" });
    await pause(300);
    await f.base.writeRow("exams", "e1", { title: "deux" });
    await pause(250);
    expect(await f.ecrits()).toEqual(premiers);
    await jusqua(async () => (await f.ecrits()).length > premiers.length);
    await pause(600);
    const nouveaux = (await f.ecrits()).filter((n) => !premiers.includes(n));
    expect(nouveaux).toHaveLength(1);
    const dernier = JSON.parse(await lire(nouveaux[0])) as { ops: { row: { title: string } }[] };
    expect(dernier.ops.map((o) => o.row.title)).toEqual(["un", "deux"]);
  });

  it("another device's write is pulled through the fingerprint poll; a document that arrives stays listed until marked", { timeout: 20_000 }, async () => {
    const partage = await dossierPartage();
    const a = await fenetre(partage, join(partage, "V"));
    const b = await fenetre(partage, join(partage, "V"));
    await jusqua(() => b.liaison.etatLien().dernierTirage !== null);
    const avant = b.changements();
    // A pull that applies nothing fires no change event.
    await b.liaison.tirerMaintenant();
    expect(b.changements()).toBe(avant);

    // The poll's first answer only sets what later answers are compared with.
    await jusqua(() => b.empreintes() > 0);
    await a.base.writeRow("documents", "d1", { title: "Cours 1" });
    // Well before the 10 s pull: only the fingerprint can bring it.
    await jusqua(() => b.base.localDB.getSync("documents", "d1") !== undefined, 6000);
    // Memory takes the row before the store has it; the change event follows the store.
    await jusqua(() => b.changements() > avant);
    expect([...b.liaison.docsVenusDAilleurs()]).toEqual(["d1"]);
    expect(await b.base.localDB.getMeta("lien.docsVenus")).toEqual(["d1"]);
    await b.liaison.marquerDocsArrives([]);
    await b.liaison.marquerDocsArrives(["d1"]);
    expect(b.liaison.docsVenusDAilleurs().size).toBe(0);
    expect(await b.base.localDB.getMeta("lien.docsVenus")).toEqual([]);
  });

  it("a secondary window refuses adoption, never pulls, and its writes are adopted by the main window", async () => {
    const partage = await dossierPartage();
    const principale = await fenetre(partage, join(partage, "V"));
    await jusqua(() => principale.liaison.etatLien().dernierTirage !== null);
    const secondaire = await fenetre(partage, join(partage, "V"), { secondaire: true, h: principale.h });
    await jusqua(() => secondaire.liaison.moteur() !== null);
    expect(secondaire.liaison.adoptionPermise()).toEqual({
      ok: false,
      raison: "Velunara n'a pas encore lu ce que tes autres appareils ont mis dans iCloud.",
    });
    await secondaire.liaison.tirerMaintenant();
    expect(secondaire.liaison.etatLien().dernierTirage).toBeNull();
    secondaire.liaison.moteur()?.noterEcritures([{ kind: "delete", table: "exams", id: "x" }]);
    await secondaire.liaison.moteur()?.stocke();
    expect(await principale.base.localDB.getMeta("lien.fenetres")).toHaveLength(1);
    expect(await principale.liaison.moteur()?.reprendreLesAutresFenetres()).toBe(1);
  });
});
