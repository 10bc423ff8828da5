// @vitest-environment jsdom
// The window's own channel: requests as DOM events, answers and shell events
// coming back as strings, as the program's shell sends them.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  adresseAsset,
  argumentOctets,
  envoyerDAvance,
  PIECE_CORPS_BINAIRE,
  creerFenetre,
  ecouterEvenement,
  emettre,
  estDansLeShell,
  etiquetteFenetre,
  fermerFenetreCourante,
  installerTransport,
  invoke,
  invokeTexte,
} from "../../src/lib/shell";
import { isDesktop, vaultWrite, vaultWriteMany } from "../../src/lib/bridge";

type Repondeur = (requete: { id: number; cmd: string; args: Record<string, unknown> }) => string | null;

// A stand-in for the shell's isolated world: reads each request and answers it.
let repondeur: Repondeur = () => null;
const requetes: unknown[] = [];
function surRequete(e: Event): void {
  const requete = JSON.parse((e as CustomEvent<string>).detail) as Parameters<Repondeur>[0];
  requetes.push(requete);
  const reponse = repondeur(requete);
  if (reponse !== null) setTimeout(() => document.dispatchEvent(new CustomEvent("velunara:reponse", { detail: reponse })), 0);
}
function evenement(detail: string): void {
  document.dispatchEvent(new CustomEvent("velunara:evenement", { detail }));
}

beforeEach(() => {
  Object.defineProperty(window, "__VELUNARA__", { value: { label: "fenetre-abc-0" }, configurable: true });
  document.addEventListener("velunara:requete", surRequete);
  requetes.length = 0;
});

afterEach(() => {
  installerTransport(null);
  document.removeEventListener("velunara:requete", surRequete);
  delete (window as { __VELUNARA__?: unknown }).__VELUNARA__;
});

describe("inside the program", () => {
  it("knows it, and its window label", () => {
    expect(estDansLeShell()).toBe(true);
    expect(isDesktop()).toBe(true);
    expect(etiquetteFenetre()).toBe("fenetre-abc-0");
  });

  it("matches answers to requests by id, whatever their order", async () => {
    const tenus: Array<() => void> = [];
    repondeur = ({ id, cmd }) => {
      const reponse = cmd === "lent" ? `${id}\no\n{"a":[1,"é\\n"]}` : `${id}\ne\nvault non ouvert : x\ny`;
      tenus.push(() => document.dispatchEvent(new CustomEvent("velunara:reponse", { detail: reponse })));
      return null;
    };
    const lent = invoke("lent", { k: 1 });
    const rapide = invoke("rapide");
    expect(requetes).toEqual([
      { id: expect.any(Number), cmd: "lent", args: { k: 1 } },
      { id: expect.any(Number), cmd: "rapide", args: {} },
    ]);
    tenus[1]();
    tenus[0]();
    await expect(rapide).rejects.toBe("vault non ouvert : x\ny");
    await expect(lent).resolves.toEqual({ a: [1, "é\n"] });
  });

  it("sends arguments given as JSON text as the request that text stands for", async () => {
    const details: string[] = [];
    const noter = (e: Event): void => void details.push((e as CustomEvent<string>).detail);
    document.addEventListener("velunara:requete", noter);
    repondeur = ({ id }) => `${id}\no\n3`;
    const texte = '{"ecriture":2,"stmts":[{"sql":"S \\"x\\"","rows":[["é\\n\u2028",-1.5e-7],[null]]}]}';
    try {
      await expect(invokeTexte("db_write_chunk", texte)).resolves.toBe(3);
    } finally {
      document.removeEventListener("velunara:requete", noter);
    }
    expect(details).toEqual([JSON.stringify({ id: (requetes[0] as { id: number }).id, cmd: "db_write_chunk", args: JSON.parse(texte) as unknown })]);
    expect(JSON.stringify(JSON.parse(texte))).toBe(texte);
  });

  it("rejects an answer it cannot read and ignores answers to nobody", async () => {
    repondeur = ({ id }) => `${id}\no\n{pas du json`;
    document.dispatchEvent(new CustomEvent("velunara:reponse", { detail: "999\no\nnull" }));
    await expect(invoke("x")).rejects.toMatch(/^réponse illisible/);
  });

  it("gives a text answered as a string exactly as it follows the reply's header, whatever it holds", async () => {
    const cas = ["", '{"ops":[{"t":"é\\"\n"}]}', "\u0000\n\nt\n\"\\\u2028 𝄞", "null", "999\no\n[1]"];
    for (const texte of cas) {
      repondeur = ({ id }) => `${id}\nt\n${texte}`;
      await expect(invoke("texte")).resolves.toBe(texte);
    }
  });

  it("gives a byte body sent in base64 as its exact bytes, and rejects one it cannot read", async () => {
    // Every byte value, at lengths that leave 0, 1 and 2 bytes past the last group of three.
    const cas = [0, 1, 2, 3, 256, 257, 70_001].map((n) => new Uint8Array(n).map((_, i) => (i * 131 + 7) % 256));
    for (const octets of cas) {
      repondeur = ({ id }) => `${id}\ny\n${Buffer.from(octets).toString("base64")}`;
      const recu = await invoke("octets");
      expect(recu).toBeInstanceOf(ArrayBuffer);
      expect(new Uint8Array(recu as ArrayBuffer)).toEqual(octets);
    }
    repondeur = ({ id }) => `${id}\ny\n%%pas du base64%%`;
    await expect(invoke("octets")).rejects.toMatch(/^réponse illisible/);
  });

  it("sends the shell services with their keys", async () => {
    repondeur = ({ id }) => `${id}\no\nnull`;
    await emettre("velunara:pont", { ops: [] });
    await creerFenetre({ label: "fenetre-1", url: "/?fenetre=route", title: "T", width: 1100, height: 900, resizable: true, dragDropEnabled: false });
    await fermerFenetreCourante();
    expect(requetes.map((r) => ({ ...(r as object), id: 0 }))).toEqual([
      { id: 0, cmd: "plugin:event|emit", args: { event: "velunara:pont", payload: { ops: [] } } },
      { id: 0, cmd: "plugin:webview|create_webview_window",
        args: { label: "fenetre-1", url: "/?fenetre=route", title: "T", width: 1100, height: 900, resizable: true, dragDropEnabled: false } },
      { id: 0, cmd: "plugin:window|close", args: {} },
    ]);
  });

  it("delivers shell events to their listeners until they stop", async () => {
    const recus: unknown[] = [];
    const autres: unknown[] = [];
    const arreter = await ecouterEvenement("velunara:pont", (charge) => recus.push(charge));
    const arreterAutre = await ecouterEvenement("velunara:autre", (charge) => autres.push(charge));
    evenement('velunara:pont\n{"recharge":true,"origine":"a\\nb"}');
    evenement("velunara:pont\n{illisible");
    evenement("velunara:autre\n42");
    arreter();
    evenement("velunara:pont\n1");
    expect(recus).toEqual([{ recharge: true, origine: "a\nb" }]);
    expect(autres).toEqual([42]);
    arreterAutre();
  });
});

describe("byte arguments sent ahead as binary bodies", () => {
  /** Answers reservations with numbered addresses and keeps what each POST carried. */
  /** The bodies as they were handed to fetch, views or copies, in the order sent. */
  let bruts: Uint8Array[] = [];
  function corpsRecus(refuser?: number): Map<string, Uint8Array> {
    const recus = new Map<string, Uint8Array>();
    let n = 0;
    bruts = [];
    repondeur = ({ id, cmd }) => (cmd === "plugin:corps|reserver" ? `${id}\no\n"a${n++}"` : null);
    vi.stubGlobal("fetch", async (url: string, init: { body: Uint8Array }) => {
      const adresse = decodeURIComponent(url.slice("/__corps/".length));
      if (adresse === `a${refuser}`) return new Response("corps incomplet", { status: 400 });
      bruts.push(init.body);
      recus.set(adresse, init.body.slice());
      return new Response("");
    });
    return recus;
  }
  afterEach(() => vi.unstubAllGlobals());

  it("sends a large argument as pieces whose addresses, in order, give back its bytes; a small one as one body or numbers", async () => {
    const recus = corpsRecus();
    // [size, piece asked for]: the vault's writes of many files ask for pieces of 2 MiB.
    const cas: [number, number?][] = [[100], [70_000], [PIECE_CORPS_BINAIRE], [2 * PIECE_CORPS_BINAIRE + 3], [(5 << 20) + 1, 2 << 20]];
    for (const [taille, piece = PIECE_CORPS_BINAIRE] of cas) {
      const octets = new Uint8Array(taille);
      for (let i = 0; i < taille; i++) octets[i] = (i * 7 + (i >> 16)) & 0xff;
      const arg = await argumentOctets(octets, piece);
      if (taille < 65_536) {
        expect(arg).toEqual(Array.from(octets));
        continue;
      }
      const { corps } = arg as { corps: string | string[] };
      const adresses = typeof corps === "string" ? [corps] : corps;
      expect(adresses.length).toBe(Math.ceil(taille / piece));
      for (const a of adresses) expect(recus.get(a)!.length).toBeLessThanOrEqual(piece);
      const joints = new Uint8Array(taille);
      let p = 0;
      for (const a of adresses) {
        joints.set(recus.get(a)!, p);
        p += recus.get(a)!.length;
      }
      expect(p).toBe(taille);
      expect(Buffer.compare(joints, octets)).toBe(0);
    }
  });

  it("writes a large file in bodies of 2 MiB, which vault_write names in order", async () => {
    const recus = corpsRecus();
    const reserver = repondeur;
    repondeur = (r) => (r.cmd === "vault_write" ? `${r.id}\no\n"/coffre/Exports/x.zip"` : reserver(r));
    const octets = new Uint8Array((5 << 20) + 1);
    for (let i = 0; i < octets.length; i++) octets[i] = (i * 13 + (i >> 12)) & 0xff;
    expect(await vaultWrite("Exports/x.zip", octets)).toBe("/coffre/Exports/x.zip");
    const ecriture = requetes.find((r) => (r as { cmd: string }).cmd === "vault_write") as { args: { rel: string; bytes: { corps: string[] } } };
    expect(ecriture.args.rel).toBe("Exports/x.zip");
    const adresses = ecriture.args.bytes.corps;
    expect(adresses).toHaveLength(3);
    const joints = Buffer.concat(adresses.map((a) => recus.get(a)!));
    for (const a of adresses) expect(recus.get(a)!.length).toBeLessThanOrEqual(2 << 20);
    expect(Buffer.compare(joints, octets)).toBe(0);
  });

  it("writes many files in bodies of 2 MiB that give back their bytes in order, made as they go rather than from one buffer of them all", async () => {
    const recus = corpsRecus();
    const reserver = repondeur;
    repondeur = (r) => (r.cmd === "vault_write_many" ? `${r.id}\no\n{"ecrits":13,"echecs":[]}` : reserver(r));
    const tailles = [(3 << 19) + 7, 1 << 19, (3 << 20) + 1, ...Array.from({ length: 10 }, (_, k) => 20_000 + k)];
    const fichiers = tailles.map((n, k) => ({ rel: `_Images/${k}.png`, bytes: Uint8Array.from({ length: n }, (_, i) => (i * (k + 5) + (i >> 11)) & 0xff) }));
    expect(await vaultWriteMany(fichiers)).toEqual({ ecrits: 13, echecs: [] });
    const ecriture = requetes.find((r) => (r as { cmd: string }).cmd === "vault_write_many") as {
      args: { rels: string[]; tailles: number[]; bytes: { corps: string[] } };
    };
    expect(ecriture.args.rels).toEqual(fichiers.map((f) => f.rel));
    expect(ecriture.args.tailles).toEqual(tailles);
    const adresses = ecriture.args.bytes.corps;
    expect(Buffer.compare(Buffer.concat(adresses.map((a) => recus.get(a)!)), Buffer.concat(fichiers.map((f) => f.bytes)))).toBe(0);
    // Each body is a view on a file's own bytes or a buffer of its own of 2 MiB at most.
    for (const b of bruts) {
      expect(b.byteLength).toBeLessThanOrEqual(2 << 20);
      expect(b.buffer.byteLength <= 2 << 20 || fichiers.some((f) => f.bytes.buffer === b.buffer)).toBe(true);
    }
  });

  /** An archive as its writer leaves it: segments larger than a body, headers of a few bytes, an empty piece. */
  function piecesDArchive(): Uint8Array[] {
    const tailles = [(3 << 20) + 5, 30, 100_000, (2 << 20) - 10, 1, 0, 5 << 20];
    return tailles.map((n, k) => Uint8Array.from({ length: n }, (_, i) => (i * (k + 3) + (i >> 13)) & 0xff));
  }

  it("writes an archive given as pieces in bodies of 2 MiB at most that give back its bytes in order, a large piece sent as views on it", async () => {
    const recus = corpsRecus();
    const reserver = repondeur;
    repondeur = (r) => (r.cmd === "vault_write" ? `${r.id}\no\n"/coffre/Exports/p.zip"` : reserver(r));
    const pieces = piecesDArchive();
    expect(await vaultWrite("Exports/p.zip", pieces)).toBe("/coffre/Exports/p.zip");
    const ecriture = requetes.find((r) => (r as { cmd: string }).cmd === "vault_write") as { args: { rel: string; bytes: { corps: string[] } } };
    const adresses = ecriture.args.bytes.corps;
    for (const a of adresses) expect(recus.get(a)!.length).toBeLessThanOrEqual(2 << 20);
    expect(Buffer.compare(Buffer.concat(adresses.map((a) => recus.get(a)!)), Buffer.concat(pieces))).toBe(0);
    // A large piece's full bodies are views on its own bytes, never copies; the
    // first one's tail shares a body with the small pieces after it, the
    // last one's goes alone.
    expect([pieces[0]!, pieces[6]!].map((grande) => bruts.filter((b) => b.buffer === grande.buffer).length)).toEqual([1, 3]);
    expect(adresses).toHaveLength(6);
  });

  it.each([
    // [case, time since sent ahead, bodies of each large piece's buffer sent, bodies named]
    ["names the bodies of pieces sent ahead instead of sending them again", 0, [2, 3], 7],
    ["sends again a piece sent ahead too long ago", 31_000, [3, 6], 6],
  ])("%s", async (_, attente, envois, nombre) => {
    const recus = corpsRecus();
    const reserver = repondeur;
    repondeur = (r) => (r.cmd === "vault_write" ? `${r.id}\no\n"/coffre/Exports/p.zip"` : reserver(r));
    const pieces = piecesDArchive();
    const maintenant = Date.now();
    vi.spyOn(Date, "now").mockReturnValue(maintenant);
    // The two large pieces, in the order a deflate's segments may come; a view is sent as a piece of its own.
    envoyerDAvance(pieces[6]!, 2 << 20);
    envoyerDAvance(pieces[0]!, 2 << 20);
    await vi.waitFor(() => expect(bruts.length).toBe(5));
    vi.spyOn(Date, "now").mockReturnValue(maintenant + attente);
    expect(await vaultWrite("Exports/p.zip", pieces)).toBe("/coffre/Exports/p.zip");
    const ecriture = requetes.find((r) => (r as { cmd: string }).cmd === "vault_write") as { args: { bytes: { corps: string[] } } };
    const adresses = ecriture.args.bytes.corps;
    expect(Buffer.compare(Buffer.concat(adresses.map((a) => recus.get(a)!)), Buffer.concat(pieces))).toBe(0);
    for (const a of adresses) expect(recus.get(a)!.length).toBeLessThanOrEqual(2 << 20);
    // Sent ahead, a large piece's bodies are its own (its tail shares none), sent once; too old, the
    // write sends it again as it sends any piece.
    expect([pieces[0]!, pieces[6]!].map((grande) => bruts.filter((b) => b.buffer === grande.buffer).length)).toEqual(envois);
    expect(adresses).toHaveLength(nombre);
    vi.restoreAllMocks();
  });

  it("sends the whole write again, once, when a body sent ahead had expired before the write named it", async () => {
    const recus = corpsRecus();
    const reserver = repondeur;
    let ecritures = 0;
    // The first write is refused as the native side refuses an expired body; the second is written.
    repondeur = (r) =>
      r.cmd === "vault_write"
        ? ++ecritures === 1
          ? `${r.id}\ne\ncorps introuvable : adresse inconnue, expirée ou déjà utilisée`
          : `${r.id}\no\n"/coffre/Exports/p.zip"`
        : reserver(r);
    const pieces = piecesDArchive();
    envoyerDAvance(pieces[0]!, 2 << 20);
    await vi.waitFor(() => expect(bruts.length).toBe(2));
    expect(await vaultWrite("Exports/p.zip", pieces)).toBe("/coffre/Exports/p.zip");
    const [premiere, seconde] = requetes.filter((r) => (r as { cmd: string }).cmd === "vault_write") as { args: { bytes: { corps: string[] } } }[];
    expect(ecritures).toBe(2);
    // The second names none of the first's addresses and gives back the archive's bytes.
    expect(seconde!.args.bytes.corps.filter((a) => premiere!.args.bytes.corps.includes(a))).toEqual([]);
    expect(Buffer.compare(Buffer.concat(seconde!.args.bytes.corps.map((a) => recus.get(a)!)), Buffer.concat(pieces))).toBe(0);
    // Any other refusal is the write's answer, not tried again.
    ecritures = 0;
    repondeur = (r) => (r.cmd === "vault_write" ? (++ecritures, `${r.id}\ne\nespace disque insuffisant`) : reserver(r));
    envoyerDAvance(pieces[6]!, 2 << 20);
    await expect(vaultWrite("Exports/p.zip", pieces)).rejects.toBe("espace disque insuffisant");
    expect(ecritures).toBe(1);
  });

  it("refuses the whole write when one body of the pieces is refused, before the write is asked", async () => {
    corpsRecus(2);
    const reserver = repondeur;
    repondeur = (r) => (r.cmd === "vault_write" ? `${r.id}\no\n"/coffre/Exports/p.zip"` : reserver(r));
    await expect(vaultWrite("Exports/p.zip", piecesDArchive())).rejects.toThrow("corps incomplet");
    expect(requetes.some((r) => (r as { cmd: string }).cmd === "vault_write")).toBe(false);
  });

  it("fails with the shell's text when a piece is refused", async () => {
    corpsRecus(1);
    await expect(argumentOctets(new Uint8Array(3 * PIECE_CORPS_BINAIRE))).rejects.toBe("corps incomplet");
  });
});

describe("outside the program", () => {
  it("says so and refuses calls at once instead of waiting forever", async () => {
    delete (window as { __VELUNARA__?: unknown }).__VELUNARA__;
    expect(estDansLeShell()).toBe(false);
    expect(etiquetteFenetre()).toBeNull();
    await expect(invoke("vault_current")).rejects.toMatch(/vault_current/);
    expect(requetes).toEqual([]);
  });
});

it("makes asset addresses that survive any character of the path", () => {
  expect(adresseAsset("/home/u/Études/a b#1?.pdf")).toBe(
    "velunara-asset://localhost/%2Fhome%2Fu%2F%C3%89tudes%2Fa%20b%231%3F.pdf",
  );
});
