// @vitest-environment jsdom
// The start-up error net: what it writes, when, and in which language.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installerFilet, langueDuFilet, texteDuRejet } from "../../src/lib/filet";

let retirer: (() => void) | null = null;

function langues(tags: string[]): void {
  vi.spyOn(navigator, "languages", "get").mockReturnValue(tags);
}

function erreur(message: string, filename = "", lineno = 0): void {
  window.dispatchEvent(new ErrorEvent("error", { message, filename, lineno }));
}

function boite(): { titre: string; ligne: string; detail: string } | null {
  const el = document.querySelector("#root > [role=alert]");
  if (!el) return null;
  const [titre, ligne, detail] = [...el.children].map((c) => c.textContent ?? "");
  return { titre, ligne, detail };
}

beforeEach(() => {
  localStorage.clear();
  document.body.innerHTML = '<div id="root"></div>';
  retirer = installerFilet(window);
});

afterEach(() => {
  retirer?.();
  vi.restoreAllMocks();
});

describe("what the net shows", () => {
  it("an uncaught error with its message, file name without folders, and line", () => {
    langues(["fr-FR"]);
    erreur("x is not a function", "velunara://app/assets/index-Dq9.js?v=2", 41);
    expect(boite()).toEqual({
      titre: "Velunara n'a pas pu démarrer",
      ligne: "Cette ligne dit pourquoi : envoie-la, elle suffit à corriger.",
      detail: "x is not a function\nindex-Dq9.js:41",
    });
  });

  it("an error without a message", () => {
    langues(["fr"]);
    erreur("");
    expect(boite()?.detail).toBe("erreur au chargement");
  });

  it("a main bundle that fails to load, with its file name", () => {
    langues(["fr"]);
    const script = document.createElement("script");
    script.src = "velunara://app/assets/index-manquant.js";
    document.head.append(script);
    script.dispatchEvent(new Event("error"));
    expect(boite()?.detail).toBe("erreur au chargement\nindex-manquant.js");
    script.remove();
  });

  it("ignores an image that fails to load", () => {
    const image = document.createElement("img");
    image.src = "/favicon.png";
    document.body.append(image);
    image.dispatchEvent(new Event("error"));
    expect(boite()).toBeNull();
  });

  it("an unhandled rejection: its stack, else its message, else the reason as text", () => {
    const avecPile = new Error("non");
    avecPile.stack = "Error: non\n    at f (index.js:1:2)";
    expect(texteDuRejet(avecPile)).toBe("Error: non\n    at f (index.js:1:2)");
    expect(texteDuRejet({ message: "refusé" })).toBe("refusé");
    expect(texteDuRejet("vault non ouvert")).toBe("vault non ouvert");
    expect(texteDuRejet(undefined)).toBe("undefined");
    const rejet = Object.assign(new Event("unhandledrejection"), { reason: "vault non ouvert" });
    window.dispatchEvent(rejet);
    expect(boite()?.detail).toBe("vault non ouvert");
  });

  it("writes text, never HTML", () => {
    erreur('<img src=x onerror="alert(1)"><b>gras</b>');
    expect(document.querySelector("#root img, #root b")).toBeNull();
    expect(boite()?.detail).toBe('<img src=x onerror="alert(1)"><b>gras</b>');
  });
});

describe("when the net acts", () => {
  it("only the first of two errors is shown", () => {
    erreur("première");
    erreur("seconde");
    expect(document.querySelectorAll("#root > *")).toHaveLength(1);
    expect(boite()?.detail).toBe("première");
  });

  it("an error after the application has drawn changes nothing", () => {
    document.getElementById("root")?.append(document.createElement("main"));
    erreur("plus tard");
    expect(document.getElementById("root")?.innerHTML).toBe("<main></main>");
  });

  it("without a root, nothing happens", () => {
    document.body.innerHTML = "";
    expect(() => erreur("tôt")).not.toThrow();
    expect(document.body.innerHTML).toBe("");
  });
});

describe("the net's language follows the page's rule", () => {
  it.each<[string, string | null, string[], "fr" | "en"]>([
    ["a stored preference wins over the device", "en", ["fr-FR"], "en"],
    ["a stored French preference", "fr", ["en-GB"], "fr"],
    ["an unknown preference is ignored", "de", ["en-GB"], "en"],
    ["any French tag gives French", null, ["de-DE", "fr"], "fr"],
    ["a French-speaking country gives French", null, ["en-CA"], "fr"],
    ["only the first two-letter subtag counts", null, ["es-419-CA"], "fr"],
    ["other languages give English", null, ["pt_BR", "de"], "en"],
    ["no language at all gives French", null, [], "fr"],
  ])("%s", (_cas, preference, tags, attendu) => {
    if (preference !== null) localStorage.setItem("velunara.langue", preference);
    langues(tags);
    vi.spyOn(navigator, "language", "get").mockReturnValue("");
    expect(langueDuFilet(window)).toBe(attendu);
  });

  it("writes the box in English for an English device", () => {
    langues(["en-GB"]);
    erreur("");
    expect(boite()).toEqual({
      titre: "Velunara couldn't start",
      ligne: "This line says why: send it to us, it's all we need to fix it.",
      detail: "error while loading",
    });
  });

  it("ignores a storage that refuses to be read", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("refusé", "SecurityError");
    });
    langues(["en-US"]);
    expect(langueDuFilet(window)).toBe("en");
  });
});
