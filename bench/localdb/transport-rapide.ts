// A page transport over the stdin/stdout harness for benchmarks. The test
// harness reads replies with readline, which costs far more than the native
// side on a reply of a few hundred megabytes (a million review logs) and would
// hide the local database's own cost. Here replies are cut from the byte
// stream at newlines and decoded once, as the window's channel hands the page
// one string per reply. Shell services answer null; events go nowhere.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import type { Reponse, Transport } from "../../web/src/lib/shell";

export interface HarnessRapide {
  transport: Transport;
  /** Peak resident memory of the harness process, in bytes. */
  pic(): number;
  fermer(): Promise<void>;
}

export function demarrerHarnessRapide(executable: string, home: string): HarnessRapide {
  const env: Record<string, string> = {};
  for (const [cle, valeur] of Object.entries(process.env)) {
    if (valeur !== undefined && !cle.startsWith("XDG_") && !cle.startsWith("VELUNARA_")) env[cle] = valeur;
  }
  env.HOME = home;
  const processus = spawn(executable, [], { env, stdio: ["pipe", "pipe", "inherit"] });
  const ordre: number[] = [];
  let recevoir: ((r: Reponse) => void) | null = null;
  let morceaux: Buffer[] = [];

  processus.stdout.on("data", (morceau: Buffer) => {
    let debut = 0;
    for (let nl = morceau.indexOf(10); nl !== -1; nl = morceau.indexOf(10, debut)) {
      morceaux.push(morceau.subarray(debut, nl));
      const ligne = morceaux.length === 1 ? morceaux[0] : Buffer.concat(morceaux);
      morceaux = [];
      debut = nl + 1;
      const id = ordre.shift() ?? -1;
      const reponse = JSON.parse(ligne.toString("utf8")) as { ok?: unknown; err?: unknown };
      if ("err" in reponse) recevoir?.({ id, ok: false, erreur: String(reponse.err) });
      else recevoir?.({ id, ok: true, valeur: reponse.ok ?? null });
    }
    if (debut < morceau.length) morceaux.push(morceau.subarray(debut));
  });

  const transport: Transport = {
    envoyer(requete) {
      if (requete.cmd.startsWith("plugin:")) {
        queueMicrotask(() => recevoir?.({ id: requete.id, ok: true, valeur: null }));
        return;
      }
      ordre.push(requete.id);
      processus.stdin.write(`${JSON.stringify({ cmd: requete.cmd, args: requete.args })}\n`);
    },
    ouvrir(r) {
      recevoir = r;
      return () => {
        recevoir = null;
      };
    },
  };

  return {
    transport,
    pic() {
      try {
        const statut = readFileSync(`/proc/${processus.pid}/status`, "utf8");
        const m = /VmHWM:\s+(\d+) kB/.exec(statut);
        return m ? Number(m[1]) * 1024 : Number.NaN;
      } catch {
        return Number.NaN;
      }
    },
    fermer() {
      return new Promise((resoudre) => {
        processus.once("close", () => resoudre());
        processus.stdin.end();
      });
    },
  };
}
