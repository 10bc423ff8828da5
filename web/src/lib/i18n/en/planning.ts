// English texts of the planner and the re-reading rhythm, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const planning: Dictionnaire = {};
