// Keyboard shortcuts of the review screen and the card studio: named actions
// with default bindings that the student can rebind, the stored overrides,
// the matching rule and the texts that show a binding.
//
// A binding is {code, alt?, meta?, shift?, ctrl?}: the physical key code of
// the event and the modifiers, an absent flag meaning false (a stored binding
// carries only its true flags). An override stored for an action replaces its
// defaults; overrides are read from storage at every lookup, so a change made
// in the editor applies at once, and other windows see it at their next
// lookup.
//
// Letter bindings follow the typed character rather than the key's position:
// on a French AZERTY keyboard the key that types "a" (physically KeyQ)
// triggers a binding on KeyA. Every other key matches by its physical code.
import { plateformeApple } from "./appareil";
import { traduire } from "./i18n";
import { ecrireStockage, lireStockageJson } from "./stockage";

export interface Raccourci {
  readonly code: string;
  readonly alt?: boolean;
  readonly meta?: boolean;
  readonly shift?: boolean;
  readonly ctrl?: boolean;
}

/** What the matching reads of a key event (a DOM or a React keyboard event). */
export interface EvenementTouche {
  readonly code: string;
  readonly key: string;
  readonly altKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly ctrlKey: boolean;
}

export type ActionRaccourci =
  | "reveal"
  | "revealContext"
  | "rate1"
  | "rate2"
  | "rate3"
  | "rate4"
  | "undo"
  | "redo"
  | "suspend"
  | "enterrer"
  | "supprimer"
  | "typeCloze"
  | "typeBasic"
  | "typeReversed"
  | "typeTypein"
  | "typeOcclusion"
  | "save"
  | "cloze"
  | "clozeSuivant"
  | "clozePrecedent"
  | "occGroupeSuivant"
  | "occGroupePrecedent";

export const CLE_RACCOURCIS = "corvith.shortcuts";

/** French labels of the actions; show them through `traduire`. */
export const LIBELLES_RACCOURCIS: Readonly<Record<ActionRaccourci, string>> = {
  reveal: "Révéler la réponse",
  revealContext: "Révéler le contexte",
  rate1: "Note : À revoir",
  rate2: "Note : Difficile",
  rate3: "Note : Correct",
  rate4: "Note : Facile",
  undo: "Annuler (la dernière note, le dernier masque)",
  redo: "Rétablir ce qu'on vient d'annuler",
  suspend: "Mettre la carte de côté",
  enterrer: "Enterrer la notion (revient demain)",
  supprimer: "Supprimer la carte définitivement",
  typeCloze: "Type : Cloze",
  typeBasic: "Type : Basique",
  typeReversed: "Type : Inversée",
  typeTypein: "Type : Saisie",
  typeOcclusion: "Type : Occlusion",
  save: "Enregistrer la carte",
  cloze: "Créer un trou (deux fois de suite : numéro suivant)",
  clozeSuivant: "Trou : numéro suivant",
  clozePrecedent: "Trou : numéro précédent",
  occGroupeSuivant: "Occlusion : groupe de masques suivant",
  occGroupePrecedent: "Occlusion : groupe de masques précédent",
};

const cmd = (code: string, plus: Omit<Raccourci, "code" | "meta" | "ctrl"> = {}): Raccourci[] => [
  { code, meta: true, ...plus },
  { code, ctrl: true, ...plus },
];

export const RACCOURCIS_DEFAUT: Readonly<Record<ActionRaccourci, readonly Raccourci[]>> = {
  reveal: [{ code: "Enter" }, { code: "NumpadEnter" }, { code: "Space" }],
  revealContext: [{ code: "KeyH" }],
  rate1: [{ code: "Digit1" }, { code: "Numpad1" }],
  rate2: [{ code: "Digit2" }, { code: "Numpad2" }],
  rate3: [{ code: "Digit3" }, { code: "Numpad3" }],
  rate4: [{ code: "Digit4" }, { code: "Numpad4" }],
  undo: cmd("KeyZ"),
  redo: [...cmd("KeyY"), ...cmd("KeyZ", { shift: true })],
  suspend: [{ code: "KeyS" }],
  enterrer: [{ code: "Minus" }, { code: "NumpadSubtract" }],
  supprimer: [...cmd("Backspace"), ...cmd("Delete")],
  typeCloze: [{ code: "Digit1", alt: true }],
  typeBasic: [{ code: "Digit2", alt: true }],
  typeReversed: [{ code: "Digit3", alt: true }],
  typeTypein: [{ code: "Digit4", alt: true }],
  typeOcclusion: [{ code: "Digit5", alt: true }],
  save: cmd("Enter"),
  cloze: cmd("KeyC", { shift: true }),
  clozeSuivant: cmd("KeyB", { shift: true }),
  clozePrecedent: cmd("KeyV", { shift: true }),
  occGroupeSuivant: [{ code: "KeyG" }],
  occGroupePrecedent: [{ code: "KeyG", shift: true }],
};

/** The actions of the review screen, in the editor's order. */
export const ACTIONS_REVISION: readonly ActionRaccourci[] = [
  "reveal", "revealContext", "rate1", "rate2", "rate3", "rate4", "undo", "suspend", "enterrer", "supprimer",
];

/** The actions of the card studio, in the editor's order (`undo` is shared with review). */
export const ACTIONS_STUDIO: readonly ActionRaccourci[] = [
  "typeCloze", "typeBasic", "typeReversed", "typeTypein", "typeOcclusion", "save",
  "cloze", "clozeSuivant", "clozePrecedent", "undo", "redo", "occGroupeSuivant", "occGroupePrecedent",
];

const DRAPEAUX = ["alt", "meta", "shift", "ctrl"] as const;

/** A binding with only its true flags, as stored. */
function normaliser(b: Raccourci): Raccourci {
  const propre: { code: string; alt?: boolean; meta?: boolean; shift?: boolean; ctrl?: boolean } = { code: b.code };
  for (const drapeau of DRAPEAUX) if (b[drapeau] === true) propre[drapeau] = true;
  return propre;
}

function estRaccourci(valeur: unknown): valeur is Raccourci {
  if (typeof valeur !== "object" || valeur === null) return false;
  const b = valeur as Record<string, unknown>;
  if (typeof b.code !== "string" || b.code === "") return false;
  return DRAPEAUX.every((d) => b[d] === undefined || typeof b[d] === "boolean");
}

function estAction(nom: string): nom is ActionRaccourci {
  return Object.hasOwn(RACCOURCIS_DEFAUT, nom);
}

type Surcharges = Partial<Record<ActionRaccourci, readonly Raccourci[]>>;

/** The stored overrides; anything unreadable or malformed counts as none. */
function lireSurcharges(): Surcharges {
  const brut = lireStockageJson(CLE_RACCOURCIS);
  if (typeof brut !== "object" || brut === null || Array.isArray(brut)) return {};
  const surcharges: Surcharges = {};
  for (const [nom, liste] of Object.entries(brut)) {
    if (estAction(nom) && Array.isArray(liste) && liste.every(estRaccourci)) surcharges[nom] = liste.map(normaliser);
  }
  return surcharges;
}

function ecrireSurcharges(surcharges: Surcharges): void {
  ecrireStockage(CLE_RACCOURCIS, JSON.stringify(surcharges));
}

/** The action's bindings: its stored override, or its defaults. */
export function raccourcisDe(action: ActionRaccourci): readonly Raccourci[] {
  return lireSurcharges()[action] ?? RACCOURCIS_DEFAUT[action];
}

const LETTRE_CODE = /^Key[A-Z]$/;
const LETTRE_ASCII = /^[A-Za-z]$/;

/** Whether one key event stands for one binding. */
export function toucheCorrespond(e: EvenementTouche, b: Raccourci): boolean {
  if (e.altKey !== (b.alt === true) || e.metaKey !== (b.meta === true)) return false;
  if (e.shiftKey !== (b.shift === true) || e.ctrlKey !== (b.ctrl === true)) return false;
  if (LETTRE_CODE.test(b.code) && LETTRE_ASCII.test(e.key)) return e.key.toUpperCase() === b.code.slice(3);
  return e.code === b.code;
}

/** Whether a key event matches one of the action's bindings. */
export function raccourciPresse(e: EvenementTouche, action: ActionRaccourci): boolean {
  return raccourcisDe(action).some((b) => toucheCorrespond(e, b));
}

/** Stores [binding] as the action's override. */
export function poserRaccourci(action: ActionRaccourci, binding: Raccourci): void {
  ecrireSurcharges({ ...lireSurcharges(), [action]: [normaliser(binding)] });
}

/** Removes the action's override: its defaults apply again. */
export function reinitialiserRaccourci(action: ActionRaccourci): void {
  const surcharges = lireSurcharges();
  delete surcharges[action];
  ecrireSurcharges(surcharges);
}

/** Removes every override. */
export function reinitialiserRaccourcis(): void {
  ecrireSurcharges({});
}

const MODIFICATEURS = new Set([
  "ShiftLeft", "ShiftRight", "MetaLeft", "MetaRight", "AltLeft", "AltRight", "ControlLeft", "ControlRight",
]);

/** The binding a key event stands for; null for a modifier key pressed alone. */
export function captureRaccourci(e: EvenementTouche): Raccourci | null {
  if (MODIFICATEURS.has(e.code)) return null;
  const code = LETTRE_ASCII.test(e.key) ? `Key${e.key.toUpperCase()}` : e.code;
  return normaliser({ code, alt: e.altKey, meta: e.metaKey, shift: e.shiftKey, ctrl: e.ctrlKey });
}

function nomDeTouche(code: string): string {
  switch (code) {
    case "Enter":
    case "NumpadEnter":
      return traduire("Entrée");
    case "Space":
      return traduire("Espace");
    case "ArrowLeft":
      return "←";
    case "ArrowRight":
      return "→";
    case "ArrowUp":
      return "↑";
    case "ArrowDown":
      return "↓";
    case "Escape":
      return traduire("Échap");
    case "Tab":
      return "Tab";
    case "Backspace":
      return "⌫";
    case "Delete":
      return traduire("Suppr");
    case "Minus":
    case "NumpadSubtract":
      return "-";
    case "Equal":
      return "=";
    case "NumpadAdd":
      return "+";
  }
  const pave = /^Numpad(\d)$/.exec(code);
  if (pave) return pave[1];
  if (code.startsWith("Key")) return code.slice(3);
  if (code.startsWith("Digit")) return code.slice(5);
  return code;
}

/**
 * The display text of one binding: the modifier marks in the order meta,
 * ctrl, alt, shift, then the key. Elsewhere than on Apple platforms Meta has
 * no key of its own on most keyboards and reads as Ctrl.
 */
export function libelleTouche(b: Raccourci): string {
  const apple = plateformeApple();
  let marques = "";
  if (b.meta) marques += apple ? "⌘" : "Ctrl+";
  if (b.ctrl) marques += apple ? "⌃" : "Ctrl+";
  if (b.alt) marques += apple ? "⌥" : "Alt+";
  if (b.shift) marques += apple ? "⇧" : traduire("Maj+");
  return marques + nomDeTouche(b.code);
}

/**
 * The display texts of the action's bindings, joined by " / ", each once:
 * bindings that read the same (Enter and the keypad's Enter, Meta and Ctrl off
 * Apple platforms) are one key to the reader.
 */
export function libelleRaccourci(action: ActionRaccourci): string {
  return [...new Set(raccourcisDe(action).map(libelleTouche))].join(" / ");
}

/** Command (Apple) or Control plus a key: "⌘V" or "Ctrl+V". */
export function libelleCommande(touche: string): string {
  return plateformeApple() ? `⌘${touche}` : `Ctrl+${touche}`;
}

/** Enter, or Shift+Enter. */
export function libelleEntree(shift = false): string {
  if (plateformeApple()) return shift ? "⇧⏎" : "⏎";
  return shift ? traduire("Maj+Entrée") : traduire("Entrée");
}
