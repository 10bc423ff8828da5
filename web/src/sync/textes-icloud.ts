// The iCloud panel's and the linking dialog's texts and small rules: the size
// warning before a move, relative times, the progress wave of a falling
// count, the other devices, and the table names of the linking plan.
import type { TailleCoffre } from "../lib/bridge";
import { pluriel, traduire } from "../lib/i18n";
import { tailleLisible } from "../lib/tailles";
import type { PresenceAppareil } from "./ops";

/** The free iCloud storage against which the size warning is measured. */
export const QUOTA_OFFERT = 5 * 1024 ** 3;

/** The plan's tables as the dialog shows them, in display order. */
export const LIBELLES_TABLES: readonly { table: string; libelle: string }[] = [
  { table: "academic_years", libelle: "Années" },
  { table: "semesters", libelle: "Semestres" },
  { table: "subjects", libelle: "Matières" },
  { table: "chapters", libelle: "Chapitres" },
  { table: "doc_groups", libelle: "Groupes" },
  { table: "documents", libelle: "Polys" },
  { table: "decks", libelle: "Decks" },
];

/** A table's name in the dialog, translated; `singulier` drops the final "s". */
export function nomDeTable(table: string, singulier = false): string {
  const libelle = LIBELLES_TABLES.find((l) => l.table === table)?.libelle ?? table;
  return traduire(singulier ? libelle.replace(/s$/, "") : libelle);
}

/** The sentences about the room a move needs; empty without a size or with no file. */
export function avertissementPlace(taille: TailleCoffre | null): string {
  if (!taille || taille.fichiers <= 0) return "";
  const parties = [
    pluriel(
      taille.fichiers,
      "Tes cours et tes decks pèsent {poids} ({n} fichier) : il faut au moins autant de place libre dans ton iCloud.",
      "Tes cours et tes decks pèsent {poids} ({n} fichiers) : il faut au moins autant de place libre dans ton iCloud.",
      { poids: tailleLisible(taille.octets) },
    ),
  ];
  if (taille.octets > 0.9 * QUOTA_OFFERT) {
    parties.push(traduire("C'est plus que les 5 Go offerts par Apple : il te faudra probablement un abonnement iCloud+."));
  }
  parties.push(
    traduire(
      "Si la place manque, rien n'est perdu : tout reste sur cet appareil, Velunara te dit ce qui n'a pas pu partir, et l'envoi reprend tout seul quand la place revient.",
    ),
  );
  return parties.map((p) => `${p} `).join("");
}

/** The message of the move's confirmation. */
export function messageDeplacement(taille: TailleCoffre | null): string {
  return [
    traduire("Tes polys et tes decks sont copiés dans iCloud Drive, dossier « Velunara »."),
    " ",
    traduire("Ta base de révision reste sur l'appareil, et chaque modification est recopiée dans iCloud pour tes autres appareils."),
    " ",
    avertissementPlace(taille),
    traduire("L'ancien dossier n'est pas touché : il reste une sauvegarde. Il faut assez de place libre dans ton iCloud."),
  ].join("");
}

/** How long ago an instant was, in words. */
export function depuisQuand(instant: string | number, maintenant: number = Date.now()): string {
  const t = typeof instant === "number" ? instant : Date.parse(instant);
  const minutes = Math.round((maintenant - t) / 60_000);
  if (!Number.isFinite(minutes) || minutes < 1) return traduire("à l'instant");
  if (minutes < 60) return traduire("il y a {n} min", { n: minutes });
  const heures = Math.round(minutes / 60);
  if (heures < 24) return traduire("il y a {n} h", { n: heures });
  const jours = Math.round(heures / 24);
  return pluriel(jours, "il y a {n} jour", "il y a {n} jours");
}

export interface Vague {
  fait: number;
  total: number;
}

/**
 * The wave of a pending count that falls as work completes: the highest
 * count seen since it was last 0 is the total. Feed it each new count.
 */
export function suiviVague(): (enAttente: number) => Vague | null {
  let plusHaut = 0;
  return (n) => {
    if (!(n > 0)) {
      plusHaut = 0;
      return null;
    }
    plusHaut = Math.max(plusHaut, n);
    return { fait: plusHaut - n, total: plusHaut };
  };
}

/** The other devices, one per name (the latest seen), as "{nom} (vu {quand})". */
export function autresAppareils(appareils: readonly PresenceAppareil[], maintenant: number = Date.now()): string {
  const parNom = new Map<string, PresenceAppareil>();
  for (const a of appareils) {
    const deja = parNom.get(a.nom);
    if (!deja || Date.parse(a.vu) > Date.parse(deja.vu)) parNom.set(a.nom, a);
  }
  return [...parNom.values()]
    .map((a) => traduire("{nom} (vu {quand})", { nom: a.nom, quand: depuisQuand(a.vu, maintenant) }))
    .join(", ");
}

/** A sentence that begins with the device's phrase. */
export function majuscule(texte: string): string {
  return texte.charAt(0).toUpperCase() + texte.slice(1);
}
