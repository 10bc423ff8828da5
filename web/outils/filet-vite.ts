// Builds /boot.js, the start-up error net, from src/boot.ts.
//
// The served page forbids inline scripts, so the net must be a file; and it
// must not be part of the main bundle, which is exactly what may fail to
// load. Vite folds every module script of index.html into one entry chunk
// (index.html marks the net's tag "vite-ignore" to keep it out), so the net
// is compiled here on its own, with its imports (the language rule of
// src/lib/i18n/langue.ts and the English texts of its area), into one
// self-contained script with no import left, which index.html loads first.
// The language rule thus has one source for the net and the page; nothing is
// copied by hand.
import { build, type Plugin } from "vite";
import { resolve } from "node:path";

export const ENTREE_FILET = "src/boot.ts";
export const FICHIER_FILET = "boot.js";

/** Compiles the net into the text of one self-contained script (an IIFE, minified). */
export async function construireFilet(racine: string): Promise<string> {
  const resultat = await build({
    configFile: false,
    root: racine,
    logLevel: "silent",
    publicDir: false,
    build: {
      write: false,
      minify: true,
      target: "es2020",
      lib: { entry: resolve(racine, ENTREE_FILET), formats: ["iife"], name: "velunaraFilet", fileName: () => FICHIER_FILET },
    },
  });
  const sorties = Array.isArray(resultat) ? resultat : [resultat];
  for (const sortie of sorties) {
    if (!("output" in sortie)) continue;
    for (const morceau of sortie.output) if (morceau.type === "chunk" && morceau.isEntry) return morceau.code;
  }
  throw new Error(`${ENTREE_FILET} n'a produit aucun script`);
}

/** Serves /boot.js in development and writes it beside index.html in the build. */
export function filetDeDemarrage(): Plugin {
  let racine = process.cwd();
  return {
    name: "velunara-filet-demarrage",
    configResolved(config) {
      racine = config.root;
    },
    configureServer(serveur) {
      serveur.middlewares.use(`/${FICHIER_FILET}`, (_requete, reponse, suite) => {
        construireFilet(racine).then((code) => {
          reponse.setHeader("Content-Type", "text/javascript; charset=utf-8");
          reponse.end(code);
        }, suite);
      });
    },
    async generateBundle() {
      this.emitFile({ type: "asset", fileName: FICHIER_FILET, source: await construireFilet(racine) });
    },
  };
}
