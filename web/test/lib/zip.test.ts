// The page's zip module: archives it writes read back by our reader and by
// the system's unzip, and a crafted archive whose headers lie about its
// sizes refused while inflating.
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { spawnSync } from "node:child_process";
import { zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import { ecrireZip, lireZipGarde } from "../../src/lib/zip";

const MIO = 1024 * 1024;

describe("ecrireZip", () => {
  it("lists entries in the given order, deflated, a name given twice keeping its first bytes", async () => {
    // Past the threshold: deflated off the thread, its buffer handed over.
    const grand = new Uint8Array(400_000).map((_, i) => (i * 7) % 13);
    const attendu = grand.slice();
    const octets = await ecrireZip([
      { nom: "donnees.json", octets: new TextEncoder().encode("{}") },
      { nom: "10", octets: new Uint8Array([1]) },
      { nom: "pieces/corrigé.pdf", octets: grand },
      { nom: "10", octets: new Uint8Array([2]) },
    ]);
    const dossier = await mkdtemp(join(tmpdir(), "velunara-zip-"));
    try {
      const chemin = join(dossier, "a.zip");
      await writeFile(chemin, octets);
      expect(spawnSync("unzip", ["-tq", chemin]).status).toBe(0);
      expect(spawnSync("unzip", ["-Z1", chemin], { encoding: "utf8" }).stdout.trim().split("\n")).toEqual([
        "donnees.json",
        "10",
        "pieces/corrigé.pdf",
      ]);
      expect(spawnSync("unzip", ["-v", chemin], { encoding: "utf8" }).stdout).toMatch(/Defl:N\s+\d+\s+\d+%.*pieces\/corrigé\.pdf/);
    } finally {
      await rm(dossier, { recursive: true, force: true });
    }
    const lu = lireZipGarde(octets);
    expect([...(lu.get("10") ?? [])]).toEqual([1]);
    expect(lu.get("pieces/corrigé.pdf")).toEqual(attendu);
  });
});

describe("lireZipGarde and a crafted bomb", () => {
  it("counts what inflates, not what the headers declare", () => {
    const bombe = zipSync({ "b.bin": [new Uint8Array(40 * MIO), { level: 9 }] });
    // Both headers claim 10 inflated bytes.
    const vue = new DataView(bombe.buffer, bombe.byteOffset, bombe.byteLength);
    for (let i = 0; i + 4 <= bombe.length; i++) {
      const signature = vue.getUint32(i, true);
      if (signature === 0x04034b50) vue.setUint32(i + 22, 10, true);
      if (signature === 0x02014b50) vue.setUint32(i + 24, 10, true);
    }
    expect(() => lireZipGarde(bombe)).toThrow("archive refusée : contenu décompressé trop grand");
    expect(() => lireZipGarde(bombe, { ratio: 1e9, total: 8 * MIO })).toThrow("archive refusée : contenu décompressé trop grand");
  });
});
