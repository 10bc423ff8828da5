// What the in-memory benchmarks share: a seeded generator, so that every run
// builds the same vault, and how figures are summed up and printed.

/** A seeded random source in [0, 1) with its helpers. */
export function tirage(graine) {
  let seed = graine;
  const rnd = () => {
    seed = (seed + 0x6d2b79f5) >>> 0;
    let t = seed;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { rnd, pick: (n) => Math.floor(rnd() * n) };
}

export const iso = (ms) => new Date(ms).toISOString();
export const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
};
export const fmt = (ms) => `${ms.toFixed(2)} ms`;
