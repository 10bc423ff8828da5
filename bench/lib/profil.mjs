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
