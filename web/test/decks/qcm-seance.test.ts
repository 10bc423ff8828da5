// The exam session machine: ticks, answers, immediate correction, the one
// timer in clock time, and an end that is reported once.
import { describe, expect, it } from "vitest";
import { BAREME_EDN, REGLAGES_EPREUVE_DEFAUT, type ReglagesEpreuve } from "../../src/decks/qcm";
import {
  demarrerSeance,
  etatCellule,
  piloteSeance,
  seance,
  secondesRestantes,
  type EtatSeance,
  type QuestionSeance,
} from "../../src/decks/qcm-seance";

function question(format: QuestionSeance["format"], code: string): QuestionSeance {
  return {
    cardIds: [],
    noteId: "",
    sourceQuestionId: null,
    format,
    prompt: "Q",
    options: code.split(" ").map((c, i) => ({ text: String(i), correct: c === "+" })),
    answerHtml: "",
  };
}

const T = 1_000_000;
const reglages = (p: Partial<ReglagesEpreuve> = {}): ReglagesEpreuve => ({ ...REGLAGES_EPREUVE_DEFAUT, ...p });

function jouer(etat: EtatSeance, ...actions: Parameters<typeof seance>[1][]): EtatSeance {
  return actions.reduce(seance, etat);
}

describe("exam session", () => {
  it("a qrp refuses a tick beyond its expected count; a qcu switches its tick", () => {
    let e = demarrerSeance([question("qrp", "+ + - -"), question("qcu", "+ - -")], reglages(), T);
    e = jouer(e, { type: "cocher", option: 0, maintenant: T }, { type: "cocher", option: 2, maintenant: T }, { type: "cocher", option: 1, maintenant: T });
    expect(e.coches).toEqual([0, 2]);
    e = jouer(e, { type: "cocher", option: 2, maintenant: T }, { type: "cocher", option: 1, maintenant: T });
    expect(e.coches).toEqual([0, 1]);
    e = jouer(e, { type: "valider", maintenant: T + 4000 });
    expect(e.reponses[0]).toMatchObject({ selected: [0, 1], correct: true, ms: 4000 });
    e = jouer(e, { type: "cocher", option: 0, maintenant: T + 4000 }, { type: "cocher", option: 2, maintenant: T + 4000 });
    expect(e.coches).toEqual([2]);
  });

  it("'Passer' scores blank: −0.5 on a classic scale with that blank, 0 in EDN mode", () => {
    const qs = [question("qrm", "+ + - -")];
    const classique = jouer(demarrerSeance(qs, reglages({ bareme: { ...REGLAGES_EPREUVE_DEFAUT.bareme, blank: -0.5 } }), T), { type: "passer", maintenant: T });
    expect(classique.reponses[0]).toMatchObject({ selected: [], correct: false, delta: -0.5 });
    expect(classique.finLe).toBe(T);
    const edn = jouer(demarrerSeance(qs, reglages({ bareme: BAREME_EDN }), T), { type: "passer", maintenant: T });
    expect(edn.reponses[0]!.delta).toBe(0);
  });

  it("immediate feedback shows the correction, then moves on; cells follow", () => {
    let e = demarrerSeance([question("qcu", "+ -"), question("qcu", "+ -")], reglages({ feedback: "immediate" }), T);
    expect(jouer(e, { type: "valider", maintenant: T }).reponses).toHaveLength(0); // nothing ticked
    e = jouer(e, { type: "cocher", option: 1, maintenant: T }, { type: "valider", maintenant: T + 1 });
    expect(e.correction).toBe(true);
    expect(jouer(e, { type: "cocher", option: 0, maintenant: T + 2 }).coches).toEqual([1]); // frozen
    expect(etatCellule(e, 0)).toBe("faux");
    e = jouer(e, { type: "suivante", maintenant: T + 5 });
    expect([e.index, e.correction, e.debutQuestion, etatCellule(e, 1)]).toEqual([1, false, T + 5, "courante"]);
  });

  it("the timer counts clock time; reaching 0 during a correction keeps that answer", () => {
    const qs = [question("qcu", "+ -"), question("qcu", "+ -"), question("qcu", "+ -")];
    let e = demarrerSeance(qs, reglages({ timer: "total", timerSec: 60, feedback: "immediate" }), T);
    expect(secondesRestantes(e, T)).toBe(60);
    expect(secondesRestantes(e, T + 999)).toBe(60);
    expect(secondesRestantes(e, T + 1000)).toBe(59);
    e = jouer(e, { type: "cocher", option: 0, maintenant: T + 50_000 }, { type: "valider", maintenant: T + 59_000 });
    expect(e.correction).toBe(true);
    // No tick came for a long while (a busy page): the next one ends the session at the timer's instant.
    e = jouer(e, { type: "tic", maintenant: T + 75_000 });
    expect(e.finLe).toBe(T + 60_000);
    expect(e.reponses).toHaveLength(1);
    expect(secondesRestantes(e, T + 90_000)).toBe(0);
    // An answer arriving after the end counts nowhere.
    expect(jouer(e, { type: "suivante", maintenant: T + 76_000 }, { type: "passer", maintenant: T + 76_000 }).reponses).toHaveLength(1);
  });

  it("timer end and 'Terminer l'épreuve' together end once; leaving ends nothing", () => {
    const qs = [question("qcu", "+ -"), question("qcu", "+ -")];
    const fins: EtatSeance[] = [];
    const p = piloteSeance(demarrerSeance(qs, reglages({ timer: "total", timerSec: 10 }), T), (e) => fins.push(e));
    p.envoyer({ type: "passer", maintenant: T + 1000 });
    p.envoyer({ type: "tic", maintenant: T + 10_000 });
    p.envoyer({ type: "terminer", maintenant: T + 10_001 });
    p.envoyer({ type: "tic", maintenant: T + 11_000 });
    expect(fins).toHaveLength(1);
    expect(fins[0]!.reponses).toHaveLength(1);

    const quittes: EtatSeance[] = [];
    const q = piloteSeance(demarrerSeance(qs, reglages({ timer: "total", timerSec: 10 }), T), (e) => quittes.push(e));
    q.envoyer({ type: "passer", maintenant: T + 1000 });
    q.abandonner();
    q.envoyer({ type: "tic", maintenant: T + 20_000 });
    q.envoyer({ type: "terminer", maintenant: T + 20_000 });
    expect(quittes).toEqual([]);
  });
});
