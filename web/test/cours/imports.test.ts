// Course archives: their plan from folders, the hostile entries that are
// counted and never read, the archives refused before anything is written,
// and the import into a semester of a real vault (reuse on a second import).
import { readdir } from "node:fs/promises";
import { join } from "node:path";
import { deflateSync, zipSync } from "fflate";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { importerArchive, planDArchive, resumeDArchive, type AccesImportArchive, type PlanDArchive } from "../../src/cours";
import { langueDEssai } from "../../src/lib/i18n";
import { installerTransport } from "../../src/lib/shell";
import { decoderNomZip, lireRepertoireZip, sourceZip } from "../../src/lib/zip";
import { installerHarness, type Harness } from "../harness";
import { banc, fermerBancs, type Banc } from "./outils";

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

const texte = (s: string): Uint8Array => new TextEncoder().encode(s);

interface EntreeBrute {
  nom: string | Uint8Array;
  donnees?: Uint8Array;
  /** 0 stored, 8 deflated, anything else unknown. */
  methode?: number;
  drapeaux?: number;
  /** Unix mode in the high half of the external attributes (0o120777 is a link). */
  mode?: number;
  /** What the directory claims once inflated (default: the real size). */
  declaree?: number;
}

/** A zip archive written byte by byte, so that it can lie and hold what tools refuse to write. */
function zipBrut(entrees: readonly EntreeBrute[]): Uint8Array {
  const locaux: Uint8Array[] = [];
  const centraux: Uint8Array[] = [];
  let decalage = 0;
  for (const e of entrees) {
    const nom = typeof e.nom === "string" ? texte(e.nom) : e.nom;
    const brut = e.donnees ?? new Uint8Array();
    const methode = e.methode ?? 8;
    const corps = methode === 8 ? deflateSync(brut) : brut;
    const declaree = e.declaree ?? brut.length;
    const drapeaux = (e.drapeaux ?? 0) | (typeof e.nom === "string" ? 0x800 : 0);
    const local = new Uint8Array(30 + nom.length);
    const l = new DataView(local.buffer);
    l.setUint32(0, 0x04034b50, true);
    l.setUint16(6, drapeaux, true);
    l.setUint16(8, methode, true);
    l.setUint32(18, corps.length, true);
    l.setUint32(22, declaree, true);
    l.setUint16(26, nom.length, true);
    local.set(nom, 30);
    const central = new Uint8Array(46 + nom.length);
    const c = new DataView(central.buffer);
    c.setUint32(0, 0x02014b50, true);
    c.setUint16(4, ((e.mode !== undefined ? 3 : 0) << 8) | 20, true);
    c.setUint16(8, drapeaux, true);
    c.setUint16(10, methode, true);
    c.setUint32(20, corps.length, true);
    c.setUint32(24, declaree, true);
    c.setUint16(28, nom.length, true);
    c.setUint32(38, ((e.mode ?? 0) << 16) >>> 0, true);
    c.setUint32(42, decalage, true);
    central.set(nom, 46);
    locaux.push(local, corps);
    centraux.push(central);
    decalage += local.length + corps.length;
  }
  const tailleCentrale = centraux.reduce((s, x) => s + x.length, 0);
  const fin = new Uint8Array(22);
  const f = new DataView(fin.buffer);
  f.setUint32(0, 0x06054b50, true);
  f.setUint16(8, Math.min(entrees.length, 0xffff), true);
  f.setUint16(10, Math.min(entrees.length, 0xffff), true);
  f.setUint32(12, tailleCentrale, true);
  f.setUint32(16, decalage, true);
  const tout = new Uint8Array(decalage + tailleCentrale + 22);
  let p = 0;
  for (const x of [...locaux, ...centraux, fin]) {
    tout.set(x, p);
    p += x.length;
  }
  return tout;
}

const resume = (plan: PlanDArchive) =>
  plan.rangements.map((r) => `${r.matiere}${r.groupe ? ` / ${r.groupe}` : ""}: ${r.fichiers.map((f) => f.titre).join(", ")}`);

describe("planDArchive", () => {
  it("files Cours.zip's folders as a subject and a group, leaving system files out", async () => {
    const archive = zipSync({
      "Cours/": new Uint8Array(),
      "Cours/Anatomie/Membres/Bras/os.pdf": texte("%PDF os"),
      "Cours/Anatomie/intro.pdf": texte("%PDF intro"),
      "Cours/__MACOSX/._os.pdf": texte("mac"),
    });
    const plan = await planDArchive(new Blob([archive as BlobPart]), "Cours.zip");
    expect(plan.racine).toBe("Cours");
    expect(resume(plan)).toEqual(["Anatomie / Membres · Bras: os", "Anatomie: intro"]);
    expect(plan.ignores).toBe(1);
    expect(resumeDArchive(plan)).toBe("2 polys dans 1 matière et 1 groupe. 1 fichier de système ignoré.");
    expect(new TextDecoder().decode(await plan.rangements[0]!.fichiers[0]!.lire())).toBe("%PDF os");
  });

  it("files top-level files under the archive's name, ignoring hidden and empty ones", async () => {
    const archive = zipSync({ "a.pdf": texte("a"), "b.docx": texte("b"), ".cache": texte("c"), "vide.pdf": new Uint8Array(), "Thumbs.db": texte("t") });
    const plan = await planDArchive(archive, "Révisions.zip");
    expect(plan.racine).toBeNull();
    expect(resume(plan)).toEqual(["Révisions: a, b"]);
    expect(resumeDArchive(plan)).toBe("2 polys dans 1 matière. 3 fichiers de système ignorés.");
  });

  it("counts hostile entries as ignored and never reads them", async () => {
    const cp437 = new Uint8Array([...texte("Cours/R"), 0x82, ...texte("sum"), 0x82, ...texte(".pdf")]);
    const archive = zipBrut([
      { nom: "../../x.pdf", donnees: texte("evade") },
      { nom: "C:\\x.pdf", donnees: texte("disque") },
      { nom: "/etc/x.pdf", donnees: texte("absolu") },
      { nom: "Cours\\..\\..\\y.pdf", donnees: texte("retour") },
      { nom: "Cours/a\u0007b.pdf", donnees: texte("controle") },
      { nom: "Cours/secret.pdf", donnees: texte("chiffre"), drapeaux: 1 },
      { nom: "Cours/lien.pdf", donnees: texte("/etc/passwd"), methode: 0, mode: 0o120777 },
      { nom: "Cours/bz.pdf", donnees: texte("bzip"), methode: 12 },
      { nom: "Cours\\Cardio\\ok.pdf", donnees: texte("ok") },
      { nom: cp437, donnees: texte("cp437") },
    ]);
    const plan = await planDArchive(archive, "h.zip");
    expect(plan.ignores).toBe(8);
    expect(resume(plan)).toEqual(["Cardio: ok", "Cours: Résumé"]);
  });

  it.each([
    { cas: "1 GB of zeros declared honestly", archive: () => zipBrut([{ nom: "zeros.pdf", donnees: new Uint8Array(1 << 20), declaree: 1 << 30 }]), erreur: "archive refusée : contenu décompressé trop grand" },
    { cas: "100,001 entries", archive: () => zipBrut(Array.from({ length: 100_001 }, (_, i) => ({ nom: `v/${i}`, methode: 0 }))), erreur: "archive refusée : contenu décompressé trop grand" },
    { cas: "random bytes", archive: () => Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) % 251), erreur: "archive illisible : ce n'est pas un fichier zip valide" },
    { cas: "a directory past the end", archive: () => zipBrut([{ nom: "a.pdf", donnees: texte("a") }]).slice(0, -30), erreur: "archive illisible : ce n'est pas un fichier zip valide" },
  ])("refuses $cas before reading any entry", async ({ archive, erreur }) => {
    await expect(planDArchive(archive(), "x.zip")).rejects.toThrow(erreur);
  });

  it("counts 100,000 empty entries without hanging", async () => {
    const plan = await planDArchive(zipBrut(Array.from({ length: 100_000 }, (_, i) => ({ nom: `v/${i}.pdf`, methode: 0 }))), "vide.zip");
    expect(plan.rangements).toEqual([]);
    expect(plan.ignores).toBe(100_000);
  });

  it("stops an entry that inflates past its declared size, and one that falls short", async () => {
    // Small entries and entries of some megabytes (inflated by the engine's zlib).
    const M = 1 << 20;
    const plan = await planDArchive(
      zipBrut([
        { nom: "M/trop.pdf", donnees: new Uint8Array(100_000), declaree: 100 },
        { nom: "M/court.pdf", donnees: texte("court"), declaree: 50 },
        { nom: "M/trop-grand.pdf", donnees: new Uint8Array(3 * M), declaree: 2 * M },
        { nom: "M/court-grand.pdf", donnees: new Uint8Array(M + 5), declaree: 2 * M },
        { nom: "M/juste-grand.pdf", donnees: new Uint8Array(2 * M).fill(7), declaree: 2 * M },
      ]),
      "m.zip",
    );
    const [trop, court, tropGrand, courtGrand, juste] = plan.rangements[0]!.fichiers;
    await expect(trop!.lire()).rejects.toThrow("archive refusée : contenu décompressé trop grand");
    await expect(court!.lire()).rejects.toThrow("archive illisible");
    await expect(tropGrand!.lire()).rejects.toThrow("archive refusée : contenu décompressé trop grand");
    await expect(courtGrand!.lire()).rejects.toThrow("archive illisible");
    const lu = await juste!.lire();
    // (A deep comparison of two megabytes takes the runner seconds.)
    expect([lu.length, lu.every((o) => o === 7)]).toEqual([2 * M, true]);
  });

  it("decodes CP437 names that are not UTF-8, and keeps UTF-8 ones", async () => {
    expect(decoderNomZip(new Uint8Array([0x82, 0x8a, 0x87]))).toBe("éèç");
    expect(decoderNomZip(texte("Écho"))).toBe("Écho");
    expect(decoderNomZip(texte("E\u0301cho"))).toBe("Écho");
    expect((await lireRepertoireZip(sourceZip(zipBrut([{ nom: "a/", methode: 0 }])))).map((e) => e.dossier)).toEqual([true]);
  });
});

describe("importerArchive", () => {
  function acces(b: Banc): AccesImportArchive {
    const rows = (t: string) => b.acces.getAllSync(t as "subjects").filter((l) => l.deleted_at == null);
    return {
      arbre: async () => ({
        years: rows("academic_years").map((a) => ({
          semesters: rows("semesters")
            .filter((s) => s.year_id === a.id)
            .map((s) => ({
              id: s.id,
              subjects: rows("subjects")
                .filter((m) => m.semester_id === s.id)
                .map((m) => ({ id: m.id, name: String(m.name), chapters: rows("chapters").filter((c) => c.subject_id === m.id).map((c) => ({ id: c.id, name: String(c.name) })) })),
            })),
        })),
      }),
      createSubject: async (semesterId, name) => ({ id: await b.matiere(semesterId, name) }),
      createChapter: async (subjectId, name) => ({ id: await b.chapitre(subjectId, name) }),
      uploadDocument: (file, cible) =>
        b.cours.importDocument({ name: file.name, type: file.type, size: file.size, arrayBuffer: () => file.arrayBuffer() }, cible),
    };
  }

  it("creates the subject and group once, reuses them on a second import, and writes only below Cours", async () => {
    const b = await banc(harness);
    const semestre = await b.semestre(await b.annee("2025-2026"), "S1");
    const archive = zipBrut([
      { nom: "Cours/anatomie/Membres/Bras/os.pdf", donnees: texte("%PDF os") },
      { nom: "Cours/anatomie/intro.pdf", donnees: texte("%PDF intro") },
      { nom: "Cours/../../x.pdf", donnees: texte("evade") },
    ]);
    await b.matiere(semestre, "Anatomie");
    const progres: string[] = [];
    const premier = await importerArchive(await planDArchive(archive, "Cours.zip"), semestre, (f, t) => void progres.push(`${f}/${t}`), acces(b));
    expect(premier).toEqual({ matieresCreees: 0, groupesCrees: 1, polysImportes: 2 });
    expect(progres).toEqual(["1/2", "2/2"]);
    const second = await importerArchive(await planDArchive(archive, "Cours.zip"), semestre, () => undefined, acces(b));
    expect(second).toEqual({ matieresCreees: 0, groupesCrees: 0, polysImportes: 2 });

    const chemins = Object.values(await b.cours.lireDocFiles()).sort();
    expect(chemins).toEqual([
      "Cours/2025-2026/S1/Anatomie/Membres · Bras/os/os-2.pdf",
      "Cours/2025-2026/S1/Anatomie/Membres · Bras/os/os.pdf",
      "Cours/2025-2026/S1/Anatomie/intro/intro-2.pdf",
      "Cours/2025-2026/S1/Anatomie/intro/intro.pdf",
    ]);
    for (const dossier of [b.racine, join(b.racine, ".."), join(b.racine, "Cours")]) expect(await readdir(dossier)).not.toContain("x.pdf");
  });

  it("fails for a semester that no longer exists, importing nothing", async () => {
    const b = await banc(harness);
    const plan = await planDArchive(zipSync({ "a.pdf": texte("a") }), "a.zip");
    await expect(importerArchive(plan, "parti", () => undefined, acces(b))).rejects.toThrow("Ce semestre n'existe plus.");
    expect(b.acces.getAllSync("documents")).toEqual([]);
  });
});
