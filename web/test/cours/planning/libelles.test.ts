// The planner's dates in words: kept formatters answer for the language and
// the form asked, whatever was asked before.
process.env.TZ = "Europe/Paris";
import { expect, it } from "vitest";
import { jourCourt, nomJourSemaine, partiesSemaine, titreVue } from "../../../src/cours/planning/libelles";

it.each<[string, () => string, string]>([
  ["a week's title in French", () => titreVue("week", "2025-03-12", "fr-FR"), "Mars 2025"],
  ["the same in English", () => titreVue("week", "2025-03-12", "en-GB"), "March 2025"],
  ["a week across two months", () => titreVue("week", "2025-03-31", "fr-FR"), "Mars – avr. 2025"],
  ["a short weekday", () => jourCourt("2025-03-10", "fr-FR"), "lun."],
  ["a long weekday, the same day", () => nomJourSemaine("2025-03-10", "fr-FR"), "lundi"],
  ["a short weekday in English", () => jourCourt("2025-03-10", "en-GB"), "Mon"],
  ["a short weekday in French again", () => jourCourt("2025-03-11", "fr-FR"), "mar."],
  ["a week's end in the next month", () => partiesSemaine("2025-03-31", "en-GB").fin, "6 Apr"],
])("%s", (_nom, ecrit, attendu) => {
  expect(ecrit()).toBe(attendu);
});
