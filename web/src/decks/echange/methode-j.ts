// The merge of a progression file's re-reading rhythm data into this
// device's: followed courses (matched by id, else by what they follow,
// found here by the names of subject, chapter and document), their passes,
// the reading rounds of followed documents, pinned sessions and the rhythm
// settings. Like the deck merge it returns rows to write and a report, and
// writes nothing.
import { idDe, instant, plie, uuid, vivante, type Ecriture, type Ligne } from "./commun";

/** Where a followed course points, by names. */
export interface Lieu {
  matiere?: unknown;
  chapitre?: unknown;
  poly?: unknown;
}

export interface MethodeJFichier {
  reglages?: Ligne | null;
  suivis?: (Ligne & { lieu?: Lieu })[];
  passages?: Ligne[];
  ronds?: { suivi_id?: unknown; rank?: unknown; done_at?: unknown; minutes?: unknown }[];
  places?: { suivi_id?: unknown; rank?: unknown; day?: unknown; start_min?: unknown; updated_at?: unknown }[];
  arretes?: unknown[];
}

export interface LignesLocalesJ {
  subjects: Ligne[];
  chapters: Ligne[];
  documents: Ligne[];
  j_suivis: Ligne[];
  j_passages: Ligne[];
  j_reglages: Ligne[];
  doc_passes: Ligne[];
  /** The planner's rows of kind "j". */
  seances: Ligne[];
  /** Ids of followed courses in the deletion log. */
  supprimesIci: ReadonlySet<string>;
}

export interface OptionsMethodeJ {
  restaurer?: boolean;
  nouvelId?: () => string;
  /** ISO instant of "now". */
  maintenant?: string;
}

export interface BilanMethodeJ {
  suivisAjoutes: number;
  passagesAjoutes: number;
  introuvables: number;
  supprimesIci: string[];
  supprimesLaBas: string[];
}

const nombre = (v: unknown): number => (typeof v === "number" ? v : Number(v ?? 0)) || 0;
const texteOuVide = (v: unknown): string => (typeof v === "string" ? v : "");

/** Among candidates, the one whose parent matches, else the only one. */
function unique(candidats: Ligne[], parent: string | null, colonne: string): Ligne | null {
  const meme = parent === null ? undefined : candidats.find((c) => c[colonne] === parent);
  if (meme) return meme;
  return candidats.length === 1 ? candidats[0] : null;
}

export function mergeMethodeJ(
  locales: LignesLocalesJ,
  fichier: MethodeJFichier,
  options: OptionsMethodeJ = {},
): { ecritures: Ecriture[]; bilan: BilanMethodeJ } {
  const nouvelId = options.nouvelId ?? uuid;
  const maintenant = options.maintenant ?? new Date().toISOString();
  const tombe = (id: string): boolean => !options.restaurer && locales.supprimesIci.has(id);
  const plusRecent = (a: unknown, b: unknown): boolean => instant(a, true) > instant(b, true);
  const ecritures: Ecriture[] = [];
  const bilan: BilanMethodeJ = { suivisAjoutes: 0, passagesAjoutes: 0, introuvables: 0, supprimesIci: [], supprimesLaBas: [] };

  // 1. Lookups by name.
  const matieres = locales.subjects.filter(vivante);
  const chapitres = locales.chapters.filter(vivante);
  const documents = locales.documents.filter(vivante);
  const matiere = (nom: unknown): Ligne | null => {
    if (!texteOuVide(nom)) return null;
    return matieres.find((m) => plie(m.name) === plie(nom)) ?? null;
  };
  const chapitre = (lieu: Lieu): Ligne | null => {
    if (!texteOuVide(lieu.chapitre)) return null;
    const m = matiere(lieu.matiere);
    return unique(chapitres.filter((c) => plie(c.name) === plie(lieu.chapitre)), m ? idDe(m) : null, "subject_id");
  };
  const document = (lieu: Lieu): Ligne | null => {
    if (!texteOuVide(lieu.poly)) return null;
    const c = chapitre(lieu);
    return unique(documents.filter((d) => plie(d.title) === plie(lieu.poly)), c ? idDe(c) : null, "chapter_id");
  };

  // 2. Followed courses.
  const suivisLocaux = locales.j_suivis.filter(vivante);
  const suiviParId = new Map(suivisLocaux.map((s) => [idDe(s), s]));
  const pris = new Set<string>();
  /** File course id → the local course it maps to (kind and target included). */
  const suiviLie = new Map<string, { id: string; kind: unknown; cible: unknown }>();
  for (const s of fichier.suivis ?? []) {
    const id = idDe(s);
    const local = suiviParId.get(id);
    if (local) {
      suiviLie.set(id, { id, kind: local.cible_kind, cible: local.cible_id });
      pris.add(id);
      if (plusRecent(s.updated_at, local.updated_at)) {
        ecritures.push({ table: "j_suivis", ligne: { ...local, sequence: s.sequence, label: s.label ?? null, updated_at: s.updated_at } });
      }
      continue;
    }
    if (tombe(id)) {
      bilan.supprimesIci.push(id);
      continue;
    }
    const lieu: Lieu = s.lieu ?? {};
    let cible: string | null = null;
    if (s.cible_kind === "poly" || s.cible_kind === "chapitre") {
      const trouve = s.cible_kind === "poly" ? document(lieu) : chapitre(lieu);
      if (!trouve) {
        bilan.introuvables += 1;
        continue;
      }
      cible = idDe(trouve);
    }
    const m = matiere(lieu.matiere);
    const matiereId = m ? idDe(m) : null;
    const meme = suivisLocaux.find(
      (l) =>
        !pris.has(idDe(l)) &&
        l.cible_kind === s.cible_kind &&
        (s.cible_kind === "item"
          ? plie(l.label) === plie(s.label) && (l.subject_id ?? null) === matiereId
          : l.cible_id === cible),
    );
    if (meme) {
      suiviLie.set(id, { id: idDe(meme), kind: meme.cible_kind, cible: meme.cible_id });
      pris.add(idDe(meme));
      continue;
    }
    ecritures.push({
      table: "j_suivis",
      ligne: {
        id, updated_at: s.updated_at ?? maintenant, cible_kind: s.cible_kind, cible_id: cible, label: s.label ?? null,
        sequence: s.sequence ?? null, subject_id: matiereId, created_at: s.created_at ?? maintenant,
      },
    });
    suiviLie.set(id, { id, kind: s.cible_kind, cible });
    bilan.suivisAjoutes += 1;
  }

  // 3. Passes.
  const passagesVivants = locales.j_passages.filter(vivante);
  const passageParCle = new Map(passagesVivants.map((p) => [`${String(p.suivi_id)}|${nombre(p.rank)}`, p]));
  const idsPassages = new Set(locales.j_passages.map(idDe));
  for (const p of fichier.passages ?? []) {
    const lie = suiviLie.get(String(p.suivi_id));
    if (!lie) continue;
    const cle = `${lie.id}|${nombre(p.rank)}`;
    const local = passageParCle.get(cle);
    if (local) {
      if (plusRecent(p.updated_at, local.updated_at)) {
        ecritures.push({ table: "j_passages", ligne: { ...local, done_on: p.done_on, ressenti: p.ressenti ?? null, updated_at: p.updated_at } });
      }
      continue;
    }
    const id = idsPassages.has(idDe(p)) ? nouvelId() : idDe(p);
    const ligne: Ligne = {
      id, updated_at: p.updated_at ?? maintenant, suivi_id: lie.id, rank: nombre(p.rank), done_on: p.done_on,
      ressenti: p.ressenti ?? null, created_at: p.created_at ?? maintenant,
    };
    ecritures.push({ table: "j_passages", ligne });
    idsPassages.add(id);
    passageParCle.set(cle, ligne);
    if (lie.kind !== "poly") bilan.passagesAjoutes += 1;
  }

  // 4. Reading rounds, renumbered after the local ones. A round whose
  // document already has a live round done at the same instant is the same
  // round come back: ranks alone cannot tell it once they have gaps.
  const plusHaut = new Map<string, number>();
  const faits = new Set<string>();
  for (const r of locales.doc_passes.filter(vivante)) {
    const doc = String(r.document_id);
    plusHaut.set(doc, Math.max(plusHaut.get(doc) ?? 0, nombre(r.rank)));
    faits.add(`${doc}|${String(r.done_at)}`);
  }
  const ronds = [...(fichier.ronds ?? [])].sort((a, b) => nombre(a.rank) - nombre(b.rank));
  for (const r of ronds) {
    const lie = suiviLie.get(String(r.suivi_id));
    if (!lie || lie.kind !== "poly" || typeof lie.cible !== "string") continue;
    const doc = lie.cible;
    const haut = plusHaut.get(doc) ?? 0;
    const fait = `${doc}|${String(r.done_at)}`;
    if (nombre(r.rank) <= haut || faits.has(fait)) continue;
    ecritures.push({
      table: "doc_passes",
      ligne: {
        id: nouvelId(), updated_at: maintenant, document_id: doc, rank: haut + 1, done_at: r.done_at,
        minutes: typeof r.minutes === "number" ? r.minutes : null, created_at: maintenant,
      },
    });
    plusHaut.set(doc, haut + 1);
    faits.add(fait);
    bilan.passagesAjoutes += 1;
  }

  // 5. Pinned sessions.
  const seanceParRef = new Map(locales.seances.filter(vivante).map((s) => [String(s.j_ref), s]));
  for (const p of fichier.places ?? []) {
    const lie = suiviLie.get(String(p.suivi_id));
    if (!lie) continue;
    const ref = `${lie.id}:${nombre(p.rank)}`;
    const local = seanceParRef.get(ref);
    if (local && local.pinned && instant(local.updated_at, true) >= instant(p.updated_at, true)) continue;
    ecritures.push({
      table: "study_plan_items",
      ligne: {
        ...(local ?? {}),
        id: local ? local.id : `j:${ref}`,
        updated_at: p.updated_at ?? maintenant,
        kind: "j",
        j_ref: ref,
        day: p.day,
        start_min: p.start_min ?? null,
        pinned: true,
        status: local?.status ?? "todo",
        title: local?.title ?? `J · ${ref}`,
        estimated_min: local?.estimated_min ?? 30,
        priority: local?.priority ?? 1,
        created_at: local?.created_at ?? maintenant,
      },
    });
  }

  // 6. Rhythm settings.
  if (fichier.reglages) {
    const local = locales.j_reglages.find(vivante);
    if (!local || plusRecent(fichier.reglages.updated_at, local.updated_at)) {
      ecritures.push({ table: "j_reglages", ligne: { ...fichier.reglages, id: local ? local.id : fichier.reglages.id } });
    }
  }

  // 7. Courses stopped there that still run here.
  bilan.supprimesLaBas = (fichier.arretes ?? []).map(String).filter((id) => suiviParId.has(id));
  return { ecritures, bilan };
}
