// @vitest-environment jsdom
// Share and progression archives between two devices: two harness
// processes on two vaults, the page switched from one to the other. A full
// export lands on the other device with its clocks and places and a second
// import writes nothing; a one-deck export carries only that deck's part;
// deletions travel both ways.
import { existsSync, readFileSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { strFromU8 } from "fflate";
import { api } from "../../src/api";
import { destFolder } from "../../src/cours";
import { supprimerSuivi } from "../../src/cours/rythme";
import * as db from "../../src/db";
import { removeDeckCascade, removeFlashNote, reviewCardLocal } from "../../src/decks";
import { retirerSourcesLocales } from "../../src/decks/echange";
import { construireProgression, exporterPartage, exporterProgression, importerOctetsProgression } from "../../src/decks/echange/fenetre";
import { importParsedDeck } from "../../src/decks/importation";
import { setVaultRoot } from "../../src/lib/bridge";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { lireZipParRepertoire } from "../../src/lib/zip";
import { demarrerHarness, type Harness } from "../harness";
import { compterFichiers } from "./fichiers-faits";
import { envoisDe } from "../db/outils";

interface Appareil {
  h: Harness;
  racine: string;
}
let a: Appareil;
let b: Appareil;

async function appareil(): Promise<Appareil> {
  const h = await demarrerHarness();
  const racine = join(h.home, "Velunara");
  await mkdir(racine);
  return { h, racine };
}

/** Makes the page run on a device: its harness, its vault, its rows in memory. */
async function sur(app: Appareil): Promise<void> {
  await db.lireSuppressions();
  await db.flushLocalWrites();
  installerTransport(app.h.transport);
  setVaultRoot(app.racine);
  expect((await db.initLocalDB()).status).toBe("ready");
}

beforeAll(async () => {
  langueDEssai("fr");
  // As in the program's window: archives go into the vault and are revealed.
  window.__VELUNARA__ = { label: "main" };
  [a, b] = await Promise.all([appareil(), appareil()]);
});
afterAll(async () => {
  langueDEssai(null);
  delete window.__VELUNARA__;
  await db.flushLocalWrites();
  installerTransport(null);
  await Promise.all([a.h.fermer(), b.h.fermer()]);
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3, 4]);
const vivantes = <T extends db.TableName>(t: T) => db.localDB.getAllSync(t).filter((l) => l.deleted_at == null);
const parId = <T extends db.TableName>(t: T) => new Map(db.localDB.getAllSync(t).map((l) => [l.id, l]));

/** The entries of an archive with their compression method (0 stored, 8 deflated), from its central directory. */
function methodes(octets: Uint8Array): Map<string, number> {
  const vue = new DataView(octets.buffer, octets.byteOffset, octets.byteLength);
  const sortie = new Map<string, number>();
  for (let i = 0; i + 46 <= octets.length; i += 1) {
    if (vue.getUint32(i, true) !== 0x02014b50) continue;
    const longueur = vue.getUint16(i + 28, true);
    sortie.set(strFromU8(octets.subarray(i + 46, i + 46 + longueur)), vue.getUint16(i + 10, true));
  }
  return sortie;
}

/** A deck in Cardio › Valves with a picture, a reviewed card, a deleted log and a note naming an absent picture. */
async function semerA() {
  const annee = await api.createYear("2024-2025");
  const semestre = await api.createSemester(annee.id, "S1");
  const matiere = await api.createSubject(semestre.id, "Cardio");
  const chapitre = await api.createChapter(matiere.id, "Valves");
  const souffles = await importParsedDeck({
    name: "Souffles",
    notes: [
      { type: "basic", fields: { front: 'Foyer <img src="s.png">', back: "mitral" }, tags: [] },
      { type: "basic", fields: { front: "B1", back: "pansystolique" }, tags: [] },
    ],
    media: new Map([["s.png", { name: "s.png", bytes: PNG, mime: "image/png" }]]),
    source: "native",
  });
  await db.writeRow("decks", souffles.deckId, { chapter_id: chapitre.id });
  const autre = await importParsedDeck({ name: "Rythmes", notes: [{ type: "basic", fields: { front: "FA", back: "irrégulier" }, tags: [] }], media: new Map(), source: "native" });
  const noteAbsente = db.nouvelId();
  await db.writeRow("notes", noteAbsente, { deck_id: souffles.deckId, type: "basic", fields: { front: '<img data-mkey="img:absente.png" src="/tmp/a.png">', back: "x" } });
  await db.writeRow("cards", db.nouvelId(), { note_id: noteAbsente, template_index: 0, state: "new", due: new Date().toISOString() });
  const carte = vivantes("cards").find((c) => vivantes("notes").some((n) => n.id === c.note_id && n.deck_id === souffles.deckId))!;
  await reviewCardLocal(carte.id, 3);
  await reviewCardLocal(carte.id, 4);
  const [log1] = db.localDB.getAllSync("review_logs").filter((l) => l.card_id === carte.id);
  await db.localDB.put("review_logs", { ...log1!, deleted_at: new Date().toISOString() });
  await db.writeRow("study_config", db.nouvelId(), { deck_id: null, new_per_day: 33 });
  const suivi = db.nouvelId();
  await db.writeRow("j_suivis", suivi, { cible_kind: "item", label: "Souffles cardiaques", subject_id: matiere.id, sequence: [0, 2, 7] });
  await db.writeRow("j_passages", db.nouvelId(), { suivi_id: suivi, rank: 1, done_on: "2025-01-02" });
  await db.flushLocalWrites();
  return { souffles: souffles.deckId, autre: autre.deckId, carte: carte.id, log1: log1!.id, noteAbsente, suivi };
}

let semis: Awaited<ReturnType<typeof semerA>>;

describe("progression archives from vault A to vault B", () => {
  it("a full export gives B A's notes, cards and logs with their clocks and places, then a second import writes nothing", async () => {
    await sur(a);
    semis = await semerA();
    const exporte = await exporterProgression(null);
    expect(exporte.chemin).toBe(join(a.racine, "Exports", exporte.fichier.name));
    expect(exporte.fichier.name).toMatch(/^Tous les decks - progression \d{4}-\d{2}-\d{2}\.velunara\.zip$/);
    expect(exporte).toMatchObject({ decks: 2, cartes: 4, revisions: 2, medias: 1, manquantes: 1 });
    expect(a.h.envois.some((r) => r.cmd === "plugin:opener|reveal_item_in_dir")).toBe(true);
    const octets = new Uint8Array(readFileSync(exporte.chemin!));
    expect(new Uint8Array(await exporte.fichier.arrayBuffer())).toEqual(octets);
    const media = (JSON.parse(strFromU8((await lireZipParRepertoire(octets)).get("progression.json")!)) as { media: Record<string, string> }).media;
    const [[cleImage, nomImage]] = Object.entries(media) as [[string, string]];
    expect([...methodes(octets)].sort()).toEqual([[`media/${nomImage}`, 0], ["progression.json", 8]]);
    const deA = { notes: parId("notes"), cards: parId("cards"), review_logs: parId("review_logs") };
    const placeA = destFolder(null, String(db.localDB.getSync("decks", semis.souffles)!.chapter_id));

    await sur(b);
    const premier = await importerOctetsProgression(octets);
    expect(premier.bilan).toMatchObject({ decksCrees: ["Souffles", "Rythmes"], notesAjoutees: 4, cartesAjoutees: 4, revisionsAjoutees: 2 });
    expect(premier.medias).toBe(1);
    expect(premier.bilan.j).toMatchObject({ suivisAjoutes: 1, passagesAjoutes: 1, introuvables: 0 });
    expect(db.localDB.getSync("j_suivis", semis.suivi)).toMatchObject({ cible_kind: "item", label: "Souffles cardiaques", sequence: [0, 2, 7] });
    for (const table of ["notes", "cards", "review_logs"] as const) {
      const ici = parId(table);
      expect([...ici.keys()].sort()).toEqual([...deA[table].keys()].sort());
      for (const [id, ligne] of deA[table]) {
        const attendue = table === "notes" ? { ...ligne, fields: retirerSourcesLocales((ligne as { fields?: unknown }).fields) } : ligne;
        expect(ici.get(id), `${table} ${id}`).toEqual({ ...attendue, deleted_at: null });
      }
    }
    const souffles = db.localDB.getSync("decks", semis.souffles)!;
    expect(destFolder(null, String(souffles.chapter_id))).toBe(placeA);
    expect(placeA).toBe("2024-2025/S1/Cardio/Valves");
    expect(db.localDB.getSync("decks", semis.autre)).toMatchObject({ subject_id: null, chapter_id: null });
    expect(readFileSync(join(b.racine, "_Images", cleImage.slice(4)))).toEqual(Buffer.from(PNG));
    // What memory holds is what the store holds.
    const stockees = (await b.h.appeler("db_query", { sql: 'SELECT id FROM "review_logs"', params: [] })) as { id: string }[];
    expect(stockees.map((l) => l.id).sort()).toEqual([...deA.review_logs.keys()].sort());

    await db.flushLocalWrites();
    const lots = envoisDe(b.h, "db_batch").length;
    const second = await importerOctetsProgression(octets);
    await db.flushLocalWrites();
    expect(second.medias).toBe(0);
    expect(second.bilan).toMatchObject({ decksCrees: [], notesAjoutees: 0, notesMisesAJour: 0, cartesAjoutees: 0, cartesAvancees: 0, revisionsAjoutees: 0 });
    expect(envoisDe(b.h, "db_batch").length).toBe(lots);
  });

  it("a one-deck export carries no global settings, no rhythm data, its deleted log, and only present pictures", async () => {
    await sur(a);
    const { fichier, manquantes, medias } = await construireProgression(semis.souffles);
    expect(fichier.name).toMatch(/^Souffles - progression \d{4}-\d{2}-\d{2}\.velunara\.zip$/);
    expect(fichier.type).toBe("application/zip");
    const entrees = await lireZipParRepertoire(new Uint8Array(await fichier.arrayBuffer()));
    const file = JSON.parse(strFromU8(entrees.get("progression.json")!)) as Record<string, unknown> & { media: Record<string, string> };
    expect(file.portee).toBe("deck");
    expect(file.methode_j).toBeUndefined();
    expect((file.decks as { id: string }[]).map((d) => d.id)).toEqual([semis.souffles]);
    expect(file.decks).toEqual([expect.objectContaining({ rangement: ["2024-2025", "S1", "Cardio", "Valves"] })]);
    expect(file.decks).toEqual([expect.not.objectContaining({ subject_id: expect.anything() })]);
    expect((file.study_config as { deck_id: unknown }[]).filter((r) => r.deck_id === null)).toEqual([]);
    expect((file.review_logs as { id: string; deleted_at?: unknown }[]).map((l) => l.id)).toContain(semis.log1);
    expect([medias, manquantes, Object.keys(file.media).length]).toEqual([1, 1, 1]);
    expect(file.media).not.toHaveProperty("img:absente.png");
    expect(entrees.has(`media/${Object.values(file.media)[0]}`)).toBe(true);
    const notes = file.notes as { id: string; fields: { front: string } }[];
    expect(notes.find((n) => n.id === semis.noteAbsente)!.fields.front).toBe('<img data-mkey="img:absente.png">');
  });

  it("at 23:30 UTC in a time zone fourteen hours ahead, the name carries the UTC date", async () => {
    const tz = process.env.TZ;
    process.env.TZ = "Pacific/Kiritimati";
    const horloge = vi.spyOn(Date, "now").mockReturnValue(Date.parse("2025-03-10T23:30:00Z"));
    try {
      expect(new Date(Date.now()).getDate()).toBe(11);
      const { fichier } = await construireProgression(semis.souffles);
      expect(fichier.name).toBe("Souffles - progression 2025-03-10.velunara.zip");
    } finally {
      horloge.mockRestore();
      process.env.TZ = tz;
    }
  });

  it("a share archive holds the deck file indented by two and stored pictures, and names the missing ones", async () => {
    const fichiers = compterFichiers();
    const r = await exporterPartage(semis.souffles);
    expect(r.chemin).toBe(join(a.racine, "Decks", "Souffles.velunara.zip"));
    expect(r).toMatchObject({ nom: "Souffles.velunara.zip", notes: 3, medias: 1, manquantes: ["img-absente.png"] });
    const octets = new Uint8Array(readFileSync(r.chemin!));
    // Written from the zip's bytes: the file is made only when read, and holds the same bytes.
    expect(fichiers.faits).toBe(0);
    expect(new Uint8Array(await r.fichier.arrayBuffer())).toEqual(octets);
    const entrees = await lireZipParRepertoire(octets);
    const texte = strFromU8(entrees.get("Souffles/deck.json")!);
    expect(texte).toBe(JSON.stringify(JSON.parse(texte), null, 2));
    expect(JSON.stringify(JSON.parse(texte))).not.toMatch(/"stability"|"due"/);
    const [media, ...autres] = [...methodes(octets)].filter(([nom]) => nom.startsWith("Souffles/media/"));
    expect([media?.[1], autres]).toEqual([0, []]);
    expect(methodes(octets).get("Souffles/deck.json")).toBe(8);
  });

  it("deletions: B is told what A deleted, removes it on demand, and brings back what it deleted itself", async () => {
    const noteSeule = vivantes("notes").find((n) => n.deck_id === semis.souffles && n.id !== semis.noteAbsente)!.id;
    const noteRythmes = vivantes("notes").find((n) => n.deck_id === semis.autre)!.id;
    await removeDeckCascade(semis.autre);
    await removeFlashNote(noteSeule);
    await supprimerSuivi(semis.suivi);
    const octets = new Uint8Array(await (await construireProgression(null)).fichier.arrayBuffer());

    await sur(b);
    await removeFlashNote(semis.noteAbsente);
    await db.lireSuppressions();
    const r = await importerOctetsProgression(octets);
    expect(r.bilan.supprimesLaBas).toEqual({ decks: [semis.autre], notes: expect.arrayContaining([noteSeule, noteRythmes]) });
    expect(r.bilan.supprimesIci.notes).toEqual([semis.noteAbsente]);
    expect(r.bilan.j?.supprimesLaBas).toEqual([semis.suivi]);
    expect(db.localDB.getSync("notes", semis.noteAbsente)).toBeUndefined();

    expect(await r.supprimerCommeLaBas()).toEqual({ decks: 1, notes: 1, suivis: 1 });
    const restent = ["decks", "notes", "j_suivis"].map((t, i) => db.localDB.getSync(t as db.TableName, [semis.autre, noteSeule, semis.suivi][i]!));
    expect(restent).toEqual([undefined, undefined, undefined]);

    const restaure = await r.restaurer();
    expect(restaure.bilan).toMatchObject({ notesAjoutees: 1, supprimesIci: { decks: [], notes: [] } });
    expect(db.localDB.getSync("notes", semis.noteAbsente)).toMatchObject({ deck_id: semis.souffles });
    expect(Object.keys(await db.lireSuppressions())).not.toContain(semis.noteAbsente);
    expect(existsSync(join(b.racine, "Exports"))).toBe(false);
  });
});
