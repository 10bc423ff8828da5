// English texts of the card studio and the colour names, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const studio: Dictionnaire = {};
