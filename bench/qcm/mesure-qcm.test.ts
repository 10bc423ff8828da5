// Benchmark of the exam rules and store (not a test: it prints figures and
// passes whatever they are). Run by hand through bench/qcm.mjs.
//
// (Rescoring is measured by bench/qcm.mjs itself, on bundled code.)
//  2. Imports a 2,000-question exam file (about 2 MB, one question in 20
//     broken) into a window database over the harness: time until every row
//     is in the store, and the number of change events.
//  3. Exports that series into the vault (the file written by the harness).
import { performance } from "node:perf_hooks";
import {
  BAREME_EDN,
  accesEpreuvesDepuisBase,
  creerEpreuves,
  type OptionQcm,
} from "../../web/src/decks/epreuves";
import { installerHarness } from "../../web/test/harness";
import { canalEssai, fenetre, lignesStockees, nouveauDossier } from "../../web/test/db/outils";

declare const test: (nom: string, fn: () => Promise<void>, delai: number) => void;

const TOURS = Number(process.env.VELUNARA_BENCH_TOURS ?? "5");
const mediane = (xs: number[]): number => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]!;
const ms = (x: number): string => `${x.toFixed(1)} ms`;

let graine = 7;
const hasard = (): number => {
  graine = (graine + 0x6d2b79f5) >>> 0;
  let t = graine;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const entier = (n: number): number => Math.floor(hasard() * n);

function options(n: number): OptionQcm[] {
  const justes = 1 + entier(3);
  return Array.from({ length: n }, (_, i) => {
    const correct = i < justes;
    const o: OptionQcm = { text: `Proposition ${i} ${"x".repeat(40 + entier(80))}`, correct };
    if (entier(10) === 0) return { ...o, statut: correct ? "indispensable" : "inacceptable" };
    return o;
  });
}

test("exam exchange", async () => {
  // 2. Import of a 2,000-question file into the store.
  const fiche = {
    format: "corvith-qcm",
    version: 1,
    epreuve: { titre: "Grande annale", bareme: BAREME_EDN, feedback: "end", timerSec: 7200 },
    questions: Array.from({ length: 2000 }, (_, i) =>
      i % 20 === 7
        ? { enonce: "", options: [] }
        : {
            enonce: `Question ${i} : ${"Parmi les propositions suivantes concernant le cœur, ".repeat(8)}`,
            options: options(5).map((o) => ({ text: o.text, ...(o.correct ? { correct: true } : {}), ...(o.statut ? { statut: o.statut } : {}) })),
            explication: "Parce que. ".repeat(20),
          },
    ),
  };
  const texte = JSON.stringify(fiche, null, 2);
  console.log(`exam file: ${(texte.length / 1e6).toFixed(2)} MB`);
  const harness = await installerHarness();
  try {
    const imports: number[] = [];
    const exports: number[] = [];
    let evenements = 0;
    for (let t = 0; t < TOURS; t++) {
      const racine = await nouveauDossier(harness);
      const f = fenetre(racine, { canal: canalEssai().canal });
      await f.base.initLocalDB();
      const ep = creerEpreuves(accesEpreuvesDepuisBase(f.base), {
        ecrireTexte: (rel, contenu) => harness.appeler("vault_write_text", { rel, text: contenu }),
        cheminAbsolu: async (rel) => `${racine}/${rel}`,
        reveler: async () => undefined,
      });
      const avant = f.changements();
      const debut = performance.now();
      const r = await ep.importerFichierEpreuve({ name: "annale.qcm.json", size: texte.length, text: async () => texte });
      imports.push(performance.now() - debut);
      evenements = f.changements() - avant;
      if ((await lignesStockees(harness, "qcm_questions")).size !== r.questions) throw new Error("rows missing from the store");
      const debutExport = performance.now();
      await ep.exporterEpreuve(r.serieId);
      exports.push(performance.now() - debutExport);
      await f.base.flushLocalWrites();
      f.base.arreter();
    }
    console.log(`import of 2,000 questions to rows in the store: median ${ms(mediane(imports))}  [goal < 300 ms], ${evenements} change event(s)`);
    console.log(`export of that series into the vault: median ${ms(mediane(exports))}  [goal < 200 ms]`);
  } finally {
    await harness.fermer();
  }
}, 600_000);
