// The k smallest items of a stream under an order, without sorting the
// stream: the queue keeps the first 50 (at most 500) of tens of thousands of
// due cards, so a bounded max-heap of k items costs O(n log k) comparisons,
// most of them a single one against the heap's top.

export class PlusPetits<T> {
  private readonly tas: T[] = [];
  private readonly k: number;
  private readonly ordre: (a: T, b: T) => number;

  constructor(k: number, ordre: (a: T, b: T) => number) {
    this.k = Math.max(0, k);
    this.ordre = ordre;
  }

  ajouter(x: T): void {
    if (this.k === 0) return;
    const tas = this.tas;
    if (tas.length < this.k) {
      tas.push(x);
      let i = tas.length - 1;
      while (i > 0) {
        const p = (i - 1) >> 1;
        if (this.ordre(tas[i]!, tas[p]!) <= 0) break;
        [tas[i], tas[p]] = [tas[p]!, tas[i]!];
        i = p;
      }
      return;
    }
    if (this.ordre(x, tas[0]!) >= 0) return;
    tas[0] = x;
    let i = 0;
    for (;;) {
      const g = 2 * i + 1;
      const d = g + 1;
      let max = i;
      if (g < tas.length && this.ordre(tas[g]!, tas[max]!) > 0) max = g;
      if (d < tas.length && this.ordre(tas[d]!, tas[max]!) > 0) max = d;
      if (max === i) break;
      [tas[i], tas[max]] = [tas[max]!, tas[i]!];
      i = max;
    }
  }

  /** The kept items, in order. */
  tries(): T[] {
    return [...this.tas].sort(this.ordre);
  }
}
