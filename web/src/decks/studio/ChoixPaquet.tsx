// "Dans quel paquet ranger ces cartes ?": the deck chooser of the card
// workshop. The last deck used comes first; with eight other decks or more a
// search and sections by subject (in the subject tree's order) help.
import { useEffect, useMemo, useRef, useState } from "react";
import type { Arbre, DeckResume } from "../../api";
import { pluriel, traduire } from "../../lib/i18n";
import { correspond } from "./regles";

export interface ProprietesChoixPaquet {
  readonly decks: readonly DeckResume[];
  readonly arbre?: Arbre | null;
  readonly dernier: string | null;
  readonly choisir: (id: string) => void;
  readonly creer: (nom: string) => void | Promise<void>;
  readonly annuler: () => void;
}

/** Decks grouped by subject in the tree's order, then "Sans matière". */
export function sectionsDePaquets(
  decks: readonly DeckResume[],
  arbre: Arbre | null | undefined,
  sansMatiere: string,
): { nom: string; decks: DeckResume[] }[] {
  const ordre: { id: string; nom: string }[] = [];
  for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const m of s.subjects) ordre.push({ id: m.id, nom: m.name });
  const sections = ordre.map((m) => ({ nom: m.nom, decks: decks.filter((d) => d.subjectId === m.id) })).filter((s) => s.decks.length > 0);
  const connues = new Set(ordre.map((m) => m.id));
  const sans = decks.filter((d) => d.subjectId === null || !connues.has(d.subjectId));
  if (sans.length > 0) sections.push({ nom: sansMatiere, decks: sans });
  return sections;
}

export function ChoixPaquet({ decks, arbre, dernier, choisir, creer, annuler }: ProprietesChoixPaquet) {
  const [quete, setQuete] = useState("");
  const [nouveauDemande, setNouveau] = useState(false);
  // Without any deck the form shows directly.
  const nouveau = nouveauDemande || decks.length === 0;
  const [nom, setNom] = useState("");
  const [surligne, setSurligne] = useState(0);
  const champ = useRef<HTMLInputElement | null>(null);
  const dernierDeck = decks.find((d) => d.id === dernier) ?? null;
  const autres = decks.filter((d) => d.id !== dernierDeck?.id);
  const grand = autres.length >= 8;
  const matiereDe = useMemo(() => {
    const m = new Map<string, string>();
    for (const a of arbre?.years ?? []) for (const s of a.semesters) for (const x of s.subjects) m.set(x.id, x.name);
    return m;
  }, [arbre]);
  const sections = useMemo(() => {
    const gardes = autres.filter((d) => !grand || correspond(quete, `${d.name} ${d.subjectId ? (matiereDe.get(d.subjectId) ?? "") : ""}`));
    return grand ? sectionsDePaquets(gardes, arbre, traduire("Sans matière")) : [{ nom: "", decks: gardes }];
  }, [autres, grand, quete, matiereDe, arbre]);
  const liste = [...(dernierDeck && (!grand || correspond(quete, dernierDeck.name)) ? [dernierDeck] : []), ...sections.flatMap((s) => s.decks)];
  const rang = Math.min(surligne, Math.max(0, liste.length - 1));

  useEffect(() => {
    if (!nouveau) champ.current?.focus();
  }, [nouveau]);
  useEffect(() => {
    const touche = (e: KeyboardEvent): void => {
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopImmediatePropagation();
        if (nouveau && decks.length > 0) setNouveau(false);
        else if (!nouveau) annuler();
        return;
      }
      if (nouveau) return;
      if (e.key === "ArrowDown" || e.key === "ArrowUp") {
        e.preventDefault();
        setSurligne((r) => Math.max(0, Math.min(liste.length - 1, r + (e.key === "ArrowDown" ? 1 : -1))));
      } else if (e.key === "Enter" && liste[rang]) {
        e.preventDefault();
        choisir(liste[rang].id);
      }
    };
    window.addEventListener("keydown", touche, true);
    return () => window.removeEventListener("keydown", touche, true);
  });

  const ligne = (d: DeckResume, texte?: string) => (
    <li key={d.id}>
      <button
        type="button"
        className={liste[rang]?.id === d.id ? "cp-deck on" : "cp-deck"}
        data-deck={d.id}
        onClick={() => choisir(d.id)}
        onMouseEnter={() => setSurligne(liste.indexOf(d))}
      >
        <span className="cp-nom">{d.name}</span>
        <span className="cp-compte" title={pluriel(d.total, "{n} carte", "{n} cartes")}>
          {texte ?? d.total}
        </span>
      </button>
    </li>
  );

  return (
    <div className="modal-back cp-fond" onPointerDown={(e) => e.target === e.currentTarget && annuler()}>
      <div className="cp" role="dialog" aria-modal="true" aria-label={traduire("Dans quel paquet ranger ces cartes ?")}>
        <h2>{traduire("Dans quel paquet ranger ces cartes ?")}</h2>
        {nouveau ? (
          <form
            className="cp-nouveau"
            onSubmit={(e) => {
              e.preventDefault();
              if (nom.trim()) void creer(nom.trim());
            }}
          >
            <input autoFocus value={nom} placeholder={traduire("Nom du paquet")} aria-label={traduire("Nom du paquet")} onChange={(e) => setNom(e.target.value)} />
            <button type="submit" className="btn" disabled={!nom.trim()}>
              {traduire("Créer et continuer")}
            </button>
            {decks.length > 0 ? (
              <button type="button" className="btn ghost" onClick={() => setNouveau(false)}>
                {traduire("Retour à la liste")}
              </button>
            ) : null}
          </form>
        ) : (
          <>
            {dernierDeck && liste[0]?.id === dernierDeck.id ? (
              <ul className="cp-liste cp-dernier">
                {ligne(dernierDeck, pluriel(dernierDeck.total, "Dernier paquet utilisé · {n} carte", "Dernier paquet utilisé · {n} cartes"))}
              </ul>
            ) : null}
            {grand ? (
              <input
                ref={champ}
                type="search"
                value={quete}
                placeholder={traduire("Chercher un paquet, une matière…")}
                aria-label={traduire("Chercher un paquet, une matière…")}
                onChange={(e) => {
                  setQuete(e.target.value);
                  setSurligne(0);
                }}
              />
            ) : null}
            {liste.length === 0 ? <p className="muted">{traduire("Aucun paquet ne correspond.")}</p> : null}
            {sections.map((s) =>
              s.decks.length === 0 ? null : (
                <section key={s.nom} className="cp-section">
                  {s.nom ? <h3>{s.nom}</h3> : null}
                  <ul className="cp-liste">{s.decks.map((d) => ligne(d))}</ul>
                </section>
              ),
            )}
            <button type="button" className="btn ghost" onClick={() => setNouveau(true)}>
              {traduire("Nouveau paquet")}
            </button>
          </>
        )}
        <button type="button" className="btn ghost cp-quitter" onClick={annuler}>
          {traduire("Quitter l'atelier")}
        </button>
      </div>
    </div>
  );
}
