// English texts of the reading workshop, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const atelier: Dictionnaire = {};
