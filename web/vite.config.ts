// Build and test configuration of the page. The build goes to dist/, which the
// native build packs into the program; every script lands under /assets/ and
// index.html carries no inline script, since the served pages forbid them.
import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";
import { filetDeDemarrage } from "./outils/filet-vite.ts";
import { fichiersPdfjs } from "./outils/pdfjs-vite.ts";
import { fichiersMoteurOcr } from "./outils/tesseract-vite.ts";

export default defineConfig({
  plugins: [react(), filetDeDemarrage(), fichiersPdfjs(), fichiersMoteurOcr()],
  base: "/",
  build: {
    outDir: "dist",
    assetsDir: "assets",
    emptyOutDir: true,
    // The modulepreload polyfill is injected into the entry chunk, never inline.
    modulePreload: { polyfill: true },
    // Every non-ASCII character escaped: one character beyond Latin-1 makes
    // the web view hold and parse a whole script two bytes a character.
    rolldownOptions: { output: { charset: "ascii" } },
  },
  test: {
    // Node by default; a test that needs the DOM says `// @vitest-environment jsdom`.
    environment: "node",
    include: ["src/**/*.test.{ts,tsx}", "test/**/*.test.{ts,tsx}"],
    setupFiles: ["test/dictionnaire.ts"],
    // Harness processes start in a few milliseconds, but a loaded CI machine is slower.
    testTimeout: 20000,
    hookTimeout: 20000,
  },
});
