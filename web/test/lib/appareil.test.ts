// @vitest-environment jsdom
// The device classes on the root element and the touch-mode override.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  appliquerClassesAppareil,
  choisirTactile,
  lireTactile,
  modeTactile,
  nomAppareil,
  pointeurFin,
} from "../../src/lib/appareil";
import { langueDEssai } from "../../src/lib/i18n";

/** Media queries answered from a set of the ones that match. */
function medias(vraies: string[]): void {
  vi.stubGlobal("matchMedia", (requete: string) => ({ matches: vraies.includes(requete), media: requete }));
}

function classes(): string[] {
  return [...document.documentElement.classList].sort();
}

beforeEach(() => {
  localStorage.clear();
  document.documentElement.className = "android autre";
  langueDEssai("fr");
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  langueDEssai(null);
  delete (window as { __VELUNARA__?: unknown }).__VELUNARA__;
});

describe("device classes", () => {
  it("in the program's window on Linux: bureau only, android removed, others kept", () => {
    Object.defineProperty(window, "__VELUNARA__", { value: { label: "main" }, configurable: true });
    vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
    medias([]);
    appliquerClassesAppareil();
    expect(classes()).toEqual(["autre", "bureau"]);
    expect(pointeurFin()).toBe(true);
  });

  it("on an installed iPad: apple, tablette, doigt, installee", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("iPad");
    medias(["(pointer: coarse)", "(display-mode: standalone)"]);
    appliquerClassesAppareil();
    expect(classes()).toEqual(["apple", "autre", "doigt", "installee", "tablette"]);
  });

  it("reads the user agent when the platform name is empty", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("");
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue("Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)");
    medias([]);
    appliquerClassesAppareil();
    expect(classes()).toContain("apple");
  });

  it("touch mode on adds tactile and doigt at once; automatic leaves doigt to the pointer", () => {
    medias([]);
    choisirTactile(true);
    expect(localStorage.getItem("corvith.tactile")).toBe("1");
    expect(classes()).toEqual(expect.arrayContaining(["tactile", "doigt"]));
    choisirTactile(null);
    expect(localStorage.getItem("corvith.tactile")).toBeNull();
    expect(classes()).not.toContain("tactile");
    expect(classes()).not.toContain("doigt");
    medias(["(pointer: coarse)"]);
    choisirTactile(false);
    expect(localStorage.getItem("corvith.tactile")).toBe("0");
    expect(classes()).toContain("doigt");
    expect(classes()).not.toContain("tactile");
  });

  it.each<[string | null, boolean | null, boolean]>([
    ["1", true, true],
    ["0", false, false],
    [null, null, false],
    ["oui", null, false],
  ])("override stored as %j reads %j (mode %j)", (stocke, lu, mode) => {
    if (stocke !== null) localStorage.setItem("corvith.tactile", stocke);
    expect(lireTactile()).toBe(lu);
    expect(modeTactile()).toBe(mode);
  });

  it("a storage that refuses the write still reapplies the classes", () => {
    medias([]);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("plein", "QuotaExceededError");
    });
    expect(() => choisirTactile(true)).not.toThrow();
    expect(classes()).toContain("tablette");
  });
});

describe("nomAppareil", () => {
  it("is this computer in the program, in the page's language", () => {
    Object.defineProperty(window, "__VELUNARA__", { value: { label: "main" }, configurable: true });
    expect(nomAppareil()).toBe("cet ordinateur");
    langueDEssai("en");
    expect(nomAppareil()).toBe("this computer");
  });

  it.each([
    ["Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X)", [], "cet iPad"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", ["(pointer: coarse)"], "cet iPad"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", [], "cet appareil"],
    ["Mozilla/5.0 (Linux; Android 14)", ["(pointer: coarse)"], "cette tablette"],
  ])("outside the program, %s gives the right words", (agent, vraies, attendu) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(agent);
    medias(vraies);
    expect(nomAppareil()).toBe(attendu);
  });
});
