// The linking plan: how this device's rows meet the rows other devices put
// into iCloud, computed from two plain states and the ids the user refused
// to match. Pure: no database, no bridge, no clock.
//
// What must stay true:
//  1. A matched local row disappears under its local id and lives on under
//     the iCloud id; every reference to it, at any depth, follows.
//  2. Only live rows match; deleted rows keep their ids, references remapped.
//  3. An iCloud row takes at most one local row, except in the tree's first
//     pass, where rows "egal" to one iCloud row all join it.
//  4. Nothing of the other side is trusted beyond its text: labels are data.
//
// A tick in the panel plans again over the same two sides. With a memo
// (`memoDeLiaison`), what does not depend on the ticks is kept: each side's
// live rows and the other side's indexes, and the matches of the notes, the
// cards and each table matched by key (the large ones: a million review
// logs). The tree, documents and decks, the only steps that read the ticks,
// are planned again; a later step is replayed from the memo unless a field
// it reads of one of its rows (a deck, a note, a key's fields) names an id
// whose match has changed since. Planned again, a table matched by key makes
// a row's key again only when that row names one, and keeps the choice of
// content of a row matched as before. The plan is the one planned without
// a memo.
import { safeName } from "../lib/chemins";
import { PREFIXE_ANNOTE, SUFFIXE_PAQUET } from "../cours/noms";
import { cleDeContenu } from "../decks/echange/commun";
import { SYNC_TABLE_NAMES } from "../db";
import { choisirEquivalent, classeDeLibelle, comparerNoms, normaliserLibelle, type Niveau } from "../lib/libelles";
import type { Ligne } from "./ops";

/** One side's rows (table → rows, deleted ones included) and meta values. */
export interface EtatCote {
  tables: Record<string, Ligne[]>;
  meta: Record<string, unknown>;
}

export interface Rapprochement {
  table: string;
  localId: string;
  distantId: string;
  niveau: Niveau;
  libelleLocal: string;
  libelleDistant: string;
  chemin: string;
}

export interface Ambigu {
  table: string;
  localId: string;
  libelle: string;
  chemin: string;
  candidats: string[];
}

export interface Ajout {
  table: string;
  libelle: string;
  chemin: string;
}

export interface PlanLiaison {
  rapprochements: Rapprochement[];
  ambigus: Ambigu[];
  ajouts: Ajout[];
  cartes: { reunies: number; ajoutees: number; revisions: number };
  remap: Map<string, string>;
  contenuLocal: Set<string>;
  docsReunis: { localId: string; titre: string }[];
  decksReunis: string[];
}

/** A row write of the linking, in the local database's own shape. */
export type EcritureLiaison =
  | { kind: "put"; table: string; row: Ligne }
  | { kind: "delete"; table: string; id: string };

export const SEPARATEUR_CHEMIN = " › ";

const ARBRE_LIAISON: readonly { table: string; parent: string | null; libelle: string }[] = [
  { table: "academic_years", parent: null, libelle: "label" },
  { table: "semesters", parent: "year_id", libelle: "label" },
  { table: "subjects", parent: "semester_id", libelle: "name" },
  { table: "chapters", parent: "subject_id", libelle: "name" },
  { table: "doc_groups", parent: "chapter_id", libelle: "name" },
];

const texte = (v: unknown): string => (v === null || v === undefined ? "" : String(v));
const norm = (v: unknown): string => normaliserLibelle(texte(v));
const joindre = (...valeurs: unknown[]): string => valeurs.map(texte).join("|");

/** Natural keys of the tables matched by content; null: the row has no key. */
export const CLES_NATURELLES: Readonly<Record<string, (r: Ligne) => string | null>> = {
  study_config: (r) => (r.deck_id === null || r.deck_id === undefined || r.deck_id === "" ? null : texte(r.deck_id)),
  deck_deadlines: (r) => joindre(r.deck_id, r.due_on, r.cible_kind, r.cible_id),
  exams: (r) => joindre(r.subject_id, norm(r.title), r.exam_date),
  event_types: (r) => (norm(r.name) === "" ? null : norm(r.name)),
  calendar_events: (r) => joindre(norm(r.title), r.starts_at),
  qcm_series: (r) => joindre(r.subject_id, r.chapter_id, norm(r.title)),
  qcm_questions: (r) => joindre(r.series_id, norm(r.prompt)),
  j_suivis: (r) => joindre(r.cible_kind, r.cible_id),
  j_passages: (r) => joindre(r.suivi_id, r.rank),
  j_reglages: () => "unique",
  revision_windows: (r) => joindre(r.dow, r.day, r.start_min, r.end_min),
  study_plan_items: (r) => joindre(r.day, r.start_min, norm(r.title), r.kind),
  doc_passes: (r) => joindre(r.document_id, r.rank),
  review_logs: (r) => joindre(r.card_id, r.reviewed_at),
};

/**
 * The fields each natural key reads, nothing else: a key is made from these
 * fields of the remapped row alone, and a row is planned again only when
 * they name a changed match.
 */
export const CHAMPS_DES_CLES: Readonly<Record<string, readonly string[]>> = {
  study_config: ["deck_id"],
  deck_deadlines: ["deck_id", "due_on", "cible_kind", "cible_id"],
  exams: ["subject_id", "title", "exam_date"],
  event_types: ["name"],
  calendar_events: ["title", "starts_at"],
  qcm_series: ["subject_id", "chapter_id", "title"],
  qcm_questions: ["series_id", "prompt"],
  j_suivis: ["cible_kind", "cible_id"],
  j_passages: ["suivi_id", "rank"],
  j_reglages: [],
  revision_windows: ["dow", "day", "start_min", "end_min"],
  study_plan_items: ["day", "start_min", "title", "kind"],
  doc_passes: ["document_id", "rank"],
  review_logs: ["card_id", "reviewed_at"],
};

/** Tables whose live rows mean that a device holds data of its own. */
export const TABLES_DE_CONTENU = [
  "documents", "decks", "notes", "subjects", "chapters", "calendar_events", "exams", "j_suivis", "qcm_series", "mistakes",
] as const;

const estVivante = (r: Ligne): boolean => r.deleted_at === null || r.deleted_at === undefined || r.deleted_at === "";

function vivantes(etat: EtatCote, table: string): Ligne[] {
  return (etat.tables[table] ?? []).filter(estVivante);
}

/** The matches one later step added, in order (local ids, iCloud ids), and what it counted. */
interface Etape {
  readonly locaux: string[];
  readonly distants: string[];
  // Per row of the step, in order: the iCloud id it took, if any.
  readonly parLigne: (string | undefined)[];
  readonly contenu: string[];
  // A table matched by key: each row's key, in the order of its live rows.
  cles: (string | null)[] | null;
  // And whether its row's content was kept over the iCloud row's (1).
  gardees: Uint8Array | null;
  reunies: number;
  ajoutees: number;
  revisions: number;
}

/** What one plan keeps for the next plan over the same two sides (see the head comment). */
export interface MemoLiaison {
  ici: EtatCote | null;
  icloud: EtatCote | null;
  readonly vivantesIci: Map<string, Ligne[]>;
  readonly vivantesICloud: Map<string, Ligne[]>;
  readonly index: Map<string, unknown>;
  // The matches after the tree, documents and decks, and each later step's.
  arbre: Map<string, string> | null;
  readonly etapes: Map<string, Etape>;
}

export function memoDeLiaison(): MemoLiaison {
  return { ici: null, icloud: null, vivantesIci: new Map(), vivantesICloud: new Map(), index: new Map(), arbre: null, etapes: new Map() };
}

function dansLeMemo<T>(carte: Map<string, T>, cle: string, faire: () => T): T {
  let v = carte.get(cle);
  if (v === undefined) {
    v = faire();
    carte.set(cle, v);
  }
  return v;
}

/** Whether a string at any depth of `v` is in `ids`. */
function contient(v: unknown, ids: { has(id: string): boolean }): boolean {
  if (typeof v === "string") return ids.has(v);
  if (Array.isArray(v)) return v.some((x) => contient(x, ids));
  if (v !== null && typeof v === "object") return Object.values(v).some((x) => contient(x, ids));
  return false;
}

/** The fields `champs` of `copieRemappee(ligne, remap)`: all that a natural key reads of it. */
function champsRemappes(ligne: Ligne, champs: readonly string[], remap: ReadonlyMap<string, string>): Ligne {
  const copie: Ligne = {};
  for (const c of champs) if (c in ligne) copie[c] = remappee(ligne[c], remap);
  return copie;
}

/** Whether a side holds live rows in the tables of content. */
export function aDesDonnees(tables: (table: string) => Iterable<Ligne>): boolean {
  for (const t of TABLES_DE_CONTENU) for (const r of tables(t)) if (estVivante(r)) return true;
  return false;
}

/** The row with every text equal to a mapped id replaced, at any depth; its own id kept. */
export function copieRemappee(ligne: Ligne, remap: ReadonlyMap<string, string>): Ligne {
  const copie: Ligne = {};
  for (const [k, v] of Object.entries(ligne)) copie[k] = k === "id" ? v : remappee(v, remap);
  return copie;
}

/** A value with every text equal to a mapped id replaced, at any depth. */
function remappee(v: unknown, remap: ReadonlyMap<string, string>): unknown {
  if (typeof v === "string") return remap.get(v) ?? v;
  if (Array.isArray(v)) return v.map((x) => remappee(x, remap));
  if (v !== null && typeof v === "object") {
    const o: Record<string, unknown> = {};
    for (const [k, x] of Object.entries(v)) o[k] = remappee(x, remap);
    return o;
  }
  return v;
}

/** The instant of a row as milliseconds (NaN when unreadable). */
function ms(v: unknown): number {
  if (typeof v === "number") return v;
  return typeof v === "string" ? Date.parse(v) : Number.NaN;
}
const plusRecent = (a: unknown, b: unknown): boolean => {
  const x = ms(a);
  const y = ms(b);
  return Number.isFinite(x) && (!Number.isFinite(y) || x > y);
};

function champs(v: unknown): unknown {
  if (typeof v !== "string") return v;
  try {
    return JSON.parse(v) as unknown;
  } catch {
    return v;
  }
}

/**
 * The plan for these two sides and refusals. `memo`: kept by the caller
 * across plans of the same two sides (never changed in between), so that a
 * tick plans again only what it changes.
 */
export function planDeLiaison(ici: EtatCote, icloud: EtatCote, decoches: ReadonlySet<string>, memo: MemoLiaison = memoDeLiaison()): PlanLiaison {
  if (memo.ici !== ici || memo.icloud !== icloud) {
    Object.assign(memo, memoDeLiaison(), { ici, icloud });
  }
  const vivIci = (table: string): Ligne[] => dansLeMemo(memo.vivantesIci, table, () => vivantes(ici, table));
  const vivICloud = (table: string): Ligne[] => dansLeMemo(memo.vivantesICloud, table, () => vivantes(icloud, table));
  const indexDe = <T>(nom: string, faire: () => T): T => dansLeMemo(memo.index as Map<string, T>, nom, faire);
  const plan: PlanLiaison = {
    rapprochements: [],
    ambigus: [],
    ajouts: [],
    cartes: { reunies: 0, ajoutees: 0, revisions: 0 },
    remap: new Map(),
    contenuLocal: new Set(),
    docsReunis: [],
    decksReunis: [],
  };
  const { remap } = plan;
  // The label path of each local tree row (itself included).
  const chemins = new Map<string, string>();
  const sous = (parent: string, libelle: string): string => (parent === "" ? libelle : parent + SEPARATEUR_CHEMIN + libelle);

  // 1. Tree tables, two passes each.
  for (const { table, parent, libelle } of ARBRE_LIAISON) {
    const classe = classeDeLibelle(table);
    const distants = vivICloud(table);
    const parParent = new Map<string, Ligne[]>();
    for (const d of distants) {
      const p = parent ? texte(d[parent]) : "";
      const liste = parParent.get(p);
      if (liste) liste.push(d);
      else parParent.set(p, [d]);
    }
    const candidats = (l: Ligne): Ligne[] => {
      if (!parent) return distants;
      // A row without a parent meets the iCloud rows without one.
      if (texte(l[parent]) === "") return parParent.get("") ?? [];
      const p = remap.get(texte(l[parent]));
      return p === undefined ? [] : (parParent.get(p) ?? []);
    };
    const lib = (r: Ligne): string => texte(r[libelle]);
    const cheminParent = (l: Ligne): string => (parent ? (chemins.get(texte(l[parent])) ?? "") : "");
    const pris = new Set<string>();
    const apparier = (l: Ligne, d: Ligne, niveau: Niveau): void => {
      const id = texte(l.id);
      remap.set(id, texte(d.id));
      pris.add(texte(d.id));
      const c = cheminParent(l);
      plan.rapprochements.push({ table, localId: id, distantId: texte(d.id), niveau, libelleLocal: lib(l), libelleDistant: lib(d), chemin: c });
      chemins.set(id, sous(c, lib(d)));
    };
    const ajouter = (l: Ligne): void => {
      const c = cheminParent(l);
      plan.ajouts.push({ table, libelle: lib(l), chemin: c });
      chemins.set(texte(l.id), sous(c, lib(l)));
    };
    const attente: Ligne[] = [];
    for (const l of vivIci(table)) {
      if (!decoches.has(texte(l.id))) {
        const choix = choisirEquivalent(classe, lib(l), candidats(l), lib);
        if (choix && "choix" in choix && choix.niveau === "egal") {
          apparier(l, choix.choix, "egal");
          continue;
        }
      }
      attente.push(l);
    }
    for (const l of attente) {
      if (decoches.has(texte(l.id))) {
        ajouter(l);
        continue;
      }
      const choix = choisirEquivalent(classe, lib(l), candidats(l).filter((d) => !pris.has(texte(d.id))), lib);
      if (choix && "choix" in choix) apparier(l, choix.choix, choix.niveau);
      else if (choix) {
        const c = cheminParent(l);
        plan.ambigus.push({ table, localId: texte(l.id), libelle: lib(l), chemin: c, candidats: choix.ambigu.map(lib) });
        chemins.set(texte(l.id), sous(c, lib(l)));
      } else ajouter(l);
    }
  }
  const cheminDe = (...ids: unknown[]): string => {
    for (const id of ids) if (id !== null && id !== undefined && id !== "") return chemins.get(texte(id)) ?? "";
    return "";
  };

  // 2. Documents: same size, and an equal title or the same original file name.
  {
    // The other side's documents by size, in their order.
    const parTaille = indexDe("documents", () => {
      const groupes = new Map<number, Ligne[]>();
      for (const d of vivICloud("documents")) {
        if (d.size_bytes === null || d.size_bytes === undefined) continue;
        const t = Number(d.size_bytes);
        const groupe = groupes.get(t);
        if (groupe) groupe.push(d);
        else groupes.set(t, [d]);
      }
      return groupes;
    });
    const pris = new Set<string>();
    for (const l of vivIci("documents")) {
      const id = texte(l.id);
      const chemin = cheminDe(l.group_id, l.chapter_id, l.subject_id);
      const titre = texte(l.title);
      const taille = l.size_bytes === null || l.size_bytes === undefined ? null : Number(l.size_bytes);
      if (decoches.has(id) || taille === null || !Number.isFinite(taille)) {
        plan.ajouts.push({ table: "documents", libelle: titre, chemin });
        continue;
      }
      const fichier = norm(l.original_filename);
      const candidats = (parTaille.get(taille) ?? []).filter(
        (d) =>
          !pris.has(texte(d.id)) &&
          (comparerNoms(titre, texte(d.title)) === "egal" || (fichier !== "" && norm(d.original_filename) === fichier)),
      );
      if (candidats.length === 1) {
        const d = candidats[0] as Ligne;
        remap.set(id, texte(d.id));
        pris.add(texte(d.id));
        plan.rapprochements.push({ table: "documents", localId: id, distantId: texte(d.id), niveau: "egal", libelleLocal: titre, libelleDistant: texte(d.title), chemin });
        plan.docsReunis.push({ localId: id, titre });
      } else if (candidats.length > 1) {
        plan.ambigus.push({ table: "documents", localId: id, libelle: titre, chemin, candidats: candidats.map((d) => texte(d.title)) });
      } else plan.ajouts.push({ table: "documents", libelle: titre, chemin });
    }
  }

  // 3. Decks: by name, under the same (remapped) placement.
  {
    const place = (r: Ligne): string | null => {
      const p = r.chapter_id ?? r.subject_id;
      return p === null || p === undefined || p === "" ? null : texte(p);
    };
    const distants = vivICloud("decks");
    const pris = new Set<string>();
    const nom = (r: Ligne): string => texte(r.name);
    for (const l of vivIci("decks")) {
      const id = texte(l.id);
      const chemin = cheminDe(l.chapter_id, l.subject_id);
      if (decoches.has(id)) {
        plan.ajouts.push({ table: "decks", libelle: nom(l), chemin });
        continue;
      }
      const pl = place(l);
      const ici_ = pl === null ? null : (remap.get(pl) ?? pl);
      const candidats = distants.filter((d) => {
        if (pris.has(texte(d.id))) return false;
        const pd = place(d);
        return ici_ === null || pd === null || pd === ici_;
      });
      const choix = choisirEquivalent("nom", nom(l), candidats, nom);
      if (choix && "choix" in choix) {
        const d = choix.choix;
        remap.set(id, texte(d.id));
        pris.add(texte(d.id));
        plan.rapprochements.push({ table: "decks", localId: id, distantId: texte(d.id), niveau: choix.niveau, libelleLocal: nom(l), libelleDistant: nom(d), chemin });
        plan.decksReunis.push(id);
      } else if (choix) {
        plan.ambigus.push({ table: "decks", localId: id, libelle: nom(l), chemin, candidats: choix.ambigu.map(nom) });
      } else plan.ajouts.push({ table: "decks", libelle: nom(l), chemin });
    }
  }

  const decksReunis = new Set(plan.decksReunis);
  // What changed since the last plan of these sides, at this point: the ids
  // whose match differs (a deck's notes are matched while the deck is).
  const change = new Set<string>();
  if (memo.arbre === null) memo.etapes.clear();
  else {
    for (const [id, d] of remap) if (memo.arbre.get(id) !== d) change.add(id);
    for (const id of memo.arbre.keys()) if (!remap.has(id)) change.add(id);
  }
  memo.arbre = new Map(remap);

  // One later step: replayed when none of its rows' inputs (`lues`) names a
  // changed id (it would plan the same), else planned again, each row's
  // match compared with the last plan's as it is made (a later row may name it).
  const etape = (
    nom: string,
    lignes: readonly Ligne[],
    lues: (l: Ligne) => boolean,
    planifier: (e: Etape, ancienne: Etape | undefined) => void,
  ): void => {
    const ancienne = memo.etapes.get(nom);
    let e: Etape;
    if (ancienne && (change.size === 0 || !lignes.some(lues))) {
      e = ancienne;
      const { locaux, distants } = e;
      for (let i = 0; i < locaux.length; i++) remap.set(locaux[i] as string, distants[i] as string);
      for (const id of e.contenu) plan.contenuLocal.add(id);
    } else {
      e = { locaux: [], distants: [], parLigne: new Array<string | undefined>(lignes.length), contenu: [], cles: null, gardees: null, reunies: 0, ajoutees: 0, revisions: 0 };
      planifier(e, ancienne);
      memo.etapes.set(nom, e);
    }
    plan.cartes.reunies += e.reunies;
    plan.cartes.ajoutees += e.ajoutees;
    plan.cartes.revisions += e.revisions;
  };
  // Row `i` of a step's rows, local id `l`, matched with `d` (or nothing).
  const resultat = (e: Etape, ancienne: Etape | undefined, i: number, l: string, d: string | undefined): void => {
    if (d !== undefined) {
      remap.set(l, d);
      e.locaux.push(l);
      e.distants.push(d);
    }
    e.parLigne[i] = d;
    if (ancienne && ancienne.parLigne[i] !== d) change.add(l);
  };
  const garderLocal = (e: Etape, d: string): void => {
    plan.contenuLocal.add(d);
    e.contenu.push(d);
  };

  // 4. Notes of matched decks, by content.
  {
    const notes = vivIci("notes");
    etape("notes", notes, (l) => change.has(texte(l.deck_id)), (e, ancienne) => {
      const index = indexDe("notes", () => {
        const parCle = new Map<string, string[]>();
        for (const d of vivICloud("notes")) {
          const cle = `${texte(d.deck_id)}\u0000${cleDeContenu(d.type, champs(d.fields))}`;
          const liste = parCle.get(cle);
          if (liste) liste.push(texte(d.id));
          else parCle.set(cle, [texte(d.id)]);
        }
        return parCle;
      });
      const contenus = indexDe("notes ici", () => notes.map((l) => cleDeContenu(l.type, champs(l.fields))));
      // Each iCloud note takes one local note: how many of a key's are taken.
      const prises = new Map<string, number>();
      notes.forEach((l, i) => {
        const deck = texte(l.deck_id);
        const cle = decksReunis.has(deck) ? `${remap.get(deck)}\u0000${contenus[i] as string}` : null;
        const k = cle === null ? 0 : (prises.get(cle) ?? 0);
        const d = cle === null ? undefined : index.get(cle)?.[k];
        if (cle !== null && d !== undefined) prises.set(cle, k + 1);
        resultat(e, ancienne, i, texte(l.id), d);
      });
    });
  }

  // 5. Cards of matched notes; the more recently reviewed state is kept.
  {
    const cartes = vivIci("cards");
    etape("cards", cartes, (l) => change.has(texte(l.note_id)), (e, ancienne) => {
      const parNote = indexDe("cards", () => {
        const index = new Map<string, Ligne>();
        for (const d of vivICloud("cards")) index.set(`${texte(d.note_id)}\u0000${texte(d.template_index)}`, d);
        return index;
      });
      const pris = new Set<string>();
      cartes.forEach((l, i) => {
        const note = remap.get(texte(l.note_id));
        const d = note === undefined ? undefined : parNote.get(`${note}\u0000${texte(l.template_index)}`);
        if (!d || pris.has(texte(d.id))) {
          e.ajoutees += 1;
          resultat(e, ancienne, i, texte(l.id), undefined);
          return;
        }
        pris.add(texte(d.id));
        resultat(e, ancienne, i, texte(l.id), texte(d.id));
        e.reunies += 1;
        if (plusRecent(l.last_review ?? l.updated_at, d.last_review ?? d.updated_at)) garderLocal(e, texte(d.id));
      });
    });
  }

  // 6. Tables with natural keys, in catalogue order. A key reads only its
  // table's `CHAMPS_DES_CLES`: a row whose key fields name no changed id
  // keeps the key of the last plan (a million review logs' keys, already
  // hashed), and a step none of whose rows does is replayed.
  for (const table of SYNC_TABLE_NAMES) {
    const cle = CLES_NATURELLES[table];
    if (!cle) continue;
    const lus = CHAMPS_DES_CLES[table] ?? [];
    const lignes = vivIci(table);
    const lues = (l: Ligne): boolean => {
      for (const c of lus) {
        const v = l[c];
        if (typeof v === "string" ? change.has(v) : v !== null && typeof v === "object" && contient(v, change)) return true;
      }
      return false;
    };
    etape(`table ${table}`, lignes, lues, (e, ancienne) => {
      const index = indexDe(`table ${table}`, () => {
        const parCle = new Map<string, Ligne>();
        for (const d of vivICloud(table)) {
          const k = cle(d);
          if (k !== null) parCle.set(k, d);
        }
        return parCle;
      });
      const anciennes = ancienne?.cles ?? null;
      const cles = new Array<string | null>(lignes.length);
      const gardees = new Uint8Array(lignes.length);
      const pris = new Set<string>();
      lignes.forEach((l, i) => {
        const k = anciennes !== null && !lues(l) ? (anciennes[i] as string | null) : cle(champsRemappes(l, lus, remap));
        cles[i] = k;
        const d = k === null ? undefined : index.get(k);
        if (!d || pris.has(texte(d.id))) {
          if (table === "review_logs") e.revisions += 1;
          resultat(e, ancienne, i, texte(l.id), undefined);
          return;
        }
        const distant = texte(d.id);
        pris.add(distant);
        // The same match as the last plan's keeps its choice of content
        // (reading two instants per row is most of a re-plan otherwise).
        const meme = ancienne !== undefined && ancienne.parLigne[i] === distant;
        resultat(e, ancienne, i, texte(l.id), distant);
        if (meme ? (ancienne.gardees as Uint8Array)[i] === 1 : plusRecent(l.updated_at, d.updated_at)) {
          garderLocal(e, distant);
          gardees[i] = 1;
        }
      });
      e.cles = cles;
      e.gardees = gardees;
    });
  }
  return plan;
}

/** The row writes that turn this device's rows into their linked form. */
export function ecrituresDeLiaison(plan: PlanLiaison, ici: EtatCote, instant: string): EcritureLiaison[] {
  const ecritures: EcritureLiaison[] = [];
  for (const [table, lignes] of Object.entries(ici.tables)) {
    for (const ligne of lignes) {
      const id = texte(ligne.id);
      const copie = copieRemappee(ligne, plan.remap);
      const distant = plan.remap.get(id);
      if (distant !== undefined) {
        ecritures.push({ kind: "delete", table, id });
        if (plan.contenuLocal.has(distant)) ecritures.push({ kind: "put", table, row: { ...copie, id: distant, updated_at: instant } });
      } else if (JSON.stringify(copie) !== JSON.stringify(ligne)) {
        ecritures.push({ kind: "put", table, row: { ...copie, updated_at: instant } });
      }
    }
  }
  return ecritures;
}

const estObjetSimple = (x: unknown): x is Record<string, unknown> =>
  x !== null && typeof x === "object" && !Array.isArray(x) && Object.getPrototypeOf(x) === Object.prototype;

function sans(valeur: unknown, ids: ReadonlySet<string>): unknown {
  if (!estObjetSimple(valeur)) return valeur;
  return Object.fromEntries(Object.entries(valeur).filter(([k]) => !ids.has(k)));
}

/** The per-document and per-deck meta values without the members of matched rows. */
export function metaDeLiaison(plan: PlanLiaison, metaIci: Readonly<Record<string, unknown>>): Record<string, unknown> {
  const docs = new Set(plan.docsReunis.map((d) => d.localId));
  const decks = new Set(plan.decksReunis);
  const sortie: Record<string, unknown> = {};
  for (const cle of ["docFiles", "docFingerprints", "annote.projection"]) {
    if (metaIci[cle] !== undefined) sortie[cle] = sans(metaIci[cle], docs);
  }
  if (metaIci.deckDirs !== undefined) sortie.deckDirs = sans(metaIci.deckDirs, decks);
  return sortie;
}

/** The vault-relative paths the move leaves out: iCloud keeps its own copies of matched files. */
export function exclusionsDeLiaison(plan: PlanLiaison, ici: EtatCote): string[] {
  const sortie: string[] = [];
  const fichiers = estObjetSimple(ici.meta.docFiles) ? ici.meta.docFiles : {};
  for (const { localId, titre } of plan.docsReunis) {
    const f = fichiers[localId];
    if (typeof f !== "string" || f === "") continue;
    sortie.push(f);
    const coupe = f.lastIndexOf("/");
    const dossier = coupe < 0 ? "" : f.slice(0, coupe + 1);
    const nom = safeName(titre);
    sortie.push(`${dossier}${PREFIXE_ANNOTE}${nom}.pdf`, `${dossier}${nom}${SUFFIXE_PAQUET}`);
  }
  const dossiers = estObjetSimple(ici.meta.deckDirs) ? ici.meta.deckDirs : {};
  for (const id of plan.decksReunis) {
    const d = dossiers[id];
    if (typeof d === "string" && d !== "") sortie.push(d);
  }
  return sortie;
}

/** `docFiles` with the paths the move had to copy under another name. */
export function docFilesRenommes(docFiles: unknown, renommes: readonly { de: string; vers: string }[] | undefined): unknown {
  if (!renommes?.length || !estObjetSimple(docFiles)) return docFiles;
  const vers = new Map(renommes.map((r) => [r.de, r.vers]));
  return Object.fromEntries(Object.entries(docFiles).map(([id, f]) => [id, typeof f === "string" ? (vers.get(f) ?? f) : f]));
}
