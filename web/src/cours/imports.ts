// Course imports from outside the vault: a whole course folder compressed as
// a zip archive, whose folders become subjects and groups of a semester.
// The archive is hostile until read (see lib/zip.ts): its plan is made from
// the central directory alone, and each file is inflated only when its turn
// comes, so a gigabyte archive never sits in the page at once. Entry names
// only ever become titles and labels; every file is written by the import of
// documents, which names it with `safeName` below the chosen group's folder.
import { lireEntreeZip, lireRepertoireZip, sourceZip, type EntreeRepertoireZip, type SourceZip } from "../lib/zip";
import { pluriel, traduire } from "../lib/i18n";
import { mimeFromName } from "./noms";

export interface FichierDArchive {
  readonly titre: string;
  readonly nom: string;
  /** Its size once inflated. */
  readonly octets: number;
  /** Its bytes, inflated when asked. */
  lire(): Promise<Uint8Array>;
}

export interface RangementDArchive {
  readonly matiere: string;
  readonly groupe: string | null;
  readonly fichiers: FichierDArchive[];
}

export interface PlanDArchive {
  readonly racine: string | null;
  readonly rangements: readonly RangementDArchive[];
  /** Entries left out: system files, empty files, and entries never read (hostile names, encrypted, links, unknown methods). */
  readonly ignores: number;
  /** The archive's own name, for its title when it has no single top folder. */
  readonly nomArchive: string;
}

const SYSTEME = new Set(["__MACOSX", ".DS_Store", "Thumbs.db"]);

function sansDerniereExtension(nom: string): string {
  const i = nom.lastIndexOf(".");
  return i <= 0 ? nom : nom.slice(0, i);
}

/** The plan of a course archive: its files grouped by subject and group, from its folders. */
export async function planDArchive(archive: Blob | Uint8Array | SourceZip, nomArchive: string): Promise<PlanDArchive> {
  const source = "lire" in archive && "taille" in archive ? archive : sourceZip(archive);
  const entrees = await lireRepertoireZip(source);
  let ignores = 0;
  const gardees: EntreeRepertoireZip[] = [];
  for (const e of entrees) {
    if (e.ignoree !== null) {
      ignores += 1;
      continue;
    }
    if (e.dossier || e.segments.length === 0) continue;
    const nom = e.segments[e.segments.length - 1] as string;
    if (e.segments.some((s) => SYSTEME.has(s)) || nom.startsWith(".") || e.tailleDeclaree === 0) {
      ignores += 1;
      continue;
    }
    gardees.push(e);
  }

  const premier = gardees[0]?.segments;
  const racine =
    premier !== undefined && premier.length >= 2 && gardees.every((e) => e.segments.length >= 2 && e.segments[0] === premier[0])
      ? (premier[0] as string)
      : null;
  const matiereDuHaut = racine ?? sansDerniereExtension(nomArchive.trim()) ?? nomArchive;

  const rangements: RangementDArchive[] = [];
  const parCle = new Map<string, RangementDArchive>();
  for (const e of gardees) {
    const sous = racine === null ? e.segments : e.segments.slice(1);
    const nom = sous[sous.length - 1] as string;
    const dossiers = sous.slice(0, -1);
    const matiere = dossiers[0] ?? matiereDuHaut;
    const groupe = dossiers.length > 1 ? dossiers.slice(1).join(" · ") : null;
    const cle = `${matiere}\u0000${groupe ?? ""}`;
    let r = parCle.get(cle);
    if (!r) {
      r = { matiere, groupe, fichiers: [] };
      parCle.set(cle, r);
      rangements.push(r);
    }
    r.fichiers.push({ titre: sansDerniereExtension(nom) || nom, nom, octets: e.tailleDeclaree, lire: () => lireEntreeZip(source, e) });
  }
  return { racine, rangements, ignores, nomArchive };
}

/** What an archive import needs of the data facade. */
export interface AccesImportArchive {
  /** The subject tree as the facade answers it. */
  arbre(): Promise<{ years: readonly { semesters: readonly { id: string; subjects: readonly { id: string; name: string; chapters: readonly { id: string; name: string }[] }[] }[] }[] }>;
  createSubject(semesterId: string, name: string): Promise<{ id: string }>;
  createChapter(subjectId: string, name: string): Promise<{ id: string }>;
  uploadDocument(file: File, cible: { subjectId: string; chapterId: string | null; titre: string }): Promise<unknown>;
}

export interface BilanImportArchive {
  matieresCreees: number;
  groupesCrees: number;
  polysImportes: number;
}

const cleDeNom = (nom: string): string => nom.trim().toLocaleLowerCase("fr");

/**
 * Files the plan's rangements into a semester: existing subjects and groups
 * of the same name are reused, the rest created. A failing file stops the
 * import where it is; what came before stays.
 */
export async function importerArchive(
  plan: PlanDArchive,
  semesterId: string,
  progres: (fait: number, total: number) => void,
  acces: AccesImportArchive,
): Promise<BilanImportArchive> {
  const arbre = await acces.arbre();
  const semestre = arbre.years.flatMap((a) => a.semesters).find((s) => s.id === semesterId);
  if (!semestre) throw new Error(traduire("Ce semestre n'existe plus."));

  const matieres = new Map<string, { id: string; groupes: Map<string, string> }>();
  const connus = new Set<string>();
  for (const m of semestre.subjects) {
    connus.add(m.id);
    const groupes = new Map<string, string>();
    for (const c of m.chapters) {
      connus.add(c.id);
      if (!groupes.has(cleDeNom(c.name))) groupes.set(cleDeNom(c.name), c.id);
    }
    if (!matieres.has(cleDeNom(m.name))) matieres.set(cleDeNom(m.name), { id: m.id, groupes });
  }
  // The facade reuses an equivalent row on creation: created only when its id is new.
  const nouveau = (id: string): boolean => {
    if (connus.has(id)) return false;
    connus.add(id);
    return true;
  };

  const bilan: BilanImportArchive = { matieresCreees: 0, groupesCrees: 0, polysImportes: 0 };
  const total = plan.rangements.reduce((s, r) => s + r.fichiers.length, 0);
  for (const r of plan.rangements) {
    let matiere = matieres.get(cleDeNom(r.matiere));
    if (!matiere) {
      const { id } = await acces.createSubject(semesterId, r.matiere.trim());
      if (nouveau(id)) bilan.matieresCreees += 1;
      matiere = [...matieres.values()].find((m) => m.id === id) ?? { id, groupes: new Map() };
      matieres.set(cleDeNom(r.matiere), matiere);
    }
    let chapterId: string | null = null;
    if (r.groupe !== null) {
      chapterId = matiere.groupes.get(cleDeNom(r.groupe)) ?? null;
      if (chapterId === null) {
        const { id } = await acces.createChapter(matiere.id, r.groupe.trim());
        if (nouveau(id)) bilan.groupesCrees += 1;
        chapterId = id;
        matiere.groupes.set(cleDeNom(r.groupe), id);
      }
    }
    for (const f of r.fichiers) {
      const octets = await f.lire();
      const fichier = new File([octets as BlobPart], f.nom, { type: mimeFromName(f.nom) });
      await acces.uploadDocument(fichier, { subjectId: matiere.id, chapterId, titre: f.titre });
      bilan.polysImportes += 1;
      progres(bilan.polysImportes, total);
    }
  }
  return bilan;
}

/** The archive dialog's summary: files, subjects, groups, and the system files left out. */
export function resumeDArchive(plan: PlanDArchive): string {
  const polys = plan.rangements.reduce((s, r) => s + r.fichiers.length, 0);
  const matieres = new Set(plan.rangements.map((r) => r.matiere)).size;
  const groupes = plan.rangements.filter((r) => r.groupe !== null).length;
  const p = pluriel(polys, "{n} poly", "{n} polys");
  const m = pluriel(matieres, "{n} matière", "{n} matières");
  const phrase =
    groupes > 0
      ? traduire("{polys} dans {matieres} et {groupes}.", { polys: p, matieres: m, groupes: pluriel(groupes, "{n} groupe", "{n} groupes") })
      : traduire("{polys} dans {matieres}.", { polys: p, matieres: m });
  if (plan.ignores === 0) return phrase;
  return `${phrase} ${pluriel(plan.ignores, "{n} fichier de système ignoré.", "{n} fichiers de système ignorés.")}`;
}
