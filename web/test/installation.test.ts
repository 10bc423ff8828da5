// The set-up script's check of Node.js: a version older than the page's tools
// need is refused, with the version they need, before anything is installed
// with it.
import { spawnSync } from "node:child_process";
import { chmodSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

const RACINE = join(__dirname, "../..");
const dossiers: string[] = [];
afterAll(() => {
  for (const d of dossiers) rmSync(d, { recursive: true, force: true });
});

describe("the Node.js the set-up accepts", () => {
  it.each([
    ["v18.20.4", false],
    ["v20.18.3", false],
    ["v20.19.0", true],
    ["v20.20.2", true],
    ["v21.7.3", false],
    ["v22.11.0", false],
    ["v22.12.0", true],
    ["v24.1.0", true],
    ["inconnue", false],
    ["", false],
  ])("%j: %s", (version, accepte) => {
    const r = spawnSync("bash", ["-c", 'source scripts/node-requis.sh && node_convient "$1"', "essai", version], { cwd: RACINE });
    expect(r.status === 0).toBe(accepte);
  });

  it("setup.sh refuses Debian bookworm's Node.js 18 and names the version needed", () => {
    const faux = mkdtempSync(join(tmpdir(), "velunara-node-"));
    dossiers.push(faux);
    for (const [nom, texte] of [
      ["node", 'echo v18.20.4'],
      ["npm", 'echo 9.2.0'],
    ] as const) {
      writeFileSync(join(faux, nom), `#!/bin/sh\n${texte}\n`);
      chmodSync(join(faux, nom), 0o755);
    }
    const r = spawnSync("bash", ["scripts/setup.sh"], { cwd: RACINE, env: { ...process.env, PATH: `${faux}:${process.env.PATH}` }, encoding: "utf8" });
    expect(r.status).toBe(1);
    expect(r.stderr).toContain("Node.js v18.20.4 est trop ancien pour les outils de la page (Vite) : il faut Node.js 20.19 (ou 22.12 et plus).");
  });
});
