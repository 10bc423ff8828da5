// Outside HTML has one gate: no page module but the sanitising wrapper
// imports DOMPurify, so its allow-list cannot be bypassed by accident.
import { readFileSync, readdirSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../../../src");

function fichiers(dossier: string): string[] {
  return readdirSync(dossier).flatMap((nom) => {
    const chemin = join(dossier, nom);
    return statSync(chemin).isDirectory() ? fichiers(chemin) : /\.(ts|tsx)$/.test(nom) ? [chemin] : [];
  });
}

it("only lib/assainir.ts imports dompurify", () => {
  const importeurs = fichiers(SRC)
    .filter((f) => /from\s+["']dompurify["']|import\(\s*["']dompurify["']\s*\)|require\(\s*["']dompurify["']\s*\)/.test(readFileSync(f, "utf8")))
    .map((f) => relative(SRC, f));
  expect(importeurs).toEqual(["lib/assainir.ts"]);
});
