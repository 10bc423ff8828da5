// The re-reading rhythm over the local database: the default sequence, the
// followed courses with their schedules, recording and undoing steps, and
// the projection of the steps to come into the planner's items of kind "j".
// It keeps no state of its own: everything lives in `j_suivis`,
// `j_passages`, `j_reglages`, `study_plan_items` and, for a followed
// document, its reading passes (`doc_passes`: a document's J0 is its first
// pass, and its steps up to the sixth are its passes).
//
// Reads are synchronous and take `today`; writes end with one projection.
// The projection is single-flight: a call made while a run is going gets one
// more run after it (a step recorded during a run must be projected), and a
// run that finds nothing to change writes nothing, so the change events its
// own writes cause stop after one more run.
import type { BaseLocale, LigneBrute, TableName } from "../../db";
import { localeIntl, traduire } from "../../lib/i18n";
import { PASSAGES_MAX, type Passages } from "../passages";
import { calendrierJ, lireJRef, type EtatJ, type PassageJ } from "./calendrier";
import { aujourdhui as aujourdhuiLocal, estJour, jourDeTexte, jourLocalDe, jourPlus, midiLocalIso, type JourJ } from "./jours";
import { estRessenti, listeStockee, memeSequence, normaliserSequence, SEQUENCE_DEFAUT, type Ressenti, type Sequence } from "./sequences";

export type CibleJ = "poly" | "chapitre" | "item";

export interface SuiviJ {
  readonly id: string;
  readonly cible: CibleJ;
  readonly cibleId: string | null;
  readonly nom: string;
  readonly sousTitre: string;
  readonly subjectId: string | null;
  readonly chapterId: string | null;
  readonly couleur: string | null;
  readonly sequence: Sequence;
  readonly sequencePropre: boolean;
  readonly passages: readonly PassageJ[];
  readonly examen: JourJ | null;
  readonly etat: EtatJ;
  readonly introuvable: boolean;
}

export interface NouveauSuivi {
  readonly cible: CibleJ;
  readonly cibleId?: string | null;
  readonly label?: string | null;
  readonly subjectId?: string | null;
  readonly sequence?: unknown;
}

export const HORIZON_J = 60;
// Every field a J item may carry (a done item carries no time and no pin).
const CHAMPS_ITEM = ["title", "day", "start_min", "pinned", "status", "done_at", "j_ref", "reason", "kind", "chapter_id", "subject_id", "estimated_min", "priority"] as const;
export const DUREE_J = 30;
export const ID_REGLAGES = "defaut";

export type BaseRythme = Pick<
  BaseLocale,
  "localDB" | "writeRow" | "removeRow" | "noterSuppression" | "withBulkWrites" | "notifierChangement" | "nouvelId"
>;

export interface AccesRythme {
  readonly base: BaseRythme;
  readonly passages: Pick<Passages, "lirePassagesParDocument" | "poserPassages" | "retirerPassagesAuDela">;
  /** The current instant (for "today" and passes dated now). */
  maintenant(): number;
}

type Ligne = LigneBrute;
const vivante = (r: Ligne | undefined): r is Ligne => r !== undefined && (r.deleted_at === null || r.deleted_at === undefined);
const texte = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const vrai = (v: unknown): boolean => v === true || v === 1 || v === "1" || v === "true";
// Made on first use: an Intl object costs milliseconds to make, at start-up too.
let collateur: Intl.Collator | null = null;
const collation = (): Intl.Collator => (collateur ??= new Intl.Collator("fr"));
const cibleDe = (v: unknown): CibleJ => (v === "poly" || v === "chapitre" ? v : "item");

/** A value as the projection compares it: missing is null, booleans are 0/1, numeric texts are numbers. */
function normalise(v: unknown): unknown {
  if (v === undefined || v === null) return null;
  if (typeof v === "boolean") return v ? 1 : 0;
  return v;
}

export function memeValeur(a: unknown, b: unknown): boolean {
  const x = normalise(a);
  const y = normalise(b);
  if (x === y) return true;
  if (typeof x === "number" && typeof y === "string") return y.trim() !== "" && Number(y) === x;
  if (typeof y === "number" && typeof x === "string") return x.trim() !== "" && Number(x) === y;
  return false;
}

export function creerRythme(acces: AccesRythme) {
  const { base } = acces;
  const { localDB } = base;
  const today = (): JourJ => aujourdhuiLocal(acces.maintenant());

  function vivantes(table: TableName): Ligne[] {
    const out: Ligne[] = [];
    for (const r of localDB.valeurs(table)) if (r.deleted_at === null || r.deleted_at === undefined) out.push(r);
    return out;
  }
  const get = (table: TableName, id: unknown): Ligne | undefined => {
    if (typeof id !== "string" || id === "") return undefined;
    const r = localDB.getSync(table, id);
    return vivante(r) ? r : undefined;
  };

  // ---- Default sequence ----

  function sequenceParDefaut(): number[] {
    const r = get("j_reglages", ID_REGLAGES);
    const liste = r ? listeStockee(r.sequence) : null;
    // A copy: the caller may keep or change it without touching the row in memory.
    return liste && liste.length > 0 ? [...normaliserSequence(liste)] : [...SEQUENCE_DEFAUT];
  }

  async function poserSequenceParDefaut(valeurs: unknown): Promise<void> {
    await base.writeRow("j_reglages", ID_REGLAGES, { sequence: normaliserSequence(valeurs) });
    await projeter();
  }

  // ---- Reads ----

  function examensParMatiere(jour: JourJ): Map<string, JourJ> {
    const out = new Map<string, JourJ>();
    const garder = (matiere: unknown, j: string): void => {
      if (typeof matiere !== "string" || matiere === "" || j < jour) return;
      const avant = out.get(matiere);
      if (avant === undefined || j < avant) out.set(matiere, j);
    };
    for (const e of vivantes("calendar_events")) {
      if (vrai(e.is_exam) && typeof e.starts_at === "string") garder(e.subject_id, jourDeTexte(e.starts_at));
    }
    for (const e of vivantes("exams")) if (typeof e.exam_date === "string") garder(e.subject_id, e.exam_date.slice(0, 10));
    return out;
  }

  /** Pinned J items: follow-up id → rank → day. */
  function joursEpingles(): Map<string, Map<number, JourJ>> {
    const out = new Map<string, Map<number, JourJ>>();
    for (const r of vivantes("study_plan_items")) {
      if (r.kind !== "j" || !vrai(r.pinned)) continue;
      const ref = lireJRef(r.j_ref);
      if (!ref || typeof r.day !== "string") continue;
      let m = out.get(ref.suiviId);
      if (!m) out.set(ref.suiviId, (m = new Map()));
      m.set(ref.rang, r.day.slice(0, 10));
    }
    return out;
  }

  /** Live `j_passages` rows by follow-up. */
  function lignesPassagesJ(): Map<string, Ligne[]> {
    const out = new Map<string, Ligne[]>();
    for (const r of vivantes("j_passages")) {
      if (typeof r.suivi_id !== "string") continue;
      let l = out.get(r.suivi_id);
      if (!l) out.set(r.suivi_id, (l = []));
      l.push(r);
    }
    return out;
  }

  const rangDe = (r: Ligne): number => {
    const n = Number(r.rank);
    return Number.isInteger(n) ? n : 0;
  };
  const ressentiDe = (v: unknown): Ressenti | null => (estRessenti(v) ? v : null);

  /** The steps of a "poly" follow-up: the document's passes, then its rows above 6 once it has all six. */
  function etapesDuPoly(passes: readonly { rank: number; doneAt: string }[], lignes: readonly Ligne[]): PassageJ[] {
    const ressentis = new Map<number, Ressenti | null>();
    for (const l of lignes) ressentis.set(rangDe(l), ressentiDe(l.ressenti));
    const out: PassageJ[] = [];
    const premieres = passes.slice(0, PASSAGES_MAX);
    premieres.forEach((p, i) => {
      const ms = Date.parse(p.doneAt);
      if (!Number.isFinite(ms)) return;
      out.push({ rang: i + 1, jour: jourLocalDe(ms), ressenti: ressentis.get(i + 1) ?? null });
    });
    if (premieres.length >= PASSAGES_MAX) {
      for (const l of lignes) if (rangDe(l) > PASSAGES_MAX && estJour(l.done_on)) out.push({ rang: rangDe(l), jour: l.done_on, ressenti: ressentiDe(l.ressenti) });
    }
    return out;
  }

  function etapesDeLignes(lignes: readonly Ligne[]): PassageJ[] {
    const out: PassageJ[] = [];
    for (const l of lignes) if (estJour(l.done_on) && rangDe(l) > 0) out.push({ rang: rangDe(l), jour: l.done_on, ressenti: ressentiDe(l.ressenti) });
    return out;
  }

  function listerSuivis(jour: JourJ = today()): SuiviJ[] {
    const defaut = sequenceParDefaut();
    const passes = acces.passages.lirePassagesParDocument();
    const examens = examensParMatiere(jour);
    const epingles = joursEpingles();
    const lignesJ = lignesPassagesJ();
    const out: SuiviJ[] = [];
    for (const r of vivantes("j_suivis")) {
      const cible = cibleDe(r.cible_kind);
      const cibleId = cible === "item" ? null : texte(r.cible_id);
      const label = texte(r.label) ?? "";
      let nom = label;
      let sousTitre = "";
      let subjectId: string | null = null;
      let chapterId: string | null = null;
      let introuvable = false;
      let etapes: PassageJ[];
      const lignes = lignesJ.get(String(r.id)) ?? [];
      if (cible === "poly") {
        const doc = get("documents", cibleId);
        if (doc) {
          nom = texte(doc.title) ?? texte(doc.original_filename) ?? label;
          chapterId = texte(doc.chapter_id);
          const chapitre = get("chapters", chapterId);
          subjectId = texte(doc.subject_id) ?? (chapitre ? texte(chapitre.subject_id) : null);
          const matiere = get("subjects", subjectId);
          sousTitre = [matiere ? texte(matiere.name) : null, chapitre ? texte(chapitre.name) : null].filter((x) => x !== null).join(" · ");
          etapes = etapesDuPoly(passes.get(String(doc.id)) ?? [], lignes);
        } else {
          introuvable = true;
          etapes = etapesDeLignes(lignes);
        }
      } else if (cible === "chapitre") {
        const chapitre = get("chapters", cibleId);
        if (chapitre) {
          nom = texte(chapitre.name) ?? label;
          chapterId = String(chapitre.id);
          subjectId = texte(chapitre.subject_id);
          const matiere = get("subjects", subjectId);
          sousTitre = matiere ? (texte(matiere.name) ?? "") : "";
        } else introuvable = true;
        etapes = etapesDeLignes(lignes);
      } else {
        subjectId = texte(r.subject_id);
        const matiere = get("subjects", subjectId);
        sousTitre = matiere ? (texte(matiere.name) ?? "") : "";
        etapes = etapesDeLignes(lignes);
      }
      if (nom.trim() === "") nom = "Sans titre";
      const propre = listeStockee(r.sequence);
      const sequence = propre ? normaliserSequence(propre) : defaut;
      const matiere = get("subjects", subjectId);
      const examen = subjectId !== null ? (examens.get(subjectId) ?? null) : null;
      out.push({
        id: String(r.id),
        cible,
        cibleId,
        nom,
        sousTitre,
        subjectId,
        chapterId,
        couleur: matiere ? texte(matiere.color) : null,
        sequence,
        sequencePropre: propre !== null && !memeSequence(sequence, defaut),
        passages: etapes,
        examen,
        etat: calendrierJ(sequence, etapes, jour, examen, epingles.get(String(r.id)) ?? null),
        introuvable,
      });
    }
    return out;
  }

  function suiviDe(genre: CibleJ, cibleId: string): string | null {
    for (const r of vivantes("j_suivis")) if (r.cible_kind === genre && r.cible_id === cibleId) return String(r.id);
    return null;
  }

  /** Courses that can be followed: every live chapter, or every live document, sorted by subtitle then name. */
  function ciblesASuivre(genre: CibleJ): { id: string; nom: string; sousTitre: string | null }[] {
    const out: { id: string; nom: string; sousTitre: string | null }[] = [];
    const nomDe = (table: TableName, id: unknown): string | null => texte(get(table, id)?.name);
    if (genre === "chapitre") {
      for (const c of vivantes("chapters")) out.push({ id: String(c.id), nom: texte(c.name) ?? "", sousTitre: nomDe("subjects", c.subject_id) });
    } else if (genre === "poly") {
      for (const d of vivantes("documents")) {
        const chapitre = get("chapters", d.chapter_id);
        const matiere = nomDe("subjects", texte(d.subject_id) ?? chapitre?.subject_id);
        const parties = [matiere, chapitre ? texte(chapitre.name) : null].filter((x) => x !== null);
        out.push({
          id: String(d.id),
          nom: texte(d.title) ?? texte(d.original_filename) ?? "Document",
          sousTitre: parties.length > 0 ? parties.join(" · ") : null,
        });
      }
    }
    return out.sort((a, b) => collation().compare(a.sousTitre ?? "", b.sousTitre ?? "") || collation().compare(a.nom, b.nom));
  }

  function lireSuivi(id: string, jour: JourJ = today()): SuiviJ | null {
    return listerSuivis(jour).find((s) => s.id === id) ?? null;
  }

  // ---- Writes (without projection; the public ones project once at the end) ----

  async function ecrireSuivi(n: NouveauSuivi): Promise<string> {
    const cible = cibleDe(n.cible);
    const cibleId = cible === "item" ? null : texte(n.cibleId);
    if (cible !== "item" && cibleId !== null) {
      const deja = suiviDe(cible, cibleId);
      if (deja !== null) return deja;
    }
    const label = typeof n.label === "string" ? n.label.trim() : "";
    const id = base.nouvelId();
    await base.writeRow("j_suivis", id, {
      cible_kind: cible,
      cible_id: cibleId,
      label: label === "" ? null : label,
      subject_id: texte(n.subjectId),
      sequence: n.sequence === undefined || n.sequence === null ? null : normaliserSequence(n.sequence),
    });
    return id;
  }

  /**
   * Records J0 on `jour`; answers whether something was written. `demarres`
   * (the follow-ups that already have a step of rank 1) spares a caller that
   * starts many follow-ups a walk of every step for each.
   */
  async function ecrireDemarrage(suiviId: string, jour: JourJ, demarres?: ReadonlySet<string>): Promise<boolean> {
    const r = get("j_suivis", suiviId);
    if (!r || !estJour(jour)) return false;
    if (cibleDe(r.cible_kind) === "poly") {
      const docId = texte(r.cible_id);
      // A document already read keeps its first pass as J0.
      if (!docId || !get("documents", docId)) return false;
      if ((acces.passages.lirePassagesParDocument().get(docId)?.length ?? 0) > 0) return false;
      return (await acces.passages.poserPassages(docId, 1, null, midiLocalIso(jour))) > 0;
    }
    if (demarres ? demarres.has(suiviId) : (lignesPassagesJ().get(suiviId) ?? []).some((l) => rangDe(l) === 1)) return false;
    await base.writeRow("j_passages", base.nouvelId(), { suivi_id: suiviId, rank: 1, done_on: jour, ressenti: null });
    return true;
  }

  async function suivre(n: NouveauSuivi): Promise<string> {
    const avant = localDB.count("j_suivis");
    const id = await ecrireSuivi(n);
    if (localDB.count("j_suivis") !== avant) await projeter();
    return id;
  }

  /**
   * The follow form's submit: every follow-up, then (when a learning day is
   * given) their J0, in one bulk section with one change event and one
   * projection. Answers the follow-up ids in order.
   */
  async function suivreEnBloc(nouveaux: readonly NouveauSuivi[], jourAppris: JourJ | null): Promise<string[]> {
    const ids = await base.withBulkWrites(async () => {
      const liste: string[] = [];
      for (const n of nouveaux) liste.push(await ecrireSuivi(n));
      if (jourAppris !== null) {
        const demarres = new Set<string>();
        for (const [id, lignes] of lignesPassagesJ()) if (lignes.some((l) => rangDe(l) === 1)) demarres.add(id);
        for (const id of liste) await ecrireDemarrage(id, jourAppris, demarres);
      }
      return liste;
    });
    base.notifierChangement();
    await projeter();
    return ids;
  }

  async function demarrerSuivi(suiviId: string, jour: JourJ): Promise<void> {
    if (await ecrireDemarrage(suiviId, jour)) await projeter();
  }

  async function poserSequenceDuSuivi(suiviId: string, valeurs: unknown): Promise<void> {
    if (!get("j_suivis", suiviId)) return;
    await base.writeRow("j_suivis", suiviId, { sequence: valeurs === null || valeurs === undefined ? null : normaliserSequence(valeurs) });
    await projeter();
  }

  const idDe = (s: SuiviJ | string): string => (typeof s === "string" ? s : s.id);

  /** Records the next step on `jour` with a feeling (none for J0 and for a pass beyond the sequence). */
  async function noterPassageJ(suivi: SuiviJ | string, ressenti: Ressenti | null, jour: JourJ = today()): Promise<void> {
    const s = lireSuivi(idDe(suivi), jour);
    if (!s) return;
    const rang = s.passages.length + 1;
    if (s.cible === "poly" && !s.introuvable && s.cibleId !== null && rang <= PASSAGES_MAX) {
      await acces.passages.poserPassages(s.cibleId, rang);
    }
    const existante = (lignesPassagesJ().get(s.id) ?? []).find((l) => rangDe(l) === rang);
    await base.writeRow("j_passages", existante ? String(existante.id) : base.nouvelId(), {
      suivi_id: s.id,
      rank: rang,
      done_on: jour,
      ressenti: ressenti ?? null,
    });
    await projeter();
  }

  async function annulerDernierPassage(suivi: SuiviJ | string): Promise<void> {
    const s = lireSuivi(idDe(suivi));
    if (!s) return;
    const n = s.passages.length;
    if (n === 0) return;
    if (s.cible === "poly" && !s.introuvable && s.cibleId !== null && n <= PASSAGES_MAX) {
      await acces.passages.retirerPassagesAuDela(s.cibleId, n - 1);
    }
    for (const l of lignesPassagesJ().get(s.id) ?? []) if (rangDe(l) >= n) await base.removeRow("j_passages", String(l.id));
    await projeter();
  }

  /** Stops following: the steps and the follow-up go (recorded in the deletion log); a poly's passes stay. */
  async function supprimerSuivi(suiviId: string): Promise<void> {
    for (const l of lignesPassagesJ().get(suiviId) ?? []) await base.removeRow("j_passages", String(l.id));
    if (get("j_suivis", suiviId)) await base.removeRow("j_suivis", suiviId);
    base.noterSuppression("j_suivis", suiviId);
    await projeter();
  }

  /** Un-ticking a done J item: only the last done step of its follow-up goes back. */
  async function decocherJ(jRef: string): Promise<void> {
    const ref = lireJRef(jRef);
    if (!ref) return;
    const s = lireSuivi(ref.suiviId);
    if (s && s.passages.length === ref.rang) await annulerDernierPassage(s);
  }

  // ---- The planner's items ----

  function itemsVoulus(jour: JourJ, existants: ReadonlyMap<string, Ligne>): Map<string, Record<string, unknown>> {
    const horizon = jourPlus(jour, HORIZON_J);
    const voulus = new Map<string, Record<string, unknown>>();
    for (const s of listerSuivis(jour)) {
      if (s.introuvable) continue;
      for (const c of s.etat.cases) {
        const id = `j:${s.id}:${c.rang}`;
        const row = existants.get(id);
        const title = `${c.nom} · ${s.nom}`;
        const j_ref = `${s.id}:${c.rang}`;
        let item: Record<string, unknown>;
        if (c.statut === "fait") {
          if (!row) continue;
          item = { title, day: c.jour, status: "done", done_at: texte(row.done_at) ?? `${c.jour}T12:00:00`, j_ref, reason: "" };
        } else {
          const enRetard = c.statut === "retard";
          let day = enRetard ? jour : c.jour;
          if (day > horizon) continue;
          const epingle = row !== undefined && vrai(row.pinned) && !enRetard;
          const jourDuRow = row && typeof row.day === "string" ? row.day.slice(0, 10) : null;
          if (epingle && jourDuRow !== null) day = jourDuRow;
          const start_min = epingle || (row && jourDuRow === day) ? (row!.start_min ?? null) : null;
          item = {
            title,
            day,
            start_min,
            pinned: epingle,
            status: "todo",
            done_at: null,
            j_ref,
            reason: c.veilleExamen ? "veille d'examen" : enRetard ? "en retard" : "",
          };
        }
        item.kind = "j";
        item.chapter_id = s.chapterId;
        item.subject_id = s.subjectId;
        item.estimated_min = DUREE_J;
        item.priority = 1;
        voulus.set(id, item);
      }
    }
    return voulus;
  }

  async function executerProjection(jour: JourJ): Promise<number> {
    const existants = new Map<string, Ligne>();
    for (const r of vivantes("study_plan_items")) if (r.kind === "j") existants.set(String(r.id), r);
    const voulus = itemsVoulus(jour, existants);
    const retraits = [...existants.keys()].filter((id) => !voulus.has(id));
    const ecritures: [string, Record<string, unknown>][] = [];
    for (const [id, item] of voulus) {
      const row = existants.get(id);
      if (!row) {
        ecritures.push([id, item]);
        continue;
      }
      if (CHAMPS_ITEM.some((k) => k in item && !memeValeur(row[k], item[k]))) ecritures.push([id, item]);
    }
    const total = retraits.length + ecritures.length;
    if (total === 0) return 0;
    await base.withBulkWrites(async () => {
      for (const id of retraits) await base.removeRow("study_plan_items", id);
      for (const [id, item] of ecritures) await base.writeRow("study_plan_items", id, item);
    });
    base.notifierChangement();
    return total;
  }

  let course: Promise<number> | null = null;
  let relance: Promise<number> | null = null;

  function lancer(jour: JourJ): Promise<number> {
    const p: Promise<number> = executerProjection(jour).finally(() => {
      if (course === p) course = null;
    });
    course = p;
    return p;
  }

  /** Brings the J items in line with the follow-ups; answers the number of rows written or removed. */
  function projeterLesJ(jour?: JourJ): Promise<number> {
    if (relance) return relance;
    if (course) {
      const enCours = course;
      relance = enCours
        .then(
          () => undefined,
          () => undefined,
        )
        .then(() => {
          relance = null;
          return lancer(jour ?? today());
        });
      return relance;
    }
    return lancer(jour ?? today());
  }

  async function projeter(): Promise<void> {
    try {
      await projeterLesJ();
    } catch (e) {
      console.error("[rythme] projection", e);
    }
  }

  // ---- The reading passes' hint ----

  /** The J status line of a followed document for its passes' tooltip, or null when it is not followed. */
  function etatJDuPoly(documentId: string, passes: readonly { rank: number; doneAt: string }[], jour: JourJ = today()): string | null {
    const id = suiviDe("poly", documentId);
    const r = id !== null ? get("j_suivis", id) : undefined;
    if (!r) return null;
    const propre = listeStockee(r.sequence);
    const sequence = propre ? normaliserSequence(propre) : sequenceParDefaut();
    const tries = [...passes].sort((a, b) => a.rank - b.rank);
    const etat = calendrierJ(sequence, etapesDuPoly(tries, lignesPassagesJ().get(String(r.id)) ?? []), jour);
    if (!etat.demarre) return traduire("Méthode des J : le J0 sera ton premier rond");
    const c = etat.prochain;
    if (etat.termine || !c) return traduire("Méthode des J : séquence terminée");
    const quand =
      c.statut === "retard"
        ? traduire("en retard de {n} j", { n: c.retard })
        : c.statut === "aujourdhui"
          ? traduire("aujourd'hui")
          : new Date(`${c.jour}T12:00:00`).toLocaleDateString(localeIntl(), { weekday: "short", day: "numeric", month: "short" });
    return traduire("Méthode des J : {j} {quand}", { j: c.nom, quand });
  }

  return {
    sequenceParDefaut,
    poserSequenceParDefaut,
    examensParMatiere,
    listerSuivis,
    lireSuivi,
    ciblesASuivre,
    suiviDe,
    suivre,
    suivreEnBloc,
    demarrerSuivi,
    poserSequenceDuSuivi,
    noterPassageJ,
    annulerDernierPassage,
    supprimerSuivi,
    decocherJ,
    projeterLesJ,
    etatJDuPoly,
  };
}

export type Rythme = ReturnType<typeof creerRythme>;
