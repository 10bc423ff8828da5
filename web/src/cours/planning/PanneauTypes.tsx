// The side panel "Types d'événements": show or hide each type (the built-in
// exam type and the rhythm's items too), recolour, rename, delete, create,
// and type in one go the events whose title carries a sigle.
import { Lock, X } from "lucide-react";
import { useState } from "react";
import { api, type TypeEvenement } from "../../api";
import { fermerSurEchap } from "../../lib/echap";
import { serviceConfirmation, serviceSaisie } from "../../lib/dialogues";
import { pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import { PALETTE_MATIERES } from "../../lib/widgets";
import { CLE_EXAMEN, CLE_METHODE_J, COULEUR_EXAMEN, typeDuTitre } from "./typage";

const JOUR_MS = 86_400_000;

export interface ProprietesPanneauTypes {
  readonly types: readonly TypeEvenement[];
  readonly masques: readonly string[];
  readonly moduleJ: boolean;
  changerMasques(liste: string[]): void;
  recharger(): void;
  supprimerType(id: string): Promise<void>;
  surFermer(): void;
}

function Interrupteur({ actif, libelle, surChanger }: { readonly actif: boolean; readonly libelle: string; readonly surChanger: () => void }) {
  return (
    <button type="button" role="switch" aria-checked={actif} aria-label={libelle} title={libelle} className={actif ? "pl-switch on" : "pl-switch"} onClick={surChanger}>
      <span className="pl-switch-bille" />
    </button>
  );
}

function Palette({ choisie, surChoisir }: { readonly choisie: string; readonly surChoisir: (c: string) => void }) {
  return (
    <div className="pl-palette">
      {PALETTE_MATIERES.map((c) => (
        <button
          key={c}
          type="button"
          className={c === choisie ? "pl-pastille on" : "pl-pastille"}
          style={{ background: c }}
          aria-label={c}
          aria-pressed={c === choisie}
          onClick={() => surChoisir(c)}
        />
      ))}
    </div>
  );
}

export { Palette, Interrupteur };

export function PanneauTypes(p: ProprietesPanneauTypes) {
  fermerSurEchap(p.surFermer);
  const confirmer = serviceConfirmation();
  const saisir = serviceSaisie();
  const [couleurOuverte, setCouleurOuverte] = useState<string | null>(null);
  const [nom, setNom] = useState("");
  const [couleur, setCouleur] = useState(PALETTE_MATIERES[0] as string);
  const [lecture, setLecture] = useState(false);
  const [ligne, setLigne] = useState<string | null>(null);

  const masques = new Set(p.masques);
  const cles = [CLE_EXAMEN, ...p.types.map((t) => t.id)];
  const toutAffiche = cles.every((k) => !masques.has(k));
  const toutMasque = cles.every((k) => masques.has(k));
  const basculer = (cle: string) => p.changerMasques(masques.has(cle) ? p.masques.filter((k) => k !== cle) : [...p.masques, cle]);

  const ecrire = (travail: Promise<unknown>) => {
    void travail.catch((e: unknown) => console.error("[planning] types", e)).finally(p.recharger);
  };

  const creer = () => {
    const propre = nom.trim();
    if (propre === "") return;
    ecrire(api.createEventType({ name: propre, color: couleur }));
    setNom("");
  };

  const renommer = async (t: TypeEvenement) => {
    const reponse = await saisir({ title: traduire("Renommer le type"), defaultValue: t.name, okLabel: traduire("Renommer") });
    if (reponse !== null && reponse.trim() !== "" && reponse.trim() !== t.name) ecrire(api.updateEventType(t.id, { name: reponse.trim() }));
  };

  const supprimer = async (t: TypeEvenement) => {
    const oui = await confirmer({
      title: traduire("Supprimer le type « {nom} » ?", { nom: t.name }),
      message: traduire("Les événements de ce type ne seront pas supprimés : ils perdront simplement leur type."),
      okLabel: traduire("Supprimer"),
      danger: true,
    });
    if (oui) ecrire(p.supprimerType(t.id));
  };

  const typerSansType = async () => {
    setLecture(true);
    setLigne(null);
    try {
      const maintenant = Date.now();
      const { events } = await api.listEvents(new Date(maintenant - 400 * JOUR_MS).toISOString(), new Date(maintenant + 800 * JOUR_MS).toISOString());
      const aTyper = events
        .filter((e) => !e.isExam && e.typeId === null)
        .map((e) => ({ e, type: typeDuTitre(e.title, p.types) }))
        .filter((x): x is { e: (typeof events)[number]; type: TypeEvenement } => x.type !== null);
      if (aTyper.length === 0) {
        setLigne(traduire("Rien à ranger : tout ce qui porte un sigle a déjà un type."));
        return;
      }
      const parType = new Map<string, number>();
      for (const { type } of aTyper) parType.set(type.name, (parType.get(type.name) ?? 0) + 1);
      const detail = [...parType].map(([t, n]) => traduire("{n} en {type}", { n, type: t })).join(", ");
      const oui = await confirmer({
        title: pluriel(aTyper.length, "Typer {n} événement ?", "Typer {n} événements ?"),
        message: traduire("D'après leur intitulé : {detail}. Seuls les événements sans type sont concernés.", { detail }),
        okLabel: traduire("Typer"),
      });
      if (!oui) return;
      for (const { e, type } of aTyper) await api.updateEvent(e.id, { typeId: type.id, color: type.color });
      p.recharger();
      setLigne(pluriel(aTyper.length, "{n} événement typé.", "{n} événements typés."));
    } catch (e) {
      console.error("[planning] typage", e);
    } finally {
      setLecture(false);
    }
  };

  return (
    <div className="tp-overlay" onClick={(e) => e.target === e.currentTarget && p.surFermer()}>
      <aside className="pl-panneau" role="dialog" aria-label={traduire("Types d'événements")}>
        <div className="pl-panneau-tete">
          <h2 className="pl-panneau-titre">{traduire("Types d'événements")}</h2>
          <button type="button" className="icon-btn" title={traduire("Fermer")} aria-label={traduire("Fermer")} onClick={p.surFermer}>
            <X size={16} aria-hidden />
          </button>
        </div>
        <div className="pl-panneau-corps">
          <div className="seg pl-tout">
            <button type="button" className={toutAffiche ? "seg-item on" : "seg-item"} onClick={() => p.changerMasques([])}>
              {traduire("Tout afficher")}
            </button>
            <button type="button" className={toutMasque ? "seg-item on" : "seg-item"} onClick={() => p.changerMasques(cles)}>
              {traduire("Tout masquer")}
            </button>
          </div>

          <ul className="pl-types">
            <li className="pl-type">
              <span className="pl-point" style={{ background: COULEUR_EXAMEN }} />
              <span className="pl-type-nom">
                {traduire("Examen")}
                <small className="pl-note">{traduire("intégré, compte à rebours")}</small>
              </span>
              <span className="pl-verrou" title={traduire("Type intégré (non supprimable)")}>
                <Lock size={13} aria-hidden />
              </span>
              <Interrupteur actif={!masques.has(CLE_EXAMEN)} libelle={traduire("Afficher les examens")} surChanger={() => basculer(CLE_EXAMEN)} />
            </li>
            {p.types.map((t) => (
              <li key={t.id} className="pl-type" data-type={t.id}>
                <button
                  type="button"
                  className="pl-point pl-point-bouton"
                  style={{ background: t.color }}
                  title={traduire("Changer la couleur")}
                  aria-label={traduire("Couleur de {nom}", { nom: t.name })}
                  onClick={() => setCouleurOuverte(couleurOuverte === t.id ? null : t.id)}
                />
                <span className="pl-type-nom">{t.name}</span>
                <button type="button" className="pl-lien" aria-label={traduire("Renommer {nom}", { nom: t.name })} onClick={() => void renommer(t)}>
                  {traduire("Renommer")}
                </button>
                <button type="button" className="pl-lien danger" aria-label={traduire("Supprimer {nom}", { nom: t.name })} onClick={() => void supprimer(t)}>
                  {traduire("Supprimer")}
                </button>
                <Interrupteur actif={!masques.has(t.id)} libelle={traduire("Afficher {nom}", { nom: t.name })} surChanger={() => basculer(t.id)} />
                {couleurOuverte === t.id && (
                  <Palette
                    choisie={t.color}
                    surChoisir={(c) => {
                      setCouleurOuverte(null);
                      if (c !== t.color) ecrire(api.updateEventType(t.id, { color: c }));
                    }}
                  />
                )}
              </li>
            ))}
            {p.moduleJ && (
              <li className="pl-type">
                <span className="pl-point" style={{ background: "#8e24aa" }} />
                <span className="pl-type-nom">
                  {traduire("Méthode des J")}
                  <small className="pl-note">{traduire("tes révisions")}</small>
                </span>
                <Interrupteur actif={!masques.has(CLE_METHODE_J)} libelle={traduire("Méthode des J")} surChanger={() => basculer(CLE_METHODE_J)} />
              </li>
            )}
          </ul>
          {p.types.length === 0 && <p className="pl-vide">{traduire("Ajoute tes propres types (ex. CM, TD, Révision…) ci-dessous.")}</p>}

          <div className="pl-nouveau-type">
            <h3 className="pl-section-titre">{traduire("Nouveau type")}</h3>
            <input
              className="pl-champ"
              value={nom}
              placeholder={traduire("Nom du type (ex. TD, Sport…)")}
              onChange={(e) => setNom(e.target.value)}
              onKeyDown={(e) => e.key === "Enter" && creer()}
            />
            <Palette choisie={couleur} surChoisir={setCouleur} />
            <div className="pl-boutons">
              <button type="button" className="btn" onClick={() => (setNom(""), setCouleur(PALETTE_MATIERES[0] as string))}>
                {traduire("Annuler")}
              </button>
              <button type="button" className="btn-add" disabled={nom.trim() === ""} onClick={creer}>
                {traduire("Créer")}
              </button>
            </div>
          </div>

          <div className="pl-regle">
            <p>
              {traduireEnElements("Un intitulé qui commence par {cm}, {ed}, {td} ou {tp} prend ce type tout seul, à l'import d'un {ics} comme à la saisie.", {
                cm: <b key="cm">CM</b>,
                ed: <b key="ed">ED</b>,
                td: <b key="td">TD</b>,
                tp: <b key="tp">TP</b>,
                ics: <code key="ics">.ics</code>,
              })}
            </p>
            <button type="button" className="btn" disabled={lecture} onClick={() => void typerSansType()}>
              {lecture ? traduire("Lecture du calendrier…") : traduire("Typer les événements sans type")}
            </button>
            {ligne && <p className="pl-regle-ligne">{ligne}</p>}
          </div>
        </div>
      </aside>
    </div>
  );
}
