// The net as the program serves it: /boot.js compiled on its own, with no
// import left, run in a fresh page before any bundle, in the device's language.
import { describe, expect, it } from "vitest";
import { resolve } from "node:path";
import { construireFilet } from "../../outils/filet-vite";

// jsdom ships no type declarations; this file needs only a page that runs a script.
interface Page {
  readonly window: Window & typeof globalThis & { eval(code: string): unknown };
}
const MODULE_JSDOM = "jsdom";
const { JSDOM } = (await import(MODULE_JSDOM)) as {
  JSDOM: new (html: string, options: { runScripts: "outside-only"; url: string }) => Page;
};

const PAGE = '<!doctype html><html><head></head><body><div id="root"></div></body></html>';

function pageAvecFilet(code: string, tags: string[], preference?: string): Page {
  const dom = new JSDOM(PAGE, { runScripts: "outside-only", url: "http://localhost/" });
  Object.defineProperty(dom.window.navigator, "languages", { get: () => tags });
  if (preference) dom.window.localStorage.setItem("velunara.langue", preference);
  dom.window.eval(code);
  return dom;
}

describe("/boot.js", () => {
  it("is one self-contained script that writes the first error as text, in the device language", async () => {
    const code = await construireFilet(resolve(__dirname, "../.."));
    expect(code).not.toMatch(/^\s*(import|export)\b/m);

    const francais = pageAvecFilet(code, ["de-DE", "fr-CH"]);
    francais.window.dispatchEvent(
      new francais.window.ErrorEvent("error", { message: "<b>boum</b>", filename: "velunara://app/assets/index-x.js", lineno: 7 }),
    );
    const racine = francais.window.document.getElementById("root");
    expect(racine?.textContent).toBe(
      "Velunara n'a pas pu démarrer" + "Cette ligne dit pourquoi : envoie-la, elle suffit à corriger." + "<b>boum</b>\nindex-x.js:7",
    );
    expect(racine?.querySelector("b")).toBeNull();

    const anglais = pageAvecFilet(code, ["fr-FR"], "en");
    const script = anglais.window.document.createElement("script");
    script.src = "http://localhost/assets/index-absent.js";
    anglais.window.document.head.append(script);
    script.dispatchEvent(new anglais.window.Event("error"));
    expect(anglais.window.document.getElementById("root")?.textContent).toBe(
      "Velunara couldn't start" + "This line says why: send it to us, it's all we need to fix it." + "error while loading\nindex-absent.js",
    );
  });
});
