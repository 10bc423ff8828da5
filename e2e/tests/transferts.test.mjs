// Transfers between the native side and the page in the real window: a vault
// of thousands of cards and tens of thousands of review logs loads through
// column snapshots and its deck is reviewed; byte bodies travel at one-time
// addresses that answer once and only their own window; a body cut short,
// longer than announced or sent twice writes nothing; a journal's text
// reaches the page as the string it holds.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { startProgram } from '../lib/program.mjs';

const ESPACE = '\uE00D';
const T = "'2025-01-01T00:00:00.000Z'";

let program;
before(async () => {
  program = await startProgram();
  await program.driver.waitFor('return document.getElementById("root")?.childElementCount > 0');
  await program.driver.execute(
    `localStorage.setItem('corvith.vaultRoot', arguments[0]);
     localStorage.setItem('velunara.usage', JSON.stringify(['cours', 'flashcards', 'qcm', 'planning', 'j']));
     localStorage.setItem('velunara.langue', 'fr');`,
    program.vault,
  );
  await program.driver.navigate('velunara://app/');
  await program.driver.waitFor('return document.querySelectorAll(".appnav .appnav-item").length > 0', { timeout: 30000 });
});
after(async () => {
  await program?.stop();
});

async function sql(text, params = []) {
  const r = await program.invoke('db_exec', { sql: text, params });
  assert.ok(!r.err, `${text.slice(0, 60)}: ${r.err}`);
}

// Sends a request on the page's channel and answers the raw reply text
// ("<id>\n<kind>\n<payload>"), without fetching anything.
const rawReply = (cmd, args) =>
  program.driver.executeAsync(
    `const [cmd, args, done] = arguments;
     const id = 900000000 + Math.floor(Math.random() * 1e6);
     const onReply = (e) => {
       if (!e.detail.startsWith(id + '\\n')) return;
       document.removeEventListener('velunara:reponse', onReply);
       done(e.detail.slice(String(id).length + 1));
     };
     document.addEventListener('velunara:reponse', onReply);
     document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id, cmd, args }) }));`,
    cmd,
    args,
  );

// Fetches a path of the page scheme from the current window: [status, bytes or text].
const fetchFrom = (path, init = {}) =>
  program.driver.executeAsync(
    `const [path, init, done] = arguments;
     const body = init.size !== undefined ? new Uint8Array(init.size).map((_, i) => i % 251) : undefined;
     fetch(path, { method: init.method ?? 'GET', body })
       .then(async (r) => done([r.status, r.ok && init.method !== 'POST' ? (await r.arrayBuffer()).byteLength : await r.text()]))
       .catch((e) => done([0, String(e)]));`,
    path,
    init,
  );

test('a vault of 5,000 cards and 50,000 review logs opens, and its deck is reviewed', async () => {
  const d = program.driver;
  await sql(`INSERT INTO decks (id, name, position, created_at, updated_at) VALUES ('d1', 'Anatomie', 0, ${T}, ${T})`);
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2499)
     INSERT INTO notes (id, deck_id, type, fields, ai_generated, created_at, updated_at)
     SELECT printf('n%d', i), 'd1', 'basic', printf('{"front":"Question %d — 𝄞","back":"Réponse %d"}', i, i), i % 2, ${T}, ${T} FROM n`,
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 4999)
     INSERT INTO cards (id, note_id, template_index, state, due, elapsed_days, scheduled_days, reps, lapses, is_leech,
       suspended, stability, difficulty, created_at, updated_at)
     SELECT printf('c%d', i), printf('n%d', i / 2), i % 2, CASE WHEN i < 10 THEN 'review' ELSE 'new' END, ${T}, 3, 3,
       CASE WHEN i < 10 THEN 2 ELSE 0 END, 0, 0, 0, CASE WHEN i < 10 THEN 4.5 END, CASE WHEN i < 10 THEN 5.2 END,
       ${T}, ${T} FROM n`,
  );
  await sql(
    `WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 49999)
     INSERT INTO review_logs (id, card_id, rating, state_before, stability, difficulty, elapsed_days, scheduled_days,
       duration_ms, reviewed_at, updated_at, row_version)
     SELECT printf('log-%05d', i), printf('c%d', i % 5000), 1 + i % 4, i % 3, 2.5, 5.0, 1, 3, 4000,
       strftime('%Y-%m-%dT%H:%M:%fZ', 1700000000 + i * 60, 'unixepoch'), ${T}, 1 FROM n`,
  );
  // A new start of the page loads everything through snapshots.
  await d.navigate('velunara://app/flashcards/d1/review');
  await d.waitFor('return /^Question \\d+ — 𝄞$/.test(document.querySelector(".review-recto")?.textContent ?? "")', {
    timeout: 60000,
  });
  const premiere = await d.execute('return document.querySelector(".review-recto").textContent');
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: ESPACE }, { type: 'keyUp', value: ESPACE }] }],
  });
  await d.waitFor('return /^Réponse \\d+$/.test(document.querySelector(".review-verso")?.textContent?.trim() ?? "")');
  await d.cmd('POST', '/actions', {
    actions: [{ type: 'key', id: 'clavier', actions: [{ type: 'keyDown', value: '3' }, { type: 'keyUp', value: '3' }] }],
  });
  await d.cmd('DELETE', '/actions');
  await d.waitFor(`return (document.querySelector(".review-recto")?.textContent ?? "") !== ${JSON.stringify(premiere)}`);
  // The grade reached the database behind 50,000 logs.
  let count;
  for (let i = 0; i < 100; i++) {
    count = (await program.invoke('db_query', { sql: 'SELECT count(*) AS n FROM review_logs', params: [] })).ok[0].n;
    if (count === 50001) break;
    await sleep(100);
  }
  assert.equal(count, 50001);
});

test('a very large byte or JSON reply waits at a one-time address that answers once and only its own window', async () => {
  const d = program.driver;
  const size = 200 * 1024;
  const body = new Uint8Array(size).map((_, i) => (i * 7) % 256);
  const write = await program.invoke('vault_write', { rel: 'Cours/octets.bin', bytes: Array.from(body) });
  assert.ok(!write.err, write.err);

  // A byte reply comes inside the reply, in base64, holding exactly the file's bytes.
  assert.match(await rawReply('vault_read', { rel: 'Cours/octets.bin' }), /^y\n[A-Za-z0-9+/]+=*$/);
  const whole = await program.invoke('vault_read', { rel: 'Cours/octets.bin' });
  assert.ok(Array.isArray(whole.ok) && whole.ok.length === size && whole.ok.every((b, i) => b === body[i]));

  // One too large to hold as text waits at an address.
  const grand = 33 * 1024 * 1024;
  writeFileSync(join(program.vault, 'Cours/grand.bin'), Buffer.alloc(grand, 7));
  const read = () => rawReply('vault_read', { rel: 'Cours/grand.bin' });
  let reply = await read();
  assert.match(reply, /^x\n[0-9a-f]{64}$/);
  let address = reply.slice(2);
  assert.deepEqual(await fetchFrom(`/__octets/${address}`), [200, grand]);
  assert.deepEqual(await fetchFrom(`/__octets/${address}`), [400, "adresse d'octets inconnue, expirée ou déjà utilisée"]);

  // A JSON reply of a few megabytes comes inside the reply; one above 32 MiB waits the same way.
  const rows = (n) =>
    rawReply('db_query', {
      sql: `WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c LIMIT ${n}) SELECT x, 'abcdefghijklmnopqrstuvwxyz0123456789' AS t FROM c`,
      params: [],
    });
  reply = await rows(50000);
  assert.match(reply.slice(0, 4), /^o\n\[\{/);
  assert.ok(reply.length > 1 << 20, `${reply.length}`);
  const inline = JSON.parse(reply.slice(2));
  assert.equal(inline.length, 50000);
  assert.deepEqual(inline[49999], { x: 50000, t: 'abcdefghijklmnopqrstuvwxyz0123456789' });
  const large = () => rows(800000);
  reply = await large();
  assert.match(reply, /^b\n[0-9a-f]{64}$/);
  const json = reply.slice(2);
  const [status, length] = await fetchFrom(`/__reponse/${json}`);
  assert.equal(status, 200);
  assert.ok(length > 32 << 20, `${length}`);
  assert.deepEqual(await fetchFrom(`/__reponse/${json}`), [400, "adresse d'octets inconnue, expirée ou déjà utilisée"]);

  // Another window cannot read either, and its attempt spends the address.
  reply = await read();
  address = reply.slice(2);
  const other = (await large()).slice(2);
  const main = await d.cmd('GET', '/window');
  const label = `fenetre-${Date.now().toString(36)}-0-octets`;
  assert.deepEqual(
    await program.invoke('plugin:webview|create_webview_window', { label, url: '/', title: 'Velunara', width: 900, height: 700 }),
    { ok: null },
  );
  let handles = [];
  for (let i = 0; i < 50 && handles.length < 2; i++) {
    handles = await d.cmd('GET', '/window/handles');
    await sleep(100);
  }
  const second = handles.find((h) => h !== main);
  await d.cmd('POST', '/window', { handle: second });
  await d.waitFor('return document.readyState === "complete" && !!window.__VELUNARA__');
  assert.equal((await fetchFrom(`/__octets/${address}`))[0], 400);
  assert.equal((await fetchFrom(`/__reponse/${other}`))[0], 400);
  await d.execute(`document.dispatchEvent(new CustomEvent('velunara:requete', { detail: JSON.stringify({ id: 5, cmd: 'plugin:window|close', args: {} }) }));`);
  await d.cmd('POST', '/window', { handle: main });
  assert.equal((await fetchFrom(`/__octets/${address}`))[0], 400);
  assert.equal((await fetchFrom(`/__reponse/${other}`))[0], 400);
});

test("a journal file's text reaches the page as the string it holds; one that is not UTF-8 is refused as ever", async () => {
  const appareil = 'appareil-textes';
  const dossier = join(program.vault, '.velunara/journal', appareil);
  mkdirSync(dossier, { recursive: true });
  const ecrire = (nom, octets) => writeFileSync(join(dossier, nom), execFileSync('zstd', ['-q', '-c'], { input: octets }));
  // What the page is given: the string itself, or the one its JSON literal held.
  const lire = async (nom) => {
    const reply = await rawReply('journal_lire', { appareil, nom });
    const sorte = reply.slice(0, 2);
    return [sorte, sorte === 'o\n' ? JSON.parse(reply.slice(2)) : reply.slice(2)];
  };

  const textes = [
    '{"ops":[{"t":"Élève « à l\'école » — 𝄞","q":"\\"cité\\" \\\\ fin"}]}',
    'nul \u0000 ici,\u0001\u001f\t\r\n\u2028\u2029 \ufeff et "guillemets"\n',
    '\n',
    '',
  ];
  for (const [i, texte] of textes.entries()) {
    const nom = `2099010${i}T000000000Z-abcdef-0.zst`;
    ecrire(nom, Buffer.from(texte, 'utf8'));
    assert.deepEqual(await lire(nom), ['t\n', texte], JSON.stringify(texte));
  }

  // A byte that is not UTF-8 is refused with the reader's own text.
  ecrire('20990109T000000000Z-abcdef-0.zst', Buffer.concat([Buffer.from('{"t":"é'), Buffer.from([0xff]), Buffer.from('"}')]));
  assert.deepEqual(await lire('20990109T000000000Z-abcdef-0.zst'), ['e\n', 'stream did not contain valid UTF-8']);

  // One above 32 MiB waits at an address as its JSON string.
  const grand = '"é\u0000\\'.padEnd(33 << 20, 'x');
  ecrire('20990110T000000000Z-abcdef-0.zst', Buffer.from(grand, 'utf8'));
  const reply = await rawReply('journal_lire', { appareil, nom: '20990110T000000000Z-abcdef-0.zst' });
  assert.match(reply, /^b\n[0-9a-f]{64}$/);
  const recu = await program.driver.executeAsync(
    `const [address, done] = arguments;
     fetch('/__reponse/' + address).then((r) => r.json()).then((v) => done([typeof v, v.length, v.slice(0, 8)]), (e) => done([String(e)]));`,
    reply.slice(2),
  );
  assert.deepEqual(recu, ['string', grand.length, grand.slice(0, 8)]);
});

test('a byte body cut short, longer than announced or sent twice writes nothing; a whole one is written', async () => {
  const reserve = async (taille) => {
    const r = await program.invoke('plugin:corps|reserver', { taille });
    assert.match(r.ok, /^[0-9a-f]{64}$/);
    return r.ok;
  };
  const write = (rel, address) => program.invoke('vault_write', { rel, bytes: { corps: address } });
  const gone = 'corps introuvable : adresse inconnue, expirée ou déjà utilisée';

  const cases = [
    ['cut short', 100_000, 60_000, 'corps incomplet : 60000 octets reçus, 100000 annoncés'],
    ['longer than announced', 100_000, 100_001, /^corps plus long qu'annoncé/],
  ];
  for (const [name, announced, sent, refusal] of cases) {
    const address = await reserve(announced);
    const [status, text] = await fetchFrom(`/__corps/${address}`, { method: 'POST', size: sent });
    assert.equal(status, 400, name);
    if (typeof refusal === 'string') assert.equal(text, refusal, name);
    else assert.match(text, refusal, name);
    const r = await write(`Cours/${name}.bin`, address);
    assert.match(r.err ?? '', new RegExp(gone), name);
    assert.equal(existsSync(join(program.vault, `Cours/${name}.bin`)), false, name);
  }

  // Sent twice: the second sending is refused and the first is not kept either.
  let address = await reserve(70_000);
  assert.deepEqual(await fetchFrom(`/__corps/${address}`, { method: 'POST', size: 70_000 }), [200, '']);
  assert.equal((await fetchFrom(`/__corps/${address}`, { method: 'POST', size: 70_000 }))[0], 400);
  assert.match((await write('Cours/deux.bin', address)).err ?? '', new RegExp(gone));
  assert.equal(existsSync(join(program.vault, 'Cours/deux.bin')), false);

  // Whole: written exactly, and the address serves once.
  address = await reserve(70_000);
  assert.deepEqual(await fetchFrom(`/__corps/${address}`, { method: 'POST', size: 70_000 }), [200, '']);
  assert.equal((await write('Cours/entier.bin', address)).ok, join(program.vault, 'Cours/entier.bin'));
  const written = readFileSync(join(program.vault, 'Cours/entier.bin'));
  assert.equal(written.length, 70_000);
  assert.ok(written.every((b, i) => b === i % 251));
  assert.match((await write('Cours/encore.bin', address)).err ?? '', new RegExp(gone));
});
