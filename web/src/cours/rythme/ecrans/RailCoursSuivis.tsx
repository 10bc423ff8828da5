// The followed courses in the planner's rail on "Mes J": grouped by subject
// (then "Items" and "Sans matière"), the next step of each, a search from 13
// courses on, and groups folded per device.
import { ChevronDown, X } from "lucide-react";
import { useState } from "react";
import { pluriel, traduire } from "../../../lib/i18n";
import { lireStockage, ecrireStockage } from "../../../lib/stockage";
import { numeroEdn, plier } from "../edn";
import type { SuiviJ } from "../moteur";
import { aujourdhuiObserve, COULEUR_J, dateCourte, suivisJObserves } from "./commun";

export const CLE_J_REPLIES = "velunara.planning.j-replies";
const SEUIL_RECHERCHE = 12;
// Made on first use: an Intl object costs milliseconds to make, at start-up too.
let collateur: Intl.Collator | null = null;
const collation = (): Intl.Collator => (collateur ??= new Intl.Collator("fr"));

/** The folded group keys stored on this device, read under guard. */
export function lireReplies(texte: string | null): string[] {
  if (texte === null) return [];
  try {
    const v: unknown = JSON.parse(texte);
    return Array.isArray(v) ? v.filter((x): x is string => typeof x === "string") : [];
  } catch {
    return [];
  }
}

interface Groupe {
  cle: string;
  nom: string;
  couleur: string | null;
  suivis: SuiviJ[];
  rang: number;
}

/** Groups by subject (by name), then "Items", then "Sans matière"; courses by next step's day, then name. */
export function grouperSuivis(suivis: readonly SuiviJ[], nomsMatieres: ReadonlyMap<string, { name: string; color: string | null }>): Groupe[] {
  const groupes = new Map<string, Groupe>();
  for (const s of suivis) {
    const m = s.subjectId !== null ? nomsMatieres.get(s.subjectId) : undefined;
    const g: Omit<Groupe, "suivis"> = m
      ? { cle: `m:${s.subjectId}`, nom: m.name, couleur: m.color, rang: 0 }
      : s.cible === "item"
        ? { cle: "items", nom: traduire("Items"), couleur: null, rang: 1 }
        : { cle: "sans", nom: traduire("Sans matière"), couleur: null, rang: 2 };
    let groupe = groupes.get(g.cle);
    if (!groupe) groupes.set(g.cle, (groupe = { ...g, suivis: [] }));
    groupe.suivis.push(s);
  }
  const jourDe = (s: SuiviJ) => s.etat.prochain?.jour ?? "9999";
  for (const g of groupes.values()) g.suivis.sort((a, b) => (jourDe(a) < jourDe(b) ? -1 : jourDe(a) > jourDe(b) ? 1 : collation().compare(a.nom, b.nom)));
  return [...groupes.values()].sort((a, b) => a.rang - b.rang || collation().compare(a.nom, b.nom));
}

function etatCourt(s: SuiviJ, today: string): string {
  const p = s.etat.prochain;
  if (!s.etat.demarre) return traduire("à commencer");
  if (s.etat.termine || !p) return traduire("terminé");
  if (p.statut === "retard") return `${p.nom} · ${traduire("{n} j de retard", { n: p.retard })}`;
  if (p.jour === today) return `${p.nom} · ${traduire("aujourd'hui")}`;
  return `${p.nom} · ${dateCourte(p.jour)}`;
}

export function RailCoursSuivis({ surOuvrir, matieres }: { readonly surOuvrir: (suiviId: string, x: number, y: number) => void; readonly matieres: ReadonlyMap<string, { name: string; color: string | null }> }) {
  const suivis = suivisJObserves().filter((s) => !s.introuvable);
  const today = aujourdhuiObserve();
  const [recherche, setRecherche] = useState("");
  const [replies, setReplies] = useState(() => lireReplies(lireStockage(CLE_J_REPLIES)));
  if (suivis.length === 0) return <p className="mj-vide">{traduire("Aucun pour l'instant.")}</p>;
  const q = plier(recherche.trim());
  const cherche = suivis.length > SEUIL_RECHERCHE && q !== "";
  const filtres = cherche ? suivis.filter((s) => plier(`${s.nom} ${s.sousTitre}`).includes(q)) : suivis;
  const groupes = grouperSuivis(filtres, matieres);
  const basculer = (cle: string) => {
    const apres = replies.includes(cle) ? replies.filter((k) => k !== cle) : [...replies, cle];
    setReplies(apres);
    ecrireStockage(CLE_J_REPLIES, JSON.stringify(apres));
  };
  return (
    <div className="mj-rail">
      {suivis.length > SEUIL_RECHERCHE && (
        <div className="mj-recherche">
          <input type="text" className="mj-recherche-champ" placeholder={traduire("Chercher un cours")} aria-label={traduire("Chercher un cours suivi")} value={recherche} onChange={(e) => setRecherche(e.target.value)} />
          {recherche !== "" && (
            <button type="button" className="icon-btn" title={traduire("Effacer")} aria-label={traduire("Effacer")} onClick={() => setRecherche("")}>
              <X size={13} aria-hidden />
            </button>
          )}
        </div>
      )}
      {groupes.length === 0 && <p className="mj-vide">{traduire("Aucun cours ne correspond.")}</p>}
      {groupes.map((g) => {
        const ouvert = cherche || !replies.includes(g.cle);
        const aFaire = g.suivis.filter((s) => s.etat.prochain && s.etat.prochain.jour <= today).length;
        return (
          <section key={g.cle} className="mj-rail-groupe" data-groupe={g.cle}>
            <button type="button" className="mj-rail-tete" aria-expanded={ouvert} onClick={() => basculer(g.cle)}>
              <ChevronDown size={13} className={ouvert ? "" : "replie"} aria-hidden />
              <span className="mj-pastille" style={{ background: g.couleur ?? g.suivis[0]?.couleur ?? COULEUR_J }} />
              <span className="mj-rail-nom">{g.nom}</span>
              {!ouvert &&
                (aFaire > 0 ? (
                  <span className="mj-compte a-faire" title={pluriel(aFaire, "{n} J à faire aujourd'hui", "{n} J à faire aujourd'hui")}>
                    {aFaire}
                  </span>
                ) : (
                  <span className="mj-compte">{g.suivis.length}</span>
                ))}
            </button>
            {ouvert && (
              <ul className="mj-rail-liste">
                {g.suivis.map((s) => {
                  const numero = s.cible === "item" ? numeroEdn(s.nom) : null;
                  return (
                    <li key={s.id}>
                      <button type="button" className="mj-rail-cours" data-suivi={s.id} onClick={(e) => surOuvrir(s.id, e.clientX, e.clientY)}>
                        {numero !== null && <b className="mj-numero">{numero}</b>}
                        <span className="mj-rail-cours-nom">{numero !== null ? s.nom.slice(s.nom.indexOf(" · ") + 3) : s.nom}</span>
                        <span className="mj-rail-etat">{etatCourt(s, today)}</span>
                      </button>
                    </li>
                  );
                })}
              </ul>
            )}
          </section>
        );
      })}
    </div>
  );
}
