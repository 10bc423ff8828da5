// Reading iCalendar files: unfolding on bytes, zones (VTIMEZONE, IANA, UTC,
// device), all-day values, only the event's own properties, the weekly
// expansion and its limits, and damaged files refused whole.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { ErreurIcs, lireIcs, lireIcsOctets, MAX_OCTETS_ICS } from "../../../src/cours/planning/ics";
import { langueDEssai } from "../../../src/lib/i18n";

langueDEssai("fr");

const cal = (...lignes: string[]): string => ["BEGIN:VCALENDAR", "VERSION:2.0", ...lignes, "END:VCALENDAR", ""].join("\r\n");
const ev = (...lignes: string[]): string[] => ["BEGIN:VEVENT", ...lignes, "END:VEVENT"];

// Outlook writes its own zone names, quoted, with ":" and "," inside.
const OUTLOOK_TZ = [
  "BEGIN:VTIMEZONE",
  "TZID:(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi",
  "BEGIN:STANDARD",
  "DTSTART:16010101T000000",
  "TZOFFSETFROM:+0530",
  "TZOFFSETTO:+0530",
  "END:STANDARD",
  "END:VTIMEZONE",
];

const heureLocale = (iso: string): string => new Date(iso).toLocaleTimeString("fr-FR", { hour: "2-digit", minute: "2-digit" });

describe("lireIcs on small files", () => {
  it.each<[string, string, (l: ReturnType<typeof lireIcs>) => void]>([
    ["a fold inside a word", cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:Anat", " omie")), (l) => expect(l.evenements[0]?.title).toBe("Anatomie")],
    [
      "escapes in the title and the place",
      cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:A\\, B\\; C\\\\D\\NE", "LOCATION:Amphi\\, bât. A\\;  ")),
      (l) => expect([l.evenements[0]?.title, l.evenements[0]?.location]).toEqual(["A, B; C\\D E", "Amphi, bât. A;"]),
    ],
    [
      "Outlook quoted TZID with its VTIMEZONE",
      cal(...OUTLOOK_TZ, ...ev('DTSTART;TZID="(UTC+05:30) Chennai, Kolkata, Mumbai, New Delhi":20250706T090000', "SUMMARY:Été")),
      (l) => expect([l.evenements[0]?.title, l.evenements[0]?.startsAt, l.heureAppareil]).toEqual(["Été", "2025-07-06T03:30:00.000Z", 0]),
    ],
    [
      "an IANA TZID without VTIMEZONE",
      cal(...ev("DTSTART;TZID=America/New_York:20250301T090000", "SUMMARY:NY")),
      (l) => expect(l.evenements[0]?.startsAt).toBe("2025-03-01T14:00:00.000Z"),
    ],
    [
      "an unknown TZID is read as the device's time and counted",
      cal(...ev("DTSTART;TZID=Nulle part:20250301T090000", "SUMMARY:X")),
      (l) => expect([heureLocale(l.evenements[0]!.startsAt), l.heureAppareil]).toEqual(["09:00", 1]),
    ],
    [
      "VALUE=DATE and an 8-character value are all-day",
      cal(...ev("DTSTART;VALUE=DATE:20250306", "DTEND;VALUE=DATE:20250308", "SUMMARY:A"), ...ev("DTSTART:20250310", "SUMMARY:B")),
      (l) => {
        expect(l.evenements.map((e) => e.allDay)).toEqual([true, true]);
        expect(l.evenements[0]?.startsAt).toBe(new Date(2025, 2, 6).toISOString());
        expect(l.evenements[0]?.endsAt).toBe(new Date(2025, 2, 8).toISOString());
        expect(l.evenements[1]?.endsAt).toBe(new Date(2025, 2, 10, 1).toISOString());
      },
    ],
    [
      "a VALARM's summary does not replace the event's",
      cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:Cours", "BEGIN:VALARM", "ACTION:DISPLAY", "SUMMARY:Alarm notification", "END:VALARM")),
      (l) => expect(l.evenements.map((e) => e.title)).toEqual(["Cours"]),
    ],
    [
      "no DTEND lasts one hour; no SUMMARY is dropped",
      cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:Avec"), ...ev("DTSTART:20250306T083000Z")),
      (l) => expect(l.evenements.map((e) => [e.title, e.endsAt])).toEqual([["Avec", "2025-03-06T09:30:00.000Z"]]),
    ],
  ])("%s", (_nom, texte, verifier) => verifier(lireIcs(texte)));

  it("unfolds on bytes, so a fold splitting a character keeps it", () => {
    const avant = new TextEncoder().encode(cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:Révision")));
    const i = avant.indexOf(0xa9); // second byte of "é"
    const octets = new Uint8Array([...avant.subarray(0, i), 13, 10, 32, ...avant.subarray(i)]);
    expect(lireIcsOctets(octets).evenements[0]?.title).toBe("Révision");
  });
});

describe("weekly repetition", () => {
  const serie = (regle: string, debut = "DTSTART:20250106T083000", fin = "DTEND:20250106T100000") =>
    lireIcs(cal(...ev(debut, fin, "SUMMARY:CM", `RRULE:${regle}`)));

  it.each<[string, number, number]>([
    ["FREQ=WEEKLY;COUNT=10", 10, 0],
    ["FREQ=WEEKLY;COUNT=500", 300, 1],
    ["FREQ=WEEKLY;UNTIL=20250310T073000Z", 10, 0], // equal to the 10th start: included
    ["FREQ=WEEKLY;UNTIL=20250310", 10, 0], // date only: its whole day
    ["FREQ=WEEKLY", 1, 1],
    ["FREQ=WEEKLY;INTERVAL=2;COUNT=3", 3, 0],
    ["FREQ=WEEKLY;INTERVAL=x;COUNT=3", 3, 0],
    ["FREQ=WEEKLY;COUNT=abc;UNTIL=20250120", 3, 0],
    ["FREQ=DAILY;COUNT=5", 1, 1],
    ["FREQ=WEEKLY;BYDAY=MO,WE;COUNT=4", 4, 1],
    ["FREQ=WEEKLY;BYDAY=MO;COUNT=4", 4, 0],
  ])("%s gives %i occurrences (%i partly followed)", (regle, n, partielles) => {
    const l = serie(regle);
    expect(l.evenements).toHaveLength(n);
    expect(l.reglesPartielles).toBe(partielles);
    for (const e of l.evenements) expect(Date.parse(e.endsAt) - Date.parse(e.startsAt)).toBe(90 * 60_000);
  });

  it("steps in calendar days: 08:30 stays 08:30 across the change of 2025-03-30", () => {
    const l = serie("FREQ=WEEKLY;COUNT=3", "DTSTART:20250324T083000", "DTEND:20250324T093000");
    expect(l.evenements.map((e) => heureLocale(e.startsAt))).toEqual(["08:30", "08:30", "08:30"]);
    expect(l.evenements.map((e) => e.startsAt)).toEqual(["2025-03-24T07:30:00.000Z", "2025-03-31T06:30:00.000Z", "2025-04-07T06:30:00.000Z"]);
  });

  it("keeps the wall-clock time of a TZID zone, not the device's", () => {
    const l = serie("FREQ=WEEKLY;COUNT=2", "DTSTART;TZID=America/New_York:20250303T090000", "DTEND;TZID=America/New_York:20250303T100000");
    expect(l.evenements.map((e) => e.startsAt)).toEqual(["2025-03-03T14:00:00.000Z", "2025-03-10T13:00:00.000Z"]);
  });

  it("keeps the wall-clock time of a zone the file describes, on the day of its change too", () => {
    const est = [
      "BEGIN:VTIMEZONE", "TZID:Eastern Standard Time",
      "BEGIN:STANDARD", "DTSTART:16011104T020000", "TZOFFSETFROM:-0400", "TZOFFSETTO:-0500", "RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11", "END:STANDARD",
      "BEGIN:DAYLIGHT", "DTSTART:16010311T020000", "TZOFFSETFROM:-0500", "TZOFFSETTO:-0400", "RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3", "END:DAYLIGHT",
      "END:VTIMEZONE",
    ];
    const l = lireIcs(
      cal(
        ...est,
        ...ev("DTSTART;TZID=Eastern Standard Time:20250302T090000", "SUMMARY:Série", "RRULE:FREQ=WEEKLY;COUNT=2"),
        ...ev("DTSTART;TZID=Eastern Standard Time:20250309T010000", "SUMMARY:Avant"),
        ...ev("DTSTART;TZID=Eastern Standard Time:20250309T090000", "SUMMARY:Après"),
      ),
    );
    expect(l.evenements.map((e) => [e.title, e.startsAt])).toEqual([
      ["Série", "2025-03-02T14:00:00.000Z"],
      ["Série", "2025-03-09T13:00:00.000Z"],
      ["Avant", "2025-03-09T06:00:00.000Z"],
      ["Après", "2025-03-09T13:00:00.000Z"],
    ]);
  });

  it("counts a recurring all-day event, EXDATE and RECURRENCE-ID as partly followed", () => {
    const l = lireIcs(
      cal(
        ...ev("DTSTART;VALUE=DATE:20250106", "SUMMARY:A", "RRULE:FREQ=WEEKLY;COUNT=3"),
        ...ev("DTSTART:20250106T083000Z", "SUMMARY:B", "RRULE:FREQ=WEEKLY;COUNT=2", "EXDATE:20250113T083000Z"),
        ...ev("DTSTART:20250115T083000Z", "SUMMARY:B", "RECURRENCE-ID:20250113T083000Z"),
      ),
    );
    expect(l.evenements.map((e) => e.title)).toEqual(["A", "B", "B", "B"]);
    expect(l.reglesPartielles).toBe(3);
  });
});

describe("damaged files", () => {
  it.each<[string, string | Uint8Array, RegExp]>([
    ["a truncated file", cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:A")).slice(0, 60), /VEVENT ouvert ligne 3 et jamais fermé/],
    ["unreadable date digits", cal(...ev("DTSTART:2025AB06T0830", "SUMMARY:A")), /ligne 4 : date illisible « 2025AB06T0830 »/],
    ["a line that is neither a property nor a fold", cal(...ev("DTSTART:20250306T083000Z", "texte perdu", "SUMMARY:A")), /ligne 5 illisible/],
    ["an unreadable UNTIL", cal(...ev("DTSTART:20250306T083000Z", "SUMMARY:A", "RRULE:FREQ=WEEKLY;UNTIL=2025XX01")), /date illisible/],
    ["a file over 20 MB", new Uint8Array(MAX_OCTETS_ICS + 1), /dépasse 20 Mo/],
  ])("%s is refused", (_nom, entree, message) => {
    const lire = () => (typeof entree === "string" ? lireIcs(entree) : lireIcsOctets(entree));
    expect(lire).toThrow(ErreurIcs);
    expect(lire).toThrow(message);
  });

  it("refuses a file that gives more than 20,000 occurrences", () => {
    const series = Array.from({ length: 70 }, (_, i) => ev(`DTSTART:20250106T0${i % 10}0000Z`, `SUMMARY:S${i}`, "RRULE:FREQ=WEEKLY;COUNT=300"));
    expect(() => lireIcs(cal(...series.flat()))).toThrow(/plus de 20\s000 occurrences/);
  });
});

describe("a time zone whose rules change every minute", () => {
  // A few hundred bytes: ical.js would expand a change per minute since 1601.
  const fuseau = (tzid: string) => [
    "BEGIN:VTIMEZONE",
    `TZID:${tzid}`,
    "BEGIN:STANDARD",
    "DTSTART:16010101T000000",
    "RRULE:FREQ=MINUTELY",
    "TZOFFSETFROM:+0100",
    "TZOFFSETTO:+0100",
    "END:STANDARD",
    "END:VTIMEZONE",
  ];

  it("is read by its IANA name past the count of changes", () => {
    const l = lireIcs(cal(...fuseau("Europe/Paris"), ...ev("DTSTART;TZID=Europe/Paris:20250706T090000", "SUMMARY:Été")));
    expect(l.evenements.map((e) => e.startsAt)).toEqual(["2025-07-06T07:00:00.000Z"]);
  });

  it("refuses the file when its name is no IANA zone", () => {
    const lire = () => lireIcs(cal(...fuseau("Heure piège"), ...ev("DTSTART;TZID=Heure piège:20250706T090000", "SUMMARY:Été")));
    expect(lire).toThrow(ErreurIcs);
    expect(lire).toThrow(/^fuseau horaire « Heure piège » trop détaillé : plus de 10\s000 changements d'heure$/);
  });

  it("keeps an Outlook zone from 1601 with yearly rules over a long series", () => {
    const paris = [
      "BEGIN:VTIMEZONE", "TZID:Romance Standard Time",
      "BEGIN:STANDARD", "DTSTART:16010101T030000", "TZOFFSETFROM:+0200", "TZOFFSETTO:+0100", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10", "END:STANDARD",
      "BEGIN:DAYLIGHT", "DTSTART:16010101T020000", "TZOFFSETFROM:+0100", "TZOFFSETTO:+0200", "RRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3", "END:DAYLIGHT",
      "END:VTIMEZONE",
    ];
    const l = lireIcs(cal(...paris, ...ev('DTSTART;TZID="Romance Standard Time":20250106T083000', "SUMMARY:CM", "RRULE:FREQ=WEEKLY;COUNT=300")));
    expect(l.evenements).toHaveLength(300);
    expect(new Set(l.evenements.map((e) => heureLocale(e.startsAt)))).toEqual(new Set(["08:30"]));
  });
});
