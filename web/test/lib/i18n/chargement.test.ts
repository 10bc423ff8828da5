// @vitest-environment jsdom
// In English the page's modules run before the dictionary has arrived: a
// module that translated at its top level would keep a French text for good.
// Every module of the page is loaded here with English chosen, and none may
// look a text up meanwhile.
import { afterEach, expect, it, vi } from "vitest";

// The PDF renderer's module reads these at import.
vi.hoisted(() => {
  const g = globalThis as Record<string, unknown>;
  g.DOMMatrix ??= class {};
  g.Path2D ??= class {};
});
import { DICTIONNAIRE, langueDEssai, traduire } from "../../../src/lib/i18n";

const modules = import.meta.glob(["../../../src/**/*.{ts,tsx}", "!**/*.test.{ts,tsx}", "!**/*.worker.ts", "!**/*worker.ts"]);

afterEach(() => langueDEssai(null));

it("no module of the page translates while it loads", async () => {
  const dico = DICTIONNAIRE as Map<string, string>;
  const cherches: string[] = [];
  const { get, has } = dico;
  dico.get = (cle: string) => (cherches.push(cle), get.call(dico, cle));
  dico.has = (cle: string) => (cherches.push(cle), has.call(dico, cle));
  const echecs: string[] = [];
  try {
    langueDEssai("en");
    await Promise.all(Object.entries(modules).map(([chemin, charger]) => charger().catch((e: unknown) => echecs.push(`${chemin}: ${String(e)}`))));
    expect(cherches).toEqual([]);
    // The watch itself sees a lookup.
    expect(traduire("Annuler")).toBe("Cancel");
    expect(cherches).toEqual(["Annuler"]);
  } finally {
    delete (dico as Partial<Map<string, string>>).get;
    delete (dico as Partial<Map<string, string>>).has;
  }
  expect(echecs).toEqual([]);
  expect(Object.keys(modules).length).toBeGreaterThan(300);
  // Some 400 modules to transform: long on a loaded machine, whatever the page's speed.
}, 180_000);
