// One review session: the queue it serves, where it stands, and every action
// a student takes in it (reveal, grade, set aside, bury, delete, undo,
// restart). The screen draws the state and sends the actions; nothing here
// knows React, so the rules can be followed step by step in tests.
//
// State moves by whole snapshots (`etat()`), which the screen reads through
// `useSyncExternalStore`. A grade moves to the next card in the same
// snapshot, before its write is even started: the write, the fetches and the
// background rendering of sides run after the next card has been drawn
// (`apresAffichage`). Each answer that comes back later (a grade's undo
// record, a fetch) is applied to the snapshot of that moment.
//
//   fetch ──► queue ──► card shown ──reveal──► revealed ──grade──► next card
//                          ▲  ▲                    │
//                          │  └──── undo ◄─────────┘ (card back, revealed)
//                          └ set aside / bury / delete remove items at the index
//
// Fetches: never two at once (a request meanwhile is dropped); the cards
// already fetched in this session are dropped from each answer, so a card is
// served once per session. While not exhausted, a fetch is started whenever
// 8 or fewer cards remain (the current one included); once exhausted, after
// each grade's write, so that cards that became due meanwhile join.
import type { Band, ComptesParTranche, PlafondsDuJour, QueueOptions, StudyQueueItem } from "../file";
import type { AnnulationNote, Note, ReviewResult } from "../planificateur";
import type { ProchaineEcheance } from "../retard";
import { apresAffichage } from "../../lib/affichage";
import { mesurer } from "../../db/mesures";

export type ModeRevision =
  | { readonly genre: "deck"; readonly deckId: string }
  | { readonly genre: "mix" }
  | { readonly genre: "partiels"; readonly deckIds: readonly string[]; readonly taille: number };

/** What a session reads and writes (the deck operations and the data facade). */
export interface ServicesRevision {
  buildStudyQueue(options: QueueOptions): Promise<StudyQueueItem[]>;
  reviewCardLocal(cardId: string, note: Note, dureeMs?: number | null): Promise<ReviewResult | null>;
  undoReviewLocal(undo: AnnulationNote): Promise<void>;
  suspendCardLocal(cardId: string, suspendre: boolean): Promise<boolean>;
  buryNote(noteId: string): Promise<void>;
  unburyNote(noteId: string): Promise<void>;
  deleteNote(noteId: string): Promise<unknown>;
  nextDueLocal(deckId?: string | null): ProchaineEcheance;
  plafondsDuJour(deckId?: string | null): PlafondsDuJour;
  comptesParTranche(portee: { deckId?: string | null; deckIds?: readonly string[] | null }): ComptesParTranche;
  /** Re-applies every deck deadline before a session starts (when the deadlines exist). */
  applyAllDeadlines?(): Promise<unknown>;
  maintenant(): number;
}

export type EntreeAnnulation =
  | { readonly genre: "review"; readonly index: number; readonly noteId: string; readonly undo: AnnulationNote }
  | { readonly genre: "suspend"; readonly index: number; readonly noteId: string; readonly item: StudyQueueItem }
  | { readonly genre: "enterrer"; readonly index: number; readonly noteId: string; readonly items: readonly StudyQueueItem[] };

export interface FinDeSeance {
  prochaine: ProchaineEcheance | null;
  plafonds: PlafondsDuJour | null;
}

export interface EtatSeance {
  readonly file: readonly StudyQueueItem[];
  readonly index: number;
  readonly revele: boolean;
  /** When the current card was shown (ms). */
  readonly montreeA: number;
  readonly debut: number;
  /** No more cards to expect from a fetch (until a grade brings some). */
  readonly epuise: boolean;
  /** The first fetch has answered. */
  readonly chargee: boolean;
  readonly notees: number;
  readonly suppressions: number;
  readonly flash: Flash | null;
  readonly saisie: string;
  readonly contextesOuverts: ReadonlySet<number>;
  readonly pile: readonly EntreeAnnulation[];
  readonly cram: boolean;
  readonly sansEnterrement: boolean;
}

/** A flash message: a French text and its count, translated when drawn. */
export interface Flash {
  readonly texte: string;
  readonly n?: number;
}

const flash = (texte: string, n?: number): Flash => (n === undefined ? { texte } : { texte, n });

export const FLASH = {
  misDeCote: "Carte trop souvent oubliée : mise de côté. Elle t'attend dans « Cartes difficiles » — à réécrire plutôt qu'à répéter.",
  suspendue: "Carte mise de côté — elle ne reviendra plus tant qu'elle est en pause.",
  enterreeN: "Notion enterrée — ses {n} cartes reviennent demain.",
  enterree: "Notion enterrée — elle revient demain.",
  supprimeeN: "Note supprimée — ses {n} cartes avec elle.",
  supprimee: "Carte supprimée.",
  suppressionRatee: "La suppression n'a pas pu être enregistrée.",
  annulee: "Note annulée — la carte a retrouvé son échéance d'avant.",
  remise: "Carte remise en circulation.",
  deterree: "Notion déterrée.",
} as const;

/** Cards left (the current one included) at which the next fetch starts. */
export const SEUIL_RECHARGE = 8;
export const TAILLE_FETCH = 50;
export const TAILLE_FETCH_CRAM = 200;
export const TAILLE_PARTIELS_DEFAUT = 300;

/** The size of a several-decks session from its URL parameter: default 300, within 1 … 500. */
export function tailleDePartiels(brut: string | null): number {
  const n = brut === null || brut.trim() === "" ? Number.NaN : Math.round(Number(brut));
  return Number.isFinite(n) ? Math.min(500, Math.max(1, n)) : TAILLE_PARTIELS_DEFAUT;
}

export { apresAffichage };

export interface OptionsSeance {
  readonly mode: ModeRevision;
  readonly tranches: ReadonlySet<Band> | null;
  /** Defers work until the current state is on screen (tests run it at once or by hand). */
  readonly differer?: (fn: () => void) => void;
}

export class Seance {
  private e: EtatSeance;
  private readonly abonnes = new Set<() => void>();
  private readonly deja = new Set<string>();
  private enCharge = false;
  private demarree = false;
  private readonly differer: (fn: () => void) => void;
  /** Generation of the queue: a restart makes answers of older fetches stale. */
  private generation = 0;

  constructor(
    private readonly services: ServicesRevision,
    private readonly options: OptionsSeance,
  ) {
    this.differer = options.differer ?? apresAffichage;
    const maintenant = services.maintenant();
    this.e = {
      file: [],
      index: 0,
      revele: false,
      montreeA: maintenant,
      debut: maintenant,
      epuise: false,
      chargee: false,
      notees: 0,
      suppressions: 0,
      flash: null,
      saisie: "",
      contextesOuverts: new Set(),
      pile: [],
      cram: false,
      sansEnterrement: false,
    };
  }

  // ---- Store ----

  etat = (): EtatSeance => this.e;

  abonner = (rappel: () => void): (() => void) => {
    this.abonnes.add(rappel);
    return () => this.abonnes.delete(rappel);
  };

  private poser(patch: Partial<EtatSeance>): void {
    this.e = { ...this.e, ...patch };
    for (const rappel of this.abonnes) rappel();
    this.verifierRecharge();
  }

  get mode(): ModeRevision {
    return this.options.mode;
  }

  /** The current card, when one is shown. */
  courante(): StudyQueueItem | null {
    return this.e.file[this.e.index] ?? null;
  }

  /** The session is over: nothing more to expect and every card served. */
  terminee(): boolean {
    return this.e.chargee && this.e.epuise && this.e.index >= this.e.file.length;
  }

  // ---- Fetching ----

  /** Starts the session: deadlines first (failures ignored), then the first fetch. */
  async demarrer(): Promise<void> {
    if (this.demarree) return;
    this.demarree = true;
    try {
      await this.services.applyAllDeadlines?.();
    } catch (erreur) {
      console.warn("[paquet] échéances non appliquées", erreur);
    }
    await this.charger(true);
  }

  private optionsDeFetch(): QueueOptions {
    const { mode, tranches } = this.options;
    const communes: QueueOptions = { tranches: tranches ? [...tranches] : null, sansEnterrement: this.e.sansEnterrement };
    if (mode.genre === "partiels") return { ...communes, deckIds: mode.deckIds, limit: mode.taille, cram: true, shuffle: true };
    const limit = this.e.cram ? TAILLE_FETCH_CRAM : TAILLE_FETCH;
    return { ...communes, deckId: mode.genre === "deck" ? mode.deckId : null, limit, cram: this.e.cram };
  }

  /** One fetch; `remplacer` replaces the queue (start, restart), else the answer is appended. */
  private async charger(remplacer: boolean): Promise<void> {
    if (this.enCharge) return;
    this.enCharge = true;
    const generation = this.generation;
    let recues: StudyQueueItem[] = [];
    try {
      recues = await this.services.buildStudyQueue(this.optionsDeFetch());
    } catch (erreur) {
      console.warn("[paquet] file de révision indisponible", erreur);
    } finally {
      this.enCharge = false;
    }
    if (generation !== this.generation) return;
    const nouvelles = recues.filter((item) => !this.deja.has(item.cardId));
    for (const item of nouvelles) this.deja.add(item.cardId);
    const epuise = nouvelles.length === 0 || this.e.cram || this.options.mode.genre === "partiels";
    if (remplacer) {
      this.poser({ file: nouvelles, index: 0, revele: false, montreeA: this.services.maintenant(), epuise, chargee: true });
    } else {
      this.poser({ file: nouvelles.length > 0 ? [...this.e.file, ...nouvelles] : this.e.file, epuise, chargee: true });
    }
  }

  private verifierRecharge(): void {
    const { chargee, epuise, file, index } = this.e;
    if (!chargee || epuise || this.enCharge) return;
    if (file.length - index <= SEUIL_RECHARGE) {
      this.enCharge = true;
      const generation = this.generation;
      this.differer(() => {
        if (generation !== this.generation) return;
        this.enCharge = false;
        void this.charger(false);
      });
    }
  }

  // ---- Actions on the current card ----

  reveler(): void {
    if (this.e.revele || !this.courante()) return;
    this.poser({ revele: true });
  }

  taper(saisie: string): void {
    this.poser({ saisie });
  }

  basculerContexte(i: number): void {
    const ouverts = new Set(this.e.contextesOuverts);
    if (ouverts.has(i)) ouverts.delete(i);
    else ouverts.add(i);
    this.poser({ contextesOuverts: ouverts });
  }

  /** Opens every context item of the current card, or closes them all when all are open. */
  basculerContextes(): void {
    const contexte: unknown = this.courante()?.fields.context;
    const n = Array.isArray(contexte) ? contexte.length : 0;
    const tous = n > 0 && Array.from({ length: n }, (_, i) => i).every((i) => this.e.contextesOuverts.has(i));
    this.poser({ contextesOuverts: tous ? new Set() : new Set(Array.from({ length: n }, (_, i) => i)) });
  }

  private carteSuivante(patch: Partial<EtatSeance>): Partial<EtatSeance> {
    return { revele: false, saisie: "", contextesOuverts: new Set(), montreeA: this.services.maintenant(), ...patch };
  }

  /** Grades the revealed card and moves on at once; the write follows. */
  noter(note: Note): void {
    const item = this.courante();
    if (!item || !this.e.revele) return;
    const index = this.e.index;
    const dureeMs = Math.max(0, this.services.maintenant() - this.e.montreeA);
    this.poser(this.carteSuivante({ index: index + 1, notees: this.e.notees + 1, flash: null }));
    this.differer(() => {
      const debut = performance.now();
      const ecriture = this.services.reviewCardLocal(item.cardId, note, dureeMs);
      mesurer("note : écriture", debut);
      ecriture.then(
        (resultat) => {
          if (resultat) {
            const entree: EntreeAnnulation = { genre: "review", index, noteId: item.noteId, undo: resultat.undo };
            this.poser({ pile: [...this.e.pile, entree], ...(resultat.misDeCote ? { flash: flash(FLASH.misDeCote) } : {}) });
          }
          if (this.e.epuise) void this.charger(false);
        },
        (erreur: unknown) => console.warn("[paquet] note non enregistrée", erreur),
      );
    });
  }

  /** Sets the current card aside. */
  mettreDeCote(): void {
    const item = this.courante();
    if (!item) return;
    const index = this.e.index;
    void this.services.suspendCardLocal(item.cardId, true).catch((erreur: unknown) => console.warn("[paquet]", erreur));
    const file = this.e.file.filter((_, i) => i !== index);
    const entree: EntreeAnnulation = { genre: "suspend", index, noteId: item.noteId, item };
    this.poser(this.carteSuivante({ file, pile: [...this.e.pile, entree], flash: flash(FLASH.suspendue) }));
  }

  /** The positions, from the current one on, of the items of a note. */
  private aVenirDeLaNote(noteId: string): number[] {
    const positions: number[] = [];
    this.e.file.forEach((item, i) => {
      if (i >= this.e.index && item.noteId === noteId) positions.push(i);
    });
    return positions;
  }

  /** Buries the current card's note until tomorrow. */
  enterrer(): void {
    const item = this.courante();
    if (!item) return;
    const index = this.e.index;
    void this.services.buryNote(item.noteId).catch((erreur: unknown) => console.warn("[paquet]", erreur));
    const positions = new Set(this.aVenirDeLaNote(item.noteId));
    const retires = this.e.file.filter((_, i) => positions.has(i));
    const file = this.e.file.filter((_, i) => !positions.has(i));
    const entree: EntreeAnnulation = { genre: "enterrer", index, noteId: item.noteId, items: retires };
    const message = retires.length > 1 ? flash(FLASH.enterreeN, retires.length) : flash(FLASH.enterree);
    this.poser(this.carteSuivante({ file, pile: [...this.e.pile, entree], flash: message }));
  }

  /** How many queued items (from the current one on) a deletion of the current note removes. */
  itemsDeLaNoteCourante(): number {
    const item = this.courante();
    return item ? this.aVenirDeLaNote(item.noteId).length : 0;
  }

  /** Deletes the current card's note (after the screen's confirmation). */
  async supprimer(): Promise<void> {
    const item = this.courante();
    if (!item) return;
    const positions = new Set(this.aVenirDeLaNote(item.noteId));
    const file = this.e.file.filter((_, i) => !positions.has(i));
    const pile = this.e.pile.filter((entree) => entree.noteId !== item.noteId);
    const message = positions.size > 1 ? flash(FLASH.supprimeeN, positions.size) : flash(FLASH.supprimee);
    this.poser(this.carteSuivante({ file, pile, flash: message, suppressions: this.e.suppressions + 1 }));
    try {
      await this.services.deleteNote(item.noteId);
    } catch (erreur) {
      console.warn("[paquet] suppression non enregistrée", erreur);
      this.poser({ flash: flash(FLASH.suppressionRatee) });
    }
  }

  /** Undoes the last action. */
  annuler(): void {
    const entree = this.e.pile[this.e.pile.length - 1];
    if (!entree) return;
    const pile = this.e.pile.slice(0, -1);
    const insere = (items: readonly StudyQueueItem[]) => {
      const file = [...this.e.file];
      file.splice(Math.min(entree.index, file.length), 0, ...items);
      return file;
    };
    switch (entree.genre) {
      case "review":
        void this.services.undoReviewLocal(entree.undo).catch((erreur: unknown) => console.warn("[paquet]", erreur));
        this.poser(
          this.carteSuivante({ pile, index: entree.index, revele: true, notees: Math.max(0, this.e.notees - 1), flash: flash(FLASH.annulee) }),
        );
        return;
      case "suspend":
        void this.services.suspendCardLocal(entree.item.cardId, false).catch((erreur: unknown) => console.warn("[paquet]", erreur));
        this.poser(this.carteSuivante({ pile, file: insere([entree.item]), index: entree.index, flash: flash(FLASH.remise) }));
        return;
      case "enterrer":
        void this.services.unburyNote(entree.noteId).catch((erreur: unknown) => console.warn("[paquet]", erreur));
        this.poser(this.carteSuivante({ pile, file: insere(entree.items), index: entree.index, flash: flash(FLASH.deterree) }));
        return;
    }
  }

  // ---- End of session ----

  /** What the end screen shows of the deck (nothing of the sort for several decks). */
  fin(): FinDeSeance {
    if (this.options.mode.genre === "partiels") return { prochaine: null, plafonds: null };
    const deckId = this.options.mode.genre === "deck" ? this.options.mode.deckId : null;
    return { prochaine: this.services.nextDueLocal(deckId), plafonds: this.services.plafondsDuJour(deckId) };
  }

  /**
   * Starts again: the fetched set is cleared and, unless `sansEnterrement`
   * ("review them anyway", which keeps the count), the graded count too; a
   * plain restart serves in cram.
   */
  async recommencer({ sansEnterrement = false }: { sansEnterrement?: boolean } = {}): Promise<void> {
    this.generation++;
    this.deja.clear();
    this.enCharge = false;
    this.poser({
      file: [],
      index: 0,
      revele: false,
      saisie: "",
      contextesOuverts: new Set(),
      chargee: false,
      epuise: false,
      flash: null,
      pile: [],
      notees: sansEnterrement ? this.e.notees : 0,
      cram: sansEnterrement ? this.e.cram : true,
      sansEnterrement: this.e.sansEnterrement || sansEnterrement,
      debut: sansEnterrement ? this.e.debut : this.services.maintenant(),
    });
    await this.charger(true);
  }
}
