// Exchanging a series as a ".qcm.json" file: export into the vault's "QCM"
// folder with the file revealed, and import of a received file.
//
// An import validates the whole file first (qcm-fichier.ts), then writes the
// series and every question as ONE store transaction with one change event:
// a failure part-way leaves no half series, in memory or in the vault. A
// received subject or chapter name only selects an existing live one; it
// never creates any.
import { traduire } from "../../lib/i18n";
import { plier, texteDe, texteOuNull } from "../qcm";
import {
  ErreurEpreuve,
  TAILLE_MAX_EPREUVE,
  construireFiche,
  lireFicheEpreuve,
  nomFichierEpreuve,
  texteFiche,
} from "../qcm-fichier";
import { vivante, vivantes, type AccesEpreuves, type FichiersEpreuves } from "./acces";
import { colonnesNouvelleSerie, colonnesQuestion, type OperationsSeries } from "./series";

/** The vault folder where exported exam files go. */
export const DOSSIER_QCM = "QCM";

export interface ResultatExport {
  readonly nom: string;
  readonly questions: number;
  readonly ecartees: number;
  readonly chemin: string;
}

export interface ResultatImport {
  readonly serieId: string;
  readonly titre: string;
  readonly questions: number;
  readonly rangee: string | null;
  readonly ecartees: { raison: string; combien: number }[];
}

/** What the importer reads of a chosen file (a File satisfies it). */
export interface FichierRecu {
  readonly name: string;
  readonly size: number;
  text(): Promise<string>;
}

function traduireErreur(erreur: unknown): Error {
  if (erreur instanceof ErreurEpreuve) return new Error(traduire(erreur.echec.texte, erreur.echec.params));
  return erreur instanceof Error ? erreur : new Error(String(erreur));
}

export function creerEchangeEpreuves(acces: AccesEpreuves, series: OperationsSeries, fichiers: FichiersEpreuves) {
  function nomDe(table: string, id: string | null): string | null {
    const l = vivante(acces, table, id);
    const nom = l ? texteDe(l.name).trim() : "";
    return nom === "" ? null : nom;
  }

  async function exporterEpreuve(serieId: string): Promise<ResultatExport> {
    const serie = series.lireSerie(serieId);
    if (!serie) throw new Error(traduire("épreuve introuvable"));
    const chapitre = vivante(acces, "chapters", serie.chapterId);
    const matiere =
      nomDe("subjects", serie.subjectId) ?? (chapitre ? nomDe("subjects", texteOuNull(chapitre.subject_id)) : null);
    const { fiche, ecartees } = construireFiche(
      serie,
      series.listerQuestions(serieId),
      { matiere, chapitre: nomDe("chapters", serie.chapterId) },
      new Date(acces.maintenant()).toISOString(),
    );
    if (fiche.questions.length === 0) {
      throw new Error(traduire("cette épreuve n'a aucune question prête : il n'y a rien à envoyer"));
    }
    const nom = nomFichierEpreuve(serie.titre);
    const rel = `${DOSSIER_QCM}/${nom}`;
    await fichiers.ecrireTexte(rel, texteFiche(fiche));
    const chemin = await fichiers.cheminAbsolu(rel);
    // Showing the file is a convenience: the export has succeeded either way.
    await fichiers.reveler(chemin).catch(() => undefined);
    return { nom, questions: fiche.questions.length, ecartees, chemin };
  }

  /** The live subject (and chapter inside it) whose folded names match. */
  function placement(matiere: string | null, chapitre: string | null) {
    const cleMatiere = plier(matiere ?? "");
    if (cleMatiere === "") return null;
    const sujet = [...vivantes(acces, "subjects")].find((s) => plier(texteDe(s.name)) === cleMatiere);
    if (!sujet) return null;
    const cleChapitre = plier(chapitre ?? "");
    const chap =
      cleChapitre === ""
        ? undefined
        : [...vivantes(acces, "chapters")].find((c) => c.subject_id === sujet.id && plier(texteDe(c.name)) === cleChapitre);
    const nomSujet = texteDe(sujet.name);
    return {
      subjectId: sujet.id,
      chapterId: chap ? chap.id : null,
      libelle: chap ? `${nomSujet} › ${texteDe(chap.name)}` : nomSujet,
    };
  }

  async function importerFichierEpreuve(fichier: FichierRecu): Promise<ResultatImport> {
    if (fichier.size > TAILLE_MAX_EPREUVE) {
      throw new Error(traduire("{nom} est trop volumineux pour une épreuve (20 Mo au plus)", { nom: fichier.name }));
    }
    let lue;
    try {
      lue = lireFicheEpreuve(await fichier.text(), fichier.name);
    } catch (erreur) {
      throw traduireErreur(erreur);
    }
    const place = placement(lue.matiere, lue.chapitre);
    const serieId = acces.nouvelId();
    const colonnes = colonnesNouvelleSerie(
      {
        titre: lue.titre,
        subjectId: place?.subjectId ?? null,
        chapterId: place?.chapterId ?? null,
        bareme: lue.bareme,
        feedback: lue.feedback,
        timerSec: lue.timerSec,
      },
      series.positionSerieSuivante(),
    );
    const lignes = [{ table: "qcm_series", id: serieId, patch: colonnes }];
    lue.questions.forEach((q, position) => {
      lignes.push({
        table: "qcm_questions",
        id: acces.nouvelId(),
        patch: { series_id: serieId, ...colonnesQuestion({ ...q, position }) },
      });
    });
    await acces.writeRowsEnBloc(lignes);
    return {
      serieId,
      titre: String(colonnes.title),
      questions: lue.questions.length,
      rangee: place?.libelle ?? null,
      ecartees: lue.ecartees.map((e) => ({ raison: traduire(e.raison), combien: e.combien })),
    };
  }

  return { exporterEpreuve, importerFichierEpreuve };
}

export type EchangeEpreuves = ReturnType<typeof creerEchangeEpreuves>;

