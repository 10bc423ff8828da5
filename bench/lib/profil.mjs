// The page's script samples that JavaScriptCore's sampling profiler dumped
// to a file, summed up per function (":line" when known): where the samples
// stood ("in") and what they stood under ("under"), as shares of them all, or
// as milliseconds when `msParEchantillon` gives the sampling interval. `garder`
// names a copy of the file to keep.
import { copyFileSync, readFileSync, rmSync } from 'node:fs';

export function resumeDesEchantillons(fichier, { msParEchantillon, garder, propres = 25, sous = 60 } = {}) {
  const { traces } = JSON.parse(readFileSync(fichier, 'utf8'));
  if (garder) copyFileSync(fichier, garder);
  rmSync(fichier, { force: true });
  const propre = new Map();
  const inclus = new Map();
  let n = 0;
  const nom = (f) => `${f.name || '(anonymous)'}${f.line < 4294967295 ? ` :${f.line}` : ''}`;
  for (const t of traces) {
    if (t.frames.length === 0 || t.frames[0].name.startsWith('dumpAndClear')) continue;
    n++;
    propre.set(nom(t.frames[0]), (propre.get(nom(t.frames[0])) ?? 0) + 1);
    for (const f of new Set(t.frames.map(nom))) inclus.set(f, (inclus.get(f) ?? 0) + 1);
  }
  const part = (c) => (msParEchantillon ? `${(c * msParEchantillon).toFixed(1)} ms` : `${((c / n) * 100).toFixed(1)} %`);
  const haut = (m, k) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([f, c]) => `${f} ${part(c)}`).join('; ');
  const tete = msParEchantillon ? `script ${(n * msParEchantillon).toFixed(0)} ms` : `${n} samples of the page's script`;
  return `${tete}\n    in: ${haut(propre, propres)}\n    under: ${haut(inclus, sous)}`;
}

/**
 * The samples that fall within each of `intervalles` ([start, length] in the
 * page's `performance.now()` milliseconds), from dumps kept with the page's
 * instant of each dump (`{ instant, fichier }`): a dump's last sample is
 * placed at that instant (the thread was running the dump). For each
 * interval, the samples' count and the functions they stood in and under.
 */
export function echantillonsDansLesIntervalles(dumps, intervalles, { k = 6 } = {}) {
  const places = [];
  for (const { instant, fichier } of dumps) {
    const { traces } = JSON.parse(readFileSync(fichier, 'utf8'));
    const gardees = traces.filter((t) => t.frames.length > 0 && !t.frames[0].name.startsWith('dumpAndClear'));
    if (traces.length === 0) continue;
    // JavaScriptCore stamps its samples in seconds.
    const fin = traces.at(-1).timestamp * 1000;
    for (const t of gardees) places.push({ t: instant - (fin - t.timestamp * 1000), frames: t.frames });
  }
  const nom = (f) => `${f.name || '(anonymous)'}${f.line < 4294967295 ? ` :${f.line}` : ''}`;
  return intervalles.map(([debut, duree]) => {
    const dedans = places.filter((p) => p.t >= debut && p.t <= debut + duree);
    const propre = new Map();
    const inclus = new Map();
    for (const p of dedans) {
      propre.set(nom(p.frames[0]), (propre.get(nom(p.frames[0])) ?? 0) + 1);
      for (const f of new Set(p.frames.filter((f) => f.name).map(nom))) inclus.set(f, (inclus.get(f) ?? 0) + 1);
    }
    const haut = (m) => [...m].sort((a, b) => b[1] - a[1]).slice(0, k).map(([f, c]) => `${f} ${c}`).join('; ');
    return `${dedans.length} samples${dedans.length ? ` in: ${haut(propre)} | under: ${haut(inclus)}` : ''}`;
  });
}

/**
 * The page's script tasks of `seuil` ms or more from `depuis` on (the page's
 * milliseconds), read from dumps as `echantillonsDansLesIntervalles` reads
 * them: runs of samples no more than `ecart` ms apart. Each with its start
 * (after `origine`), its length and the named functions most of its samples
 * stood under.
 */
export function tachesLongues(dumps, depuis, origine, { seuil = 40, ecart = 5, k = 5 } = {}) {
  const places = [];
  for (const { instant, fichier } of dumps) {
    const { traces } = JSON.parse(readFileSync(fichier, 'utf8'));
    if (traces.length === 0) continue;
    const fin = traces.at(-1).timestamp * 1000;
    for (const t of traces) {
      if (t.frames.length === 0 || t.frames[0].name.startsWith('dumpAndClear')) continue;
      const p = instant - (fin - t.timestamp * 1000);
      if (p >= depuis) places.push({ t: p, frames: t.frames });
    }
  }
  places.sort((a, b) => a.t - b.t);
  const nom = (f) => `${f.name}${f.line < 4294967295 ? ` :${f.line}` : ''}`;
  const taches = [];
  let debut = 0;
  for (let i = 1; i <= places.length; i++) {
    if (i < places.length && places[i].t - places[i - 1].t <= ecart) continue;
    const run = places.slice(debut, i);
    debut = i;
    const duree = run.length ? run.at(-1).t - run[0].t : 0;
    if (duree < seuil) continue;
    const inclus = new Map();
    for (const p of run) for (const f of new Set(p.frames.filter((f) => f.name && !/^(asyncFunctionResume|promiseReactionJob|generatorResume|asyncFunctionResumeOnFulfilled|promiseReactionJobWithoutPromise)/.test(f.name)).map(nom))) inclus.set(f, (inclus.get(f) ?? 0) + 1);
    const haut = [...inclus].sort((a, b) => b[1] - a[1]).slice(0, k).map(([f, c]) => `${f} ${c}`).join('; ');
    taches.push(`${Math.round(run[0].t - origine)}+${Math.round(duree)} (${run.length} samples: ${haut})`);
  }
  return taches;
}
