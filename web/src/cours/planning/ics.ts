// Reading an iCalendar (".ics") file into the planner's events.
//
// ical.js reads the lines: quoted parameters (an Outlook TZID holds ":" and
// ","), text unescaping (\, \; \\ \n \N) and the file's VTIMEZONE rules. Our
// code decides what becomes an event: only a VEVENT's own properties count
// (a VALARM's SUMMARY never replaces the event's), DATE versus DATE-TIME, the
// default end of one hour, and a weekly expansion of our own (INTERVAL,
// UNTIL, COUNT, at most 300 occurrences; BYDAY and the other rule parts are
// not followed, and such rules are counted for the report rather than
// guessed at). ical.js's own recurrence expansion is not used.
//
// The bytes are unfolded before they are decoded, so a fold that splits a
// multi-byte character still gives that character. A damaged file (a
// component never closed, a line that is neither a property nor a fold,
// date digits that cannot be read, more occurrences than we accept) is
// refused whole with a sentence naming the line: nothing of it is written.
//
// Times: "Z" is UTC; a TZID is looked up in the file's VTIMEZONE, else taken
// as an IANA name through Intl, else read as the device's time (and counted).
// ical.js expands a VTIMEZONE's rules into every change from their start
// (a rule repeating each minute since 1601 held the window for minutes): the
// changes it would make are counted first, and past `MAX_CHANGEMENTS_FUSEAU`
// the zone is taken by its name through Intl, or the file refused when the
// name is no IANA zone. The whole reading runs in a worker (ics-travail.ts).
// Weekly steps add calendar days to the wall-clock time of that zone, so an
// 08:30 lecture stays at 08:30 across a daylight-saving change.
import ICAL from "ical.js";
import { pluriel } from "../../lib/i18n";
import { RefusTraduit } from "../../lib/travail";

export const MAX_OCTETS_ICS = 20 * 1024 * 1024;
export const MAX_OCCURRENCES_ICS = 20_000;
export const MAX_REPETITIONS = 300;
/** Changes of offset a file's time zone may make ical.js compute, over the whole file. */
export const MAX_CHANGEMENTS_FUSEAU = 10_000;

export interface EvenementLu {
  readonly title: string;
  readonly startsAt: string;
  readonly endsAt: string;
  readonly allDay: boolean;
  readonly location: string | null;
}

export interface LectureIcs {
  readonly evenements: EvenementLu[];
  /** Events whose TZID named no zone we know: read as the device's time. */
  readonly heureAppareil: number;
  /** Events whose repetition was followed only in part. */
  readonly reglesPartielles: number;
}

/** A file we refuse; its message is already translated (and its key kept for a worker's answer). */
export class ErreurIcs extends RefusTraduit {}

// ---- Unfolding ----

/**
 * Removes every line break followed by a space or a tab, on the bytes, and
 * splits the result into lines, each with the number of the file line it
 * starts on.
 */
export function deplierOctets(octets: Uint8Array): { lignes: string[]; numeros: number[] } {
  const sortie = new Uint8Array(octets.length);
  let n = 0;
  const numeros: number[] = [1];
  let ligneFichier = 1;
  for (let i = 0; i < octets.length; i++) {
    const o = octets[i] as number;
    if (o === 13 && octets[i + 1] === 10) continue; // CR LF is LF
    if (o === 10) {
      ligneFichier++;
      const suivant = octets[i + 1];
      if (suivant === 32 || suivant === 9) {
        i++; // a fold: the break and the blank go
        continue;
      }
      numeros.push(ligneFichier);
    }
    sortie[n++] = o;
  }
  // No byte of a multi-byte UTF-8 character is a line feed: the decoded text
  // splits into the same lines.
  return { lignes: new TextDecoder("utf-8").decode(sortie.subarray(0, n)).split("\n"), numeros };
}

// ---- Lines into components ----

type Prop = [string, Record<string, unknown>, string, ...unknown[]];
interface Composant {
  nom: string;
  proprietes: Prop[];
  enfants: Composant[];
  ligne: number;
  jcal: unknown[];
}

const icalendar = ICAL.design.icalendar;
// Everything raw except text (unescaped by ical.js): dates and rules are read
// by our own rules, and a value ical.js cannot decorate must not stop a file.
const DESIGN_BRUT = {
  value: { text: icalendar.value.text },
  param: icalendar.param,
  property: Object.fromEntries(
    Object.entries(icalendar.property as Record<string, { defaultType?: string; multiValue?: string }>).map(([nom, def]) => [
      nom,
      def.defaultType === "text" ? def : { defaultType: "brut" },
    ]),
  ),
  propertyGroups: false,
};

const erreur = (texte: string, params?: Record<string, string | number>): ErreurIcs => new ErreurIcs(texte, params);

const nonFerme = (c: Composant): ErreurIcs =>
  erreur("{nom} ouvert ligne {n} et jamais fermé : le fichier est incomplet", { nom: c.nom, n: c.ligne });

function lireComposants(lignes: readonly string[], numeros: readonly number[]): Composant[] {
  const racines: Composant[] = [];
  const pile: Composant[] = [];
  let fuseauxOuverts = 0;
  for (let i = 0; i < lignes.length; i++) {
    let ligne = lignes[i] as string;
    if (ligne.charCodeAt(ligne.length - 1) === 13) ligne = ligne.slice(0, -1);
    const numero = numeros[i] ?? i + 1;
    if (ligne.length === 0 || ligne.trim() === "") continue;
    const deuxPoints = ligne.indexOf(":");
    if (deuxPoints < 0) throw erreur("ligne {n} illisible : « {ligne} »", { n: numero, ligne: ligne.slice(0, 80) });
    // Only BEGIN and END need their name: most lines are properties.
    const initiale = ligne.charCodeAt(0) | 0x20;
    const nom = (initiale === 0x62 && deuxPoints === 5) || (initiale === 0x65 && deuxPoints === 3) ? ligne.slice(0, deuxPoints).toUpperCase() : "";
    if (nom === "BEGIN") {
      const c: Composant = { nom: ligne.slice(deuxPoints + 1).trim().toUpperCase(), proprietes: [], enfants: [], ligne: numero, jcal: [] };
      c.jcal = [c.nom.toLowerCase(), c.proprietes, []];
      (pile.length > 0 ? (pile[pile.length - 1] as Composant).enfants : racines).push(c);
      if (pile.length > 0) ((pile[pile.length - 1] as Composant).jcal[2] as unknown[]).push(c.jcal);
      pile.push(c);
      if (c.nom === "VTIMEZONE") fuseauxOuverts++;
      continue;
    }
    if (nom === "END") {
      const fin = ligne.slice(deuxPoints + 1).trim().toUpperCase();
      const ouvert = pile.pop();
      if (!ouvert) throw erreur("ligne {n} : fin de {nom} sans début", { n: numero, nom: fin });
      if (ouvert.nom !== fin) throw nonFerme(ouvert);
      if (ouvert.nom === "VTIMEZONE") fuseauxOuverts--;
      continue;
    }
    const courant = pile[pile.length - 1];
    if (!courant) continue; // outside every component
    const etat = { designSet: fuseauxOuverts > 0 ? icalendar : DESIGN_BRUT, component: courant.jcal, stack: [] };
    try {
      ICAL.parse._handleContentLine(ligne, etat as unknown as Parameters<typeof ICAL.parse._handleContentLine>[1]);
    } catch {
      throw erreur("ligne {n} illisible : « {ligne} »", { n: numero, ligne: ligne.slice(0, 80) });
    }
    const prop = courant.proprietes[courant.proprietes.length - 1];
    if (prop) numerosDesProprietes.set(prop, numero);
  }
  const ouvert = pile[pile.length - 1];
  if (ouvert) throw nonFerme(ouvert);
  return racines;
}

const numerosDesProprietes = new WeakMap<object, number>();

// ---- Dates and zones ----

interface Composantes {
  a: number;
  mo: number;
  j: number;
  h: number;
  mi: number;
  s: number;
}

/** Wall-clock time of a zone → milliseconds since the epoch. */
type Zone = (c: Composantes) => number;

const ZONE_UTC: Zone = (c) => Date.UTC(c.a, c.mo - 1, c.j, c.h, c.mi, c.s);
const ZONE_APPAREIL: Zone = (c) => new Date(c.a, c.mo - 1, c.j, c.h, c.mi, c.s).getTime();

const formateurs = new Map<string, Intl.DateTimeFormat | null>();
function formateurIana(nom: string): Intl.DateTimeFormat | null {
  if (!formateurs.has(nom)) {
    let f: Intl.DateTimeFormat | null = null;
    try {
      f = new Intl.DateTimeFormat("en-US", {
        timeZone: nom,
        hourCycle: "h23",
        year: "numeric",
        month: "numeric",
        day: "numeric",
        hour: "numeric",
        minute: "numeric",
        second: "numeric",
      });
    } catch {
      f = null;
    }
    formateurs.set(nom, f);
  }
  return formateurs.get(nom) ?? null;
}

function zoneIana(f: Intl.DateTimeFormat): Zone {
  const decalage = (ms: number): number => {
    const p: Record<string, number> = {};
    for (const part of f.formatToParts(new Date(ms))) if (part.type !== "literal") p[part.type] = Number(part.value);
    return Date.UTC(p.year ?? 0, (p.month ?? 1) - 1, p.day ?? 1, p.hour ?? 0, p.minute ?? 0, p.second ?? 0) - Math.floor(ms / 1000) * 1000;
  };
  return (c) => {
    const mur = ZONE_UTC(c);
    const d1 = decalage(mur);
    let t = mur - d1;
    const d2 = decalage(t);
    if (d2 !== d1) t = mur - d2;
    return t;
  };
}

/** A VTIMEZONE whose rules give more changes than we let ical.js compute. */
class FuseauTropDetaille extends Error {}

/**
 * The changes ical.js makes of a VTIMEZONE when it covers years up to
 * `jusqua` (one per RDATE, one per rule occurrence up to that year, one for a
 * part with neither), counted until they pass `reste`.
 */
function compterChangements(vt: ICAL.Component, jusqua: number, reste: number): number {
  let n = 0;
  for (const partie of vt.getAllSubcomponents()) {
    if (!partie.hasProperty("dtstart") || !partie.hasProperty("tzoffsetto") || !partie.hasProperty("tzoffsetfrom")) continue;
    const regle = partie.getFirstPropertyValue("rrule");
    const dates = partie.getAllProperties("rdate").length;
    n += regle === null && dates === 0 ? 1 : dates;
    if (regle instanceof ICAL.Recur) {
      const debut = partie.getFirstPropertyValue("dtstart");
      if (!(debut instanceof ICAL.Time)) continue;
      const suite = regle.iterator(debut);
      for (let occ = suite.next(); occ && occ.year <= jusqua; occ = suite.next()) if (++n > reste) return n;
    }
    if (n > reste) return n;
  }
  return n;
}

function zoneVtimezone(tz: ICAL.Timezone, vt: ICAL.Component): Zone {
  // ical.js covers a year by expanding every change from the rules' start to
  // that year (at least this year) plus a margin, again for each later year
  // asked past what it covers: each expansion is counted before it happens.
  let couvert = -Infinity;
  let depense = 0;
  const garder = (annee: number): void => {
    if (annee <= couvert) return;
    const fin = Math.max(annee, ICAL.Time.now().year) + ICAL.Timezone.EXTRA_COVERAGE;
    depense += compterChangements(new ICAL.Component(vt.toJSON()), fin + 1, MAX_CHANGEMENTS_FUSEAU - depense);
    if (depense > MAX_CHANGEMENTS_FUSEAU) throw new FuseauTropDetaille();
    couvert = fin;
  };
  const exacte: Zone = (c) => {
    garder(c.a + 1);
    return new ICAL.Time({ year: c.a, month: c.mo, day: c.j, hour: c.h, minute: c.mi, second: c.s, isDate: false }, tz).toUnixTime() * 1000;
  };
  // ical.js answers one conversion in tens of microseconds; a file of
  // thousands of events reuses the offset of each day in which it does not
  // change (checked at both ends of the day), and asks ical.js only on the
  // days of a change.
  const parJour = new Map<number, number | null>();
  return (c) => {
    const cle = (c.a * 100 + c.mo) * 100 + c.j;
    let decalage = parJour.get(cle);
    if (decalage === undefined) {
      const matin = exacte({ ...c, h: 0, mi: 0, s: 0 });
      const soir = exacte({ ...c, h: 23, mi: 59, s: 0 });
      const dMatin = ZONE_UTC({ ...c, h: 0, mi: 0, s: 0 }) - matin;
      const dSoir = ZONE_UTC({ ...c, h: 23, mi: 59, s: 0 }) - soir;
      decalage = dMatin === dSoir ? dMatin : null;
      parJour.set(cle, decalage);
    }
    return decalage === null ? exacte(c) : ZONE_UTC(c) - decalage;
  };
}

interface DateLue {
  c: Composantes;
  date: boolean;
  zone: Zone;
  /** The TZID named no zone we know. */
  inconnue: boolean;
}

const RE_DATE = /^(\d{4})(\d{2})(\d{2})$/;
const RE_DATE_HEURE = /^(\d{4})(\d{2})(\d{2})T(\d{2})(\d{2})(\d{2})?(Z?)$/i;

function valide(c: Composantes): boolean {
  return c.mo >= 1 && c.mo <= 12 && c.j >= 1 && c.j <= 31 && c.h <= 24 && c.mi <= 59 && c.s <= 60;
}

/** Reads a DATE or DATE-TIME value; `zones` resolves a TZID. */
function lireDateIcs(
  valeur: string,
  type: string,
  tzid: string | null,
  zones: (tzid: string) => Zone | null,
  numero: number,
): DateLue {
  const v = valeur.trim();
  const date = type === "date" || v.length <= 8;
  const illisible = (): ErreurIcs => erreur("ligne {n} : date illisible « {valeur} »", { n: numero, valeur: v.slice(0, 40) });
  if (date) {
    const m = RE_DATE.exec(v.slice(0, 8));
    if (!m) throw illisible();
    const c = { a: Number(m[1]), mo: Number(m[2]), j: Number(m[3]), h: 0, mi: 0, s: 0 };
    if (!valide(c)) throw illisible();
    return { c, date: true, zone: ZONE_APPAREIL, inconnue: false };
  }
  const m = RE_DATE_HEURE.exec(v);
  if (!m) throw illisible();
  const c = { a: Number(m[1]), mo: Number(m[2]), j: Number(m[3]), h: Number(m[4]), mi: Number(m[5]), s: Number(m[6] ?? 0) };
  if (!valide(c)) throw illisible();
  if (m[7]) return { c, date: false, zone: ZONE_UTC, inconnue: false };
  if (tzid === null) return { c, date: false, zone: ZONE_APPAREIL, inconnue: false };
  const zone = zones(tzid);
  return zone ? { c, date: false, zone, inconnue: false } : { c, date: false, zone: ZONE_APPAREIL, inconnue: true };
}

function plusJours(c: Composantes, n: number): Composantes {
  const d = new Date(Date.UTC(c.a, c.mo - 1, c.j + n));
  return { ...c, a: d.getUTCFullYear(), mo: d.getUTCMonth() + 1, j: d.getUTCDate() };
}

// ---- Events ----

const proprietesParNom = new WeakMap<Composant, Map<string, Prop>>();
function propriete(c: Composant, nom: string): Prop | undefined {
  let parNom = proprietesParNom.get(c);
  if (!parNom) {
    // A later line of the same property replaces an earlier one.
    parNom = new Map();
    for (const p of c.proprietes) parNom.set(p[0], p);
    proprietesParNom.set(c, parNom);
  }
  return parNom.get(nom.toLowerCase());
}

const texteDe = (p: Prop | undefined): string | null => {
  if (!p) return null;
  const v = p[3];
  return typeof v === "string" ? v : v === undefined ? "" : String(v);
};

const JOURS_ICS = ["SU", "MO", "TU", "WE", "TH", "FR", "SA"];

function lireRegle(valeur: string): Map<string, string> {
  const paires = new Map<string, string>();
  for (const morceau of valeur.split(";")) {
    const egal = morceau.indexOf("=");
    if (egal > 0) paires.set(morceau.slice(0, egal).trim().toUpperCase(), morceau.slice(egal + 1).trim());
  }
  return paires;
}

function entierPositif(texte: string | undefined): number | null {
  if (texte === undefined || !/^\d+$/.test(texte)) return null;
  const n = Number(texte);
  return n >= 1 ? n : null;
}

/** Reads the text of a file (already unfolded or not) into events. */
export function lireIcs(texte: string): LectureIcs {
  return lireIcsOctets(new TextEncoder().encode(texte));
}

/** Reads the bytes of a file into events; refuses a damaged or oversized file with an `ErreurIcs`. */
export function lireIcsOctets(octets: Uint8Array): LectureIcs {
  if (octets.length > MAX_OCTETS_ICS) throw erreur("Ce fichier dépasse 20 Mo : il n'est pas importé.");
  const { lignes, numeros } = deplierOctets(octets);
  const racines = lireComposants(lignes, numeros);

  const tous: Composant[] = [];
  const parcourir = (c: Composant): void => {
    tous.push(c);
    for (const e of c.enfants) parcourir(e);
  };
  racines.forEach(parcourir);

  const fuseaux = new Map<string, Composant>();
  for (const c of tous) {
    if (c.nom !== "VTIMEZONE") continue;
    const id = texteDe(propriete(c, "TZID"));
    if (id) fuseaux.set(id, c);
  }
  const zones = new Map<string, Zone | null>();
  const zoneDe = (tzid: string): Zone | null => {
    if (!zones.has(tzid)) {
      let z: Zone | null = null;
      const vt = fuseaux.get(tzid);
      const f = formateurIana(tzid);
      if (vt) {
        try {
          const composant = new ICAL.Component(vt.jcal);
          const detaillee = zoneVtimezone(new ICAL.Timezone({ component: composant, tzid }), composant);
          // Past the count of changes, the zone's own name, else a refusal.
          let repli: Zone | null = null;
          z = (c) => {
            if (repli) return repli(c);
            try {
              return detaillee(c);
            } catch (e) {
              if (!(e instanceof FuseauTropDetaille)) throw e;
              if (!f) {
                throw erreur("fuseau horaire « {tzid} » trop détaillé : plus de {n} changements d'heure", {
                  tzid: tzid.slice(0, 60),
                  n: MAX_CHANGEMENTS_FUSEAU.toLocaleString("fr-FR"),
                });
              }
              repli = zoneIana(f);
              return repli(c);
            }
          };
        } catch {
          z = null;
        }
      }
      if (!z && f) z = zoneIana(f);
      zones.set(tzid, z);
    }
    return zones.get(tzid) ?? null;
  };

  const evenements: EvenementLu[] = [];
  let heureAppareil = 0;
  let reglesPartielles = 0;
  const ajouter = (e: EvenementLu): void => {
    if (evenements.length >= MAX_OCCURRENCES_ICS) {
      throw erreur("Ce fichier donne plus de {n} occurrences : il n'est pas importé.", { n: MAX_OCCURRENCES_ICS.toLocaleString("fr-FR") });
    }
    evenements.push(e);
  };

  for (const c of tous) {
    if (c.nom !== "VEVENT") continue;
    const pDebut = propriete(c, "DTSTART");
    const pTitre = propriete(c, "SUMMARY");
    if (!pDebut || !pTitre) continue;
    const lire = (p: Prop): DateLue => {
      const tzid = typeof p[1].tzid === "string" ? p[1].tzid : null;
      return lireDateIcs(texteDe(p) ?? "", String(p[2]), tzid, zoneDe, numerosDesProprietes.get(p) ?? c.ligne);
    };
    const debut = lire(pDebut);
    const pFin = propriete(c, "DTEND");
    const fin = pFin ? lire(pFin) : null;
    if (debut.inconnue) heureAppareil++;
    const title = (texteDe(pTitre) ?? "").replace(/\r?\n/g, " ").trim();
    const lieu = (texteDe(propriete(c, "LOCATION")) ?? "").replace(/\r?\n/g, " ").trim();
    const location = lieu === "" ? null : lieu;
    const debutMs = debut.zone(debut.c);
    const finMs = fin ? fin.zone(fin.c) : debutMs + 3_600_000;
    const regle = texteDe(propriete(c, "RRULE"));
    let partielle = propriete(c, "EXDATE") !== undefined || propriete(c, "RECURRENCE-ID") !== undefined;

    if (debut.date || regle === null) {
      if (debut.date && regle !== null) partielle = true;
      ajouter({ title, startsAt: new Date(debutMs).toISOString(), endsAt: new Date(finMs).toISOString(), allDay: debut.date, location });
      if (partielle) reglesPartielles++;
      continue;
    }

    const r = lireRegle(regle);
    if ((r.get("FREQ") ?? "").toUpperCase() !== "WEEKLY") {
      ajouter({ title, startsAt: new Date(debutMs).toISOString(), endsAt: new Date(finMs).toISOString(), allDay: false, location });
      reglesPartielles++;
      continue;
    }
    const pas = 7 * (entierPositif(r.get("INTERVAL")) ?? 1);
    const count = entierPositif(r.get("COUNT"));
    let limite: number | null = null;
    const until = r.get("UNTIL");
    if (until !== undefined) {
      const u = lireDateIcs(until, "", null, zoneDe, numerosDesProprietes.get(propriete(c, "RRULE") as Prop) ?? c.ligne);
      // A date-only UNTIL includes its whole day, in the event's own zone.
      if (u.date) limite = debut.zone(plusJours(u.c, 1)) - 1;
      else limite = /Z$/i.test(until.trim()) ? ZONE_UTC(u.c) : debut.zone(u.c);
    }
    const jourDebut = JOURS_ICS[new Date(ZONE_UTC(debut.c)).getUTCDay()];
    const parJour = r.get("BYDAY");
    if (parJour !== undefined && parJour.split(",").some((j) => j.trim().toUpperCase().slice(-2) !== jourDebut)) partielle = true;
    if (limite === null && count === null) partielle = true;

    const duree = finMs - debutMs;
    const max = Math.min(MAX_REPETITIONS, count ?? MAX_REPETITIONS);
    const ouverte = limite === null && count === null;
    let produites = 0;
    for (let k = 0; ; k++) {
      const c2 = plusJours(debut.c, k * pas);
      const t = debut.zone(c2);
      if (limite !== null && t > limite) break;
      if (produites >= max) {
        partielle = true; // the cap cut the series
        break;
      }
      ajouter({ title, startsAt: new Date(t).toISOString(), endsAt: new Date(t + duree).toISOString(), allDay: false, location });
      produites++;
      if (ouverte) break;
      if (count !== null && produites >= count) break;
    }
    if (partielle) reglesPartielles++;
  }
  return { evenements, heureAppareil, reglesPartielles };
}

/** The report lines of what the reader could not follow (none when all was followed). */
export function lignesLecture(l: Pick<LectureIcs, "heureAppareil" | "reglesPartielles">): string[] {
  const lignes: string[] = [];
  if (l.heureAppareil > 0) {
    lignes.push(
      pluriel(
        l.heureAppareil,
        "{n} événement lu à l'heure de l'appareil (fuseau horaire inconnu).",
        "{n} événements lus à l'heure de l'appareil (fuseau horaire inconnu).",
      ),
    );
  }
  if (l.reglesPartielles > 0) {
    lignes.push(
      pluriel(
        l.reglesPartielles,
        "{n} répétition suivie en partie seulement (jours, exceptions ou limite de 300).",
        "{n} répétitions suivies en partie seulement (jours, exceptions ou limite de 300).",
      ),
    );
  }
  return lignes;
}
