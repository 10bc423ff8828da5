// The window's side of the archive reader: the bytes go to a worker of their
// own, ended after `DELAI_ARCHIVE_MS`; its long tables come back as texts in
// parts, parsed and put back together here. Where there are no workers (the test runner), the
// same reader runs in this thread.
import { dansUnWorkerBorne } from "../../lib/travail";
import { lireArchive, recomposition, type ArchiveLue, type PartieTexte } from "./archive-lue";

export const DELAI_ARCHIVE_MS = 120_000;

export async function lireArchiveAParte(octets: Uint8Array, creer?: () => Worker): Promise<ArchiveLue> {
  if (!creer && typeof Worker !== "function") return lireArchive(octets);
  const parties = recomposition();
  const lue = await dansUnWorkerBorne<ArchiveLue>(
    creer ?? (() => new Worker(new URL("./archive.worker.ts", import.meta.url), { type: "module" })),
    octets,
    [],
    DELAI_ARCHIVE_MS,
    "lecture de l'archive trop longue, arrêtée",
    (p) => parties.ajouter(p as PartieTexte),
  );
  return parties.recomposer(lue);
}
