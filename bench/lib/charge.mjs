// The machine's load beside a benchmark's figures: absolute times move two to
// four times with it, so a figure is read against the load it was taken at.
import { loadavg } from 'node:os';

/** The load averages over 1, 5 and 15 minutes, as `uptime` prints them. */
export const charge = () => loadavg().map((x) => x.toFixed(2)).join(', ');

/** Prints the load now, under `quand`. */
export const afficherCharge = (quand) => console.log(`machine load (${quand}): ${charge()}`);
