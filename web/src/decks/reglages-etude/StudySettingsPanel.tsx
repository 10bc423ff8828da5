// The study settings screen: one deck's settings (or, with no deck, the
// global ones), what the retention means as a chain of intervals and a daily
// load, the rhythm shared with the courses, and the two backlog tools. Every
// change is saved at once. A failed save leaves the screen as shown; the
// local database records the failure, which the title bar's badge shows.
import { useRef, useState, type ReactNode } from "react";
import { ChoixSequence } from "../../cours/rythme/ecrans/ChoixSequence";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire } from "../../lib/i18n";
import { DEFAULT_STUDY_SETTINGS, RETENTION_MAX, RETENTION_MIN, type StudySettings } from "../reglages";
import { ECART_EXIGENCE, chargeQuotidienne, formatDayGap, simulateSteps } from "../simulation";
import { TRADUCTEUR, type RythmePartageDecks } from "./rythme";

export interface ServicesReglages {
  globalStudyConfig(): StudySettings;
  studyConfigFor(deckId: string): StudySettings;
  hasOwnStudyConfig(deckId: string): boolean;
  saveStudyConfig(deckId: string | null, patch: Partial<StudySettings>): Promise<void>;
  ensureOwnStudyConfig(deckId: string): Promise<void>;
  dropOwnStudyConfig(deckId: string): Promise<void>;
  reporterEcheances(portee: { deckId?: string | null }, jours: number): Promise<number>;
  etalerLeRetard(portee: { deckId?: string | null }, jours: number): Promise<number>;
  readonly rythme: Pick<RythmePartageDecks, "rhythmState" | "sequenceForRetention" | "bestRetentionForSequence" | "setRhythmFromSequence" | "setRhythmFromRetention" | "rhythmChangeText">;
}

export interface ProprietesPanneauReglages {
  readonly deckId: string | null;
  readonly deckName?: string | null;
  readonly services: ServicesReglages;
}

const pct = (r: number): string => `${Math.round(r * 100)} %`;
const texteJ = (seq: readonly number[]): string => seq.map((v) => `J${v}`).join(" ");

function journal(e: unknown): void {
  console.error("[réglages] enregistrement impossible", e);
}

/** A cap as typed: max(0, its number), 0 when not a number, at most 9999. */
export function lirePlafond(texte: string): number {
  const n = Math.trunc(Number(texte));
  return Number.isFinite(n) ? Math.min(9999, Math.max(0, n)) : 0;
}

/** A leech threshold as typed: max(2, its number), 8 when not a number. */
export function lireSeuil(texte: string): number {
  const n = Math.trunc(Number(texte));
  return texte.trim() !== "" && Number.isFinite(n) ? Math.min(30, Math.max(2, n)) : 8;
}

/** A backlog day count as typed: 1 to 60, 1 when not a number. */
export function lireJours(texte: string): number {
  const n = Math.trunc(Number(texte));
  return texte.trim() !== "" && Number.isFinite(n) ? Math.min(60, Math.max(1, n)) : 1;
}

function Groupe({ titre, children, desactive }: { readonly titre: ReactNode; readonly children: ReactNode; readonly desactive?: boolean }) {
  return (
    <fieldset className="re-groupe" disabled={desactive}>
      <legend className="re-titre">{titre}</legend>
      {children}
    </fieldset>
  );
}

function Plafond({ libelle, note, valeur, surChanger }: { readonly libelle: string; readonly note: string; readonly valeur: number | null; readonly surChanger: (v: number | null) => void }) {
  const sans = valeur === null;
  return (
    <div className="re-ligne">
      <label className="re-libelle">
        {libelle}
        <input
          type="number"
          min={0}
          max={9999}
          aria-label={libelle}
          disabled={sans}
          placeholder={sans ? "—" : undefined}
          value={sans ? "" : valeur}
          onChange={(e) => surChanger(lirePlafond(e.target.value))}
        />
      </label>
      <label className="re-case">
        <input type="checkbox" checked={sans} aria-label={`${libelle} — ${traduire("sans plafond")}`} onChange={(e) => surChanger(e.target.checked ? null : 20)} />
        {traduire("sans plafond")}
      </label>
      <p className="re-note">{note}</p>
    </div>
  );
}

function FigureCharge({ reglages }: { readonly reglages: StudySettings }) {
  const sim = simulateSteps(reglages.exigence, 5);
  const charge = chargeQuotidienne(reglages.nouvellesParJour, sim.rappelsParAn);
  const plafond = reglages.revisionsParJour;
  const deborde = charge !== null && plafond !== null && charge > plafond;
  const lien = (jours: number, pointille = false) => (
    <span className={pointille ? "re-lien re-lien-ensuite" : "re-lien"} style={{ borderTopWidth: `${Math.min(6, Math.sqrt(jours))}px` }}>
      <span className="re-lien-texte">{pointille ? `+ ${formatDayGap(jours, TRADUCTEUR)}` : formatDayGap(jours, TRADUCTEUR)}</span>
    </span>
  );
  return (
    <div className="re-charge" data-testid="figure-charge">
      <div className="re-chaine">
        <span className="re-noeud">
          <span className="re-pastille" />
          <span className="re-noeud-texte">{traduire("découverte")}</span>
        </span>
        {sim.paliers.map((p, i) => (
          <span key={i} className="re-maillon">
            {lien(p.jours)}
            <span className="re-noeud">
              <span className="re-pastille">{i + 1}</span>
              <span className="re-noeud-texte">J+{p.cumul}</span>
            </span>
          </span>
        ))}
        {sim.suivant !== null && (
          <span className="re-maillon">
            {lien(sim.suivant, true)}
            <span className="re-noeud">
              <span className="re-pastille">…</span>
              <span className="re-noeud-texte">{traduire("ensuite")}</span>
            </span>
          </span>
        )}
      </div>
      <p className="re-legende">{traduire("Si tu la retrouves à chaque fois. Une carte ratée retombe bien plus près.")}</p>
      {charge !== null && (
        <>
          {plafond !== null && (
            <div className={deborde ? "re-barre deborde" : "re-barre"} data-deborde={deborde}>
              <span style={{ width: `${Math.min(100, Math.round((charge / Math.max(1, plafond)) * 100))}%` }} />
            </div>
          )}
          <p className="re-phrase-charge">
            <b>≈ {charge}</b>{" "}
            {(reglages.nouvellesParJour ?? 0) <= 1
              ? traduire("révisions par jour une fois le rythme installé, pour {nouvelles} nouvelle par jour.", { nouvelles: reglages.nouvellesParJour ?? 0 })
              : traduire("révisions par jour une fois le rythme installé, pour {nouvelles} nouvelles par jour.", { nouvelles: reglages.nouvellesParJour ?? 0 })}
            {plafond !== null &&
              ` ${deborde ? traduire("Au-dessus de ton plafond de {plafond} : le retard s'accumulerait.", { plafond }) : traduire("Ton plafond en autorise {plafond}.", { plafond })}`}
          </p>
        </>
      )}
    </div>
  );
}

export function StudySettingsPanel({ deckId, deckName = null, services }: ProprietesPanneauReglages) {
  const confirmer = serviceConfirmation();
  const lire = (): StudySettings => (deckId === null ? services.globalStudyConfig() : services.studyConfigFor(deckId));
  const [reglages, setReglages] = useState<StudySettings>(lire);
  const [propres, setPropres] = useState(() => deckId === null || services.hasOwnStudyConfig(deckId));
  const [jours, setJours] = useState(3);
  const [message, setMessage] = useState<string | null>(null);
  const [sequence, setSequence] = useState<readonly number[]>(() => services.rythme.rhythmState().sequence);
  // The retention before a drag, and the one shown now (read by the release listener).
  const avantGlisse = useRef<number | null>(null);
  const exigenceCourante = useRef(reglages.exigence);
  exigenceCourante.current = reglages.exigence;
  const modifiable = deckId === null || propres;
  const { rythme } = services;

  const enregistrer = (patch: Partial<StudySettings>) => {
    if (!modifiable) return;
    if (patch.exigence !== undefined) exigenceCourante.current = patch.exigence;
    setReglages((r) => ({ ...r, ...patch }));
    services.saveStudyConfig(deckId, patch).catch(journal);
  };

  const basculerPropres = async (oui: boolean) => {
    if (deckId === null) return;
    try {
      if (oui) await services.ensureOwnStudyConfig(deckId);
      else await services.dropOwnStudyConfig(deckId);
    } catch (e) {
      journal(e);
    }
    setPropres(oui);
    setReglages(oui ? services.studyConfigFor(deckId) : services.globalStudyConfig());
  };

  const choisirSequence = async (seq: number[] | null) => {
    if (seq === null) return;
    const avant = rythme.rhythmState();
    const exigence = rythme.bestRetentionForSequence(seq);
    const oui = await confirmer({
      title: traduire("Changer le rythme de tes cartes et de tes cours ?"),
      message: rythme.rhythmChangeText(avant, { sequence: seq, exigence }),
      okLabel: traduire("Changer pour tous"),
    });
    if (!oui) return;
    try {
      await rythme.setRhythmFromSequence(seq);
    } catch (e) {
      journal(e);
    }
    setSequence(seq);
    setReglages((r) => ({ ...r, exigence }));
  };

  const debutGlisse = (pointeur: boolean) => {
    if (avantGlisse.current !== null) return;
    avantGlisse.current = exigenceCourante.current;
    // The slider may keep the pointer to itself: the release is awaited on the window.
    if (pointeur) window.addEventListener("pointerup", () => void finGlisse(), { once: true });
  };
  const finGlisse = async () => {
    const ancienne = avantGlisse.current;
    avantGlisse.current = null;
    if (ancienne === null || deckId !== null) return;
    const nouvelle = exigenceCourante.current;
    if (Math.abs(nouvelle - ancienne) < ECART_EXIGENCE) return;
    const etat = rythme.rhythmState();
    const oui = await confirmer({
      title: traduire("Changer aussi le rythme de tes cours ?"),
      message: rythme.rhythmChangeText({ ...etat, exigence: ancienne }, { sequence: rythme.sequenceForRetention(nouvelle), exigence: nouvelle }),
      okLabel: traduire("Changer pour tous"),
    });
    if (oui) {
      try {
        await rythme.setRhythmFromRetention(nouvelle);
      } catch (e) {
        journal(e);
      }
      setSequence(rythme.sequenceForRetention(nouvelle));
    } else {
      enregistrer({ exigence: ancienne });
    }
  };

  const retard = async (geste: "reporter" | "etaler") => {
    const portee = { deckId };
    let n = 0;
    try {
      n = geste === "reporter" ? await services.reporterEcheances(portee, jours) : await services.etalerLeRetard(portee, jours);
    } catch (e) {
      journal(e);
      return;
    }
    const duree = pluriel(jours, "{n} jour", "{n} jours");
    if (geste === "reporter") {
      setMessage(n === 0 ? traduire("Rien à reporter ici.") : pluriel(n, "{n} carte reportée de {duree}.", "{n} cartes reportées de {duree}.", { duree }));
    } else {
      setMessage(n === 0 ? traduire("Aucun retard à étaler ici.") : pluriel(n, "{n} carte en retard étalée sur {duree}.", "{n} cartes en retard étalées sur {duree}.", { duree }));
    }
  };

  const accordes = deckId === null && Math.abs(rythme.bestRetentionForSequence(sequence) - reglages.exigence) < ECART_EXIGENCE;
  const sequenceAffichee = accordes ? sequence : rythme.sequenceForRetention(reglages.exigence);
  void deckName;

  return (
    <div className="re-panneau" data-modifiable={modifiable}>
      {deckId !== null && (
        <div className="re-ligne re-propres">
          <label className="re-case">
            <input type="checkbox" role="switch" checked={propres} aria-label={traduire("Ce deck a ses propres réglages")} onChange={(e) => void basculerPropres(e.target.checked)} />
            {traduire("Ce deck a ses propres réglages")}
          </label>
          <p className="re-note">
            {propres ? traduire("Il ne suit plus le général.") : traduire("Il suit les réglages généraux (affichés ci-dessous, en lecture seule).")}
          </p>
        </div>
      )}

      <Groupe titre={traduire("La séance")} desactive={!modifiable}>
        <div className="re-ligne">
          <label className="re-case">
            <input type="checkbox" checked={reglages.enterrerLesSoeurs} onChange={(e) => enregistrer({ enterrerLesSoeurs: e.target.checked })} />
            {traduire("Une seule carte par notion et par jour")}
          </label>
          <p className="re-note">
            {traduire(
              "Un texte à six trous fabrique six cartes. Sans ce réglage, elles tombent toutes dans la même séance : on répond six fois à la même chose et l'on croit la savoir. Les sœurs reviennent demain.",
            )}
          </p>
        </div>
        <div className="re-ligne">
          <label className="re-libelle">
            {traduire("Ordre de passage")}
            <select value={reglages.ordreSeance} onChange={(e) => enregistrer({ ordreSeance: e.target.value === "redaction" ? "redaction" : "melange" })}>
              <option value="melange">{traduire("Mélangées")}</option>
              <option value="redaction">{traduire("Dans l'ordre de rédaction")}</option>
            </select>
          </label>
          <p className="re-note">
            {traduire("Les cartes servies ne changent pas, ni leur nombre : c'est l'ordonnanceur qui les choisit. Seul l'ordre dans lequel elles arrivent change.")}
          </p>
        </div>
        <Plafond
          libelle={traduire("Nouvelles cartes par jour")}
          note={traduire("Le plafond le plus strict gagne : si un examen est daté, la matière garde son propre rythme.")}
          valeur={reglages.nouvellesParJour}
          surChanger={(v) => enregistrer({ nouvellesParJour: v })}
        />
        <Plafond
          libelle={traduire("Révisions par jour")}
          note={traduire("Ne s'applique pas au bachotage ni au mélange partiels — ce sont des demandes explicites.")}
          valeur={reglages.revisionsParJour}
          surChanger={(v) => enregistrer({ revisionsParJour: v })}
        />
      </Groupe>

      <fieldset className="re-groupe">
        <legend className="re-titre">
          {traduire("Exigence de mémorisation")} <span className="re-valeur">{pct(reglages.exigence)}</span>
        </legend>
        <p className="re-note">
          {traduire(
            "La probabilité de te souvenir d'une carte au moment où elle revient. Monter l'exigence resserre toute la chaîne (plus de travail, moins d'oublis) ; la baisser l'étire.",
          )}
        </p>
        {deckId === null ? (
          <div className="re-rythme">
            <h4>{traduire("Rythme commun aux cartes et aux cours")}</h4>
            <p className="re-note">{traduire("Le même que la méthode des J du planning : le changer ici le change là-bas.")}</p>
            <ChoixSequence valeur={sequenceAffichee} surChoisir={(s) => void choisirSequence(s)} />
            {!accordes && (
              <p className="re-desaccord">
                {traduire("Tes cours en méthode des J suivent encore {sequence} : choisis un rythme pour accorder les deux.", { sequence: texteJ(sequence) })}
              </p>
            )}
          </div>
        ) : (
          propres && <p className="re-note">{traduire("Ce deck a son propre rythme : il ne suit ni le réglage général, ni tes cours en méthode des J.")}</p>
        )}
        <input
          type="range"
          className="re-curseur"
          min={Math.round(RETENTION_MIN * 100)}
          max={Math.round(RETENTION_MAX * 100)}
          step={1}
          aria-label={traduire("Exigence de mémorisation")}
          disabled={!modifiable}
          value={Math.round(reglages.exigence * 100)}
          onPointerDown={() => debutGlisse(true)}
          onKeyDown={() => debutGlisse(false)}
          onKeyUp={() => void finGlisse()}
          onChange={(e) => enregistrer({ exigence: Number(e.target.value) / 100 })}
        />
        <div className="re-bornes">
          <span>
            {pct(RETENTION_MIN)} · {traduire("chaîne large")}
          </span>
          <span>
            {traduire("chaîne serrée")} · {pct(RETENTION_MAX)}
          </span>
        </div>
        <FigureCharge reglages={reglages} />
      </fieldset>

      <Groupe titre={traduire("Les cartes maudites")} desactive={!modifiable}>
        <div className="re-ligne">
          <label className="re-libelle">
            {traduire("Oublis avant de la déclarer difficile")}
            <input type="number" min={2} max={30} value={reglages.seuilMaudite} onChange={(e) => enregistrer({ seuilMaudite: lireSeuil(e.target.value) })} />
          </label>
          <p className="re-note">{traduire("Une carte oubliée tant de fois n'a pas besoin d'une répétition de plus : elle a besoin d'être réécrite.")}</p>
        </div>
        <div className="re-ligne">
          <label className="re-libelle">
            {traduire("Ce qu'on en fait")}
            <select value={reglages.actionMaudite} onChange={(e) => enregistrer({ actionMaudite: e.target.value === "signaler" ? "signaler" : "suspendre" })}>
              <option value="suspendre">{traduire("La mettre de côté")}</option>
              <option value="signaler">{traduire("La signaler seulement")}</option>
            </select>
          </label>
        </div>
      </Groupe>

      <section className="re-groupe re-retard">
        <h3 className="re-titre">
          {traduire("Rattraper un retard")} {deckId !== null ? traduire("(ce deck)") : traduire("(tous les decks)")}
        </h3>
        <p className="re-note">
          {traduire("Ces deux gestes ne touchent QUE la date : rien de ce qui a été appris n'est perdu, et les cartes jamais vues ne bougent pas.")}
        </p>
        <div className="re-ligne">
          <input type="number" min={1} max={60} aria-label={traduire("jours")} value={jours} onChange={(e) => setJours(lireJours(e.target.value))} /> {traduire("jours")}
          <button type="button" className="btn" onClick={() => void retard("reporter")}>
            {traduire("Tout reporter")}
          </button>
          <button type="button" className="btn" onClick={() => void retard("etaler")}>
            {traduire("Étaler le retard")}
          </button>
        </div>
        {message !== null && (
          <p className="re-message" role="status">
            {message}
          </p>
        )}
      </section>

      {deckId === null && (
        <button
          type="button"
          className="link-btn re-defaut"
          onClick={() => {
            setReglages({ ...DEFAULT_STUDY_SETTINGS });
            services.saveStudyConfig(null, { ...DEFAULT_STUDY_SETTINGS }).catch(journal);
          }}
        >
          {traduire("Revenir aux valeurs par défaut")}
        </button>
      )}
    </div>
  );
}
