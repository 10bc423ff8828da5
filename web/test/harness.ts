// The real native command handlers for page tests: starts the stdin/stdout
// harness (VELUNARA_HARNESS, else ../build/velunara-harness from web/) on a
// temporary HOME and speaks its line protocol, one JSON request a line
// {"cmd", "args", "id"} answered in order by {"id", "ok"} or {"id", "err"}.
//
// `installerHarness()` also installs it as the page's shell transport, so the
// bridge and everything above it reach the native side as in the window. The
// shell's own services, which the harness does not have, are answered here:
// events are delivered back to the page (as the shell delivers them to every
// window, the sender too), the folder picker answers `reponseDialogue`, the
// opener and window services answer null. Every request is kept in `envois`.
//
// Several harnesses may share one HOME (several devices over one folder).
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { installerTransport, type Args, type Reponse, type Requete, type Transport } from "../src/lib/shell";

const DOSSIER_WEB = resolve(dirname(fileURLToPath(import.meta.url)), "..");

export function cheminHarness(): string {
  return process.env.VELUNARA_HARNESS ?? resolve(DOSSIER_WEB, "../build/velunara-harness");
}

export interface OptionsHarness {
  /** An existing HOME to share; by default a new temporary folder, removed by `fermer`. */
  home?: string;
  /** Extra environment (VELUNARA_ICLOUD_ESSAI, VELUNARA_BASE_ESSAI…). */
  env?: Record<string, string>;
  /** A failing disk on demand: every batch is refused while the file `Harness.panne` exists. */
  panne?: boolean;
  /** The page's SQL time limit in milliseconds (a test runs past it quickly). */
  limiteSql?: number;
  /**
   * `envois` keeps each request's command and id only, not its arguments: a
   * benchmark's import sends hundreds of megabytes of rows, which the window's
   * channel drops once sent and which, kept, the page's collector would walk.
   */
  envoisSansArgs?: boolean;
}

export interface Harness {
  /** The harness's HOME. */
  readonly home: string;
  /** With `panne`, the file (in HOME, absent at start) whose existence makes every batch fail. */
  readonly panne: string;
  /** The page transport over this harness. */
  readonly transport: Transport;
  /** Every request that reached the transport, native or shell service, in order. */
  readonly envois: Requete[];
  /** What the folder picker answers ("plugin:dialog|open"): a path, an array, or null. */
  reponseDialogue: unknown;
  /**
   * Calls a command directly; rejects with the failure text. `fenetre` names
   * the window it comes from (the harness stands for several); the harness's
   * own "harness:fenetre_fermee" closes that window, as the shell does.
   */
  appeler(cmd: string, args?: Args, fenetre?: string): Promise<unknown>;
  /** Ends the process (and removes the temporary HOME it made). */
  fermer(): Promise<void>;
  /** Kills the process at once (SIGKILL), as a crash or a power cut would; HOME stays. */
  tuer(): Promise<void>;
  /** False once the process has ended. */
  vivant(): boolean;
}

export async function demarrerHarness(options: OptionsHarness = {}): Promise<Harness> {
  const executable = cheminHarness();
  if (!existsSync(executable)) {
    throw new Error(`harness introuvable : ${executable} (construire native/ ou régler VELUNARA_HARNESS)`);
  }
  const homeTemporaire = options.home === undefined;
  const home = options.home ?? (await mkdtemp(join(tmpdir(), "velunara-web-")));

  const env: Record<string, string> = {};
  for (const [cle, valeur] of Object.entries(process.env)) {
    if (valeur === undefined || cle.startsWith("XDG_") || cle.startsWith("VELUNARA_")) continue;
    env[cle] = valeur;
  }
  const panne = join(home, ".disque-en-panne");
  Object.assign(env, { HOME: home }, options.panne ? { VELUNARA_TEST_ECHEC_ECRITURE: panne } : {},
    options.limiteSql ? { VELUNARA_TEST_LIMITE_SQL: String(options.limiteSql) } : {},
    options.env,
  );

  const processus: ChildProcessWithoutNullStreams = spawn(executable, [], { env, stdio: ["pipe", "pipe", "pipe"] });
  const enAttente = new Map<number, { resoudre: (v: unknown) => void; rejeter: (e: string) => void }>();
  let prochainId = 1;
  let sortie: string | null = null;
  let stderr = "";
  processus.stderr.on("data", (morceau: Buffer) => {
    stderr += morceau.toString("utf8");
  });

  const lignes = createInterface({ input: processus.stdout, crlfDelay: Infinity });
  lignes.on("line", (ligne) => {
    let reponse: { id?: unknown; ok?: unknown; err?: unknown };
    try {
      reponse = JSON.parse(ligne) as typeof reponse;
    } catch {
      return;
    }
    const attente = typeof reponse.id === "number" ? enAttente.get(reponse.id) : undefined;
    if (!attente || typeof reponse.id !== "number") return;
    enAttente.delete(reponse.id);
    if ("err" in reponse) attente.rejeter(String(reponse.err));
    else attente.resoudre(reponse.ok);
  });
  const fin = new Promise<void>((resoudre) => {
    processus.on("close", (code, signal) => {
      sortie = `harness terminé (code ${code ?? "?"}${signal ? `, signal ${signal}` : ""})${stderr ? ` : ${stderr}` : ""}`;
      for (const attente of enAttente.values()) attente.rejeter(sortie);
      enAttente.clear();
      resoudre();
    });
  });
  processus.on("error", () => undefined); // reported through "close"
  processus.stdin.on("error", () => undefined); // a write to a killed process: its requests fail on "close"

  function appeler(cmd: string, args: Args = {}, fenetre?: string): Promise<unknown> {
    return appelerTexte(cmd, JSON.stringify(args), fenetre);
  }

  /** `appeler` with the arguments already as JSON text (the transport's requests, made once). */
  function appelerTexte(cmd: string, args: string, fenetre?: string): Promise<unknown> {
    if (sortie !== null) return Promise.reject(sortie);
    const id = prochainId++;
    return new Promise((resoudre, rejeter) => {
      enAttente.set(id, { resoudre, rejeter });
      const tete = JSON.stringify(fenetre === undefined ? { id, cmd } : { id, cmd, fenetre });
      processus.stdin.write(`${tete.slice(0, -1)},"args":${args}}\n`);
    });
  }

  let recevoir: ((reponse: Reponse) => void) | null = null;
  let surEvenement: ((nom: string, charge: unknown) => void) | null = null;

  async function servir(cmd: string, texte: string): Promise<unknown> {
    switch (cmd) {
      case "plugin:event|emit":
      case "plugin:event|emit_to": {
        const args = JSON.parse(texte) as Args;
        const nom = String(args.event);
        const charge = args.payload ?? null;
        setTimeout(() => surEvenement?.(nom, JSON.parse(JSON.stringify(charge))), 0);
        return null;
      }
      case "plugin:dialog|open":
        return harness.reponseDialogue;
      default:
        if (cmd.startsWith("plugin:")) return null;
        return appelerTexte(cmd, texte);
    }
  }

  const envois: Requete[] = [];
  const transport: Transport = {
    envoyer(requete) {
      envois.push(options.envoisSansArgs ? { id: requete.id, cmd: requete.cmd, args: {} } : requete);
      // Through JSON, as over the real channel: undefined keys vanish, typed
      // arrays turn into objects. The text made once goes as it is.
      servir(requete.cmd, requete.texte ?? JSON.stringify(requete.args ?? {})).then(
        (valeur) => recevoir?.({ id: requete.id, ok: true, valeur: valeur ?? null }),
        (erreur: unknown) => recevoir?.({ id: requete.id, ok: false, erreur: String(erreur) }),
      );
    },
    ouvrir(r, e) {
      recevoir = r;
      surEvenement = e;
      return () => {
        recevoir = null;
        surEvenement = null;
      };
    },
  };

  const harness: Harness = {
    home,
    panne,
    transport,
    envois,
    reponseDialogue: null,
    appeler,
    vivant: () => sortie === null,
    async tuer() {
      processus.kill("SIGKILL");
      await fin;
    },
    async fermer() {
      processus.stdin.end();
      const delai = setTimeout(() => processus.kill("SIGKILL"), 5000);
      await fin;
      clearTimeout(delai);
      if (homeTemporaire) await rm(home, { recursive: true, force: true });
    },
  };
  return harness;
}

/** Starts a harness and makes it the page's shell transport. */
export async function installerHarness(options: OptionsHarness = {}): Promise<Harness> {
  const harness = await demarrerHarness(options);
  installerTransport(harness.transport);
  return harness;
}
