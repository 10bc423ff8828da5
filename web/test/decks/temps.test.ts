// Reading stored instants quickly, due-date keys that sort like instants,
// and local days across the clock changes.
process.env.TZ = "Europe/Paris";
import { describe, expect, it } from "vitest";
import { cleDeDue } from "../../src/decks/file";
import { dateLocale, lireInstant, minuitLocal, minuitLocalPlus, numeroJourLocal } from "../../src/decks/temps";

describe("lireInstant", () => {
  it("reads canonical texts as Date.parse does (seeded sweep from 1800 to 2400)", () => {
    let x = 7;
    for (let i = 0; i < 50_000; i++) {
      x = (x * 48271) % 2147483647;
      const s = new Date(-5.4e12 + (x / 2147483647) * 1.8e13).toISOString();
      expect(lireInstant(s), s).toBe(Date.parse(s));
    }
  });

  it.each<[unknown, number | null]>([
    ["2024-02-29T12:00:00.000Z", Date.UTC(2024, 1, 29, 12)],
    ["2024-02-31T00:00:00.000Z", Date.parse("2024-02-31T00:00:00.000Z")],
    ["2024-13-01T00:00:00.000Z", null],
    ["2024-03-31T02:30:00+02:00", Date.UTC(2024, 2, 31, 0, 30)],
    ["2024-03-31", Date.UTC(2024, 2, 31)],
    ["hier", null],
    ["", null],
    [17, 17],
    [Number.POSITIVE_INFINITY, null],
    [null, null],
  ])("%j", (v, attendu) => {
    const lu = lireInstant(v);
    expect(lu === null || Number.isNaN(lu) ? null : lu).toBe(attendu === null || Number.isNaN(attendu) ? null : attendu);
  });
});

describe("cleDeDue", () => {
  it("sorts like the instants, whatever the stored form", () => {
    const dues: unknown[] = [
      "2024-03-31T08:00:00.000Z",
      "2024-03-31T10:00:00+02:00",
      "2024-03-31T07:59:59.999Z",
      "2024-03-31T09:00:00+02:00",
      null,
      "illisible",
      "+275760-09-13T00:00:00.000Z",
      "1969-12-31T23:00:00.000Z",
    ];
    const lire = (d: unknown): number => (typeof d === "string" ? (lireInstant(d) ?? 0) : 0);
    const parCle = [...dues].sort((a, b) => (cleDeDue({ due: a }) < cleDeDue({ due: b }) ? -1 : cleDeDue({ due: a }) > cleDeDue({ due: b }) ? 1 : 0));
    const parInstant = [...dues].sort((a, b) => lire(a) - lire(b));
    expect(parCle.map(lire)).toEqual(parInstant.map(lire));
    expect(cleDeDue({ due: "2024-03-31T10:00:00+02:00" })).toBe("2024-03-31T08:00:00.000Z");
  });
});

describe("local days", () => {
  it.each<[string, string, string, number]>([
    // instant, local date, local midnight (UTC), days to the next midnight
    ["2024-03-30T23:30:00.000Z", "2024-03-31", "2024-03-30T23:00:00.000Z", 23],
    ["2024-03-31T21:59:00.000Z", "2024-03-31", "2024-03-30T23:00:00.000Z", 23],
    ["2024-10-27T12:00:00.000Z", "2024-10-27", "2024-10-26T22:00:00.000Z", 25],
    ["2024-06-01T00:00:00.000Z", "2024-06-01", "2024-05-31T22:00:00.000Z", 24],
  ])("%s", (instant, date, minuit, heures) => {
    const ms = Date.parse(instant);
    expect(dateLocale(ms)).toBe(date);
    expect(new Date(minuitLocal(ms)).toISOString()).toBe(minuit);
    expect((minuitLocalPlus(ms, 1) - minuitLocal(ms)) / 3_600_000).toBe(heures);
    expect(numeroJourLocal(minuitLocalPlus(ms, 1)) - numeroJourLocal(ms)).toBe(1);
  });
});
