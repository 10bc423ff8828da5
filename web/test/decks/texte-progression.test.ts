// The text of `progression.json` written in its workers from the review
// logs' column parts, against the text the window makes of the same vault:
// byte for byte the same (and whole for an outside zip reader), whole or for
// one deck, on texts holding every kind of character JSON escapes, with rows
// changed, deleted and added since the load; and a worker that fails fails
// the export instead of leaving it waiting.
import { spawnSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { TableName } from "../../src/db";
import type { PartieColonnes } from "../../src/db/colonnes";
import { TableColonnes } from "../../src/db/table-colonnes";
import { creerEchange, type AccesEchange } from "../../src/decks/echange/archives";
import type { Ligne } from "../../src/decks/echange/commun";
import { TexteProgression, type MessageTexte } from "../../src/decks/echange/texte-progression";
import { lireZipParRepertoire } from "../../src/lib/zip";

// Accents, emoji (a surrogate pair), quotes, backslashes, every control character, a lone surrogate, U+2028.
const PIEGES = ["é à ç ñ", "😀🇫🇷", '"guillemets"', "a\\b\\\\c", Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join(""), "\ud800 seul", "\u2028\u2029\u007f", ""];
const piege = (i: number): string => PIEGES[i % PIEGES.length]!;

function uuid(n: number): string {
  const h = n.toString(16).padStart(12, "0");
  return `5e1a${(Math.imul(n, 2654435761) >>> 0).toString(16).padStart(8, "0").slice(0, 4)}-00a0-4b00-8f00-${h}`;
}

/** A column part of review logs: ids as UUID bytes, instants, a card dictionary, numbers with nulls, free texts. */
function partieDeLogs(lignes: Ligne[]): PartieColonnes {
  const octets = new Uint8Array(16 * lignes.length);
  lignes.forEach((l, i) => {
    const hexa = String(l.id).replaceAll("-", "");
    for (let k = 0; k < 16; k++) octets[16 * i + k] = parseInt(hexa.slice(2 * k, 2 * k + 2), 16);
  });
  const dico = [...new Set(lignes.map((l) => String(l.card_id)))];
  const bornes = new Uint32Array(dico.length + 1);
  dico.forEach((t, i) => (bornes[i + 1] = bornes[i]! + t.length));
  const textes = lignes.map((l) => (l.reviewed_at as string | null) ?? "");
  const debuts = new Uint32Array(lignes.length + 1);
  textes.forEach((t, i) => (debuts[i + 1] = debuts[i]! + t.length));
  return {
    lignes: lignes.length,
    noms: ["card_id", "id", "rating", "reviewed_at", "stability", "updated_at"],
    colonnes: [
      { sorte: "dico", texte: dico.join(""), debuts: bornes, indices: Uint32Array.from(lignes, (l) => dico.indexOf(String(l.card_id))) },
      { sorte: "uuid", octets, nuls: null },
      { sorte: "nombres", v: Int32Array.from(lignes, (l) => (l.rating as number | null) ?? 0), nuls: Uint8Array.from(lignes, (l) => (l.rating === null ? 1 : 0)), bool: false },
      { sorte: "texte", texte: textes.join(""), debuts, nuls: Uint8Array.from(lignes, (l) => (l.reviewed_at === null ? 1 : 0)) },
      { sorte: "nombres", v: Float64Array.from(lignes, (l) => l.stability as number), nuls: null, bool: false },
      { sorte: "instant", v: Float64Array.from(lignes, (l) => Date.parse(l.updated_at as string)), nuls: null },
    ],
  };
}

/** Two decks, their notes and cards, 5,000 review logs over two loaded parts (columns, then rows) and changes since. */
function coffre() {
  const decks = [
    { id: "da", name: 'Cardio "A"\\', is_dynamic: false, deleted_at: null },
    { id: "db", name: "Pneumo 😀", is_dynamic: false, deleted_at: null },
    // A long text written by the window between the workers' answers.
    { id: "dc", name: PIEGES.join("").repeat(1_000), is_dynamic: false, deleted_at: null },
  ];
  const notes = Array.from({ length: 30 }, (_, i) => ({
    id: `n${i}`, deck_id: i % 3 === 0 ? "db" : "da", type: "basic", deleted_at: null, updated_at: "2025-01-01T00:00:00.000Z",
    fields: { front: piege(i), back: `${piege(i + 3)}<b>${i}</b>` },
  }));
  const cartes = notes.map((n, i) => ({ id: `c${i}`, note_id: n.id, state: i % 2 ? "review" : "new", due: piege(i + 1), deleted_at: i === 7 ? "x" : null }));
  const logs: Ligne[] = Array.from({ length: 5_000 }, (_, i) => ({
    id: uuid(i),
    updated_at: new Date(Date.UTC(2025, 0, 1) + i * 61_000).toISOString(),
    // Some logs of a deleted card and of no card at all.
    card_id: i % 97 === 0 ? "c-absente" : `c${i % 30}`,
    rating: i % 11 === 0 ? null : (i % 4) + 1,
    reviewed_at: i % 13 === 0 ? null : piege(i),
    stability: i % 5 === 0 ? -0 : i / 7,
  }));
  const table = new TableColonnes();
  table.ajouterPartie(partieDeLogs(logs.slice(0, 3_000)));
  table.ajouterPartie(logs.slice(3_000).map((l) => ({ ...l, reviewed_at: `${String(l.reviewed_at)}\u0000` })));
  table.set(uuid(10), { ...logs[10]!, rating: 2, reviewed_at: "changé \"ici\"" });
  table.set(uuid(3_500), { ...logs[3_500]!, card_id: "c1" });
  table.delete(uuid(11));
  table.delete(uuid(4_000));
  table.set("log-neuf", { id: "log-neuf", card_id: "c0", rating: 3, reviewed_at: "\\u0000 pas échappé", updated_at: null });
  const tables: Partial<Record<TableName, Map<string, Ligne>>> = {
    decks: new Map(decks.map((d) => [d.id, d])),
    notes: new Map(notes.map((n) => [n.id, n])),
    cards: new Map(cartes.map((c) => [c.id, c])),
    study_config: new Map([["r", { id: "r", deck_id: null, new_per_day: 20, deleted_at: null }]]),
  };
  const acces = {
    lignes: (t: TableName) => (t === "review_logs" ? (table.values() as Iterable<Ligne>) : (tables[t]?.values() ?? [])),
    instantane: (t: TableName) => {
      const lignes = [...(t === "review_logs" ? table.values() : (tables[t]?.values() ?? []))] as Ligne[];
      return { nombre: lignes.length, ligne: (k: number) => lignes[k]! };
    },
    compacte: (t: TableName) => (t === "review_logs" ? table : undefined),
    ligne: (t: TableName, id: string) => tables[t]?.get(id),
    lireSuppressions: async () => ({ "n-partie": { t: "notes", deck: "da" } }),
    destFolder: () => "Sans matière",
    lireImages: async () => new Map(),
    bureau: () => false,
    maintenant: () => Date.UTC(2025, 5, 1),
  };
  return { acces: acces as unknown as AccesEchange, logs: table };
}

/** A worker run in this thread on the worker's state, its messages cloned both ways as a worker's are. */
function workerIci(): Worker {
  const texte = new TexteProgression();
  const w = {
    onmessage: null as ((e: MessageEvent) => void) | null,
    onerror: null,
    postMessage(m: MessageTexte) {
      const copie = structuredClone(m);
      // Answers come back after a while, the later jobs of another worker sometimes first.
      setTimeout(() => {
        try {
          const r = texte.traiter(copie);
          if (r) w.onmessage?.({ data: structuredClone(r) } as MessageEvent);
        } catch (erreur) {
          w.onmessage?.({ data: { err: String(erreur) } } as MessageEvent);
        }
      }, "logs" in copie ? copie.logs.codes.length % 7 : 0);
    },
    terminate() {},
  };
  return w as unknown as Worker;
}

/** The archive's `progression.json`, once an outside zip reader found every entry whole (its CRC-32 included). */
async function texteDe(fichier: File): Promise<string> {
  const octets = new Uint8Array(await fichier.arrayBuffer());
  const dossier = await mkdtemp(join(tmpdir(), "velunara-texte-"));
  try {
    await writeFile(join(dossier, "a.zip"), octets);
    expect(spawnSync("unzip", ["-tq", join(dossier, "a.zip")]).status).toBe(0);
  } finally {
    await rm(dossier, { recursive: true, force: true });
  }
  const entrees = await lireZipParRepertoire(octets);
  return new TextDecoder("utf-8", { fatal: true }).decode(entrees.get("progression.json"));
}

describe("the progression's text made in its worker", () => {
  it.each([
    ["the whole vault", 1, null],
    ["the whole vault", 3, null],
    ["one deck", 2, "da"],
  ])("is the window's text of %s, byte for byte, with %i workers", async (_, nombre, deckId) => {
    const { acces } = coffre();
    const ici = await creerEchange(acces).construireProgression(deckId);
    const { acces: acces2 } = coffre();
    const enWorker = await creerEchange({ ...acces2, workersTexte: { creer: workerIci, nombre } }).construireProgression(deckId);
    const attendu = await texteDe(ici.fichier);
    const texte = await texteDe(enWorker.fichier);
    expect(texte).toBe(attendu);
    const file = JSON.parse(texte) as { review_logs: Ligne[]; cards: Ligne[] };
    // Logs of live exported cards only: the deleted card's, the absent card's and the deleted logs left out.
    const cartes = new Set(file.cards.map((c) => c.id));
    expect(file.review_logs.length).toBeGreaterThan(deckId === null ? 4_000 : 2_000);
    expect(file.review_logs.every((l) => cartes.has(l.card_id as string))).toBe(true);
    expect(file.review_logs.some((l) => l.id === uuid(11) || l.id === uuid(4_000))).toBe(false);
    expect(file.review_logs.find((l) => l.id === uuid(10))?.reviewed_at).toBe('changé "ici"');
    expect([enWorker.revisions, enWorker.cartes]).toEqual([file.review_logs.length, ici.cartes]);
    expect(ici.revisions).toBe(enWorker.revisions);
  });

  it("fails the export when the worker fails, instead of waiting for it", async () => {
    const { acces } = coffre();
    const enPanne = (): Worker => {
      const w = {
        onmessage: null as ((e: MessageEvent) => void) | null,
        onerror: null,
        postMessage(m: MessageTexte) {
          if ("logs" in m) setTimeout(() => w.onmessage?.({ data: { err: "panne du texte" } } as MessageEvent), 0);
        },
        terminate() {},
      };
      return w as unknown as Worker;
    };
    await expect(creerEchange({ ...acces, workersTexte: { creer: enPanne, nombre: 2 } }).construireProgression(null)).rejects.toThrow("panne du texte");
  });
});
