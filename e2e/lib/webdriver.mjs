// A small WebDriver client over fetch, enough to drive the real program
// through WebKitWebDriver: start a session on our executable, run scripts,
// click, type, take screenshots.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';
import { readdirSync, readFileSync } from 'node:fs';

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on('error', reject);
  });
}

export class WebDriverError extends Error {}

export class Driver {
  constructor(base, session, process) {
    this.base = base;
    this.session = session;
    this.process = process;
  }

  // Starts WebKitWebDriver and a session on `binary` with `env`.
  static async start({ binary, env = {}, args = ['--automation'], log } = {}) {
    return Driver.launch([], { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } }, { env, log });
  }

  // A second driver and session on the program this one started, through
  // the remote inspector address the driver gave it. The driver deletes its
  // session when the page's web process ends; the program runs on.
  async reconnect({ log } = {}) {
    const program = descendants(this.process.pid).find((pid) => {
      try {
        return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--automation');
      } catch {
        return false;
      }
    });
    if (!program) throw new WebDriverError('the program is not running');
    const entry = readFileSync(`/proc/${program}/environ`, 'utf8').split('\0').find((l) => l.startsWith('WEBKIT_INSPECTOR_SERVER='));
    if (!entry) throw new WebDriverError('the program has no inspector address');
    return Driver.launch([`--target=${entry.slice(entry.indexOf('=') + 1)}`], { capabilities: { alwaysMatch: {} } }, { log });
  }

  static async launch(options, session, { env = {}, log } = {}) {
    const port = await freePort();
    const process = spawn('WebKitWebDriver', [`--port=${port}`, ...options], {
      env: { ...globalThis.process.env, ...env },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    const output = [];
    const keep = (chunk) => {
      output.push(chunk.toString());
      if (log) log(chunk.toString());
    };
    process.stdout.on('data', keep);
    process.stderr.on('data', keep);
    const base = `http://127.0.0.1:${port}`;
    for (let i = 0; ; i++) {
      try {
        const r = await fetch(`${base}/status`);
        if (r.ok) break;
      } catch {
        /* not listening yet */
      }
      if (i > 100) throw new WebDriverError(`WebKitWebDriver did not start: ${output.join('')}`);
      await sleep(100);
    }
    const created = await request(base, 'POST', '/session', session);
    const driver = new Driver(base, created.sessionId, process);
    driver.output = output;
    return driver;
  }

  // A session the driver deleted (the page's web process ended) is reported
  // with the last lines the program printed, where its cause shows.
  async cmd(method, path, body) {
    try {
      return await request(this.base, method, `/session/${this.session}${path}`, body);
    } catch (e) {
      if (e instanceof WebDriverError && /invalid session id/.test(e.message)) {
        e.message += `\n--- what the program printed last ---\n${(this.output ?? []).join('').split('\n').slice(-40).join('\n')}`;
      }
      throw e;
    }
  }
  async execute(script, ...args) {
    return this.cmd('POST', '/execute/sync', { script, args });
  }
  // `script` gets its arguments then a `done` callback as its last argument.
  async executeAsync(script, ...args) {
    return this.cmd('POST', '/execute/async', { script, args });
  }
  async setScriptTimeout(ms) {
    return this.cmd('POST', '/timeouts', { script: ms });
  }
  async title() {
    return this.cmd('GET', '/title');
  }
  async url() {
    return this.cmd('GET', '/url');
  }
  async navigate(url) {
    return this.cmd('POST', '/url', { url });
  }
  async refresh() {
    return this.cmd('POST', '/refresh', {});
  }
  async find(css) {
    const found = await this.cmd('POST', '/element', { using: 'css selector', value: css });
    return Object.values(found)[0];
  }
  // A click that something drawn over the element for a moment takes (a
  // screen still being replaced) is tried again on the element found anew,
  // for up to five seconds; anything else, or still covered then, fails.
  async click(css) {
    const end = Date.now() + 5000;
    for (;;) {
      const id = await this.find(css);
      try {
        return await this.cmd('POST', `/element/${id}/click`, {});
      } catch (e) {
        if (!/element click intercepted|stale element reference/.test(String(e?.message)) || Date.now() > end) throw e;
        await sleep(50);
      }
    }
  }
  async type(css, text) {
    const id = await this.find(css);
    return this.cmd('POST', `/element/${id}/value`, { text });
  }
  async keys(text) {
    const actions = [];
    for (const ch of text) actions.push({ type: 'keyDown', value: ch }, { type: 'keyUp', value: ch });
    return this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  }
  // Input through the driver's own devices (the W3C Actions API): the engine
  // sees a real mouse and keyboard, with every default action, unlike events
  // dispatched by a script. `sources` are the standard's input sources.
  async actions(sources) {
    try {
      return await this.cmd('POST', '/actions', { actions: sources });
    } finally {
      await this.cmd('DELETE', '/actions').catch(() => {});
    }
  }
  // A mouse press at a point of the viewport, held `hold` ms before release.
  async pressAt(x, y, { hold = 150 } = {}) {
    return this.actions([
      {
        type: 'pointer',
        id: 'souris',
        parameters: { pointerType: 'mouse' },
        actions: [
          { type: 'pointerMove', origin: 'viewport', x: Math.round(x), y: Math.round(y), duration: 0 },
          { type: 'pointerDown', button: 0 },
          { type: 'pause', duration: hold },
          { type: 'pointerUp', button: 0 },
        ],
      },
    ]);
  }
  // A chord such as Control + Enter: every key pressed in order, then released.
  async chord(...keys) {
    const actions = [...keys.map((value) => ({ type: 'keyDown', value })), ...[...keys].reverse().map((value) => ({ type: 'keyUp', value }))];
    return this.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'clavier', actions }] });
  }
  async screenshot() {
    return Buffer.from(await this.cmd('GET', '/screenshot'), 'base64');
  }
  async setWindowRect(width, height) {
    return this.cmd('POST', '/window/rect', { width, height });
  }
  // Polls `script` until it returns a truthy value.
  async waitFor(script, { timeout = 15000, every = 100 } = {}, ...args) {
    const end = Date.now() + timeout;
    let last;
    while (Date.now() < end) {
      last = await this.execute(script, ...args);
      if (last) return last;
      await sleep(every);
    }
    throw new WebDriverError(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
  }
  // Ends the session, the driver, and whatever the driver started and left
  // behind: the program inherits the driver's output pipes, and a program
  // still running would keep this test process waiting on them forever.
  async quit() {
    const started = descendants(this.process.pid);
    try {
      await request(this.base, 'DELETE', `/session/${this.session}`, undefined, 15000);
    } catch {
      /* the program may already be gone, or the driver stuck */
    }
    this.process.kill();
    for (let i = 0; i < 40 && started.some(running); i++) await sleep(50);
    for (const pid of started.filter(running)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        /* ended meanwhile */
      }
    }
    this.process.stdout?.destroy();
    this.process.stderr?.destroy();
  }
}

// The processes below `pid` (the program and its web processes), from the
// parent of every process in /proc.
export function descendants(pid) {
  const parents = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!parents.has(ppid)) parents.set(ppid, []);
      parents.get(ppid).push(Number(entry));
    } catch {
      /* gone already */
    }
  }
  const found = [];
  const walk = (p) => {
    for (const c of parents.get(p) ?? []) {
      found.push(c);
      walk(c);
    }
  };
  walk(pid);
  return found;
}

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

async function request(base, method, path, body, timeout = 660000) {
  const response = await fetch(base + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeout),
  });
  const data = await response.json().catch(() => ({}));
  if (!response.ok || (data.value && data.value.error)) {
    const v = data.value || {};
    throw new WebDriverError(`${method} ${path}: ${v.error || response.status} ${v.message || ''}`);
  }
  return data.value;
}
