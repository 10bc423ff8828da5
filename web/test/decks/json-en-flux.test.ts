// A JSON entry read as a stream: its text fed in pieces of any size gives
// the same rest and the same parts as the text fed whole, strings holding
// brackets, quotes and escapes are skipped wherever a piece ends, and an
// entry that is truncated, inflates past its size or does not parse reads
// (or is refused) exactly as the whole-text reader reads it.
import { zipSync } from "fflate";
import { describe, expect, it } from "vitest";
import {
  ExplorateurJson,
  LIMITES_JSON,
  TrancheurJson,
  lireArchive,
  type PartieTexte,
  type TeteTexte,
} from "../../src/decks/echange/archive-lue";

const encoder = (s: string) => new TextEncoder().encode(s);
const decoder = (o: Uint8Array) => new TextDecoder().decode(o);

/** Rows whose strings hold what a naive cutter would take for structure. */
const PIEGES = ['a]b', '[,{\\"', '\\"]', "\\\\", "x\\\\\\\"y", "}],[{", "é€😀", "\\u005d\\u0022"];
const lignes = (p: string, n: number) =>
  Array.from({ length: n }, (_, i) => `{"id":"${p}${i}","t":"${PIEGES[i % PIEGES.length]}","n":[${i},{"k":"]"}]}`);

/** Three long tables (5, 7 and 4 rows, cut by 2), a short one, and members holding brackets in strings around them. */
const TEXTE =
  `{"format":"velunara-progression", "decks":[{"id":"d","name":"[\\"]"}],` +
  `"notes":[${lignes("n", 5).join(",")}],"cle \\"]\\" ":{"x":["],["]},` +
  `"cards" : [ ${lignes("c", 7).join(" , ")} ],"study_config":[{"id":"s"}],` +
  `"review_logs":[${lignes("r", 4).join(",")}],"media":{"a]":"b["}}`;

/** The rest and the parts (key, text) of `texte` fed in `pieces`. */
async function couper(texte: Uint8Array, coupures: number[], pas = 2) {
  const morceaux: Uint8Array[] = [];
  let depuis = 0;
  for (const c of [...coupures, texte.length]) {
    morceaux.push(texte.subarray(depuis, c));
    depuis = c;
  }
  const explorateur = new ExplorateurJson(LIMITES_JSON, pas);
  for (const m of morceaux) explorateur.pousser(m);
  const { reste, tables, coupable } = explorateur.terminer();
  const parties: [string, string][] = [];
  const trancheur = new TrancheurJson(
    tables.map((t) => ({ cle: JSON.parse(decoder(t.cle)) as string, bornes: t.bornes })),
    (cle, octets) => void parties.push([cle, decoder(octets)]),
  );
  for (const m of morceaux) await trancheur.pousser(m);
  return { reste: decoder(reste), parties, coupable, complet: trancheur.complet };
}

describe("a JSON text cut into parts as it is inflated", () => {
  it("gives the parts and rest of the whole text, cut at every byte of its pieces", async () => {
    const texte = encoder(TEXTE);
    const entier = await couper(texte, []);
    const valeur = JSON.parse(TEXTE) as Record<string, unknown[]>;
    // The rest parses to the text's value with the long tables empty; the parts hold their rows, two at a time.
    expect(JSON.parse(entier.reste)).toEqual({ ...valeur, notes: [], cards: [], review_logs: [] });
    expect(entier.parties.map(([cle]) => cle)).toEqual(["notes", "notes", "notes", "cards", "cards", "cards", "cards", "review_logs", "review_logs"]);
    for (const cle of ["notes", "cards", "review_logs"]) {
      expect(entier.parties.filter(([k]) => k === cle).flatMap(([, t]) => JSON.parse(t) as unknown[])).toEqual(valeur[cle]);
    }
    expect([entier.coupable, entier.complet]).toEqual([true, true]);
    for (let k = 1; k < texte.length; k++) {
      expect(await couper(texte, [k]), `cut at ${k}`).toEqual(entier);
    }
    // And in pieces of one, two and three bytes.
    for (const taille of [1, 2, 3]) {
      const coupures = Array.from({ length: Math.floor((texte.length - 1) / taille) }, (_, i) => (i + 1) * taille);
      expect(await couper(texte, coupures), `pieces of ${taille}`).toEqual(entier);
    }
  });

  it.each([
    ["a table of exactly the part's rows stays whole in the rest", `{"a":[1,2],"b":[3]}`, true, 0],
    ["a key given twice is read whole", `{"a":[1,2,3],"a":[4]}`, false, 1],
    ["a long table under __proto__ is read whole", `{"__proto__":[1,2,3]}`, false, 1],
    ["an unclosed table is read whole", `{"a":[1,2,3}`, false, 1],
    ["a table closed by a brace is read whole", `{"a":[1,2,3}]`, false, 1],
    ["an array at the top is not cut", `[[1,2,3],[4,5,6]]`, true, 0],
  ])("%s", async (_, texte, coupable, longues) => {
    const explorateur = new ExplorateurJson(LIMITES_JSON, 2);
    explorateur.pousser(encoder(texte));
    const e = explorateur.terminer();
    expect([e.coupable, e.tables.length]).toEqual([coupable, longues]);
    if (longues === 0) expect(decoder(e.reste)).toBe(texte);
  });

  it("refuses a table past its rows with the whole-text scan's message, wherever the pieces end", () => {
    const texte = encoder(`{"a":"[[[[","b":[1,"],]",3,4]}`);
    for (let k = 0; k <= texte.length; k++) {
      const explorateur = new ExplorateurJson({ ...LIMITES_JSON, lignes: 3 }, 2);
      expect(() => {
        explorateur.pousser(texte.subarray(0, k));
        explorateur.pousser(texte.subarray(k));
      }, `cut at ${k}`).toThrow("archive refusée : plus de 3 lignes dans une table");
    }
  });
});

describe("a progression entry read in parts", () => {
  // Under a megabyte an entry is inflated by the zip library, past it by the engine's zlib: both stream.
  const petit = TEXTE;
  const grand = `{"format":"velunara-progression","decks":[],"cards":[${lignes("c", 30_000).join(",")}],"media":{}}`;
  /** What the reader hands on with parts of `pas` rows, and what it answers. */
  async function lire(octets: Uint8Array, pas = 2) {
    const tetes: TeteTexte[] = [];
    const parties: PartieTexte[] = [];
    const lue = await lireArchive(octets, LIMITES_JSON, { pas, tete: (t) => void tetes.push(t), partie: (p) => void parties.push(p) });
    return { lue, tetes, parties };
  }

  it.each([
    ["a small entry", petit, 2, [{ cle: "notes", parties: 3 }, { cle: "cards", parties: 4 }, { cle: "review_logs", parties: 2 }]],
    ["an entry of a megabyte or more", grand, 5_000, [{ cle: "cards", parties: 6 }]],
  ])("hands the rest, then the parts, and reads as the whole text once they are put back: %s", async (_, texte, pas, tables) => {
    expect(texte.length > 1 << 20).toBe(texte === grand);
    const { lue, tetes, parties } = await lire(zipSync({ "progression.json": encoder(texte) }), pas);
    expect(tetes.map((t) => t.tables)).toEqual([tables]);
    const valeur = (lue.json.get("progression.json") as { valeur: Record<string, unknown[]> }).valeur;
    for (const p of parties) valeur[p.cle]!.push(...(JSON.parse(decoder(p.octets)) as unknown[]));
    expect(valeur).toEqual(JSON.parse(texte));
  });

  const abimes: [string, (z: Uint8Array, taille: number) => Uint8Array, string][] = [
    ["truncated", (z) => tronquer(z), "archive illisible : ce n'est pas un fichier zip valide"],
    ["inflating past its declared size", (z, taille) => declarer(z, taille - 10), "archive refusée : contenu décompressé trop grand"],
    ["short of its declared size", (z, taille) => declarer(z, taille + 10), "archive illisible : ce n'est pas un fichier zip valide"],
  ];
  it.each(abimes.flatMap(([cas, abimer, message]) => [petit, grand].map((t) => [`${cas} (${t.length} bytes)`, t, abimer, message] as const)))(
    "refuses an entry %s with the message of the whole-entry reader",
    async (_, texte, abimer, message) => {
      const octets = abimer(zipSync({ "progression.json": encoder(texte) }), encoder(texte).length);
      await expect(lireArchive(octets)).rejects.toThrow(message);
      await expect(lire(octets)).rejects.toThrow(message);
    },
  );

  it.each([
    ["a small entry", petit],
    ["an entry of a megabyte or more", grand],
  ])("stops the inflate at a table past its rows, with the scan's message: %s", async (_, texte) => {
    const octets = zipSync({ "progression.json": encoder(texte) });
    const parties: PartieTexte[] = [];
    const lue = lireArchive(octets, { ...LIMITES_JSON, lignes: 6 }, { pas: 2, partie: (p) => void parties.push(p) });
    await expect(lue).rejects.toThrow("archive refusée : plus de 6 lignes dans une table");
    // Refused in the first pass: no part went out.
    expect(parties).toEqual([]);
  });

  it("reads a row broken inside a long table as unreadable, as the whole text", async () => {
    const casse = encoder(petit.replace('"id":"c5"', '"id":c5'));
    const octets = zipSync({ "progression.json": casse });
    const entier = (await lireArchive(octets)).json.get("progression.json")!;
    const { lue, parties } = await lire(octets);
    expect("erreur" in entier).toBe(true);
    // The broken row comes in a part: that part does not parse, as the whole text does not.
    expect(parties.some((p) => p.cle === "cards" && !parseable(p.octets))).toBe(true);
    expect("valeur" in lue.json.get("progression.json")!).toBe(true);
  });
});

const parseable = (o: Uint8Array): boolean => {
  try {
    JSON.parse(decoder(o));
    return true;
  } catch {
    return false;
  }
};

/** The archive with its one entry's deflated bytes cut to half (local header and directory): the stream breaks off. */
function tronquer(zip: Uint8Array): Uint8Array {
  const copie = zip.slice();
  const v = new DataView(copie.buffer);
  const moitie = Math.floor(v.getUint32(18, true) / 2);
  v.setUint32(18, moitie, true);
  for (let i = copie.length - 22; i >= 0; i--) {
    if (v.getUint32(i, true) !== 0x02014b50) continue;
    v.setUint32(i + 20, moitie, true);
    break;
  }
  return copie;
}

/** The archive with its one entry's declared size (local header and directory) set to `taille`. */
function declarer(zip: Uint8Array, taille: number): Uint8Array {
  const copie = zip.slice();
  const v = new DataView(copie.buffer);
  v.setUint32(22, taille, true);
  for (let i = copie.length - 22; i >= 0; i--) {
    if (v.getUint32(i, true) !== 0x02014b50) continue;
    v.setUint32(i + 24, taille, true);
    break;
  }
  return copie;
}
