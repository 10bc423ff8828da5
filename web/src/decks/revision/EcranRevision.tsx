// The review screen: one card at a time from the session's queue, the
// student reveals, grades with a button or a key, and may undo, set a card
// aside, bury its note or delete it; then the end of the session.
//
// The session's rules live in `Seance`; this file draws its state and turns
// clicks and keys into its actions. Keys are window-wide: while the delete
// confirmation is open nothing acts, while the lightbox is open only Escape
// acts (it closes it), and keys typed in a field never act, except delete.
import { Pause, Shovel, Trash2, Undo2 } from "lucide-react";
import { Fragment, memo, useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import { mesurer } from "../../db/mesures";
import { serviceConfirmation } from "../../lib/dialogues";
import { pluriel, traduire, traduireEnElements } from "../../lib/i18n";
import { libelleTouche, raccourciPresse, raccourcisDe, type ActionRaccourci } from "../../lib/raccourcis";
import { TagPartie, ThemeToggle } from "../../lib/widgets";
import { BANDS, BAND_LABELS, writeBandFilter, type Band, type ComptesParTranche, type StudyQueueItem } from "../file";
import { couleurDeType, libelleDeType, typeAffiche } from "../notes";
import { NOTES, RATING_LABELS, type Note } from "../planificateur";
import { CoteCarte, OcclusionCard, Visionneuse } from "../rendu";
import { diffSaisie } from "./diff";
import { RendusDeSeance, estSaisie, type CarteRendue } from "./rendus";
import { Seance, apresAffichage, type EtatSeance, type FinDeSeance, type Flash, type ModeRevision, type ServicesRevision } from "./seance";
import { tempsRelatif, tempsRelatifIso } from "./temps";
import "./revision.css";

export interface ProprietesEcran {
  readonly mode: ModeRevision;
  readonly tranches: ReadonlySet<Band> | null;
  readonly services: ServicesRevision;
  /** Replaces the band filter of the address (null: no filter). */
  readonly onTranches: (filtre: string | null) => void;
  /** Defers work until the current state is drawn (tests pass their own). */
  readonly differer?: (fn: () => void) => void;
}

/** The display text of an action's first binding. */
function touche(action: ActionRaccourci): string {
  const premiere = raccourcisDe(action)[0];
  return premiere ? libelleTouche(premiere) : "";
}

const ACTION_DE_NOTE: Readonly<Record<Note, ActionRaccourci>> = { 1: "rate1", 2: "rate2", 3: "rate3", 4: "rate4" };

const EDITABLE = "input, textarea, [contenteditable]";

/** A key typed in a field: its target takes text and no modifier is held. */
function estFrappe(e: KeyboardEvent): boolean {
  if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return false;
  const cible = e.target;
  if (!(cible instanceof HTMLElement)) return false;
  if (cible.isContentEditable) return true;
  if (!cible.matches(EDITABLE)) return false;
  return !(cible as HTMLInputElement | HTMLTextAreaElement).readOnly;
}

function texteFlash(flash: Flash): string {
  return traduire(flash.texte, flash.n === undefined ? undefined : { n: flash.n });
}

export function EcranRevision({ mode, tranches, services, onTranches, differer = apresAffichage }: ProprietesEcran) {
  const [seance] = useState(() => new Seance(services, { mode, tranches, differer }));
  const [rendus] = useState(() => new RendusDeSeance());
  const etat = useSyncExternalStore(seance.abonner, seance.etat);
  useSyncExternalStore(rendus.abonner, rendus.versionCourante);
  const naviguer = useNavigate();
  const confirmer = serviceConfirmation();
  const [lightbox, setLightbox] = useState<string | null>(null);
  const [comptes, setComptes] = useState<ComptesParTranche | null>(null);
  const [fin, setFin] = useState<FinDeSeance | null>(null);
  const confirmationOuverte = useRef(false);

  useEffect(() => {
    void seance.demarrer();
  }, [seance]);
  useEffect(() => {
    rendus.ouvrir();
    return () => rendus.fermer();
  }, [rendus]);

  // Sides of the queued cards, rendered ahead from the current one on.
  useEffect(() => {
    if (etat.file.length > 0) differer(() => rendus.preparer(etat.file, etat.index));
  }, [etat.file, etat.index, rendus, differer]);

  // Band counts, after the card is on screen, and again once each action's
  // write has answered (a grade's undo entry, a card set aside or buried, a
  // deletion), so that no count from before the action stays on screen.
  const portee = useMemo(
    () => (mode.genre === "deck" ? { deckId: mode.deckId } : mode.genre === "partiels" ? { deckIds: mode.deckIds } : {}),
    [mode],
  );
  useEffect(() => {
    let vivant = true;
    differer(() => {
      if (!vivant) return;
      try {
        const debut = performance.now();
        setComptes(services.comptesParTranche(portee));
        mesurer("comptes par tranche", debut);
      } catch (erreur) {
        console.warn("[paquet]", erreur);
      }
    });
    return () => {
      vivant = false;
    };
  }, [services, portee, etat.notees, etat.suppressions, etat.pile, differer]);

  const terminee = etat.chargee && etat.epuise && etat.index >= etat.file.length;
  useEffect(() => {
    if (!terminee) {
      setFin(null);
      return;
    }
    let vivant = true;
    differer(() => vivant && setFin(seance.fin()));
    return () => {
      vivant = false;
    };
  }, [terminee, seance, differer]);

  const demanderSuppression = useCallback(async () => {
    if (confirmationOuverte.current || !seance.courante()) return;
    const n = seance.itemsDeLaNoteCourante();
    confirmationOuverte.current = true;
    let oui = false;
    try {
      oui = await confirmer({
        title: traduire("Supprimer cette carte ?"),
        message:
          n > 1
            ? traduire(
                "Cette note et ses {n} cartes seront supprimées définitivement. C'est sans retour : pour la revoir plus tard, mets-la plutôt de côté.",
                { n },
              )
            : traduire("Cette carte sera supprimée définitivement. C'est sans retour : pour la revoir plus tard, mets-la plutôt de côté."),
        okLabel: traduire("Supprimer"),
        danger: true,
      });
    } finally {
      confirmationOuverte.current = false;
    }
    if (oui) await seance.supprimer();
  }, [confirmer, seance]);

  // Window-wide keys.
  const lightboxRef = useRef(lightbox);
  lightboxRef.current = lightbox;
  useEffect(() => {
    const surTouche = (e: KeyboardEvent) => {
      if (confirmationOuverte.current) return;
      if (lightboxRef.current !== null) {
        if (e.key === "Escape") {
          e.preventDefault();
          setLightbox(null);
        }
        return;
      }
      if (e.defaultPrevented || e.repeat) return;
      const frappe = estFrappe(e);
      const e0 = seance.etat();
      if (!frappe && raccourciPresse(e, "undo")) {
        if (e0.pile.length > 0) {
          e.preventDefault();
          seance.annuler();
        }
        return;
      }
      if (seance.terminee() || !seance.courante()) return;
      if (raccourciPresse(e, "supprimer")) {
        e.preventDefault();
        void demanderSuppression();
        return;
      }
      if (frappe) return;
      if (raccourciPresse(e, "suspend")) {
        e.preventDefault();
        seance.mettreDeCote();
        return;
      }
      if (raccourciPresse(e, "enterrer")) {
        e.preventDefault();
        seance.enterrer();
        return;
      }
      if (!e0.revele) {
        if (raccourciPresse(e, "reveal")) {
          e.preventDefault();
          seance.reveler();
        }
        return;
      }
      if (raccourciPresse(e, "revealContext")) {
        e.preventDefault();
        seance.basculerContextes();
        return;
      }
      for (const n of NOTES) {
        if (raccourciPresse(e, ACTION_DE_NOTE[n])) {
          e.preventDefault();
          seance.noter(n);
          return;
        }
      }
      if (raccourciPresse(e, "reveal")) {
        e.preventDefault();
        seance.noter(3);
      }
    };
    window.addEventListener("keydown", surTouche);
    return () => window.removeEventListener("keydown", surTouche);
  }, [seance, demanderSuppression]);

  // Stable across renders, so that the top bar redraws only when its figures change.
  const actionsHaut = useMemo<ActionsHaut>(
    () => ({
      quitter: () => naviguer("/flashcards"),
      annuler: () => seance.annuler(),
      enterrer: () => seance.enterrer(),
      deCote: () => seance.mettreDeCote(),
      supprimer: () => void demanderSuppression(),
    }),
    [naviguer, seance, demanderSuppression],
  );

  const item = etat.file[etat.index] ?? null;
  const partiels = mode.genre === "partiels";

  return (
    <div className="review">
      <BarreHaut
        chargee={etat.chargee}
        position={etat.index + 1}
        longueur={etat.file.length}
        epuise={etat.epuise}
        notees={etat.notees}
        rienAAnnuler={etat.pile.length === 0}
        terminee={terminee}
        courante={item !== null}
        actions={actionsHaut}
      />
      {!etat.chargee ? (
        <div className="review-chargement">{traduire("Chargement…")}</div>
      ) : terminee ? (
        <FinSeance
          etat={etat}
          maintenant={services.maintenant()}
          fin={fin}
          partiels={partiels}
          tranches={tranches}
          onRecommencer={() => void seance.recommencer()}
          onSansEnterrement={() => void seance.recommencer({ sansEnterrement: true })}
          onAnnuler={() => seance.annuler()}
          onToutesTranches={() => onTranches(null)}
        />
      ) : !item ? (
        <div className="review-chargement">{traduire("Chargement…")}</div>
      ) : (
        <div className="review-corps">
          <main className="review-principal">
            <BarreTranches comptes={comptes} tranches={tranches} onTranches={onTranches} />
            {etat.flash ? (
              <div className="review-flash" role="status">
                {texteFlash(etat.flash)}
              </div>
            ) : null}
            <div className="review-progression" aria-hidden>
              <div
                className="review-progression-barre"
                style={{ width: `${(100 * etat.index) / Math.max(1, etat.file.length + (etat.epuise ? 0 : 1))}%` }}
              />
            </div>
            <Carte
              item={item}
              rendu={rendus.de(item)}
              etat={etat}
              onSaisie={(t) => seance.taper(t)}
              onReveler={() => seance.reveler()}
              onContexte={(i) => seance.basculerContexte(i)}
              onImage={setLightbox}
            />
            <div className="review-actions">
              {etat.revele ? (
                NOTES.map((n) => (
                  <button
                    key={n}
                    type="button"
                    className={`review-note review-note-${n}`}
                    onMouseDown={(e) => e.preventDefault()}
                    onClick={() => seance.noter(n)}
                  >
                    <span className="review-note-haut">
                      <kbd>{touche(ACTION_DE_NOTE[n])}</kbd> {traduire(RATING_LABELS[n])}
                    </span>
                    <span className="review-note-delai">{tempsRelatifIso(item.preview[String(n) as "1"], services.maintenant())}</span>
                  </button>
                ))
              ) : (
                <button type="button" className="btn-add review-reveler" onMouseDown={(e) => e.preventDefault()} onClick={() => seance.reveler()}>
                  {traduire("Afficher la réponse")}
                </button>
              )}
            </div>
          </main>
          <PanneauLateral etat={etat} item={item} maintenant={services.maintenant()} />
        </div>
      )}
      {lightbox !== null ? <Visionneuse source={lightbox} onFermer={() => setLightbox(null)} /> : null}
    </div>
  );
}

interface ActionsHaut {
  readonly quitter: () => void;
  readonly annuler: () => void;
  readonly enterrer: () => void;
  readonly deCote: () => void;
  readonly supprimer: () => void;
}

const BarreHaut = memo(function BarreHaut({
  chargee,
  position,
  longueur,
  epuise,
  notees,
  rienAAnnuler,
  terminee,
  courante,
  actions,
}: {
  readonly chargee: boolean;
  readonly position: number;
  readonly longueur: number;
  readonly epuise: boolean;
  readonly notees: number;
  readonly rienAAnnuler: boolean;
  readonly terminee: boolean;
  readonly courante: boolean;
  readonly actions: ActionsHaut;
}) {
  const titreAnnuler = rienAAnnuler
    ? traduire("Rien à annuler")
    : traduire("Annuler la dernière action ({touche})", { touche: touche("undo") });
  const actif = !terminee && courante;
  return (
    <header className="review-top">
      <button type="button" className="btn review-quitter" onClick={actions.quitter}>
        {traduire("Quitter")}
      </button>
      <div className="review-position">
        {!chargee ? null : terminee ? (
          pluriel(notees, "{n} révisée", "{n} révisées")
        ) : courante ? (
          <>
            {position} / {longueur}
            {epuise ? "" : "+"}
          </>
        ) : null}
      </div>
      <div className="review-outils">
        <button
          type="button"
          className="icon-btn"
          title={titreAnnuler}
          aria-label={titreAnnuler}
          disabled={rienAAnnuler}
          onClick={actions.annuler}
        >
          <Undo2 size={16} aria-hidden />
        </button>
        {actif ? (
          <>
            <BoutonIcone
              titre={traduire("Enterrer la notion — elle revient demain ({touche})", { touche: touche("enterrer") })}
              onClick={actions.enterrer}
            >
              <Shovel size={16} aria-hidden />
            </BoutonIcone>
            <BoutonIcone titre={traduire("Mettre cette carte de côté ({touche})", { touche: touche("suspend") })} onClick={actions.deCote}>
              <Pause size={16} aria-hidden />
            </BoutonIcone>
            <BoutonIcone
              titre={traduire("Supprimer cette carte définitivement ({touche})", { touche: touche("supprimer") })}
              onClick={actions.supprimer}
              danger
            >
              <Trash2 size={16} aria-hidden />
            </BoutonIcone>
          </>
        ) : null}
        <ThemeToggle />
      </div>
    </header>
  );
});

function BoutonIcone({ titre, onClick, danger, children }: { readonly titre: string; readonly onClick: () => void; readonly danger?: boolean; readonly children: ReactNode }) {
  return (
    <button
      type="button"
      className={danger ? "icon-btn review-danger" : "icon-btn"}
      title={titre}
      aria-label={titre}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
    >
      {children}
    </button>
  );
}

/** The band bar: one button per band that has cards, and "tout" to remove the filter. */
const BarreTranches = memo(function BarreTranches({
  comptes,
  tranches,
  onTranches,
}: {
  readonly comptes: ComptesParTranche | null;
  readonly tranches: ReadonlySet<Band> | null;
  readonly onTranches: (filtre: string | null) => void;
}) {
  if (!comptes) return null;
  const presentes = BANDS.filter((b) => comptes.parTranche[b] > 0);
  if (presentes.length === 0) return null;
  const cliquer = (bande: Band) => {
    let suivantes: Set<Band>;
    if (!tranches) suivantes = new Set([bande]);
    else {
      suivantes = new Set(tranches);
      if (suivantes.has(bande)) suivantes.delete(bande);
      else suivantes.add(bande);
    }
    onTranches(suivantes.size === 0 || suivantes.size === BANDS.length ? null : writeBandFilter(suivantes));
  };
  return (
    <div className="review-tranches">
      {presentes.map((b) => {
        const libelle = traduire(BAND_LABELS[b]);
        const dues = comptes.parTrancheDues[b];
        const total = comptes.parTranche[b];
        const on = !tranches || tranches.has(b);
        return (
          <button
            key={b}
            type="button"
            className={on ? "review-tranche on" : "review-tranche"}
            title={traduire("{tranche} — {dues} à faire sur {total}", { tranche: libelle, dues, total })}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => cliquer(b)}
          >
            {libelle} <strong>{dues}</strong>
            <span className="review-tranche-total">/{total}</span>
          </button>
        );
      })}
      {tranches ? (
        <button type="button" className="review-tranches-tout" onMouseDown={(e) => e.preventDefault()} onClick={() => onTranches(null)}>
          {traduire("tout")}
        </button>
      ) : null}
    </div>
  );
});

function Carte({
  item,
  rendu,
  etat,
  onSaisie,
  onReveler,
  onContexte,
  onImage,
}: {
  readonly item: StudyQueueItem;
  readonly rendu: CarteRendue;
  readonly etat: EtatSeance;
  readonly onSaisie: (t: string) => void;
  readonly onReveler: () => void;
  readonly onContexte: (i: number) => void;
  readonly onImage: (source: string) => void;
}) {
  const affiche = typeAffiche(item.noteType, item.fields);
  const tags = Array.isArray(item.fields.tags) ? item.fields.tags.filter((t): t is string => typeof t === "string") : [];
  const occlusion = item.noteType === "image_occlusion";
  const saisie = estSaisie(item);
  return (
    <article className="review-carte">
      <div className="review-miette">
        <span className="review-type-point" style={{ background: couleurDeType(affiche) }} aria-hidden />
        <span>{traduire(libelleDeType(affiche))}</span>
        {tags.length > 0 ? <span className="review-miette-tags">{tags.slice(0, 2).join(" · ")}</span> : null}
        <span className="review-miette-n">{traduire("carte {n}", { n: item.templateIndex + 1 })}</span>
      </div>
      {item.badge ? <TagPartie nom={item.badge} couleur={item.badgeCouleur ?? null} /> : null}
      {occlusion ? (
        <>
          <OcclusionCard fields={item.fields} templateIndex={item.templateIndex} revealed={etat.revele} />
          {etat.revele && rendu.extra !== "" ? <CoteCarte className="review-extra" html={rendu.extra} onImage={onImage} /> : null}
        </>
      ) : (
        <>
          <CoteCarte className="review-recto" html={rendu.recto} onImage={onImage} />
          {saisie ? (
            <input
              key={item.cardId}
              className="review-saisie"
              type="text"
              autoFocus
              readOnly={etat.revele}
              placeholder={traduire("Tape la réponse…")}
              value={etat.saisie}
              onChange={(e) => onSaisie(e.target.value)}
              onKeyDown={(e) => {
                if ((e.key === "Enter" || e.code === "NumpadEnter") && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
                  e.preventDefault();
                  e.stopPropagation();
                  onReveler();
                }
              }}
            />
          ) : null}
          {etat.revele ? (
            <>
              <hr className="review-trait" />
              {saisie && rendu.attendu !== null ? <DiffSaisie tape={etat.saisie} attendu={rendu.attendu} /> : null}
              <CoteCarte className="review-verso" html={rendu.verso} onImage={onImage} />
              {rendu.extra !== "" ? <CoteCarte className="review-extra" html={rendu.extra} onImage={onImage} /> : null}
            </>
          ) : null}
        </>
      )}
      {etat.revele && rendu.contexte.length > 0 ? (
        <div className="review-contextes">
          {rendu.contexte.map((c, i) => {
            const ouvert = etat.contextesOuverts.has(i);
            return (
              <div key={i} className={ouvert ? "review-contexte ouvert" : "review-contexte"}>
                <button type="button" className="review-contexte-titre" onMouseDown={(e) => e.preventDefault()} onClick={() => onContexte(i)}>
                  {ouvert ? "▾" : "▸"} {c.label !== "" ? c.label : traduire("Contexte")}
                </button>
                {ouvert ? <CoteCarte className="review-contexte-corps" html={c.html} onImage={onImage} /> : null}
              </div>
            );
          })}
        </div>
      ) : null}
      {etat.revele && tags.length > 0 ? (
        <div className="review-tags">
          {tags.map((t) => (
            <span key={t} className="review-tag">
              #{t}
            </span>
          ))}
        </div>
      ) : null}
    </article>
  );
}

function DiffSaisie({ tape, attendu }: { readonly tape: string; readonly attendu: string }) {
  const morceaux = useMemo(() => diffSaisie(tape, attendu), [tape, attendu]);
  return (
    <div className="review-diff">
      {morceaux.map((m, i) => (
        <span key={i} className={m.genre}>
          {m.texte}
        </span>
      ))}
    </div>
  );
}

function PanneauLateral({ etat, item, maintenant }: { readonly etat: EtatSeance; readonly item: StudyQueueItem; readonly maintenant: number }) {
  const restantes = Math.max(0, etat.file.length - etat.index);
  const minutes = Math.floor((maintenant - etat.debut) / 60_000);
  const parCarte = etat.notees > 0 ? Math.round((maintenant - etat.debut) / 1000 / etat.notees) : 0;
  const affiche = typeAffiche(item.noteType, item.fields);
  const tags = Array.isArray(item.fields.tags) ? item.fields.tags.filter((t): t is string => typeof t === "string") : [];
  return (
    <aside className="review-cote">
      <section>
        <h3>{traduire("Session")}</h3>
        <dl className="review-chiffres">
          <div>
            <dt>{traduire("révisées")}</dt>
            <dd>{etat.notees}</dd>
          </div>
          <div>
            <dt>{traduire("restantes")}</dt>
            <dd>
              {restantes}
              {etat.epuise ? "" : "+"}
            </dd>
          </div>
          <div>
            <dt>{traduire("minutes")}</dt>
            <dd>{minutes}</dd>
          </div>
          <div>
            <dt>{traduire("s / carte")}</dt>
            <dd>{parCarte}</dd>
          </div>
        </dl>
      </section>
      <section>
        <h3>{traduire("Carte")}</h3>
        <dl className="review-lignes">
          <dt>{traduire("Type")}</dt>
          <dd>{traduire(libelleDeType(affiche))}</dd>
          <dt>{traduire("Modèle")}</dt>
          <dd>{traduire(libelleDeType(item.noteType))}</dd>
          {tags.length > 0 ? (
            <>
              <dt>{traduire("Tags")}</dt>
              <dd>{tags.map((t) => `#${t}`).join(" ")}</dd>
            </>
          ) : null}
        </dl>
      </section>
      <section>
        <h3>{traduire("Prochaine échéance")}</h3>
        <dl className="review-lignes">
          {NOTES.map((n) => (
            <Fragment key={n}>
              <dt>{traduire(RATING_LABELS[n])}</dt>
              <dd>{tempsRelatifIso(item.preview[String(n) as "1"], maintenant)}</dd>
            </Fragment>
          ))}
        </dl>
      </section>
      <Raccourcis />
    </aside>
  );
}

/** The keys of the session: they do not change while it runs. */
const Raccourcis = memo(function Raccourcis() {
  return (
    <section>
      <h3>{traduire("Raccourcis")}</h3>
      <dl className="review-lignes">
        <dt>{traduire("Révéler")}</dt>
        <dd>
          <kbd>{touche("reveal")}</kbd>
        </dd>
        <dt>{traduire("Noter")}</dt>
        <dd>
          <kbd>1 – 4</kbd>
        </dd>
        <dt>{traduire("Contexte")}</dt>
        <dd>
          <kbd>{touche("revealContext")}</kbd>
        </dd>
        <dt>{traduire("Enterrer")}</dt>
        <dd>
          <kbd>{touche("enterrer")}</kbd>
        </dd>
        <dt>{traduire("Supprimer")}</dt>
        <dd>
          <kbd>{touche("supprimer")}</kbd>
        </dd>
      </dl>
    </section>
  );
});

/** "{n} révision(s)" and "{n} nouvelle(s)", the non-zero ones, two joined by "et". */
export function listeRetenues(revisions: number, nouvelles: number): string {
  const morceaux: string[] = [];
  if (revisions > 0) morceaux.push(pluriel(revisions, "{n} révision", "{n} révisions"));
  if (nouvelles > 0) morceaux.push(pluriel(nouvelles, "{n} nouvelle", "{n} nouvelles"));
  return morceaux.length === 2 ? traduire("{a} et {b}", { a: morceaux[0], b: morceaux[1] }) : (morceaux[0] ?? "");
}

function FinSeance({
  etat,
  maintenant,
  fin,
  partiels,
  tranches,
  onRecommencer,
  onSansEnterrement,
  onAnnuler,
  onToutesTranches,
}: {
  readonly etat: EtatSeance;
  readonly maintenant: number;
  readonly fin: FinDeSeance | null;
  readonly partiels: boolean;
  readonly tranches: ReadonlySet<Band> | null;
  readonly onRecommencer: () => void;
  readonly onSansEnterrement: () => void;
  readonly onAnnuler: () => void;
  readonly onToutesTranches: () => void;
}) {
  const plafonds = fin?.plafonds ?? null;
  const retenues = plafonds ? plafonds.nouvellesRetenues + plafonds.revisionsRetenues : 0;
  const soeurs = plafonds && !etat.sansEnterrement ? plafonds.soeursEnterrees : 0;
  const prochaine = fin?.prochaine ?? null;
  const lienPlafonds = (
    <Link key="lien" to="/flashcards">
      {traduire("Régler les plafonds")}
    </Link>
  );
  const lienSoeurs = (
    <Link key="lien" to="/flashcards">
      {traduire("couper l'enterrement des sœurs")}
    </Link>
  );
  const boutonSoeurs = (
    <button key="bouton" type="button" className="link" onClick={onSansEnterrement}>
      {traduire("Les réviser quand même")}
    </button>
  );
  return (
    <div className="review-fin">
      <h1>{traduire("Terminé")}</h1>
      {etat.notees > 0 ? (
        <p>{pluriel(etat.notees, "{n} carte révisée dans cette session.", "{n} cartes révisées dans cette session.")}</p>
      ) : null}
      {plafonds?.atteint ? (
        <p className="review-fin-plafond">
          {pluriel(retenues, "Plafond du jour atteint : {liste} reste due.", "Plafond du jour atteint : {liste} restent dues.", {
            liste: listeRetenues(plafonds.revisionsRetenues, plafonds.nouvellesRetenues),
          })}{" "}
          {traduireEnElements("{lien} ou continuer avec « Réviser à nouveau ».", { lien: lienPlafonds })}
        </p>
      ) : null}
      {soeurs > 0 ? (
        <p className="review-fin-soeurs">
          {pluriel(
            soeurs,
            "{n} carte de notions déjà vues aujourd'hui est gardée pour demain : répondre six fois à la même notion dans la journée fait croire qu'on la sait.",
            "{n} cartes de notions déjà vues aujourd'hui sont gardées pour demain : répondre six fois à la même notion dans la journée fait croire qu'on la sait.",
          )}{" "}
          {traduireEnElements("{bouton} ou {lien}.", { bouton: boutonSoeurs, lien: lienSoeurs })}
        </p>
      ) : null}
      {tranches && etat.notees === 0 ? (
        <p className="review-fin-tranches">
          {traduire("Rien à faire aujourd'hui dans les tranches choisies ({liste}).", {
            liste: BANDS.filter((b) => tranches.has(b))
              .map((b) => traduire(BAND_LABELS[b]).toLocaleLowerCase())
              .join(", "),
          })}{" "}
          <button type="button" className="link" onClick={onToutesTranches}>
            {traduire("Voir toutes les cartes")}
          </button>
        </p>
      ) : null}
      <p className="review-fin-prochaine">
        {partiels ? (
          traduire("Session de révision partiels terminée.")
        ) : !fin ? (
          "…"
        ) : !prochaine || prochaine.nextDue === null ? (
          traduire("Aucune carte programmée pour ce deck.")
        ) : (
          traduireEnElements(
            prochaine.scheduled > 1 ? "Prochaine révision dans {delai} · {n} cartes programmées." : "Prochaine révision dans {delai}.",
            { delai: <strong key="delai">{tempsRelatif(Date.parse(prochaine.nextDue), maintenant)}</strong> },
          ).map((m, i) => (typeof m === "string" ? m.replace("{n}", String(prochaine.scheduled)) : <Fragment key={i}>{m}</Fragment>))
        )}
      </p>
      <div className="review-fin-boutons">
        <button type="button" className="btn-add" onClick={onRecommencer}>
          {partiels ? traduire("Remélanger") : traduire("Réviser à nouveau")}
        </button>
        {etat.pile.length > 0 ? (
          <button type="button" className="btn" onClick={onAnnuler}>
            {traduire("Annuler la dernière")}
          </button>
        ) : null}
      </div>
      <Link className="review-fin-retour" to={partiels ? "/flashcards/partiels" : "/flashcards"}>
        {partiels ? traduire("← Choisir d'autres decks") : traduire("← Retour aux decks")}
      </Link>
    </div>
  );
}
