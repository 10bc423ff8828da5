// The page's layers, checked by `npm run couches` (outils/couches.mjs, part of `make test`):
//
//   lib < db < api < cours, decks < sync < frame < main
//
// A module may import its own layer and those below it, never one above
// (the native side's CMake targets hold the same rule); a pure module (its
// head comment says "Pure") imports neither React nor the bridge; and no
// import circle. Type-only imports count too: a lower layer that needs a type
// of a higher one has the type in the wrong place. Do not relax these rules
// to let a new import through: move the code to the layer it belongs to. The
// few exceptions (EXCEPTIONS) are named, commented and narrow.
const { readdirSync, readFileSync } = require("node:fs");
const { join } = require("node:path");

const COUCHES = [
  ["lib", "src/lib/"],
  ["db", "src/db/"],
  ["api", "src/api/"],
  ["domaines", "src/(cours|decks)/"],
  ["sync", "src/sync/"],
  ["frame", "src/frame/"],
  ["main", "src/[^/]+\\.tsx?$"],
];

/** The paths of the layers above the i-th one. */
const dessus = (i) => `^(${COUCHES.slice(i + 1).map(([, p]) => p).join("|")})`;

// Pure modules say so in their head comment.
const PURETE = /\bPure\b|, pure[:,]|kept pure|as pure text rules|pure state machine|\(pure:/;
function modulesPurs(dossier) {
  const purs = [];
  for (const f of readdirSync(dossier, { recursive: true })) {
    if (!/\.tsx?$/.test(f)) continue;
    const source = readFileSync(join(dossier, f), "utf8");
    const tete = source.slice(0, source.search(/^(import|export|const|let|function|type|interface)\b/m));
    if (PURETE.test(tete)) purs.push(`src/${f}`.replace(/[.]/g, "\\."));
  }
  return purs;
}

// Imports that run up a layer on purpose, each from one file to named ones.
const EXCEPTIONS = [
  {
    // The window's data facade is built over this window's deck operations
    // and the subject tree's label equivalence (bound to the database in
    // sync/index.ts); handing them in from the wiring list would leave the
    // facade unusable, in every test, until wired.
    de: "src/api/index.ts",
    vers: ["src/decks/index.ts", "src/sync/index.ts"],
  },
  {
    // Creating a tree node asks the same label equivalence first.
    de: "src/cours/bibliotheque/Cadre.tsx",
    vers: ["src/sync/index.ts"],
  },
];
const exacte = (chemins) => `^(${chemins.map((c) => c.replace(/[.]/g, "\\.")).join("|")})$`;

module.exports = {
  forbidden: [
    ...COUCHES.slice(0, -1).map(([nom, chemin], i) => ({
      name: `couche-${nom}`,
      comment: `${nom} imports only from its own layer and those below it`,
      severity: "error",
      from: { path: `^${chemin}`, pathNot: exacte(EXCEPTIONS.map((e) => e.de)) },
      to: { path: dessus(i) },
    })),
    ...EXCEPTIONS.map((e) => {
      const i = COUCHES.findIndex(([, chemin]) => new RegExp(`^${chemin}`).test(e.de));
      return {
        name: `couche-${COUCHES[i][0]}`,
        comment: `${e.de} imports only from its own layer and those below it, and the named exceptions`,
        severity: "error",
        from: { path: exacte([e.de]) },
        to: { path: dessus(i), pathNot: exacte(e.vers) },
      };
    }),
    {
      name: "pur",
      comment: "a pure module imports neither React nor the bridge",
      severity: "error",
      from: { path: `^(${modulesPurs(join(__dirname, "src")).join("|")})$` },
      to: { path: "^(node_modules/(react|react-dom)/|src/lib/bridge\\.ts$)" },
    },
    {
      name: "pas-de-cercle",
      comment: "no import circle",
      severity: "error",
      from: { path: "^src/" },
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.app.json" },
    enhancedResolveOptions: { exportsFields: ["exports"], conditionNames: ["import", "require", "node", "default", "types"] },
    reporterOptions: { text: { highlightFocused: true } },
  },
};
