// Ships the PDF renderer's data files with the program, under /pdfjs/: the
// character maps, standard fonts, colour profiles and image decoders that
// the renderer loads on demand. Served from our own files, so that opening
// a course PDF never reaches the network. (The renderer's worker is bundled
// as an asset of its own by its `?url` import.)
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

export const DOSSIERS_PDFJS = ["cmaps", "standard_fonts", "wasm", "iccs"] as const;

function racinePdfjs(): string {
  return dirname(createRequire(import.meta.url).resolve("pdfjs-dist/package.json"));
}

export function fichiersPdfjs(): Plugin {
  return {
    name: "velunara-fichiers-pdfjs",
    configureServer(serveur) {
      serveur.middlewares.use("/pdfjs/", (requete, reponse, suite) => {
        const [dossier, nom, ...reste] = (requete.url ?? "").split("?")[0].replace(/^\//, "").split("/");
        if (reste.length > 0 || !(DOSSIERS_PDFJS as readonly string[]).includes(dossier) || !nom || nom.startsWith(".")) return suite();
        try {
          reponse.end(readFileSync(join(racinePdfjs(), dossier, nom)));
        } catch {
          suite();
        }
      });
    },
    generateBundle() {
      const racine = racinePdfjs();
      for (const dossier of DOSSIERS_PDFJS) {
        for (const nom of readdirSync(join(racine, dossier))) {
          this.emitFile({ type: "asset", fileName: `pdfjs/${dossier}/${nom}`, source: readFileSync(join(racine, dossier, nom)) });
        }
      }
    },
  };
}
