// English texts of the library and the course folders, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const bibliotheque: Dictionnaire = {};
