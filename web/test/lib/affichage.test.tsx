// @vitest-environment jsdom
// An effect put off until the frame showing its commit is drawn: not run in
// the commit's task, run once that frame is drawn, only for the newest
// dependencies, and not at all for a component gone before then.
import { describe, expect, it } from "vitest";
import { useEffetApresAffichage } from "../../src/lib/affichage";
import { agir, monter } from "./rendu";

function Sonde({ n, faits }: { readonly n: number; readonly faits: number[] }) {
  useEffetApresAffichage(() => void faits.push(n), [n]);
  return null;
}
/** Once the frame after the commit is drawn, and the put-off work's time limit is past. */
const apresLeCadre = () => agir(() => new Promise<void>((ok) => setTimeout(ok, 150)));

describe("useEffetApresAffichage", () => {
  it("runs after the frame, not in the commit, and only for the newest dependencies", async () => {
    const faits: number[] = [];
    const monte = monter(<Sonde n={1} faits={faits} />);
    expect(faits).toEqual([]);
    await apresLeCadre();
    expect(faits).toEqual([1]);
    monte.redessiner(<Sonde n={2} faits={faits} />);
    monte.redessiner(<Sonde n={3} faits={faits} />);
    monte.redessiner(<Sonde n={3} faits={faits} />);
    expect(faits).toEqual([1]);
    await apresLeCadre();
    expect(faits).toEqual([1, 3]);
    monte.fin();
  });

  it("runs nothing for a component gone before the frame", async () => {
    const faits: number[] = [];
    monter(<Sonde n={1} faits={faits} />).fin();
    await apresLeCadre();
    expect(faits).toEqual([]);
  });
});
