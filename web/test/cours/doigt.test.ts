// @vitest-environment jsdom
// The finger's mode on a touch screen: the default rule, the stored choice,
// a damaged value, the first stylus press and the refusal signal.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CLE_DOIGT, CLE_STYLET, choisirModeDoigt, modeDoigt, noterPointeur, peutTracer, signalerRefus } from "../../src/cours/doigt";

function pointeur(grossier: boolean): void {
  vi.stubGlobal("matchMedia", (media: string) => ({ matches: grossier && media === "(pointer: coarse)", media, addEventListener() {}, removeEventListener() {} }));
}
function compter(nom: string): { n: number } {
  const c = { n: 0 };
  window.addEventListener(nom, () => c.n++);
  return c;
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  vi.unstubAllGlobals();
  document.documentElement.className = "";
});

describe("modeDoigt", () => {
  it.each([
    ["coarse pointer, no stylus", true, {}, "outil"],
    ["fine pointer", false, {}, "defile"],
    ["coarse pointer after a stylus", true, { [CLE_STYLET]: "1" }, "defile"],
    ["stored choice wins", true, { [CLE_DOIGT]: "defile" }, "defile"],
    ["stored choice wins over the stylus", false, { [CLE_STYLET]: "1", [CLE_DOIGT]: "outil" }, "outil"],
    ["damaged value gives the default", true, { [CLE_DOIGT]: "n'importe" }, "outil"],
  ] as [string, boolean, Record<string, string>, string][])("%s → %s", (_, grossier, stockes, attendu) => {
    pointeur(grossier);
    for (const [k, v] of Object.entries(stockes)) localStorage.setItem(k, v);
    expect(modeDoigt()).toBe(attendu);
  });

  it("the first pen press stores the mark and sends its events once", () => {
    pointeur(true);
    const stylet = compter("velunara:stylet-vu");
    const doigt = compter("velunara:doigt");
    document.documentElement.classList.add("doigt-outil");
    noterPointeur("touch");
    noterPointeur("pen");
    noterPointeur("pen");
    expect(localStorage.getItem(CLE_STYLET)).toBe("1");
    expect([stylet.n, doigt.n]).toEqual([1, 1]);
    expect(document.documentElement.classList.contains("doigt-outil")).toBe(false);
    expect([peutTracer("touch"), peutTracer("pen"), peutTracer("mouse")]).toEqual([false, true, true]);
  });

  it("a chosen mode is applied and announced; a refusal is signalled only for a finger", () => {
    pointeur(false);
    const doigt = compter("velunara:doigt");
    const refus = compter("velunara:doigt-refuse");
    choisirModeDoigt("outil");
    expect([localStorage.getItem(CLE_DOIGT), document.documentElement.classList.contains("doigt-outil"), doigt.n]).toEqual(["outil", true, 1]);
    expect(peutTracer("touch")).toBe(true);
    signalerRefus("pen");
    signalerRefus("touch");
    expect(refus.n).toBe(1);
  });
});
