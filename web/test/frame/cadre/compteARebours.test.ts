// The exam countdown counts local calendar days. Run in Paris time so that
// the daylight-saving changes of 30 March and 26 October 2025 fall inside
// the cases.
process.env.TZ = "Europe/Paris";

import { describe, expect, it } from "vitest";
import {
  fenetreExamens,
  joursRestants,
  prochainExamen,
  type EvenementExamen,
} from "../../../src/frame/cadre/compteARebours";

/** A local time in Paris as the UTC instant text the table stores. */
function local(annee: number, mois: number, jour: number, heure = 0, minute = 0): string {
  return new Date(annee, mois - 1, jour, heure, minute).toISOString();
}

function examen(title: string, startsAt: string, isExam = true): EvenementExamen {
  return { title, startsAt, isExam };
}

describe("countdown", () => {
  it("runs in a time zone with daylight saving", () => {
    // Winter +1 h, summer +2 h: otherwise the cases below would prove nothing.
    expect(new Date(2025, 0, 15).getTimezoneOffset()).toBe(-60);
    expect(new Date(2025, 6, 15).getTimezoneOffset()).toBe(-120);
  });

  it.each([
    ["an exam today at 09:00, seen at 08:00", local(2025, 5, 12, 9), local(2025, 5, 12, 8), 0],
    ["an exam today at 09:00, seen at 08:59 the same morning", local(2025, 5, 12, 9), local(2025, 5, 12, 8, 59), 0],
    ["an exam tomorrow at 00:30, seen late tonight", local(2025, 5, 13, 0, 30), local(2025, 5, 12, 23, 50), 1],
    ["an exam in 7 days in the afternoon", local(2025, 5, 19, 14), local(2025, 5, 12, 10), 7],
    ["across the spring change (one hour less)", local(2025, 4, 5, 9), local(2025, 3, 29, 10), 7],
    ["an exam at midnight after the spring change", local(2025, 4, 5, 0), local(2025, 3, 29, 0), 7],
    ["across the autumn change (one hour more)", local(2025, 10, 27, 0, 30), local(2025, 10, 25, 12), 2],
    ["an exam late on the day of the autumn change", local(2025, 10, 26, 23, 30), local(2025, 10, 20, 8), 6],
  ])("%s", (_cas, debut, maintenant, jours) => {
    const trouve = prochainExamen([examen("Partiel", debut)], new Date(maintenant));
    expect(trouve?.jours).toBe(jours);
  });

  it("shows J-0 in the urgent style for today, and turns urgent at 7 days, not at 8", () => {
    const maintenant = new Date(local(2025, 5, 12, 8));
    expect(prochainExamen([examen("A", local(2025, 5, 12, 9))], maintenant)).toMatchObject({ jours: 0, urgent: true });
    expect(prochainExamen([examen("A", local(2025, 5, 19, 9))], maintenant)).toMatchObject({ jours: 7, urgent: true });
    expect(prochainExamen([examen("A", local(2025, 5, 20, 9))], maintenant)).toMatchObject({ jours: 8, urgent: false });
  });

  it("never counts below 0 and leaves out exams before today and events that are not exams", () => {
    const maintenant = new Date(local(2025, 5, 12, 18));
    // Earlier today: still today's exam, J-0.
    expect(joursRestants(new Date(local(2025, 5, 12, 9)), maintenant)).toBe(0);
    expect(joursRestants(new Date(local(2025, 5, 10, 9)), maintenant)).toBe(0);
    const evenements = [
      examen("Hier", local(2025, 5, 11, 9)),
      examen("Cours", local(2025, 5, 13, 9), false),
      examen("Oral", local(2025, 5, 15, 9)),
    ];
    expect(prochainExamen(evenements, maintenant)?.evenement.title).toBe("Oral");
    expect(prochainExamen([examen("Hier", local(2025, 5, 11, 23, 59))], maintenant)).toBeNull();
    expect(prochainExamen([], maintenant)).toBeNull();
  });

  it("takes the exam whose start text sorts first when two fall on the same day", () => {
    const maintenant = new Date(local(2025, 5, 12, 8));
    const evenements = [examen("Après-midi", local(2025, 5, 14, 14)), examen("Matin", local(2025, 5, 14, 8)), examen("Midi", local(2025, 5, 14, 12))];
    expect(prochainExamen(evenements, maintenant)?.evenement.title).toBe("Matin");
  });

  it("looks 240 calendar days ahead from today's midnight: day 240 is in, day 241 is out", () => {
    const maintenant = new Date(local(2025, 3, 1, 15));
    const { debut, fin } = fenetreExamens(maintenant);
    expect(debut.toISOString()).toBe(local(2025, 3, 1));
    // 240 days later, at local midnight even though the clocks changed twice on the way.
    expect(fin.toISOString()).toBe(local(2025, 10, 27));
    const dans = (jours: number) => new Date(2025, 2, 1 + jours, 9).getTime();
    expect(dans(239) <= fin.getTime()).toBe(true);
    expect(dans(241) <= fin.getTime()).toBe(false);
  });
});
