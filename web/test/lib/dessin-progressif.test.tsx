// @vitest-environment jsdom
// Long lists drawn a run at a time: the share of each list under a limit,
// and the count that grows one run per frame, never shrinks, and stops at
// the whole list.
import { afterEach, describe, expect, it } from "vitest";
import { repartirLimite, useDessinProgressif } from "../../src/lib/dessin-progressif";
import { attendre } from "../frame/outils";
import { monter, type Monte } from "./rendu";

describe("a limit shared between lists in order", () => {
  it.each<[string, number[], number, boolean[] | undefined, number[]]>([
    ["the first lists take what they hold", [5, 5, 5], 7, undefined, [5, 2, 0]],
    ["a limit over the whole", [2, 3], 99, undefined, [2, 3]],
    ["nothing drawn", [4, 1], 0, undefined, [0, 0]],
    ["a negative limit draws nothing", [4], -3, undefined, [0]],
    ["a folded list takes none and leaves its share to the next", [5, 5, 5], 7, [true, false, false], [0, 5, 2]],
    ["empty lists", [0, 0, 3], 2, undefined, [0, 0, 2]],
  ])("%s", (_, tailles, limite, sautees, attendu) => {
    expect(repartirLimite(tailles, limite, sautees)).toEqual(attendu);
  });
});

describe("drawing a list run by run", () => {
  let dessin: Monte | null = null;
  afterEach(() => {
    dessin?.fin();
    dessin = null;
  });

  // Draws `total` items and notes the count of each drawing.
  function Liste({ total, vus }: { readonly total: number; readonly vus: number[] }) {
    const n = useDessinProgressif(total, 4, 3);
    vus.push(n);
    return (
      <ul>
        {Array.from({ length: n }, (_, i) => (
          <li key={i}>{i}</li>
        ))}
      </ul>
    );
  }
  const items = (): number => dessin!.conteneur.querySelectorAll("li").length;

  it("draws the first run at once, then one run per frame up to the whole list", async () => {
    const vus: number[] = [];
    dessin = monter(<Liste total={12} vus={vus} />);
    expect(vus[0]).toBe(4);
    await attendre(() => items() === 12, "la liste entière");
    // Every count drawn, in order, and never more than the list.
    expect([...new Set(vus)]).toEqual([4, 7, 10, 12]);
  });

  it("keeps what is drawn when the list is read again, and follows its length", async () => {
    const vus: number[] = [];
    dessin = monter(<Liste total={12} vus={vus} />);
    await attendre(() => items() === 12, "la liste entière");
    // A longer list: the drawn items stay, and the new ones follow by runs.
    dessin.redessiner(<Liste total={20} vus={vus} />);
    expect(items()).toBe(12);
    await attendre(() => items() === 20, "la liste allongée");
    // A shorter one, then a longer one again: what was drawn is drawn at once.
    dessin.redessiner(<Liste total={2} vus={vus} />);
    expect(items()).toBe(2);
    dessin.redessiner(<Liste total={8} vus={vus} />);
    expect(items()).toBe(8);
  });
});
