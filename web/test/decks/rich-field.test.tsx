// @vitest-environment jsdom
// What enters a rich field is made safe first: a note's HTML set into it, HTML
// inserted, and HTML pasted (no handler, no script, no outside picture
// source); a paste without HTML stays plain text, markup included as text.
import { createRef } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { RichField, type PoigneeRichField } from "../../src/decks/editeurs/RichField";
import { langueDEssai } from "../../src/lib/i18n";
import { agir, dessiner, type Dessin } from "../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

function ouvrir(): { poignee: PoigneeRichField; champ: HTMLDivElement } {
  const ref = createRef<PoigneeRichField>();
  dessin = dessiner(<RichField ref={ref} placeholder="Question" />);
  return { poignee: ref.current!, champ: dessin.conteneur.querySelector<HTMLDivElement>(".rich")! };
}

/** A paste event carrying these clipboard types. */
async function coller(champ: HTMLElement, donnees: Record<string, string>): Promise<void> {
  const presse = {
    items: Object.keys(donnees).map((type) => ({ kind: "string", type, getAsFile: () => null })),
    getData: (type: string) => donnees[type] ?? "",
  };
  const e = new Event("paste", { bubbles: true, cancelable: true }) as Event & { clipboardData: unknown };
  Object.defineProperty(e, "clipboardData", { value: presse });
  await agir(() => champ.dispatchEvent(e));
}

const HOSTILE = '<b>gras</b><img src="x" onerror="window.__pris = 1"><script>window.__pris = 2</script><a href="javascript:alert(1)">lien</a>';

describe("rich field", () => {
  it("sanitises a note's HTML set into it, and tells empty from filled", async () => {
    const { poignee, champ } = ouvrir();
    expect(champ.classList.contains("vide")).toBe(true);
    await agir(() => poignee.setHtml(HOSTILE));
    expect(champ.querySelector("script, [onerror]")).toBeNull();
    expect(champ.querySelector("a")?.hasAttribute("href")).toBe(false);
    expect(champ.querySelector("b")?.textContent).toBe("gras");
    expect(champ.classList.contains("vide")).toBe(false);
    await agir(() => poignee.setHtml('<img data-mkey="img:a.png" src="velunara-asset://localhost/a.png">'));
    expect([poignee.getText(), poignee.getHtml() !== "", champ.classList.contains("vide")]).toEqual(["", true, false]);
  });

  it("sanitises inserted and pasted HTML, and keeps a paste without HTML as text", async () => {
    const { poignee, champ } = ouvrir();
    await agir(() => poignee.insertHtml(HOSTILE));
    expect(champ.querySelector("script, [onerror]")).toBeNull();
    await agir(() => poignee.setHtml(""));
    champ.focus();
    await coller(champ, { "text/html": HOSTILE, "text/plain": "gras" });
    expect(champ.querySelector("script, [onerror]")).toBeNull();
    expect(champ.querySelector("b")?.textContent).toBe("gras");
    await agir(() => poignee.setHtml(""));
    champ.focus();
    await coller(champ, { "text/plain": "<b>pas du gras</b>" });
    expect(champ.querySelector("b")).toBeNull();
    expect(champ.textContent).toBe("<b>pas du gras</b>");
    expect((window as { __pris?: number }).__pris).toBeUndefined();
  });
});
