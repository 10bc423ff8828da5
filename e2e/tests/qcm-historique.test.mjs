// The exam history with many attempts, in the real window: a long chain opens
// on its newest bead without being scrolled and is marked cut, its first frame
// showing the same beads in view as the chain drawn whole, its box scrolling
// once the chain is whole; scrolled back
// to its start, it draws older attempts while the beads in view stay in place;
// a bead's menu opens under that bead; groups far down the list are drawn
// once they come into view.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from '../lib/program.mjs';

const COPIES = 75;
const AUTRES = 30;
const T = '2024-01-01T00:00:00.000Z';

let program;
before(async () => {
  program = await startProgram();
  const d = program.driver;
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/qcm');
  await d.waitFor('return !!document.querySelector(".qcm-epreuves")', { timeout: 20000 });
  const sql = async (text) => {
    const r = await program.invoke('db_exec', { sql: text, params: [] });
    assert.ok(!r.err, r.err);
  };
  const n = (k) => `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < ${k} - 1)`;
  // "Cardio" taken every other day (the newest group); other exams once, earlier.
  await sql(`${n(AUTRES + 1)} INSERT INTO qcm_series (id, subject_id, title, position, created_at, updated_at)
    SELECT printf('s-%d', i), NULL, CASE WHEN i = 0 THEN 'Cardio' ELSE printf('Annale %d', i) END, i, '${T}', '${T}' FROM n`);
  await sql(`${n(COPIES)} INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
    SELECT printf('c-%02d', i), 's-0', 'serie', 'Cardio', strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 172800, 'unixepoch'), i % 11, 10, i % 11, 10, 60000, '${T}' FROM n`);
  await sql(`${n(AUTRES)} INSERT INTO qcm_attempts (id, series_id, mode, title, started_at, score, max_score, correct_count, question_count, duration_ms, updated_at)
    SELECT printf('a-%d', i), printf('s-%d', i + 1), 'serie', 'Annale', strftime('%Y-%m-%dT%H:%M:%fZ', 1600000000 - i * 86400, 'unixepoch'), 5, 10, 5, 10, 60000, '${T}' FROM n`);
});
after(async () => {
  await program?.stop();
});

test('a long chain opens on its newest bead and draws older ones when scrolled back to its start', async () => {
  const d = program.driver;
  const ETAT = `const boite = document.querySelector('.qcm-chaine');
      const r = boite.getBoundingClientRect();
      const perles = [...boite.querySelectorAll('.chn-perle')];
      const enVue = perles.filter((p) => { const q = p.getBoundingClientRect(); return q.left >= r.left - 1 && q.right <= r.right + 1; });
      return { perles: perles.map((p) => p.dataset.copie ?? p.textContent), coupee: boite.hasAttribute('data-coupee'), defile: getComputedStyle(boite).overflowX,
        enVue: enVue.map((p) => [p.dataset.copie, Math.round(p.getBoundingClientRect().left)]) };`;
  // Opened from the home screen inside the page, the chain as its first frame shows it noted in that frame.
  // (The page loaded again: the attempts were written beside it.)
  await d.navigate('velunara://app/');
  await d.waitFor('return !!document.querySelector(".appnav") && !document.querySelector(".chargement")', { timeout: 20000 });
  await d.execute(`const etat = () => { ${ETAT} };
    const o = new MutationObserver(() => {
      if (!document.querySelector('.qcm-chaine')) return;
      o.disconnect();
      requestAnimationFrame(() => { window.__premiereImage = etat(); });
    });
    o.observe(document.body, { childList: true, subtree: true });
    history.pushState(null, '', '/qcm?onglet=historique');
    dispatchEvent(new PopStateEvent('popstate'));`);
  await d.waitFor('return document.querySelector(".qcm-groupe")?.textContent.includes("Cardio") && document.querySelector(".qcm-chaine").querySelectorAll(".chn-perle").length === 31 && !!window.__premiereImage', { timeout: 20000 });
  const etat = () => d.execute(ETAT);
  const debut = await etat();
  // The first frame drew the beads in sight alone, marked cut already; the others came after it, out of sight.
  const premiere = await d.execute('return window.__premiereImage');
  assert.ok(premiere.perles.length < 30, JSON.stringify(premiere.perles));
  assert.ok(premiere.coupee && debut.coupee);
  // Drawn in part, its box scrolls to nothing yet (no scrolling layer in that frame); drawn whole, it scrolls.
  assert.equal(premiere.defile, 'hidden');
  assert.equal(debut.defile, 'auto');
  assert.deepEqual(premiere.enVue, debut.enVue);
  assert.deepEqual(premiere.perles, debut.perles.slice(-premiere.perles.length));
  assert.equal(debut.perles.length, 31);
  assert.equal(debut.perles[0], '…');
  assert.equal(debut.perles.at(-1), `c-${COPIES - 1}`);
  // The newest bead is in view, the oldest drawn is not.
  assert.ok(debut.enVue.some(([id]) => id === `c-${COPIES - 1}`), JSON.stringify(debut.enVue));
  assert.ok(!debut.enVue.some(([id]) => id === debut.perles[1]));

  await d.execute(`const boite = document.querySelector('.qcm-chaine'); boite.scrollTo({ left: -boite.scrollWidth });`);
  await d.waitFor('return document.querySelectorAll(".qcm-chaine")[0].querySelectorAll(".chn-perle").length === 61', { timeout: 10000 });
  const apres = await etat();
  assert.deepEqual(apres.perles.slice(-30), debut.perles.slice(-30));
  // The view stays on the beads that were at the start: the older ones come in out of sight.
  const ids = apres.enVue.map(([id]) => id);
  assert.ok(ids.includes(debut.perles[1]), JSON.stringify(ids));
  assert.ok(!ids.includes(apres.perles[1]) && !ids.includes('…'), JSON.stringify(ids));

  // A bead's menu opens under that bead.
  const perle = apres.enVue[0][0];
  await d.execute(`document.querySelector('[data-copie="${perle}"]').click();`);
  await d.waitFor('return !!document.querySelector(".qcm-menu-perle")');
  const [bas, haut, gauche, centre] = await d.execute(`const p = document.querySelector('[data-copie="${perle}"]').getBoundingClientRect();
    const m = document.querySelector('.qcm-menu-perle').getBoundingClientRect();
    return [p.bottom, m.top, m.left, p.left + p.width / 2];`);
  assert.ok(Math.abs(haut - (bas + 6)) <= 1, `menu at ${haut}, bead bottom ${bas}`);
  assert.ok(Math.abs(gauche - Math.max(8, centre - 110)) <= 1, `menu left ${gauche}, bead centre ${centre}`);
});

test('groups far down the list are drawn once they come into view', async () => {
  const d = program.driver;
  await d.navigate('velunara://app/qcm?onglet=historique');
  // The first groups drawn, the others' places kept as one waiting place of their height.
  await d.waitFor('return !!document.querySelector(".qcm-groupe .chn-perle") && !!document.querySelector(".qcm-groupes-attente")', { timeout: 20000 });
  const [dessines, hauteur] = await d.execute(`return [document.querySelectorAll('.qcm-groupe').length, document.querySelector('.qcm-groupes-attente').offsetHeight]`);
  assert.ok(dessines < AUTRES + 1, `${dessines} groups drawn at first`);
  assert.equal(hauteur, (AUTRES + 1 - dessines) * 110 - 14);
  await d.execute(`document.querySelector('.qcm-groupes-attente').scrollIntoView({ block: 'end' })`);
  const derniere = `document.querySelector('.qcm-groupes').lastElementChild`;
  await d.waitFor(`return ${derniere}.classList.contains('qcm-groupe') && ${derniere}.querySelectorAll('.chn-perle').length === 1`, { timeout: 10000 });
  assert.match(await d.execute(`return ${derniere}.textContent`), /^Annale \d+1 copie/);
});
