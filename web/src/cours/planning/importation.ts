// Preparing and running the import of an iCalendar file: which read events
// are new, how each is typed, flagged as an exam and attached to a subject,
// and the report shown afterwards. The flow takes what it reads and writes as
// arguments (`AccesImport`), so tests run it over a real local database.
import { pluriel, traduire } from "../../lib/i18n";
import { lignesLecture, type EvenementLu, type LectureIcs } from "./ics";
import {
  COULEUR_EXAMEN,
  COULEUR_IMPORT,
  estEpreuve,
  matiereDuTitre,
  natureDuTitre,
  plier,
  typeDeBase,
  type Nature,
  type TypeLu,
} from "./typage";

export interface EvenementPrepare extends EvenementLu {
  readonly isExam: boolean;
  readonly subjectId: string | null;
  readonly nature: Nature | null;
}

export interface ImportPrepare {
  readonly evenements: EvenementPrepare[];
  readonly doublons: number;
  readonly epreuves: number;
  readonly ranges: number;
}

const cle = (titre: string, debut: string): string => `${plier(titre)}@${Date.parse(debut)}`;

/** Sorts the read events into new ones (typed, flagged, attached) and duplicates. */
export function preparerImportIcs(
  lus: readonly EvenementLu[],
  matieres: readonly { readonly id: string; readonly name: string }[],
  existants: readonly { readonly title: string; readonly startsAt: string | null }[],
): ImportPrepare {
  const vus = new Set<string>();
  for (const e of existants) if (e.startsAt) vus.add(cle(e.title, e.startsAt));
  const evenements: EvenementPrepare[] = [];
  let doublons = 0;
  let epreuves = 0;
  let ranges = 0;
  // The occurrences of a series share their title: it is classified once.
  const parTitre = new Map<string, { isExam: boolean; subjectId: string | null; nature: Nature | null }>();
  for (const e of lus) {
    const k = cle(e.title, e.startsAt);
    if (vus.has(k)) {
      doublons++;
      continue;
    }
    vus.add(k);
    let classe = parTitre.get(e.title);
    if (!classe) {
      const isExam = estEpreuve(e.title);
      classe = { isExam, subjectId: matiereDuTitre(e.title, matieres), nature: isExam ? null : natureDuTitre(e.title) };
      parTitre.set(e.title, classe);
    }
    if (classe.isExam) epreuves++;
    if (classe.subjectId !== null) ranges++;
    evenements.push({ ...e, ...classe });
  }
  return { evenements, doublons, epreuves, ranges };
}

/** A new event as the facade's `createEventsBulk` takes it. */
export interface EvenementACreer {
  title: string;
  startsAt: string;
  endsAt: string;
  allDay: boolean;
  location: string | null;
  isExam: boolean;
  subjectId: string | null;
  typeId: string | null;
  color: string;
}

export interface AccesImport {
  listEvents(from: string, to: string): Promise<{ events: readonly { title: string; startsAt: string | null }[] }>;
  listEventTypes(): Promise<{ types: readonly TypeLu[] }>;
  createEventsBulk(liste: readonly EvenementACreer[]): Promise<unknown>;
  /** The flat subject list of the course tree. */
  matieres(): Promise<readonly { readonly id: string; readonly name: string }[]>;
  /** Reads the file's events (in a worker, in the window). */
  lire(octets: Uint8Array): Promise<LectureIcs>;
}

export interface BilanImport {
  /** Lines of the notice, in order. */
  readonly lignes: string[];
  /** Number of events written. */
  readonly crees: number;
}

const JOUR_MS = 86_400_000;

/**
 * Reads, prepares and writes an iCalendar file. Answers the notice to show;
 * rejects with "Import impossible : …" (translated) on any failure, before
 * any write when the file itself is refused.
 */
export async function importerIcs(octets: Uint8Array, acces: AccesImport, maintenant: number): Promise<BilanImport> {
  try {
    const lecture = await acces.lire(octets);
    if (lecture.evenements.length === 0) return { lignes: [traduire("Aucun événement trouvé dans ce fichier .ics.")], crees: 0 };

    // Known events: the usual window, and the file's own range of starts, so
    // that re-importing a long series finds every one of its occurrences.
    let premier = Infinity;
    let dernier = -Infinity;
    for (const e of lecture.evenements) {
      const t = Date.parse(e.startsAt);
      if (t < premier) premier = t;
      if (t > dernier) dernier = t;
    }
    const iso = (ms: number): string => new Date(ms).toISOString();
    const [fenetre, fichier, types, matieres] = await Promise.all([
      acces.listEvents(iso(maintenant - 400 * JOUR_MS), iso(maintenant + 800 * JOUR_MS)),
      acces.listEvents(iso(premier), iso(dernier)),
      acces.listEventTypes(),
      acces.matieres(),
    ]);
    const prepare = preparerImportIcs(lecture.evenements, matieres, [...fenetre.events, ...fichier.events]);
    if (prepare.evenements.length === 0) {
      const n = prepare.doublons;
      return {
        lignes: [
          pluriel(
            n,
            "Rien de nouveau : l'événement de ce fichier est déjà au calendrier.",
            "Rien de nouveau : les {n} événements de ce fichier sont déjà au calendrier.",
          ),
        ],
        crees: 0,
      };
    }

    let types_ = 0;
    const aCreer: EvenementACreer[] = prepare.evenements.map((e) => {
      const type = !e.isExam && e.nature ? typeDeBase(e.nature, types.types) : null;
      if (type) types_++;
      return {
        title: e.title,
        startsAt: e.startsAt,
        endsAt: e.endsAt,
        allDay: e.allDay,
        location: e.location,
        isExam: e.isExam,
        subjectId: e.subjectId,
        typeId: type?.id ?? null,
        color: e.isExam ? COULEUR_EXAMEN : (type?.color ?? COULEUR_IMPORT),
      };
    });
    await acces.createEventsBulk(aCreer);

    const n = aCreer.length;
    const lignes = [pluriel(n, "{n} événement importé.", "{n} événements importés.")];
    if (prepare.epreuves > 0) lignes.push(pluriel(prepare.epreuves, "{n} marqué comme épreuve.", "{n} marqués comme épreuves."));
    if (types_ > 0) {
      lignes.push(pluriel(types_, "{n} typé automatiquement d'après son intitulé.", "{n} typés automatiquement d'après leur intitulé."));
    }
    if (prepare.ranges > 0) lignes.push(pluriel(prepare.ranges, "{n} rattaché à une matière.", "{n} rattachés à une matière."));
    if (prepare.doublons > 0) lignes.push(pluriel(prepare.doublons, "{n} déjà présent, ignoré.", "{n} déjà présents, ignorés."));
    lignes.push(...lignesLecture(lecture));
    return { lignes, crees: n };
  } catch (e) {
    const texte = e instanceof Error ? e.message : String(e);
    throw new Error(traduire("Import impossible : {erreur}", { erreur: texte }));
  }
}
