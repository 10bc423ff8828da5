// The look of every main screen in the real window, light and dark, at
// 900 × 600, on one small vault: axe-core (the standard engine, from npm)
// finds no colour-contrast fault, no element is wider than the window, and
// what a screen must show whole (a month of the year view, the button of an
// empty board) lies inside the page area.
// One program start for every screen: screens are reached through the
// router (no reload), dialogs by their own buttons and keys.
//
// With VELUNARA_E2E_CAPTURES set to a folder, each screen is also saved there
// as a PNG, at 900 × 600 and at 1280 × 860, and its file name printed.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram } from '../lib/program.mjs';
import { pdfDeCours } from '../lib/pdfs.mjs';

const RACINE = resolve(dirname(fileURLToPath(import.meta.url)), '../..');
const AXE = readFileSync(join(RACINE, 'web/node_modules/axe-core/axe.min.js'), 'utf8');
const CAPTURES = process.env.VELUNARA_E2E_CAPTURES || null;
const T = "'2025-01-01T00:00:00.000Z'";
const NOM_PDF = 'Cours/Anatomie/Os/Squelette.pdf';
let program;

const iso = (jours) => `'${new Date(Date.now() + jours * 86400000).toISOString()}'`;
const options = (bonnes, fausses) =>
  JSON.stringify([...bonnes.map((t) => ({ text: t, correct: true })), ...fausses.map((t) => ({ text: t, correct: false }))]).replace(/'/g, "''");

// Three subjects' worth of a student's vault, small: a group with a PDF, a
// post-it and a remark; a deck with every kind of note, due cards and a
// review history; an exam with an attempt; an exam date in the planner.
const COFFRE = [
  `INSERT INTO academic_years (id, label, position, created_at, updated_at) VALUES ('y', '2025-2026', 0, ${T}, ${T})`,
  `INSERT INTO semesters (id, year_id, label, position, updated_at) VALUES ('s', 'y', 'S1', 0, ${T})`,
  `INSERT INTO subjects (id, semester_id, name, position, updated_at) VALUES ('A', 's', 'Anatomie', 0, ${T}), ('B', 's', 'Biochimie', 1, ${T}), ('C', 's', 'Cardiologie', 2, ${T})`,
  `INSERT INTO chapters (id, subject_id, name, position, created_at, updated_at) VALUES ('ca', 'A', 'Os', 0, ${T}, ${T})`,
  `INSERT INTO documents (id, chapter_id, subject_id, title, kind, original_filename, position, imported_at, updated_at) VALUES ('dos', 'ca', 'A', 'Squelette', 'pdf', 'Squelette.pdf', 0, ${T}, ${T})`,
  `INSERT INTO _meta (k, v) VALUES ('docFiles', '${JSON.stringify({ dos: NOM_PDF })}') ON CONFLICT(k) DO UPDATE SET v = excluded.v`,
  `INSERT INTO doc_annotations (id, document_id, page, kind, geometry, color, body, intent, created_at, updated_at) VALUES
    ('p1', 'dos', 1, 'postit', '{"boite":{"x":55,"y":30,"l":25,"h":12}}', '#FEF3C7', 'Revoir les insertions', 'remarque', ${T}, ${T}),
    ('r1', 'dos', 1, 'remarque', '{"rects":[{"x":10,"y":20,"l":30,"h":2}]}', '#EDE9FE', 'Pourquoi ici ?', 'question', ${T}, ${T})`,
  `INSERT INTO decks (id, name, chapter_id, position, created_at, updated_at) VALUES ('d1', 'Ostéologie', 'ca', 0, ${T}, ${T})`,
  `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES
    ('n1', 'd1', 'basic', '{"front":"Combien d''os chez l''adulte ?","back":"206"}', 0, ${T}, ${T}),
    ('n2', 'd1', 'basic_reversed', '{"front":"Fémur","back":"Os de la cuisse"}', 0, ${T}, ${T}),
    ('n3', 'd1', 'cloze', '{"text":"Le {{c1::tibia}} est médial"}', 0, ${T}, ${T}),
    ('n4', 'd1', 'latex', '{"front":"Aire","back":"$\\\\pi r^2$"}', 0, ${T}, ${T}),
    ('n5', 'd1', 'basic', '{"front":"Os du bras","back":"Humérus","typein":true}', 0, ${T}, ${T})`,
  `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, stability, difficulty, last_review, created_at, updated_at) VALUES
    ('c1', 'n1', 0, 'review', ${iso(-1)}, 3, 3, 2, 0, 0, 0, 3, 5, ${iso(-4)}, ${T}, ${T}),
    ('c2', 'n2', 0, 'new', ${iso(0)}, 0, 0, 0, 0, 0, 0, null, null, null, ${T}, ${T}),
    ('c3', 'n2', 1, 'new', ${iso(0)}, 0, 0, 0, 0, 0, 0, null, null, null, ${T}, ${T}),
    ('c4', 'n3', 0, 'review', ${iso(-2)}, 25, 25, 4, 1, 0, 0, 25, 6, ${iso(-27)}, ${T}, ${T}),
    ('c5', 'n4', 0, 'learning', ${iso(0)}, 0, 0, 1, 0, 0, 0, 1, 5, ${iso(0)}, ${T}, ${T}),
    ('c6', 'n5', 0, 'new', ${iso(0)}, 0, 0, 0, 0, 0, 0, null, null, null, ${T}, ${T})`,
  `INSERT INTO review_logs (id, card_id, rating, state_before, duration_ms, reviewed_at, updated_at) VALUES
    ${Array.from({ length: 24 }, (_, i) => `('l${i}', 'c${(i % 4) + 1}', ${(i % 4) + 1}, 'review', 6000, ${iso(-i / 2)}, ${T})`).join(', ')}`,
  `INSERT INTO qcm_series (id, subject_id, chapter_id, title, position, created_at, updated_at) VALUES ('q', 'A', 'ca', 'Colle ostéologie', 0, ${T}, ${T})`,
  `INSERT INTO qcm_questions (id, series_id, prompt, options, position, created_at, updated_at) VALUES
    ('q1', 'q', 'Quels os forment l''avant-bras ?', '${options(['Radius', 'Ulna'], ['Humérus', 'Fibula'])}', 0, ${T}, ${T}),
    ('q2', 'q', 'Quel os est le plus long ?', '${options(['Fémur'], ['Tibia', 'Humérus'])}', 1, ${T}, ${T}),
    ('q3', 'q', 'Os du crâne ?', '${options(['Frontal'], ['Sternum'])}', 2, ${T}, ${T})`,
  `INSERT INTO qcm_attempts (id, series_id, subject_id, chapter_id, mode, title, started_at, finished_at, score, max_score, correct_count, question_count, duration_ms, created_at, updated_at)
    VALUES ('t1', 'q', 'A', 'ca', 'serie', 'Colle ostéologie', ${iso(-1)}, ${iso(-1)}, 2, 3, 2, 3, 90000, ${iso(-1)}, ${T})`,
  `INSERT INTO qcm_answers (id, attempt_id, question_id, position, prompt, options, selected, is_correct, points, duration_ms, created_at, updated_at) VALUES
    ('a1', 't1', 'q1', 0, 'Quels os forment l''avant-bras ?', '${options(['Radius', 'Ulna'], ['Humérus', 'Fibula'])}', '[0,1]', 1, 1, 30000, ${T}, ${T}),
    ('a2', 't1', 'q2', 1, 'Quel os est le plus long ?', '${options(['Fémur'], ['Tibia', 'Humérus'])}', '[1]', 0, 0, 30000, ${T}, ${T}),
    ('a3', 't1', 'q3', 2, 'Os du crâne ?', '${options(['Frontal'], ['Sternum'])}', '[0]', 1, 1, 30000, ${T}, ${T})`,
  `INSERT INTO calendar_events (id, title, starts_at, is_exam, updated_at) VALUES ('e1', 'Partiel d''anatomie', ${iso(20)}, 1, ${T})`,
];

// Steps run in the page in order; each waits for what it clicks (\`trouver\`,
// defined where the steps run).
const aller = (chemin) => `history.pushState(null, '', ${JSON.stringify(chemin)}); dispatchEvent(new PopStateEvent('popstate'));`;
const clic = (css) => `(await trouver(() => document.querySelector(${JSON.stringify(css)}))).click();`;
const onglet = (i) => `(await trouver(() => document.querySelectorAll('.qcm-onglets [role=tab]')[${i}])).click();`;
const texte = (css, t) =>
  `(await trouver(() => [...document.querySelectorAll(${JSON.stringify(css)})].find((e) => e.textContent.trim() === ${JSON.stringify(t)}))).click();`;
// A screen's steps as one script: the page's policy allows no eval of a text.
const etapes = (va) => `const fini = arguments[0];
  const trouver = async (f) => {
    for (const fin = Date.now() + 15000; Date.now() < fin; await new Promise((r) => setTimeout(r, 50))) {
      const e = f();
      if (e) return e;
    }
    throw new Error('introuvable: ' + f);
  };
  (async () => { ${va} })().then(() => fini(null), (e) => fini(String(e)));`;

// Each screen: how it is reached (a script in the page, or an address loaded
// anew), and what shows it drawn with its data.
const ECRANS = [
  { nom: 'accueil', va: aller('/'), pret: '.ana-effort .ana-svg' },
  { nom: 'palette', va: `document.dispatchEvent(new KeyboardEvent('keydown', { key: 'k', code: 'KeyK', ctrlKey: true, bubbles: true }));`, pret: '.cmdk-input', sortie: 'Escape' },
  { nom: 'annees', va: aller('/library'), pret: '.bib-miettes' },
  { nom: 'semestre', va: aller('/library/semestre/s'), pret: '.bib-matiere-nom' },
  { nom: 'matiere', va: aller('/library/matiere/A'), pret: '.bib-miettes' },
  { nom: 'groupe', va: aller('/library/groupe/ca'), pret: '.eg-taux' },
  { nom: 'paquets', va: aller('/flashcards'), pret: '[data-deck="d1"]' },
  { nom: 'navigateur', va: clic('[data-deck="d1"] .deck-nom'), pret: '.cb-ligne', sortie: 'Escape' },
  { nom: 'studio', va: aller('/flashcards/studio'), pret: '.studio, .sv-page, main' },
  { nom: 'revision', va: aller('/flashcards/d1/review'), pret: '.review-cote' },
  { nom: 'autotest', va: aller('/flashcards/autotest'), pret: 'h1' },
  { nom: 'qcm', va: aller('/qcm'), pret: '.qcm-vignette' },
  { nom: 'qcm-edition', va: onglet(1), pret: '.qcm-onglets [role=tab][aria-selected=true]:nth-child(2)' },
  { nom: 'qcm-historique', va: onglet(2), pret: '.qcm-groupe .chn-perle' },
  { nom: 'copie', va: aller('/qcm/copie/t1'), pret: '.qcm-option-copie' },
  // The planner opens on the page and view it was left on: each is chosen.
  { nom: 'planning-semaine', va: aller('/planning') + clic('.pl-onglets .seg-item') + texte('.pl-vues button', 'Semaine'), pret: '.countdown' },
  { nom: 'planning-mois', va: texte('.pl-vues button', 'Mois'), pret: '.countdown' },
  { nom: 'planning-annee', va: texte('.pl-vues button', 'Année'), pret: '.countdown', dedans: '.pl-annee-mois' },
  { nom: 'mes-j', va: texte('.pl-onglets button', 'Mes J') + texte('.pl-vues button', 'Semaine'), pret: '.mj-tableau-vide', dedans: '.mj-tableau-vide .btn-add', entier: true },
  { nom: 'reglages', va: clic('.appnav-foot .prm-bouton'), pret: '.prm[role=dialog] [role=tabpanel]' },
  { nom: 'reglages-etude', va: texte('.prm-onglets button', 'Étude'), pret: '.prm[role=dialog] [role=tabpanel] *', sortie: 'Escape' },
  { nom: 'atelier', charge: 'velunara://app/?fenetre=atelier&doc=dos', pret: '.postit .postit-texte' },
];

before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  mkdirSync(dirname(join(program.vault, NOM_PDF)), { recursive: true });
  writeFileSync(join(program.vault, NOM_PDF), await pdfDeCours({ pages: 2 }));
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]); localStorage.setItem('velunara.langue', 'fr');
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j'])); localStorage.setItem('velunara.usage.j', '1');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return !!document.querySelector("nav.appnav")', { timeout: 30000 });
  for (const sql of COFFRE) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.ok(!r.err, `${r.err}\n${sql}`);
  }
});
after(async () => {
  await program?.stop();
});

/**
 * Colour-contrast faults (axe-core), elements wider than the window, and
 * elements of \`dedans\` not across the page area with an 8 px margin on
 * each side (\`entier\`: nor above or below the window), as short texts.
 */
const MESURER = `
  const [dedans, entier, fini] = arguments;
  const trop = [];
  if (dedans) {
    const main = document.querySelector('.appmain');
    const zone = main ? main.getBoundingClientRect() : { left: -8, top: -8 };
    const droite = main ? zone.left + main.clientWidth : innerWidth + 8;
    for (const e of document.querySelectorAll(dedans)) {
      const r = e.getBoundingClientRect();
      if (r.left < zone.left + 8 || r.right > droite - 8 || (entier && (r.top < 0 || r.bottom > innerHeight))) trop.push(dedans + ' hors de la page: ' + Math.round(r.left) + '–' + Math.round(r.right) + ' × ' + Math.round(r.top) + '–' + Math.round(r.bottom));
    }
  }
  for (const e of document.querySelectorAll('body *')) {
    const r = e.getBoundingClientRect();
    if (r.width > innerWidth + 1 && getComputedStyle(e).visibility !== 'hidden') trop.push('plus large que la fenêtre: ' + e.tagName.toLowerCase() + '.' + [...e.classList].join('.') + ' ' + Math.round(r.width) + 'px');
  }
  window.axe.run(document, { runOnly: ['color-contrast'], resultTypes: ['violations'] }).then(
    (r) => fini({ contrastes: r.violations.flatMap((v) => v.nodes.map((n) => n.target.join(' ') + ' — ' + (n.any[0]?.message ?? ''))), trop: trop.slice(0, 8) }),
    (e) => fini({ erreur: String(e) }),
  );`;

async function dessine(d, ecran) {
  if (ecran.charge) await d.navigate(ecran.charge);
  else {
    const echec = await d.executeAsync(etapes(ecran.va));
    assert.equal(echec, null, `${ecran.nom}: ${echec}`);
  }
  await d.waitFor(`return !!document.querySelector(${JSON.stringify(ecran.pret)})`, { timeout: 20000 });
  await peint(d);
}

// Opening animations ended (colours are measured at rest), then two frames:
// what the data drew is painted.
// The driver once answered this wait with "Could not parse script result"
// on a loaded two-core machine: the wait is made again once, as what it
// waits for is still to come.
async function peint(d) {
  for (let essai = 0; ; essai++) {
    try {
      await d.executeAsync(`const f = arguments[0];
        const finies = document.getAnimations().filter((a) => a.effect?.getTiming().iterations !== Infinity).map((a) => a.finished.catch(() => undefined));
        Promise.all(finies).then(() => requestAnimationFrame(() => requestAnimationFrame(() => f(true))));`);
      return;
    } catch (e) {
      if (essai > 0 || !/Could not parse script result/.test(String(e?.message))) throw e;
    }
  }
}

async function capturer(d, nom) {
  if (!CAPTURES) return;
  mkdirSync(CAPTURES, { recursive: true });
  writeFileSync(join(CAPTURES, nom), await d.screenshot());
  console.log(`capture: ${nom}`);
}

test('every screen, light and dark, at 900 × 600: no contrast fault, nothing wider than the window', async () => {
  const d = program.driver;
  await d.setScriptTimeout(60000);
  const fautes = [];
  for (const theme of ['light', 'dark']) {
    await d.execute(`localStorage.setItem('corvith.theme', arguments[0]);`, theme);
    await d.navigate('velunara://app/');
    await d.waitFor('return !!document.querySelector("nav.appnav") && document.documentElement.dataset.theme === arguments[0]', {}, theme);
    await d.execute(AXE);
    for (const ecran of ECRANS) {
      await d.setWindowRect(900, 600);
      await dessine(d, ecran);
      if (ecran.charge) await d.execute(AXE);
      const mesure = await d.executeAsync(MESURER, ecran.dedans ?? null, ecran.entier ?? false);
      assert.ok(!mesure.erreur, mesure.erreur);
      for (const c of mesure.contrastes) fautes.push(`${ecran.nom} (${theme}) contraste: ${c}`);
      for (const t of mesure.trop) fautes.push(`${ecran.nom} (${theme}) ${t}`);
      await capturer(d, `${ecran.nom}-${theme}-900x600.png`);
      if (CAPTURES) {
        await d.setWindowRect(1280, 860);
        await peint(d);
        await capturer(d, `${ecran.nom}-${theme}-1280x860.png`);
      }
      if (ecran.sortie) await d.keys(ecran.sortie === 'Escape' ? '\uE00C' : ecran.sortie);
    }
  }
  assert.deepEqual(fautes, []);
});

test('once the window is idle, the body font list keeps only the families the system has, and every text is drawn as before', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/');
  await d.waitFor(`return document.documentElement.style.getPropertyValue('--font-body') !== ''`, { timeout: 20000 });
  const r = await d.execute(`
    const regles = (feuilles) => [...feuilles].flatMap((f) => [...f.cssRules].flatMap((r) => [r, ...(r.cssRules ? regles([{ cssRules: r.cssRules }]) : [])]));
    const origine = regles(document.styleSheets).map((r) => r.style?.getPropertyValue('--font-body').trim()).find((v) => v);
    const allegee = document.documentElement.style.getPropertyValue('--font-body').trim();
    const boite = document.createElement('div');
    boite.style.cssText = 'position:absolute;left:0;top:0;white-space:nowrap';
    document.body.append(boite);
    const ecarts = [];
    for (const taille of [11, 13, 16, 19.2, 24]) for (const poids of [400, 600, 700]) {
      const largeur = (famille) => {
        const s = document.createElement('span');
        s.style.cssText = 'font-size:' + taille + 'px;font-weight:' + poids + ';font-family:' + famille;
        s.textContent = 'Énoncé 12 — Anatomie, Ostéologie : 206 os ∑ → ≥ « QCM »';
        boite.append(s, document.createElement('br'));
        return s.getBoundingClientRect().width;
      };
      const avant = largeur(origine), apres = largeur('var(--font-body)');
      if (avant !== apres) ecarts.push(taille + 'px ' + poids + ': ' + avant + ' → ' + apres);
    }
    boite.remove();
    return { origine, allegee, ecarts };`);
  const familles = (l) => l.split(',').map((f) => f.trim());
  assert.ok(r.origine, 'the stylesheets name a body font list');
  // A sub-list, in the same order, shorter: absent families left it.
  assert.ok(familles(r.allegee).length < familles(r.origine).length, `${r.allegee} / ${r.origine}`);
  assert.deepEqual(familles(r.origine).filter((f) => familles(r.allegee).includes(f)), familles(r.allegee));
  assert.deepEqual(r.ecarts, []);
});
