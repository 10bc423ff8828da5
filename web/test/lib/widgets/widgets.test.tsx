// @vitest-environment jsdom
// The widgets that keep state: the theme store, the choice list's filter,
// the overflow menu's Escape, the open-overlay count and the portrait guard.
import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  CLE_THEME,
  Chaine,
  ChoixListe,
  EnteteSection,
  GardePortrait,
  MenuVignette,
  ThemeToggle,
  basculerTheme,
  choisirTheme,
  initTheme,
  ouvrirOverlayAtelier,
  sectionsRepliees,
  themeChoisi,
  themeResolu,
  type OptionChoixListe,
} from "../../../src/lib/widgets";
import { langueDEssai } from "../../../src/lib/i18n";
import { monter, renderHook, type Monte } from "../rendu";

/** Media queries whose answers a test sets, telling their listeners on change. */
function mediasDEssai() {
  const vraies = new Set<string>();
  const auditeurs = new Map<string, Set<() => void>>();
  vi.stubGlobal("matchMedia", (media: string) => ({
    media,
    get matches() {
      return vraies.has(media);
    },
    addEventListener: (_t: string, f: () => void) => {
      if (!auditeurs.has(media)) auditeurs.set(media, new Set());
      auditeurs.get(media)?.add(f);
    },
    removeEventListener: (_t: string, f: () => void) => auditeurs.get(media)?.delete(f),
  }));
  return {
    poser(media: string, vrai: boolean) {
      if (vrai) vraies.add(media);
      else vraies.delete(media);
      act(() => {
        for (const f of auditeurs.get(media) ?? []) f();
      });
    },
  };
}

let monte: Monte | null = null;

beforeEach(() => {
  localStorage.clear();
  langueDEssai("fr");
});

afterEach(() => {
  monte?.fin();
  monte = null;
  vi.unstubAllGlobals();
  langueDEssai(null);
});

const theme = () => document.documentElement.getAttribute("data-theme");

describe("theme store", () => {
  it("follows the system under auto, at once when the system changes, and stops once a theme is chosen", () => {
    const medias = mediasDEssai();
    medias.poser("(prefers-color-scheme: dark)", true);
    const fin = initTheme();
    choisirTheme("auto");
    expect(localStorage.getItem(CLE_THEME)).toBeNull();
    expect(theme()).toBe("dark");
    medias.poser("(prefers-color-scheme: dark)", false);
    expect(theme()).toBe("light");

    choisirTheme("dark");
    medias.poser("(prefers-color-scheme: dark)", false);
    expect(theme()).toBe("dark");
    fin();
  });

  it("reads anything but dark or light as auto, and toggles to the opposite of the theme in force", () => {
    mediasDEssai();
    localStorage.setItem(CLE_THEME, "sepia");
    expect(themeChoisi()).toBe("auto");
    expect(themeResolu()).toBe("light");
    expect(basculerTheme()).toBe("dark");
    expect(localStorage.getItem(CLE_THEME)).toBe("dark");
    expect(theme()).toBe("dark");
    expect(basculerTheme()).toBe("light");
    expect(theme()).toBe("light");
  });

  it("keeps working when storage refuses", () => {
    mediasDEssai();
    const refus = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("refusé");
    });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("refusé");
    });
    expect(themeChoisi()).toBe("auto");
    expect(() => choisirTheme("dark")).not.toThrow();
    refus.mockRestore();
    vi.restoreAllMocks();
  });

  it("draws the toggle with the tooltip of where it leads, and redraws on change", () => {
    mediasDEssai();
    choisirTheme("light");
    monte = monter(<ThemeToggle showLabel />);
    const bouton = monte.conteneur.querySelector("button");
    expect(bouton?.title).toBe("Passer en sombre");
    expect(bouton?.textContent).toBe("Sombre");
    act(() => bouton?.click());
    expect(theme()).toBe("dark");
    expect(bouton?.title).toBe("Passer en clair");
    expect(bouton?.textContent).toBe("Clair");
  });
});

function options(n: number): OptionChoixListe[] {
  return Array.from({ length: n }, (_, i) => ({ id: `o${i}`, nom: i === 0 ? "Pédiatrie" : `Option ${i}`, groupe: i < 2 ? "A" : "B" }));
}

function saisir(champ: HTMLInputElement, texte: string) {
  act(() => {
    const poseur = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")?.set;
    poseur?.call(champ, texte);
    champ.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

describe("ChoixListe", () => {
  it("offers a filter from 9 options on, not with 8", () => {
    monte = monter(<ChoixListe options={options(8)} valeur={null} onChoisir={() => {}} />);
    expect(monte.conteneur.querySelector(".choix-filtre")).toBeNull();
    monte.redessiner(<ChoixListe options={options(9)} valeur={null} onChoisir={() => {}} />);
    expect(monte.conteneur.querySelector(".choix-filtre")).not.toBeNull();
  });

  it("filters without accents, hides the empty entry while filtering, and says when nothing is left", () => {
    const choix: Array<string | null> = [];
    monte = monter(<ChoixListe options={options(9)} valeur="o3" vide="Aucune" onChoisir={(id) => choix.push(id)} />);
    const noms = () => [...monte!.conteneur.querySelectorAll(".choix-nom")].map((n) => n.textContent);
    const groupes = () => [...monte!.conteneur.querySelectorAll(".choix-groupe")].map((n) => n.textContent);
    expect(noms()[0]).toBe("Aucune");
    expect(groupes()).toEqual(["A", "B"]);
    expect(monte.conteneur.querySelector(".choix-item.on")?.textContent).toBe("Option 3");

    const champ = monte.conteneur.querySelector<HTMLInputElement>(".choix-filtre")!;
    saisir(champ, "  PEDIA ");
    expect(noms()).toEqual(["Pédiatrie"]);
    act(() => monte!.conteneur.querySelector<HTMLButtonElement>(".choix-item")?.click());
    expect(choix).toEqual(["o0"]);

    saisir(champ, "zzz");
    expect(monte.conteneur.querySelector(".choix-rien")?.textContent).toBe("Rien à ce nom.");
    saisir(champ, "");
    act(() => monte!.conteneur.querySelector<HTMLButtonElement>(".choix-vide")?.click());
    expect(choix).toEqual(["o0", null]);
  });
});

describe("MenuVignette", () => {
  function echap(): KeyboardEvent {
    const e = new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true });
    act(() => {
      document.dispatchEvent(e);
    });
    return e;
  }

  it("draws nothing without items", () => {
    monte = monter(<MenuVignette items={[]} />);
    expect(monte.conteneur.innerHTML).toBe("");
  });

  it("goes back from a drawer on the first Escape and closes on the second, marking both handled", () => {
    const choisis: string[] = [];
    monte = monter(
      <MenuVignette
        items={[
          { cle: "a", libelle: "Renommer", onChoisir: () => choisis.push("a") },
          { cle: "t", libelle: "Couleur", tiroir: { titre: "Couleur", contenu: () => <p className="dans-tiroir">rouge</p> } },
        ]}
      />,
    );
    const bouton = monte.conteneur.querySelector<HTMLButtonElement>(".mvi-bouton")!;
    expect(bouton.title).toBe("Autres actions");
    act(() => bouton.click());
    const items = () => [...monte!.conteneur.querySelectorAll<HTMLButtonElement>(".mvi-item")];
    act(() => items()[1].click());
    expect(monte.conteneur.querySelector(".dans-tiroir")).not.toBeNull();

    expect(echap().defaultPrevented).toBe(true);
    expect(monte.conteneur.querySelector(".dans-tiroir")).toBeNull();
    expect(items()).toHaveLength(2);
    expect(echap().defaultPrevented).toBe(true);
    expect(monte.conteneur.querySelector(".mvi-panneau")).toBeNull();
    // Closed: Escape is left to the page.
    expect(echap().defaultPrevented).toBe(false);

    act(() => bouton.click());
    act(() => items()[0].click());
    expect(choisis).toEqual(["a"]);
    expect(monte.conteneur.querySelector(".mvi-panneau")).toBeNull();
  });

  it("closes on a press outside", () => {
    monte = monter(<MenuVignette items={[{ cle: "a", libelle: "A" }]} vers="haut" />);
    act(() => monte!.conteneur.querySelector<HTMLButtonElement>(".mvi-bouton")?.click());
    expect(monte.conteneur.querySelector(".mvi-panneau.mvi-haut")).not.toBeNull();
    act(() => {
      document.body.dispatchEvent(new Event("pointerdown", { bubbles: true }));
    });
    expect(monte.conteneur.querySelector(".mvi-panneau")).toBeNull();
  });
});

describe("GardePortrait and the overlay count", () => {
  it("asks a finger in portrait to turn, follows orientation live, and stands aside while the workshop is open", () => {
    const medias = mediasDEssai();
    medias.poser("(pointer: coarse)", true);
    monte = monter(
      <GardePortrait pourquoi="Le planning a besoin de largeur.">
        <p className="contenu">page</p>
      </GardePortrait>,
    );
    expect(monte.conteneur.querySelector(".contenu")).not.toBeNull();
    medias.poser("(orientation: portrait)", true);
    expect(monte.conteneur.querySelector(".contenu")).toBeNull();
    expect(monte.conteneur.textContent).toContain("Tourne ton iPad");
    expect(monte.conteneur.textContent).toContain("Le planning a besoin de largeur.");

    let fermer1!: () => void;
    let fermer2!: () => void;
    act(() => {
      fermer1 = ouvrirOverlayAtelier();
      fermer2 = ouvrirOverlayAtelier();
    });
    expect(monte.conteneur.querySelector(".contenu")).not.toBeNull();
    // Closing one twice counts once: the other keeps the count open.
    act(() => {
      fermer1();
      fermer1();
    });
    expect(monte.conteneur.querySelector(".contenu")).not.toBeNull();
    act(() => fermer2());
    expect(monte.conteneur.querySelector(".contenu")).toBeNull();
  });
});

describe("sectionsRepliees", () => {
  it("reads the stored keys, ignores an unreadable value, and stores each toggle", () => {
    localStorage.setItem("liste.a", JSON.stringify(["m1", 3, "m2"]));
    localStorage.setItem("liste.b", "{pas du json");
    const a = renderHook(() => sectionsRepliees("liste.a"));
    expect([...a.valeur()[0]]).toEqual(["m1", "m2"]);
    act(() => a.valeur()[1]("m1"));
    act(() => a.valeur()[1]("m3"));
    expect([...a.valeur()[0]]).toEqual(["m2", "m3"]);
    expect(JSON.parse(localStorage.getItem("liste.a")!)).toEqual(["m2", "m3"]);
    a.fin();
    const b = renderHook(() => sectionsRepliees("liste.b"));
    expect(b.valeur()[0].size).toBe(0);
    b.fin();
  });
});

describe("EnteteSection", () => {
  function entete(renomme: string[], basculements: number[]) {
    return monter(
      <EnteteSection nom="Cardio" compte={4} replie={false} onBasculer={() => basculements.push(1)} onRenomme={(n) => renomme.push(n)} />,
    );
  }

  it.each([
    ["Enter renames to the trimmed text", "  Cardiologie ", "Enter", ["Cardiologie"]],
    ["leaving the field renames", "Pneumo", "blur", ["Pneumo"]],
    ["Escape gives up", "Pneumo", "Escape", []],
    ["the same name changes nothing", " Cardio ", "Enter", []],
    ["an empty name changes nothing", "   ", "Enter", []],
  ])("%s", (_cas, texte, fin, attendu) => {
    const renomme: string[] = [];
    const basculements: number[] = [];
    monte = entete(renomme, basculements);
    const nom = monte.conteneur.querySelector<HTMLButtonElement>(".rng-renommer")!;
    expect(nom.title).toBe("Renommer cette matière (partout dans l'application)");
    act(() => nom.click());
    const champ = monte.conteneur.querySelector<HTMLInputElement>(".rng-section-champ")!;
    saisir(champ, texte);
    act(() => {
      if (fin === "blur") champ.blur();
      else champ.dispatchEvent(new KeyboardEvent("keydown", { key: fin, bubbles: true, cancelable: true }));
    });
    expect(renomme).toEqual(attendu);
    expect(monte.conteneur.querySelector(".rng-section-champ")).toBeNull();
    // Renaming never folds the section.
    expect(basculements).toEqual([]);
  });

  it("folds from the whole header and from its button, titled by what it does", () => {
    const basculements: number[] = [];
    monte = monter(<EnteteSection nom="Cardio" replie onBasculer={() => basculements.push(1)} />);
    const pli = monte.conteneur.querySelector<HTMLButtonElement>(".rng-pli")!;
    expect(pli.title).toBe("Déplier");
    act(() => pli.click());
    act(() => monte!.conteneur.querySelector<HTMLElement>(".rng-section")!.click());
    expect(basculements).toEqual([1, 1]);
  });
});

describe("Chaine", () => {
  it("sizes fixed links by weight, dots future ones, and makes choosable beads buttons", () => {
    const choisis: string[] = [];
    monte = monter(
      <Chaine
        echelle="fixe"
        label="Passages"
        note="Trois passages"
        maillons={[
          { cle: "1", perle: "1", actif: true, onChoisir: () => choisis.push("1") },
          { cle: "2", perle: "2", poids: 2, ecart: "3 j" },
          { cle: "3", perle: "3", futur: true, titre: "Prévu" },
        ]}
      />,
    );
    const c = monte.conteneur;
    expect(c.querySelector("figure ol[aria-label='Passages']")).not.toBeNull();
    expect(c.querySelector("figcaption")?.textContent).toBe("Trois passages");
    const liens = [...c.querySelectorAll<HTMLElement>(".chn-lien")];
    expect(liens.map((l) => [l.style.width, l.classList.contains("futur")])).toEqual([
      ["48px", false],
      ["31px", true],
    ]);
    expect(liens[0].textContent).toBe("3 j");
    const perles = [...c.querySelectorAll<HTMLElement>(".chn-perle")];
    expect(perles.map((p) => p.tagName)).toEqual(["BUTTON", "SPAN", "SPAN"]);
    expect(perles[0].getAttribute("aria-pressed")).toBe("true");
    expect(perles[2].className).toContain("futur");
    expect(perles[2].title).toBe("Prévu");
    act(() => perles[0].click());
    expect(choisis).toEqual(["1"]);
  });
});
