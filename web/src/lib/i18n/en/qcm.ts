// English texts of exams and self-tests, keyed by their French text. Each feature adds
// its own texts here as it is built.
import type { Dictionnaire } from "../types";

export const qcm: Dictionnaire = {};
