// The frame's and the widgets' rules stay pure: the search ranking, the
// countdown's arithmetic, the navigation, the palette and the list
// arrangement import no React, no database, no bridge, and read no clock.
import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../../../src");

const PURS: ReadonlyArray<readonly [string, readonly string[]]> = [
  ["frame/cadre/compteARebours.ts", []],
  ["frame/cadre/recherche.ts", ["../../lib/widgets/rangement"]],
  ["frame/cadre/navigation.ts", []],
  ["lib/widgets/palette.ts", []],
  ["lib/widgets/rangement.ts", ["../i18n"]],
];

describe("pure modules of the frame and the widgets", () => {
  it.each(PURS)("%s imports only what it may, and reads no clock", (fichier, permis) => {
    const source = readFileSync(resolve(SRC, fichier), "utf8");
    const valeurs = [...source.matchAll(/^import\s(?!type\s)[^;]*?from\s+"([^"]+)"/gms)].map((m) => m[1]);
    for (const chemin of valeurs) expect(permis.includes(chemin!), `${fichier} importe ${chemin}`).toBe(true);
    expect(source).not.toMatch(/Date\.now\(|new Date\(\)|Math\.random\(|performance\.now\(|localStorage|document\./);
  });
});
