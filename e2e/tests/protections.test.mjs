// What a card, a page gone wrong or a hostile file cannot do in the real
// window: load pictures from outside the vault, hang the window on a fifo,
// make the program hold a whole large file in memory, overwrite the open
// database through the file commands, freeze the review with a cloze note
// built to be slow, or send a request anywhere but the program's own schemes.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { closeSync, ftruncateSync, mkdirSync, openSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { descendants } from '../lib/webdriver.mjs';
import { startProgram } from '../lib/program.mjs';

const T = "'2025-01-01T00:00:00.000Z'";
// A 1 × 1 PNG.
const PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);
const asset = (path) => `velunara-asset://localhost/${encodeURIComponent(path)}`;

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
});
after(async () => {
  await program?.stop();
});

/** The program's own process (not the driver, not WebKit's helpers). */
function velunaraPid() {
  const pid = descendants(program.driver.process.pid).find((p) => {
    try {
      return readFileSync(`/proc/${p}/comm`, 'utf8').trim() === 'velunara';
    } catch {
      return false;
    }
  });
  assert.ok(pid, 'the velunara process');
  return pid;
}
const kib = (pid, field) => Number(readFileSync(`/proc/${pid}/status`, 'utf8').match(new RegExp(`${field}:\\s+(\\d+)`))[1]);

test('a cloze card full of unclosed heads shows at once, with pictures only from the vault', async () => {
  const d = program.driver;
  await d.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await d.navigate('velunara://app/');
  await d.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 20000 });

  mkdirSync(join(program.vault, '_Images'), { recursive: true });
  writeFileSync(join(program.vault, '_Images', 'dedans.png'), PNG);
  writeFileSync(join(program.home, 'dehors.png'), PNG);
  execFileSync('mkfifo', [join(program.vault, '_Images', 'tube.png')]);
  const images = ['dedans', join(program.vault, '_Images', 'dedans.png'), 'dehors', join(program.home, 'dehors.png'),
    'tube', join(program.vault, '_Images', 'tube.png')];
  let html = 'Début {{c1::réponse}} ';
  for (let i = 0; i < images.length; i += 2) html += `<img class="essai-${images[i]}" src="${asset(images[i + 1])}"> `;
  // 18 KB of heads that no "}}" ever closes.
  html += '{{c1::'.repeat(3000);
  const champs = JSON.stringify({ text: html }).replaceAll("'", "''");
  for (const sql of [
    `INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Importé', 0, ${T}, ${T})`,
    `INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at) VALUES ('n1', 'd1', 'cloze', '${champs}', 0, ${T}, ${T})`,
    `INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech, suspended, created_at, updated_at)
     VALUES ('c1', 'n1', 0, 'new', ${T}, 0, 0, 0, 0, 0, 0, ${T}, ${T})`,
  ]) {
    const r = await program.invoke('db_exec', { sql, params: [] });
    assert.ok(!r.err, `${sql}: ${r.err}`);
  }
  await d.navigate('velunara://app/flashcards/d1/review');
  // Parsing this note used to take minutes; the front is there within moments.
  await d.waitFor('return document.querySelector(".review-recto")?.textContent.startsWith("Début")', { timeout: 8000 });
  assert.equal(await d.execute('return document.querySelector(".review-recto .cloze-blank.active")?.textContent'), '…');

  // The picture in the vault shows; the one elsewhere under HOME does not,
  // and the fifo is refused at once rather than waited on.
  const chargee = (nom, largeur) => `const i = document.querySelector('.review-recto img.essai-${nom}');
    return !!i && i.complete && i.naturalWidth === ${largeur};`;
  await d.waitFor(chargee('dedans', 1));
  await d.waitFor(chargee('dehors', 0));
  await d.waitFor(chargee('tube', 0));
  // The window and the commands still answer.
  assert.deepEqual(await program.invoke('vault_current'), { ok: program.vault });
  assert.equal(await d.executeAsync('requestAnimationFrame(() => arguments[0]("peint"))'), 'peint');
  // Fetched directly, the answers say why.
  const refus = await d.executeAsync(
    `const [urls, done] = arguments;
     Promise.all(urls.map((u) => fetch(u).then((r) => r.status, () => 'refusé'))).then(done);`,
    [asset(join(program.home, 'dehors.png')), asset(join(program.home, '.bashrc')), asset(join(program.vault, '_Images', 'tube.png'))],
  );
  assert.deepEqual(refus, ['refusé', 'refusé', 'refusé']);
});

test('a large file without Range streams through with bounded memory, and a Range gets its part', async () => {
  const d = program.driver;
  const size = 512 * 1024 * 1024;
  const path = join(program.vault, 'Cours', 'gros.bin');
  mkdirSync(join(program.vault, 'Cours'), { recursive: true });
  const fd = openSync(path, 'w');
  ftruncateSync(fd, size); // sparse: no disk space used, every byte reads 0
  closeSync(fd);
  const pid = velunaraPid();
  // The peak is set back to the present size first, so that an earlier peak
  // (start-up's reads, kept buffers given back since) is not counted.
  try {
    writeFileSync(`/proc/${pid}/clear_refs`, '5');
  } catch {
    // A kernel without it: the peak then counts from the program's start.
  }
  const before = kib(pid, 'VmRSS');
  await d.setScriptTimeout(170000);
  const lu = await d.executeAsync(
    `const [url, done] = arguments;
     fetch(url).then(async (r) => {
       const reader = r.body.getReader();
       let n = 0;
       for (;;) { const { done: fini, value } = await reader.read(); if (fini) break; n += value.length; }
       return [r.status, n];
     }).then(done, (e) => done(String(e)));`,
    asset(path),
  );
  assert.deepEqual(lu, [200, size]);
  // Holding the whole answer would add at least its 512 MiB at the peak
  // (twice that with the copy handed to WebKit). The program itself holds one
  // chunk; what WebKit queues between its processes while the page reads
  // depends on the machine's load (100 to 270 MiB seen), hence the margin.
  const grew = kib(pid, 'VmHWM') - before;
  assert.ok(grew < 384 * 1024, `velunara grew by ${grew} KiB while serving ${size} bytes`);
  const part = await d.executeAsync(
    `const [url, done] = arguments;
     fetch(url, { headers: { Range: 'bytes=-4' } }).then(async (r) => [r.status, (await r.arrayBuffer()).byteLength, r.headers.get('content-range')]).then(done, (e) => done(String(e)));`,
    asset(path),
  );
  assert.deepEqual(part, [206, 4, `bytes ${size - 4}-${size - 1}/${size}`]);
});

test('the open database cannot be written, removed or moved through the file commands', async () => {
  const refus = (rel) => ({ err: `fichier de la base ouverte refusé : ${rel}` });
  assert.deepEqual(await program.invoke('vault_write_text', { rel: 'velunara.db', text: 'écrasé' }), refus('velunara.db'));
  assert.deepEqual(await program.invoke('vault_write', { rel: 'velunara.db-wal', bytes: [1, 2] }), refus('velunara.db-wal'));
  assert.deepEqual(await program.invoke('vault_remove', { rel: 'velunara.db-wal' }), refus('velunara.db-wal'));
  assert.deepEqual(await program.invoke('vault_remove', { rel: 'velunara.db-shm' }), refus('velunara.db-shm'));
  assert.deepEqual(await program.invoke('vault_move', { from: 'velunara.db', to: 'Cours/copie.db' }), refus('velunara.db'));
  assert.deepEqual(await program.invoke('db_query', { sql: 'SELECT count(*) AS n FROM decks', params: [] }), { ok: [{ n: 1 }] });
});

test('the page sends requests only to its own schemes', async () => {
  const violation = await program.driver.executeAsync(
    `const done = arguments[0];
     document.addEventListener('securitypolicyviolation', (e) => done([e.violatedDirective, e.blockedURI]), { once: true });
     fetch('https://example.org/depot').catch(() => {});`,
  );
  assert.deepEqual(violation, ['connect-src', 'https://example.org/depot']);
});
