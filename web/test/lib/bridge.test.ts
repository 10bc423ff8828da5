// The bridge against the real native handlers: each wrapper sends exactly its
// command's keys (defaults included), and where the command is registered the
// native decoder accepts them.
import { join } from "node:path";
import { mkdir } from "node:fs/promises";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as pont from "../../src/lib/bridge";
import { nomDeDossier, safeName } from "../../src/lib/chemins";
import { installerTransport, texteDErreur } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { transportEssai } from "../transport-essai";

let harness: Harness;

beforeAll(async () => {
  harness = await installerHarness();
});

afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

async function issue(appel: () => Promise<unknown>): Promise<{ ok: boolean; texte: string }> {
  try {
    const valeur = await appel();
    return { ok: true, texte: JSON.stringify(valeur) };
  } catch (erreur) {
    return { ok: false, texte: texteDErreur(erreur) };
  }
}

describe("vault_open and vault_current through the harness", () => {
  it("has no vault at first, opens a new one, then reports it", async () => {
    expect(await pont.currentVault()).toBeNull();
    const root = join(harness.home, "Études");
    await mkdir(root);
    const info = await pont.openVault(root);
    expect(info).toEqual({ root, dbPath: join(root, "velunara.db"), created: true, renamedDocsToCours: false });
    expect(Object.keys(info)).toEqual(["root", "dbPath", "created", "renamedDocsToCours"]);
    expect(await pont.currentVault()).toBe(root);
    expect(harness.envois.slice(-3).map(({ cmd, args }) => ({ cmd, args }))).toEqual([
      { cmd: "vault_current", args: {} },
      { cmd: "vault_open", args: { root } },
      { cmd: "vault_current", args: {} },
    ]);
  });

  it("rejects with the native text unchanged", async () => {
    await expect(pont.openVault("relatif/dossier")).rejects.toBe("emplacement de coffre incomplet : relatif/dossier");
  });
});

// Every wrapper with the exact request it must send. The calls run against a
// vault opened in the harness's HOME, so the registered commands can succeed.
const home = (): string => harness.home;
type Attendu = Record<string, unknown> | (() => Record<string, unknown>);
const cas: Array<[string, () => Promise<unknown>, string, Attendu]> = [
  ["findExistingVault()", () => pont.findExistingVault(), "vault_find_existing", { precedent: null }],
  ["findExistingVault(p)", () => pont.findExistingVault("/x"), "vault_find_existing", { precedent: "/x" }],
  ["currentVault", () => pont.currentVault(), "vault_current", {}],
  ["dbExec()", () => pont.dbExec("CREATE TABLE IF NOT EXISTS t (a)"), "db_exec", { sql: "CREATE TABLE IF NOT EXISTS t (a)", params: [] }],
  ["dbExec(p)", () => pont.dbExec("INSERT INTO t VALUES (?)", [1]), "db_exec", { sql: "INSERT INTO t VALUES (?)", params: [1] }],
  ["dbQuery()", () => pont.dbQuery("SELECT 1 AS un"), "db_query", { sql: "SELECT 1 AS un", params: [] }],
  ["dbQuery(p)", () => pont.dbQuery("SELECT ? AS v", ["x"]), "db_query", { sql: "SELECT ? AS v", params: ["x"] }],
  ["dbQueryColumns", () => pont.dbQueryColumns("SELECT ? AS v", ["x"]), "db_query_columns", { sql: "SELECT ? AS v", params: ["x"] }],
  [
    "dbQueryColumnsMany",
    () => pont.dbQueryColumnsMany([{ sql: "SELECT ? AS v", params: ["x"] }, { sql: "SELECT 1 AS un", params: [] }]),
    "db_query_columns_many",
    { queries: [{ sql: "SELECT ? AS v", params: ["x"] }, { sql: "SELECT 1 AS un", params: [] }] },
  ],
  ["dbBatch", () => pont.dbBatch([{ sql: "SELECT 1" }, ["SELECT ?", [2]]]), "db_batch", { stmts: [{ sql: "SELECT 1" }, ["SELECT ?", [2]]] }],
  // Opened, then rolled back at once: an open write would hold the vault from the cases after.
  ["dbWriteBegin", async () => pont.dbWriteRollback(await pont.dbWriteBegin()), "db_write_begin", {}],
  ["dbWriteChunk", () => pont.dbWriteChunk(7, [["SELECT 1"]]), "db_write_chunk", { ecriture: 7, stmts: [["SELECT 1"]] }],
  // Rows given as the texts of their values go as the rows they stand for.
  [
    "dbBatch(rowsTexte)",
    () => pont.dbBatch([{ sql: "INSERT INTO t VALUES (?)", rowsTexte: ['["a\\"b\\u2028"]', "[null]"] }, ["SELECT 1"]]),
    "db_batch",
    { stmts: [{ sql: "INSERT INTO t VALUES (?)", rows: [['a"b\u2028'], [null]] }, ["SELECT 1"]] },
  ],
  [
    "dbWriteChunk(rowsTexte)",
    () => pont.dbWriteChunk(7, [{ sql: "SELECT ?", rowsTexte: ["[1]", "[2.5]"] }]),
    "db_write_chunk",
    { ecriture: 7, stmts: [{ sql: "SELECT ?", rows: [[1], [2.5]] }] },
  ],
  ["dbWriteCommit", () => pont.dbWriteCommit(7), "db_write_commit", { ecriture: 7 }],
  ["dbWriteRollback", () => pont.dbWriteRollback(7), "db_write_rollback", { ecriture: 7 }],
  ["dbLotsBegin", async () => pont.dbLotsEnd(await pont.dbLotsBegin()), "db_lots_begin", {}],
  ["dbLotsChunk", () => pont.dbLotsChunk(7, [["SELECT 1"]]), "db_lots_chunk", { suite: 7, stmts: [["SELECT 1"]] }],
  ["dbLotsEnd", () => pont.dbLotsEnd(7), "db_lots_end", { suite: 7 }],
  ["zstdDecode", () => pont.zstdDecode(new Uint8Array([1, 2])), "zstd_decode", { bytes: [1, 2] }],
  ["pdfDechiffrer", () => pont.pdfDechiffrer(new Uint8Array([37, 80])), "pdf_dechiffrer", { bytes: [37, 80] }],
  ["vaultPath", () => pont.vaultPath("Cours/a.pdf"), "vault_path", { rel: "Cours/a.pdf" }],
  ["vaultExists", () => pont.vaultExists("Cours"), "vault_exists", { rel: "Cours" }],
  ["vaultWrite", () => pont.vaultWrite("essai/a.bin", new Uint8Array([0, 255])), "vault_write", { rel: "essai/a.bin", bytes: [0, 255] }],
  ["vaultWrite(empty)", () => pont.vaultWrite("essai/vide.bin", new Uint8Array()), "vault_write", { rel: "essai/vide.bin", bytes: [] }],
  ["vaultWriteText", () => pont.vaultWriteText("essai/a.txt", "été"), "vault_write_text", { rel: "essai/a.txt", text: "été" }],
  [
    "vaultWriteMany",
    () => pont.vaultWriteMany([{ rel: "essai/m.bin", bytes: new Uint8Array([1, 2]) }, { rel: "essai/n.bin", bytes: new Uint8Array([3]) }]),
    "vault_write_many",
    { rels: ["essai/m.bin", "essai/n.bin"], tailles: [2, 1], bytes: [1, 2, 3] },
  ],
  ["vaultRead", () => pont.vaultRead("essai/a.bin"), "vault_read", { rel: "essai/a.bin" }],
  ["vaultReadMany", () => pont.vaultReadMany(["essai/a.bin", "essai/nulle.bin"]), "vault_read_many", { rels: ["essai/a.bin", "essai/nulle.bin"] }],
  ["vaultReadText", () => pont.vaultReadText("essai/a.txt"), "vault_read_text", { rel: "essai/a.txt" }],
  ["vaultMkdir", () => pont.vaultMkdir("essai/d"), "vault_mkdir", { rel: "essai/d" }],
  ["vaultList", () => pont.vaultList("essai"), "vault_list", { rel: "essai" }],
  ["vaultScan", () => pont.vaultScan("essai"), "vault_scan", { rel: "essai" }],
  ["vaultMove", () => pont.vaultMove("essai/a.txt", "essai/b.txt"), "vault_move", { from: "essai/a.txt", to: "essai/b.txt" }],
  ["vaultRemove", () => pont.vaultRemove("essai/b.txt"), "vault_remove", { rel: "essai/b.txt" }],
  ["vaultRetirerSiVide", () => pont.vaultRetirerSiVide("essai/d"), "vault_retirer_si_vide", { rel: "essai/d" }],
  ["tailleCoffre", () => pont.tailleCoffre(), "vault_taille", {}],
  ["etatICloud", () => pont.etatICloud(), "icloud_etat", {}],
  ["toutTelecharger", () => pont.toutTelecharger(), "icloud_tout_telecharger", {}],
  ["icloudEnvois", () => pont.icloudEnvois(), "icloud_envois", {}],
  ["icloudProgression", () => pont.icloudProgression(), "icloud_progression", {}],
  // The database file is a regular file, so a registered wait answers at once.
  ["attendreICloud()", () => pont.attendreICloud("velunara.db"), "icloud_attendre", { rel: "velunara.db", secondes: 120 }],
  ["attendreICloud(s)", () => pont.attendreICloud("velunara.db", 3), "icloud_attendre", { rel: "velunara.db", secondes: 3 }],
  ["journalEmpreinte()", () => pont.journalEmpreinte(), "journal_empreinte", { moi: null }],
  ["journalEmpreinte(moi)", () => pont.journalEmpreinte("mac-1"), "journal_empreinte", { moi: "mac-1" }],
  ["journalLister()", () => pont.journalLister(), "journal_lister", { conteneur: false }],
  ["journalLister(true)", () => pont.journalLister(true), "journal_lister", { conteneur: true }],
  ["journalEcrire", () => pont.journalEcrire("mac-1", "0001.jz", "{}"), "journal_ecrire", { appareil: "mac-1", nom: "0001.jz", texte: "{}" }],
  ["journalLire()", () => pont.journalLire("mac-1", "0001.jz"), "journal_lire", { appareil: "mac-1", nom: "0001.jz", conteneur: false }],
  ["journalLire(true)", () => pont.journalLire("mac-1", "0001.jz", true), "journal_lire", { appareil: "mac-1", nom: "0001.jz", conteneur: true }],
  ["journalSupprimer", () => pont.journalSupprimer("mac-1", ["0001.jz"]), "journal_supprimer", { appareil: "mac-1", noms: ["0001.jz"] }],
  // Last: these change where the vault is.
  ["activerICloud()", () => pont.activerICloud(), "icloud_activer", { exclure: [] }],
  ["activerICloud(x)", () => pont.activerICloud(["Cours/a"]), "icloud_activer", { exclure: ["Cours/a"] }],
  ["renameVault", () => pont.renameVault("Études2"), "vault_rename", { nom: "Études2" }],
  ["moveVaultTo", () => pont.moveVaultTo(join(home(), "ailleurs")), "vault_move_to", () => ({ parent: join(home(), "ailleurs") })],
  ["migrateVault", () => pont.migrateVault(join(home(), "copie")), "vault_migrate", () => ({ to: join(home(), "copie") })],
  ["openPath", () => pont.openPath("/a/b.pdf"), "plugin:opener|open_path", { path: "/a/b.pdf" }],
  ["openUrl", () => pont.openUrl("https://example.org"), "plugin:opener|open_url", { url: "https://example.org" }],
  ["revealPath", () => pont.revealPath("/a/b.pdf"), "plugin:opener|reveal_item_in_dir", { paths: ["/a/b.pdf"] }],
];

describe("each wrapper sends exactly its command's keys", () => {
  beforeAll(async () => {
    await mkdir(join(harness.home, "ailleurs"), { recursive: true });
    await mkdir(join(harness.home, "Études"), { recursive: true });
    await pont.openVault(join(harness.home, "Études"));
  });

  it.each(cas)("%s", async (_nom, appel, cmd, args) => {
    const avant = harness.envois.length;
    const { ok, texte } = await issue(appel);
    const envoyes = harness.envois.slice(avant).map((r) => ({ cmd: r.cmd, args: r.args }));
    expect(envoyes[0]).toStrictEqual({ cmd, args: typeof args === "function" ? args() : args });
    // A registered command must decode what the wrapper sent; an unregistered
    // one is answered "Command … not found" and only the keys are checked.
    if (!ok) expect(texte).not.toMatch(/missing required key|invalid args|invalid type|duplicate field/);
  });

  it("covers every wrapper of the bridge", () => {
    const couverts = new Set(cas.map(([nom]) => nom.replace(/\(.*$/, "")));
    // Not a command: `vaultWriteDAvance` only sends bodies that a later `vaultWrite` names.
    const autres = ["openVault", "isDesktop", "dossierChoisissable", "ouvertureHorsApp", "vaultRoot", "setVaultRoot", "pickRoot", "safeName", "nomDeDossier", "vaultWriteDAvance"];
    const fonctions = Object.entries(pont).filter(([, v]) => typeof v === "function").map(([nom]) => nom);
    expect(fonctions.filter((nom) => !couverts.has(nom) && !autres.includes(nom))).toEqual([]);
  });
});

describe("pickRoot", () => {
  it.each([
    [null, null],
    ["", null],
    [[], null],
    [["/home/u/Velunara", "/autre"], "/home/u/Velunara"],
    ["/home/u/Cours", "/home/u/Cours"],
  ])("a picker answering %j gives %j", async (reponse, attendu) => {
    harness.reponseDialogue = reponse;
    expect(await pont.pickRoot()).toBe(attendu);
  });

  it("asks for one folder with the translated default title", async () => {
    harness.reponseDialogue = null;
    await pont.pickRoot();
    await pont.pickRoot("Où ?");
    expect(harness.envois.slice(-2).map((r) => r.args)).toStrictEqual([
      { options: { directory: true, multiple: false, title: "Choisir le dossier Velunara" } },
      { options: { directory: true, multiple: false, title: "Où ?" } },
    ]);
  });
});

describe("reads wait for files still arriving from iCloud Drive", () => {
  const ARRIVEE = "ICLOUD_EN_TELECHARGEMENT : Cours/S1/cours.pdf";

  function scenario(lectures: Array<string | number[]>, attente: boolean | string) {
    const reste = [...lectures];
    const t = transportEssai((cmd) => {
      if (cmd === "icloud_attendre") {
        if (typeof attente === "string") throw attente;
        return attente;
      }
      const suivante = reste.shift();
      if (typeof suivante === "string") throw suivante;
      return suivante;
    });
    installerTransport(t);
    return t;
  }

  afterAll(() => installerTransport(harness.transport));

  it("reads again once the file has arrived", async () => {
    const t = scenario([ARRIVEE, [7, 8]], true);
    expect(await pont.vaultRead("Cours/S1/cours.pdf")).toEqual(new Uint8Array([7, 8]));
    expect(t.envois.map((r) => [r.cmd, r.args])).toEqual([
      ["vault_read", { rel: "Cours/S1/cours.pdf" }],
      ["icloud_attendre", { rel: "Cours/S1/cours.pdf", secondes: 120 }],
      ["vault_read", { rel: "Cours/S1/cours.pdf" }],
    ]);
  });

  it.each([
    ["a wait answering false", false],
    ["a failed wait", "vault non ouvert"],
  ])("names only the file after %s", async (_cas, attente) => {
    const t = scenario([ARRIVEE], attente);
    await expect(pont.vaultReadText("Cours/S1/cours.pdf")).rejects.toThrow(
      "« cours.pdf » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie.",
    );
    expect(t.envois.map((r) => r.cmd)).toEqual(["vault_read_text", "icloud_attendre"]);
  });

  it("passes other failures, and a second failure, unchanged", async () => {
    let t = scenario(["chemin absolu refusé : /etc"], true);
    await expect(pont.vaultRead("/etc")).rejects.toBe("chemin absolu refusé : /etc");
    expect(t.envois).toHaveLength(1);
    t = scenario([ARRIVEE, ARRIVEE], true);
    await expect(pont.vaultReadText("racine.txt")).rejects.toBe(ARRIVEE);
    expect(t.envois).toHaveLength(3);
  });

  it("puts scanned paths in NFC and keeps the other fields", async () => {
    installerTransport(
      transportEssai(() => [
        { rel: "Cours/E\u0301te\u0301.pdf", name: "E\u0301te\u0301.pdf", size: 3, modified: 9 },
        { rel: "Cours/.b.pdf.icloud", name: ".b.pdf.icloud", size: 0, modified: 0, nuage: true },
      ]),
    );
    expect(await pont.vaultScan("Cours")).toStrictEqual([
      { rel: "Cours/\u00c9t\u00e9.pdf", name: "E\u0301te\u0301.pdf", size: 3, modified: 9 },
      { rel: "Cours/.b.pdf.icloud", name: ".b.pdf.icloud", size: 0, modified: 0, nuage: true },
    ]);
  });
});

describe("safeName", () => {
  const emoji = "\u{1F4DA}"; // two UTF-16 code units
  it.each([
    ["  a/b:c  ", "a-b-c"],
    ["...", "sans-nom"],
    ["..cours", "cours"],
    [" .cours", ".cours"],
    ["", "sans-nom"],
    ["   \n\t ", "sans-nom"],
    ['a\\b*c?d"e<f>g|h', "a-b-c-d-e-f-g-h"],
    ["Cours\n\n de\u00a0 bio", "Cours de bio"],
    ["E\u0301te\u0301", "\u00c9t\u00e9"],
    ["x".repeat(130), "x".repeat(120)],
    // A cut that would split a surrogate pair drops the whole character.
    ["x".repeat(119) + emoji + "y", "x".repeat(119)],
    ["x".repeat(118) + emoji + "y", "x".repeat(118) + emoji],
    // A cut that ends on a space is trimmed again.
    ["x".repeat(119) + " yz", "x".repeat(119)],
  ])("%j gives %j", (texte, attendu) => {
    const nom = safeName(texte);
    expect(nom).toBe(attendu);
    expect(nom.length).toBeLessThanOrEqual(120);
  });
});

describe("nomDeDossier", () => {
  it.each([
    ["/home/u/Velunara/", "Velunara"],
    ["/home/u/Velunara", "Velunara"],
    ["C:\\Users\\u\\Cours", "Cours"],
    ["C:\\Users\\u\\Cours\\\\", "Cours"],
    ["a/b\\c", "c"],
    ["///", ""],
    ["Velunara", "Velunara"],
  ])("%j gives %j", (chemin, attendu) => {
    expect(nomDeDossier(chemin)).toBe(attendu);
  });
});
