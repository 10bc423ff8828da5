// Round trips of the bridge through the real native handlers: what the page
// sends comes back as the page expects it (bytes as Uint8Array, composed
// names, native failure texts unchanged). A command the harness does not know
// fails its test.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import * as pont from "../../src/lib/bridge";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";

let harness: Harness;
let racine: string;

beforeAll(async () => {
  harness = await installerHarness();
  racine = join(harness.home, "Velunara");
  await mkdir(racine);
  await pont.openVault(racine);
});

afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

describe("database", () => {
  it("writes a batch and reads it back", async () => {
    expect(await pont.dbExec("CREATE TABLE essai (id TEXT PRIMARY KEY, v)")).toBe(0);
    const changes = await pont.dbBatch([
      { sql: "INSERT INTO essai VALUES (?, ?)", params: ["a", { z: 1, a: [true, null] }] },
      ["INSERT INTO essai VALUES (?, ?)", ["b", 2.5]],
      ["INSERT INTO essai VALUES ('c', NULL)"],
    ]);
    expect(changes).toBe(3);
    expect(await pont.dbQuery("SELECT id, v FROM essai WHERE id <> ? ORDER BY id", ["z"])).toEqual([
      { id: "a", v: '{"a":[true,null],"z":1}' },
      { id: "b", v: 2.5 },
      { id: "c", v: null },
    ]);
    expect(await pont.dbQuery("SELECT count(*) AS n FROM essai")).toEqual([{ n: 3 }]);
  });

  it("rejects a failing batch with the native text and keeps nothing of it", async () => {
    await pont.dbExec("CREATE TABLE IF NOT EXISTS unique_t (id TEXT PRIMARY KEY)");
    const erreur = await pont.dbBatch([["INSERT INTO unique_t VALUES ('x')"], ["INSERT INTO unique_t VALUES ('x')"]]).then(
      () => "",
      (e: unknown) => e,
    );
    expect(typeof erreur).toBe("string");
    expect(erreur).toContain(" — SQL: INSERT INTO unique_t VALUES ('x')");
    expect(await pont.dbQuery("SELECT count(*) AS n FROM unique_t")).toEqual([{ n: 0 }]);
  });
});

describe("vault files", () => {
  it("writes bytes and text and reads them back", async () => {
    const octets = new Uint8Array([0, 1, 127, 128, 255]);
    expect(await pont.vaultWrite("Cours/a.bin", octets)).toBe(join(racine, "Cours", "a.bin"));
    expect(await pont.vaultRead("Cours/a.bin")).toEqual(octets);
    await pont.vaultWrite("Cours/vide.bin", new Uint8Array());
    expect(await pont.vaultRead("Cours/vide.bin")).toEqual(new Uint8Array());
    await pont.vaultWriteText("Cours/été.md", "Révisions\n✓");
    expect(await pont.vaultReadText("Cours/été.md")).toBe("Révisions\n✓");
    expect(await pont.vaultExists("Cours/été.md")).toBe(true);
    expect(await pont.vaultExists("Cours/absent.md")).toBe(false);
  });

  it("passes a failed read through unchanged", async () => {
    await expect(pont.vaultRead("/etc/passwd")).rejects.toBe("chemin absolu refusé : /etc/passwd");
    await expect(pont.vaultRead("../dehors")).rejects.toBe("remontée de dossier refusée : ../dehors");
  });

  it("lists, moves and removes", async () => {
    await pont.vaultMkdir("Tri/Vide");
    await pont.vaultWriteText("Tri/a.txt", "a");
    const liste = await pont.vaultList("Tri");
    expect([...liste].sort((x, y) => (x.name < y.name ? -1 : 1))).toEqual([
      { name: "Vide", isDir: true },
      { name: "a.txt", isDir: false },
    ]);
    const final = await pont.vaultMove("Tri/a.txt", "Tri/Vide/b.txt");
    expect(final).toBe("Tri/Vide/b.txt");
    expect(await pont.vaultRetirerSiVide("Tri/Vide")).toBe(false);
    expect(await pont.vaultRemove("Tri/Vide/b.txt")).toBe(true);
    expect(await pont.vaultRetirerSiVide("Tri/Vide")).toBe(true);
  });

  it("gives scanned names stored decomposed on disk back composed", async () => {
    const decompose = "Re\u0301sume\u0301.pdf";
    await mkdir(join(racine, "Scan"), { recursive: true });
    await writeFile(join(racine, "Scan", decompose), "x");
    const [entree] = await pont.vaultScan("Scan");
    expect(entree.rel).toBe("Scan/R\u00e9sum\u00e9.pdf");
    expect(entree.name).toBe(decompose);
    expect(entree.size).toBe(1);
  });

  it("turns a vault path into an absolute one", async () => {
    expect(await pont.vaultPath("Cours/a.pdf")).toBe(join(racine, "Cours", "a.pdf"));
  });
});

describe("a file still arriving from iCloud Drive", () => {
  let nuage: Harness;
  let coffre: string;

  beforeAll(async () => {
    // Another device's view: a vault inside the iCloud Drive container.
    const conteneur = join(harness.home, "iCloud");
    coffre = join(conteneur, "Velunara");
    await mkdir(join(coffre, "Cours"), { recursive: true });
    nuage = await installerHarness({
      home: harness.home,
      env: { VELUNARA_ICLOUD_ESSAI: conteneur, VELUNARA_BASE_ESSAI: join(harness.home, "base-locale") },
    });
    await pont.openVault(coffre);
  });

  afterAll(async () => {
    installerTransport(harness.transport);
    await nuage.fermer();
  });

  it("is read once it has arrived", async () => {
    await writeFile(join(coffre, "Cours", ".cours.md.icloud"), "");
    setTimeout(() => void writeFile(join(coffre, "Cours", "cours.md"), "arrivé"), 400);
    expect(await pont.vaultReadText("Cours/cours.md")).toBe("arrivé");
    expect(nuage.envois.map((r) => r.cmd).slice(-3)).toEqual(["vault_read_text", "icloud_attendre", "vault_read_text"]);
  });
});
