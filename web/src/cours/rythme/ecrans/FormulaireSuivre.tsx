// The follow form: what to follow (EDN items, free themes, documents or
// chapters), the learning day with a preview of the steps to come, and one
// submit that writes every follow-up and its J0 together.
import { X } from "lucide-react";
import { useMemo, useState, type ReactNode } from "react";
import useSWR from "swr";
import { api } from "../../../api";
import { localeIntl, pluriel, traduire } from "../../../lib/i18n";
import { contientModule, estExternat, modulesObserves, parcoursObserve } from "../../../lib/modules";
import { listeMatieres } from "../../../lib/widgets";
import { chercherItems, ITEMS_EDN, labelItem, plier } from "../edn";
import { aujourdhui, jourDeTexte, jourPlus, type JourJ } from "../jours";
import type { CibleJ, NouveauSuivi } from "../moteur";
import { ciblesASuivre, lirePassagesParDocumentDeLaFenetre, listerSuivis, sequenceParDefaut, suiviDe, suivreEnBloc } from "../index";
import { dateLongue } from "./commun";

const LIMITE_CANDIDATS = 80;
const NOMS_GENRE: Readonly<Record<CibleJ, string>> = { poly: "Poly", chapitre: "Chapitre", item: "Autre" };

function dateLongueComplete(jour: JourJ): string {
  const d = new Date(Number(jour.slice(0, 4)), Number(jour.slice(5, 7)) - 1, Number(jour.slice(8, 10)), 12);
  return d.toLocaleDateString(localeIntl(), { weekday: "long", day: "numeric", month: "long" });
}

/** The preview of the steps to come from a learning day, on the default sequence. */
function Apercu({ appris, today, dejaLus }: { readonly appris: JourJ; readonly today: JourJ; readonly dejaLus: number }) {
  const seq = sequenceParDefaut().slice(1);
  const places = seq.map((v) => ({ nom: `J${v}`, jour: jourPlus(appris, v) }));
  const passes = places.filter((p) => p.jour < today);
  const avenir = places.filter((p) => p.jour >= today).slice(0, passes.length > 0 ? 2 : 3);
  const morceaux: ReactNode[] = [];
  if (passes.length > 0) morceaux.push(<span key="r">{traduire("{j} en retard", { j: passes.map((p) => p.nom).join(" ") })}</span>);
  for (const p of avenir) {
    if (morceaux.length > 0) morceaux.push(" · ");
    morceaux.push(
      <span key={p.nom}>
        <b>{p.nom}</b> {dateLongue(p.jour)}
      </span>,
    );
  }
  if (dejaLus > 0) morceaux.push(" · ", pluriel(dejaLus, "{n} déjà lu : il garde son premier rond", "{n} déjà lus : ils gardent leur premier rond"));
  return <p className="mj-apercu">{morceaux}</p>;
}

export function FormulaireSuivre({ surFini }: { readonly surFini: () => void }) {
  const parcours = parcoursObserve();
  const modules = modulesObserves();
  const externat = estExternat(parcours);
  const genres: CibleJ[] = externat ? ["item"] : contientModule(modules, "cours") ? ["poly", "chapitre", "item"] : ["chapitre", "item"];
  const [genre, setGenre] = useState<CibleJ>(genres[0]!);
  const [recherche, setRecherche] = useState("");
  const [items, setItems] = useState<number[]>([]);
  const [cibles, setCibles] = useState<string[]>([]);
  const [libre, setLibre] = useState("");
  const [libreOuvert, setLibreOuvert] = useState(false);
  const [matiere, setMatiere] = useState("");
  const [quand, setQuand] = useState<"aujourdhui" | "hier" | "autre">("aujourdhui");
  const [autreJour, setAutreJour] = useState<JourJ | null>(null);
  const [champJour, setChampJour] = useState(false);
  const [occupe, setOccupe] = useState(false);
  const today = aujourdhui();
  const edn = genre === "item" && externat;

  const { data: arbre } = useSWR(genre === "item" && !edn ? ["rythme-matieres"] : null, () => api.tree());
  const matieres = useMemo(() => listeMatieres(arbre).sort((a, b) => a.name.localeCompare(b.name, "fr")), [arbre]);

  const suivisItems = useMemo(() => new Set(listerSuivis(today).filter((s) => s.cible === "item").map((s) => plier(s.nom))), [today]);
  const passes = useMemo(() => lirePassagesParDocumentDeLaFenetre(), [genre]);
  const candidats = useMemo(() => (genre === "item" ? [] : ciblesASuivre(genre)), [genre]);
  const trouves = useMemo(() => {
    if (genre === "item") return [];
    const q = plier(recherche.trim());
    return candidats.filter((c) => q === "" || plier(`${c.nom} ${c.sousTitre ?? ""}`).includes(q)).slice(0, LIMITE_CANDIDATS);
  }, [candidats, recherche, genre]);
  const itemsTrouves = useMemo(() => (edn ? chercherItems(recherche) : []), [edn, recherche]);

  const changerGenre = (g: CibleJ) => {
    setGenre(g);
    setItems([]);
    setCibles([]);
    setRecherche("");
    setLibre("");
    setLibreOuvert(false);
  };

  const compte = genre === "item" ? (edn ? items.length : 0) + (libre.trim() !== "" ? 1 : 0) : cibles.length;
  const lus = genre === "poly" ? cibles.filter((id) => (passes.get(id)?.length ?? 0) > 0).length : 0;
  const demanderJour = !(genre === "poly" && cibles.length > 0 && lus === cibles.length);
  const jourAppris = quand === "aujourdhui" ? today : quand === "hier" ? jourPlus(today, -1) : (autreJour ?? jourPlus(today, -1));

  const soumettre = async () => {
    if (compte === 0 || occupe) return;
    const nouveaux: NouveauSuivi[] = [];
    if (genre === "item") {
      for (const n of items) nouveaux.push({ cible: "item", label: labelItem(ITEMS_EDN[n - 1]!), subjectId: matiere || null });
      if (libre.trim() !== "") nouveaux.push({ cible: "item", label: libre, subjectId: matiere || null });
    } else for (const id of cibles) nouveaux.push({ cible: genre, cibleId: id });
    setOccupe(true);
    try {
      await suivreEnBloc(nouveaux, demanderJour ? jourAppris : null);
      surFini();
    } catch (e) {
      console.error("[rythme] suivre", e);
      setOccupe(false);
    }
  };

  const placeholderLibre = edn
    ? traduire("Un item à toi : « Sémiologie cardiaque »")
    : parcours.filiere === "droit"
      ? traduire("Un thème à toi : « Droit des contrats »")
      : traduire("Un thème à toi : « La thermodynamique »");
  const champLibre = (
    <input
      type="text"
      className="mj-libre"
      placeholder={placeholderLibre}
      aria-label={placeholderLibre}
      value={libre}
      onChange={(e) => setLibre(e.target.value)}
      onKeyDown={(e) => {
        if (e.key === "Enter") {
          e.preventDefault();
          void soumettre();
        }
      }}
    />
  );

  const nomBouton =
    compte === 0
      ? traduire("Suivre")
      : genre === "item"
        ? pluriel(compte, "Suivre {n} item", "Suivre {n} items")
        : genre === "poly"
          ? pluriel(compte, "Suivre {n} poly", "Suivre {n} polys")
          : pluriel(compte, "Suivre {n} chapitre", "Suivre {n} chapitres");

  return (
    <form
      className="mj-formulaire"
      onSubmit={(e) => {
        e.preventDefault();
        void soumettre();
      }}
    >
      {genres.length > 1 && (
        <div className="seg mj-genres" role="group">
          {genres.map((g) => (
            <button key={g} type="button" className={g === genre ? "seg-item on" : "seg-item"} aria-pressed={g === genre} onClick={() => changerGenre(g)}>
              {traduire(NOMS_GENRE[g])}
            </button>
          ))}
        </div>
      )}

      {edn && (
        <>
          <div className="mj-recherche">
            <input
              type="text"
              className="mj-recherche-champ"
              placeholder={traduire("Chercher un item : 224, hypertension…")}
              aria-label={traduire("Chercher un item des EDN")}
              value={recherche}
              onChange={(e) => setRecherche(e.target.value)}
            />
            {recherche !== "" && (
              <button type="button" className="icon-btn" title={traduire("Effacer")} aria-label={traduire("Effacer")} onClick={() => setRecherche("")}>
                <X size={14} aria-hidden />
              </button>
            )}
          </div>
          {items.length > 0 && (
            <div className="mj-puces">
              {[...items]
                .sort((a, b) => a - b)
                .map((n) => (
                  <button key={n} type="button" className="mj-puce" title={traduire("Retirer")} onClick={() => setItems(items.filter((x) => x !== n))}>
                    {n}
                    <X size={11} aria-hidden />
                  </button>
                ))}
            </div>
          )}
          <ul className="mj-liste" data-liste="edn">
            {itemsTrouves.length === 0 && <li className="mj-vide">{traduire("Aucun item ne correspond.")}</li>}
            {itemsTrouves.map((it) => {
              const deja = suivisItems.has(plier(labelItem(it)));
              return (
                <li key={it[0]}>
                  <label className={deja ? "mj-ligne deja" : "mj-ligne"} data-item={it[0]}>
                    <input
                      type="checkbox"
                      checked={deja || items.includes(it[0])}
                      disabled={deja}
                      onChange={(e) => setItems(e.target.checked ? [...items, it[0]] : items.filter((x) => x !== it[0]))}
                    />
                    <span className="mj-numero">{it[0]}</span>
                    <span className="mj-ligne-titre">
                      {it[1]}
                      {deja && ` · ${traduire("déjà suivi")}`}
                    </span>
                  </label>
                </li>
              );
            })}
          </ul>
          {libreOuvert ? (
            champLibre
          ) : (
            <button type="button" className="pl-lien mj-hors-liste" onClick={() => setLibreOuvert(true)}>
              {traduire("Item hors liste")}
            </button>
          )}
        </>
      )}

      {genre === "item" && !edn && (
        <>
          {champLibre}
          {matieres.length > 0 && (
            <label className="mj-champ">
              <span>{traduire("Matière")}</span>
              <select title={traduire("Donne sa couleur à la carte")} value={matiere} onChange={(e) => setMatiere(e.target.value)}>
                <option value="">{traduire("Aucune")}</option>
                {matieres.map((m) => (
                  <option key={m.id} value={m.id}>
                    {m.name}
                  </option>
                ))}
              </select>
            </label>
          )}
          {parcours.filiere === null && (
            <p className="mj-astuce">{traduire("En externat de médecine ? Dis-le dans Paramètres, Mon usage, pour chercher parmi les 367 items des EDN.")}</p>
          )}
        </>
      )}

      {genre !== "item" && (
        <>
          <div className="mj-recherche">
            <input
              type="text"
              className="mj-recherche-champ"
              placeholder={traduire(genre === "poly" ? "Chercher un poly" : "Chercher un chapitre")}
              aria-label={traduire(genre === "poly" ? "Chercher un poly" : "Chercher un chapitre")}
              value={recherche}
              onChange={(e) => setRecherche(e.target.value)}
            />
          </div>
          <ul className="mj-liste" data-liste={genre}>
            {trouves.length === 0 && <li className="mj-vide">{traduire("Rien à suivre ici pour l'instant.")}</li>}
            {trouves.map((c) => {
              const deja = suiviDe(genre, c.id) !== null;
              const premier = genre === "poly" && !deja ? passes.get(c.id)?.[0] : undefined;
              return (
                <li key={c.id}>
                  <label className={deja ? "mj-ligne deja" : "mj-ligne"} data-cible={c.id}>
                    <input
                      type="checkbox"
                      checked={deja || cibles.includes(c.id)}
                      disabled={deja}
                      onChange={(e) => setCibles(e.target.checked ? [...cibles, c.id] : cibles.filter((x) => x !== c.id))}
                    />
                    <span className="mj-ligne-titre">
                      {c.nom}
                      {deja && ` · ${traduire("déjà suivi")}`}
                    </span>
                    {(c.sousTitre || premier) && (
                      <span className="mj-ligne-sous">
                        {c.sousTitre ?? ""}
                        {premier && premier.doneAt !== "" && `${c.sousTitre ? " · " : ""}${traduire("lu le {date}", { date: dateLongueComplete(jourDeTexte(premier.doneAt)) })}`}
                      </span>
                    )}
                  </label>
                </li>
              );
            })}
          </ul>
        </>
      )}

      {demanderJour ? (
        <div className="mj-appris">
          <div className="mj-appris-ligne">
            <span className="mj-appris-nom">{traduire("Appris")}</span>
            <div className="seg" role="group" aria-label={traduire("Appris")}>
              <button type="button" className={quand === "aujourdhui" ? "seg-item on" : "seg-item"} aria-pressed={quand === "aujourdhui"} onClick={() => setQuand("aujourdhui")}>
                {traduire("Aujourd'hui")}
              </button>
              <button type="button" className={quand === "hier" ? "seg-item on" : "seg-item"} aria-pressed={quand === "hier"} onClick={() => setQuand("hier")}>
                {traduire("Hier")}
              </button>
              <button
                type="button"
                className={quand === "autre" ? "seg-item on" : "seg-item"}
                aria-pressed={quand === "autre"}
                onClick={() => {
                  setQuand("autre");
                  setChampJour(true);
                }}
              >
                {autreJour ? dateLongueComplete(autreJour) : traduire("Autre jour")}
              </button>
            </div>
          </div>
          {champJour && quand === "autre" && (
            <input
              type="date"
              className="mj-jour"
              aria-label={traduire("Jour appris")}
              max={today}
              value={autreJour ?? jourPlus(today, -1)}
              onChange={(e) => {
                const v = e.target.value;
                if (/^\d{4}-\d{2}-\d{2}$/.test(v) && v <= today) setAutreJour(v);
              }}
            />
          )}
          <Apercu appris={jourAppris} today={today} dejaLus={lus} />
        </div>
      ) : (
        <p className="mj-apercu">{cibles.length === 1 ? traduire("Déjà lu : son J0 est son premier rond.") : traduire("Déjà lus : leur J0 est leur premier rond.")}</p>
      )}

      <div className="mj-boutons">
        <button type="button" className="btn" onClick={surFini} disabled={occupe}>
          {traduire("Annuler")}
        </button>
        <button type="submit" className="btn-add mj-suivre" disabled={compte === 0 || occupe}>
          {nomBouton}
        </button>
      </div>
    </form>
  );
}
