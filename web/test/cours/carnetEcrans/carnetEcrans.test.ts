// The rules of the notebook and attachment screens: the draft and its save
// over the real store and vault, the review queue, attached files' labels and
// extensions, voice memos, link addresses, and pictures from a drop, a paste
// or the clipboard.
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { creerMagasin, type Magasin, type NouvelleErreur } from "../../../src/cours/annotations";
import { creerBrouillon } from "../../../src/cours/carnetEcrans/brouillon";
import { imageDuPressePapiers, imageDuTransfert } from "../../../src/cours/carnetEcrans/images";
import {
  adresseWeb,
  extensionImage,
  fileDeReprise,
  libelleEtExtension,
  libellePhotoCollee,
  memoAGarder,
} from "../../../src/cours/carnetEcrans/regles";
import { installerTransport } from "../../../src/lib/shell";
import { installerHarness, type Harness } from "../../harness";
import { banc, fermerBancs, type Banc } from "../outils";

let harness: Harness;
const magasins: Magasin[] = [];
beforeAll(async () => {
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
afterEach(async () => {
  for (const m of magasins.splice(0)) m.arreter();
  await fermerBancs();
  vi.restoreAllMocks();
});

async function monter(debut = Date.UTC(2025, 0, 15, 8)) {
  const b: Banc = await banc(harness);
  const base = b.fenetre.base;
  const horloge = { ms: debut };
  const m = creerMagasin({
    getSync: (table, id) => base.localDB.getSync(table, id),
    valeurs: (table) => base.localDB.valeurs(table),
    taille: (table) => base.localDB.count(table),
    writeRow: (table, id, patch) => base.writeRow(table, id, patch),
    removeRow: (table, id) => base.removeRow(table, id),
    nouvelId: () => base.nouvelId(),
    maintenant: () => horloge.ms,
    ecouterChangements: b.acces.ecouterChangements,
    rangerFichierCarnet: (f) => b.carnet.rangerFichierCarnet(f),
    oublierFichierCarnet: (cle) => b.carnet.oublierFichierCarnet(cle),
  });
  magasins.push(m);
  return { b, m, horloge };
}

function brouillonSur(ajouter: (e: NouvelleErreur) => Promise<string>) {
  const liberes: string[] = [];
  let n = 0;
  const br = creerBrouillon({
    ajouterErreur: ajouter,
    contexte: () => ({ documentId: "doc", subjectId: null, chapterId: null }),
    apercu: () => `blob:${++n}`,
    liberer: (u) => liberes.push(u),
    surChangement: () => undefined,
  });
  return { br, liberes };
}

describe("the notebook draft", () => {
  it("adds a draft holding only a picture under the default title, then empties it and releases the preview", async () => {
    const { b, m } = await monter();
    await b.ecrire("documents", "doc", { title: "Poly ECG" });
    const { br, liberes } = brouillonSur(m.ajouterErreur);
    expect(await br.enregistrer()).toBe(false);
    br.joindreCapture(new Blob(["un"], { type: "image/png" }), 3);
    br.joindreCapture(new Blob(["deux"], { type: "image/png" }), 4);
    expect(liberes).toEqual(["blob:1"]);
    expect(await br.enregistrer()).toBe(true);
    expect(liberes).toEqual(["blob:1", "blob:2"]);
    expect(br.lire().brouillon).toMatchObject({ titre: "", page: null, image: null });
    const [e] = m.listerErreurs({ documentId: "doc" });
    expect(e).toMatchObject({ titre: "Poly ECG — p. 4", page: 4, avecImage: true });
  });

  it("refuses a second save while one runs, and keeps the draft with its reason when the save fails", async () => {
    let finir: (id: string) => void = () => undefined;
    const appels: NouvelleErreur[] = [];
    const lent = brouillonSur((e) => (appels.push(e), new Promise<string>((r) => (finir = r))));
    lent.br.majBrouillon({ titre: "Signe de Harzer" });
    const premier = lent.br.enregistrer();
    expect(lent.br.lire().enregistrement).toBe(true);
    expect(await lent.br.enregistrer()).toBe(false);
    finir("id");
    expect(await premier).toBe(true);
    expect(appels.map((a) => a.titre)).toEqual(["Signe de Harzer"]);

    const echoue = brouillonSur(() => Promise.reject(new Error("Disque plein.")));
    echoue.br.majBrouillon({ titre: "Souffle", texte: "systolique" });
    expect(await echoue.br.enregistrer()).toBe(false);
    expect(echoue.br.lire()).toMatchObject({ enregistrement: false, echec: "Disque plein.", brouillon: { titre: "Souffle", texte: "systolique" } });
  });
});

describe("the review queue", () => {
  it("lists the 30 oldest open mistakes of 31, without the archived ones", async () => {
    const { m, horloge } = await monter();
    const ids: string[] = [];
    for (let i = 0; i < 32; i++) {
      horloge.ms += 60_000;
      ids.push(await m.ajouterErreur({ titre: `e${i}`, page: 1 }));
    }
    await m.modifierErreur(ids[5]!, { statut: "archive" });
    const file = fileDeReprise(m.listerErreurs({ tout: true }));
    expect(file.map((e) => e.titre)).toEqual(ids.map((_, i) => `e${i}`).filter((t) => t !== "e5").slice(0, 30));
  });
});

describe("attachments", () => {
  it.each([
    ["TD.Corrigé.PDF", "TD.Corrigé", "pdf"],
    [".bashrc", ".bashrc", "bin"],
    ["schema", "schema", "bin"],
    ["notes.", "notes", "bin"],
  ])("file %j is labelled %j with extension %j", (nom, libelle, ext) => {
    expect(libelleEtExtension(nom)).toEqual({ libelle, ext });
  });

  it("names a pasted picture by the day and time and gives each picture type its extension", () => {
    expect(libellePhotoCollee(new Date(2025, 9, 3, 9, 5))).toBe("Photo du 03/10 09:05");
    expect(["image/jpeg", "image/gif", "image/webp", "image/heic", "image/bmp"].map(extensionImage)).toEqual(["jpg", "gif", "webp", "heic", "png"]);
  });

  it("drops a memo of 2048 bytes, keeps a longer one under its title or its length", () => {
    const octets = (n: number, type: string) => new Blob([new Uint8Array(n)], { type });
    expect(memoAGarder(octets(2048, "audio/webm"), 0.5, "")).toBeNull();
    expect(memoAGarder(octets(2049, ""), 12.4, "  ")).toEqual({ libelle: "Mémo 12 s", ext: "webm", mime: "audio/webm" });
    expect(memoAGarder(octets(4000, "audio/mp4"), 3, " Le souffle ")).toMatchObject({ libelle: "Le souffle", ext: "m4a" });
    expect(memoAGarder(octets(4000, "audio/ogg;codecs=opus"), 3, "")?.ext).toBe("ogg");
  });

  it.each([
    ["https://fr.wikipedia.org/wiki/Cœur", "https://fr.wikipedia.org/wiki/C%C5%93ur"],
    [" http://exemple.fr ", "http://exemple.fr/"],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["smb://serveur/partage", null],
    ["mailto:a@b.fr", null],
    ["pas une adresse", null],
  ])("link %j keeps %j", (adresse, garde) => {
    expect(adresseWeb(adresse)).toBe(garde);
  });
});

describe("pictures handed over", () => {
  const png = new File(["p"], "a.png", { type: "image/png" });
  const texte = new File(["t"], "a.txt", { type: "text/plain" });
  const item = (f: File) => ({ kind: "file", type: f.type, getAsFile: () => f });

  it("takes the first picture from the files, else from the items", () => {
    const transfert = (files: File[], items: ReturnType<typeof item>[]) => ({ files, items }) as unknown as DataTransfer;
    expect(imageDuTransfert(transfert([texte, png], []))).toBe(png);
    expect(imageDuTransfert(transfert([texte], [item(texte), item(png)]))).toBe(png);
    expect(imageDuTransfert(transfert([texte], [item(texte)]))).toBeNull();
    expect(imageDuTransfert(null)).toBeNull();
  });

  it("reads the first clipboard item holding a picture; a refused read gives nothing", async () => {
    const jpeg = new Blob(["j"], { type: "image/jpeg" });
    const item = (types: string[], blob: Blob) => ({ types, getType: async () => blob }) as unknown as ClipboardItem;
    const lu = await imageDuPressePapiers({ read: async () => [item(["text/plain"], texte), item(["text/html", "image/jpeg"], jpeg)] });
    expect(lu).toBe(jpeg);
    expect(await imageDuPressePapiers({ read: () => Promise.reject(new DOMException("refusé", "NotAllowedError")) })).toBeNull();
  });
});
