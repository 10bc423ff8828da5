// @vitest-environment jsdom
// The corrected sheet: answers to figures and labels, the EDN lines, the
// mistake sent to the notebook (and its failure), and the stored attempt read
// again over a real window database on the native handlers.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter, Route, Routes } from "react-router";
import { accesEpreuvesDepuisBase, creerEpreuves, type Epreuves } from "../../src/decks/epreuves";
import { brancherCarnet } from "../../src/decks/epreuves/carnet";
import { CopieCorrigee, type ProprietesCopie } from "../../src/decks/epreuves/copie";
import { chiffresCopie, erreurDeQuestion, libellePoints, ligneEdn, surVingt } from "../../src/decks/epreuves/feuille";
import { Copie } from "../../src/decks/epreuves/pages";
import { htmlDeTexte } from "../../src/decks/epreuves/texte";
import { chargerKatex } from "../../src/decks/rendu";
import { BAREME_EDN, noterReponse, type FormatQuestion, type OptionQcm } from "../../src/decks/qcm";
import type { QuestionSeance, ReponseSeance } from "../../src/decks/qcm-seance";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, horlogeEssai, nouveauDossier, type Fenetre } from "../db/outils";
import { attendre, bouton, cliquer, dessiner, type Dessin } from "../frame/outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

const o = (text: string, correct: boolean, statut?: "indispensable" | "inacceptable"): OptionQcm =>
  statut ? { text, correct, statut } : { text, correct };
const QRM = [o("A", true), o("B", true), o("C", false), o("D", false)];

function question(format: FormatQuestion, options: readonly OptionQcm[], prompt = "Énoncé", answerHtml = ""): QuestionSeance {
  return { cardIds: [], noteId: "", sourceQuestionId: null, format, prompt, options, answerHtml };
}
function reponse(q: QuestionSeance, selected: number[], edn = true): ReponseSeance {
  const { correct, delta } = noterReponse(q, selected, edn ? BAREME_EDN : { correct: 1, wrong: -2, blank: 0, qrm: "partial" });
  return { selected, correct, delta, ms: 1000 };
}

describe("sheet figures and labels", () => {
  it("counts an EDN qrm with one discordance as partial, not wrong", () => {
    const q = question("qrm", QRM);
    const r = reponse(q, [0]);
    expect(r.delta).toBe(0.5);
    const c = chiffresCopie([r, reponse(q, [0, 1]), reponse(q, [])], true);
    expect(c).toMatchObject({ justes: 1, partielles: 1, fausses: 0, passees: 1, aReprendre: 2, reussite: 33 });
    // Without EDN the same answer is wrong.
    expect(chiffresCopie([r], false)).toMatchObject({ partielles: 0, fausses: 1 });
  });

  it.each<[number, string]>([
    [0.5, "+0.50 pt"],
    [-2, "-2.00 pts"],
    [0, "+0.00 pt"],
    [2, "+2.00 pts"],
    [-0.25, "-0.25 pt"],
  ])("%s points read %s", (points, texte) => {
    expect(libellePoints(points, "en-US")).toBe(texte);
  });

  it("gives the mark out of 20 in the interface locale", () => {
    expect(surVingt(7.5, 10, "fr-FR")).toBe("15,00");
    expect(surVingt(3, 0, "en-US")).toBe("60.00");
  });

  it.each<[string, FormatQuestion, OptionQcm[], number[], string | null]>([
    ["indispensable left out", "qrm", [o("A", true, "indispensable"), o("B", true), o("C", false)], [1], "Annulée : une proposition indispensable n'est pas cochée."],
    ["inacceptable ticked", "qrm", [o("A", true), o("B", true), o("C", false, "inacceptable")], [0, 1, 2], "Annulée : une proposition inacceptable est cochée."],
    ["qrp 1 of 1", "qrp", [o("A", true), o("B", false)], [0], "1 bonne réponse sur 1 attendue."],
    ["qrp 1 of 2", "qrp", [o("A", true), o("B", true), o("C", false)], [0, 2], "1 bonne réponse sur 2 attendues."],
    ["qrp 2 of 2", "qrp", [o("A", true), o("B", true), o("C", false)], [1, 0], "2 bonnes réponses sur 2 attendues."],
    ["qrp 0 of 2", "qrp", [o("A", true), o("B", true), o("C", false)], [2], "0 bonne réponse sur 2 attendues."],
    ["no discordance", "qrm", QRM, [0, 1], "Aucune discordance."],
    ["one discordance", "qrm", QRM, [0], "1 discordance (0 : 1 pt, 1 : 0,5, 2 : 0,2, 3 et plus : 0)."],
    ["three discordances", "qrm", QRM, [0, 2, 3], "3 discordances (0 : 1 pt, 1 : 0,5, 2 : 0,2, 3 et plus : 0)."],
    // A blank answer would read "2 discordances" against its 0 points: no line.
    ["blank qrm", "qrm", QRM, [], null],
    ["qcu", "qcu", [o("A", true), o("B", false)], [1], null],
  ])("EDN line: %s", (_cas, format, options, selected, ligne) => {
    expect(ligneEdn(format, options, selected)).toBe(ligne);
  });

  it("builds the mistake from plain texts, title cut at 120 characters", () => {
    const long = "é".repeat(130);
    const q = question("qrm", [o("<b>Aorte</b>", true), o("Veine &amp; artère", true), o("Cœur", false)], `<p>${long}</p>`, "<i>Parce que</i>\n  voilà");
    const e = erreurDeQuestion(q, reponse(q, [0, 2]), "Cardio", { subjectId: "m1", chapterId: null });
    expect(e.titre).toBe("é".repeat(120));
    expect(e.texte).toBe("Ma réponse : Aorte · Cœur\nAttendu : Aorte · Veine & artère\nParce que voilà");
    expect(e).toMatchObject({ documentId: null, subjectId: "m1", chapterId: null, page: null, extrait: "QCM — Cardio", statut: "a_voir", capture: null });
    const vide = erreurDeQuestion(question("qcu", [o("X", true), o("Y", false)]), { selected: [], correct: false, delta: 0, ms: 0 }, "T", { subjectId: null, chapterId: null });
    expect(vide.texte).toBe("Ma réponse : Aucune réponse donnée.\nAttendu : X");
  });

  it("never places stored HTML in the live page to read it", () => {
    const q = question("qcu", [o('<img src="x" onerror="window.__fuite=1">Y', true), o("N", false)], "<script>window.__fuite=2</script>S");
    erreurDeQuestion(q, reponse(q, [1]), "T", { subjectId: null, chapterId: null });
    expect((window as { __fuite?: number }).__fuite).toBeUndefined();
    expect(document.querySelector("img[src=x]")).toBeNull();
  });
});

function feuille(p: Partial<ProprietesCopie> & Pick<ProprietesCopie, "questions" | "answers">): Dessin {
  dessin = dessiner(
    <MemoryRouter>
      <CopieCorrigee titre="Cardio" scoreMax={p.answers.length} dureeSec={65} mention="" actions={[]} retour={{ to: "/qcm", libelle: "QCM" }} rangement={{ subjectId: null, chapterId: null }} edn={false} {...p} />
    </MemoryRouter>,
  );
  return dessin;
}

describe("sheet", () => {
  it("shows Sur 20 and disables À reprendre when every answered question is right", () => {
    const q = question("qcu", [o("A", true), o("B", false)]);
    const d = feuille({ questions: [q, q], answers: [reponse(q, [0])], edn: true, scoreMax: 2 });
    expect(d.conteneur.querySelector("[data-chiffre=sur20]")!.textContent).toBe("10,00");
    expect(d.conteneur.querySelector("[data-chiffre=reussite]")!.textContent).toBe("100 %");
    const reprendre = [...d.conteneur.querySelectorAll<HTMLButtonElement>("[role=tab]")][1]!;
    expect(reprendre.disabled).toBe(true);
    // The question never reached reads "Non traitée".
    expect(d.conteneur.querySelectorAll(".qcm-verdict")[1]!.textContent).toBe("Non traitée");
  });

  it("sanitises stored HTML and keeps a formula typeset when stored", async () => {
    // The sheet's page comes with the typesetter, which the formula made here needs first.
    await chargerKatex();
    const q = question("qcu", [o(htmlDeTexte("$x^2$"), true), o('<a href="javascript:alert(1)">lien</a>', false)], '<img src="x" onerror="alert(1)"><b>gras</b>');
    const d = feuille({ questions: [q], answers: [reponse(q, [1], false)] });
    const enonce = d.conteneur.querySelector(".qcm-enonce")!;
    expect(enonce.innerHTML).toContain("<b>gras</b>");
    expect(enonce.innerHTML).not.toContain("onerror");
    const options = d.conteneur.querySelectorAll(".qcm-option-copie");
    expect(options[0]!.querySelector(".katex")).not.toBeNull();
    expect(options[0]!.className).toContain("oubliee");
    expect(options[1]!.className).toContain("fausse-cochee");
    expect(options[1]!.querySelector("a")!.hasAttribute("href")).toBe(false);
  });

  it("lays out a long sheet at once and gives every question its HTML, a question jumped to first", async () => {
    const questions = Array.from({ length: 60 }, (_, i) => question("qcu", [o(`<i>oui ${i}</i>`, true), o("non", false)], `<b>Énoncé ${i}</b>`, `<p>Parce que ${i}</p>`));
    const d = feuille({ questions, answers: questions.map((q, i) => reponse(q, [i % 2], false)) });
    const enonce = (i: number): Element | null => d.conteneur.querySelector(`#qcm-copie-q${i} .qcm-enonce`);
    expect(d.conteneur.querySelectorAll(".qcm-copie-question")).toHaveLength(60);
    // Each question has its verdict from the start; its body comes in order.
    expect(d.conteneur.querySelector("#qcm-copie-q59 .qcm-verdict")!.textContent).toBe("Fausse");
    expect(enonce(0)!.innerHTML).toBe("<b>Énoncé 0</b>");
    expect(enonce(50)).toBeNull();
    Element.prototype.scrollIntoView ??= () => undefined;
    await cliquer(d.conteneur.querySelectorAll<HTMLButtonElement>(".qcm-cellule")[50]!);
    // Made before the jump, with everything above it.
    expect(enonce(50)!.innerHTML).toBe("<b>Énoncé 50</b>");
    expect(enonce(49)!.innerHTML).toBe("<b>Énoncé 49</b>");
    await attendre(() => enonce(59) !== null, "la dernière question");
    expect(enonce(59)!.innerHTML).toBe("<b>Énoncé 59</b>");
    expect(d.conteneur.querySelectorAll("#qcm-copie-q59 .qcm-option-copie")[0]!.className).toContain("oubliee");
    expect(d.conteneur.querySelector("#qcm-copie-q59 .qcm-copie-attente")).toBeNull();
    expect(d.conteneur.querySelector("#qcm-copie-q59 .qcm-option-texte")!.innerHTML).toBe("<i>oui 59</i>");
    expect(d.conteneur.querySelector("#qcm-copie-q59 .qcm-explication")!.innerHTML).toBe("<p>Parce que 59</p>");
  });

  it("adds a missed question to the notebook once; a failure keeps the button and says why", async () => {
    const q = question("qcu", [o("A", true), o("B", false)], "Q");
    const recues: unknown[] = [];
    let refuser = true;
    const debrancher = brancherCarnet(async (e) => {
      if (refuser) throw new Error("disque plein");
      recues.push(e);
      return "e1";
    });
    try {
      const d = feuille({ questions: [q], answers: [reponse(q, [1], false)] });
      await cliquer(bouton(d.conteneur, "Au carnet d'erreurs"));
      await attendre(() => d.conteneur.querySelector(".qcm-carnet [role=alert]") !== null, "l'échec");
      expect(d.conteneur.querySelector(".qcm-carnet [role=alert]")!.textContent).toContain("disque plein");
      expect(bouton(d.conteneur, "Au carnet d'erreurs").disabled).toBe(false);
      refuser = false;
      await cliquer(bouton(d.conteneur, "Au carnet d'erreurs"));
      await attendre(() => d.texte().includes("Dans le carnet"), "le carnet");
      expect(bouton(d.conteneur, "Dans le carnet").disabled).toBe(true);
      expect(recues).toHaveLength(1);
    } finally {
      debrancher();
    }
  });
});

describe("stored attempt", () => {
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

  async function magasin(): Promise<Epreuves> {
    const horloge = horlogeEssai(Date.parse("2025-02-03T09:00:00.000Z"));
    const f = fenetre(await nouveauDossier(harness), { maintenant: horloge.maintenant });
    ouvertes.push(f);
    await f.base.initLocalDB();
    return creerEpreuves(accesEpreuvesDepuisBase(f.base, horloge.maintenant));
  }

  function ouvrir(ep: Epreuves, id: string): Dessin {
    dessin = dessiner(
      <MemoryRouter initialEntries={[`/qcm/copie/${id}`]}>
        <Routes>
          <Route path="/qcm/copie/:id" element={<Copie id={id} store={ep} />} />
        </Routes>
      </MemoryRouter>,
    );
    return dessin;
  }

  const contexte = (serieId: string | null) => ({ serieId, subjectId: null, chapterId: null, mode: "serie" as const, titre: "Titre stocké", debutLe: Date.parse("2025-02-03T08:50:00.000Z"), scoreMax: 2 });

  it("rebuilds the sheet from stored answers, then from them alone once the series is gone", async () => {
    const ep = await magasin();
    const serie = await ep.creerSerie({ titre: "Cardio", bareme: BAREME_EDN });
    const qid = await ep.ajouterQuestion(serie, { enonce: "Q1", options: [o("A", true), o("B", true), o("C", false)], qrp: true, explication: "Parce que" });
    const q = { ...question("qrp", [o("A", true), o("B", true), o("C", false)], "<b>Énoncé stocké</b>"), sourceQuestionId: qid };
    const id = await ep.enregistrerTentative(contexte(serie), [
      { question: q, choisies: [0, 2], juste: false, points: 0.5, dureeMs: 3000 },
      { question: { ...q, sourceQuestionId: null, format: "qrm" }, choisies: [0, 1], juste: true, points: 1, dureeMs: 2000 },
    ]);
    let d = ouvrir(ep, id);
    expect(d.conteneur.querySelector("h1")!.textContent).toBe("Cardio");
    expect(d.conteneur.querySelector(".qcm-enonce")!.innerHTML).toBe("<b>Énoncé stocké</b>");
    expect(d.conteneur.querySelector(".qcm-format")!.textContent).toBe("QRP");
    expect(d.conteneur.querySelector(".qcm-explication")!.textContent).toBe("Parce que");
    expect(d.conteneur.querySelector(".qcm-ligne-edn")!.textContent).toBe("1 bonne réponse sur 2 attendues.");
    expect(d.texte()).toContain("Refaire mes 1 ratée");
    expect(d.texte()).toMatch(/Copie rendue le lundi 3 février 2025\./);
    d.fin();

    await ep.supprimerSerie(serie);
    d = ouvrir(ep, id);
    expect(d.conteneur.querySelector("h1")!.textContent).toBe("Titre stocké");
    expect(d.conteneur.querySelector(".qcm-enonce")!.innerHTML).toBe("<b>Énoncé stocké</b>");
    expect(d.conteneur.querySelector(".qcm-explication")).toBeNull();
    expect(d.conteneur.querySelector(".qcm-ligne-edn")).toBeNull();
    expect(d.conteneur.querySelector(".qcm-format")!.textContent).toBe("QRM");
    expect(d.conteneur.querySelector("[data-chiffre=partielles]")).toBeNull();
  });

  it("shows only the score line of an attempt without answers, and Copie introuvable for an unknown id", async () => {
    const ep = await magasin();
    const id = await ep.enregistrerTentative(contexte(null), []);
    let d = ouvrir(ep, id);
    expect(d.conteneur.querySelector("h1")!.textContent).toBe("Titre stocké");
    expect(d.conteneur.querySelector("[data-testid=qcm-score-seul]")!.textContent).toBe(
      "Cette copie n'a gardé que son score (0/0, 0,00 / 2,00 pts) : le détail des réponses n'a pas été enregistré.",
    );
    expect(d.conteneur.querySelector(".qcm-copie-question")).toBeNull();
    d.fin();
    d = ouvrir(ep, "inconnue");
    expect(d.conteneur.querySelector("h1")!.textContent).toBe("Copie introuvable");
    expect(d.texte()).toContain("Elle a peut-être été supprimée.");
  });
});
