// Reading processes from /proc for the window benchmarks: the program under
// the driver, its web processes, their peak memory and the processor time
// they used.
import { readdirSync, readFileSync } from 'node:fs';

export const peakMiB = (pid) => {
  try {
    const m = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
    return m ? Number(m[1]) / 1024 : NaN;
  } catch {
    return NaN;
  }
};

export const childrenOf = (pid) =>
  readdirSync('/proc')
    .filter((d) => /^\d+$/.test(d))
    .filter((d) => {
      try {
        return readFileSync(`/proc/${d}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid);
      } catch {
        return false;
      }
    })
    .map(Number);

export const comm = (pid) => {
  try {
    return readFileSync(`/proc/${pid}/comm`, 'utf8').trim();
  } catch {
    return '';
  }
};

// Prints the peak memory of the program started by `driver` and of its web processes.
export function printPeaks(driver, indent = '') {
  const shell = childrenOf(driver.process.pid).find((p) => comm(p) === 'velunara');
  if (!shell) return;
  console.log(`${indent}peak memory: velunara ${peakMiB(shell).toFixed(0)} MiB`);
  for (const c of childrenOf(shell)) {
    if (comm(c).startsWith('WebKitWeb')) console.log(`${indent}peak memory: ${comm(c)} ${peakMiB(c).toFixed(0)} MiB`);
  }
}

// Processor time (user and system, every thread) a process has used, in ms.
export const cpuMs = (pid) => {
  try {
    const champs = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    // utime and stime, the 14th and 15th fields of stat, in clock ticks of 10 ms.
    return (Number(champs[11]) + Number(champs[12])) * 10;
  } catch {
    return NaN;
  }
};

// Processor time (user and system) one thread of a process has used, in ms:
// a web process's own thread (`tid` = `pid`) is the page's.
export const cpuFilMs = (pid, tid = pid) => {
  try {
    const champs = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8').split(') ')[1].split(' ');
    return (Number(champs[11]) + Number(champs[12])) * 10;
  } catch {
    return NaN;
  }
};

// Processor time the main thread of each of `pids` has used, summed, in ms:
// a web process's main thread runs the page's script.
export const cpuFilPrincipalMs = (pids) => pids.reduce((t, p) => t + cpuFilMs(p), 0);

// The processor time used so far by the program started by `driver` and by
// its web process: [program, web process] in ms. Machine load stretches the
// time a start takes, much less the work it does.
export function cpuOf(driver) {
  const shell = childrenOf(driver.process.pid).find((p) => comm(p) === 'velunara');
  if (!shell) return [NaN, NaN];
  const web = childrenOf(shell).filter((c) => comm(c) === 'WebKitWebProces');
  return [cpuMs(shell), web.reduce((t, c) => t + cpuMs(c), 0)];
}

// The web processes of the program started by `driver` (the program found
// by the name of its file, which VELUNARA_BINARY may change). A walk of /proc
// takes several milliseconds, and the memory samplers ask every 10 ms: two
// walks a sample kept a core of the measured machine busy. A list found is
// kept for a second; an empty one is looked for again at the next call.
const trouves = new WeakMap();
export function webProcesses(driver, nom = 'velunara') {
  const connu = trouves.get(driver)?.get(nom);
  if (connu && performance.now() - connu.quand < 1000) return connu.pids;
  const shell = childrenOf(driver.process.pid).find((p) => comm(p) === nom.slice(0, 15));
  const pids = shell ? childrenOf(shell).filter((c) => comm(c).startsWith('WebKitWebProces')) : [];
  if (!trouves.has(driver)) trouves.set(driver, new Map());
  if (pids.length > 0) trouves.get(driver).set(nom, { pids, quand: performance.now() });
  else trouves.get(driver).delete(nom);
  return pids;
}

// A memory figure of /proc's status (VmRSS, VmHWM…) summed over `pids`, in bytes.
export function memoire(pids, cle = 'VmRSS') {
  return pids.reduce((somme, p) => {
    try {
      return somme + Number(new RegExp(`${cle}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]) * 1024;
    } catch {
      return somme;
    }
  }, 0);
}

// The threads of `pids`, summed (a worker of the page is one of them).
export function fils(pids) {
  return pids.reduce((somme, p) => {
    try {
      return somme + Number(/Threads:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, 'utf8'))[1]);
    } catch {
      return somme;
    }
  }, 0);
}
