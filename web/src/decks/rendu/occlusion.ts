// Occlusion notes as the viewer reads them: the picture's key, the mode, the
// masks and which of them a template index tests, plus the small mask
// helpers the occlusion editor shares (box, id, cleaning).
//
// Index i tests the i-th mask, or in "group" mode the i-th group key in
// drawing order; a mask's group key is its `g` when above 0, else
// −(position + 1), so that a lone mask is a group of its own.
import { modeOcclusion, type Masque, type ModeOcclusion, type NoteFields } from "../notes";

export interface VueOcclusion {
  imageKey: string;
  mode: ModeOcclusion;
  occlusions: Masque[];
  extra?: string;
}

function nombre(v: unknown): number {
  return typeof v === "number" && Number.isFinite(v) ? v : 0;
}

function estMasque(v: unknown): v is Record<string, unknown> {
  return v !== null && typeof v === "object" && !Array.isArray(v);
}

/** The occlusion view of a note's fields; null without a picture key or without masks. */
export function readOcclusion(fields: NoteFields): VueOcclusion | null {
  const imageKey = fields.imageKey;
  if (typeof imageKey !== "string" || imageKey === "") return null;
  const brutes = Array.isArray(fields.occlusions) ? (fields.occlusions as unknown[]) : [];
  const occlusions = brutes.filter(estMasque).map((m) => cleanMask(m));
  if (occlusions.length === 0) return null;
  const vue: VueOcclusion = { imageKey, mode: modeOcclusion(fields), occlusions };
  if (typeof fields.extra === "string") vue.extra = fields.extra;
  return vue;
}

/** The group key of the mask at position `p`. */
export function groupOf(masque: Pick<Masque, "g">, p: number): number {
  const g = masque.g;
  return typeof g === "number" && g > 0 ? g : -(p + 1);
}

/** The distinct group keys of the masks, in first-seen order. */
export function distinctGroups(masques: readonly Pick<Masque, "g">[]): number[] {
  const cles: number[] = [];
  masques.forEach((m, p) => {
    const cle = groupOf(m, p);
    if (!cles.includes(cle)) cles.push(cle);
  });
  return cles;
}

const COULEURS_GROUPES = ["#DC2626", "#15803D", "#1D4ED8", "#B45309", "#7E22CE"] as const;

/** The colour of a group key; none for a lone mask (key 0 or below). */
export function groupColour(cle: number): string | null {
  if (!(cle > 0)) return null;
  return COULEURS_GROUPES[(Math.floor(cle) - 1) % COULEURS_GROUPES.length]!;
}

/** A mask's box in percent of the picture's frame. */
export function maskBox(m: Pick<Masque, "x" | "y" | "w" | "h">): { left: string; top: string; width: string; height: string } {
  const pc = (v: number) => `${v * 100}%`;
  return { left: pc(nombre(m.x)), top: pc(nombre(m.y)), width: pc(nombre(m.w)), height: pc(nombre(m.h)) };
}

/** A new mask id: seven random base-36 characters. */
export function newMaskId(hasard: () => number = Math.random): string {
  let id = "";
  for (let i = 0; i < 7; i++) id += Math.floor(hasard() * 36).toString(36);
  return id;
}

/** A mask with only the fields a mask has (id, box, answer, hint, group). */
export function cleanMask(m: Readonly<Record<string, unknown>>): Masque {
  const propre: Masque = { x: nombre(m.x), y: nombre(m.y), w: nombre(m.w), h: nombre(m.h) };
  if (typeof m.id === "string") propre.id = m.id;
  if (typeof m.answer === "string") propre.answer = m.answer;
  if (typeof m.hint === "string") propre.hint = m.hint;
  if (typeof m.g === "number" && Number.isFinite(m.g)) propre.g = m.g;
  return propre;
}

/** The group that template index `index` tests: in "group" mode only, none when out of range. */
export function groupeTeste(vue: Pick<VueOcclusion, "mode" | "occlusions">, index: number): number | null {
  if (vue.mode !== "group") return null;
  return distinctGroups(vue.occlusions)[index] ?? null;
}

/** Whether the mask at `p` is tested by template index `index`. */
export function masqueTeste(vue: Pick<VueOcclusion, "mode" | "occlusions">, index: number, p: number): boolean {
  const groupe = groupeTeste(vue, index);
  if (groupe === null) return p === index;
  return groupOf(vue.occlusions[p]!, p) === groupe;
}

/** The positions of the masks drawn: only the tested one in "hideOne" mode, else all. */
export function masquesDessines(vue: Pick<VueOcclusion, "mode" | "occlusions">, index: number): number[] {
  const positions = vue.occlusions.map((_, p) => p);
  return vue.mode === "hideOne" ? positions.filter((p) => masqueTeste(vue, index, p)) : positions;
}
