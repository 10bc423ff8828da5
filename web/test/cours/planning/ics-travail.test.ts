// The iCalendar reader's worker: a refusal crosses as its dictionary key and
// is shown in the window's language; a worker that never answers is ended
// after the delay with a translated text.
import { afterEach, describe, expect, it, vi } from "vitest";
import { langueDEssai } from "../../../src/lib/i18n";
import { dansUnWorkerBorne, type ReponseTravail } from "../../../src/lib/travail";

afterEach(() => {
  langueDEssai(null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

/** The worker module run in this thread: its `self.onmessage` fed by hand. */
async function repondreCommeLeWorker(octets: Uint8Array): Promise<ReponseTravail<unknown>> {
  const envoyes: ReponseTravail<unknown>[] = [];
  const soi: { onmessage?: (e: MessageEvent<Uint8Array>) => void; postMessage: (m: ReponseTravail<unknown>) => void } = {
    postMessage: (m) => envoyes.push(m),
  };
  vi.stubGlobal("self", soi);
  vi.resetModules();
  await import("../../../src/cours/planning/ics.worker");
  soi.onmessage?.({ data: octets } as MessageEvent<Uint8Array>);
  return envoyes[0]!;
}

/** A worker class that answers what `repondre` makes of each message, or stays silent. */
function workerFactice(repondre: ((m: unknown) => Promise<unknown>) | null, fins: string[]) {
  return () => {
    const w = {
      onmessage: null as ((e: MessageEvent) => void) | null,
      onerror: null,
      postMessage(m: unknown) {
        if (repondre) void repondre(m).then((data) => w.onmessage?.({ data } as MessageEvent));
      },
      terminate() {
        fins.push("fin");
      },
    };
    return w as unknown as Worker;
  };
}

describe("reading a timetable in a worker", () => {
  const piege = new TextEncoder().encode(
    [
      "BEGIN:VCALENDAR", "BEGIN:VTIMEZONE", "TZID:Heure piège", "BEGIN:STANDARD", "DTSTART:16010101T000000", "RRULE:FREQ=MINUTELY",
      "TZOFFSETFROM:+0100", "TZOFFSETTO:+0100", "END:STANDARD", "END:VTIMEZONE",
      "BEGIN:VEVENT", "DTSTART;TZID=Heure piège:20250706T090000", "SUMMARY:Été", "END:VEVENT", "END:VCALENDAR", "",
    ].join("\r\n"),
  );

  it("hands a refusal over as its key, shown in the window's language", async () => {
    langueDEssai("en");
    const fins: string[] = [];
    const lu = dansUnWorkerBorne(workerFactice((m) => repondreCommeLeWorker(m as Uint8Array), fins), piege, [], 5_000, "lecture du fichier trop longue, arrêtée");
    await expect(lu).rejects.toThrow(/^time zone "Heure piège" too detailed: more than 10\s000 time changes$/);
    expect(fins).toEqual(["fin"]);
  });

  it("ends a worker that never answers, with the translated text", async () => {
    langueDEssai("fr");
    vi.useFakeTimers();
    const fins: string[] = [];
    const lu = dansUnWorkerBorne(workerFactice(null, fins), piege, [], 20_000, "lecture du fichier trop longue, arrêtée");
    const attente = expect(lu).rejects.toThrow("lecture du fichier trop longue, arrêtée");
    await vi.advanceTimersByTimeAsync(20_000);
    await attente;
    expect(fins).toEqual(["fin"]);
  });
});
