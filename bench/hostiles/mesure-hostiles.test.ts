// Benchmark of the hostile files a student can be handed: each is generated
// here, small, and handed to the page's reader as the window would (in this
// thread: the reader a worker runs), and the time to its refusal (or to the
// bounded reading) is printed with the peak memory it added. Not a test: it
// prints figures and passes whatever they are. Run by hand through
// bench/hostiles.mjs, which prints the machine's load beside them.
//
// Memory: a sampling thread reads the process's resident size every 2 ms
// while the case runs (this thread is busy then); printed is the peak above
// the size at the case's start. Every file is generated (fichiers.ts) before the first case.
import { performance } from "node:perf_hooks";
import { Worker } from "node:worker_threads";
import { lireIcsOctets } from "../../web/src/cours/planning/ics";
import { archiveReinflee } from "../../web/src/cours/word-archive";
import { collectionSqlJs, lireApkg } from "../../web/src/decks/anki";
import { cleDeContenu } from "../../web/src/decks/echange/commun";
import { lireArchive } from "../../web/src/decks/echange/archive-lue";
import { apercuNote } from "../../web/src/decks/historique";
import { langueDEssai } from "../../web/src/lib/i18n";
import { texteDeHtml } from "../../web/src/lib/texte-html";
import { lireZipParRepertoire } from "../../web/src/lib/zip";
import { sqlJs } from "../../web/test/decks/anki/paquets";
import { fichiersHostiles } from "./fichiers";

const MIO = 1 << 20;
const rssMio = (): number => process.memoryUsage.rss() / MIO;
const pic = new Int32Array(new SharedArrayBuffer(4));
const echantillonneur = new Worker(
  `const { workerData } = require("node:worker_threads");
   const pic = new Int32Array(workerData);
   setInterval(() => { const m = Math.round(process.memoryUsage.rss() / 1048576); if (m > Atomics.load(pic, 0)) Atomics.store(pic, 0, m); }, 2);`,
  { eval: true, workerData: pic.buffer },
);

interface Cas {
  nom: string;
  octets: number;
  lire: () => unknown;
}

async function mesurer(c: Cas): Promise<void> {
  const avant = rssMio();
  Atomics.store(pic, 0, Math.round(avant));
  const t0 = performance.now();
  let issue: string;
  try {
    await c.lire();
    issue = "read (bounded)";
  } catch (e) {
    issue = `refused: ${e instanceof Error ? e.message : String(e)}`;
  }
  const ms = performance.now() - t0;
  // One more sample after the case.
  await new Promise((r) => setTimeout(r, 10));
  console.log(
    `${c.nom.padEnd(46)} ${String(c.octets).padStart(9)} B  ${ms.toFixed(0).padStart(7)} ms  +${(Atomics.load(pic, 0) - avant).toFixed(0).padStart(5)} MiB peak  ${issue.slice(0, 90)}`,
  );
}

it("prints each hostile file's time to refusal and memory", async () => {
  langueDEssai("fr");
  const { ics, cloze, chevrons, tetesImg, eclatee, ment, dense, bombeZstd, collectionZstd, sommeZstd } = await fichiersHostiles();
  const sql = await sqlJs();
  const ouvrir = async (o: Uint8Array) => collectionSqlJs(sql, o);
  const natif = async (): Promise<Uint8Array> => {
    throw new Error("natif");
  };
  console.log(`case${" ".repeat(43)}file        time       memory       outcome`);
  const cas: Cas[] = [
    { nom: "text: 16 KB of unclosed cloze heads (leech list)", octets: cloze.length, lire: () => apercuNote({ front: cloze }) },
    { nom: "text: 400 KB of '<' (screens' reading)", octets: chevrons.length, lire: () => texteDeHtml(chevrons) },
    { nom: "text: 400 KB of '<img ' (merge key)", octets: tetesImg.length, lire: () => cleDeContenu("basic", { front: tetesImg }) },
    { nom: "text: 400 KB of '<img ' (Anki sort field)", octets: tetesImg.length, lire: () => texteDeHtml(tetesImg, "anki") },
    { nom: "timetable: a zone changing every minute", octets: ics.length, lire: () => lireIcsOctets(ics) },
    { nom: "zip: 64 entries just under the one-entry floor", octets: eclatee.length, lire: () => lireZipParRepertoire(eclatee) },
    { nom: "Word: 64 MiB declared as 100 bytes", octets: ment.length, lire: () => archiveReinflee(ment) },
    { nom: "progression: 21 M empty rows", octets: dense.length, lire: () => lireArchive(dense) },
    { nom: "Anki: one 1 GiB zstd collection", octets: bombeZstd.length, lire: () => lireApkg(collectionZstd, "b.apkg", { ouvrir, zstdNatif: natif }) },
    { nom: "Anki: six 1 GiB zstd media, each under its cap", octets: sommeZstd.length, lire: () => lireApkg(sommeZstd, "s.apkg", { ouvrir, zstdNatif: natif }) },
  ];
  for (const c of cas) await mesurer(c);
  await echantillonneur.terminate();
});
