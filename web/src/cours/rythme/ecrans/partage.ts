// The shared rhythm of cards and courses, plugged in by the study settings
// with `brancherRythmePartage`. While it is not there, the agreement box is
// hidden and a chosen default sequence is written directly.
import { declarerPrises, noterPrise } from "../../../lib/prises";
export interface EtatRythme {
  readonly sequence: readonly number[];
  readonly exigence: number;
  readonly accordes: boolean;
  readonly decksAPart: number;
  readonly coursTouches: number;
}

export interface RythmePartage {
  rhythmState(): EtatRythme;
  bestRetentionForSequence(sequence: readonly number[]): number;
  sequenceForRetention(retention: number): number[];
  setRhythmFromSequence(sequence: readonly number[]): Promise<unknown>;
  setRhythmFromRetention(retention: number): Promise<unknown>;
  rhythmChangeText(avant: { sequence: readonly number[]; exigence: number }, apres: { sequence: readonly number[]; exigence: number }): string;
}

let partage: RythmePartage | null = null;

declarerPrises("cours.rythmePartage");
export function brancherRythmePartage(p: RythmePartage | null): void {
  if (p) noterPrise("cours.rythmePartage");
  partage = p;
}

export function rythmePartage(): RythmePartage | null {
  return partage;
}
