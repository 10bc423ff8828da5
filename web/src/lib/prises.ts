// The register of the hooks ("prises") one part of the program leaves for
// another to fill. A hook's module declares it when it loads; its
// `brancher…` function notes each filling. The window's wiring list
// (frame/branchements.ts) fills every hook once; the start-up test reads this
// register to find a hook left empty or filled twice. Nothing else reads it.
const declarees = new Set<string>();
const remplies = new Map<string, number>();

/** Declares hooks by name ("partie.crochet"). */
export function declarerPrises(...noms: readonly string[]): void {
  for (const n of noms) declarees.add(n);
}

/** Declares one hook per key of an interface whose pieces may come from several parts. */
export function declarerPrisesDe<T>(partie: string, cles: Readonly<Record<keyof T & string, true>>): void {
  declarerPrises(...Object.keys(cles).map((c) => `${partie}.${c}`));
}

/** Notes that a hook was filled (unplugging with null is not a filling). */
export function noterPrise(nom: string): void {
  remplies.set(nom, (remplies.get(nom) ?? 0) + 1);
}

/** Notes the pieces given to an interface's hooks, each under its key. */
export function noterPrisesDe(partie: string, pieces: object): void {
  for (const [c, v] of Object.entries(pieces)) if (v !== undefined && v !== null) noterPrise(`${partie}.${c}`);
}

/** Every declared hook with how many times it was filled. */
export function etatDesPrises(): ReadonlyMap<string, number> {
  return new Map([...declarees].sort().map((n) => [n, remplies.get(n) ?? 0]));
}
