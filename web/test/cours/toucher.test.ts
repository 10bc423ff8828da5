// @vitest-environment jsdom
// Touch on the pages: the guard that refuses or takes a one-finger touch by
// the finger's mode, the stylus hover mark, and text selection by stylus or
// finger dragged from caret to caret (jsdom has no layout: the caret under a
// point is given by x, one character per 10 px of a page's text).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { CLE_DOIGT } from "../../src/cours/doigt";
import { CLASSE_STYLET_SURVOLE, gardeToucher, selectionAuStylet } from "../../src/cours/toucher";

let zone: HTMLElement;
let texte: Text;
let refus: number;
const compterRefus = (): void => void refus++;

beforeEach(() => {
  localStorage.clear();
  refus = 0;
  window.addEventListener("velunara:doigt-refuse", compterRefus);
  zone = document.createElement("div");
  zone.innerHTML =
    '<div data-page="1"><div class="page-texte"><span>insuffisance cardiaque</span></div><button>×</button><div class="calque-outil"><i></i></div></div>';
  document.body.append(zone);
  texte = zone.querySelector("span")!.firstChild as Text;
  (document as unknown as { caretRangeFromPoint(x: number): Range }).caretRangeFromPoint = (x: number) => {
    const r = document.createRange();
    r.setStart(texte, Math.min(texte.data.length, Math.round(x / 10)));
    return r;
  };
});
afterEach(() => {
  window.removeEventListener("velunara:doigt-refuse", compterRefus);
  delete (document as unknown as { caretRangeFromPoint?: unknown }).caretRangeFromPoint;
  document.getSelection()?.removeAllRanges();
  document.body.replaceChildren();
});

function toucher(cible: Element, doigts = 1, touchType?: string): boolean {
  const e = new Event("touchstart", { bubbles: true, cancelable: true });
  Object.defineProperty(e, "touches", { value: Array.from({ length: doigts }, () => ({ touchType })) });
  cible.dispatchEvent(e);
  return e.defaultPrevented;
}

function pointeur(cible: Element, type: string, pointerType: string, x = 0, pointerId = 1): MouseEvent {
  const e = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: 5 });
  Object.defineProperties(e, { pointerType: { value: pointerType }, pointerId: { value: pointerId } });
  cible.dispatchEvent(e);
  return e;
}

describe("gardeToucher", () => {
  it.each([
    ["a finger that scrolls, on a page", "defile", "span", 1, undefined, { pris: false, refus: 1 }],
    ["a finger that holds the tool, on a page", "outil", "span", 1, undefined, { pris: true, refus: 0 }],
    ["a stylus said by the platform, finger scrolling", "defile", "span", 1, "stylus", { pris: true, refus: 0 }],
    ["a finger on a button inside the page", "outil", "button", 1, undefined, { pris: false, refus: 0 }],
    ["two fingers", "outil", "span", 2, undefined, { pris: false, refus: 0 }],
    ["a finger that scrolls, on a tool's layer (which signals on its own)", "defile", ".calque-outil i", 1, undefined, { pris: false, refus: 0 }],
    ["a finger that holds the tool, on a tool's layer", "outil", ".calque-outil i", 1, undefined, { pris: true, refus: 0 }],
  ])("%s", (_, mode, cible, doigts, touchType, attendu) => {
    localStorage.setItem(CLE_DOIGT, mode);
    const retirer = gardeToucher(zone, true);
    const pris = toucher(zone.querySelector(cible)!, doigts, touchType);
    expect({ pris, refus }).toEqual(attendu);
    retirer();
    expect(toucher(zone.querySelector("span")!)).toBe(false);
  });

  it("marks a hovering stylus until it leaves or a finger touches, and does nothing while off", () => {
    const retirer = gardeToucher(zone, true);
    pointeur(zone, "pointermove", "pen");
    expect(zone.classList.contains(CLASSE_STYLET_SURVOLE)).toBe(true);
    pointeur(zone, "pointerleave", "pen");
    expect(zone.classList.contains(CLASSE_STYLET_SURVOLE)).toBe(false);
    pointeur(zone, "pointermove", "pen");
    toucher(zone.querySelector("span")!);
    expect(zone.classList.contains(CLASSE_STYLET_SURVOLE)).toBe(false);
    retirer();
    gardeToucher(zone, false);
    pointeur(zone, "pointermove", "pen");
    expect(zone.classList.contains(CLASSE_STYLET_SURVOLE)).toBe(false);
  });
});

describe("selectionAuStylet", () => {
  const selectionne = (): string => document.getSelection()?.toString() ?? "";

  it("selects from the press to the pointer with a stylus, and a second pointer clears the selection", () => {
    const retirer = selectionAuStylet(zone, true);
    const span = zone.querySelector("span")!;
    expect(pointeur(span, "pointerdown", "pen", 20).defaultPrevented).toBe(true);
    pointeur(span, "pointermove", "pen", 120);
    expect(selectionne()).toBe("suffisance");
    pointeur(span, "pointerdown", "touch", 150, 2);
    expect(selectionne()).toBe("");
    // The drag has ended: moving the stylus selects nothing more.
    pointeur(span, "pointermove", "pen", 200);
    expect(selectionne()).toBe("");
    retirer();
  });

  it.each([
    ["a mouse", "mouse", "outil", "span"],
    ["a finger that scrolls", "touch", "defile", "span"],
    ["a stylus on a page's button", "pen", "outil", "button"],
  ])("leaves %s to the platform", (_, genre, mode, cible) => {
    localStorage.setItem(CLE_DOIGT, mode);
    const retirer = selectionAuStylet(zone, true);
    const el = zone.querySelector(cible)!;
    expect(pointeur(el, "pointerdown", genre, 20).defaultPrevented).toBe(false);
    pointeur(el, "pointermove", genre, 120);
    expect(selectionne()).toBe("");
    retirer();
  });

  it("a finger that holds the tool selects like a stylus", () => {
    localStorage.setItem(CLE_DOIGT, "outil");
    const retirer = selectionAuStylet(zone, true);
    const span = zone.querySelector("span")!;
    pointeur(span, "pointerdown", "touch", 130);
    pointeur(span, "pointermove", "touch", 220);
    expect(selectionne()).toBe("cardiaque");
    pointeur(document.body, "pointerup", "touch", 220);
    retirer();
  });
});
