// The home page's title: today's date, weekday and month in full.
import { localeIntl } from "../../lib/i18n";

export const OPTIONS_TITRE: Readonly<Intl.DateTimeFormatOptions> = { weekday: "long", day: "numeric", month: "long", year: "numeric" };

/** Today's date as a title: long weekday, day, long month, year, first letter capitalised. */
export function titreDuJour(date: Date): string {
  const t = new Intl.DateTimeFormat(localeIntl(), OPTIONS_TITRE).format(date);
  return t.charAt(0).toUpperCase() + t.slice(1);
}
