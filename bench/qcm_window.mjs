// Exams in the real window, on a 2,000-question exam file (about 3 MB, one
// question in 20 broken) imported through the file chooser. The page records:
//   - import: from the chooser's change event to the "ajoutée" summary drawn;
//   - editor: from the click on "Éditer" to the end of the first frame that
//     holds the question editor;
//   - option saved: from a click on an option's tick to the end of the first
//     frame after it (the option is written and the editor re-reads);
//   - next question: from "Passer" in a session of that series to the end of
//     the first frame after it, and whether that frame held the next question.
// Prints medians; passes or fails nothing.
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/qcm_window.mjs
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { afficherCharge } from './lib/charge.mjs';

const QUESTIONS = 2000;
const TOURS = 15;
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => `${x.toFixed(1)} ms`;

afficherCharge('start');
const program = await startProgram();
const d = program.driver;

async function element(xpath) {
  const trouve = await d.cmd('POST', '/element', { using: 'xpath', value: xpath });
  return Object.values(trouve)[0];
}
async function cliquer(xpath) {
  await d.waitFor('return !!document.evaluate(arguments[0], document, null, 9, null).singleNodeValue', { timeout: 60_000 }, xpath);
  await d.cmd('POST', `/element/${await element(xpath)}/click`, {});
}

// Measures from the next event of `type` (captured before the page sees it)
// to the end of the first frame after `pret()` holds; the result lands in window.__mesure.
const mesurer = (type, pret) =>
  d.execute(`
    window.__mesure = null;
    const pret = ${pret};
    document.addEventListener(${JSON.stringify(type)}, () => {
      const t0 = performance.now();
      const fin = () => requestAnimationFrame(() => setTimeout(() => { window.__mesure = performance.now() - t0; }, 0));
      if (pret()) { fin(); return; }
      const obs = new MutationObserver(() => { if (pret()) { obs.disconnect(); fin(); } });
      obs.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    }, { capture: true, once: true });`);
const lire = async () => {
  await d.waitFor('return window.__mesure !== null', { timeout: 60_000 });
  return d.execute('return window.__mesure');
};

try {
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/qcm');
  await d.waitFor('return !!document.querySelector(".qcm-liste")', { timeout: 60_000 });

  const fiche = {
    format: 'corvith-qcm',
    version: 1,
    epreuve: { titre: 'Grande annale', feedback: 'end' },
    questions: Array.from({ length: QUESTIONS }, (_, i) =>
      i % 20 === 7
        ? { enonce: '', options: [] }
        : {
            enonce: `Question ${i} : ${'Parmi les propositions suivantes concernant le cœur, '.repeat(8)}`,
            options: Array.from({ length: 5 }, (_, j) => ({ text: `Proposition ${j} ${'x'.repeat(60)}`, ...(j < 2 ? { correct: true } : {}) })),
            explication: 'Parce que. '.repeat(20),
          },
    ),
  };
  const chemin = join(program.home, 'annale.qcm.json');
  writeFileSync(chemin, JSON.stringify(fiche, null, 2));

  await mesurer('change', `() => !!document.querySelector('[data-etat=recu]')`);
  await d.cmd('POST', `/element/${await element("//input[@type='file']")}/value`, { text: chemin });
  console.log(`import of ${QUESTIONS} questions, change event → summary painted: ${ms(await lire())}`);
  await cliquer("//button[normalize-space(.)='Terminé']");

  await mesurer('click', `() => !!document.querySelector('.qcm-qe')`);
  await cliquer("//button[normalize-space(.)='Éditer']");
  console.log(`editor on that series, click → first frame with the question editor: ${ms(await lire())}`);

  const sauvegardes = [];
  for (let i = 0; i < TOURS; i++) {
    await mesurer('click', `() => true`);
    await cliquer("(//button[contains(@class,'qcm-qe-coche')])[3]");
    sauvegardes.push(await lire());
  }
  console.log(`option tick saved, click → end of the next frame: median ${ms(median(sauvegardes))} over ${TOURS}  [goal < 50 ms]`);

  await cliquer("//button[normalize-space(.)='Composer']");
  await d.waitFor('return !!document.querySelector(".qcm-seance .qcm-option")', { timeout: 60_000 });
  const suivantes = [];
  let tenues = 0;
  for (let i = 0; i < TOURS; i++) {
    const avant = await d.execute('return document.querySelector(".qcm-question").dataset.index');
    await mesurer('click', `() => document.querySelector('.qcm-question')?.dataset.index !== ${JSON.stringify(avant)}`);
    await d.execute(`window.__premiere = null; document.addEventListener('click', () => requestAnimationFrame(() => {
      window.__premiere = document.querySelector('.qcm-question')?.dataset.index !== ${JSON.stringify(avant)}; }), { capture: true, once: true });`);
    await cliquer("//button[normalize-space(.)='Passer']");
    suivantes.push(await lire());
    if (await d.execute('return window.__premiere')) tenues += 1;
  }
  console.log(`"Passer" → end of the first frame with the next question: median ${ms(median(suivantes))}; next question already in the first frame: ${tenues}/${TOURS}`);
} finally {
  await program.stop();
  afficherCharge('end');
}
