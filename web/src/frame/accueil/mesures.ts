// The home page's small computations: time estimates, abbreviated
// counts, chart axes and the smoothed curve, and the tones of figures. Pure:
// texts through the translation helpers only.
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { SEUIL_MURE } from "../analytique";

/** Seconds counted per due card in the time estimate. */
export const SECONDES_PAR_CARTE = 8;
/** The windows of the analytics block, in days; it starts at 30. */
export const FENETRES_ANALYSE = [14, 30, 60] as const;
export const FENETRE_DEPART = 30;

const deux = (n: number): string => String(n).padStart(2, "0");

function heuresMinutes(m: number): string {
  return traduire("{h} h {m}", { h: Math.floor(m / 60), m: deux(m % 60) });
}

/** "{n} min" below an hour, else "{h} h {m}". */
export function formatMinutes(m: number): string {
  return m < 60 ? traduire("{n} min", { n: m }) : heuresMinutes(m);
}

/** The time `n` due cards take. */
export function dureeEstimee(n: number): string {
  if (n === 0) return traduire("rien à faire");
  const m = Math.round((n * SECONDES_PAR_CARTE) / 60);
  if (m < 1) return traduire("moins d'une minute");
  return `≈ ${m < 60 ? traduire("{n} min", { n: m }) : heuresMinutes(m)}`;
}

/** A count for a small round badge: unchanged below 1000, else "1,3 k". */
export function abregerCompte(n: number): string {
  if (n < 1000) return String(n);
  const k = Math.round(n / 100) / 10;
  return traduire("{n} k", { n: new Intl.NumberFormat(localeIntl(), { maximumFractionDigits: 1 }).format(k) });
}

const PAS = [1, 2, 5, 10, 20, 25, 50, 100, 200, 250, 500, 1000, 2000, 5000];

/** The top and graduations of an axis whose highest value is `pic`. */
export function graduationsAxe(pic: number): { top: number; graduations: number[] } {
  const c = Math.max(1, Math.ceil(pic));
  const pas = PAS.find((p) => c / p <= 4) ?? Math.ceil(c / 4);
  const top = Math.ceil(c / pas) * pas;
  const graduations: number[] = [];
  for (let g = 0; g <= top; g += pas) graduations.push(g);
  return { top, graduations };
}

const f = (n: number): string => String(Math.round(n * 1000) / 1000);

/**
 * An SVG path through points sorted by x: monotone piecewise cubic Hermite
 * segments written as Bézier curves, so the curve never overshoots the data.
 */
export function courbeLissee(points: readonly (readonly [number, number])[]): string {
  const n = points.length;
  if (n === 0) return "";
  const [x0, y0] = points[0]!;
  if (n === 1) return `M${f(x0)},${f(y0)}`;
  const h: number[] = [];
  const d: number[] = [];
  for (let k = 0; k < n - 1; k++) {
    h.push(points[k + 1]![0] - points[k]![0]);
    d.push((points[k + 1]![1] - points[k]![1]) / h[k]!);
  }
  const m: number[] = [d[0]!];
  for (let k = 1; k < n - 1; k++) {
    const a = d[k - 1]!;
    const b = d[k]!;
    if (a === 0 || b === 0 || a > 0 !== b > 0) m.push(0);
    else {
      const w1 = 2 * h[k]! + h[k - 1]!;
      const w2 = h[k]! + 2 * h[k - 1]!;
      m.push((w1 + w2) / (w1 / a + w2 / b));
    }
  }
  m.push(d[n - 2]!);
  let chemin = `M${f(x0)},${f(y0)}`;
  for (let k = 0; k < n - 1; k++) {
    const [xa, ya] = points[k]!;
    const [xb, yb] = points[k + 1]!;
    const t = h[k]! / 3;
    chemin += ` C${f(xa + t)},${f(ya + m[k]! * t)} ${f(xb - t)},${f(yb - m[k + 1]! * t)} ${f(xb)},${f(yb)}`;
  }
  return chemin;
}

export type TonRetention = "ok" | "moyen" | "bad" | "vide";

export function tonRetention(r: number | null | undefined): TonRetention {
  if (r === null || r === undefined) return "vide";
  return r >= 0.85 ? "ok" : r >= 0.75 ? "moyen" : "bad";
}

export type TonJauge = "bon" | "moyen" | "faible";

/** The tone of a multiple-choice gauge of `p` percent. */
export function tonJauge(p: number): TonJauge {
  return p >= 70 ? "bon" : p >= 50 ? "moyen" : "faible";
}

export interface EtapeStock {
  readonly cle: "neuves" | "apprentissage" | "jeunes" | "mures";
  readonly nom: string;
  readonly aide: string;
  readonly ton: string;
  /** Text of the link towards the next stage. */
  readonly passage: string | null;
}

/** The stages of a card, in order (texts are French keys; {n} is the maturity threshold). */
export const ETAPES_STOCK: readonly EtapeStock[] = [
  { cle: "neuves", nom: "Neuves", aide: "jamais vues", ton: "neutre", passage: null },
  { cle: "apprentissage", nom: "En apprentissage", aide: "revues dans la journée", ton: "moyen", passage: "1ʳᵉ réponse" },
  { cle: "jeunes", nom: "Jeunes", aide: "moins de {n} jours d'intervalle", ton: "bleu", passage: "le lendemain" },
  { cle: "mures", nom: "Mûres", aide: "{n} jours d'intervalle ou plus", ton: "bon", passage: "{n} j d'intervalle" },
];

/** A stage's text with the threshold filled in. */
export const texteEtape = (cle: string): string => traduire(cle, { n: SEUIL_MURE });

/** "{n} carte" / "{n} cartes". */
export const nCartes = (n: number): string => pluriel(n, "{n} carte", "{n} cartes");
