// The window's side of the archive reader: the bytes go to a worker of their
// own, ended after `DELAI_ARCHIVE_MS`. Where there are no workers (the test
// runner), the same reader runs in this thread.
import { dansUnWorkerBorne } from "../../lib/travail";
import { lireArchive, type ArchiveLue } from "./archive-lue";

export const DELAI_ARCHIVE_MS = 120_000;

export function lireArchiveAParte(octets: Uint8Array): Promise<ArchiveLue> {
  if (typeof Worker !== "function") return lireArchive(octets);
  return dansUnWorkerBorne<ArchiveLue>(
    () => new Worker(new URL("./archive.worker.ts", import.meta.url), { type: "module" }),
    octets,
    [],
    DELAI_ARCHIVE_MS,
    "lecture de l'archive trop longue, arrêtée",
  );
}
