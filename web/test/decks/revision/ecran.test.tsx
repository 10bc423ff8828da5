// @vitest-environment jsdom
// The review screen in jsdom over the real deck operations: keys, typed
// answers, undo, delete with its confirmation, the lightbox, the sanitised
// sides and the end of the session.
process.env.TZ = "Europe/Paris";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MemoryRouter } from "react-router";
import { EcranRevision } from "../../../src/decks/revision/EcranRevision";
import type { ModeRevision } from "../../../src/decks/revision/seance";
import { PromptProvider } from "../../../src/lib/dialogues";
import { langueDEssai } from "../../../src/lib/i18n";
import { MIN } from "../coffre";
import { agir, attendre, bouton, cliquer, dessiner, type Dessin } from "../../frame/outils";
import { MAINTENANT, laisserFiler, vaultDeRevision, type VaultDeRevision } from "./outils";

let dessin: Dessin | null = null;
beforeEach(() => langueDEssai("fr"));
afterEach(() => {
  dessin?.fin();
  dessin = null;
  langueDEssai(null);
});

function vault(): VaultDeRevision {
  const v = vaultDeRevision();
  v.deck("d1");
  v.reglages(null, { session_order: "redaction", bury_siblings: false });
  return v;
}

/** A basic note with one new card, due; notes are served in the order they are written. */
function basique(v: VaultDeRevision, id: string, fields: Record<string, unknown>, rang: number): void {
  v.note(id, "d1", { fields, created_at: new Date(Date.UTC(2025, 0, 1, 0, rang)).toISOString() });
  v.carte(`${id}-c`, id, { dueDans: -MIN });
}

function ouvrir(v: VaultDeRevision, mode: ModeRevision = { genre: "deck", deckId: "d1" }): Dessin {
  dessin = dessiner(
    <MemoryRouter>
      <PromptProvider>
        <EcranRevision mode={mode} tranches={null} services={v.services} onTranches={() => undefined} />
      </PromptProvider>
    </MemoryRouter>,
  );
  return dessin;
}

async function touche(code: string, key: string, options: KeyboardEventInit = {}, cible: EventTarget = document.body): Promise<void> {
  await agir(() => {
    cible.dispatchEvent(new KeyboardEvent("keydown", { code, key, bubbles: true, cancelable: true, ...options }));
  });
}

const position = (d: Dessin) => d.conteneur.querySelector(".review-position")?.textContent ?? "";
const recto = (d: Dessin) => d.conteneur.querySelector(".review-recto")?.textContent ?? "";
const notes = (d: Dessin) => d.conteneur.querySelectorAll(".review-note").length;

describe("the review screen", () => {
  it("reveals with Space, grades with 1 to 4, and Ctrl+Z brings the card back revealed", async () => {
    const v = vault();
    basique(v, "n1", { front: "Q1", back: "R1" }, 1);
    basique(v, "n2", { front: "Q2", back: "R2" }, 2);
    const d = ouvrir(v);
    await attendre(() => recto(d) === "Q1", "la première carte");
    // "+" until a top-up has found nothing more.
    await attendre(() => position(d) === "1 / 2", "la file complète");
    expect(notes(d)).toBe(0);
    expect(d.conteneur.querySelector(".review-verso")).toBeNull();

    await touche("Space", " ");
    expect(notes(d)).toBe(4);
    expect(d.conteneur.querySelector(".review-verso")?.textContent).toBe("R1");

    await touche("Digit2", "2");
    await attendre(() => recto(d) === "Q2", "la carte suivante");
    expect(notes(d)).toBe(0);
    expect(position(d)).toBe("2 / 2");
    await attendre(() => v.m.table("review_logs").length === 1, "la note écrite");
    expect(v.m.table("review_logs")[0]).toMatchObject({ card_id: "n1-c", rating: 2 });

    await touche("KeyZ", "z", { ctrlKey: true });
    expect(recto(d)).toBe("Q1");
    expect(notes(d)).toBe(4);
    expect(d.conteneur.querySelector(".review-flash")?.textContent).toBe("Note annulée — la carte a retrouvé son échéance d'avant.");
    await attendre(() => v.m.table("review_logs").length === 0, "le journal défait");
  });

  it("takes a typed answer: Enter reveals with the letter diff, a second Enter does not grade, a digit does", async () => {
    const v = vault();
    basique(v, "os", { front: "Os de la cuisse ?", back: "<b>fémur</b>", typein: true }, 1);
    basique(v, "n2", { front: "Q2", back: "R2" }, 2);
    const d = ouvrir(v);
    await attendre(() => d.conteneur.querySelector(".review-saisie") !== null, "le champ de réponse");
    const champ = d.conteneur.querySelector<HTMLInputElement>(".review-saisie")!;
    expect(document.activeElement).toBe(champ);
    expect(champ.placeholder).toBe("Tape la réponse…");
    await agir(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(champ, "femur");
      champ.dispatchEvent(new Event("input", { bubbles: true }));
    });
    // Letters typed in the field are not shortcuts.
    await touche("KeyS", "s", {}, champ);
    expect(recto(d)).toBe("Os de la cuisse ?");

    await touche("Enter", "Enter", {}, champ);
    expect(notes(d)).toBe(4);
    const diff = [...d.conteneur.querySelectorAll(".review-diff span")].map((s) => `${s.className}:${s.textContent}`);
    expect(diff).toEqual(["d-ok:f", "d-bad:e", "d-miss:é", "d-ok:mur"]);

    await touche("Enter", "Enter", {}, champ);
    expect(recto(d)).toBe("Os de la cuisse ?");
    await touche("Digit3", "3", {}, champ);
    await attendre(() => recto(d) === "Q2", "la carte suivante");
  });

  it("asks before deleting, lets no key act meanwhile, then deletes the note", async () => {
    const v = vault();
    basique(v, "n1", { front: "Q1", back: "R1" }, 1);
    basique(v, "n2", { front: "Q2", back: "R2" }, 2);
    const d = ouvrir(v);
    await attendre(() => recto(d) === "Q1", "la première carte");
    await touche("Delete", "Delete", { ctrlKey: true });
    await attendre(() => document.querySelector(".prompt-overlay") !== null, "la confirmation");
    expect(document.querySelector(".prompt-titre")?.textContent).toBe("Supprimer cette carte ?");
    await touche("Space", " ");
    expect(notes(d)).toBe(0);
    await cliquer(bouton(document.body, "Supprimer"));
    await attendre(() => recto(d) === "Q2", "la carte suivante");
    expect(d.conteneur.querySelector(".review-flash")?.textContent).toBe("Carte supprimée.");
    await attendre(() => v.supprimees.length === 1, "la suppression");
    expect(v.supprimees).toEqual(["n1"]);
  });

  it("inserts only sanitised sides, and opens a picture in the lightbox that Escape closes", async () => {
    const v = vault();
    const image = "data:image/png;base64,iVBORw0KGgo=";
    basique(v, "n1", { front: `Vue <img src="${image}"> <img src=x onerror="window.__pris = 1"><a href="javascript:alert(1)">lien</a>`, back: "R" }, 1);
    const d = ouvrir(v);
    await attendre(() => recto(d).startsWith("Vue"), "la carte");
    const cote = d.conteneur.querySelector(".review-recto")!;
    expect(cote.querySelectorAll("img")).toHaveLength(1);
    expect(cote.querySelector("[onerror]")).toBeNull();
    expect(cote.querySelector("a")?.hasAttribute("href")).toBe(false);
    expect((window as { __pris?: number }).__pris).toBeUndefined();

    await cliquer(cote.querySelector("img")!);
    expect(d.conteneur.querySelector(".lightbox")?.textContent).toContain("Clic ou Échap pour fermer");
    // Only Escape acts while it is open.
    await touche("Space", " ");
    expect(notes(d)).toBe(0);
    await touche("Escape", "Escape");
    expect(d.conteneur.querySelector(".lightbox")).toBeNull();
  });

  it("ends with the count, the daily cap held back and the next due date", async () => {
    const v = vault();
    v.reglages("d1", { new_per_day: 2, bury_siblings: false, session_order: "redaction" });
    for (let i = 0; i < 12; i++) basique(v, `n${i}`, { front: `Q${i}`, back: "R" }, i);
    const d = ouvrir(v);
    await attendre(() => recto(d) === "Q0", "la première carte");
    // "+" until the deferred top-up has found nothing more; on a busy
    // machine it may already have run when the first card shows.
    expect(position(d)).toMatch(/^1 \/ 2\+?$/);
    for (const q of ["Q0", "Q1"]) {
      await attendre(() => recto(d) === q, q);
      await touche("Space", " ");
      await touche("Space", " "); // revealed: the reveal key grades "Bien"
    }
    await attendre(() => d.conteneur.querySelector(".review-fin") !== null, "la fin de séance");
    const fin = d.conteneur.querySelector(".review-fin")!;
    expect(fin.querySelector("h1")?.textContent).toBe("Terminé");
    expect(position(d)).toBe("2 révisées");
    expect(fin.textContent).toContain("2 cartes révisées dans cette session.");
    await attendre(() => fin.querySelector(".review-fin-plafond") !== null, "le plafond");
    expect(fin.querySelector(".review-fin-plafond")?.textContent).toBe(
      "Plafond du jour atteint : 10 nouvelles restent dues. Régler les plafonds ou continuer avec « Réviser à nouveau ».",
    );
    expect(fin.querySelector(".review-fin-prochaine")?.textContent).toBe("Prochaine révision dans 10 min · 2 cartes programmées.");
    expect(bouton(fin, "Annuler la dernière")).toBeTruthy();
    expect(v.m.table("review_logs").map((l) => l.rating)).toEqual([3, 3]);
  });

  it("after a grade the first frame shows the new card's figures; counts follow each action once its write has answered", async () => {
    const v = vault();
    basique(v, "n1", { front: "Q1", back: "R1", tags: ["a"] }, 1);
    v.note("n2", "d1", { type: "cloze", fields: { text: "Le {{c1::cœur}}", tags: ["b"] }, created_at: new Date(Date.UTC(2025, 0, 1, 0, 2)).toISOString() });
    v.carte("n2-c", "n2", {
      state: "review",
      stability: 20,
      difficulty: 2,
      reps: 4,
      last_review: new Date(MAINTENANT - 10 * 86_400_000).toISOString(),
      dueDans: -MIN,
    });
    v.note("n3", "d1", { fields: { front: "Q3", back: "R3" }, created_at: new Date(Date.UTC(2025, 0, 1, 0, 3)).toISOString() });
    v.carte("n3-c", "n3", { state: "review", stability: 5, difficulty: 7, reps: 2, dueDans: -MIN });
    // Work deferred until after the paint waits here: what the screen shows
    // meanwhile is what the first frame after the key paints.
    const differees: (() => void)[] = [];
    const peindre = async (): Promise<void> => {
      while (differees.length > 0) await agir(async () => {
        differees.shift()!();
        await laisserFiler();
      });
    };
    dessin = dessiner(
      <MemoryRouter>
        <PromptProvider>
          <EcranRevision mode={{ genre: "deck", deckId: "d1" }} tranches={null} services={v.services} onTranches={() => undefined} differer={(fn) => differees.push(fn)} />
        </PromptProvider>
      </MemoryRouter>,
    );
    const d = dessin;
    for (let i = 0; i < 10 && position(d) !== "1 / 3"; i++) await peindre();
    expect(recto(d)).toBe("Q1");
    const panneau = () => d.conteneur.querySelector(".review-cote")!;
    const chiffres = () => [...panneau().querySelectorAll(".review-chiffres dd")].map((x) => x.textContent);
    const lignes = (titre: string) => {
      const section = [...panneau().querySelectorAll("section")].find((x) => x.querySelector("h3")?.textContent === titre)!;
      return [...section.querySelectorAll("dd")].map((x) => x.textContent);
    };
    const tranches = () => [...d.conteneur.querySelectorAll(".review-tranche")].map((b) => b.textContent);
    expect(tranches()).toEqual(["Nouvelles 1/1", "Faciles 1/1", "Difficiles 1/1"]);
    const echeancesN1 = lignes("Prochaine échéance");

    await touche("Space", " ");
    await touche("Digit3", "3");
    // The frame after the key: the session figures and the card's own are the new card's.
    expect(recto(d)).toBe("Le …");
    expect(chiffres().slice(0, 2)).toEqual(["1", "2"]);
    expect(lignes("Carte").slice(1)).toEqual(["Cloze", "#b"]);
    const echeancesN2 = lignes("Prochaine échéance");
    expect(echeancesN2).not.toEqual(echeancesN1);
    await touche("Space", " ");
    expect([...d.conteneur.querySelectorAll(".review-note-delai")].map((x) => x.textContent)).toEqual(echeancesN2);

    // Once the deferred work has run, the grade is counted: the new card
    // left "Nouvelles" (graded "Bien" it is due later, of middle difficulty).
    await peindre();
    expect(v.m.table("review_logs")).toHaveLength(1);
    expect(tranches()).toEqual(["Faciles 1/1", "Moyennes 0/1", "Difficiles 1/1"]);

    // A card set aside leaves the counts too.
    await touche("KeyS", "s");
    await peindre();
    expect(recto(d)).toBe("Q3");
    expect(tranches()).toEqual(["Moyennes 0/1", "Difficiles 1/1"]);
  });
});

