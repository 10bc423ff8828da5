// Reading a document by ranges: the length taken from the first answer's
// Content-Range, reads of [a, b) as "bytes=a-(b-1)", servers that answer the
// whole file, blobs read by slices, and refusals.
import { describe, expect, it } from "vitest";
import { longueurDeContentRange, ouvrirOctets, TAILLE_MORCEAU, type Lecteur } from "../../../src/cours/lecteur/octets";

const fichier = Uint8Array.from({ length: 200_000 }, (_, i) => (i * 7) % 251);

/** A server of `fichier` that honours single ranges as the asset scheme does; it notes every Range asked. */
function serveur(honoreLesPlages = true) {
  const demandes: Array<string | null> = [];
  const lecteur: Lecteur = async (_adresse, init) => {
    const plage = new Headers(init?.headers).get("Range");
    demandes.push(plage);
    const m = /^bytes=(\d+)-(\d+)$/.exec(plage ?? "");
    if (!m || !honoreLesPlages) return new Response(fichier.slice(), { status: 200 });
    const [a, b] = [Number(m[1]), Math.min(Number(m[2]), fichier.length - 1)];
    return new Response(fichier.slice(a, b + 1), { status: 206, headers: { "Content-Range": `bytes ${a}-${b}/${fichier.length}` } });
  };
  return { lecteur, demandes };
}

describe("ouvrirOctets", () => {
  it("reads the first chunk, takes the length from it, then reads only the ranges asked", async () => {
    const { lecteur, demandes } = serveur();
    const source = await ouvrirOctets("velunara-asset://localhost/x.pdf", lecteur);
    expect(source.taille).toBe(200_000);
    expect(source.debut).toEqual(fichier.slice(0, TAILLE_MORCEAU));
    expect(await source.lire(131072, 196608)).toEqual(fichier.slice(131072, 196608));
    expect(demandes).toEqual([`bytes=0-${TAILLE_MORCEAU - 1}`, "bytes=131072-196607"]);
  });

  it("takes a full answer as the whole file and asks nothing more", async () => {
    const { lecteur, demandes } = serveur(false);
    const source = await ouvrirOctets("velunara-asset://localhost/x.pdf", lecteur);
    expect(source.taille).toBe(200_000);
    expect(await source.lire(70000, 70010)).toEqual(fichier.slice(70000, 70010));
    expect(demandes).toHaveLength(1);
  });

  it("reads a blob by slices", async () => {
    const blob = new Blob([fichier]);
    const source = await ouvrirOctets("blob:velunara://app/1", async () => new Response(blob));
    expect(source.taille).toBe(200_000);
    expect(await source.lire(199_990, 200_000)).toEqual(fichier.slice(199_990));
  });

  it("fails on a refused file, and reads an empty one as empty", async () => {
    await expect(ouvrirOctets("x", async () => new Response("fichier hors de la portée", { status: 403 }))).rejects.toThrow(/403/);
    expect((await ouvrirOctets("x", async () => new Response(null, { status: 416 }))).taille).toBe(0);
  });
});

it.each<[string | null, number | null]>([
  ["bytes 0-65535/1234567", 1234567],
  ["bytes */5000", 5000],
  ["Bytes 10-20 / 30", 30],
  ["bytes 0-65535/*", null],
  ["octets 0-1/2", null],
  [null, null],
])("Content-Range %j gives the length %j", (valeur, attendu) => {
  expect(longueurDeContentRange(valeur)).toBe(attendu);
});
