// Starts the real program for one test: its own HOME (so its own memo,
// configuration and page storage), a vault folder, and the test settings
// that keep the desktop out of it (the opener writes to a log instead).
// Given the `home` of an earlier run, it starts again on that HOME: same page
// storage, memo and vault folder, as a user reopening the program. Every
// folder made here is removed when the test file's process ends, whatever the
// outcome.
import { mkdtempSync, mkdirSync, readFileSync, existsSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve, dirname } from 'node:path';
import { fileURLToPath } from 'node:url';
import { setTimeout as sleep } from 'node:timers/promises';
import { Driver, descendants } from './webdriver.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
export const BINARY = process.env.VELUNARA_BINARY || join(root, 'build/velunara');

// Whether `pid` still runs (a zombie waiting for its parent counts as ended).
function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

const madeFolders = [];
process.on('exit', () => {
  for (const folder of madeFolders) {
    try {
      rmSync(folder, { recursive: true, force: true, maxRetries: 3 });
    } catch {
      /* a process of the program still writing there: left to the system */
    }
  }
});

// A new folder in the temporary directory, removed when this process ends
// (after every `after` hook, so a program restarted on it finds it intact).
export function tempFolder(prefix = 'velunara-e2e-') {
  const folder = mkdtempSync(join(tmpdir(), prefix));
  madeFolders.push(folder);
  return folder;
}

// Calls a command through the page's own channel to the shell, as the
// page's bridge does: {ok: value} or {err: text}.
export function invoker(driver) {
  return async (cmd, args = {}) => {
    const [kind, payload] = await driver.executeAsync(
      `const [cmd, args, done] = arguments;
       const id = Math.floor(Math.random() * 1e9);
       const onReply = (e) => {
         const s = e.detail, a = s.indexOf('\\n');
         if (Number(s.slice(0, a)) !== id) return;
         document.removeEventListener('velunara:reponse', onReply);
         const kind = s[a + 1], payload = s.slice(a + 3);
         // A large reply is fetched from its one-time address; a binary
         // body (in base64, or at an address when very large) comes back
         // as its JSON form, an array of numbers.
         if (kind === 'y') { const t = atob(payload); done(['o', JSON.stringify(Array.from(t, (c) => c.charCodeAt(0)))]); }
         else if (kind === 'b') fetch('/__reponse/' + encodeURIComponent(payload)).then((r) => r.text()).then((t) => done(['o', t]), (e) => done(['e', String(e)]));
         else if (kind === 'x') fetch('/__octets/' + encodeURIComponent(payload)).then((r) => r.arrayBuffer()).then((b) => done(['o', JSON.stringify(Array.from(new Uint8Array(b)))]), (e) => done(['e', String(e)]));
         else done([kind, payload]);
       };
       document.addEventListener('velunara:reponse', onReply);
       document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd, args }) }));`,
      cmd,
      args,
    );
    // Parsed here rather than in the page, so that records keep their
    // field order as the native side wrote it.
    if (kind === 't') return { ok: payload };
    return kind === 'o' ? { ok: JSON.parse(payload) } : { err: payload };
  };
}

// `log`, when given, receives what the driver and the program print.
export async function startProgram({ env = {}, home, log } = {}) {
  home ??= tempFolder();
  const vault = join(home, 'Coffre');
  mkdirSync(vault, { recursive: true });
  const openerLog = join(home, 'opener.log');
  const driver = await Driver.start({
    binary: BINARY,
    env: {
      HOME: home,
      XDG_CONFIG_HOME: join(home, '.config'),
      XDG_DATA_HOME: join(home, '.local/share'),
      VELUNARA_TEST_OPENER_LOG: openerLog,
      ...env,
    },
    log,
  });
  return {
    driver,
    home,
    vault,
    openerCalls: () => (existsSync(openerLog) ? readFileSync(openerLog, 'utf8').split('\n').filter(Boolean) : []),
    invoke: invoker(driver),
    // Asks the current window to close itself, once this script has
    // returned. Its reply may never reach a script that waited for it (the
    // window goes first), so none is awaited: wait for the window handles.
    closeWindow: () =>
      driver.execute(
        `setTimeout(() => document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id: Math.floor(Math.random() * 1e9), cmd: 'plugin:window|close', args: {} }) })))`,
      ),
    stop: () => driver.quit(),
    // Quits and waits until the program and its web processes have ended,
    // so that a next start on the same HOME finds everything they wrote.
    stopAndWait: async ({ timeout = 10000 } = {}) => {
      const pids = descendants(driver.process.pid);
      await driver.quit();
      const end = Date.now() + timeout;
      while (pids.some(running)) {
        if (Date.now() > end) throw new Error(`the program did not end: ${pids.filter(running)}`);
        await sleep(50);
      }
    },
  };
}
