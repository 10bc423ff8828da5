// @vitest-environment jsdom
// Shortcut matching, stored overrides, capture and the labels of a non-Apple
// platform (this program runs on Linux).
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  ACTIONS_REVISION,
  ACTIONS_STUDIO,
  LIBELLES_RACCOURCIS,
  RACCOURCIS_DEFAUT,
  captureRaccourci,
  libelleCommande,
  libelleEntree,
  libelleRaccourci,
  libelleTouche,
  poserRaccourci,
  raccourciPresse,
  raccourcisDe,
  reinitialiserRaccourci,
  reinitialiserRaccourcis,
  type ActionRaccourci,
  type EvenementTouche,
} from "../../src/lib/raccourcis";
import { langueDEssai } from "../../src/lib/i18n";

/** A key event: code, typed key, then the modifiers held ("ctrl+shift"). */
function touche(code: string, key: string, mods = ""): EvenementTouche {
  const tenus = new Set(mods.split("+").filter(Boolean));
  return { code, key, altKey: tenus.has("alt"), metaKey: tenus.has("meta"), shiftKey: tenus.has("shift"), ctrlKey: tenus.has("ctrl") };
}

beforeEach(() => {
  localStorage.clear();
  vi.spyOn(navigator, "platform", "get").mockReturnValue("Linux x86_64");
  langueDEssai("fr");
});

afterEach(() => {
  vi.restoreAllMocks();
  langueDEssai(null);
});

describe("the action table", () => {
  it("has 22 actions, each labelled, in two groups that share undo", () => {
    const actions = Object.keys(RACCOURCIS_DEFAUT);
    expect(actions).toHaveLength(22);
    expect(Object.keys(LIBELLES_RACCOURCIS).sort()).toEqual([...actions].sort());
    expect(new Set([...ACTIONS_REVISION, ...ACTIONS_STUDIO])).toEqual(new Set(actions));
    expect(ACTIONS_REVISION.filter((a) => ACTIONS_STUDIO.includes(a))).toEqual(["undo"]);
  });
});

describe("raccourciPresse with the defaults", () => {
  it.each<[string, EvenementTouche, ActionRaccourci, boolean]>([
    ["Enter reveals", touche("Enter", "Enter"), "reveal", true],
    ["Space reveals", touche("Space", " "), "reveal", true],
    ["keypad Enter reveals", touche("NumpadEnter", "Enter"), "reveal", true],
    ["S sets aside", touche("KeyS", "s"), "suspend", true],
    ["Ctrl+S is not suspend", touche("KeyS", "s", "ctrl"), "suspend", false],
    ["Shift+S is not suspend", touche("KeyS", "S", "shift"), "suspend", false],
    ["Shift+G is the previous mask group", touche("KeyG", "G", "shift"), "occGroupePrecedent", true],
    ["Shift+G is not the next mask group", touche("KeyG", "G", "shift"), "occGroupeSuivant", false],
    ["G is the next mask group", touche("KeyG", "g"), "occGroupeSuivant", true],
    // AZERTY: the key at QWERTY's Q types "a"; the key at QWERTY's A types "q".
    ["AZERTY Ctrl+(key typing z) undoes", touche("KeyW", "z", "ctrl"), "undo", true],
    ["AZERTY Ctrl+KeyZ (types w) does not undo", touche("KeyZ", "w", "ctrl"), "undo", false],
    ["Ctrl+Shift+Z redoes", touche("KeyZ", "Z", "ctrl+shift"), "redo", true],
    ["Ctrl+Shift+Z does not undo", touche("KeyZ", "Z", "ctrl+shift"), "undo", false],
    ["Meta+Y redoes", touche("KeyY", "y", "meta"), "redo", true],
    // Digits match by position: AZERTY types "&" on Digit1.
    ["AZERTY Digit1 rates Again", touche("Digit1", "&"), "rate1", true],
    ["keypad 3 rates Good", touche("Numpad3", "3"), "rate3", true],
    ["Alt+Digit5 is occlusion type", touche("Digit5", "(", "alt"), "typeOcclusion", true],
    ["Digit5 alone is no type", touche("Digit5", "5"), "typeOcclusion", false],
    ["Ctrl+Enter saves", touche("Enter", "Enter", "ctrl"), "save", true],
    ["Ctrl+Enter does not reveal", touche("Enter", "Enter", "ctrl"), "reveal", false],
    ["Ctrl+Backspace deletes", touche("Backspace", "Backspace", "ctrl"), "supprimer", true],
    ["Backspace alone does not delete", touche("Backspace", "Backspace"), "supprimer", false],
    ["keypad minus buries", touche("NumpadSubtract", "-"), "enterrer", true],
    // A non-letter typed character falls back to the physical key.
    ["a dead key on KeyH still reveals the context", touche("KeyH", "Dead"), "revealContext", true],
  ])("%s", (_cas, evenement, action, attendu) => {
    expect(raccourciPresse(evenement, action)).toBe(attendu);
  });
});

describe("overrides", () => {
  it("an override replaces the defaults: Enter no longer reveals", () => {
    poserRaccourci("reveal", { code: "Space" });
    expect(raccourciPresse(touche("Space", " "), "reveal")).toBe(true);
    expect(raccourciPresse(touche("Enter", "Enter"), "reveal")).toBe(false);
    expect(raccourcisDe("reveal")).toEqual([{ code: "Space" }]);
  });

  it("on AZERTY, the key typing a (KeyQ) matches a binding on KeyA", () => {
    poserRaccourci("suspend", { code: "KeyA" });
    expect(raccourciPresse(touche("KeyQ", "a"), "suspend")).toBe(true);
    expect(raccourciPresse(touche("KeyA", "q"), "suspend")).toBe(false);
  });

  it("stores only the true flags and one binding per action", () => {
    poserRaccourci("save", { code: "KeyK", ctrl: true, alt: false, shift: false });
    poserRaccourci("undo", { code: "KeyU" });
    expect(JSON.parse(localStorage.getItem("corvith.shortcuts") ?? "null")).toEqual({
      save: [{ code: "KeyK", ctrl: true }],
      undo: [{ code: "KeyU" }],
    });
  });

  it("resets one action, then all", () => {
    poserRaccourci("save", { code: "KeyK" });
    poserRaccourci("undo", { code: "KeyU" });
    reinitialiserRaccourci("save");
    expect(raccourcisDe("save")).toBe(RACCOURCIS_DEFAUT.save);
    expect(raccourcisDe("undo")).toEqual([{ code: "KeyU" }]);
    reinitialiserRaccourcis();
    expect(localStorage.getItem("corvith.shortcuts")).toBe("{}");
    expect(raccourcisDe("undo")).toBe(RACCOURCIS_DEFAUT.undo);
  });

  it.each([
    ["not JSON", "{reveal"],
    ["a list", '[{"code":"Space"}]'],
    ["a binding without a code", '{"reveal":[{"ctrl":true}]}'],
    ["a flag that is not a boolean", '{"reveal":[{"code":"Space","ctrl":"oui"}]}'],
    ["an inherited name", '{"__proto__":[{"code":"Space"}],"constructor":[{"code":"Space"}]}'],
  ])("ignores stored overrides that are %s", (_cas, stocke) => {
    localStorage.setItem("corvith.shortcuts", stocke);
    expect(raccourcisDe("reveal")).toBe(RACCOURCIS_DEFAUT.reveal);
    expect(raccourciPresse(touche("Enter", "Enter"), "reveal")).toBe(true);
  });
});

describe("captureRaccourci", () => {
  it.each<[string, EvenementTouche, unknown]>([
    ["a modifier alone", touche("ShiftLeft", "Shift", "shift"), null],
    ["Control alone", touche("ControlRight", "Control", "ctrl"), null],
    ["a typed letter, by its character", touche("KeyQ", "a"), { code: "KeyA" }],
    ["Shift+G", touche("KeyG", "G", "shift"), { code: "KeyG", shift: true }],
    ["Ctrl+Alt+Digit2", touche("Digit2", "é", "ctrl+alt"), { code: "Digit2", alt: true, ctrl: true }],
    // AZERTY "é" sits on Digit2: not a letter binding, the physical key.
    ["the key typing é", touche("Digit2", "é"), { code: "Digit2" }],
    ["Space", touche("Space", " "), { code: "Space" }],
  ])("%s", (_cas, evenement, attendu) => {
    expect(captureRaccourci(evenement)).toEqual(attendu);
  });
});

describe("labels off Apple platforms", () => {
  it.each<[string, Parameters<typeof libelleTouche>[0], string]>([
    ["Enter", { code: "Enter" }, "Entrée"],
    ["keypad Enter", { code: "NumpadEnter" }, "Entrée"],
    ["Space", { code: "Space" }, "Espace"],
    ["a letter", { code: "KeyH" }, "H"],
    ["a digit", { code: "Digit4" }, "4"],
    ["keypad 2", { code: "Numpad2" }, "2"],
    ["keypad minus", { code: "NumpadSubtract" }, "-"],
    ["Minus", { code: "Minus" }, "-"],
    ["keypad 8", { code: "Numpad8" }, "8"],
    ["arrow", { code: "ArrowLeft" }, "←"],
    ["Escape", { code: "Escape" }, "Échap"],
    ["Backspace", { code: "Backspace" }, "⌫"],
    ["Delete", { code: "Delete" }, "Suppr"],
    ["all modifiers in order", { code: "KeyC", shift: true, alt: true, ctrl: true, meta: true }, "Ctrl+Ctrl+Alt+Maj+C"],
    ["Alt+Digit1", { code: "Digit1", alt: true }, "Alt+1"],
  ])("%s", (_cas, binding, attendu) => {
    expect(libelleTouche(binding)).toBe(attendu);
  });

  it("names each key once where two bindings read the same", () => {
    expect(libelleRaccourci("undo")).toBe("Ctrl+Z");
    expect(libelleRaccourci("reveal")).toBe("Entrée / Espace");
    expect(libelleRaccourci("rate1")).toBe("1");
    expect(libelleRaccourci("enterrer")).toBe("-");
  });

  it("writes Command and Enter as on Linux, translated in English", () => {
    expect(libelleCommande("V")).toBe("Ctrl+V");
    expect([libelleEntree(false), libelleEntree(true)]).toEqual(["Entrée", "Maj+Entrée"]);
    langueDEssai("en");
    expect([libelleEntree(false), libelleEntree(true)]).toEqual(["Enter", "Shift+Enter"]);
    expect(libelleTouche({ code: "Space", shift: true })).toBe("Shift+Space");
  });

  it("uses the Apple marks when the platform is a Mac", () => {
    vi.spyOn(navigator, "platform", "get").mockReturnValue("MacIntel");
    expect(libelleTouche({ code: "KeyC", shift: true, alt: true, ctrl: true, meta: true })).toBe("⌘⌃⌥⇧C");
    expect(libelleCommande("V")).toBe("⌘V");
    expect(libelleEntree(true)).toBe("⇧⏎");
  });
});
