// Lookups, placeholders, plurals, context keys, embedded elements and native
// failure texts, in both languages.
import { afterEach, describe, expect, it } from "vitest";
import {
  DICTIONNAIRE,
  langueDEssai,
  localeIntl,
  clePlurielle,
  pluriel,
  traduire,
  traduireEnContexte,
  traduireEnElements,
  traduireMessageNatif,
} from "../../../src/lib/i18n";
import { ZONES } from "../../../src/lib/i18n/dictionnaire";
import { natif } from "../../../src/lib/i18n/en/natif";

afterEach(() => langueDEssai(null));

describe("traduire", () => {
  it.each([
    ["fr", "Choisir le dossier Velunara", undefined, "Choisir le dossier Velunara"],
    ["en", "Choisir le dossier Velunara", undefined, "Choose the Velunara folder"],
    // A missing key shows the French text, placeholders filled.
    ["en", "Texte sans traduction {nom}", { nom: "Bio" }, "Texte sans traduction Bio"],
    ["fr", "« {nom} » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie.", { nom: "a.pdf" },
      "« a.pdf » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie."],
    ["en", "« {nom} » n'est pas encore arrivé d'iCloud. Vérifie la connexion, puis réessaie.", { nom: "a.pdf" },
      "“a.pdf” hasn't arrived from iCloud yet. Check your connection, then try again."],
    // A placeholder without a value stays, braces included.
    ["fr", "{a} et {b} et {a}", { a: 1 }, "1 et {b} et 1"],
    ["fr", "{a} et {b}", { a: undefined, b: 0 }, "{a} et 0"],
    ["fr", "{n} {x-y} {é}", { n: 2, "x-y": "z", é: "e" }, "2 {x-y} {é}"],
    ["fr", "{nom}", undefined, "{nom}"],
    // Keys that exist on every object are not dictionary entries.
    ["en", "constructor", undefined, "constructor"],
    ["fr", "{toString}", {}, "{toString}"],
  ] as const)("in %s, %j with %j", (langue, cle, params, attendu) => {
    langueDEssai(langue);
    expect(traduire(cle, params)).toBe(attendu);
  });
});

describe("pluriel", () => {
  it.each([
    ["fr", 0, "{n} essai"],
    ["fr", 1, "{n} essai"],
    ["fr", 1.5, "{n} essai"],
    ["fr", -1.9, "{n} essai"],
    ["fr", 2, "{n} essais"],
    ["en", 0, "{n} essais"],
    ["en", 1, "{n} essai"],
    ["en", -1, "{n} essai"],
    ["en", 1.5, "{n} essais"],
  ] as const)("in %s, %d picks %j", (langue, n, cle) => {
    langueDEssai(langue);
    expect(pluriel(n, "{n} essai", "{n} essais")).toBe(cle.replace("{n}", String(n)));
  });

  it("gives the same key to texts built with elements", () => {
    langueDEssai("en");
    expect([0, 1, 2].map((n) => clePlurielle(n, "{n} jour travaillé", "{n} jours travaillés"))).toEqual([
      "{n} jours travaillés",
      "{n} jour travaillé",
      "{n} jours travaillés",
    ]);
    expect(traduire(clePlurielle(1, "{n} jour travaillé", "{n} jours travaillés"), { n: 1 })).toBe("1 day worked");
  });

  it("fills other placeholders, a given n winning", () => {
    expect(pluriel(3, "{n} carte dans {p}", "{n} cartes dans {p}", { p: "Bio" })).toBe("3 cartes dans Bio");
    expect(pluriel(3, "{n} carte", "{n} cartes", { n: "trois" })).toBe("trois cartes");
  });
});

describe("traduireEnContexte", () => {
  it("uses the context key in English only when it exists", () => {
    const dico = DICTIONNAIRE as Map<string, string>;
    dico.set("geste|Annuler {x}", "Undo {x}").set("Annuler {x}", "Cancel {x}");
    try {
      langueDEssai("en");
      expect(traduireEnContexte("geste", "Annuler {x}", { x: 1 })).toBe("Undo 1");
      expect(traduireEnContexte("bouton", "Annuler {x}", { x: 1 })).toBe("Cancel 1");
      langueDEssai("fr");
      expect(traduireEnContexte("geste", "Annuler {x}", { x: 1 })).toBe("Annuler 1");
    } finally {
      dico.delete("geste|Annuler {x}");
      dico.delete("Annuler {x}");
    }
  });
});

describe("traduireEnElements", () => {
  const lien = { lien: true } as const;
  it.each([
    ["Ouvre {lien} pour voir", ["Ouvre ", lien, " pour voir"]],
    ["{lien}", [lien]],
    ["{lien} puis {lien}.", [lien, " puis ", lien, "."]],
    ["Rien ici", ["Rien ici"]],
    ["{autre} et {lien}", ["{autre} et ", lien]],
  ])("%j", (cle, attendu) => {
    expect(traduireEnElements(cle, { lien })).toEqual(attendu);
  });

  it("cuts the English sentence, wherever it puts the element", () => {
    const dico = DICTIONNAIRE as Map<string, string>;
    dico.set("Clique {ici} pour {action}", "To {action}, click {ici}");
    try {
      langueDEssai("en");
      expect(traduireEnElements("Clique {ici} pour {action}", { ici: 1, action: 2 })).toEqual(["To ", 2, ", click ", 1]);
    } finally {
      dico.delete("Clique {ici} pour {action}");
    }
  });
});

describe("traduireMessageNatif", () => {
  it.each([
    ["vault non ouvert", "folder not open"],
    ["dossier parent introuvable : /home/u/x", "parent folder not found: /home/u/x"],
    ["emplacement de coffre incomplet : relatif", "Incomplete folder location: relatif"],
    ["emplacement de coffre incomplet:   relatif", "Incomplete folder location: relatif"],
    // The whole text is a key, even though it holds " : ".
    ["tes cours sont dans iCloud : ce dossier se gère depuis le réglage iCloud",
      "your courses are in iCloud: manage this folder from the iCloud setting"],
    // Only the first separator counts; the rest is kept as it is.
    ["dossier introuvable : /a : b. Rien n'a été effacé.", "folder not found: /a : b. Rien n'a été effacé."],
    ["Permission denied", "Permission denied"],
    ["inconnu : vault non ouvert", "inconnu : vault non ouvert"],
    [" : vault non ouvert", " : vault non ouvert"],
    ["Command vault_lire not found", "Command vault_lire not found"],
    // A batch names its failing statement after the failure, never translated.
    ["requête trop longue, arrêtée — SQL: SELECT 'vault non ouvert'",
      "query took too long and was stopped — SQL: SELECT 'vault non ouvert'"],
    ["UNIQUE constraint failed: t.id — SQL: INSERT INTO t VALUES (1)",
      "UNIQUE constraint failed: t.id — SQL: INSERT INTO t VALUES (1)"],
  ])("in English, %j gives %j", (texte, attendu) => {
    langueDEssai("en");
    expect(traduireMessageNatif(texte)).toBe(attendu);
  });

  it("leaves every native text as it is in French", () => {
    langueDEssai("fr");
    for (const cle of Object.keys(natif)) expect(traduireMessageNatif(`${cle} : détail`)).toBe(`${cle} : détail`);
  });

  it("translates every native text in English, alone or followed by its detail", () => {
    langueDEssai("en");
    for (const [cle, anglais] of Object.entries(natif)) {
      expect(traduireMessageNatif(cle)).toBe(anglais);
      // A key that itself holds the separator is only ever whole.
      if (!cle.includes(":")) expect(traduireMessageNatif(`${cle} : /chemin`)).toBe(`${anglais}: /chemin`);
    }
  });
});

describe("the English dictionary", () => {
  it("has the same placeholders on both sides of every entry", () => {
    const noms = (t: string) => [...t.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((m) => m[1]).sort();
    for (const [cle, anglais] of DICTIONNAIRE) {
      expect(noms(anglais), cle).toEqual(noms(cle.slice(cle.indexOf("|") + 1)));
    }
  });

  it("gives a key shared by two areas the same English text", () => {
    const vu = new Map<string, string>();
    for (const [zone, entrees] of Object.entries(ZONES)) {
      for (const [cle, anglais] of Object.entries(entrees)) {
        const avant = vu.get(cle);
        if (avant !== undefined) expect(anglais, `${zone}: ${cle}`).toBe(avant);
        vu.set(cle, anglais);
      }
    }
  });
});

describe("localeIntl", () => {
  it("is fr-FR in French and the device's English tag in English", () => {
    langueDEssai("fr");
    expect(localeIntl()).toBe("fr-FR");
    langueDEssai("en");
    const tags = typeof navigator === "undefined" ? [] : navigator.languages;
    const attendu = tags.find((t) => t.toLowerCase().startsWith("en")) ?? "en-US";
    expect(localeIntl()).toBe(attendu);
  });
});
