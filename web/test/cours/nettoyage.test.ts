// The clean-up lists against a real vault database: what no page shows, the
// purge item by item (an image failure does not keep the note, a shared image
// stays), and re-attaching notes.
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { clesMediaDeNote, creerNettoyage } from "../../src/cours";
import type { TableName } from "../../src/db";
import * as bridge from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { arbreCardio, banc, fermerBancs, fichier, type Banc } from "./outils";

let harness: Harness;
beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
afterEach(() => fermerBancs());

function nettoyageDe(b: Banc, imagesCassees: readonly string[] = []) {
  const base = b.fenetre.base;
  const imagesRetirees: string[] = [];
  const n = creerNettoyage({
    lignes: (t) => base.localDB.getAllSync(t as TableName) as Iterable<{ id: string }>,
    ligne: (t, id) => base.localDB.getSync(t as TableName, id) as { id: string } | undefined,
    cheminDuDocument: (id) => b.cours.relForDoc(id),
    vaultExists: bridge.vaultExists,
    forgetDocumentFile: b.cours.forgetDocumentFile,
    deleteDocument: (id) => base.removeRow("documents", id),
    removeRow: (t, id) => base.removeRow(t as TableName, id),
    writeRow: (t, id, patch) => base.writeRow(t as TableName, id, patch),
    supprimerImage: async (cle) => {
      if (imagesCassees.includes(cle)) throw new Error("disque en lecture seule");
      imagesRetirees.push(cle);
    },
    removeFlashNote: async (id) => {
      for (const c of base.localDB.getAllSync("cards")) if (c.note_id === id) await base.removeRow("cards", c.id);
      await base.removeRow("notes", id);
    },
  });
  return { n, imagesRetirees };
}

const vivant = (b: Banc, table: string, id: string): boolean => {
  const l = b.acces.getSync(table as "documents", id);
  return l !== undefined && l.deleted_at == null;
};

async function note(b: Banc, deckId: string | null, fields: Record<string, unknown>, cartes = 1): Promise<string> {
  const base = b.fenetre.base;
  const id = base.nouvelId();
  await base.writeRow("notes", id, { deck_id: deckId, type: "basic", fields });
  for (let i = 0; i < cartes; i++) await base.writeRow("cards", base.nouvelId(), { note_id: id, template_index: i });
  return id;
}

describe("findInvisible", () => {
  it("lists a subject without semester but not its chapters, and every document no page shows", async () => {
    const b = await banc(harness);
    const { n } = nettoyageDe(b);
    const t = await arbreCardio(b);
    const sousSemestrePerdu = await b.cours.importDocument(fichier("a.pdf"), { chapterId: t.insuffisance });
    const sansRien = await b.cours.importDocument(fichier("b.pdf"), { titre: "Sans rien" });
    const autre = await b.matiere(t.semestre, "Pneumo");
    const chapitrePerdu = await b.chapitre(autre, "Asthme");
    const pointePerdu = await b.cours.importDocument(fichier("c.pdf"), { chapterId: chapitrePerdu, titre: "Perdu" });
    await b.fenetre.base.removeRow("chapters", chapitrePerdu);
    await b.fenetre.base.removeRow("semesters", t.semestre);

    const l = await n.findInvisible();
    expect(l.nodes).toEqual([{ table: "subjects", id: t.cardio, name: "Cardio", kindLabel: "matière sans semestre" }, {
      table: "subjects", id: autre, name: "Pneumo", kindLabel: "matière sans semestre",
    }]);
    expect(l.docs.map((d) => [d.title, d.onDisk])).toEqual([
      ["a", true],
      ["Sans rien", true],
      ["Perdu", true],
    ]);
    expect(l.docs.map((d) => d.id)).toEqual([sousSemestrePerdu, sansRien, pointePerdu]);
  });
});

describe("purgeInvisible", () => {
  it("removes each item on its own: a failing image keeps no note, a shared image stays", async () => {
    const b = await banc(harness);
    const { n, imagesRetirees } = nettoyageDe(b, ["img:casse.png"]);
    const deck = b.fenetre.base.nouvelId();
    await b.fenetre.base.writeRow("decks", deck, { name: "Vivant" });
    const partagee = '<img data-mkey="img:commune.png">';
    const orpheline = await note(b, "parti", { imageKey: "img:casse.png", Recto: `${partagee} <img data-mkey="img:seule.png">` }, 2);
    const gardee = await note(b, deck, { Recto: partagee });
    const doc = await b.cours.importDocument(fichier("x.pdf"));
    const chemin = (await b.cours.relForDoc(doc))!;

    const listes = await n.findInvisible();
    expect(listes.notes).toEqual([
      { id: orpheline, type: "basic", cardIds: expect.any(Array), mediaKeys: ["img:casse.png", "img:commune.png", "img:seule.png"] },
    ]);
    expect(listes.cards).toBe(2);
    const bilan = await n.purgeInvisible(listes);
    expect(bilan).toMatchObject({ docs: 1, notes: 1, cards: 2, media: 1, nodes: 0 });
    expect(bilan.failures).toEqual([{ what: "image img:casse.png", reason: "disque en lecture seule" }]);
    expect(imagesRetirees).toEqual(["img:seule.png"]);
    expect(vivant(b, "notes", orpheline)).toBe(false);
    expect(vivant(b, "notes", gardee)).toBe(true);
    expect(vivant(b, "documents", doc)).toBe(false);
    expect(b.existe(chemin)).toBe(false);
  });

  it("reads media keys from imageKey and data-mkey attributes, without repeats", () => {
    expect(clesMediaDeNote({ imageKey: "img:a.png", Recto: '<img data-mkey="img:b.png"><img data-mkey="img:a.png">', n: 3 })).toEqual([
      "img:a.png",
      "img:b.png",
    ]);
    expect(clesMediaDeNote("pas un objet")).toEqual([]);
  });
});

describe("reattachNotes", () => {
  it("moves live notes into a live deck, and writes nothing for a removed deck", async () => {
    const b = await banc(harness);
    const { n } = nettoyageDe(b);
    const deck = b.fenetre.base.nouvelId();
    await b.fenetre.base.writeRow("decks", deck, { name: "Paquet" });
    const parti = b.fenetre.base.nouvelId();
    await b.fenetre.base.writeRow("decks", parti, { name: "Parti" });
    await b.fenetre.base.removeRow("decks", parti);
    const a = await note(b, "vieux", { Recto: "a" });
    const c = await note(b, "vieux", { Recto: "c" });

    await expect(n.reattachNotes([a, c], parti)).rejects.toThrow("Deck de destination inexistant.");
    expect(b.acces.getSync("notes" as "documents", a)?.deck_id).toBe("vieux");
    expect(await n.reattachNotes([a, c, "inconnue"], deck)).toBe(2);
    expect(b.acces.getSync("notes" as "documents", c)?.deck_id).toBe(deck);
    expect(b.acces.getSync("notes" as "documents", "inconnue")).toBeUndefined();
  });
});

describe("findInvisible in steps", () => {
  type Rangee = { id: string; [cle: string]: unknown };
  // Rows in memory, a version that grows with each change, and a hook called on each row read.
  function memoire(tables: Record<string, Rangee[]>, surLecture: (table: string, k: number) => void = () => undefined) {
    const cartes = new Map(Object.entries(tables).map(([t, rows]) => [t, new Map(rows.map((r) => [r.id, r]))]));
    let version = 0;
    const table = (t: string) => cartes.get(t) ?? cartes.set(t, new Map()).get(t)!;
    const acces = {
      lignes: function* (t: string) {
        let k = 0;
        for (const r of table(t).values()) {
          surLecture(t, k++);
          yield r;
        }
      },
      ligne: (t: string, id: string) => table(t).get(id),
      cheminDuDocument: async () => undefined,
      vaultExists: async () => false,
      forgetDocumentFile: async () => undefined,
      deleteDocument: async () => undefined,
      removeRow: async () => undefined,
      writeRow: async () => undefined,
      supprimerImage: async () => undefined,
      removeFlashNote: async () => undefined,
      version: () => version,
    };
    const ecrire = (t: string, r: Rangee): void => {
      table(t).set(r.id, r);
      version++;
    };
    return { acces, ecrire };
  }

  const vault = (): Record<string, Rangee[]> => ({
    academic_years: [{ id: "a1", label: "2026" }],
    semesters: [{ id: "s1", year_id: "a1", label: "S1" }, { id: "s2", year_id: "parti", label: "S2" }],
    subjects: [{ id: "m1", semester_id: "s1", name: "Cardio" }, { id: "m2", semester_id: "s2", name: "Pneumo" }],
    chapters: [{ id: "c1", subject_id: "m1", name: "Ok" }, { id: "c2", subject_id: "perdu", name: "Seul" }, { id: "c3", subject_id: "m1", name: "Effacé", deleted_at: "2026-01-01" }],
    documents: [
      { id: "d1", title: "Vu", chapter_id: "c1" },
      { id: "d2", title: "Sans rien" },
      { id: "d3", title: "Sous Pneumo", subject_id: "m2" },
    ],
    decks: [{ id: "k1", name: "Vivant" }, { id: "k2", name: "Parti", deleted_at: "2026-01-01" }],
    notes: Array.from({ length: 60 }, (_, i) => ({ id: `n${i}`, type: "basic", deck_id: ["k1", "k2", "inconnu"][i % 3], fields: { imageKey: `img:${i}.png` } })),
    cards: Array.from({ length: 150 }, (_, i) => ({ id: `x${i}`, note_id: `n${i % 60}`, ...(i % 7 === 0 ? { deleted_at: "2026-01-01" } : {}) })),
  });

  it("finds the same lists a row at a time as in one step", async () => {
    const entier = await creerNettoyage(memoire(vault()).acces, { pas: 1_000_000, budget: Infinity }).findInvisible();
    for (const options of [{ pas: 1, budget: 0 }, { pas: 7, budget: 0 }, {}]) {
      expect(await creerNettoyage(memoire(vault()).acces, options).findInvisible()).toEqual(entier);
    }
    expect(entier.nodes.map((n) => n.id)).toEqual(["s2", "c2"]);
    expect(entier.docs.map((d) => d.id)).toEqual(["d2", "d3"]);
    expect(entier.notes).toHaveLength(40);
    expect(entier.notes[0]).toEqual({ id: "n1", type: "basic", cardIds: ["x1", "x61", "x121"], mediaKeys: ["img:1.png"] });
    expect(entier.cards).toBe(entier.notes.reduce((s, n) => s + n.cardIds.length, 0));
  });

  it("takes in a change met during the walk", async () => {
    let change = true;
    const m = memoire(vault(), (table, k) => {
      // Once the notes are behind the walk: a deck goes, and a card comes to a lost note.
      if (change && table === "cards" && k === 50) {
        change = false;
        m.ecrire("decks", { id: "k1", name: "Vivant", deleted_at: "2026-02-01" });
        m.ecrire("cards", { id: "nouvelle", note_id: "n1" });
      }
    });
    const l = await creerNettoyage(m.acces, { pas: 1, budget: 0 }).findInvisible();
    expect(change).toBe(false);
    expect(l.notes).toHaveLength(60);
    expect(l.notes.find((n) => n.id === "n1")?.cardIds).toEqual(["x1", "x61", "x121", "nouvelle"]);
    expect(l).toEqual(await creerNettoyage(m.acces).findInvisible());
  });
});
