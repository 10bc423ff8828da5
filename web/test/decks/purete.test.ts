// The deck rules stay pure: no React, no bridge, no database, no clock or
// randomness of their own. Only operations.ts (which takes its database as an
// argument) and index.ts (which binds it to the window's) reach further.
import { readFileSync, readdirSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const DOSSIER = resolve(dirname(fileURLToPath(import.meta.url)), "../../src/decks");
const LIEES = new Set(["index.ts", "operations.ts"]);
// Pure modules of other parts that deck rules may share.
const PURS_AILLEURS = new Set(["../cours/rythme/sequences", "../db/catalogue", "../lib/texte-html", "./rendu/cloze"]);
const PURS = readdirSync(DOSSIER).filter((f) => f.endsWith(".ts") && !LIEES.has(f));

describe("pure deck modules", () => {
  it("there are pure modules to check", () => {
    expect(PURS.length).toBeGreaterThanOrEqual(8);
  });

  it.each(PURS)("%s imports only its siblings and ts-fsrs, and reads no clock", (fichier) => {
    const source = readFileSync(join(DOSSIER, fichier), "utf8");
    const imports = [...source.matchAll(/^import\s[^;]*?from\s+"([^"]+)"/gms)].map((m) => m[1]);
    for (const chemin of imports) expect(chemin === "ts-fsrs" || PURS_AILLEURS.has(chemin!) || /^\.\/[\w-]+$/.test(chemin!), `${fichier} importe ${chemin}`).toBe(true);
    expect(source).not.toMatch(/Date\.now\(|new Date\(\)|Math\.random\(|performance\.now\(/);
  });
});
