// A first pull stores its files several to a transaction: the native side
// killed while such a group is open keeps none of its files (neither their
// rows nor their read marks), and the next start pulls them all again.
import { mkdir, mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, expect, it, vi } from "vitest";
import { creerBaseLocale, type PontBase } from "../../src/db";
import { nomFichier } from "../../src/sync";
import { canalEssai } from "../db/outils";
import { demarrerHarness, type Harness } from "../harness";
import { brancherMoteur, pontDe, transportDe } from "./outils";

const T = Date.UTC(2026, 0, 10, 9, 0, 0);
const dossiers: string[] = [];
afterEach(async () => {
  vi.restoreAllMocks();
  for (const d of dossiers.splice(0)) await rm(d, { recursive: true, force: true });
});

async function compter(h: Harness, table: string): Promise<number> {
  const [ligne] = (await h.appeler("db_query", { sql: `SELECT count(*) AS n FROM "${table}"`, params: [] })) as { n: number }[];
  return ligne!.n;
}

async function moteur(h: Harness, racine: string, pont: PontBase = pontDe(h, racine)) {
  const base = creerBaseLocale({ pont, canal: canalEssai().canal, cible: new EventTarget(), maintenant: () => T, planifier: (f) => void setTimeout(f, 0) });
  expect((await base.initLocalDB()).status).toBe("ready");
  const lien = await brancherMoteur(base, { moi: { id: "neuf", nom: "NEUF" }, transport: transportDe(h), maintenant: () => T });
  return { base, lien };
}

it("keeps none of a group of pulled files when the native side is killed before its commit, and pulls them all at the next start", { timeout: 60_000 }, async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  const home = await mkdtemp(join(tmpdir(), "velunara-groupe-"));
  dossiers.push(home);
  const racine = join(home, "Coffre");
  await mkdir(racine, { recursive: true });
  const h = await demarrerHarness({ home });
  await h.appeler("vault_open", { root: racine });
  for (let n = 0; n < 3; n += 1) {
    const ops = Array.from({ length: 4 }, (_, i) => ({
      t: "put",
      table: "exams",
      row: { id: `e${n}-${i}`, title: `Partiel ${n}.${i}`, updated_at: new Date(T - 1000).toISOString() },
      at: T - 1000,
    }));
    const texte = JSON.stringify({ v: 1, appareil: "pc", nom: "PC", ecrit: new Date(T).toISOString(), ops });
    await h.appeler("journal_ecrire", { appareil: "pc", nom: nomFichier(T - 1000 + n, 0.5, 0), texte });
  }

  // Killed once the second file's request has answered, the group still open.
  let tranches = 0;
  const brut = pontDe(h, racine);
  const pont: PontBase = {
    ...brut,
    dbWriteChunk: async (ecriture, stmts) => {
      const n = await brut.dbWriteChunk!(ecriture, stmts);
      if (++tranches === 2) await h.tuer();
      return n;
    },
  };
  const premier = await moteur(h, racine, pont);
  await premier.lien.tirer().catch(() => undefined);
  expect(tranches).toBeGreaterThanOrEqual(2); // the third may have gone ahead, refused
  premier.base.arreter();
  await h.fermer();

  const apres = await demarrerHarness({ home });
  try {
    await apres.appeler("vault_open", { root: racine });
    expect(await compter(apres, "exams")).toBe(0);
    expect(await compter(apres, "_lien_lus")).toBe(0);
    const second = await moteur(apres, racine);
    expect(await second.lien.tirer()).toMatchObject({ lus: 3, appliquees: 12, illisibles: 0 });
    await second.base.flushLocalWrites();
    expect(await compter(apres, "exams")).toBe(12);
    expect(await compter(apres, "_lien_lus")).toBe(3);
    second.base.arreter();
  } finally {
    await apres.fermer();
  }
});
