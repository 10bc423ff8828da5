// The deck batch picker of mid-term revision and self-tests: decks with cards
// grouped by subject in tree order, each group with a three-state box.
import { useEffect, useRef } from "react";
import type { DeckResume } from "../../api/facade";
import { pluriel, traduire } from "../../lib/i18n";
import { couleurMatiere, type ArbreMatieres } from "../../lib/widgets";

/** The ids of the decks that hold cards. */
export function decksAvecCartes(decks: readonly DeckResume[]): string[] {
  return decks.filter((d) => d.total > 0).map((d) => d.id);
}

export interface GroupeLot {
  readonly cle: string;
  readonly nom: string;
  readonly couleur: string;
  readonly decks: DeckResume[];
}

/** Groups of decks with cards: one per subject of the tree in tree order, then "Sans matière". */
export function groupesLot(decks: readonly DeckResume[], arbre: ArbreMatieres | null | undefined): GroupeLot[] {
  const matiereDuChapitre = new Map<string, string>();
  const groupes: GroupeLot[] = [];
  const parMatiere = new Map<string, GroupeLot>();
  for (const a of arbre?.years ?? [])
    for (const s of a.semesters)
      s.subjects.forEach((m, index) => {
        for (const c of m.chapters ?? []) matiereDuChapitre.set(c.id, m.id);
        const g = { cle: m.id, nom: `${m.name} · ${a.label} ${s.label}`, couleur: couleurMatiere(m.color, index), decks: [] };
        parMatiere.set(m.id, g);
        groupes.push(g);
      });
  const sans: DeckResume[] = [];
  for (const d of decks) {
    if (d.total <= 0) continue;
    const m = d.subjectId ?? (d.chapterId !== null ? matiereDuChapitre.get(d.chapterId) : undefined);
    const g = m !== undefined ? parMatiere.get(m) : undefined;
    if (g) g.decks.push(d);
    else sans.push(d);
  }
  const resultat = groupes.filter((g) => g.decks.length > 0);
  if (sans.length > 0) resultat.push({ cle: "__sans__", nom: traduire("Sans matière"), couleur: "var(--border-2)", decks: sans });
  return resultat;
}

function BoiteTriple({ etat, onClick, label }: { readonly etat: "tous" | "certains" | "aucun"; readonly onClick: () => void; readonly label: string }) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = etat === "certains";
  }, [etat]);
  return <input ref={ref} type="checkbox" aria-label={label} checked={etat === "tous"} onChange={onClick} />;
}

export function ChoixLotPaquets({
  decks,
  arbre,
  choisis,
  onChange,
}: {
  readonly decks: readonly DeckResume[];
  readonly arbre: ArbreMatieres | null | undefined;
  readonly choisis: ReadonlySet<string>;
  readonly onChange: (choisis: Set<string>) => void;
}) {
  const groupes = groupesLot(decks, arbre);
  if (groupes.length === 0) return <p className="muted">{traduire("Aucun paquet avec des cartes. Crée des cartes d'abord.")}</p>;
  return (
    <div className="lot-paquets">
      {groupes.map((g) => {
        const n = g.decks.filter((d) => choisis.has(d.id)).length;
        const etat = n === 0 ? "aucun" : n === g.decks.length ? "tous" : "certains";
        const cartes = g.decks.reduce((s, d) => s + d.total, 0);
        return (
          <fieldset key={g.cle} className="lot-groupe" data-groupe={g.cle}>
            <legend className="lot-tete">
              <BoiteTriple
                etat={etat}
                label={g.nom}
                onClick={() => {
                  const suite = new Set(choisis);
                  for (const d of g.decks) {
                    if (etat === "tous") suite.delete(d.id);
                    else suite.add(d.id);
                  }
                  onChange(suite);
                }}
              />
              <span className="lot-rail" style={{ background: g.couleur }} aria-hidden />
              <b>{g.nom}</b>
              <span className="muted">{pluriel(cartes, "{n} carte", "{n} cartes")}</span>
            </legend>
            {g.decks.map((d) => (
              <label key={d.id} className="lot-paquet">
                <input
                  type="checkbox"
                  checked={choisis.has(d.id)}
                  onChange={() => {
                    const suite = new Set(choisis);
                    if (suite.has(d.id)) suite.delete(d.id);
                    else suite.add(d.id);
                    onChange(suite);
                  }}
                />
                <span>{d.name}</span>
                <span className="muted">{d.total}</span>
              </label>
            ))}
          </fieldset>
        );
      })}
    </div>
  );
}
