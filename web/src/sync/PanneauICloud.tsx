// The iCloud row of the settings dialog and the linking dialog it opens.
//
// The row follows the link state: active (devices, files on their way,
// upload problems, two progress bars, the last error, "Synchroniser"), not
// active with courses already in iCloud ("Relier…"), or not active with an
// empty iCloud side ("Activer"). One action runs at a time.
//
// The dialog:  lecture ──▶ pret ──Relier──▶ liaison ──▶ fini
//                 └──────────┴────────────────┴──────▶ erreur
// Nothing is written before "Relier"; "liaison" cannot be closed.
import { useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { Cloud } from "lucide-react";
import "./icloud.css";
import { createRoot, type Root } from "react-dom/client";
import { icloudProgression, tailleCoffre, type ProgressionICloud, type RapportICloud, type TailleCoffre } from "../lib/bridge";
import { nomAppareil } from "../lib/appareil";
import { serviceConfirmation } from "../lib/dialogues";
import { pluriel, traduire, traduireEnElements, traduireMessageNatif } from "../lib/i18n";
import { texteDErreur } from "../lib/shell";
import { tailleLisible } from "../lib/tailles";
import {
  abonnerLien,
  etatIci,
  etatLien,
  lireICloudAvantLiaison,
  passerDansICloud,
  relierAvecFusion,
  tirerMaintenant,
} from "./index";
import { executerParTranches, TravailArrete } from "../lib/tranches";
import { memoDeLiaison, planDeLiaisonPasAPas, type EtatCote, type PlanLiaison } from "./plan-liaison";
import {
  LIBELLES_TABLES,
  autresAppareils,
  majuscule,
  messageDeplacement,
  nomDeTable,
  suiviVague,
  type Vague,
} from "./textes-icloud";

export const PERIODE_PROGRESSION = 2_000;
const MAX_DOCUMENTS = 8;
const MAX_LIGNES = 40;

/** One progress bar of iCloud transfers. */
export function VagueICloud({ vague, sens, octets }: { readonly vague: Vague; readonly sens: "envoi" | "reception"; readonly octets: boolean }) {
  const pourcent = vague.total > 0 ? Math.round((vague.fait / vague.total) * 100) : 0;
  const montrer = (n: number): string => (octets ? tailleLisible(n) : String(n));
  const texte = traduire(sens === "envoi" ? "{fait} sur {total} envoyés" : "{fait} sur {total} reçus", {
    fait: montrer(vague.fait),
    total: montrer(vague.total),
  });
  return (
    <div
      className="icloud-vague"
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={vague.total}
      aria-valuenow={vague.fait}
      aria-label={traduire(sens === "envoi" ? "Envoi vers iCloud" : "Réception depuis iCloud")}
    >
      <span className="icloud-jauge">
        <span style={{ width: `${Math.max(3, pourcent)}%` }} />
      </span>
      <small>{texte}</small>
    </div>
  );
}

/** The wave of a falling count, remembered across drawings. */
function useVague(n: number): Vague | null {
  const suivi = useRef(suiviVague());
  const dernier = useRef<{ n: number; v: Vague | null } | null>(null);
  if (dernier.current?.n !== n) dernier.current = { n, v: suivi.current(n) };
  return dernier.current.v;
}

function useProgression(actif: boolean): ProgressionICloud | null {
  const [p, setP] = useState<ProgressionICloud | null>(null);
  useEffect(() => {
    if (!actif) return;
    let vivant = true;
    const lire = (): void => {
      icloudProgression().then(
        (r) => vivant && setP(r),
        () => undefined,
      );
    };
    lire();
    const minuteur = setInterval(lire, PERIODE_PROGRESSION);
    return () => {
      vivant = false;
      clearInterval(minuteur);
    };
  }, [actif]);
  return p;
}

type Message = { texte: string; ton: "ok" | "danger" } | null;

// Kept outside the row: reopening the database after a move puts the window
// through its loading screen, which draws the row anew, and the student must
// still read how the move went.
let messagePanneau: Message = null;
const abonnesMessage = new Set<() => void>();
function definirMessage(m: Message): void {
  messagePanneau = m;
  for (const f of [...abonnesMessage]) f();
}
function abonnerMessage(f: () => void): () => void {
  abonnesMessage.add(f);
  return () => abonnesMessage.delete(f);
}

export function PanneauICloud() {
  const etat = useSyncExternalStore(abonnerLien, etatLien);
  const confirmer = serviceConfirmation();
  const [action, setAction] = useState<"activer" | "tirer" | null>(null);
  const message = useSyncExternalStore(abonnerMessage, () => messagePanneau);
  const setMessage = definirMessage;
  const actif = etat.icloud?.actif === true;
  const progression = useProgression(actif);
  const envois = etat.envois;
  const bloque = !!envois && (envois.bloques > 0 || envois.journalBloque);
  const vagueEnvoi = useVague(actif && !bloque ? (envois?.enCours ?? 0) : 0);
  const vagueReception = useVague(actif ? etat.enAttente : 0);

  if (!etat.connu || !etat.icloud || (!etat.icloud.disponible && !actif)) return null;

  const activer = async (): Promise<void> => {
    setAction("activer");
    setMessage(null);
    try {
      let taille: TailleCoffre | null = null;
      try {
        taille = await tailleCoffre();
      } catch {
        taille = null;
      }
      const ok = await confirmer({
        title: traduire("Mettre tes cours dans iCloud ?"),
        message: messageDeplacement(taille),
        okLabel: traduire("Mettre dans iCloud"),
      });
      if (!ok) return;
      const rapport = await passerDansICloud();
      setMessage({ texte: texteCopie(rapport) ?? traduire("Cet appareil est relié à iCloud."), ton: "ok" });
    } catch (erreur) {
      setMessage({ texte: traduireMessageNatif(texteDErreur(erreur)), ton: "danger" });
    } finally {
      setAction(null);
    }
  };

  const tirer = async (): Promise<void> => {
    setAction("tirer");
    try {
      await tirerMaintenant();
    } finally {
      setAction(null);
    }
  };

  let phrase: ReactNode;
  let bouton: ReactNode;
  if (actif) {
    const autres = autresAppareils(etat.appareils);
    const morceaux: ReactNode[] = [
      autres
        ? traduire("Relié à {autres}.", { autres })
        : traduire("Activé. Ouvre Velunara sur ton autre appareil et relie-le : il retrouvera tout."),
    ];
    if (etat.enAttente > 0) {
      morceaux.push(" ", pluriel(etat.enAttente, "{n} envoi en route depuis iCloud.", "{n} envois en route depuis iCloud."));
    }
    if (envois && !bloque && envois.enCours > 0) {
      morceaux.push(" ", pluriel(envois.enCours, "{n} fichier en cours d'envoi.", "{n} fichiers en cours d'envoi."));
    }
    if (envois && bloque) {
      const souci = traduire(envois.quotaPlein ? "Ton iCloud est plein" : "iCloud refuse l'envoi");
      const quoi =
        envois.bloques > 0
          ? pluriel(envois.bloques, "{n} fichier en attente sur cet appareil", "{n} fichiers en attente sur cet appareil")
          : traduire("tes dernières modifications attendent sur cet appareil");
      morceaux.push(
        <span key="bloque" className="icloud-alerte">
          <br />
          {traduire("{souci} : {quoi}. Rien n'est perdu (détails dans l'alerte en haut).", { souci, quoi })}
        </span>,
      );
    }
    const mesureEnvoi = !!progression?.mesure && progression.envoi.total > 0 && !bloque;
    const mesureReception = !!progression?.mesure && progression.reception.total > 0;
    const envoi = mesureEnvoi && progression ? progression.envoi : vagueEnvoi;
    const reception = mesureReception && progression ? progression.reception : vagueReception;
    if (envoi) morceaux.push(<VagueICloud key="envoi" vague={envoi} sens="envoi" octets={mesureEnvoi} />);
    if (reception) morceaux.push(<VagueICloud key="reception" vague={reception} sens="reception" octets={mesureReception} />);
    if (etat.erreur) {
      morceaux.push(
        <span key="erreur" className="icloud-erreur">
          <br />
          {etat.erreur}
        </span>,
      );
    }
    phrase = morceaux;
    bouton = (
      <button type="button" className="btn" disabled={action !== null} onClick={() => void tirer()}>
        {action === "tirer" ? "…" : traduire("Synchroniser")}
      </button>
    );
  } else if (etat.icloud.donneesPresentes) {
    phrase = traduire(
      "Des cours Velunara sont déjà dans ton iCloud. Relie cet appareil pour les retrouver ici : tu verras d'abord comment ils seront réunis.",
    );
    bouton = (
      <button type="button" className="btn" disabled={action !== null} onClick={ouvrirDialogueLiaison}>
        {traduire("Relier…")}
      </button>
    );
  } else {
    phrase = traduire("Range tes cours et ta progression dans ton iCloud : récupérables, et partagés avec ton autre appareil.");
    bouton = (
      <button type="button" className="btn" disabled={action !== null} onClick={() => void activer()}>
        {action === "activer" ? traduire("Copie…") : traduire("Activer")}
      </button>
    );
  }

  return (
    <div className="prm-ligne icloud-ligne">
      <span className="prm-pastille" style={{ background: "#0a84ff" }}>
        <Cloud size={14} aria-hidden />
      </span>
      <span className="prm-texte">
        <span>iCloud</span>
        <small>{phrase}</small>
        {message && <small className={message.ton === "danger" ? "icloud-erreur" : "icloud-message"}>{message.texte}</small>}
      </span>
      {bouton}
    </div>
  );
}

let dialogueOuvert: { hote: HTMLElement; racine: Root } | null = null;

/**
 * Opens the linking dialog in a root of its own: linking reopens the
 * database, which draws the whole window (and the settings with it) anew,
 * and the dialog must stay to say how it went.
 */
export function ouvrirDialogueLiaison(): void {
  if (dialogueOuvert || typeof document === "undefined") return;
  const hote = document.createElement("div");
  hote.className = "icloud-liaison-hote";
  document.body.append(hote);
  const racine = createRoot(hote);
  dialogueOuvert = { hote, racine };
  const fermer = (): void => {
    const ouvert = dialogueOuvert;
    dialogueOuvert = null;
    // Not while this root is drawing.
    setTimeout(() => {
      ouvert?.racine.unmount();
      ouvert?.hote.remove();
    });
  };
  racine.render(<DialogueLiaison surFermer={fermer} />);
}

function texteCopie(rapport: RapportICloud): string | null {
  return rapport.fichiers > 0
    ? pluriel(rapport.fichiers, "{n} fichier copié dans iCloud.", "{n} fichiers copiés dans iCloud.")
    : null;
}

type EtatDialogue =
  | { k: "lecture" }
  | { k: "pret"; ici: EtatCote; icloud: EtatCote }
  | { k: "liaison" }
  | { k: "fini"; rapport: RapportICloud }
  | { k: "erreur"; message: string; pendantLiaison: boolean };

/** The texts of a failure: during the linking itself, something may already have changed. */
export function textesEchec(message: string, pendantLiaison: boolean): string[] {
  return [
    message,
    pendantLiaison
      ? traduire(
          "La liaison s'est arrêtée en cours de route. L'ancien dossier de cet appareil n'a pas été touché ; la copie reprendra au prochain démarrage de Velunara.",
        )
      : traduire("Rien n'a été modifié, ni ici ni dans iCloud."),
  ];
}

interface Cotes {
  readonly ici: EtatCote;
  readonly icloud: EtatCote;
}

interface Plans {
  // Without refusals, to keep showing unticked matches with an empty box.
  readonly entier: PlanLiaison;
  readonly plan: PlanLiaison;
  readonly pour: ReadonlySet<string>;
}

/**
 * The plan of two sides for the current ticks. Planned in short tasks (the
 * first plan of a large vault takes seconds, a tick up to about one), one
 * plan at a time over one memo, so that a tick plans again only what it
 * changes; ticks made meanwhile are planned once the running plan ends.
 * `attendre` answers the plan of the current ticks once it is made.
 */
function usePlanLiaison(
  cotes: Cotes | null,
  decoches: ReadonlySet<string>,
  surErreur: (erreur: unknown) => void,
): { plans: Plans | null; attendre: () => Promise<PlanLiaison> } {
  const [plans, setPlans] = useState<Plans | null>(null);
  const voulu = useRef(decoches);
  voulu.current = decoches;
  const dernier = useRef<Plans | null>(null);
  const relancer = useRef<() => void>(() => undefined);
  const attentes = useRef<{ pour: ReadonlySet<string>; fait: (p: PlanLiaison) => void; echec: (e: unknown) => void }[]>([]);
  const signaler = useRef(surErreur);
  signaler.current = surErreur;

  useEffect(() => {
    dernier.current = null;
    setPlans(null);
    if (!cotes) return;
    const { ici, icloud } = cotes;
    const memo = memoDeLiaison();
    const arret = new AbortController();
    let entier: PlanLiaison | null = null;
    let enCours = false;
    const boucle = async (): Promise<void> => {
      if (enCours) return;
      enCours = true;
      try {
        for (;;) {
          const pour = voulu.current;
          if (dernier.current?.pour === pour) return;
          entier ??= await executerParTranches(planDeLiaisonPasAPas(ici, icloud, new Set(), memo), arret.signal);
          const plan = pour.size === 0 ? entier : await executerParTranches(planDeLiaisonPasAPas(ici, icloud, pour, memo), arret.signal);
          const p: Plans = { entier, plan, pour };
          dernier.current = p;
          setPlans(p);
          attentes.current = attentes.current.filter((a) => (a.pour === pour ? (a.fait(plan), false) : true));
        }
      } catch (erreur) {
        if (erreur instanceof TravailArrete) return;
        for (const a of attentes.current.splice(0)) a.echec(erreur);
        console.error("[iCloud] plan de liaison", erreur);
        signaler.current(erreur);
      } finally {
        enCours = false;
      }
    };
    relancer.current = () => void boucle();
    void boucle();
    return () => {
      arret.abort();
      relancer.current = () => undefined;
    };
  }, [cotes]);
  useEffect(() => relancer.current(), [decoches]);

  const attendre = (): Promise<PlanLiaison> => {
    const pour = voulu.current;
    if (dernier.current?.pour === pour) return Promise.resolve(dernier.current.plan);
    return new Promise((fait, echec) => attentes.current.push({ pour, fait, echec }));
  };
  return { plans, attendre };
}

export function DialogueLiaison({ surFermer }: { readonly surFermer: () => void }) {
  const [etat, setEtat] = useState<EtatDialogue>({ k: "lecture" });
  const [decoches, setDecoches] = useState<ReadonlySet<string>>(() => new Set());
  // Kept while the linking runs: the plan it waits for is made over them.
  const [cotes, setCotes] = useState<Cotes | null>(null);
  const appareil = nomAppareil();

  useEffect(() => {
    let vivant = true;
    Promise.all([etatIci(), lireICloudAvantLiaison()]).then(
      ([ici, icloud]) => {
        if (!vivant) return;
        setCotes({ ici, icloud });
        setEtat({ k: "pret", ici, icloud });
      },
      (erreur: unknown) => vivant && setEtat({ k: "erreur", message: traduireMessageNatif(texteDErreur(erreur)), pendantLiaison: false }),
    );
    return () => {
      vivant = false;
    };
  }, []);

  const { plans, attendre } = usePlanLiaison(cotes, decoches, (erreur) =>
    setEtat((e) => (e.k === "pret" ? { k: "erreur", message: traduireMessageNatif(texteDErreur(erreur)), pendantLiaison: false } : e)),
  );
  const plan = plans?.plan ?? null;
  const planEntier = plans?.entier ?? null;

  const relier = async (): Promise<void> => {
    if (!cotes || !plan) return;
    setEtat({ k: "liaison" });
    try {
      // The plan of the last tick, if it is still being made.
      const rapport = await relierAvecFusion(cotes.ici, await attendre());
      setEtat({ k: "fini", rapport });
    } catch (erreur) {
      setEtat({ k: "erreur", message: traduireMessageNatif(texteDErreur(erreur)), pendantLiaison: true });
    }
  };

  const fermable = etat.k !== "liaison";
  const basculer = (id: string): void =>
    setDecoches((d) => {
      const n = new Set(d);
      if (!n.delete(id)) n.add(id);
      return n;
    });

  return (
    <div className="modal-overlay" onClick={() => fermable && surFermer()}>
      <div
        className="modal icloud-liaison"
        role="dialog"
        aria-modal="true"
        aria-labelledby="icloud-liaison-titre"
        onClick={(e) => e.stopPropagation()}
      >
        <div className="icloud-liaison-tete">
          <h2 id="icloud-liaison-titre">{traduire("Relier {appareil} à ton iCloud", { appareil })}</h2>
          {fermable && (
            <button type="button" className="link" onClick={surFermer}>
              {traduire("Fermer")}
            </button>
          )}
        </div>
        {(etat.k === "lecture" || (etat.k === "pret" && !plan)) && <p>{traduire("Lecture de ce qui est déjà dans ton iCloud…")}</p>}
        {etat.k === "pret" && plan && planEntier && (
          <>
            <ContenuPlan plan={plan} planEntier={planEntier} decoches={decoches} basculer={basculer} appareil={appareil} />
            <div className="modal-actions">
              <button type="button" className="btn" onClick={surFermer}>
                {traduire("Annuler")}
              </button>
              <button type="button" className="btn primary" onClick={() => void relier()}>
                {traduire("Relier")}
              </button>
            </div>
          </>
        )}
        {etat.k === "liaison" && <p>{traduire("Fusion et copie dans iCloud… Ne ferme pas l'application.")}</p>}
        {etat.k === "fini" && (
          <>
            <p>
              {traduire("{appareil} est relié.", { appareil: majuscule(appareil) })}
              {texteCopie(etat.rapport) && ` ${texteCopie(etat.rapport)}`}
            </p>
            <p>{traduire("Les fichiers ajoutés depuis cet appareil sont rangés sous les noms de l'arborescence réunie.")}</p>
            <div className="modal-actions">
              <button type="button" className="btn primary" onClick={surFermer}>
                {traduire("Terminé")}
              </button>
            </div>
          </>
        )}
        {etat.k === "erreur" && (
          <>
            {textesEchec(etat.message, etat.pendantLiaison).map((t, i) => (
              <p key={i} className={i === 0 ? "icloud-erreur" : undefined}>
                {t}
              </p>
            ))}
            <div className="modal-actions">
              <button type="button" className="btn" onClick={surFermer}>
                {traduire("Fermer")}
              </button>
            </div>
          </>
        )}
      </div>
    </div>
  );
}

interface ProprietesPlan {
  readonly plan: PlanLiaison;
  readonly planEntier: PlanLiaison;
  readonly decoches: ReadonlySet<string>;
  readonly basculer: (id: string) => void;
  readonly appareil: string;
}

/** The plan as the student reads it. */
export function ContenuPlan({ plan, planEntier, decoches, basculer, appareil }: ProprietesPlan) {
  // Unticked matches stay listed, with an empty box; once only while the
  // plan of a tick is being made (it may still hold the match).
  const dans = new Set(plan.rapprochements.map((r) => r.localId));
  const refuses = planEntier.rapprochements.filter((r) => r.niveau === "probable" && decoches.has(r.localId) && !dans.has(r.localId));
  const rapprochements = [...plan.rapprochements, ...refuses];
  const ajouts = plan.ajouts.filter((a) => a.table !== "doc_groups");
  const docsAjoutes = plan.ajouts.filter((a) => a.table === "documents").length;
  const { reunies, ajoutees, revisions } = plan.cartes;
  const lignesAjoutees = ajouts.filter((a) => a.table !== "documents").slice(0, MAX_LIGNES);
  return (
    <div className="icloud-plan">
      <p>
        {traduireEnElements(
          "Ton iCloud a déjà des cours, et {appareil} aussi. Voici comment Velunara va les réunir. {rien}, et l'ancien dossier de cet appareil reste intact.",
          { appareil, rien: <strong key="rien">{traduire("Rien n'est écrit tant que tu n'as pas touché « Relier »")}</strong> },
        )}
      </p>
      {rapprochements.length > 0 && (
        <section>
          <h3>{traduire("Déjà des deux côtés : réunis en un seul")}</h3>
          {LIBELLES_TABLES.map(({ table }) => {
            const liste = rapprochements.filter((r) => r.table === table);
            if (liste.length === 0) return null;
            const max = table === "documents" ? MAX_DOCUMENTS : MAX_LIGNES;
            return (
              <div key={table} className="icloud-table">
                <h4>{`${nomDeTable(table)} (${liste.length})`}</h4>
                <ul>
                  {liste.slice(0, max).map((r) => (
                    <li key={r.localId}>
                      {r.niveau === "probable" ? (
                        <label>
                          <input type="checkbox" checked={!decoches.has(r.localId)} onChange={() => basculer(r.localId)} />{" "}
                          {traduire("{local} = {icloud} (à vérifier)", { local: r.libelleLocal, icloud: r.libelleDistant })}
                        </label>
                      ) : r.libelleLocal === r.libelleDistant ? (
                        r.libelleLocal
                      ) : (
                        `${r.libelleLocal} = ${r.libelleDistant}`
                      )}
                      {r.chemin && <small className="icloud-chemin">{` · ${r.chemin}`}</small>}
                    </li>
                  ))}
                </ul>
                {liste.length > max && (
                  <p>{pluriel(liste.length - max, "et {n} autre", "et {n} autres")}</p>
                )}
              </div>
            );
          })}
          {decoches.size > 0 && <p>{traduire("Ce que tu décoches est ajouté à part, avec tout ce qu'il contient.")}</p>}
          {(reunies > 0 || revisions > 0) && (
            <p>
              {pluriel(
                reunies,
                "{n} carte présente des deux côtés garde leur état le plus récent ;",
                "{n} cartes présentes des deux côtés gardent leur état le plus récent ;",
              )}{" "}
              {pluriel(revisions, "{n} révision de cet appareil rejoigne leur historique.", "{n} révisions de cet appareil rejoignent leur historique.")}
            </p>
          )}
        </section>
      )}
      {(ajouts.length > 0 || ajoutees > 0) && (
        <section>
          <h3>{traduire("Seulement sur {appareil} : ajouté à iCloud", { appareil })}</h3>
          <ul>
            {lignesAjoutees.map((a, i) => (
              <li key={i}>
                {a.libelle} <small>{`${nomDeTable(a.table, true)}${a.chemin ? ` · ${a.chemin}` : ""}`}</small>
              </li>
            ))}
          </ul>
          {(docsAjoutes > 0 || ajoutees > 0) && <p>{phraseAjouts(docsAjoutes, ajoutees)}</p>}
        </section>
      )}
      {plan.ambigus.length > 0 && (
        <section>
          <h3>{traduire("Velunara n'a pas su trancher : gardé en double")}</h3>
          <p>
            {traduire(
              "Chacun de ces noms ressemble à plusieurs éléments d'iCloud. Plutôt que de deviner, les deux sont gardés : tu pourras renommer ou réunir ensuite.",
            )}
          </p>
          <ul>
            {plan.ambigus.map((a) => (
              <li key={a.localId}>
                {a.libelle} {traduire("ressemble à {candidats}", { candidats: a.candidats.join(traduire(" et ")) })}
              </li>
            ))}
          </ul>
        </section>
      )}
      {rapprochements.length === 0 && ajouts.length === 0 && ajoutees === 0 && (
        <p>{traduire("{appareil} est vide : tout va arriver d'iCloud.", { appareil: majuscule(appareil) })}</p>
      )}
    </div>
  );
}

/** "{polys} et {cartes} qui n'existent qu'ici." and its shorter forms. */
export function phraseAjouts(polys: number, cartes: number): string {
  const p = pluriel(polys, "{n} poly", "{n} polys");
  const c = pluriel(cartes, "{n} carte", "{n} cartes");
  if (polys > 0 && cartes > 0) return traduire("{polys} et {cartes} qui n'existent qu'ici.", { polys: p, cartes: c });
  const quoi = polys > 0 ? p : c;
  return polys + cartes > 1
    ? traduire("{quoi} qui n'existent qu'ici.", { quoi })
    : traduire("{quoi} qui n'existe qu'ici.", { quoi });
}
