// vault_write of a 100 MB file from the page in the real window, then
// vault_read of it back: time to the reply and peak memory of the program
// and its web process. Two ways, as the page's channel allows them:
//   - "body": the binary body path (reserve an address, POST the bytes,
//     vault_write naming the body), which the page's bridge takes in the window;
//   - "json": the JSON array of numbers, which the harness and small
//     payloads use (and every payload before the binary path existed).
// An older program with no binary path can still be measured with "json".
//
// Run by hand under X (or xvfb-run), after `make build`:
//   xvfb-run -a node bench/vault_write_window.mjs [body|json][-seul] (default body)
// ("-seul": the write alone, so that the peaks are the write's).
// VELUNARA_BINARY chooses the program; VELUNARA_BENCH_TAILLE the size in MB.
import { statSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../e2e/lib/program.mjs';
import { printPeaks } from './lib/processus.mjs';

const how = process.argv[2] ?? 'body';
const MB = Number(process.env.VELUNARA_BENCH_TAILLE ?? 100);
const program = await startProgram();
const d = program.driver;
try {
  await d.setScriptTimeout(600_000);
  await d.waitFor('return document.getElementById("root")?.childElementCount > 0');
  const opened = await program.invoke('vault_open', { root: program.vault });
  if (opened.err) throw new Error(opened.err);
  // Runs in the page: sends one request on the page's channel and resolves
  // with the raw reply ("<kind>\n<payload>").
  const figures = await d.executeAsync(
    `const [how, size, done] = arguments;
     const ask = (cmd, args) => new Promise((resolve) => {
       const id = 800000000 + Math.floor(Math.random() * 1e6);
       const onReply = (e) => {
         if (!e.detail.startsWith(id + '\\n')) return;
         document.removeEventListener('velunara:reponse', onReply);
         resolve(e.detail.slice(String(id).length + 1));
       };
       document.addEventListener('velunara:reponse', onReply);
       document.dispatchEvent(new CustomEvent('velunara:requete', { detail: typeof args === 'string'
         ? '{"id":' + id + ',"cmd":"' + cmd + '","args":' + args + '}'
         : JSON.stringify({ id, cmd, args }) }));
     });
     (async () => {
       const bytes = new Uint8Array(size);
       for (let i = 0; i < size; i++) bytes[i] = (i * 2654435761) >>> 24;
       const t0 = performance.now();
       let reply;
       if (how.startsWith('body')) {
         const address = JSON.parse((await ask('plugin:corps|reserver', { taille: size })).slice(2));
         const r = await fetch('/__corps/' + address, { method: 'POST', body: bytes });
         if (!r.ok) throw new Error(await r.text());
         reply = await ask('vault_write', { rel: 'Cours/gros.bin', bytes: { corps: address } });
       } else {
         // The request text in one string, as JSON.stringify would make it.
         const parts = ['{"rel":"Cours/gros.bin","bytes":['];
         for (let i = 0; i < size; i += 1 << 20) parts.push((i ? ',' : '') + Array.prototype.join.call(bytes.subarray(i, i + (1 << 20)), ','));
         parts.push(']}');
         reply = await ask('vault_write', parts.join(''));
       }
       const t1 = performance.now();
       if (how.endsWith('-seul')) return done({ write: t1 - t0, reply: reply.slice(0, 80) });
       const back = await ask('vault_read', { rel: 'Cours/gros.bin' });
       let length;
       if (back.startsWith('y\\n')) {
         length = Uint8Array.fromBase64(back.slice(2)).length;
       } else if (back.startsWith('x\\n')) {
         length = (await (await fetch('/__octets/' + back.slice(2))).arrayBuffer()).byteLength;
       } else if (back.startsWith('b\\n')) {
         length = (await (await fetch('/__reponse/' + back.slice(2))).json()).length;
       } else {
         length = JSON.parse(back.slice(2)).length;
       }
       done({ write: t1 - t0, read: performance.now() - t1, reply: reply.slice(0, 80), length });
     })().catch((e) => done({ error: String(e) }));`,
    how,
    MB * 1024 * 1024,
  );
  if (figures.error) throw new Error(figures.error);
  console.log(`vault_write of ${MB} MB from the page (${how}): reply after ${figures.write.toFixed(0)} ms (${figures.reply})`);
  if (figures.read !== undefined) {
    console.log(`vault_read of it back: ${figures.length} bytes in the page after ${figures.read.toFixed(0)} ms`);
  }
  console.log(`file on disk: ${statSync(join(program.vault, 'Cours/gros.bin')).size} bytes`);
  printPeaks(d, '  ');
} finally {
  await program.stop();
}
