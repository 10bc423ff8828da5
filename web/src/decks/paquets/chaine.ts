// The beads of a card's chain of passes: one per pass, toned by its rating,
// with the gap since the previous pass; a leading "…" when older passes were
// cut; and a hollow bead for the next return unless the card is set aside.
import { localeIntl, pluriel, traduire } from "../../lib/i18n";
import { poidsLien, type Maillon } from "../../lib/widgets/Chaine";
import { formatDayGap } from "../rythme";
import type { HistoireCarte } from "../historique";

const TONS: Readonly<Record<number, string>> = { 1: "faible", 2: "moyen", 3: "bon", 4: "bon" };
const NOTES: Readonly<Record<number, string>> = { 1: "Encore", 2: "Difficile", 3: "Bien", 4: "Facile" };

const ecart = (jours: number): string => formatDayGap(jours, traduire);

/** Day and short month in the interface's locale; "—" when unreadable. */
function dateCourte(iso: string): string {
  const t = Date.parse(iso);
  if (!Number.isFinite(t)) return "—";
  return new Intl.DateTimeFormat(localeIntl(), { day: "numeric", month: "short" }).format(new Date(t));
}

/** The title of the bead of the next return, `jours` from today (negative: late). */
export function titreRetour(jours: number): string {
  if (jours < 0) return traduire("Revient en retard de {ecart}", { ecart: ecart(-jours) });
  if (jours === 0) return traduire("Revient aujourd'hui");
  if (jours === 1) return traduire("Revient demain");
  return traduire("Revient dans {ecart}", { ecart: ecart(jours) });
}

/** The chain's beads; empty for a card without passes. */
export function maillonsDeCarte(vie: HistoireCarte, enPause: boolean): Maillon[] {
  if (vie.passages.length === 0) return [];
  const maillons: Maillon[] = [];
  if (vie.coupes > 0) {
    maillons.push({
      cle: "coupes",
      perle: "…",
      titre: pluriel(vie.coupes, "{n} passage plus ancien", "{n} passages plus anciens"),
    });
  }
  vie.passages.forEach((p, i) => {
    const premier = i === 0;
    const jours = p.ecartJours;
    const avecEcart = !premier && jours !== null;
    maillons.push({
      cle: p.cle,
      perle: "",
      ton: TONS[p.note] ?? "neutre",
      titre: traduire("{note} — le {date}", { note: traduire(NOTES[p.note] ?? "—"), date: dateCourte(p.le) }),
      poids: avecEcart ? poidsLien(jours) : 1,
      ecart: avecEcart ? (jours === 0 ? traduire("même jour") : ecart(jours)) : undefined,
    });
  });
  if (vie.prochainJours !== null && !enPause) {
    const j = vie.prochainJours;
    maillons.push({
      cle: "prochain",
      perle: "",
      futur: true,
      titre: titreRetour(j),
      poids: Math.max(1, poidsLien(j)),
      ecart: j <= 0 ? traduire("due") : ecart(j),
    });
  }
  return maillons;
}
