// The type manager of one annotation family, opened from the last chip of
// the toolbar's palette: arm a type, paint it in another colour of the
// family's palette, rename it (every annotation that carries it is
// re-tagged, on every document, after a confirmation when it is used),
// remove a created type nobody uses, and create a new one, which is armed.
//
// Type labels arrive from other devices: they reach the page as text only.
import { useEffect, useState } from "react";
import { traduire } from "../../lib/i18n";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import * as annotations from "../annotations";
import { nettoyerLibelle, PALETTES_ANNOTATION, type CatalogueTypes, type FamilleType } from "../annotations";
import { nomCouleur } from "./regles";

export type OperationsTypes = Pick<
  CatalogueTypes,
  "typesDeFamille" | "ecouterTypes" | "creerType" | "recolorerType" | "renommerType" | "retirerType" | "compterUsages" | "estTypeIntegre"
>;

const CATALOGUE_FENETRE: OperationsTypes = {
  typesDeFamille: (f) => annotations.typesDeFamille(f),
  ecouterTypes: (r) => annotations.ecouterTypes(r),
  creerType: (f, l, c) => annotations.creerType(f, l, c),
  recolorerType: (f, k, c) => annotations.recolorerType(f, k, c),
  renommerType: (f, a, l) => annotations.renommerType(f, a, l),
  retirerType: (f, k) => annotations.retirerType(f, k),
  compterUsages: (f, k) => annotations.compterUsages(f, k),
  estTypeIntegre: (f, k) => annotations.estTypeIntegre(f, k),
};

const TITRES: Readonly<Record<FamilleType, string>> = {
  surlignage: "Types de surlignage",
  postit: "Types de post-it",
  remarque: "Types de remarque",
};

export interface ProprietesGestionnaireTypes {
  famille: FamilleType;
  /** The armed type's key. */
  arme: string;
  armer(cle: string): void;
  fermer(): void;
  /** The window's catalogue by default. */
  catalogue?: OperationsTypes;
}

const signaler = (p: Promise<unknown>): void => void p.catch((e: unknown) => console.error("[atelier] type d'annotation non enregistré", e));

export function GestionnaireTypes({ famille, arme, armer, fermer, catalogue = CATALOGUE_FENETRE }: ProprietesGestionnaireTypes) {
  const saisir = serviceSaisie();
  const confirmer = serviceConfirmation();
  const palette = PALETTES_ANNOTATION[famille];
  const [teinte, setTeinte] = useState(palette[0]);
  const [, setVersion] = useState(0);
  useEffect(() => catalogue.ecouterTypes(() => setVersion((v) => v + 1)), [catalogue]);

  // Escape closes the manager, unless a question above it answered it first
  // (heard after the page's own handlers, which mark the key handled).
  useEffect(() => {
    const touche = (e: KeyboardEvent): void => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      fermer();
    };
    window.addEventListener("keydown", touche);
    return () => window.removeEventListener("keydown", touche);
  }, [fermer]);

  async function renommer(cle: string, libelle: string): Promise<void> {
    const saisi = await saisir({ title: traduire("Nom du type"), defaultValue: libelle });
    const nouveau = saisi === null ? "" : nettoyerLibelle(saisi);
    if (nouveau === "" || nouveau === cle) return;
    const n = catalogue.compterUsages(famille, cle);
    if (n > 0) {
      const ok = await confirmer({
        title: traduire("Renommer « {ancien} » en « {nouveau} » ?", { ancien: libelle, nouveau }),
        message:
          n === 1
            ? traduire("{n} annotation porte déjà ce type : elle sera réétiquetée, sur tous les documents.", { n })
            : traduire("{n} annotations portent déjà ce type : elles seront réétiquetées, sur tous les documents.", { n }),
        okLabel: traduire("Renommer"),
      });
      if (!ok) return;
    }
    const renomme = await catalogue.renommerType(famille, cle, nouveau);
    if (renomme !== null && arme === cle) armer(renomme);
  }

  async function creer(): Promise<void> {
    const saisi = await saisir({
      title: traduire("Nouveau type"),
      placeholder: traduire(famille === "postit" ? "À demander au prof, Définition…" : "Important, Piège, Chiffre clé…"),
    });
    if (saisi === null) return;
    const cle = await catalogue.creerType(famille, saisi, teinte);
    if (cle !== null) armer(cle);
  }

  const titre = traduire(TITRES[famille]);
  return (
    <div className="atelier-types-gestion" role="dialog" aria-label={titre} onMouseDown={(e) => e.preventDefault()}>
      <div className="atelier-types-gestion-tete">
        <h2>{titre}</h2>
        <button type="button" className="atelier-types-gestion-fermer" aria-label={traduire("Fermer")} onClick={fermer}>
          ×
        </button>
      </div>
      <p className="atelier-types-gestion-aide">
        {traduire(
          "Le type est écrit sur l'annotation : il se retrouve sur les autres appareils, et sa couleur ne veut plus dire « jaune » mais « important ».",
        )}
      </p>
      <ul>
        {catalogue.typesDeFamille(famille).map((t) => {
          const n = catalogue.compterUsages(famille, t.cle);
          return (
            <li key={t.cle} data-type={t.cle}>
              <button type="button" className="atelier-type-armer" aria-pressed={arme === t.cle} title={traduire("Armer ce type")} onClick={() => armer(t.cle)}>
                <span className="atelier-type-pastille" style={{ background: t.couleur }} />
                <span className="atelier-type-nom">{t.libelle}</span>
                {n > 0 ? <span className="atelier-type-usages">{n}</span> : null}
              </button>
              <span className="atelier-type-teintes">
                {palette.map((c) => (
                  <button
                    key={c}
                    type="button"
                    data-couleur={c}
                    aria-pressed={t.couleur === c}
                    title={traduire("Peindre « {type} » en {couleur}", { type: t.libelle, couleur: traduire(nomCouleur(c)) })}
                    style={{ background: c }}
                    onClick={() => signaler(catalogue.recolorerType(famille, t.cle, c))}
                  />
                ))}
              </span>
              <button type="button" className="atelier-type-renommer" title={traduire("Renommer ce type")} onClick={() => signaler(renommer(t.cle, t.libelle))}>
                ✎
              </button>
              {!catalogue.estTypeIntegre(famille, t.cle) && n === 0 ? (
                <button
                  type="button"
                  className="atelier-type-retirer"
                  title={traduire("Retirer ce type de la liste")}
                  onClick={() => signaler(catalogue.retirerType(famille, t.cle))}
                >
                  ×
                </button>
              ) : null}
            </li>
          );
        })}
      </ul>
      <div className="atelier-type-nouveau">
        <span className="atelier-type-teintes">
          {palette.map((c) => (
            <button
              key={c}
              type="button"
              data-couleur={c}
              aria-pressed={teinte === c}
              title={traduire("Couleur {couleur}", { couleur: traduire(nomCouleur(c)) })}
              style={{ background: c }}
              onClick={() => setTeinte(c)}
            />
          ))}
        </span>
        <button type="button" onClick={() => signaler(creer())}>
          {traduire("Nouveau type")}
        </button>
      </div>
    </div>
  );
}
