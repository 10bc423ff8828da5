// The first-run form "Mon usage": which modules to show and what the student
// studies. It opens by itself while no module choice is stored, and saves on
// "Terminé" or on a click outside (with nothing ticked, all five modules).
import { useState } from "react";
import { traduire } from "../../lib/i18n";
import {
  FILIERES,
  MODULES,
  PROFILS_USAGE,
  choisirModules,
  choisirParcours,
  filiereAvecJ,
  modulesActifs,
  parcoursCourant,
  usageChoisi,
  type ModuleId,
  type Parcours,
} from "../../lib/modules";

/** The ticked modules after choosing a study path. */
export function cochesPourFiliere(coches: readonly ModuleId[], filiere: string | null): ModuleId[] {
  const avecJ = filiereAvecJ(filiere);
  if (avecJ === true && !coches.includes("j")) return [...coches, "j"];
  if (avecJ === false) return coches.filter((m) => m !== "j");
  return [...coches];
}

const memes = (a: readonly ModuleId[], b: readonly ModuleId[]): boolean => a.length === b.length && a.every((m) => b.includes(m));

/** The sentence under "j", or null. */
export function phraseJ(p: Parcours, jCoche: boolean): string | null {
  if (p.filiere === "lettres") return "Utile pour les auteurs et les notions. La dissertation, elle, s'entraîne en écrivant.";
  if (p.filiere === "medecine" && jCoche) {
    if (p.etape === "externat") return "Avec les 367 items des EDN, à chercher par numéro ou par mot.";
    if (p.etape !== "internat") return "Tes polys et tes chapitres. Les items des EDN s'ajoutent à l'externat.";
  }
  return null;
}

export function MonUsage({ variante }: { readonly variante: "premier" }) {
  const [ouvert, setOuvert] = useState(() => variante === "premier" && !usageChoisi());
  const [coches, setCoches] = useState<ModuleId[]>(() => [...modulesActifs()]);
  const [parcours, setParcours] = useState<Parcours>(() => parcoursCourant());
  if (!ouvert) return null;
  const filiere = FILIERES.find((f) => f.id === parcours.filiere);
  const enregistrer = (): void => {
    choisirModules(coches);
    choisirParcours(parcours);
    setOuvert(false);
  };
  const basculer = (m: ModuleId): void => setCoches((c) => (c.includes(m) ? c.filter((x) => x !== m) : [...c, m]));
  return (
    <div className="modal-overlay" onClick={enregistrer}>
      <div className="modal usage" role="dialog" aria-modal="true" aria-labelledby="usage-titre" onClick={(e) => e.stopPropagation()}>
        <h2 id="usage-titre">{traduire("Qu'est-ce que tu viens faire ici ?")}</h2>
        <p>{traduire("Ce que tu n'utilises pas disparaît des onglets. Rien n'est effacé : tu peux tout rallumer ici quand tu veux.")}</p>
        <label>
          {traduire("Tes études")}{" "}
          <select
            aria-label={traduire("Filière")}
            value={parcours.filiere ?? ""}
            onChange={(e) => {
              const id = e.target.value || null;
              setParcours({ filiere: id, etape: null });
              setCoches((c) => cochesPourFiliere(c, id));
            }}
          >
            <option value="">{traduire("Je préfère ne pas dire")}</option>
            {FILIERES.map((f) => (
              <option key={f.id} value={f.id}>
                {traduire(f.libelle)}
              </option>
            ))}
          </select>
        </label>
        {filiere && filiere.etapes.length > 0 && (
          <div className="usage-annees" role="group" aria-label={traduire("Année")}>
            {filiere.etapes.map((x) => (
              <button key={x.id} type="button" className="btn" aria-pressed={parcours.etape === x.id} onClick={() => setParcours({ filiere: filiere.id, etape: x.id })}>
                {traduire(x.libelle)}
              </button>
            ))}
          </div>
        )}
        <div className="usage-profils">
          {PROFILS_USAGE.map((p) => (
            <button key={p.id} type="button" className="btn" aria-pressed={memes(coches, p.modules)} onClick={() => setCoches([...p.modules])}>
              {traduire(p.libelle)}
            </button>
          ))}
        </div>
        <div className="usage-modules">
          {MODULES.map((m) => {
            const phrase = m.id === "j" ? phraseJ(parcours, coches.includes("j")) : null;
            return (
              <label key={m.id}>
                <input type="checkbox" checked={coches.includes(m.id)} onChange={() => basculer(m.id)} />
                <span>
                  <strong>{traduire(m.libelle)}</strong> — {traduire(m.phrase)}
                  {phrase && <small className="usage-phrase"> {traduire(phrase)}</small>}
                </span>
              </label>
            );
          })}
        </div>
        <footer className="prm-pied">
          <button type="button" className="btn btn-primaire" disabled={coches.length === 0} onClick={enregistrer}>
            {traduire("Terminé")}
          </button>
        </footer>
      </div>
    </div>
  );
}
