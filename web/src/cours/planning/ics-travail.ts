// The window's side of the iCalendar reader: the file goes to a worker of its
// own, ended after `DELAI_ICS_MS`.
import { dansUnWorkerBorne } from "../../lib/travail";
import type { LectureIcs } from "./ics";

export const DELAI_ICS_MS = 20_000;

export type LireIcs = (octets: Uint8Array) => Promise<LectureIcs>;

/** The file read in a worker; its bytes are handed over, not copied. */
export const lireIcsDansUnWorker: LireIcs = (octets) =>
  dansUnWorkerBorne<LectureIcs>(
    () => new Worker(new URL("./ics.worker.ts", import.meta.url), { type: "module" }),
    octets,
    [octets.buffer],
    DELAI_ICS_MS,
    "lecture du fichier trop longue, arrêtée",
  );
