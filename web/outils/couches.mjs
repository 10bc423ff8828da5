// Checks the page's layers with dependency-cruiser (rules in
// .dependency-cruiser.cjs); `make test` runs it. The cruiser reads TypeScript
// through the compiler's API, which it supports up to 5.x, while the page
// builds with 7: it is given its own 5.x (the dev dependency `typescript-5`)
// in its own node_modules, where its `import("typescript")` looks first.
import { spawnSync } from "node:child_process";
import { existsSync, mkdirSync, symlinkSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";

const web = join(dirname(fileURLToPath(import.meta.url)), "..");
const modules = join(web, "node_modules");
const cruiser = join(modules, "dependency-cruiser");
const lien = join(cruiser, "node_modules", "typescript");
if (!existsSync(lien)) {
  mkdirSync(dirname(lien), { recursive: true });
  symlinkSync(relative(dirname(lien), join(modules, "typescript-5")), lien, "dir");
}
const bin = join(cruiser, "bin", "dependency-cruise.mjs");
const r = spawnSync(process.execPath, [bin, "src", "--config", ".dependency-cruiser.cjs", ...process.argv.slice(2)], { cwd: web, stdio: "inherit" });
process.exit(r.status ?? 1);
