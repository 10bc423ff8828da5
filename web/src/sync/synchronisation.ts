// The vault synchronisation run: the application and the vault folder
// brought back into agreement in one pass. iCloud changes are pulled first;
// then equivalent tree rows are merged, moved files followed, new files
// adopted, changed ones re-read, everything filed where the database says,
// empty folders removed, deck folders imported and written, and the
// documents whose file is missing listed. The steps are the course-file and
// deck-folder functions; this module fixes their order, the rules around
// them and the report.
//
// What must stay true:
// - one run at a time: a call during a run gets that run's report;
// - a failing step is reported and the run goes on, except an unreadable
//   course folder, which ends it with no change event;
// - while another device's files may still be arriving, nothing new is
//   adopted, no equivalent rows are merged and no deck folder is imported.
import type { FichierInconnu, FichierManquant, FichierModifie, ScanIndexe } from "../cours/decouverte";
import type { Reunion, Suggestion } from "./fusions";

export const LIBELLE_ETAPE = {
  lecture: "Lecture du dossier…",
  suivi: "Ce qui a été déplacé…",
  adoption: "Nouveaux fichiers…",
  relecture: "Fichiers modifiés…",
  rangement: "Rangement des fichiers…",
  decks: "Paquets de cartes…",
  constat: "Vérification…",
} as const;
export type EtapeSynchronisation = keyof typeof LIBELLE_ETAPE;

export const DOSSIER_COURS = "Cours";

export interface DocumentSansFichier {
  docId: string;
  titre: string;
  rel: string | null;
  enRoute: boolean;
}

export interface RapportSynchronisation {
  suivis: number;
  adoptes: number;
  doublons: number;
  relus: number;
  ranges: number;
  dossiersVides: number;
  decksEcrits: number;
  decksImportes: { nom: string; notes: number; imagesManquantes: number }[];
  images: number;
  imagesManquantes: string[];
  absents: DocumentSansFichier[];
  enRoute: DocumentSansFichier[];
  adoptionReportee: string | null;
  fusionnes: number;
  equivalents: Reunion[];
  suggestions: Suggestion[];
  erreurs: string[];
  dossierVide: boolean;
}

export function rapportVide(): RapportSynchronisation {
  return {
    suivis: 0,
    adoptes: 0,
    doublons: 0,
    relus: 0,
    ranges: 0,
    dossiersVides: 0,
    decksEcrits: 0,
    decksImportes: [],
    images: 0,
    imagesManquantes: [],
    absents: [],
    enRoute: [],
    adoptionReportee: null,
    fusionnes: 0,
    equivalents: [],
    suggestions: [],
    erreurs: [],
    dossierVide: false,
  };
}

/** Whether the run changed nothing the counters show. */
export function rienNAChange(r: RapportSynchronisation): boolean {
  return r.suivis + r.adoptes + r.relus + r.ranges + r.dossiersVides + r.decksImportes.length === 0;
}

export interface AccesSynchronisation {
  iCloudActif(): boolean;
  tirerMaintenant(): Promise<void>;
  fusionnerDoublonsICloud(): Promise<number>;
  adoptionPermise(): { ok: boolean; raison?: string };
  reunirLesEquivalents(): Promise<{ reunis: Reunion[]; suggestions: Suggestion[] }>;
  /** One indexed scan of the course folder. */
  scanner(): Promise<ScanIndexe>;
  suivreLesDeplacements(scan: ScanIndexe): Promise<number>;
  findUnknownCourseFiles(scan: ScanIndexe): Promise<FichierInconnu[]>;
  adoptCourseFile(fichier: FichierInconnu): Promise<unknown>;
  retirerTrouvailles(chemins: Iterable<string>): void;
  findChangedCourseFiles(scan: ScanIndexe): Promise<FichierModifie[]>;
  reindexChangedFile(fichier: FichierModifie): Promise<void>;
  reconcileCourseFiles(): Promise<number>;
  elaguerDossiersVides(dossier: string): Promise<number>;
  poserDossiersDeLArborescence(): Promise<void>;
  importNewDeckFolders(): Promise<{ importes: { nom: string; notes: number; imagesManquantes: number }[]; erreurs: string[] }>;
  writeAllDeckFolders(): Promise<{ ecrits: number; medias: number; manquantes: string[] }>;
  documentsSansFichier(scan: ScanIndexe): Promise<FichierManquant[]>;
  notifierChangement(): void;
  chercherTrouvailles(): Promise<unknown>;
  deleteDocument(id: string): Promise<unknown>;
  traduire(cle: string, params?: Record<string, string | number>): string;
  journal(message: string, ...details: unknown[]): void;
}

const message = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export function creerSynchronisation(acces: AccesSynchronisation) {
  const t = acces.traduire;
  let enCours: Promise<RapportSynchronisation> | null = null;

  async function executer(surEtape?: (etape: EtapeSynchronisation) => void): Promise<RapportSynchronisation> {
    const r = rapportVide();
    const echec = (texte: string, e: unknown): void => {
      r.erreurs.push(t(texte, { erreur: message(e) }));
    };
    const etape = (cle: EtapeSynchronisation): void => surEtape?.(cle);

    // 1. Another device's changes first.
    if (acces.iCloudActif()) {
      try {
        await acces.tirerMaintenant();
        r.fusionnes = await acces.fusionnerDoublonsICloud();
      } catch (e) {
        echec("doublons iCloud : {erreur}", e);
      }
    }
    // 2. May new files be adopted now?
    const adoption = acces.adoptionPermise();
    if (!adoption.ok) r.adoptionReportee = adoption.raison ?? "";
    else {
      try {
        const reunion = await acces.reunirLesEquivalents();
        r.equivalents = reunion.reunis;
        r.suggestions = reunion.suggestions;
      } catch (e) {
        echec("cohérence de l'arborescence : {erreur}", e);
      }
    }
    // 3. Reading the course folder; unreadable, the run ends here.
    etape("lecture");
    let scan: ScanIndexe;
    try {
      scan = await acces.scanner();
    } catch (e) {
      r.erreurs.push(t("dossier {dossier} illisible : {erreur}", { dossier: DOSSIER_COURS, erreur: message(e) }));
      r.dossierVide = true;
      return r;
    }
    // 4. Files moved in the file manager.
    etape("suivi");
    try {
      r.suivis = await acces.suivreLesDeplacements(scan);
    } catch (e) {
      echec("suivi des déplacements : {erreur}", e);
    }
    // 5. New files.
    etape("adoption");
    if (adoption.ok) {
      try {
        const inconnus = await acces.findUnknownCourseFiles(scan);
        const adoptes: string[] = [];
        for (const f of inconnus) {
          if (f.doublon) {
            r.doublons += 1;
            continue;
          }
          try {
            await acces.adoptCourseFile(f);
            r.adoptes += 1;
            adoptes.push(f.rel);
          } catch (e) {
            r.erreurs.push(t("{nom} : {erreur}", { nom: f.name, erreur: message(e) }));
          }
        }
        if (adoptes.length > 0) acces.retirerTrouvailles(adoptes);
      } catch (e) {
        echec("lecture des nouveaux fichiers : {erreur}", e);
      }
    }
    // 6. Files changed outside.
    etape("relecture");
    try {
      for (const f of await acces.findChangedCourseFiles(scan)) {
        try {
          await acces.reindexChangedFile(f);
          r.relus += 1;
        } catch (e) {
          r.erreurs.push(t("{nom} : {erreur}", { nom: f.title, erreur: message(e) }));
        }
      }
    } catch (e) {
      echec("relecture des fichiers modifiés : {erreur}", e);
    }
    // 7. Filing, empty folders, the tree's folders.
    etape("rangement");
    try {
      r.ranges = await acces.reconcileCourseFiles();
    } catch (e) {
      echec("rangement des fichiers : {erreur}", e);
    }
    try {
      r.dossiersVides = await acces.elaguerDossiersVides(DOSSIER_COURS);
    } catch (e) {
      echec("dossiers vides : {erreur}", e);
    }
    try {
      await acces.poserDossiersDeLArborescence();
    } catch (e) {
      echec("dossiers des matières : {erreur}", e);
    }
    // 8. Deck folders in, then every deck out.
    etape("decks");
    if (adoption.ok) {
      try {
        const importes = await acces.importNewDeckFolders();
        r.decksImportes = importes.importes.map((d) => ({ nom: d.nom, notes: d.notes, imagesManquantes: d.imagesManquantes }));
        r.erreurs.push(...importes.erreurs);
      } catch (e) {
        echec("import des paquets : {erreur}", e);
      }
    }
    try {
      const ecrits = await acces.writeAllDeckFolders();
      r.decksEcrits = ecrits.ecrits;
      r.images = ecrits.medias;
      r.imagesManquantes = ecrits.manquantes;
    } catch (e) {
      echec("écriture des paquets : {erreur}", e);
    }
    // 9. What is missing now.
    etape("constat");
    try {
      const fin = await acces.scanner();
      r.dossierVide = fin.entrees.length === 0;
      for (const m of await acces.documentsSansFichier(fin)) {
        const doc: DocumentSansFichier = { docId: m.docId, titre: m.titre, rel: m.rel, enRoute: m.enRoute === true };
        (doc.enRoute ? r.enRoute : r.absents).push(doc);
      }
    } catch (e) {
      echec("vérification finale : {erreur}", e);
    }
    // 10. Screens read again; the library's found files looked for anew.
    acces.notifierChangement();
    void acces.chercherTrouvailles().catch(() => undefined);
    return r;
  }

  /** One pass; a call during a run receives that run's report. */
  function synchroniser(surEtape?: (etape: EtapeSynchronisation) => void): Promise<RapportSynchronisation> {
    if (enCours) return enCours;
    enCours = executer(surEtape).finally(() => {
      enCours = null;
    });
    return enCours;
  }

  /** Deletes the listed documents whose file is gone (not those on their way); answers how many. */
  async function retirerLesAbsents(absents: readonly DocumentSansFichier[]): Promise<number> {
    let n = 0;
    for (const a of absents) {
      if (a.enRoute) continue;
      try {
        await acces.deleteDocument(a.docId);
        n += 1;
      } catch (e) {
        acces.journal("[sync] retrait impossible", a.docId, e);
      }
    }
    if (n > 0) acces.notifierChangement();
    return n;
  }

  return { synchroniser, retirerLesAbsents };
}

export type Synchronisation = ReturnType<typeof creerSynchronisation>;
