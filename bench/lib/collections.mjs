// The garbage collections JavaScriptCore logs (JSC_logGC=1) on the web
// process's standard error, read as the lines come: per heap, the kind under
// way; the ended ones with the time (this process's clock) their end was read.

export function suiviCollections() {
  const enCours = new Map();
  const finies = [];
  let reste = '';
  /** Feeds a piece of the log, cut anywhere. */
  const journal = (texte) => {
    reste += texte;
    const lignes = reste.split('\n');
    reste = lignes.pop();
    for (const l of lignes) {
      const vm = /^\[GC<(\w+)>/.exec(l)?.[1];
      if (!vm) continue;
      const debut = /START \w+ (\d+)kb => (\w+)Collection/.exec(l);
      if (debut) enCours.set(vm, { avant: Number(debut[1]), sorte: debut[2] });
      const fin = / => (\d+)kb, p=([\d.]+)ms/.exec(l);
      const c = enCours.get(vm);
      if (fin && c) finies.push({ t: performance.now(), vm, sorte: c.sorte, avant: c.avant, apres: Number(fin[1]), pause: Number(fin[2]) });
    }
  };
  /** The collections ended in [de, a): their count, their pauses, those of 50 ms or more. */
  const resume = (de, a) => {
    const liste = finies.filter((c) => c.t >= de && c.t < a);
    const longues = liste.filter((c) => c.pause >= 50);
    const mio = (kb) => (kb / 1024).toFixed(0);
    return `${liste.length} collections, ${liste.reduce((n, c) => n + c.pause, 0).toFixed(0)} ms of pauses; of 50 ms or more: ` +
      (longues.map((c) => `${c.sorte} ${c.pause.toFixed(0)} ms (${mio(c.avant)} → ${mio(c.apres)} MiB)`).join(', ') || 'none');
  };
  return { journal, finies, resume };
}
