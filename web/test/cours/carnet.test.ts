// Notebook files (mistake captures and attachments) against the real native
// file commands: where they land, free names, removal, reading back from the
// vault or the blob cache, and the paths the page refuses to act on.
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { cleErreur, clePiece } from "../../src/cours";
import { installerTransport } from "../../src/lib/shell";
import { installerHarness, type Harness } from "../harness";
import { arbreCardio, banc, fermerBancs } from "./outils";

let harness: Harness;
let espions: MockInstance[] = [];

beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
beforeEach(() => {
  espions = [vi.spyOn(console, "error").mockImplementation(() => undefined), vi.spyOn(console, "warn").mockImplementation(() => undefined)];
});
afterEach(async () => {
  await fermerBancs();
  for (const e of espions) e.mockRestore();
});

const png = (texte: string): Blob => new Blob([texte], { type: "image/png" });
const CARNET = "Cours/2024-2025/S1/Cardio/Insuffisance/_Carnet";

describe("storing", () => {
  it("writes a capture into the chapter's notebook folder, then a second one under a free name", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    const dest = { subjectId: t.cardio, chapterId: t.insuffisance };
    const id = "3fa85f64-5717-4562-b3fc-2c963f66afa6";
    await b.carnet.rangerFichierCarnet({ cle: cleErreur(id), blob: png("un"), dest, nom: "p12-3fa85f64", ext: "png" });
    await b.carnet.rangerFichierCarnet({ cle: cleErreur("autre"), blob: png("deux"), dest, nom: "p12-3fa85f64", ext: "png" });
    expect(await b.lire(`${CARNET}/p12-3fa85f64.png`)).toBe("un");
    expect(await b.lire(`${CARNET}/p12-3fa85f64-2.png`)).toBe("deux");
    expect(await b.carnet.carnetFiles.lire()).toEqual({
      [`err:${id}`]: `${CARNET}/p12-3fa85f64.png`,
      "err:autre": `${CARNET}/p12-3fa85f64-2.png`,
    });
    expect(b.blobs.contenu.has(`err:${id}`)).toBe(true);
  });

  it("names an attachment through safe names and keeps only letters and digits of its extension", async () => {
    const b = await banc(harness);
    await b.carnet.rangerFichierCarnet({ cle: clePiece("a"), blob: png("pdf"), dest: {}, nom: "Schéma: annexe", ext: "pdf" });
    await b.carnet.rangerFichierCarnet({ cle: clePiece("b"), blob: png("x"), dest: {}, nom: "../../x", ext: "p/../d f" });
    await b.carnet.rangerFichierCarnet({ cle: clePiece("c"), blob: png("y"), dest: {}, nom: "sans", ext: "" });
    expect(await b.carnet.carnetFiles.lire()).toEqual({
      "att:a": "Cours/Sans matière/_Carnet/Schéma- annexe.pdf",
      "att:b": "Cours/Sans matière/_Carnet/-..-x.pdf",
      "att:c": "Cours/Sans matière/_Carnet/sans",
    });
    expect(await b.lire("Cours/Sans matière/_Carnet/Schéma- annexe.pdf")).toBe("pdf");
  });

  it("keeps the bytes in the blob cache only when the disk refuses", async () => {
    const b = await banc(harness);
    await b.deposer("Cours/Sans matière/_Carnet", "un fichier à la place du dossier");
    await expect(
      b.carnet.rangerFichierCarnet({ cle: cleErreur("x"), blob: png("capture"), dest: {}, nom: "p1-x", ext: "png" }),
    ).resolves.toBeUndefined();
    expect(await b.carnet.carnetFiles.lire()).toEqual({});
    expect(b.blobs.contenu.has("err:x")).toBe(true);
    expect(espions[0]).toHaveBeenCalledWith("[carnet] écriture disque impossible, le cache local prend le relais", expect.anything());
  });
});

describe("reading back and removing", () => {
  it("shows the vault file, else the cached bytes, else asks the web service, else fails", async () => {
    const b = await banc(harness);
    await b.carnet.rangerFichierCarnet({ cle: cleErreur("x"), blob: png("capture"), dest: {}, nom: "p1-x", ext: "png" });
    const absolu = join(b.racine, "Cours", "Sans matière", "_Carnet", "p1-x.png");
    expect(await b.carnet.urlFichierCarnet(cleErreur("x"))).toBe(`velunara-asset://localhost/${encodeURIComponent(absolu)}`);
    expect(await (await b.carnet.lireFichierCarnet(cleErreur("x"), "image/png"))?.text()).toBe("capture");
    await b.carnet.ouvrirFichierCarnet(cleErreur("x"));
    expect(harness.envois.at(-1)).toMatchObject({ cmd: "plugin:opener|open_path", args: { path: absolu } });

    // The file has not arrived on this device.
    await harness.appeler("vault_remove", { rel: "Cours/Sans matière/_Carnet/p1-x.png" });
    expect(await b.carnet.urlFichierCarnet(cleErreur("x"))).toBe("blob:essai/err:x");
    const blob = await b.carnet.lireFichierCarnet(cleErreur("x"), "image/png");
    expect([await blob?.text(), blob?.type]).toEqual(["capture", "image/png"]);

    expect(await b.carnet.urlFichierCarnet(cleErreur("ailleurs"), "media/cle-1")).toBe("blob:essai/err:ailleurs");
    expect(b.blobs.demandes).toEqual(["media/cle-1"]);
    await expect(b.carnet.urlFichierCarnet(cleErreur("rien"))).rejects.toThrow("octets absents de cette machine : err:rien");
    expect(await b.carnet.lireFichierCarnet(cleErreur("rien"), "image/png")).toBeNull();
  });

  it("removes the file and its entry, and keeps the cached copy", async () => {
    const b = await banc(harness);
    const t = await arbreCardio(b);
    await b.carnet.rangerFichierCarnet({ cle: cleErreur("x"), blob: png("c"), dest: { chapterId: t.insuffisance }, nom: "p1", ext: "png" });
    await b.carnet.oublierFichierCarnet(cleErreur("x"));
    expect(b.existe(`${CARNET}/p1.png`)).toBe(false);
    expect(await b.carnet.carnetFiles.lire()).toEqual({});
    await b.fenetre.base.flushLocalWrites();
    expect(await b.acces.getMeta("carnetFiles")).toEqual({});
    expect(b.blobs.contenu.has("err:x")).toBe(true);
  });

  it("acts on no notebook path outside a _Carnet folder, whatever the store says", async () => {
    const b = await banc(harness);
    await b.deposer("Cours/Cardio/T/T.pdf", "un cours");
    await b.deposer("Cours/Cardio/_Carnet/sous/x.png", "dans un sous-dossier");
    await b.acces.setMeta("carnetFiles", {
      "err:cours": "Cours/Cardio/T/T.pdf",
      "err:dossier": "Cours/Cardio/_Carnet",
      "err:racine": "Cours",
      "err:sous": "Cours/Cardio/_Carnet/sous",
    });
    for (const cle of ["err:cours", "err:dossier", "err:racine", "err:sous"]) await b.carnet.oublierFichierCarnet(cle);
    expect(await b.lire("Cours/Cardio/T/T.pdf")).toBe("un cours");
    expect(await b.lire("Cours/Cardio/_Carnet/sous/x.png")).toBe("dans un sous-dossier");
    expect(await b.carnet.urlFichierCarnet("err:cours").catch((e: Error) => e.message)).toBe(
      "octets absents de cette machine : err:cours",
    );
  });
});
