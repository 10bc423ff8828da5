// Benchmark of the iCloud commands through the stdin/stdout harness:
//  - `icloud_activer` of a generated vault (2,000 documents among 10,000
//    files, about 2 GB) against `cp -r` of the same tree;
//  - `vault_taille` of 12,000 files;
//  - `journal_empreinte` over four other devices of 150 files each.
//
// Run by hand after `make build`:   node bench/icloud.mjs
// VELUNARA_HARNESS picks another harness; VELUNARA_BENCH_ECHELLE (default 1)
// scales the bytes of the moved vault down (the file counts stay).
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { performance } from 'node:perf_hooks';

const racineDepot = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const HARNESS = process.env.VELUNARA_HARNESS ?? join(racineDepot, 'build/velunara-harness');
const ECHELLE = Number(process.env.VELUNARA_BENCH_ECHELLE ?? '1');
const mediane = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

function harness(env) {
  const p = spawn(HARNESS, [], { env: { PATH: process.env.PATH, ...env }, stdio: ['pipe', 'pipe', 'inherit'] });
  const attente = new Map();
  let id = 0;
  createInterface({ input: p.stdout }).on('line', (l) => {
    const r = JSON.parse(l);
    attente.get(r.id)?.(r);
    attente.delete(r.id);
  });
  return {
    appeler: (cmd, args = {}) =>
      new Promise((ok, ko) => {
        id += 1;
        attente.set(id, (r) => ('err' in r ? ko(new Error(r.err)) : ok(r.ok)));
        p.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
      }),
    fermer: () => new Promise((ok) => { p.on('close', ok); p.stdin.end(); }),
  };
}

const base = mkdtempSync(join(tmpdir(), 'velunara-bench-icloud-'));
try {
  const home = join(base, 'home');
  const coffre = join(base, 'Coffre');
  const icloud = join(base, 'iCloud');
  mkdirSync(home, { recursive: true });

  // 2,000 documents of ~1 MB (scaled) among 10,000 files; the rest small.
  const doc = Buffer.alloc(Math.round(1_000_000 * ECHELLE), 7);
  const petit = Buffer.alloc(2_000, 3);
  let octets = 0;
  for (let i = 0; i < 10_000; i += 1) {
    const dossier = join(coffre, 'Cours', `Annee${i % 4}`, `S${i % 2}`, `Matiere${i % 40}`, `Chapitre${i % 200}`);
    mkdirSync(dossier, { recursive: true });
    const contenu = i < 2_000 ? doc : petit;
    writeFileSync(join(dossier, `fichier-${i}.pdf`), contenu);
    octets += contenu.length;
  }
  for (let i = 0; i < 2_000; i += 1) {
    mkdirSync(join(coffre, 'Decks', `Deck${i % 50}`), { recursive: true });
    writeFileSync(join(coffre, 'Decks', `Deck${i % 50}`, `c${i}.json`), petit);
  }
  const h = harness({ HOME: home, VELUNARA_ICLOUD_ESSAI: icloud, VELUNARA_BASE_ESSAI: join(home, 'local.db') });
  await h.appeler('vault_open', { root: coffre });

  const tailles = [];
  let taille;
  for (let i = 0; i < 7; i += 1) {
    const t = performance.now();
    taille = await h.appeler('vault_taille');
    tailles.push(performance.now() - t);
  }
  console.log(`vault_taille of ${taille.fichiers} files (${(taille.octets / 1e6).toFixed(0)} MB): median ${mediane(tailles).toFixed(1)} ms`);

  const copie = join(base, 'copie');
  spawnSync('sync');
  let t = performance.now();
  spawnSync('cp', ['-r', coffre, copie]);
  spawnSync('sync');
  const cp = performance.now() - t;
  rmSync(copie, { recursive: true, force: true });
  spawnSync('sync');
  t = performance.now();
  const rapport = await h.appeler('icloud_activer', { exclure: [] });
  spawnSync('sync');
  const activer = performance.now() - t;
  const mo = octets / 1e6;
  console.log(
    `icloud_activer: ${rapport.fichiers} files, ${(rapport.octets / 1e6).toFixed(0)} MB in ${(activer / 1000).toFixed(1)} s ` +
      `(${(mo / (activer / 1000)).toFixed(0)} MB/s); cp -r of the same tree ${(cp / 1000).toFixed(1)} s (${(mo / (cp / 1000)).toFixed(0)} MB/s)`,
  );

  // Fingerprint: four other devices of 150 files each.
  for (let a = 0; a < 4; a += 1) {
    for (let f = 0; f < 150; f += 1) {
      await h.appeler('journal_ecrire', { appareil: `appareil-${a}`, nom: `${String(f).padStart(4, '0')}.zst`, texte: '{}' });
    }
  }
  const empreintes = [];
  for (let i = 0; i < 50; i += 1) {
    t = performance.now();
    await h.appeler('journal_empreinte', { moi: 'moi' });
    empreintes.push(performance.now() - t);
  }
  console.log(`journal_empreinte over 4 devices of 150 files: median ${mediane(empreintes).toFixed(2)} ms (through the harness)`);
  await h.fermer();
} finally {
  rmSync(base, { recursive: true, force: true });
}
