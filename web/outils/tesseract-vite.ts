// Ships the text-recognition engine with the program, under /tesseract/: the
// engine's worker, its three LSTM-only single-file cores (plain, SIMD,
// relaxed SIMD: the worker picks the one the web view runs) and the French
// model, with their licence notices. Served from our own files, so that
// recognition never reaches the network.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import type { Plugin } from "vite";

function racine(paquet: string): string {
  return dirname(createRequire(import.meta.url).resolve(`${paquet}/package.json`));
}

/** Served name → file in node_modules. */
export function fichiersTesseract(): Map<string, string> {
  const js = racine("tesseract.js");
  const coeur = racine("tesseract.js-core");
  const fra = racine("@tesseract.js-data/fra");
  return new Map([
    ["worker.min.js", join(js, "dist/worker.min.js")],
    ["worker.min.js.LICENSE.txt", join(js, "dist/worker.min.js.LICENSE.txt")],
    ["LICENSE-tesseract.js.md", join(js, "LICENSE.md")],
    ["LICENSE-tesseract.js-core.txt", join(coeur, "LICENSE")],
    ["tesseract-core-lstm.wasm.js", join(coeur, "tesseract-core-lstm.wasm.js")],
    ["tesseract-core-simd-lstm.wasm.js", join(coeur, "tesseract-core-simd-lstm.wasm.js")],
    ["tesseract-core-relaxedsimd-lstm.wasm.js", join(coeur, "tesseract-core-relaxedsimd-lstm.wasm.js")],
    ["fra.traineddata.gz", join(fra, "4.0.0_best_int/fra.traineddata.gz")],
    ["README-fra.md", join(fra, "README.md")],
  ]);
}

export function fichiersMoteurOcr(): Plugin {
  return {
    name: "velunara-fichiers-tesseract",
    configureServer(serveur) {
      serveur.middlewares.use("/tesseract/", (requete, reponse, suite) => {
        const fichier = fichiersTesseract().get((requete.url ?? "").split("?")[0].replace(/^\//, ""));
        if (!fichier) return suite();
        reponse.end(readFileSync(fichier));
      });
    },
    generateBundle() {
      for (const [nom, fichier] of fichiersTesseract()) {
        this.emitFile({ type: "asset", fileName: `tesseract/${nom}`, source: readFileSync(fichier) });
      }
    },
  };
}
