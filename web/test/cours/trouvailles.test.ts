// The found-files store over the real discovery of a temporary vault: one
// scan per look shared by both finders, joined looks, nothing published when
// nothing changed, sleep until the next focus, and the report's link.
import { writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { aDesTrouvailles, creerDecouverte, creerTrouvailles } from "../../src/cours";
import { lienDuBilan } from "../../src/cours/bibliotheque/PanneauTrouves";
import { SYNC_TABLE_NAMES } from "../../src/db";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { envoisDe } from "../db/outils";
import { installerHarness, type Harness } from "../harness";
import { banc, fermerBancs, fichier, type Banc } from "./outils";

let harness: Harness;
beforeAll(async () => {
  langueDEssai("fr");
  harness = await installerHarness();
});
afterAll(async () => {
  installerTransport(null);
  await harness.fermer();
});
afterEach(() => fermerBancs());

function magasin(b: Banc) {
  const base = b.fenetre.base;
  const d = creerDecouverte(b.acces, b.cours, {
    adoptionPermise: () => ({ ok: true }),
    marquerDocsArrives: async () => undefined,
    tables: SYNC_TABLE_NAMES,
    lignes: () => [],
    ecrireLigne: (t, id, p) => base.writeRow(t as "documents", id, p),
    retirerLigne: (t, id) => base.removeRow(t as "documents", id),
  });
  let focus = (): void => undefined;
  const t = creerTrouvailles({
    scanner: d.scanner,
    findUnknownCourseFiles: d.findUnknownCourseFiles,
    findChangedCourseFiles: d.findChangedCourseFiles,
    surFocus: (rappel) => void (focus = rappel),
  });
  let publications = 0;
  t.abonnerTrouvailles(() => void (publications += 1));
  return { t, publications: () => publications, focus: () => focus() };
}

describe("the found-files store", () => {
  it("looks with one scan, joins a look that runs, and publishes only what changed", async () => {
    const b = await banc(harness);
    const { t, publications } = magasin(b);
    const id = await b.cours.importDocument(fichier("connu.pdf", "", "1234"));
    const rel = (await b.cours.relForDoc(id))!;
    await b.deposer("Cours/Anatomie/os.pdf", "os");
    await b.deposer("Cours/Anatomie/Connu.pdf", "1234");

    const avant = harness.envois.length;
    const [un, deux] = await Promise.all([t.chercherTrouvailles(), t.chercherTrouvailles()]);
    expect(un).toBe(deux);
    expect(envoisDe(harness, "vault_scan", avant)).toHaveLength(1);
    expect(un.nouveaux.map((f) => f.rel)).toEqual(["Cours/Anatomie/os.pdf"]);
    expect(un.doublons.map((f) => f.doublon?.genre)).toEqual(["connu"]);
    expect(publications()).toBe(1);

    await t.chercherTrouvailles();
    expect(publications()).toBe(1);

    await writeFile(join(b.racine, ...rel.split("/")), "123456");
    const apres = await t.chercherTrouvailles();
    expect(apres.modifies.map((m) => [m.docId, m.knownSize, m.size])).toEqual([[id, 4, 6]]);
    expect(publications()).toBe(2);

    // Grown, the copy is no longer one: it is new now.
    expect(apres.nouveaux.map((f) => f.rel).sort()).toEqual(["Cours/Anatomie/Connu.pdf", "Cours/Anatomie/os.pdf"]);
    t.retirerTrouvailles(["Cours/Anatomie/os.pdf", "Cours/Anatomie/Connu.pdf"]);
    t.viderModifies();
    expect(t.etatTrouvailles().trouvaille).toMatchObject({ nouveaux: [], modifies: [] });
    expect(aDesTrouvailles(t.etatTrouvailles().trouvaille)).toBe(false);
    expect(aDesTrouvailles({ nouveaux: [], doublons: un.doublons, modifies: [] })).toBe(false);
  });

  it("sleeps until the next focus, which wakes it and looks again", async () => {
    const b = await banc(harness);
    const { t, focus } = magasin(b);
    t.demarrerTrouvailles();
    // The look made at start is joined, so the next one sees the file dropped below.
    await t.chercherTrouvailles();
    t.endormirTrouvailles();
    await b.deposer("Cours/Cardio/neuf.pdf", "neuf");
    await t.chercherTrouvailles();
    expect(t.etatTrouvailles()).toMatchObject({ sommeil: true });
    expect(t.etatTrouvailles().trouvaille.nouveaux).toHaveLength(1);
    focus();
    expect(t.etatTrouvailles().sommeil).toBe(false);
  });
});

describe("the report's link", () => {
  it.each([
    { places: [{ subjectId: "m", chapterId: "g" }, { subjectId: "m", chapterId: "g" }], lien: "/library/groupe/g" },
    { places: [{ subjectId: "m", chapterId: "g" }, { subjectId: "m", chapterId: null }], lien: "/library/matiere/m" },
    { places: [{ subjectId: "a", chapterId: null }, { subjectId: "c", chapterId: null }], lien: null },
    { places: [], lien: null },
  ])("$lien", ({ places, lien }) => {
    expect(lienDuBilan(places)).toBe(lien);
  });
});
