// The annotation model and the viewer's arithmetic stay pure: no React, no
// bridge, no database, no clock. (The model reaches the translation for its
// labels, nothing else.)
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";

const COURS = resolve(dirname(fileURLToPath(import.meta.url)), "../../src/cours");

it.each([
  ["annotations/modele.ts", ["../../lib/i18n"]],
  ["lecteur/geometrie.ts", []],
  ["lecteur/octets.ts", []],
  ["atelier/regles.ts", ["../annotations/modele"]],
])("%s imports only %j", (fichier, permis) => {
  const source = readFileSync(resolve(COURS, fichier), "utf8");
  const imports = [...source.matchAll(/^import\s[^;]*?from\s+"([^"]+)"/gms)].map((m) => m[1]);
  expect(imports).toEqual(permis);
  expect(source).not.toMatch(/Date\.now\(|new Date\(\)|Math\.random\(|performance\.now\(/);
});
