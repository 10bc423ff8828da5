// @vitest-environment jsdom
// Card pictures on a real vault: keys and their files, refused keys, the
// device's cache standing in for a missing file and writing it back, older
// keys fetched from the web service, deletion, and the repair of notes that
// still name pictures by address.
import { IDBFactory } from "fake-indexeddb";
import { existsSync, readdirSync } from "node:fs";
import { mkdir, readFile, rm, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { creerCacheBlobs } from "../../src/api/blobs";
import { cheminImage } from "../../src/decks/cles-images";
import { creerImages } from "../../src/decks/images/images";
import { langueDEssai } from "../../src/lib/i18n";
import { vaultWrite } from "../../src/lib/bridge";
import { installerTransport, texteDErreur } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { fenetre, nouveauDossier, type Fenetre } from "../db/outils";

let harness: Harness;
const ouvertes: Fenetre[] = [];
beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
});
afterEach(async () => {
  for (const f of ouvertes.splice(0)) {
    await f.base.flushLocalWrites();
    expect(f.base.localWriteError()).toBeNull();
  }
});
afterAll(async () => {
  langueDEssai(null);
  installerTransport(null);
  await harness.fermer();
});

const PNG = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 1, 2, 3]);

// Writes made as the repair reads the notes, once it has read them all: a
// student's edit landing while the repair walks the notes in short tasks.
const pendantLaLecture: (() => void)[] = [];
function* lireEtChanger<T>(lignes: Iterable<T>): Generator<T> {
  yield* lignes;
  for (const ecrire of pendantLaLecture.splice(0)) ecrire();
}

async function monter() {
  const racine = await nouveauDossier(harness);
  const f = fenetre(racine);
  ouvertes.push(f);
  const etat = await f.base.initLocalDB();
  if (etat.status !== "ready") throw new Error(JSON.stringify(etat));
  const telecharge = vi.fn(async () => new Response(PNG.slice(), { headers: { "content-type": "image/png" } }));
  const adresses: string[] = [];
  const cache = creerCacheBlobs({
    indexedDB: new IDBFactory(),
    fetch: telecharge as unknown as typeof fetch,
    creerAdresse: () => {
      adresses.push(`blob:essai/${adresses.length + 1}`);
      return adresses.at(-1)!;
    },
    revoquerAdresse: () => undefined,
  });
  const images = creerImages({
    cache,
    noteMediaUrl: async (key) => ({ url: `https://media.example/${encodeURIComponent(key)}` }),
    base: {
      valeurs: (table) => (pendantLaLecture.length > 0 ? lireEtChanger(f.base.localDB.valeurs(table)) : f.base.localDB.valeurs(table)),
      ligne: (table, id) => f.base.localDB.getSync(table, id),
      writeRow: async (table, id, patch) => void (await f.base.writeRow(table, id, patch as never)),
      withBulkWrites: (fn) => f.base.withBulkWrites(fn),
      notifierChangement: () => f.base.notifierChangement(),
    },
  });
  const fichier = (rel: string) => join(racine, ...rel.split("/"));
  return { racine, f, cache, images, telecharge, fichier };
}

describe("stored pictures", () => {
  it.each([
    ["image/jpeg", "image/jpeg", "jpg"],
    ["image/svg+xml", "image/svg+xml", "svg"],
    ["", "", "png"],
  ])("type %j (blob %j) gives a key ending in .%s, bytes in _Images", async (donne, propre, ext) => {
    const { images, fichier, cache } = await monter();
    const cle = await images.enregistrerImage(new Blob([PNG], { type: propre }), donne || undefined);
    expect(cle).toMatch(new RegExp(`^img:[0-9a-f-]{36}\\.${ext}$`));
    expect(new Uint8Array(await readFile(fichier(cheminImage(cle)!)))).toEqual(PNG);
    expect(await cache.readBlob(cle)).toEqual(PNG);
  });

  it("pictures with their keys in one call: files already here are kept, and only the keys written are answered", async () => {
    const { images, fichier, cache, racine } = await monter();
    // No folder yet: nothing is there, so every picture is written.
    expect(await images.poserImages([{ cle: "img:premiere.png", octets: PNG, type: "image/png" }])).toEqual(["img:premiere.png"]);
    expect(new Uint8Array(await readFile(fichier("_Images/premiere.png")))).toEqual(PNG);
    await mkdir(join(racine, "_Images"), { recursive: true });
    await writeFile(fichier("_Images/deja.png"), "ancien");
    const autre = new Uint8Array([9, 8, 7]);
    const ecrites = await images.poserImages([
      { cle: "img:deja.png", octets: PNG, type: "image/png" },
      { cle: "img:neuve.png", octets: autre, type: "image/png" },
      { cle: "img:neuve.png", octets: autre, type: "image/png" },
    ]);
    expect(ecrites).toEqual(["img:neuve.png"]);
    expect(await readFile(fichier("_Images/deja.png"), "utf8")).toBe("ancien");
    expect(new Uint8Array(await readFile(fichier("_Images/neuve.png")))).toEqual(autre);
    expect(await cache.readBlob("img:deja.png")).toEqual(PNG);
    // A file that cannot be written: what the call wrote goes again.
    await mkdir(join(racine, "_Images", "bloquee.png"));
    await expect(
      images.poserImages([{ cle: "img:autre.png", octets: PNG, type: "image/png" }, { cle: "img:bloquee.png", octets: PNG, type: "image/png" }]),
    ).rejects.toThrow(/directory/i);
    expect(existsSync(fichier("_Images/autre.png"))).toBe(false);
    await expect(images.poserImages([{ cle: "img:../x", octets: PNG, type: "image/png" }])).rejects.toThrow("image absente");
  });

  it("several pictures in one call: a key each, bytes in _Images and the cache; a file not written fails with the single write's text", async () => {
    const { images, fichier, cache, racine } = await monter();
    const autre = new Uint8Array([9, 8, 7]);
    const cles = await images.enregistrerImages([{ octets: PNG, type: "image/jpeg" }, { octets: autre, type: "" }]);
    expect(cles).toEqual([expect.stringMatching(/^img:[0-9a-f-]{36}\.jpg$/), expect.stringMatching(/^img:[0-9a-f-]{36}\.png$/)]);
    for (const [cle, octets] of [[cles[0]!, PNG], [cles[1]!, autre]] as const) {
      expect(new Uint8Array(await readFile(fichier(cheminImage(cle)!)))).toEqual(octets);
      expect(await cache.readBlob(cle)).toEqual(octets);
    }
    await expect(images.enregistrerImages([{ octets: PNG, type: "text/plain" }])).rejects.toThrow("Ce fichier n'est pas une image.");

    // A file that cannot be written (a folder holds its name): the others go again.
    const avant = readdirSync(join(racine, "_Images")).sort();
    let n = 0;
    const base = { valeurs: () => [], ligne: () => undefined, writeRow: () => undefined, withBulkWrites: <R>(fn: () => Promise<R>) => fn(), notifierChangement: () => undefined };
    const numerotees = creerImages({ cache, noteMediaUrl: async () => ({ url: "" }), base, nouvelId: () => `n${++n}` });
    await mkdir(join(racine, "_Images", "n2.png"));
    await expect(numerotees.enregistrerImages([{ octets: PNG, type: "image/png" }, { octets: PNG, type: "image/png" }])).rejects.toThrow(/directory/i);
    expect(readdirSync(join(racine, "_Images")).sort()).toEqual([...avant, "n2.png"].sort());

    await rm(join(racine, "_Images"), { recursive: true });
    await writeFile(join(racine, "_Images"), "pas un dossier");
    const attendu = await vaultWrite("_Images/x.png", PNG).then(() => "écrit", (e: unknown) => texteDErreur(e));
    expect(attendu).not.toBe("écrit");
    await expect(images.enregistrerImages([{ octets: PNG, type: "image/png" }])).rejects.toThrow(attendu);
  });

  it("keys that are not a plain file name are refused before anything is written", async () => {
    const { images, racine } = await monter();
    for (const cle of ["img:../x", "img:a/b", "img:.x", "img:a\\b", "img:"]) {
      await expect(images.poserImage(cle, PNG, "image/png")).rejects.toThrow(`image absente de ce dossier Velunara : ${cle}`);
      await expect(images.urlImage(cle)).rejects.toThrow("image absente");
    }
    expect(existsSync(join(racine, "x"))).toBe(false);
    expect(existsSync(join(racine, "_Images"))).toBe(false);
  });

  it("a vault copied without _Images still shows a cached picture and writes it back", async () => {
    const { images, racine, fichier } = await monter();
    await images.poserImage("img:photo.png", PNG, "image/png");
    expect(await images.urlImage("img:photo.png")).toMatch(/^velunara-asset:\/\/localhost\/.*photo\.png$/);
    await rm(join(racine, "_Images"), { recursive: true });

    expect(await images.urlImage("img:photo.png")).toBe("blob:essai/1");
    await vi.waitFor(() => expect(existsSync(fichier("_Images/photo.png"))).toBe(true));
    expect(new Uint8Array(await readFile(fichier("_Images/photo.png")))).toEqual(PNG);
    expect(await images.lireImage("img:photo.png")).toEqual(PNG);
  });

  it("lireImages reads the vault's files in one call and looks up each other key as lireImage does", async () => {
    const { images, racine } = await monter();
    const autre = new Uint8Array([7, 0, 7]);
    await images.poserImage("img:a.png", PNG, "image/png");
    await images.poserImage("img:cache.png", autre, "image/png");
    await rm(join(racine, "_Images", "cache.png"));
    const avant = harness.envois.length;
    const lues = await images.lireImages(["img:a.png", "img:cache.png", "img:nulle.png", "img:../x", "img:a.png"]);
    expect(lues).toEqual(new Map([["img:a.png", PNG], ["img:cache.png", autre]]));
    const commandes = harness.envois.slice(avant).map((r) => r.cmd);
    expect(commandes.filter((c) => c === "vault_read_many")).toHaveLength(1);
    expect(commandes).not.toContain("vault_read");
  });

  it("a local key neither in the vault nor cached fails; an older key comes from the web service and lands in the vault", async () => {
    const { images, telecharge, fichier } = await monter();
    await expect(images.urlImage("img:nulle-part.png")).rejects.toThrow("image absente de ce dossier Velunara : img:nulle-part.png");
    await expect(images.urlImage("local:ab/c")).rejects.toThrow("octets absents de cette machine : local:ab/c");
    expect(telecharge).not.toHaveBeenCalled();

    expect(await images.urlImage("notes/ancienne.png")).toMatch(/^blob:/);
    expect(telecharge).toHaveBeenCalledWith("https://media.example/notes%2Fancienne.png");
    await vi.waitFor(() => expect(existsSync(fichier("_Images/notes-ancienne.png"))).toBe(true));
  });

  it("supprimerImage forgets the cached bytes and removes the file", async () => {
    const { images, cache, fichier } = await monter();
    const cle = await images.enregistrerImage(new Blob([PNG], { type: "image/png" }));
    await images.supprimerImage(cle);
    expect(existsSync(fichier(cheminImage(cle)!))).toBe(false);
    expect(await cache.hasBlob(cle)).toBe(false);
    expect(await images.lireImage(cle)).toBeNull();
    await images.supprimerImage(cle);
  });
});

describe("repairImageKeys", () => {
  const asset = (nom: string) => `velunara-asset://localhost/${encodeURIComponent(`/home/u/Velunara/_Images/${nom}`)}`;

  it("turns an asset address into a key, once; a hostile file name adds no attribute", async () => {
    const { images, f } = await monter();
    const hostile = `a" onerror="alert(1).png`;
    await f.base.writeRow("notes", "n1", {
      deck_id: "d",
      type: "basic",
      fields: { front: `<p>Cœur</p><img src="${asset("schéma 1.png")}">`, back: "sans image", extra: 3 },
    } as never);
    await f.base.writeRow("notes", "n2", { deck_id: "d", type: "basic", fields: { front: `<img alt="" src="${asset(hostile)}">` } } as never);
    await f.base.writeRow("notes", "n3", { deck_id: "d", type: "basic", fields: { front: `<img data-mkey="img:k.png" src="${asset("k.png")}">` } } as never);
    const changements = f.changements();

    expect(await images.repairImageKeys()).toBe(2);
    expect(f.changements()).toBeGreaterThan(changements);
    const champs = (id: string) => f.base.localDB.getSync("notes", id)!.fields as Record<string, unknown>;
    const img = (html: unknown) => {
      const t = document.createElement("template");
      t.innerHTML = String(html);
      return t.content.querySelector("img")!;
    };
    expect(champs("n1").back).toBe("sans image");
    expect(champs("n1").extra).toBe(3);
    expect(String(champs("n1").front)).toContain("<p>Cœur</p>");
    expect(img(champs("n1").front).getAttributeNames()).toEqual(["data-mkey"]);
    expect(img(champs("n1").front).getAttribute("data-mkey")).toBe("img:schéma 1.png");
    const h = img(champs("n2").front);
    expect(h.getAttributeNames().sort()).toEqual(["alt", "data-mkey"]);
    expect(h.getAttribute("data-mkey")).toBe(`img:${hostile}`);
    expect(img(champs("n3").front).getAttribute("src")).toBe(asset("k.png"));

    expect(await images.repairImageKeys()).toBe(0);
  });

  it("a note edited while the notes are read keeps its edit, and is repaired as it now stands", async () => {
    const { images, f } = await monter();
    await f.base.writeRow("notes", "n1", { deck_id: "d", type: "basic", fields: { front: `<img src="${asset("a.png")}">`, back: "avant" } } as never);
    await f.base.writeRow("notes", "n2", { deck_id: "d", type: "basic", fields: { front: `<img src="${asset("b.png")}">` } } as never);
    await f.base.writeRow("notes", "n3", { deck_id: "d", type: "basic", fields: { front: "rien" } } as never);
    pendantLaLecture.push(
      () => void f.base.writeRow("notes", "n1", { fields: { front: `<img src="${asset("a.png")}">`, back: "après" } } as never),
      () => void f.base.writeRow("notes", "n2", { fields: { front: "sans image désormais" } } as never),
      () => void f.base.writeRow("notes", "n3", { fields: { front: `<img src="${asset("c.png")}">` } } as never),
    );

    expect(await images.repairImageKeys()).toBe(1);
    const champs = (id: string) => f.base.localDB.getSync("notes", id)!.fields as Record<string, unknown>;
    expect(champs("n1").back).toBe("après");
    expect(champs("n1").front).toBe(`<img data-mkey="img:a.png">`);
    expect(champs("n2").front).toBe("sans image désormais");
    // Not read by this pass: the next one repairs it.
    expect(champs("n3").front).toBe(`<img src="${asset("c.png")}">`);
    expect(await images.repairImageKeys()).toBe(1);
  });

  it("leaves a name that would leave _Images alone", async () => {
    const { images, f } = await monter();
    const html = `<img src="${asset(".cache")}"><img src="https://ailleurs.example/_Images/x.png?v=1">`;
    await f.base.writeRow("notes", "n1", { deck_id: "d", type: "basic", fields: { front: html } } as never);
    expect(await images.repairImageKeys()).toBe(0);
    expect((f.base.localDB.getSync("notes", "n1")!.fields as Record<string, unknown>).front).toBe(html);
  });
});
