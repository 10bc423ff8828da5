// Every custom property the page's style sheets read is one that exists: a
// design token of tokens.css, or a property the styles or a component set
// themselves. A name read but never defined silently falls back (white
// panels under light text in the dark theme), so the sheets are read here
// rather than trusted. The two theme sets must also name the same colours:
// a light colour without its dark value stays light in the dark theme.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";
import { describe, expect, it } from "vitest";

const SRC = join(__dirname, "../../src");

function fichiers(dossier: string, fin: RegExp): string[] {
  return readdirSync(dossier, { withFileTypes: true }).flatMap((e) => {
    const chemin = join(dossier, e.name);
    return e.isDirectory() ? fichiers(chemin, fin) : fin.test(e.name) ? [chemin] : [];
  });
}

/** The declarations of the block that opens with `selecteur` in `css`. */
function bloc(css: string, selecteur: string): Map<string, string> {
  const debut = css.indexOf(`${selecteur} {`);
  if (debut < 0) throw new Error(`no block ${selecteur}`);
  const corps = css.slice(debut + selecteur.length + 2, css.indexOf("\n}", debut));
  const sans = corps.replace(/\/\*[\s\S]*?\*\//g, "");
  return new Map([...sans.matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

const feuilles = fichiers(SRC, /\.css$/).map((f) => ({ nom: relative(SRC, f), css: readFileSync(f, "utf8").replace(/\/\*[\s\S]*?\*\//g, "") }));
const jetons = readFileSync(join(SRC, "styles/tokens.css"), "utf8");
const clair = bloc(jetons, ":root");
const sombre = bloc(jetons, ':root[data-theme="dark"]');
const COULEUR = /^(#|rgba?\(|hsla?\()/;

/** Properties set outside the token sets: by a rule of a sheet, or inline by a component. */
function definiesAilleurs(): Set<string> {
  const noms = new Set<string>();
  for (const { css } of feuilles) for (const m of css.matchAll(/(--[\w-]+)\s*:/g)) noms.add(m[1]!);
  for (const f of fichiers(SRC, /\.tsx?$/)) {
    for (const m of readFileSync(f, "utf8").matchAll(/["'`](--[\w-]+)["'`]\s*(?:as \w+\]\s*)?[:,]/g)) noms.add(m[1]!);
  }
  return noms;
}

describe("the page's style sheets and the theme tokens", () => {
  it("read no custom property that nothing defines", () => {
    const connues = definiesAilleurs();
    const inconnues = feuilles.flatMap(({ nom, css }) =>
      [...css.matchAll(/var\(\s*(--[\w-]+)/g)].map((m) => m[1]!).filter((n) => !clair.has(n) && !sombre.has(n) && !connues.has(n)).map((n) => `${nom}: ${n}`),
    );
    expect([...new Set(inconnues)]).toEqual([]);
  });

  it("give each light colour a dark value, and the dark set no name of its own", () => {
    const sansSombre = [...clair].filter(([n, v]) => COULEUR.test(v) && !sombre.has(n)).map(([n]) => n);
    const sansClair = [...sombre.keys()].filter((n) => !clair.has(n));
    expect({ sansSombre, sansClair }).toEqual({ sansSombre: [], sansClair: [] });
  });
});
