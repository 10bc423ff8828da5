// FSRS-5 grading: the scheduler's own values with fuzz off, the parameters we
// pass, the leech rule, the review-log row, and stored cards that hold no
// memory state.
process.env.TZ = "Europe/Paris";
import { State, createEmptyCard, default_w, fsrs, type Card, type Grade } from "ts-fsrs";
import { describe, expect, it } from "vitest";
import {
  carteSuivante,
  huitDecimales,
  makeScheduler,
  noterCarte,
  previewDues,
  schedulerForRetention,
  toSchedulerCard,
  type Note,
} from "../../src/decks/planificateur";
import { DEFAULT_STUDY_SETTINGS, type StudySettings } from "../../src/decks/reglages";
import { hasardSeme } from "../hasard";

const T0 = Date.parse("2024-03-30T09:00:00.000Z");
const MIN = 60_000;
const JOUR = 86_400_000;
const sansFuzz = makeScheduler({ fuzz: false });
const reglages = (r: Partial<StudySettings> = {}): StudySettings => ({ ...DEFAULT_STUDY_SETTINGS, ...r });

const carteNeuve = (id = "c1") => ({
  id,
  note_id: "n1",
  template_index: 0,
  state: "new",
  due: new Date(T0).toISOString(),
  stability: null,
  difficulty: null,
  elapsed_days: 0,
  scheduled_days: 0,
  reps: 0,
  lapses: 0,
  last_review: null,
  is_leech: false,
  suspended: false,
  created_at: new Date(T0).toISOString(),
});

describe("scheduler parameters", () => {
  it("default weights, maximum interval, learning steps, fuzz on", () => {
    const p = schedulerForRetention(undefined).parameters;
    expect(p).toMatchObject({ request_retention: 0.9, maximum_interval: 36500, enable_fuzz: true, enable_short_term: true });
    expect([...p.w]).toEqual([...default_w]);
    expect(default_w).toHaveLength(19);
  });

  it.each<[string, number | null | undefined, "defaut" | number]>([
    ["missing", undefined, "defaut"],
    ["NaN", Number.NaN, "defaut"],
    ["exactly 0.9", 0.9, "defaut"],
    ["0.9004 rounds to a cached 0.9", 0.9004, 0.9],
    ["0.8994 gets 0.899", 0.8994, 0.899],
    ["0.85", 0.85, 0.85],
  ])("retention %s", (_nom, retention, attendu) => {
    const s = schedulerForRetention(retention);
    if (attendu === "defaut") {
      expect(s).toBe(schedulerForRetention(undefined));
    } else {
      expect(s).not.toBe(schedulerForRetention(undefined));
      expect(s.parameters.request_retention).toBe(attendu);
      expect(schedulerForRetention(retention)).toBe(s);
    }
  });
});

describe("grading", () => {
  it("a new card graded 3 is learning, due 10 minutes later, with its log", () => {
    const { carte, log, resultat } = noterCarte({ carte: carteNeuve(), note: 3, maintenant: T0, reglages: reglages(), dureeMs: 4200, logId: "L1" });
    expect(carte).toMatchObject({ state: "learning", due: new Date(T0 + 10 * MIN).toISOString(), reps: 1, lapses: 0, stability: default_w[2] });
    expect(carte.last_review).toBe(new Date(T0).toISOString());
    expect(log).toEqual({
      id: "L1",
      card_id: "c1",
      rating: 3,
      state_before: "new",
      stability: 0,
      difficulty: 0,
      elapsed_days: 0,
      scheduled_days: 0,
      duration_ms: 4200,
      reviewed_at: new Date(T0).toISOString(),
    });
    expect(resultat).toMatchObject({ state: "learning", isLeech: false, misDeCote: false, undo: { cardId: "c1", logId: "L1" } });
    expect(resultat.undo.before).toEqual(carteNeuve());
  });

  it("follows ts-fsrs step by step (fuzz off), across the daylight-saving night", () => {
    // 3 then 3 the same day, 3 a few days later, a lapse, relearning, an easy review.
    const suite: [Note, number][] = [[3, 0], [3, 10 * MIN], [3, 3 * JOUR], [1, 20 * JOUR], [3, 5 * MIN], [4, 9 * JOUR]];
    const directe = fsrs({ enable_fuzz: false });
    let attendue: Card = { due: new Date(T0), stability: 0, difficulty: 0, elapsed_days: 0, scheduled_days: 0, reps: 0, lapses: 0, state: State.New };
    let row: Record<string, unknown> & { id: string } = carteNeuve();
    let t = T0;
    for (const [note, apres] of suite) {
      t += apres;
      const item = directe.next(attendue, new Date(t), note);
      const { carte, log } = noterCarte({ carte: row, note, maintenant: t, reglages: reglages(), dureeMs: null, logId: `L${t}`, scheduler: sansFuzz });
      expect(carte).toMatchObject({
        state: ["new", "learning", "review", "relearning"][item.card.state],
        due: item.card.due.toISOString(),
        stability: item.card.stability,
        difficulty: item.card.difficulty,
        elapsed_days: item.card.elapsed_days,
        scheduled_days: item.card.scheduled_days,
        reps: item.card.reps,
        lapses: item.card.lapses,
      });
      expect(log).toMatchObject({ stability: item.log.stability, difficulty: item.log.difficulty, elapsed_days: item.log.elapsed_days, scheduled_days: item.log.scheduled_days });
      attendue = item.card;
      row = { ...carte, id: "c1" };
    }
    expect(row.state).toBe("review");
    expect(row.lapses).toBe(1);
  });

  it("a card in an unknown state is graded as new and logged as new", () => {
    const { carte, log } = noterCarte({ carte: { ...carteNeuve(), state: "bizarre" }, note: 3, maintenant: T0, reglages: reglages(), dureeMs: null, logId: "L" });
    expect(log.state_before).toBe("new");
    expect(carte.state).toBe("learning");
  });
});

describe("leech rule", () => {
  const oubliee = (lapses: number, extra: Record<string, unknown> = {}) => ({
    ...carteNeuve(),
    state: "review",
    stability: 12,
    difficulty: 7,
    reps: 20,
    lapses,
    scheduled_days: 12,
    last_review: new Date(T0 - 12 * JOUR).toISOString(),
    due: new Date(T0).toISOString(),
    ...extra,
  });

  it("threshold 8 with suspendre: the grade reaching 8 lapses sets the card aside once", () => {
    const premiere = noterCarte({ carte: oubliee(7), note: 1, maintenant: T0, reglages: reglages(), dureeMs: null, logId: "a" });
    expect(premiere.carte).toMatchObject({ lapses: 8, is_leech: true, suspended: true });
    expect(premiere.resultat).toMatchObject({ isLeech: true, misDeCote: true });
    // The student resumes it; the next grade keeps the mark but does not set it aside again.
    const reprise = { ...premiere.carte, id: "c1", suspended: false };
    const suivante = noterCarte({ carte: reprise, note: 3, maintenant: T0 + 10 * MIN, reglages: reglages(), dureeMs: null, logId: "b" });
    expect(suivante.resultat).toMatchObject({ isLeech: true, misDeCote: false });
    expect(suivante.carte.suspended).toBe(false);
  });

  it.each<[string, number, Partial<StudySettings>, boolean, boolean, boolean]>([
    ["signaler only marks", 7, { actionMaudite: "signaler" }, true, false, false],
    ["below the threshold", 5, {}, false, false, false],
    ["a threshold of 1 acts as 2", 1, { seuilMaudite: 1 }, true, true, true],
  ])("%s", (_nom, lapses, r, leech, mis, suspendue) => {
    const { carte, resultat } = noterCarte({ carte: oubliee(lapses), note: 1, maintenant: T0, reglages: reglages(r), dureeMs: null, logId: "x" });
    expect([carte.is_leech, resultat.misDeCote, carte.suspended]).toEqual([leech, mis, suspendue]);
  });

  it("raising the threshold clears the mark at the next grade", () => {
    const { carte } = noterCarte({ carte: oubliee(9, { is_leech: true }), note: 3, maintenant: T0, reglages: reglages({ seuilMaudite: 12 }), dureeMs: null, logId: "x" });
    expect(carte.is_leech).toBe(false);
  });
});

describe("stored cards without a memory state never throw", () => {
  const base = { ...carteNeuve(), reps: 3, lapses: 1, last_review: new Date(T0 - 5 * JOUR).toISOString() };
  it.each<[string, Record<string, unknown>]>([
    ["review, no stability", { state: "review", stability: null, difficulty: null }],
    ["review, stability 0", { state: "review", stability: 0, difficulty: 5 }],
    ["review, stability as text", { state: "review", stability: "4.2", difficulty: 5 }],
    ["relearning, no stability", { state: "relearning", stability: null, difficulty: null }],
    ["learning, no stability", { state: "learning", stability: null, difficulty: 3 }],
  ])("%s is graded as a new card", (_nom, extra) => {
    const row = { ...base, ...extra };
    const neuve = noterCarte({ carte: { ...carteNeuve(), reps: 3, lapses: 1 }, note: 3, maintenant: T0, reglages: reglages(), dureeMs: null, logId: "n", scheduler: sansFuzz });
    const { carte, log } = noterCarte({ carte: row, note: 3, maintenant: T0, reglages: reglages(), dureeMs: null, logId: "r", scheduler: sansFuzz });
    expect(carte).toMatchObject({ state: "learning", due: neuve.carte.due, stability: neuve.carte.stability, difficulty: neuve.carte.difficulty, reps: 4, lapses: 1 });
    expect(log.state_before).toBe(extra.state);
    for (const due of Object.values(previewDues(row, T0, schedulerForRetention(0.9)))) expect(Number.isFinite(Date.parse(due))).toBe(true);
  });

  it("a review time in the future (another device's clock) is taken as now", () => {
    const row = { ...base, state: "review", stability: 0.1, difficulty: 5, last_review: new Date(T0 + 3 * JOUR).toISOString() };
    expect(toSchedulerCard(row, T0).last_review?.getTime()).toBe(T0);
    const dues = previewDues(row, T0, schedulerForRetention(0.9));
    for (const due of Object.values(dues)) expect(Date.parse(due)).toBeGreaterThan(T0);
  });

  it("unparseable dates read as now", () => {
    const c = toSchedulerCard({ ...base, state: "review", stability: 3, difficulty: 5, due: "hier", last_review: "jamais" }, T0);
    expect(c.due.getTime()).toBe(T0);
    expect(c.last_review).toBeUndefined();
  });
});

describe("previewDues", () => {
  it("gives each rating's due, as ts-fsrs previews them", () => {
    const dues = previewDues(carteNeuve(), T0, sansFuzz);
    const attendu = fsrs({ enable_fuzz: false }).repeat(toSchedulerCard(carteNeuve(), T0), new Date(T0));
    expect(dues).toEqual({
      "1": attendu[1].card.due.toISOString(),
      "2": attendu[2].card.due.toISOString(),
      "3": attendu[3].card.due.toISOString(),
      "4": attendu[4].card.due.toISOString(),
    });
    expect(Date.parse(dues["1"])).toBe(T0 + MIN);
  });
});

describe("huitDecimales, the scheduler's rounding", () => {
  it("gives +x.toFixed(8) for every kind of number, halves and their neighbours included", () => {
    const hasard = hasardSeme(42);
    const valeurs = [0, -0, 1, -1, 0.5e-8, -0.5e-8, 1.5e-8, 2.5e-8, 0.125, 36_500, 1e15, 1e21, 1e-300, NaN, Infinity, -Infinity];
    for (let i = 0; i < 20_000; i += 1) {
      const echelle = 10 ** Math.floor(hasard() * 14 - 8);
      const x = (hasard() - 0.3) * echelle;
      valeurs.push(x);
      // An exact half at the 9th decimal, and the doubles around it.
      const moitie = (Math.round(x * 1e8) + 0.5) / 1e8;
      valeurs.push(moitie, moitie * (1 + 2 ** -52), moitie * (1 - 2 ** -52));
    }
    for (const x of valeurs) expect(Object.is(huitDecimales(x), +x.toFixed(8)), `${x}`).toBe(true);
  });
});

describe("carteSuivante, the replay's one-rating step", () => {
  // Histories drawn from a seed, through both: every card field after every
  // step must be the scheduler's own. Gaps from a minute to a year, same-day
  // steps, each rating in each state.
  // [seed, retention, retention set on the scheduler halfway through the history]
  it.each([
    [1, 0.9, null],
    [2, 0.9, null],
    [3, 0.9, null],
    [4, 0.9, null],
    [5, 0.9, null],
    [6, 0.9, null],
    [7, 0.9, null],
    [8, 0.9, null],
    [9, 0.8, null],
    [10, 0.95, 0.85],
  ] as const)("gives the card `next` gives at each step of a history drawn from seed %i (retention %d, then %s)", (graine, retention, ensuite) => {
    const sansFuzz = makeScheduler({ retention, fuzz: false });
    const hasard = hasardSeme(graine);
    const ecarts = [MIN, 10 * MIN, 3 * 3_600_000, JOUR, 3 * JOUR, 40 * JOUR, 400 * JOUR];
    let quand = new Date(T0 + Math.floor(hasard() * JOUR));
    let rapide: Card = createEmptyCard(quand);
    let reference: Card = createEmptyCard(quand);
    const etats = new Set<State>();
    for (let pas = 0; pas < 400; pas += 1) {
      if (pas === 200 && ensuite !== null) sansFuzz.parameters = { request_retention: ensuite, enable_fuzz: false };
      const note = (1 + Math.floor(hasard() * 4)) as Grade;
      etats.add(reference.state);
      rapide = carteSuivante(sansFuzz, rapide, quand, note);
      reference = sansFuzz.next(reference, quand, note).card;
      expect({ ...rapide, due: rapide.due.getTime(), last_review: rapide.last_review?.getTime() }, `step ${pas}`).toEqual({
        ...reference,
        due: reference.due.getTime(),
        last_review: reference.last_review?.getTime(),
      });
      quand = new Date(quand.getTime() + ecarts[Math.floor(hasard() * ecarts.length)]! + Math.floor(hasard() * 1000));
      // Now and then a new card, so that each state comes up in each history.
      if (hasard() < 0.03) rapide = reference = createEmptyCard(quand);
    }
    expect(etats.size).toBe(4);
  });

  it("goes through `next` for a scheduler with fuzz, whose intervals come from the card's seed", () => {
    const avecFuzz = makeScheduler({ fuzz: true });
    let carte: Card = createEmptyCard(new Date(T0));
    for (const [i, note] of ([3, 3, 3, 4, 3] as Grade[]).entries()) {
      const quand = new Date(T0 + i * 30 * JOUR);
      const attendue = avecFuzz.next(carte, quand, note).card;
      carte = carteSuivante(avecFuzz, carte, quand, note);
      expect(carte.scheduled_days).toBe(attendue.scheduled_days);
    }
  });
});
