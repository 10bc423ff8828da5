// @vitest-environment jsdom
// Removing a colour, a highlight or a font: the sentinel is cleared from every
// element that carries it, empty styles are dropped and bare spans and font
// elements unwrapped; other styles and elements stay.
import { describe, expect, it } from "vitest";
import { nettoyerSentinelles, taillesEnEm } from "../../src/decks/editeurs/sentinelles";

const nettoyer = (html: string): string => {
  const div = document.createElement("div");
  div.innerHTML = html;
  nettoyerSentinelles(div);
  return div.innerHTML;
};

describe("sentinel cleanup", () => {
  it.each([
    ["a text colour", '<span style="color: rgb(1, 2, 3);">mot</span>', "mot"],
    ["the hexadecimal form", '<span style="color: #010203;">mot</span>', "mot"],
    ["a highlight", 'a <span style="background-color: rgb(1, 2, 3);">b</span> c', "a b c"],
    ["a font, and its face", '<span style="font-family: VelunaraSansPolice;" face="Arial">mot</span>', "mot"],
    ["a quoted font", "<span style=\"font-family: 'VelunaraSansPolice';\">mot</span>", "mot"],
    ["font elements", '<font color="#010203">a</font><font face="VelunaraSansPolice">b</font>', "ab"],
    ["keeping the other styles", '<span style="color: rgb(1, 2, 3); font-weight: bold;">mot</span>', '<span style="font-weight: bold;">mot</span>'],
    ["keeping a span with a class", '<span class="x" style="color: rgb(1, 2, 3);">mot</span>', '<span class="x">mot</span>'],
    ["leaving other colours", '<span style="color: rgb(220, 38, 38);">mot</span>', '<span style="color: rgb(220, 38, 38);">mot</span>'],
    ["nested", '<b><span style="color: rgb(1, 2, 3);"><i>x</i></span></b>', "<b><i>x</i></b>"],
  ])("%s", (_nom, avant, apres) => {
    expect(nettoyer(avant)).toBe(apres);
  });

  it("turns size steps into sizes in em", () => {
    const div = document.createElement("div");
    div.innerHTML = '<font size="2" color="#dc2626">petit</font><font size="6">grand</font><font size="4">autre</font>';
    taillesEnEm(div);
    expect(div.innerHTML).toBe(
      '<span style="color: rgb(220, 38, 38); font-size: 0.85em;">petit</span><span style="font-size: 1.5em;">grand</span><font size="4">autre</font>',
    );
  });
});
