// The relative time of a due instant, as the rating buttons and the next-due
// panel show it: minutes under an hour, hours under a day, days under a
// month, months under a year, then years with one decimal.
import { traduire } from "../../lib/i18n";

/** The text of the time from `maintenant` to `instant` (both in ms). */
export function tempsRelatif(instant: number, maintenant: number): string {
  const delta = instant - maintenant;
  const minutes = Math.round(delta / 60_000);
  if (minutes < 60) return traduire("{n} min", { n: Math.max(1, minutes) });
  const heures = Math.round(minutes / 60);
  if (heures < 24) return traduire("{n} h", { n: heures });
  const jours = Math.round(heures / 24);
  if (jours < 30) return traduire("{n} j", { n: jours });
  const mois = Math.round(jours / 30);
  if (mois < 12) return traduire("{n} mois", { n: mois });
  return traduire("{n} an", { n: (jours / 365).toFixed(1) });
}

/** The relative time of an ISO instant; an unreadable one reads as now. */
export function tempsRelatifIso(iso: string | null | undefined, maintenant: number): string {
  const ms = typeof iso === "string" ? Date.parse(iso) : Number.NaN;
  return tempsRelatif(Number.isFinite(ms) ? ms : maintenant, maintenant);
}
