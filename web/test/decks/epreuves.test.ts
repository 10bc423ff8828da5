// The exam store over a real window database on the native handlers:
// series operations, attempts, retakes, the exchange file both ways, hostile
// files, and an import that the disk refuses.
import { existsSync } from "node:fs";
import { readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import {
  BAREME_EDN,
  accesEpreuvesDepuisBase,
  creerEpreuves,
  nomFichierEpreuve,
  type FichiersEpreuves,
  type QuestionSeance,
  type ReponseAEnregistrer,
} from "../../src/decks/epreuves";
import { installerTransport } from "../../src/lib/shell";
import { demarrerHarness, installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, lignesStockees, nouveauDossier, type Fenetre } from "../db/outils";

let harness: Harness;
const ouvertes: Fenetre[] = [];

beforeAll(async () => {
  harness = await installerHarness();
});
afterEach(async () => {
  for (const f of ouvertes.splice(0)) await f.base.flushLocalWrites();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});

const T = Date.parse("2025-02-03T09:00:00.000Z");
const TABLES_QCM = ["qcm_series", "qcm_questions", "qcm_attempts", "qcm_answers"];

/** Records what the exchange writes and reveals, over the real vault commands. */
function fichiersEssai(racine: string): FichiersEpreuves & { ecrits: string[]; reveles: string[] } {
  const ecrits: string[] = [];
  const reveles: string[] = [];
  return {
    ecrits,
    reveles,
    ecrireTexte: async (rel, texte) => {
      ecrits.push(rel);
      return harness.appeler("vault_write_text", { rel, text: texte });
    },
    cheminAbsolu: async (rel) => join(racine, rel),
    reveler: async (chemin) => {
      reveles.push(chemin);
    },
  };
}

async function ouvrir(h: Harness = harness) {
  const racine = await nouveauDossier(h);
  const horloge = horlogeEssai(T);
  const f = fenetre(racine, { maintenant: horloge.maintenant });
  ouvertes.push(f);
  await f.base.initLocalDB();
  const fichiers = fichiersEssai(racine);
  const ep = creerEpreuves(accesEpreuvesDepuisBase(f.base, horloge.maintenant), fichiers);
  return { f, ep, horloge, racine, fichiers };
}

const fichier = (name: string, texte: string, size = texte.length) => ({ name, size, text: async () => texte });

describe("series store", () => {
  it("duplicating the third of five questions puts the copy fourth and shifts the rest", async () => {
    const { ep } = await ouvrir();
    const s = await ep.creerSerie({ titre: "  Cardio  " });
    const ids: string[] = [];
    for (let i = 0; i < 5; i++) ids.push(await ep.ajouterQuestion(s, { enonce: `Q${i + 1}` }));
    const copie = await ep.dupliquerQuestion(ids[2]!);
    expect(ep.listerQuestions(s).map((q) => [q.enonce, q.position])).toEqual([
      ["Q1", 0], ["Q2", 1], ["Q3", 2], ["Q3", 3], ["Q4", 4], ["Q5", 5],
    ]);
    expect(ep.listerQuestions(s)[3]!.id).toBe(copie);
    expect(await ep.dupliquerQuestion("inconnue")).toBeUndefined();
    expect(ep.listerSeries()[0]!.titre).toBe("Cardio");
  });

  it("cuts what it stores, whoever writes: title, statement, options, explanation", async () => {
    const { ep, f } = await ouvrir();
    const s = await ep.creerSerie({ titre: "T".repeat(300), timerSec: -40.4 });
    const q = await ep.ajouterQuestion(s, {
      enonce: "é".repeat(5000),
      options: Array.from({ length: 30 }, (_, i) => ({ text: "x".repeat(1200), correct: i === 0 })),
      explication: "e".repeat(4500),
      qrp: true,
    });
    const ligne = f.base.localDB.getSync("qcm_questions", q)!;
    expect(String(ligne.prompt)).toHaveLength(4000);
    expect(String(ligne.explanation)).toHaveLength(4000);
    expect(ligne.options).toHaveLength(25);
    expect((ligne.options as { text: string }[])[0]!.text).toHaveLength(1000);
    expect(ligne.format).toBe("qrp");
    const serie = ep.lireSerie(s)!;
    expect([serie.titre.length, serie.timerSec]).toEqual([200, 0]);
  });
});

function qs(n: number): QuestionSeance[] {
  return Array.from({ length: n }, (_, i) => ({
    cardIds: [],
    noteId: "",
    sourceQuestionId: `src-${i}`,
    format: "qcu" as const,
    prompt: `Énoncé ${i}`,
    options: [{ text: "A", correct: true }, { text: "B", correct: false }],
    answerHtml: "",
  }));
}

describe("attempts store", () => {
  it("an exam of 40 ended after 10 answers stores 10 questions and their points", async () => {
    const { ep, horloge } = await ouvrir();
    const questions = qs(40);
    const reponses: ReponseAEnregistrer[] = questions.slice(0, 10).map((question, i) => ({
      question,
      choisies: [i % 2],
      juste: i % 2 === 0,
      points: i % 2 === 0 ? 1 : -0.25,
      dureeMs: 1000,
    }));
    horloge.ms = T + 90_000;
    const id = await ep.enregistrerTentative(
      { serieId: "s1", subjectId: null, chapterId: null, mode: "serie", titre: "Annale", debutLe: T, scoreMax: 10 * 1 },
      reponses,
    );
    expect((await lignesStockees(harness, "qcm_attempts")).get(id)).toMatchObject({ question_count: 10, max_score: 10, correct_count: 5 });
    expect([...(await lignesStockees(harness, "qcm_answers")).values()].filter((r) => r.attempt_id === id)).toHaveLength(10);
    const t = ep.lireTentative(id)!;
    expect(t).toMatchObject({ questions: 10, scoreMax: 10, justes: 5, score: 3.75, dureeMs: 90_000, mode: "serie" });
    expect(ep.pourcentTentative(t)).toBe(50);
    expect(ep.listerReponses(id).map((r) => r.position)).toEqual([...Array(10).keys()]);
    expect(ep.listerTentatives({ serieId: "s1" })).toHaveLength(1);
    expect(ep.listerTentatives({ serieId: null })).toHaveLength(0);
    await ep.supprimerTentative(id);
    expect([ep.listerTentatives(), ep.listerReponses(id)]).toEqual([[], []]);
  });

  it("reads its lists and answers again only after a change of the tables they come from", async () => {
    const { f, horloge } = await ouvrir();
    const base = accesEpreuvesDepuisBase(f.base, horloge.maintenant);
    // Every walk of a table, whole or column-wise.
    const marches: string[] = [];
    const ep = creerEpreuves({
      ...base,
      valeurs: (table) => (marches.push(table), base.valeurs(table)),
      compacte: (table) => {
        const vue = base.compacte?.(table);
        if (vue) marches.push(table);
        return vue;
      },
    });
    const s = await ep.creerSerie({ titre: "Cardio" });
    await ep.ajouterQuestion(s, { enonce: "Q1" });
    const contexte = { serieId: s, subjectId: null, chapterId: null, mode: "serie" as const, titre: "Cardio", debutLe: T, scoreMax: 2 };
    const reponses = (n: number): ReponseAEnregistrer[] =>
      qs(n).map((question, i) => ({ question, choisies: [0], juste: i === 0, points: i === 0 ? 1 : 0, dureeMs: 10 }));
    const premiere = await ep.enregistrerTentative(contexte, reponses(2));
    const lire = () => ({
      series: ep.listerSeries(),
      tentatives: ep.listerTentatives(),
      comptes: ep.comptesParSerie(),
      chutes: ep.chutesParRangement(),
      questions: ep.listerQuestions(s).map((q) => q.enonce),
      reponses: ep.listerReponses(premiere).length,
    });
    const avant = lire();
    expect(avant).toMatchObject({ questions: ["Q1"], reponses: 2 });
    expect(avant.chutes).toEqual([{ subjectId: null, chapterId: null, posees: 2, justes: 1 }]);
    const n = marches.length;
    // Nothing changed, then another table changed: no walk, the same lists.
    expect(lire()).toEqual(avant);
    await f.base.writeRow("subjects", "m1", { name: "Cardiologie" });
    const apres = lire();
    expect(marches.length).toBe(n);
    expect([apres.series, apres.tentatives, apres.comptes]).toEqual([avant.series, avant.tentatives, avant.comptes]);
    expect(apres.series).toBe(avant.series);
    expect(apres.tentatives).toBe(avant.tentatives);
    // A new attempt: the attempts and answers are read again, the series are not.
    horloge.ms = T + 60_000;
    const seconde = await ep.enregistrerTentative({ ...contexte, debutLe: T + 60_000 }, reponses(3));
    const nouvelle = lire();
    expect(nouvelle.series).toBe(avant.series);
    expect(nouvelle.tentatives.map((t) => t.id)).toEqual([seconde, premiere]);
    expect([ep.listerReponses(seconde).length, nouvelle.reponses]).toEqual([3, 2]);
    expect(nouvelle.chutes).toEqual([{ subjectId: null, chapterId: null, posees: 5, justes: 2 }]);
    // A question added: counted and listed at once.
    await ep.ajouterQuestion(s, { enonce: "Q2" });
    expect(ep.listerQuestions(s).map((q) => q.enonce)).toEqual(["Q1", "Q2"]);
    expect(ep.comptesParSerie().get(s)?.total).toBe(2);
  });

  it("counts the falls by the exam's current placement, lowest first", async () => {
    const { ep } = await ouvrir();
    const placee = await ep.creerSerie({ titre: "Placée", subjectId: "m1", chapterId: "c1" });
    const effacee = await ep.creerSerie({ titre: "Effacée" });
    const reponses = (justes: number, fausses: number): ReponseAEnregistrer[] =>
      qs(justes + fausses).map((question, i) => ({ question, choisies: [0], juste: i < justes, points: 0, dureeMs: 1 }));
    const copie = (serieId: string | null, subjectId: string | null, chapterId: string | null, r: ReponseAEnregistrer[]) =>
      ep.enregistrerTentative({ serieId, subjectId, chapterId, mode: serieId ? "serie" : "tirage", titre: "C", debutLe: T, scoreMax: 1 }, r);
    // Stored under an older placement: the series' own placement counts.
    await copie(placee, "m9", "c9", reponses(1, 3));
    await copie(placee, null, null, reponses(2, 0));
    // A draw keeps its subject and no chapter.
    await copie(null, "m2", "c2", reponses(0, 2));
    // A deleted series: the attempt's stored placement.
    await copie(effacee, "m3", "c3", reponses(1, 0));
    await ep.supprimerSerie(effacee);
    // Nothing asked: not counted.
    await copie(null, "m4", null, []);
    expect(ep.chutesParRangement()).toEqual([
      { subjectId: "m2", chapterId: null, posees: 2, justes: 0 },
      { subjectId: "m1", chapterId: "c1", posees: 6, justes: 3 },
      { subjectId: "m3", chapterId: "c3", posees: 1, justes: 1 },
    ]);
  });

  it("reads answers by attempt once per change: an answer deleted elsewhere goes after the change event", async () => {
    const { f, horloge, fichiers } = await ouvrir();
    const changements = new EventTarget();
    const ep = creerEpreuves(
      {
        ...accesEpreuvesDepuisBase(f.base, horloge.maintenant),
        ecouterChangements: (rappel) => {
          changements.addEventListener("change", rappel);
          return () => changements.removeEventListener("change", rappel);
        },
      },
      fichiers,
    );
    const contexte = { serieId: null, subjectId: null, chapterId: null, mode: "tirage" as const, titre: "Tirage", debutLe: T, scoreMax: 3 };
    const reponses = (n: number) => qs(n).map((question) => ({ question, choisies: [0], juste: true, points: 1, dureeMs: 1 }));
    const a = await ep.enregistrerTentative(contexte, reponses(3));
    const b = await ep.enregistrerTentative(contexte, reponses(2));
    const [premiere] = ep.listerReponses(a);
    // Replaced by its tombstone, as a pull from another device does: the table keeps its size.
    const ligne = f.base.localDB.getSync("qcm_answers", premiere!.id)!;
    await f.base.localDB.put("qcm_answers", { ...ligne, deleted_at: new Date(T).toISOString() });
    changements.dispatchEvent(new Event("change"));
    expect([ep.listerReponses(a).map((r) => r.position), ep.listerReponses(b).length]).toEqual([[1, 2], 2]);
  });

  it("gathers answers slice by slice; a change during the walk starts it again", async () => {
    const { f, horloge, fichiers } = await ouvrir();
    const changements = new EventTarget();
    const ep = creerEpreuves(
      {
        ...accesEpreuvesDepuisBase(f.base, horloge.maintenant),
        ecouterChangements: (rappel) => {
          changements.addEventListener("change", rappel);
          return () => changements.removeEventListener("change", rappel);
        },
      },
      fichiers,
    );
    const contexte = { serieId: null, subjectId: null, chapterId: null, mode: "tirage" as const, titre: "Tirage", debutLe: T, scoreMax: 3 };
    const reponses = (n: number) => qs(n).map((question) => ({ question, choisies: [0], juste: true, points: 1, dureeMs: 1 }));
    const a = await ep.enregistrerTentative(contexte, reponses(3));
    const b = await ep.enregistrerTentative(contexte, reponses(2));
    expect(ep.preparerReponses(2)).toBe(false);
    // Tombstoned elsewhere while the walk is under way: the rows already walked are walked again.
    const premiere = [...f.base.localDB.valeurs("qcm_answers")].find((l) => l.attempt_id === a && l.position === 0)!;
    await f.base.localDB.put("qcm_answers", { ...premiere, deleted_at: new Date(T).toISOString() });
    changements.dispatchEvent(new Event("change"));
    let tranches = 1;
    while (!ep.preparerReponses(2)) tranches += 1;
    expect(tranches).toBe(3);
    expect(ep.preparerReponses(2)).toBe(true);
    expect([ep.listerReponses(a).map((r) => r.position), ep.listerReponses(b).length]).toEqual([[1, 2], 2]);
  });

  it("answers loaded column-wise read as written, a sheet making only its own rows; a tombstone after the load is left out", async () => {
    const { ep, racine, horloge, fichiers } = await ouvrir();
    const contexte = { serieId: null, subjectId: null, chapterId: null, mode: "tirage" as const, titre: "Tirage", debutLe: T, scoreMax: 3 };
    const reponses = (n: number) => qs(n).map((question, i) => ({ question, choisies: [i % 2], juste: i % 2 === 0, points: 1, dureeMs: i }));
    const a = await ep.enregistrerTentative(contexte, reponses(3));
    const b = await ep.enregistrerTentative(contexte, reponses(2));
    const avant = [ep.listerReponses(a), ep.listerReponses(b)];

    // Another window loads them from the store: held column-wise there.
    const g = fenetre(racine, { maintenant: horloge.maintenant });
    ouvertes.push(g);
    await g.base.initLocalDB();
    const base = accesEpreuvesDepuisBase(g.base, horloge.maintenant);
    const vue = base.compacte?.("qcm_answers");
    expect(vue).toBeDefined();
    let faites = 0;
    const changements = new EventTarget();
    const epG = creerEpreuves(
      {
        ...base,
        compacte: () => ({ ...vue!, jetons: () => vue!.jetons(), lecture: (p) => vue!.lecture(p), id: (p) => vue!.id(p), ligne: (p) => (faites++, vue!.ligne(p)) }),
        ecouterChangements: (rappel) => {
          changements.addEventListener("change", rappel);
          return () => changements.removeEventListener("change", rappel);
        },
      },
      fichiers,
    );
    expect(epG.listerReponses(b)).toEqual(avant[1]);
    expect(faites).toBe(2);
    expect(epG.listerReponses(a)).toEqual(avant[0]);

    const premiere = g.base.localDB.getSync("qcm_answers", avant[0]![0]!.id)!;
    await g.base.localDB.put("qcm_answers", { ...premiere, deleted_at: new Date(T).toISOString() });
    changements.dispatchEvent(new Event("change"));
    expect([epG.listerReponses(a).map((r) => r.position), epG.listerReponses(b).length]).toEqual([[1, 2], 2]);
  });

  it("retakes one question per source, else per statement and options, never merging a shared stem", async () => {
    const { ep } = await ouvrir();
    const s = await ep.creerSerie({ titre: "S" });
    const qrp = await ep.ajouterQuestion(s, { enonce: "Q", options: [{ text: "A", correct: true }, { text: "B", correct: true }, { text: "C", correct: false }], qrp: true });
    const base = (id: string | null, prompt: string, textes: string[]): QuestionSeance => ({
      cardIds: [],
      noteId: "",
      sourceQuestionId: id,
      format: "qcu",
      prompt,
      options: textes.map((text, i) => ({ text, correct: i === 0 })),
      answerHtml: "",
    });
    const rate = (question: QuestionSeance): ReponseAEnregistrer => ({ question, choisies: [1], juste: false, points: 0, dureeMs: 1 });
    const ctx = { serieId: s, subjectId: null, chapterId: null, mode: "serie" as const, titre: "S", debutLe: T, scoreMax: 1 };
    const qrpSeance = { ...base(qrp, "Q", ["A", "B", "C"]), options: [{ text: "A", correct: true }, { text: "B", correct: true }, { text: "C", correct: false }] };
    await ep.enregistrerTentative(ctx, [
      rate(qrpSeance),
      rate(base(null, "Parmi les propositions suivantes :", ["Aorte", "Veine"])),
      rate(base(null, "Parmi les propositions suivantes :", ["Rein", "Foie"])),
      rate(base(null, "   ", ["A", "B"])),
      rate(base(null, "Une seule option", ["A"])),
    ]);
    await ep.enregistrerTentative(ctx, [rate(qrpSeance), rate(base(null, "Parmi les propositions suivantes :", ["Aorte", "Veine"]))]);
    const rejeu = ep.questionsARejouer({ serieId: s });
    expect(rejeu.map((q) => [q.sourceQuestionId, q.options.map((o) => o.text).join(","), q.format])).toEqual([
      [qrp, "A,B,C", "qrp"],
      [null, "Aorte,Veine", "qcu"],
      [null, "Rein,Foie", "qcu"],
    ]);
    expect(rejeu.every((q) => q.answerHtml === "")).toBe(true);
  });
});

const FICHE_OK = {
  format: "corvith-qcm",
  version: 1,
  epreuve: { titre: "Cardio", matiere: "  CARDIOLOGIE  ", chapitre: "insuffisance   cardiaque", feedback: "immediate", timerSec: -5 },
  questions: [{ enonce: "Q", options: [{ text: "A", correct: true }, { text: "B" }] }],
};

describe("exchange file", () => {
  it("export then import is lossless, with the file revealed", async () => {
    const { ep, fichiers, racine } = await ouvrir();
    const s = await ep.creerSerie({ titre: "Annales / 2024", bareme: BAREME_EDN, feedback: "immediate", timerSec: 1200 });
    await ep.ajouterQuestion(s, {
      enonce: "Ligne 1\nligne 2 avec $x^2$",
      options: [
        { text: "A", correct: true, statut: "indispensable" },
        { text: "B", correct: true },
        { text: "C", correct: false, statut: "inacceptable" },
      ],
      explication: "Parce que.",
      qrp: true,
    });
    await ep.ajouterQuestion(s, { enonce: "Pas finie", options: [{ text: "A", correct: false }, { text: "B", correct: false }] });
    await ep.ajouterQuestion(s, { enonce: "Q2", options: [{ text: "x", correct: false }, { text: "y", correct: true }] });

    const r = await ep.exporterEpreuve(s);
    expect(r).toEqual({ nom: "Annales - 2024.qcm.json", questions: 2, ecartees: 1, chemin: join(racine, "QCM", "Annales - 2024.qcm.json") });
    expect(fichiers.reveles).toEqual([r.chemin]);
    const texte = await readFile(r.chemin, "utf8");
    expect(texte).toContain('\n  "format": "corvith-qcm"');

    const imp = await ep.importerFichierEpreuve(fichier(r.nom, texte));
    expect(imp).toMatchObject({ titre: "Annales / 2024", questions: 2, rangee: null, ecartees: [] });
    const [avant, apres] = [ep.lireSerie(s)!, ep.lireSerie(imp.serieId)!];
    expect({ ...apres, id: s, position: avant.position, creeLe: avant.creeLe }).toEqual(avant);
    const sans = (q: { id: string; serieId: string; position: number }) => ({ ...q, id: "", serieId: "", position: 0 });
    const pretes = ep.listerQuestions(s).filter((q) => q.enonce !== "Pas finie");
    expect(ep.listerQuestions(imp.serieId).map(sans)).toEqual(pretes.map(sans));
  });

  it("refuses to export a series with no ready question, or an unknown one", async () => {
    const { ep } = await ouvrir();
    const s = await ep.creerSerie({ titre: "Vide" });
    await ep.ajouterQuestion(s, { enonce: "Q" });
    await expect(ep.exporterEpreuve(s)).rejects.toThrow("cette épreuve n'a aucune question prête : il n'y a rien à envoyer");
    await expect(ep.exporterEpreuve("x")).rejects.toThrow("épreuve introuvable");
  });

  it("places the import by folded names, a chapter only inside its subject", async () => {
    const { ep, f } = await ouvrir();
    await f.base.writeRow("subjects", "m1", { name: "Cardiologie" });
    await f.base.writeRow("subjects", "m2", { name: "Pneumologie" });
    await f.base.writeRow("chapters", "c2", { name: "Insuffisance cardiaque", subject_id: "m2" });
    await f.base.writeRow("chapters", "c1", { name: "Insuffisance cardiaque", subject_id: "m1" });
    const r = await ep.importerFichierEpreuve(fichier("a.qcm.json", JSON.stringify(FICHE_OK)));
    expect(r.rangee).toBe("Cardiologie › Insuffisance cardiaque");
    expect(ep.lireSerie(r.serieId)).toMatchObject({ subjectId: "m1", chapterId: "c1", feedback: "immediate", timerSec: 0 });

    const ailleurs = { ...FICHE_OK, epreuve: { titre: "", matiere: "pneumologie", chapitre: "Asthme" } };
    const r2 = await ep.importerFichierEpreuve(fichier("b.qcm.json", JSON.stringify(ailleurs)));
    expect([r2.titre, r2.rangee]).toEqual(["Épreuve importée", "Pneumologie"]);
    expect(ep.lireSerie(r2.serieId)).toMatchObject({ chapterId: null, feedback: "end" });
    expect([...f.base.localDB.valeurs("subjects")]).toHaveLength(2);
    expect([...f.base.localDB.valeurs("chapters")]).toHaveLength(2);
  });

  const q = (x: unknown) => JSON.stringify({ ...FICHE_OK, questions: x });
  const refus: [string, string, number, string][] = [
    ["not JSON", "{ pas du json", 0, "x.qcm.json n'est pas un fichier d'épreuve lisible (JSON attendu)"],
    ["not an exam", JSON.stringify({ format: "autre", epreuve: {}, questions: [] }), 0, "ce fichier n'est pas une épreuve Velunara"],
    ["questions not an array", JSON.stringify({ ...FICHE_OK, questions: {} }), 0, "ce fichier n'est pas une épreuve Velunara"],
    ["version 2", JSON.stringify({ ...FICHE_OK, version: 2 }), 0, "épreuve créée par une version plus récente de Velunara (v2)"],
    ["nothing usable", q([{ enonce: "", options: [] }, 3, null]), 0, "aucune question exploitable dans ce fichier"],
    ["wrong types", q([{ enonce: 12, options: [{ text: "A", correct: true }, { text: "B" }] }, { enonce: "Q", options: "AB" }]), 0, "aucune question exploitable dans ce fichier"],
    ['"correct": "true"', q([{ enonce: "Q", options: [{ text: "A", correct: "true" }, { text: "B", correct: 1 }] }]), 0, "aucune question exploitable dans ce fichier"],
    ["too large", JSON.stringify(FICHE_OK), 20 * 1024 * 1024 + 1, "x.qcm.json est trop volumineux pour une épreuve (20 Mo au plus)"],
  ];
  it.each(refus)("refuses %s with its text and writes nothing", async (_nom, texte, taille, message) => {
    const { ep, f } = await ouvrir();
    const avant = f.changements();
    await expect(ep.importerFichierEpreuve(fichier("x.qcm.json", texte, taille || texte.length))).rejects.toThrow(message);
    await f.base.flushLocalWrites();
    for (const table of TABLES_QCM) expect(await lignesStockees(harness, table)).toEqual(new Map());
    expect(ep.listerSeries()).toEqual([]);
    expect(f.changements()).toBe(avant);
  });

  it("keeps what it can of a hostile file and counts the rest", async () => {
    const { ep, f } = await ouvrir();
    const trente = Array.from({ length: 30 }, (_, i) => ({ text: `o${i}`, correct: i === 29 || i === 1 }));
    const texte = `{"format":"corvith-qcm","version":1,"__proto__":{"pollue":true},
      "epreuve":{"titre":"  T  ","__proto__":{"titre":"X"},"bareme":{"correct":"2","wrong":-1}},
      "questions":[
        {"enonce":"Trente","options":${JSON.stringify(trente)},"qrp":"true"},
        {"enonce":"  ","options":[{"text":"A","correct":true},{"text":"B"}]},
        {"enonce":"Une","options":[{"text":"A","correct":true},{"text":"   "}]},
        {"enonce":"Sans bonne","options":[{"text":"A","correct":"true"},{"text":"B"}]},
        "chaîne",
        {"enonce":"Ok","__proto__":{"options":[]},"options":[{"text":"A","correct":true,"statut":"inacceptable"},{"text":"B","statut":"inacceptable"}]}
      ]}`;
    const r = await ep.importerFichierEpreuve(fichier("h.qcm.json", texte));
    expect(r.questions).toBe(2);
    expect(r.ecartees).toEqual([
      { raison: "question sans énoncé", combien: 1 },
      { raison: "moins de deux propositions", combien: 1 },
      { raison: "aucune bonne réponse indiquée", combien: 1 },
      { raison: "question illisible", combien: 1 },
    ]);
    const [trenteLue, ok] = ep.listerQuestions(r.serieId);
    expect(trenteLue!.options).toHaveLength(25);
    expect(trenteLue!.qrp).toBe(false);
    expect(ok!.options).toEqual([{ text: "A", correct: true }, { text: "B", correct: false, statut: "inacceptable" }]);
    expect(ep.lireSerie(r.serieId)).toMatchObject({ titre: "T", bareme: { correct: 1, wrong: -1, blank: 0, qrm: "partial" } });
    expect(({} as Record<string, unknown>).pollue).toBeUndefined();
    expect(f.changements()).toBeGreaterThan(0);
  });

  it("an import refused by the disk leaves no series, in memory or in the vault", async () => {
    // The harness refuses every batch while this file exists.
    const panne = join(harness.home, "panne-epreuves");
    const hp = await demarrerHarness({ env: { VELUNARA_TEST_ECHEC_ECRITURE: panne } });
    installerTransport(hp.transport);
    try {
      const { ep, f } = await ouvrir(hp);
      const avant = f.changements();
      await writeFile(panne, "");
      await expect(ep.importerFichierEpreuve(fichier("a.qcm.json", JSON.stringify(FICHE_OK)))).rejects.toThrow("disk I/O error");
      expect(ep.listerSeries()).toEqual([]);
      expect([...f.base.localDB.valeurs("qcm_questions")]).toEqual([]);
      expect(f.changements()).toBe(avant);
      await rm(panne);
      await f.base.flushLocalWrites();
      expect(await lignesStockees(hp, "qcm_series")).toEqual(new Map());
      // Once the disk is back, the same file goes in whole.
      const r = await ep.importerFichierEpreuve(fichier("a.qcm.json", JSON.stringify(FICHE_OK)));
      expect((await lignesStockees(hp, "qcm_questions")).size).toBe(1);
      expect((await lignesStockees(hp, "qcm_series")).has(r.serieId)).toBe(true);
      expect(existsSync(panne)).toBe(false);
    } finally {
      await hp.fermer();
      installerTransport(harness.transport);
    }
  });

  it.each([
    ["a/b", "a-b.qcm.json"],
    ["  ..caché\tpar\u0007un\ncontrôle  ", "caché par un contrôle.qcm.json"],
    ["   ", "Épreuve.qcm.json"],
    ["é".repeat(79) + "😀", "é".repeat(79) + ".qcm.json"],
  ])("names the file of %j", (titre, nom) => {
    expect(nomFichierEpreuve(titre)).toBe(nom);
  });
});
