// A review session step by step over the real deck operations: fetches and
// top-ups, a card served once per session, undo of each action, deletion,
// restarts. Deferred work runs at once here.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { Seance, type ModeRevision, type ServicesRevision } from "../../../src/decks/revision/seance";
import { MIN, revue } from "../coffre";
import { laisserFiler, vaultDeRevision, type VaultDeRevision } from "./outils";

const DECK: ModeRevision = { genre: "deck", deckId: "d1" };

async function ouvrir(v: VaultDeRevision, mode: ModeRevision = DECK, services: ServicesRevision = v.services): Promise<Seance> {
  const s = new Seance(services, { mode, tranches: null, differer: (fn) => fn() });
  await s.demarrer();
  await laisserFiler();
  return s;
}

async function noter(s: Seance, note: 1 | 2 | 3 | 4 = 3): Promise<string> {
  const id = s.courante()!.cardId;
  s.reveler();
  s.noter(note);
  await laisserFiler();
  return id;
}

/** Deck d1 written in order (session order "redaction"), burying of siblings off unless said. */
function vault(enterrer = false): VaultDeRevision {
  const v = vaultDeRevision();
  v.deck("d1");
  v.reglages(null, { session_order: "redaction", bury_siblings: enterrer });
  return v;
}

/** Note "a" with one card, note "b" with three (cloze), all new and due. */
function aEtB(v: VaultDeRevision): void {
  v.note("a", "d1", { created_at: "2025-01-01T00:00:00.000Z" });
  v.carte("a0", "a", { dueDans: -MIN });
  v.note("b", "d1", { type: "cloze", fields: { text: "{{c1::x}} {{c2::y}} {{c3::z}}" }, created_at: "2025-01-02T00:00:00.000Z" });
  for (let i = 0; i < 3; i++) v.carte(`b${i}`, "b", { template_index: i, dueDans: -MIN });
}

describe("fetches", () => {
  it("60 due reviews: 50 first, the other 10 when 8 remain, then nothing more", async () => {
    const v = vault();
    for (let i = 0; i < 60; i++) {
      v.note(`n${i}`, "d1");
      v.carte(`c${i}`, `n${i}`, revue(-(i + 1) * MIN));
    }
    const s = await ouvrir(v);
    const progression = () => `${s.etat().file.length}${s.etat().epuise ? "" : "+"}`;
    expect(progression()).toBe("50+");
    while (s.etat().index < 41) await noter(s);
    expect(progression()).toBe("50+");
    await noter(s); // 8 left, the current one included
    expect(progression()).toBe("60+");
    while (s.etat().index < 52) await noter(s);
    expect(progression()).toBe("60");
    const servies = new Set(s.etat().file.map((i) => i.cardId));
    expect(servies.size).toBe(60);
  });

  it("never serves a card twice in a session, even when it is due again", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v);
    const premiere = await noter(s, 1);
    v.m.horloge.maintenant += 15 * MIN;
    expect((await v.ops.buildStudyQueue({ deckId: "d1" })).map((i) => i.cardId)).toContain(premiere);
    while (!s.terminee()) await noter(s);
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["a0", "b0", "b1", "b2"]);
    expect(s.etat().notees).toBe(4);
  });

  it("re-applies the deadlines before the first fetch, and carries on when that fails", async () => {
    const v = vault();
    aEtB(v);
    const ordre: string[] = [];
    const s = await ouvrir(v, DECK, {
      ...v.services,
      applyAllDeadlines: async () => {
        ordre.push("échéances");
        throw new Error("échec");
      },
      buildStudyQueue: (o) => {
        ordre.push("file");
        return v.services.buildStudyQueue(o);
      },
    });
    expect(ordre.slice(0, 2)).toEqual(["échéances", "file"]);
    expect(s.courante()?.cardId).toBe("a0");
  });

  it("several decks: cards not yet due, all at once, and the session is exhausted from the start", async () => {
    const v = vault();
    v.deck("d2");
    for (let i = 0; i < 5; i++) {
      v.note(`n${i}`, i < 3 ? "d1" : "d2");
      v.carte(`c${i}`, `n${i}`, revue(30 * 24 * 60 * MIN));
    }
    v.deck("d3");
    v.note("ailleurs", "d3");
    v.carte("ailleurs", "ailleurs", revue(-MIN));
    const s = await ouvrir(v, { genre: "partiels", deckIds: ["d1", "d2"], taille: 300 });
    expect(s.etat().epuise).toBe(true);
    expect(s.etat().file.map((i) => i.cardId).sort()).toEqual(["c0", "c1", "c2", "c3", "c4"]);
    expect(s.fin()).toEqual({ prochaine: null, plafonds: null });
  });
});

describe("undo", () => {
  it("a grade: back to that card, revealed, with its earlier due date and one graded card less", async () => {
    const v = vault();
    aEtB(v);
    const avant = v.m.getSync("cards", "a0")!.due;
    const s = await ouvrir(v);
    await noter(s, 4);
    expect(v.m.getSync("cards", "a0")!.due).not.toBe(avant);
    expect(s.etat()).toMatchObject({ index: 1, notees: 1, revele: false });
    s.annuler();
    await laisserFiler();
    expect(s.etat()).toMatchObject({ index: 0, notees: 0, revele: true, flash: { texte: "Note annulée — la carte a retrouvé son échéance d'avant." } });
    expect(s.courante()?.cardId).toBe("a0");
    expect(v.m.getSync("cards", "a0")!.due).toBe(avant);
    expect(v.m.table("review_logs")).toHaveLength(0);
  });

  it("an undo pressed before the grade's write answered undoes the action before it", async () => {
    const v = vault();
    aEtB(v);
    const s = new Seance(v.services, { mode: DECK, tranches: null, differer: (fn) => fn() });
    await s.demarrer();
    await laisserFiler();
    s.mettreDeCote(); // a0
    s.reveler();
    s.noter(3); // b0, its write not answered yet
    s.annuler();
    expect(s.etat().flash?.texte).toBe("Carte remise en circulation.");
    expect(s.courante()?.cardId).toBe("a0");
  });

  it("set aside, then back in the queue at its place", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v);
    s.mettreDeCote();
    await laisserFiler();
    expect(v.m.getSync("cards", "a0")!.suspended).toBe(true);
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["b0", "b1", "b2"]);
    expect(s.etat().flash?.texte).toBe("Carte mise de côté — elle ne reviendra plus tant qu'elle est en pause.");
    s.annuler();
    await laisserFiler();
    expect(v.m.getSync("cards", "a0")!.suspended).toBe(false);
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["a0", "b0", "b1", "b2"]);
    expect(s.etat()).toMatchObject({ index: 0, revele: false });
  });

  it("bury takes every coming card of the note away until undone", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v);
    await noter(s);
    s.enterrer();
    await laisserFiler();
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["a0"]);
    expect(s.etat().flash).toEqual({ texte: "Notion enterrée — ses {n} cartes reviennent demain.", n: 3 });
    expect([...(await v.ops.notesEnterrees())]).toEqual(["b"]);
    expect(s.terminee()).toBe(true);
    s.annuler();
    await laisserFiler();
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["a0", "b0", "b1", "b2"]);
    expect(s.etat()).toMatchObject({ index: 1, flash: { texte: "Notion déterrée." } });
    expect((await v.ops.notesEnterrees()).size).toBe(0);
  });
});

describe("delete", () => {
  it("removes the note's coming cards and every undo entry about it, then deletes the note", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v);
    await noter(s); // a0
    await noter(s); // b0
    expect(s.etat().pile.map((e) => e.noteId)).toEqual(["a", "b"]);
    expect(s.itemsDeLaNoteCourante()).toBe(2);
    await s.supprimer(); // at b1
    expect(s.etat().file.slice(s.etat().index)).toEqual([]);
    expect(s.etat().pile.map((e) => e.noteId)).toEqual(["a"]);
    expect(s.etat().flash).toEqual({ texte: "Note supprimée — ses {n} cartes avec elle.", n: 2 });
    expect(v.supprimees).toEqual(["b"]);
    expect(v.m.getSync("notes", "b")).toBeUndefined();
  });

  it("says so when the deletion could not be saved", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v, DECK, { ...v.services, deleteNote: () => Promise.reject(new Error("disque plein")) });
    await s.supprimer();
    expect(s.etat().flash?.texte).toBe("La suppression n'a pas pu être enregistrée.");
  });
});

describe("restarts", () => {
  it("review again serves the graded cards again, from a graded count of zero", async () => {
    const v = vault();
    aEtB(v);
    const s = await ouvrir(v);
    while (!s.terminee()) await noter(s);
    expect(s.fin().prochaine).toMatchObject({ scheduled: 4 });
    await s.recommencer();
    await laisserFiler();
    expect(s.etat()).toMatchObject({ notees: 0, cram: true, epuise: true, index: 0 });
    expect(s.etat().file.map((i) => i.cardId).sort()).toEqual(["a0", "b0", "b1", "b2"]);
    expect(s.etat().pile).toEqual([]);
  });

  it("review them anyway serves the held-back siblings and keeps the count", async () => {
    const v = vault(true);
    aEtB(v);
    const s = await ouvrir(v);
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["a0", "b0"]);
    await noter(s);
    await noter(s);
    expect(s.terminee()).toBe(true);
    expect(s.fin().plafonds).toMatchObject({ atteint: false, soeursEnterrees: 2 });
    await s.recommencer({ sansEnterrement: true });
    await laisserFiler();
    expect(s.etat()).toMatchObject({ notees: 2, sansEnterrement: true });
    expect(s.etat().file.map((i) => i.cardId)).toEqual(["b1", "b2"]);
  });
});
