// The text of `progression.json` written and deflated in its workers from
// the review logs' column parts, by segments put end to end, against the
// text the window makes of the same vault: byte for byte the same (and whole
// for an outside zip reader), whole or for one deck, on texts holding every
// kind of character JSON escapes, with rows changed, deleted and added since
// the load, and segments that write no row between others; each row of a
// column part written as its projection's JSON, for every kind of column;
// the segments handed to the vault's write as made; and a worker that fails
// fails the export instead of leaving it waiting.
import { spawnSync } from "node:child_process";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { inflateRawSync } from "node:zlib";
import { describe, expect, it } from "vitest";
import type { TableName } from "../../src/db";
import { ABSENT, valeurColonne, type Colonne, type PartieColonnes } from "../../src/db/colonnes";
import { TableColonnes } from "../../src/db/table-colonnes";
import { creerEchange, type AccesEchange } from "../../src/decks/echange/archives";
import type { Ligne } from "../../src/decks/echange/commun";
import { projeterLigne } from "../../src/decks/echange/projection";
import { texteEnSegments, type MessageTexte, type ReponseTexte } from "../../src/decks/echange/texte-progression";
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

/** A worker run in this thread on the worker's handler, its messages cloned both ways as a worker's are; `vus` gets each segment sent. */
function workerIci(vus: MessageTexte[] = []): () => Worker {
  return () => {
    const w = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null,
      postMessage(m: MessageTexte) {
        if ("segment" in m) vus.push(m);
        void traiter(structuredClone(m));
      },
      terminate() {},
    };
    // Answers come back after a while, a later segment of another worker sometimes first.
    const traiter = texteEnSegments((r) => {
      const copie = structuredClone(r);
      setTimeout(() => w.onmessage?.({ data: copie } as MessageEvent), "segment" in r ? (r.segment * 7) % 5 : 0);
    });
    return w as unknown as Worker;
  };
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
    const enWorker = await creerEchange({ ...acces2, workersTexte: { creer: workerIci(), nombre } }).construireProgression(deckId);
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
          if ("segment" in m) setTimeout(() => w.onmessage?.({ data: { err: "panne du texte" } } as MessageEvent), 0);
        },
        terminate() {},
      };
      return w as unknown as Worker;
    };
    await expect(creerEchange({ ...acces, workersTexte: { creer: enPanne, nombre: 2 } }).construireProgression(null)).rejects.toThrow("panne du texte");
  });
});

describe("the text's segments put end to end", () => {
  /**
   * Two decks and five loaded parts of review logs, each part the logs of
   * the decks its letters name (`a`: da's cards, `b`: db's): exporting one
   * deck, whole parts write no row, before and after parts that do.
   */
  function coffreEnParties(parties: readonly string[]) {
    const decks = [
      { id: "da", name: "A", is_dynamic: false, deleted_at: null },
      { id: "db", name: "B", is_dynamic: false, deleted_at: null },
    ];
    const notes = ["a", "b"].flatMap((d) => Array.from({ length: 3 }, (_, i) => ({ id: `n${d}${i}`, deck_id: `d${d}`, type: "basic", deleted_at: null, fields: { front: `${d}${i}` } })));
    const cartes = notes.map((n) => ({ id: `c${n.id.slice(1)}`, note_id: n.id, state: "review", deleted_at: null }));
    const table = new TableColonnes();
    let k = 0;
    for (const lettres of parties) {
      const lignes: Ligne[] = Array.from({ length: 400 }, (_, i) => ({
        id: uuid(k++),
        updated_at: new Date(Date.UTC(2025, 0, 1) + k * 60_000).toISOString(),
        card_id: `c${lettres[i % lettres.length]}${i % 3}`,
        rating: (i % 4) + 1,
        reviewed_at: piege(i),
        stability: i / 3,
      }));
      table.ajouterPartie(partieDeLogs(lignes));
    }
    const tables: Partial<Record<TableName, Map<string, Ligne>>> = {
      decks: new Map(decks.map((d) => [d.id, d])),
      notes: new Map(notes.map((n) => [n.id, n])),
      cards: new Map(cartes.map((c) => [c.id, c])),
    };
    const acces = {
      lignes: (t: TableName) => (t === "review_logs" ? (table.values() as Iterable<Ligne>) : (tables[t]?.values() ?? [])),
      instantane: (t: TableName) => {
        const lignes = [...(t === "review_logs" ? table.values() : (tables[t]?.values() ?? []))] as Ligne[];
        return { nombre: lignes.length, ligne: (i: number) => lignes[i]! };
      },
      compacte: (t: TableName) => (t === "review_logs" ? table : undefined),
      ligne: (t: TableName, id: string) => tables[t]?.get(id),
      lireSuppressions: async () => ({}),
      destFolder: () => "Sans matière",
      lireImages: async () => new Map(),
      bureau: () => false,
      maintenant: () => Date.UTC(2025, 5, 1),
    };
    return acces as unknown as AccesEchange;
  }

  it.each([
    ["deck da", 2, "da", ["a", "b", "b", "a", "ab"]],
    ["deck da", 4, "da", ["a", "b", "b", "a", "ab"]],
    ["deck db", 3, "db", ["a", "b", "b", "a", "ab"]],
    ["deck db", 3, "db", ["a", "a", "a", "b", "ab"]],
    ["the whole vault", 4, null, ["a", "b", "b", "a", "ab"]],
  ])("gives the window's text of %s with %i workers, a comma between two segments only where rows go on", async (_, nombre, deckId, parties) => {
    const ici = await creerEchange(coffreEnParties(parties)).construireProgression(deckId);
    const segments: MessageTexte[] = [];
    const enWorkers = await creerEchange({ ...coffreEnParties(parties), workersTexte: { creer: workerIci(segments), nombre } }).construireProgression(deckId);
    const attendu = await texteDe(ici.fichier);
    expect(await texteDe(enWorkers.fichier)).toBe(attendu);
    // One segment a part at least: the segments were put end to end, some of them writing no row.
    expect(segments.length).toBeGreaterThanOrEqual(parties.length);
    const logs = (JSON.parse(attendu) as { review_logs: Ligne[] }).review_logs;
    expect(logs.length).toBe(deckId === null ? 2_000 : 400 * parties.filter((p) => p.includes(deckId.slice(1))).length - 200);
    expect([enWorkers.revisions, ici.revisions]).toEqual([logs.length, logs.length]);
  });

  it("hands each segment to the vault's write as it is made, among the very pieces the write is given", async () => {
    const avance: Uint8Array[] = [];
    const ecrits: Uint8Array[][] = [];
    const segments: MessageTexte[] = [];
    const acces = {
      ...coffreEnParties(["a", "b", "a", "b"]),
      workersTexte: { creer: workerIci(segments), nombre: 3 },
      bureau: () => true,
      ouvertureHorsApp: () => false,
      vaultWriteDAvance: (piece: Uint8Array) => void avance.push(piece),
      vaultWrite: async (_rel: string, octets: Uint8Array | readonly Uint8Array[]) => void ecrits.push(ArrayBuffer.isView(octets) ? [octets] : [...octets]),
      vaultPath: async (rel: string) => `/coffre/${rel}`,
    } as unknown as AccesEchange;
    const r = await creerEchange(acces).exporterProgression(null);
    expect(r.chemin).toMatch(/^\/coffre\/Exports\//);
    expect(ecrits).toHaveLength(1);
    expect(avance).toHaveLength(segments.length);
    for (const piece of avance) expect(ecrits[0]).toContain(piece);
    expect(JSON.parse(await texteDe(r.fichier)).review_logs).toHaveLength(1_600);
  });
});

describe("review logs written straight from a part's columns", () => {
  const N = 12;
  const nuls = (...i: number[]) => Uint8Array.from({ length: N }, (_, k) => (i.includes(k) ? 1 : 0));
  const textes = (t: string[]) => {
    const debuts = new Uint32Array(t.length + 1);
    t.forEach((x, i) => (debuts[i + 1] = debuts[i]! + x.length));
    return { texte: t.join(""), debuts };
  };
  const dico = (entrees: string[], indices: number[]): Colonne => ({ sorte: "dico", ...textes(entrees), indices: Uint32Array.from(indices) });
  const uuids = Uint8Array.from({ length: 16 * N }, (_, k) => (k * 37) & 0xff);
  const suite = (f: (i: number) => string) => Array.from({ length: N }, (_, i) => f(i));
  // Every kind of column, with its nulls, under the names the projection reads (and one it does not).
  const parties: [string, Record<string, Colonne>][] = [
    ["ids as UUID bytes, instants, numbers, booleans, any values", {
      card_id: dico(["c1", "c\"2\"", "c3"], suite((i) => String([0, 1, 2, ABSENT][i % 4]!)).map(Number)),
      id: { sorte: "uuid", octets: uuids, nuls: nuls(3) },
      updated_at: { sorte: "instant", v: Float64Array.from(suite((i) => String(Date.UTC(2025, 0, 1) + i * 1e9))), nuls: nuls(5) },
      rating: { sorte: "nombres", v: Float64Array.from([1, -0, NaN, Infinity, 2.5, -3, 1e21, 5e-7, 4, 0, 1, 2]), nuls: nuls(9), bool: false },
      state_before: dico(["new", "review", ""], suite((i) => String(i % 3)).map(Number)),
      stability: { sorte: "valeurs", v: [1.25, null, "x", true, { a: 1 }, [2], undefined, -0, "é\u0000", 7, 8, 9] },
      difficulty: { sorte: "nombres", v: Int32Array.from(suite((i) => String(i % 2))), nuls: nuls(4), bool: true },
      elapsed_days: { sorte: "nul" },
      reviewed_at: { sorte: "texte", ...textes(suite((i) => PIEGES[i % PIEGES.length]!)), nuls: nuls(2) },
      autre: { sorte: "texte", ...textes(suite(() => "non exporté")), nuls: null },
    }],
    ["ids and clocks as texts, the card as any values, columns missing", {
      id: { sorte: "texte", ...textes(suite((i) => `log "${i}"`)), nuls: nuls(1) },
      updated_at: { sorte: "texte", ...textes(suite((i) => (i % 2 ? "2025-01-01" : "x\ny"))), nuls: nuls(0) },
      card_id: { sorte: "valeurs", v: suite((i) => ["c1", "c3", "c9"][i % 3]!).map((c, i) => (i === 4 ? null : c)) },
      scheduled_days: { sorte: "instant", v: Float64Array.from(suite((i) => String(i * 86_400_000))), nuls: nuls(7) },
    }],
  ];

  it.each(parties)("are the projection's JSON of each kept row: %s", async (_, colonnesParNom) => {
    const noms = Object.keys(colonnesParNom);
    const colonnes: PartieColonnes = { lignes: N, noms, colonnes: noms.map((n) => colonnesParNom[n]!) };
    const cartes = ["c1", "c3", "null", "undefined"];
    const attendu = Array.from({ length: N }, (_, i) => {
      const ligne = Object.fromEntries(noms.map((n) => [n, valeurColonne(colonnesParNom[n]!, i)]));
      return cartes.includes(String(ligne.card_id)) ? JSON.stringify(projeterLigne("review_logs", ligne)) : null;
    }).filter((l) => l !== null);
    const reponses: ReponseTexte[] = [];
    const traiter = texteEnSegments((r) => reponses.push(r));
    await traiter({ cartes });
    await traiter({ partie: { debut: 100, colonnes, lignes: null } });
    await traiter({ segment: 0, dernier: true, elements: [{ texte: "[" }, { logs: { codes: Int32Array.from({ length: N }, (_, i) => 100 + i), objets: [] } }, { texte: "]" }] });
    const r = reponses[0]!;
    if (!("segment" in r)) throw new Error(JSON.stringify(r));
    expect(new TextDecoder().decode(inflateRawSync(r.ok.octets))).toBe(`[${attendu.join(",")}]`);
    expect(r.ok.nombre).toBe(attendu.length);
    expect(attendu.length).toBeGreaterThan(3);
    expect(attendu.length).toBeLessThan(N);
  });
});
