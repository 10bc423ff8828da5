// The program started on a vault the way a student reopens it: a new HOME
// whose memo names the vault's folder, so the window opens it at once.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram } from '../../e2e/lib/program.mjs';

/** Answers the started program and `fermer()`, which stops it and removes its HOME. */
export async function demarrerSurCoffre(folder, { env = {}, log } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'velunara-bench-home-'));
  mkdirSync(join(home, '.config/app.velunara.fr'), { recursive: true });
  writeFileSync(join(home, '.config/app.velunara.fr/dernier-coffre.txt'), folder);
  const program = await startProgram({ home, env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), ...env }, log });
  return {
    program,
    async fermer() {
      // Once the program and its web processes have ended: one still
      // writing its caches would leave the folder behind.
      await program.stopAndWait();
      rmSync(home, { recursive: true, force: true });
    },
  };
}
