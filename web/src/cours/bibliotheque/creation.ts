// Creating a row of the subject tree (a year, a semester, a subject or a
// group) after asking whether an equivalent sibling already exists. The facade
// would silently reuse an equal sibling; asking first lets the user know why
// nothing new appears, and lets them decide when the match is only probable.
import type { Choisir, Confirmer } from "../../lib/dialogues";
import { traduire } from "../../lib/i18n";
import type { TableArbre } from "../../lib/libelles";

type Niveau = "egal" | "probable";

export interface ServicesCreation {
  readonly equivalentExistant: (
    table: TableArbre,
    parentId: string | null,
    libelle: string,
  ) => { row: Readonly<Record<string, unknown>>; niveau: Niveau } | null;
  readonly libelleDe: (table: string, row: Readonly<Record<string, unknown>>) => string;
  readonly confirmer: Confirmer;
  readonly choisir: Choisir;
}

const QUOI: Readonly<Record<TableArbre, string>> = {
  academic_years: "la même année",
  semesters: "le même semestre",
  subjects: "la même matière",
  chapters: "le même groupe",
};

export type IssueCreation = "cree" | "existant";

/**
 * Creates `libelle` under `parentId` through `creer`, unless an equivalent
 * sibling exists: an equal one is only announced; for a probable one the user
 * says whether it is the same (nothing is created; closing the question too).
 */
export async function creerAvecEquivalence(
  services: ServicesCreation,
  table: TableArbre,
  parentId: string | null,
  libelle: string,
  creer: (libelle: string) => Promise<unknown>,
): Promise<IssueCreation> {
  const trouve = services.equivalentExistant(table, parentId, libelle);
  if (trouve) {
    const existant = services.libelleDe(table, trouve.row);
    const quoi = traduire(QUOI[table]);
    if (trouve.niveau === "egal") {
      await services.confirmer({
        title: traduire("« {existant} » existe déjà", { existant }),
        message: traduire(
          "« {libelle} » et « {existant} » désignent {quoi}. Velunara garde « {existant} » plutôt que d'en créer un second : ton Mac et ton iPad parleront ainsi toujours de la même chose.",
          { libelle, existant, quoi },
        ),
        okLabel: traduire("Compris"),
        cancelLabel: traduire("Fermer"),
      });
      return "existant";
    }
    const reponse = await services.choisir<"meme" | "autre">({
      title: traduire("Tu as déjà « {existant} »", { existant }),
      message: traduire(
        "Est-ce {quoi} que « {libelle} » ? Si oui, rien n'est créé et tu retrouves « {existant} ». Sinon, « {libelle} » est créé à côté.",
        { libelle, existant, quoi },
      ),
      options: [
        { valeur: "meme", libelle: traduire("Oui, c'est « {existant} »", { existant }) },
        { valeur: "autre", libelle: traduire("Non, créer « {libelle} »", { libelle }) },
      ],
    });
    if (reponse !== "autre") return "existant";
  }
  await creer(libelle);
  return "cree";
}
